#include "commands/release_description.hpp"

#include <charconv>
#include <map>

#include "utils/ascii_text.hpp"

namespace installer::commands {
namespace {

// A scalar as YAML writes it on one line: quoted, or plain up to a comment.
std::optional<std::string> scalar(std::string_view raw) {
    raw = utils::trim(raw);
    if (raw.starts_with('\'')) {
        std::string value;
        for (std::size_t at = 1; at < raw.size(); ++at) {
            if (raw[at] != '\'') {
                value += raw[at];
            } else if (at + 1 < raw.size() && raw[at + 1] == '\'') {
                value += '\'';
                ++at;
            } else {
                return utils::trim(raw.substr(at + 1)).empty() || utils::trim(raw.substr(at + 1)).starts_with('#')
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
        const auto rest = utils::trim(raw.substr(end + 1));
        if (!rest.empty() && !rest.starts_with('#')) return std::nullopt;
        return std::string(inner);
    }
    if (const auto comment = raw.find(" #"); comment != std::string_view::npos) raw = utils::trim(raw.substr(0, comment));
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
        const std::string key(utils::trim(line.substr(0, colon)));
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

}  // namespace installer::commands
