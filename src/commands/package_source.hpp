#pragma once

// Where the package may be downloaded from: the one place the signed
// release names, on the update servers of the build settings.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::commands {

// The update servers' base addresses as the build settings give them, and
// those the test-server mode may use.
std::vector<std::string> configured_update_servers();

// The text of a URL's path with every %-escape decoded once; nullopt when an
// escape is malformed or decodes to a control character.
std::optional<std::string> percent_decoded(std::string_view text);

// Whether `url` is the package's address. An absolute signed path (an
// http(s) URL) is used exactly as signed. A relative one is joined to an
// update server's base as the page joins it, with its path segments
// %-encoded, so the URL's path is decoded before it is compared. Without a
// signed path (releases taken unsigned) any file below an update server's
// base will do. A URL with a query or a fragment is never the package's.
platform::Outcome<void> check_package_source(std::string_view url, std::optional<std::string_view> signed_path,
                                             std::span<const std::string> update_servers);

}  // namespace installer::commands
