#include "utils/utf8.hpp"

#include <cstdint>

namespace installer::utils {
namespace {

// How the sequence starting at `i` goes: the length its lead byte announces
// (0 for a byte that cannot lead one) and how many of its bytes, the lead
// included, are well-formed so far.
struct SequenceStart {
    size_t announced;
    size_t well_formed;
};

SequenceStart read_sequence_start(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) return {1, 1};
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {0, 0};
    }
    size_t k = 1;
    if (i + k < s.size() && byte(i + k) >= low && byte(i + k) <= high) {
        ++k;
        while (k < length && i + k < s.size() && byte(i + k) >= 0x80 && byte(i + k) <= 0xBF) ++k;
    }
    return {length, k};
}

// Length of the valid sequence starting at `i`, or 0 when it is not valid.
size_t valid_sequence_length(std::string_view s, size_t i) {
    const auto start = read_sequence_start(s, i);
    return start.announced != 0 && start.well_formed == start.announced ? start.announced : 0;
}

// How many bytes one replacement character stands for: the longest prefix of
// a sequence that could still have become valid (at least one byte).
size_t invalid_prefix_length(std::string_view s, size_t i) {
    const auto start = read_sequence_start(s, i);
    return start.well_formed == 0 ? 1 : start.well_formed;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = valid_sequence_length(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = valid_sequence_length(bytes, i);
        if (length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid_prefix_length(bytes, i);
        }
    }
    return out;
}

}  // namespace installer::utils
