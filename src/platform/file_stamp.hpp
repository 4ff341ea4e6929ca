#pragma once

// What tells one state of a file from another without reading it: which
// file it is (device, inode) and the marks every write leaves (size,
// modification and change times). Change time cannot be set back by hand,
// so restoring the modification time after an edit still shows.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace installer::platform {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
    bool same_file(const FileStamp& other) const { return device == other.device && inode == other.inode; }
};

std::optional<FileStamp> stamp_of(int descriptor);
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

}  // namespace installer::platform
