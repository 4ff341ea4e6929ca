#include "commands/tree_removal.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/os_error.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

platform::Failure removal_failure(const std::error_code& error) {
    platform::Failure failure = platform::os_failure(error);
    switch (error.value()) {
        case EPERM:
        case ENOENT:
        case EINTR:
        case EACCES:
        case EEXIST:
            break;
        default:
            failure.text = "Io error. Look inside err_kind for more details.";
    }
    return failure;
}

}  // namespace

platform::Outcome<void> remove_tree(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};

    std::error_code error;
    const auto own_status = fs::symlink_status(path, error);
    if (error) return removal_failure(error);
    if (fs::is_symlink(own_status)) {
        fs::remove(path, error);
    } else if (!fs::is_directory(own_status)) {
        error.assign(ENOTDIR, std::system_category());
    } else {
        fs::remove_all(path, error);
    }
    if (error) return removal_failure(error);
    return {};
}

}  // namespace installer::commands
