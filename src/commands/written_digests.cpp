#include "commands/written_digests.hpp"

#include <algorithm>

namespace installer::commands {

void WrittenDigests::remember(const platform::FileStamp& stamp, std::string digest) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) { return entry.first.same_file(stamp); });
    entries_.emplace_back(stamp, std::move(digest));
}

std::optional<std::string> WrittenDigests::digest_of(const platform::FileStamp& stamp) const {
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(entries_, stamp, &std::pair<platform::FileStamp, std::string>::first);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

}  // namespace installer::commands
