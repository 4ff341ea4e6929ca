#pragma once

// The copy of the installer bundle out of the read-only volume.

#include <filesystem>
#include <optional>
#include <string>

namespace installer {

struct TreeCopyError {
    std::filesystem::path path;  // where it went wrong
    std::string message;         // the system's text with its error number
};

// One-line description for the console: the quoted path and the message.
std::string describe(const TreeCopyError& error);

// Copies the folder `source` into `destination_folder`, under its own name.
// Folders are re-created, files copied with their contents, and both keep
// their permission bits (rwx for owner, group and others); files already at
// the destination are overwritten. Symbolic links are re-created as links
// with the same target text, so the relative links of a bundle's frameworks
// stay valid in the copy. Anything else (sockets, devices) is an error.
std::optional<TreeCopyError> copy_tree_into(const std::filesystem::path& source,
                                            const std::filesystem::path& destination_folder);

}  // namespace installer
