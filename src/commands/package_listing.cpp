/*
 * Turns the archiver's listing text into entries and answers questions about them by path. The
 * parser walks the text once, each key line filling the newest entry, then makes a second pass
 * that checks names and sizes and collects the top-level names. A refusal returns at once, so a
 * caller gets either a fully checked listing or a reason. The two queries scan the entries and
 * rely on '/' as the separator.
 */
#include "commands/package_listing.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace installer::commands {

namespace {

std::string_view top_level_name_of(std::string_view path) { return path.substr(0, path.find('/')); }

// The slash test keeps out siblings that share a prefix: "App/x" is below "App", "Apple/x" is not.
// The length test comes first so that the index stays in range.
bool is_below(std::string_view path, std::string_view top_level_name) {
    return path.size() > top_level_name.size() && path.starts_with(top_level_name) &&
           path[top_level_name.size()] == '/';
}

// Sizes the archiver leaves blank count as nothing; anything else must be
// a whole number that fits.
std::optional<std::uintmax_t> size_in(std::string_view text) {
    if (text.empty()) return 0;
    std::uintmax_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first non-digit without an error, so "12x" would pass as 12 if the
    // end were not compared too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

platform::Failure unreadable(std::string why) { return platform::Failure{"the package listing " + std::move(why)}; }

}  // namespace

bool PackageListing::has_top_level_folder(std::string_view name) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
        // An entry below the name proves the folder even when the listing has no entry for the
        // folder itself.
        return (entry.path == name && entry.folder) || is_below(entry.path, name);
    });
}

UnpackedSize PackageListing::size_of(std::string_view top_level_name) const {
    UnpackedSize size;
    for (const auto& entry : entries) {
        if (entry.path != top_level_name && !is_below(entry.path, top_level_name)) continue;
        if (entry.folder) {
            ++size.folders;
        } else {
            ++size.files;
            size.file_bytes += entry.size;
        }
    }
    return size;
}

platform::Outcome<PackageListing> parse_package_listing(std::string_view listing) {
    PackageListing parsed;
    bool in_entries = false;
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(start, end - start);
        // For a last line without a newline this lands one past the size, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!in_entries) {
            // "Path = " lines ahead of the dashes must not become entries.
            in_entries = line.starts_with("----------");
            continue;
        }
        if (line.starts_with("Path = ")) {
            parsed.entries.push_back({std::string(line.substr(7))});
        } else if (parsed.entries.empty()) {
            // Keys before the first path have no entry to fill, and back() on an empty vector is
            // undefined.
            continue;
        } else if (line.starts_with("Folder = ")) {
            parsed.entries.back().folder = line.substr(9) == "+";
        } else if (line.starts_with("Size = ")) {
            const auto size = size_in(line.substr(7));
            if (!size) return unreadable("gives a size that is not a number: \"" + std::string(line.substr(7)) + "\"");
            parsed.entries.back().size = *size;
        }
    }
    // Any sum of sizes the disk-room check takes is at most this one, so
    // none of them can wrap once this one does not.
    std::uintmax_t total = 0;
    for (const auto& entry : parsed.entries) {
        const auto top_level_name = top_level_name_of(entry.path);
        if (top_level_name.empty()) return unreadable("names an entry with no name at its top: \"" + entry.path + "\"");
        if (!entry.folder && __builtin_add_overflow(total, entry.size, &total)) {
            return unreadable("gives sizes that add up past what can be counted");
        }
        parsed.top_level_names.emplace_back(top_level_name);
    }
    auto& names = parsed.top_level_names;
    // unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
    // b.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return parsed;
}

}  // namespace installer::commands
