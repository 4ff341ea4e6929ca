/*
 * Renders raw path bytes as one quoted, escaped string and writes whole lines to standard output.
 * console_quoted walks the bytes one UTF-8 sequence at a time: a valid sequence is decoded to
 * choose its escape or is copied through, and a byte that fits no sequence is written in
 * hexadecimal.
 */
#include "lib/relaunch_console.hpp"

#include <cstdint>
#include <cstdio>

#include "utils/utf8.hpp"

namespace installer {
namespace {

// The lead byte alone decides the length. A stray continuation byte such as 0x85 also gets 2 here
// and is turned down later by the UTF-8 check.
size_t sequence_length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// The sequence must already be valid, as only lengths 1 to 4 make sense here. The bytes C3 A9 give
// (0x03 << 6) | 0x29 = 0xE9.
uint32_t decode(std::string_view sequence) {
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(sequence[k])); };
    switch (sequence.size()) {
        case 1: return byte(0);
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

void append_hex(std::string& out, uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", value);
    out += buffer;
}

void append_escaped(std::string& out, uint32_t code_point, std::string_view sequence) {
    switch (code_point) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\0': out += "\\0"; return;
        default: break;
    }
    const bool control = code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
    if (control) {
        out += "\\u{";
        append_hex(out, code_point);
        out += "}";
    } else {
        out += sequence;
    }
}

}  // namespace

std::string console_quoted(std::string_view bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = sequence_length(static_cast<uint8_t>(bytes[i]));
        const auto sequence = bytes.substr(i, length);
        // Near the end substr may return fewer bytes than asked for, so the size test catches a
        // sequence that is cut off.
        if (sequence.size() == length && utils::is_valid_utf8(sequence)) {
            append_escaped(out, decode(sequence), sequence);
            i += length;
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<uint8_t>(bytes[i]));
            out += buffer;
            // Moving on by one byte, not by the guessed length, keeps a good character after a bad
            // byte: FF 61 comes out as \xff followed by a.
            ++i;
        }
    }
    out += "\"";
    return out;
}

void console_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace installer
