#pragma once

// Digests of files this process wrote, computed while the bytes went out,
// so the check that follows a download need not read the file again. An
// entry answers only for the exact state the writer left the file in; any
// later change to the file makes it answer nothing.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_stamp.hpp"
#include "platform/trailing_digest.hpp"

namespace installer::commands {

class WrittenDigests {
public:
    // Replaces whatever was known of the same file.
    void remember(const platform::FileStamp& stamp, platform::PendingDigest digest);
    // Waits for a digest still being computed; nullopt when none is known
    // for this state of the file or it could not be computed.
    std::optional<std::string> digest_of(const platform::FileStamp& stamp) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<platform::FileStamp, platform::PendingDigest>> entries_;
};

}  // namespace installer::commands
