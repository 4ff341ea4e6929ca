#pragma once

// What every harness shares: the input as text, and properties that end the
// run (so libFuzzer keeps the input) when they do not hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace installer::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text before the first line end, and the rest after it.
inline std::pair<std::string_view, std::string_view> first_line_and_rest(std::string_view text) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return {text, {}};
    return {text.substr(0, end), text.substr(end + 1)};
}

[[noreturn]] inline void property_failed(const char* property, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, property);
    std::abort();
}

}  // namespace installer::fuzz

#define FUZZ_PROPERTY(condition) \
    ((condition) ? (void)0 : ::installer::fuzz::property_failed(#condition, __FILE__, __LINE__))
