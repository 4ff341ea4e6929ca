/*
 * Reads a file's status by descriptor or by path and reduces both to the same stamp, so the two
 * kinds can be compared; a failed status call gives no stamp.
 */
#include "platform/file_stamp.hpp"

#include <sys/stat.h>

namespace installer::platform {
namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stamp_from(const struct stat& status) {
    return {status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

}  // namespace

std::optional<FileStamp> stamp_of(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return std::nullopt;
    return stamp_from(status);
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
    struct stat status {};
    // Follows symbolic links, so the stamp describes the target.
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return stamp_from(status);
}

}  // namespace installer::platform
