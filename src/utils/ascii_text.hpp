#pragma once

// Small text steps for protocol text (headers, media types, host names),
// which is ASCII whatever the user's locale says.

#include <string>
#include <string_view>

namespace installer::utils {

// Blanks and line ends: what may surround a value in a line of a file or a head.
inline constexpr std::string_view white_space = " \t\r\n";

// `text` without leading and trailing `blanks`.
inline std::string_view trim(std::string_view text, std::string_view blanks = " \t") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// ASCII letters in lower case, every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

}  // namespace installer::utils
