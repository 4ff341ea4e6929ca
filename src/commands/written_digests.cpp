#include "commands/written_digests.hpp"

#include <algorithm>
#include <utility>

namespace installer::commands {

void WrittenDigests::remember(const platform::FileStamp& stamp, platform::PendingDigest digest) {
    // Let go of a replaced digest only after the lock: letting go of the last
    // hold on a hash still reading waits for it, and nobody else should.
    platform::PendingDigest replaced;
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find_if(entries_, [&](const auto& entry) { return entry.first.same_file(stamp); });
    if (found == entries_.end()) {
        entries_.emplace_back(stamp, std::move(digest));
        return;
    }
    found->first = stamp;
    replaced = std::exchange(found->second, std::move(digest));
}

std::optional<std::string> WrittenDigests::digest_of(const platform::FileStamp& stamp) const {
    platform::PendingDigest digest;
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::ranges::find(entries_, stamp, &std::pair<platform::FileStamp, platform::PendingDigest>::first);
        if (found == entries_.end()) return std::nullopt;
        digest = found->second;
    }
    // Waiting outside the lock lets other files be remembered meanwhile.
    const auto& computed = digest.get();
    if (!computed) return std::nullopt;
    return computed.value();
}

}  // namespace installer::commands
