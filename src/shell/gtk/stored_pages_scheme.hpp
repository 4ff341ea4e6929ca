#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace installer::shell {

// The shell's own URI scheme; the window's pages load from it.
inline constexpr std::string_view PAGE_SCHEME = "installer";
inline constexpr std::string_view PAGE_ORIGIN = "installer://localhost";

// Serves the stored pages under the scheme, registered as secure and
// CORS-enabled so the pages may reach http(s) servers with fetch.
void register_stored_pages_scheme(WebKitWebContext* context);

}  // namespace installer::shell
