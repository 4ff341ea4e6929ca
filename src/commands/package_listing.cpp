#include "commands/package_listing.hpp"

#include <algorithm>
#include <charconv>

namespace installer::commands {

namespace {

std::string_view top_level_name_of(std::string_view path) { return path.substr(0, path.find('/')); }

bool is_below(std::string_view path, std::string_view top_level_name) {
    return path.size() > top_level_name.size() && path.starts_with(top_level_name) &&
           path[top_level_name.size()] == '/';
}

std::uintmax_t number_in(std::string_view text) {
    std::uintmax_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace

bool PackageListing::has_top_level_folder(std::string_view name) const {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) {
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

PackageListing parse_package_listing(std::string_view listing) {
    PackageListing parsed;
    bool in_entries = false;
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (!in_entries) {
            in_entries = line.starts_with("----------");
            continue;
        }
        if (line.starts_with("Path = ")) {
            parsed.entries.push_back({std::string(line.substr(7))});
        } else if (parsed.entries.empty()) {
            continue;
        } else if (line.starts_with("Folder = ")) {
            parsed.entries.back().folder = line.substr(9) == "+";
        } else if (line.starts_with("Size = ")) {
            parsed.entries.back().size = number_in(line.substr(7));
        }
    }
    for (const auto& entry : parsed.entries) parsed.top_level_names.emplace_back(top_level_name_of(entry.path));
    auto& names = parsed.top_level_names;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return parsed;
}

}  // namespace installer::commands
