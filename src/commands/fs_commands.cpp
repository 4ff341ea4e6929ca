#include "commands/fs_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "commands/download_folder.hpp"
#include "commands/tree_removal.hpp"
#include "platform/os_error.hpp"

namespace installer::commands {

// Both reach only the download folder and what it holds, one part at a
// time from the folder itself, never through a link.

Answer fs_mkdir(const Arguments& arguments, CallContext& context) {
    const std::string& path = arguments.text("path");
    const auto missing =
        arguments.optional_boolean("recursive").value_or(false) ? MissingFolders::Create : MissingFolders::Fail;
    auto entry = reach_in_download_folder(context.download_folder(), path, missing);
    if (!entry) return Answer::reject(std::move(entry).failure());
    // Whatever is there already counts as done.
    struct stat info {};
    if (::fstatat(entry->parent.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        return Answer::resolve(nullptr);
    }
    if (::mkdirat(entry->parent.get(), entry->name.c_str(), 0777) != 0) {
        return Answer::reject(platform::os_failure(errno));
    }
    return Answer::resolve(nullptr);
}

Answer fs_remove(const Arguments& arguments, CallContext& context) {
    const auto& dir = arguments.text("dir");
    auto entry = reach_in_download_folder(context.download_folder(), dir);
    // Removing what is not there succeeds.
    if (!entry && entry.failure().os_error == ENOENT) return Answer::resolve(nullptr);
    if (!entry) return Answer::reject(std::move(entry).failure());
    struct stat info {};
    if (::fstatat(entry->parent.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Answer::resolve(nullptr);
        return Answer::reject(platform::os_failure(errno));
    }
    if (!S_ISDIR(info.st_mode)) return Answer::reject(remove_tree_failure(ENOTDIR));
    if (auto removed = remove_tree_at(entry->parent.get(), entry->name); !removed) {
        return Answer::reject(removed.failure());
    }
    return Answer::resolve(nullptr);
}

}  // namespace installer::commands
