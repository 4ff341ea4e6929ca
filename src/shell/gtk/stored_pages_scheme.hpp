#pragma once

#include <webkit2/webkit2.h>

#include "shell/stored_pages.hpp"

namespace installer::shell {

// Serves the stored pages under the scheme, registered as secure and
// CORS-enabled so the pages may reach http(s) servers with fetch.
void register_stored_pages_scheme(WebKitWebContext* context);

}  // namespace installer::shell
