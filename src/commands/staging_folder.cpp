#include "commands/staging_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "commands/tree_removal.hpp"
#include "lib/product.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

const std::string& name_prefix() {
    static const std::string prefix = "." + std::string(PRODUCT_NAME) + "-unpacking-";
    return prefix;
}

constexpr size_t UNIQUE_PART_LENGTH = 6;  // the X's of mkdtemp

bool is_staging_name(const std::string& name) {
    return name.size() == name_prefix().size() + UNIQUE_PART_LENGTH && name.starts_with(name_prefix());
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

std::optional<StagingFolder> StagingFolder::create_in(const fs::path& folder, std::error_code& error) {
    std::string pattern = (folder / (name_prefix() + std::string(UNIQUE_PART_LENGTH, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error.assign(errno, std::system_category());
        return std::nullopt;
    }
    auto lock = lock_folder(pattern);
    if (!lock.valid()) {
        error.assign(errno, std::system_category());
        remove_tree(pattern);
        return std::nullopt;
    }
    return StagingFolder(pattern, std::move(lock));
}

void StagingFolder::remove_abandoned_in(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!is_staging_name(it->path().filename().string())) continue;
        const auto lock = lock_folder(it->path());
        if (lock.valid()) remove_tree(it->path().string());
    }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}

// The lock goes with the members, after the folder: no other installer may
// take it for abandoned while it is still being removed.
StagingFolder::~StagingFolder() {
    if (!path_.empty()) remove_tree(path_.string());
}

}  // namespace installer::commands
