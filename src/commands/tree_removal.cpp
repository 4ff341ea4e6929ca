/*
 * Removes folder trees in two ways that share one error mapping. remove_tree works on a path
 * through std::filesystem. remove_tree_at starts from an open folder: remove_folder_at opens the
 * named folder, has empty_folder clear it, then removes the name. These two helpers call each
 * other for each level down and pass plain error numbers up, 0 for success, until the entry point
 * turns one into a failure.
 */
#include "commands/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/owned_fd.hpp"

#include "platform/os_error.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

platform::Failure removal_failure(const std::error_code& error) {
    platform::Failure failure = platform::os_failure(error);
    // The numbers listed here keep the text os_failure gave; ENOTEMPTY, for example, gets the
    // fixed text instead.
    switch (error.value()) {
        case EPERM:
        case ENOENT:
        case EINTR:
        case EACCES:
        case EEXIST: break;
        default: failure.text = "Io error. Look inside err_kind for more details.";
    }
    return failure;
}

int remove_folder_at(int parent, const std::string& name);

// Removes everything `folder` holds, depth first; 0 or the first error number.
int empty_folder(int folder) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate; `folder` itself still belongs to the caller.
    const int listed = ::dup(folder);
    if (listed < 0) return errno;
    DIR* listing = ::fdopendir(listed);
    if (listing == nullptr) {
        const int error = errno;
        ::close(listed);
        return error;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(listing, &::closedir);
    // Names first: removing entries while reading the listing may skip some.
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it
    // must be cleared first.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    if (errno != 0) return errno;
    for (const auto& entry_name : names) {
        struct stat info {};
        if (::fstatat(folder, entry_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is already in the state wanted.
            if (errno == ENOENT) continue;
            return errno;
        }
        if (S_ISDIR(info.st_mode)) {
            if (const int error = remove_folder_at(folder, entry_name)) return error;
        } else if (::unlinkat(folder, entry_name.c_str(), 0) != 0 && errno != ENOENT) {
            return errno;
        }
    }
    return 0;
}

int remove_folder_at(int parent, const std::string& name) {
    const platform::OwnedFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno;
    if (const int error = empty_folder(folder.get())) return error;
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return errno;
    return 0;
}

}  // namespace

platform::Failure remove_tree_failure(int error_number) {
    return removal_failure(std::error_code(error_number, std::system_category()));
}

platform::Outcome<void> remove_tree_at(int parent, const std::string& name) {
    if (const int error = remove_folder_at(parent, name)) return remove_tree_failure(error);
    return {};
}

platform::Outcome<void> remove_tree(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone also ends here, as success, and stays in
    // place.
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
