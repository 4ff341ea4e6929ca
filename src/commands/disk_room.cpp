/*
 * Decides whether a new copy fits on a file system by comparing a padded estimate of its size with
 * the free blocks plus what the old copy occupies. Nothing is written or removed here. Figures
 * that cannot be read count against the fit.
 */
#include "commands/disk_room.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

// What the tree's entries hold on disk; links are counted, never followed.
std::uintmax_t allocated_bytes(const fs::path& tree) {
    struct stat info {};
    // An absent old copy gives nothing back, so it adds 0 to the room.
    if (::lstat(tree.c_str(), &info) != 0) return 0;
    std::uintmax_t total = static_cast<std::uintmax_t>(info.st_blocks) * 512;
    if (!S_ISDIR(info.st_mode)) return total;
    std::error_code error;
    for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error)) {
        if (::lstat(it->path().c_str(), &info) == 0) total += static_cast<std::uintmax_t>(info.st_blocks) * 512;
    }
    return total;
}

}  // namespace

bool fits_after_removing(const UnpackedSize& unpacked, const fs::path& folder, const fs::path& old_copy) {
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0 || facts.f_frsize == 0) return false;
    const std::uintmax_t block = facts.f_frsize;
    // A figure too large to count is one that cannot be shown to fit.
    std::uintmax_t entries = 0, rounding = 0, needed = 0;
    // With 3 files, 2 folders, 10000 bytes and 4096-byte blocks, rounding is 5 * 4096 = 20480 and
    // needed is 30480.
    if (__builtin_add_overflow(unpacked.files, unpacked.folders, &entries) ||
        __builtin_mul_overflow(entries, block, &rounding) ||
        __builtin_add_overflow(unpacked.file_bytes, rounding, &needed)) {
        return false;
    }
    const std::uintmax_t free_bytes = static_cast<std::uintmax_t>(facts.f_bavail) * block;
    std::uintmax_t room = 0;
    // A sum past the type's range exceeds any value needed can hold.
    if (__builtin_add_overflow(free_bytes, allocated_bytes(old_copy), &room)) return true;
    return needed <= room;
}

}  // namespace installer::commands
