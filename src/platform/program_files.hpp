#pragma once

// Where executable files are: this process's own, and others' on a search path.

#include <filesystem>
#include <string_view>

#include "platform/outcome.hpp"

namespace installer::platform {

// The running executable as the system reports it.
Outcome<std::filesystem::path> running_executable();

// The first executable file called `name` in the folders of `search_path`
// (colon-separated, like PATH; an empty entry is the current folder). The
// failure's error number is ENOENT, or EACCES when only files we may not run
// were found, as a shell's lookup tells them apart.
Outcome<std::filesystem::path> find_program(std::string_view name, std::string_view search_path);

}  // namespace installer::platform
