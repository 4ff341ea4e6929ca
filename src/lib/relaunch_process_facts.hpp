#pragma once

// The temporary folder the relaunch check copies the application into.

#include <filesystem>
#include <optional>

namespace installer {

// The user's own temporary folder: TMPDIR, else the per-user runtime folder
// (XDG_RUNTIME_DIR), else a private folder under /tmp that this user created
// with mode 0700 and still owns. Never a shared folder that another user
// could have prepared; nullopt when no such folder can be had.
std::optional<std::filesystem::path> user_temp_folder();

}  // namespace installer
