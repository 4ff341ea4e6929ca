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
    if (const auto comment = raw.find(" #"); comment != std::string_view::npos)
        raw = utils::trim(raw.substr(0, comment));
    if (raw == "~" || raw == "null" || raw == "Null" || raw == "NULL") return std::string();
    // A block, flow collection, alias, anchor or tag: not a one-line text.
    if (!raw.empty() && std::string_view("|>[{*&!%@`").find(raw.front()) != std::string_view::npos) return std::nullopt;
    return std::string(raw);
}

}  // namespace

platform::Outcome<ReleaseDescription> read_release_description(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A key whose value this reader cannot take at its word maps to nothing:
    // that fails the description only when it is a key the installer reads.
    std::map<std::string, std::optional<std::string>, std::less<>> fields;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Nested entries, list items, comments and document markers carry
        // nothing the installer acts on.
        if (utils::trim(line).empty() || line.front() == ' ' || line.front() == '\t' || line.front() == '#' ||
            line.front() == '-' || line == "...") {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return platform::Failure{"not a YAML mapping"};
        const std::string key(utils::trim(line.substr(0, colon)));
        if (!fields.emplace(key, scalar(line.substr(colon + 1))).second)
            return platform::Failure{"it gives " + key + " twice"};
    }
    const auto field = [&](const std::string& key) -> platform::Outcome<std::string> {
        const auto found = fields.find(key);
        if (found == fields.end()) return std::string();
        if (!found->second) return platform::Failure{key + " is not a plain YAML text"};
        return *found->second;
    };
    ReleaseDescription description;
    for (auto [key, value] : {std::pair{"version", &description.version}, std::pair{"path", &description.path},
                              std::pair{"sha512", &description.sha512}}) {
        auto read = field(key);
        if (!read) return std::move(read).failure();
        if (read->empty()) return platform::Failure{std::string("no ") + key};
        *value = std::move(*read);
    }
    // The version names the package's file in the download folder.
    if (description.version.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        return platform::Failure{"version \"" + description.version + "\" is not usable in a file name"};
    }
    auto size = field("size");
    if (!size) return std::move(size).failure();
    if (!size->empty()) {
        std::uint64_t bytes = 0;
        const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(), bytes);
        if (error != std::errc() || end != size->data() + size->size()) {
            return platform::Failure{"size is not a whole number of bytes"};
        }
        description.size = bytes;
    }
    return description;
}

}  // namespace installer::commands
