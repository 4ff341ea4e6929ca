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

namespace installer::commands {

class WrittenDigests {
public:
    // Replaces whatever was known of the same file.
    void remember(const platform::FileStamp& stamp, std::string digest);
    std::optional<std::string> digest_of(const platform::FileStamp& stamp) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<platform::FileStamp, std::string>> entries_;
};

}  // namespace installer::commands
