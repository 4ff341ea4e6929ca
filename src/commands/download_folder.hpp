#pragma once

// The installer's own download folder, the only place the page's file calls
// may reach. A path the page names is matched against the folder by its
// parts, then reached one part at a time from the folder opened without
// following links, so what was checked is what is touched: a link anywhere
// on the way, or the folder itself being a link, is refused.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"
#include "platform/owned_fd.hpp"

namespace installer::commands {

// "marlow-sonara-installer": the product name in lower case with dashes.
std::string download_folder_name();

// An entry of the download folder (or the folder itself): the folder that
// holds it, opened without following links, and its name there.
struct FolderEntry {
    platform::OwnedFd parent;
    std::string name;
};

enum class MissingFolders { Fail, Create };

// Reaches the entry `path` names inside `folder` (the download folder, in
// the per-user cache folder). The entry itself need not exist; the folders
// on the way must, unless `missing` says to create them (the cache folder
// above the download folder included). Fails with the reason: outside the
// folder, through a link, or the system's error on the way.
platform::Outcome<FolderEntry> reach_in_download_folder(const std::optional<std::filesystem::path>& folder,
                                                        std::string_view path,
                                                        MissingFolders missing = MissingFolders::Fail);

}  // namespace installer::commands
