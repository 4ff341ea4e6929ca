/*
 * Merges two progress messages into one; a pair with any other shape is left untouched.
 */
#include "shell/progress_folding.hpp"

#include <array>
#include <cstdint>

namespace installer::shell {

using commands::Json;

namespace {

constexpr std::array<const char*, 4> progress_keys{"progress", "progressTotal", "total", "transferSpeed"};

bool is_progress(const Json& message) {
    // Equal size plus all four keys present means no other field exists that folding could lose.
    if (!message.is_object() || message.size() != progress_keys.size()) return false;
    for (const char* key : progress_keys) {
        const auto value = message.find(key);
        if (value == message.end() || !value->is_number_integer()) return false;
        if (value->is_number_unsigned()) continue;
        if (value->get<std::int64_t>() < 0) return false;
    }
    return true;
}

}  // namespace

bool fold_progress(Json& queued, const Json& next) {
    if (!is_progress(queued) || !is_progress(next)) return false;
    // The sum is taken before queued is overwritten: 100 and 50 give 150, beside the totals of
    // next.
    const auto pieces = queued["progress"].get<std::uint64_t>() + next["progress"].get<std::uint64_t>();
    queued = next;
    queued["progress"] = pieces;
    return true;
}

}  // namespace installer::shell
