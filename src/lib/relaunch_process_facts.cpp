#include "lib/relaunch_process_facts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace installer {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> non_empty_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

// /tmp is shared by every user: the folder is only ours if we made it, it is
// a real folder (not a link someone planted) and nobody else may write in it.
std::optional<fs::path> private_folder_under_tmp() {
    const uid_t user = ::geteuid();
    const fs::path folder = "/tmp/marlow-sonara-" + std::to_string(user);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return std::nullopt;
    if (!S_ISDIR(status.st_mode) || status.st_uid != user || (status.st_mode & 0077) != 0) return std::nullopt;
    return folder;
}

}  // namespace

std::optional<fs::path> user_temp_folder() {
    if (auto folder = non_empty_variable("TMPDIR")) return folder;
    if (auto folder = non_empty_variable("XDG_RUNTIME_DIR")) return folder;
    return private_folder_under_tmp();
}

}  // namespace installer
