#include "commands/written_digests.hpp"

#include <algorithm>

namespace installer::commands {

void WrittenDigests::remember(const platform::FileStamp& stamp, platform::PendingDigest digest) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.first.same_file(stamp); });
    entries_.emplace_back(stamp, std::move(digest));
}

std::optional<std::string> WrittenDigests::digest_of(const platform::FileStamp& stamp) const {
    platform::PendingDigest digest;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::ranges::find(entries_, stamp, &std::pair<platform::FileStamp, platform::PendingDigest>::first);
        if (found == entries_.end()) return std::nullopt;
        digest = found->second;
    }
    // Waiting outside the lock lets other files be remembered meanwhile.
    return digest.get();
}

}  // namespace installer::commands
