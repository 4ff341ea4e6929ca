/*
 * Finds executables through the file system: this process's own by the /proc link, others by
 * trying each folder of a search path in order.
 */
#include "platform/program_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/os_error.hpp"

namespace installer::platform {

Outcome<std::filesystem::path> running_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return os_failure(error);
    return path;
}

Outcome<std::filesystem::path> find_program(std::string_view name, std::string_view search_path) {
    int error = ENOENT;
    // The "<=" admits an empty last entry: "/bin:" has size 5, and start 5 still gives the current
    // folder. An empty path does so too.
    for (std::size_t start = 0; start <= search_path.size();) {
        const std::size_t end = std::min(search_path.find(':', start), search_path.size());
        const std::string_view folder = search_path.substr(start, end - start);
        const auto candidate = std::filesystem::path(folder.empty() ? "." : std::string(folder)) / std::string(name);
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            // The search goes on, since a later folder may hold a file that can be run.
            error = EACCES;
        }
        start = end + 1;
    }
    return os_failure(error);
}

}  // namespace installer::platform
