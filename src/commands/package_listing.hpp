#pragma once

// What a package holds, read from the archiver's technical listing before
// anything is unpacked: the names at its top, and how much one of those
// entries takes once unpacked.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::commands {

// What unpacking an entry with everything below it writes.
struct UnpackedSize {
    std::uintmax_t file_bytes = 0;
    std::uintmax_t files = 0;
    std::uintmax_t folders = 0;
};

struct PackageListing {
    std::vector<std::string> top_level_names;  // sorted, each once
    // Whether `name` is a folder at the package's top (a file of that name is not).
    bool has_top_level_folder(std::string_view name) const;
    UnpackedSize size_of(std::string_view top_level_name) const;

    struct Entry {
        std::string path;
        bool folder = false;
        std::uintmax_t size = 0;
    };
    std::vector<Entry> entries;
};

// The listing of `7z l -slt`: the entries follow the archive's own block,
// after a line of dashes, one "Key = value" block each. Refused, saying
// why, when an entry has no name at the top (an empty or absolute path), a
// size is not a number, or the sizes together pass what a count can hold.
platform::Outcome<PackageListing> parse_package_listing(std::string_view listing);

}  // namespace installer::commands
