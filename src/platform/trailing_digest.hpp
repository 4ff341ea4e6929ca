#pragma once

// The SHA-512 of a file being written, read back from the file on a thread
// of its own as the writer makes bytes available. The writer never waits
// for the hash: when the network outruns it, the hash falls behind and
// catches up after the last byte, while the page already checks the file.
// Reading back what was just written costs a copy out of the page cache,
// and keeps memory flat however far the hash falls behind.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_stamp.hpp"
#include "platform/outcome.hpp"

namespace installer::platform {

// The digest text once the file is read to its end; a failure when it could
// not be read, or the file read is not the one stamped.
using PendingDigest = std::shared_future<Outcome<std::string>>;

class TrailingDigest {
public:
    // Starts at the file's first byte; `available` bytes are there already
    // (the part of a continued download on disk before this run).
    TrailingDigest(const std::filesystem::path& path, std::uint64_t available);
    // Without `close`, the hash stops at once and its result is a failure.
    ~TrailingDigest();
    TrailingDigest(const TrailingDigest&) = delete;
    TrailingDigest& operator=(const TrailingDigest&) = delete;

    // The file's first `size` bytes are written out and may be read.
    void made_available(std::uint64_t size);
    // No more bytes: the file is complete as `stamp` shows it. The result
    // waits for the hash to read it; the hash runs on while anyone holds it.
    PendingDigest close(const FileStamp& stamp);

private:
    struct Progress;
    static Outcome<std::string> hash_behind_writer(Progress& progress, int file);

    std::shared_ptr<Progress> progress_;
    PendingDigest result_;
};

}  // namespace installer::platform
