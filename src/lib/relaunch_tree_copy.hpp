#pragma once

// The copy of the installer bundle out of the read-only volume.

#include <filesystem>

#include "platform/outcome.hpp"

namespace installer {

// Copies the folder `source` into `destination_folder`, under its own name.
// Folders are re-created, files copied with their contents, and both keep
// their permission bits (rwx for owner, group and others); files already at
// the destination are overwritten. Symbolic links are re-created as links
// with the same target text, so the relative links of a bundle's frameworks
// stay valid in the copy. Anything else (sockets, devices) is an error. The
// failure's text is one console line: the quoted path where the copy went
// wrong, then the system's text with its error number.
platform::Outcome<void> copy_tree_into(const std::filesystem::path& source,
                                       const std::filesystem::path& destination_folder);

}  // namespace installer
