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

// An exclusive lock on the folder itself, or -1 when someone else holds it or
// it is not a real folder (a link is never followed).
int lock_folder(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<StagingFolder> StagingFolder::create_in(const fs::path& folder, std::error_code& error) {
    std::string pattern = (folder / (name_prefix() + std::string(UNIQUE_PART_LENGTH, 'X'))).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error.assign(errno, std::system_category());
        return std::nullopt;
    }
    const int lock_fd = lock_folder(pattern);
    if (lock_fd < 0) {
        error.assign(errno, std::system_category());
        remove_tree(pattern);
        return std::nullopt;
    }
    return StagingFolder(pattern, lock_fd);
}

void StagingFolder::remove_abandoned_in(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!is_staging_name(it->path().filename().string())) continue;
        const int lock_fd = lock_folder(it->path());
        if (lock_fd < 0) continue;
        remove_tree(it->path().string());
        ::close(lock_fd);
    }
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), lock_fd_(std::exchange(other.lock_fd_, -1)) {}

StagingFolder::~StagingFolder() {
    if (!path_.empty()) remove_tree(path_.string());
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace installer::commands
