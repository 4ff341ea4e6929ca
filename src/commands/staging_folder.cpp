#include "commands/staging_folder.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "commands/tree_removal.hpp"
#include "platform/os_error.hpp"
#include "product/product.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

const std::string& name_prefix() {
    static const std::string prefix = "." + std::string(PRODUCT_NAME) + "-unpacking-";
    return prefix;
}

// A folder is made under this name and only takes the staging name once it
// is locked: a sweep between the two would take it for abandoned.
const std::string& unlocked_name_prefix() {
    static const std::string prefix = "." + std::string(PRODUCT_NAME) + "-creating-";
    return prefix;
}

constexpr size_t UNIQUE_PART_LENGTH = 6;  // the X's of mkdtemp

// An installer that died between making and renaming its folder left it
// under the first name; none takes longer than this to rename its own.
constexpr auto UNLOCKED_NAME_LIFETIME = std::chrono::minutes(1);

bool has_name(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + UNIQUE_PART_LENGTH && name.starts_with(prefix);
}

bool is_abandoned_while_created(const fs::path& path) {
    if (!has_name(path.filename().string(), unlocked_name_prefix())) return false;
    std::error_code error;
    const auto changed = fs::last_write_time(path, error);
    return !error && fs::file_time_type::clock::now() - changed > UNLOCKED_NAME_LIFETIME;
}

// An exclusive lock on the folder itself, held while the descriptor is open;
// none when someone else holds it or it is not a real folder (a link is
// never followed).
platform::OwnedFd lock_folder(const fs::path& path) {
    platform::OwnedFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.valid() && ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) folder.reset();
    return folder;
}

}  // namespace

platform::Outcome<StagingFolder> StagingFolder::create_in(const fs::path& folder) {
    std::string made = (folder / (unlocked_name_prefix() + std::string(UNIQUE_PART_LENGTH, 'X'))).string();
    if (::mkdtemp(made.data()) == nullptr) return platform::os_failure(errno);
    auto lock = lock_folder(made);
    const std::string unique_part = made.substr(made.size() - UNIQUE_PART_LENGTH);
    const fs::path staging = folder / (name_prefix() + unique_part);
    // Never over another installer's folder that happens to share the part.
    if (!lock.valid() || ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, staging.c_str(), RENAME_NOREPLACE) != 0) {
        const auto failure = platform::os_failure(errno);
        // Best effort: a folder left behind is swept by the next installation.
        (void)remove_tree(made);
        return failure;
    }
    return StagingFolder(staging, std::move(lock));
}

void StagingFolder::remove_abandoned_in(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (!has_name(path.filename().string(), name_prefix()) && !is_abandoned_while_created(path)) continue;
        const auto lock = lock_folder(path);
        if (lock.valid()) (void)remove_tree(path.string());
    }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

// The lock goes with the members, after the folder: no other installer may
// take it for abandoned while it is still being removed.
StagingFolder::~StagingFolder() {
    if (!path_.empty()) (void)remove_tree(path_.string());
}

}  // namespace installer::commands
