#pragma once

// What the relaunch check needs to know about this process and this user.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace installer {

// The running executable as the system reports it; nullopt when it cannot.
std::optional<std::filesystem::path> running_executable_path();

// The user's own temporary folder: TMPDIR, else the per-user runtime folder
// (XDG_RUNTIME_DIR), else a private folder under /tmp that this user created
// with mode 0700 and still owns. Never a shared folder that another user
// could have prepared; nullopt when no such folder can be had.
std::optional<std::filesystem::path> user_temp_folder();

// The first executable file called `name` in the folders of `search_path`
// (colon-separated, like PATH), or the system's error text when none is.
std::variant<std::filesystem::path, std::string> find_program(std::string_view name, std::string_view search_path);

}  // namespace installer
