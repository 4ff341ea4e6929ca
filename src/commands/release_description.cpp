#include "commands/release_description.hpp"

#include <charconv>
#include <map>

namespace installer::commands {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A scalar as YAML writes it on one line: quoted, or plain up to a comment.
std::optional<std::string> scalar(std::string_view raw) {
    raw = trimmed(raw);
    if (raw.starts_with('\'')) {
        std::string value;
        for (std::size_t at = 1; at < raw.size(); ++at) {
            if (raw[at] != '\'') {
                value += raw[at];
            } else if (at + 1 < raw.size() && raw[at + 1] == '\'') {
                value += '\'';
                ++at;
            } else {
                return trimmed(raw.substr(at + 1)).empty() || trimmed(raw.substr(at + 1)).starts_with('#')
                           ? std::optional(value)
                           : std::nullopt;
            }
        }
        return std::nullopt;
    }
    if (raw.starts_with('"')) {
        const auto end = raw.find('"', 1);
        const auto inner = raw.substr(1, end == std::string_view::npos ? 0 : end - 1);
        // Escapes are never needed in these fields; a text that uses them is
        // not one this reader can take at its word.
        if (end == std::string_view::npos || inner.find('\\') != std::string_view::npos) return std::nullopt;
        const auto rest = trimmed(raw.substr(end + 1));
        if (!rest.empty() && !rest.starts_with('#')) return std::nullopt;
        return std::string(inner);
    }
    if (const auto comment = raw.find(" #"); comment != std::string_view::npos) raw = trimmed(raw.substr(0, comment));
    return std::string(raw);
}

}  // namespace

platform::Outcome<ReleaseDescription> read_release_description(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Nested entries, list items, comments and document markers carry
        // nothing the installer acts on.
        if (line.empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#' ||
            line.front() == '-' || line == "...") {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return platform::Failure{"the release description is not a YAML mapping"};
        const std::string key(trimmed(line.substr(0, colon)));
        const auto value = scalar(line.substr(colon + 1));
        if (!value) return platform::Failure{"the release description's " + key + " is not a plain YAML text"};
        if (!fields.emplace(key, *value).second) return platform::Failure{"the release description gives " + key + " twice"};
    }
    ReleaseDescription description;
    for (auto [key, field] : {std::pair{"version", &description.version}, std::pair{"path", &description.path},
                              std::pair{"sha512", &description.sha512}}) {
        const auto found = fields.find(key);
        if (found == fields.end() || found->second.empty()) {
            return platform::Failure{std::string("the release description has no ") + key};
        }
        *field = found->second;
    }
    if (const auto size = fields.find("size"); size != fields.end()) {
        std::uint64_t bytes = 0;
        const auto& digits = size->second;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bytes);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return platform::Failure{"the release description's size is not a whole number of bytes"};
        }
        description.size = bytes;
    }
    return description;
}

namespace {

// The next dot-separated piece of a version, consumed from `rest`.
std::string_view next_piece(std::string_view& rest) {
    const auto dot = rest.find('.');
    const auto piece = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return piece;
}

int compare_pieces(std::string_view left, std::string_view right) {
    std::uint64_t left_number = 0, right_number = 0;
    const auto left_end = std::from_chars(left.data(), left.data() + left.size(), left_number).ptr;
    const auto right_end = std::from_chars(right.data(), right.data() + right.size(), right_number).ptr;
    const bool both_numbers = left_end == left.data() + left.size() && right_end == right.data() + right.size();
    if (both_numbers) return left_number < right_number ? -1 : left_number > right_number ? 1 : 0;
    return left.compare(right) < 0 ? -1 : left.compare(right) > 0 ? 1 : 0;
}

}  // namespace

int compare_versions(std::string_view left, std::string_view right) {
    const auto split = [](std::string_view version) {
        version = version.substr(0, version.find('+'));
        const auto dash = version.find('-');
        return std::pair{version.substr(0, dash),
                         dash == std::string_view::npos ? std::optional<std::string_view>() : version.substr(dash + 1)};
    };
    auto [left_release, left_pre] = split(left);
    auto [right_release, right_pre] = split(right);
    while (!left_release.empty() || !right_release.empty()) {
        auto left_piece = next_piece(left_release);
        auto right_piece = next_piece(right_release);
        // "1.2" and "1.2.0" name the same release.
        if (left_piece.empty()) left_piece = "0";
        if (right_piece.empty()) right_piece = "0";
        if (const int order = compare_pieces(left_piece, right_piece); order != 0) return order;
    }
    if (left_pre && right_pre) {
        while (!left_pre->empty() || !right_pre->empty()) {
            if (left_pre->empty()) return -1;
            if (right_pre->empty()) return 1;
            if (const int order = compare_pieces(next_piece(*left_pre), next_piece(*right_pre)); order != 0) return order;
        }
        return 0;
    }
    return left_pre ? -1 : right_pre ? 1 : 0;
}

}  // namespace installer::commands
