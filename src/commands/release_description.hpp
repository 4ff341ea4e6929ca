#pragma once

// The fields of a release description ("latest-mac.yml") that the installer
// reads, on both sides of the bridge: read from the document's top-level
// `key: value` lines, the shape a maker's release tool writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace installer::commands {

struct ReleaseDescription {
    std::string version;
    // An absolute URL when it begins with "http", else relative to the update server.
    std::string path;
    std::string sha512;
    // Bytes of the package; a description without it is still valid.
    std::optional<std::uint64_t> size;
};

// The description, or the reason it cannot be read ("no sha512").
platform::Outcome<ReleaseDescription> read_release_description(std::string_view text);

}  // namespace installer::commands
