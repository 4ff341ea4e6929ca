// The archiver's technical listing of a package (`7z l -slt`).

#include <limits>

#include "commands/package_listing.hpp"
#include "fuzz_support.hpp"

using namespace installer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto listing = commands::parse_package_listing(fuzz::text_of(data, size));
    if (!listing) return 0;
    // Sizes summed exactly, in a count that cannot wrap.
    unsigned __int128 all_files = 0;
    for (const auto& entry : listing->entries) {
        if (!entry.folder) all_files += entry.size;
    }
    // The total of an accepted listing must fit uintmax_t; a sum kept in that type would wrap and
    // hide a breach.
    FUZZ_PROPERTY(all_files <= std::numeric_limits<std::uintmax_t>::max());
    for (const auto& name : listing->top_level_names) {
        FUZZ_PROPERTY(!name.empty() && name.front() != '/' && name.find('/') == std::string::npos);
        unsigned __int128 below = 0;
        for (const auto& entry : listing->entries) {
            // The slash check keeps "app" from counting "apple/x", while "app/x" counts. Equal
            // paths are settled first, so the index stays inside the path.
            const bool inside = entry.path == name || (entry.path.starts_with(name) && entry.path[name.size()] == '/');
            if (inside && !entry.folder) below += entry.size;
        }
        // Compared with the 128-bit sum, so a size_of result that wrapped would show.
        FUZZ_PROPERTY(listing->size_of(name).file_bytes == below);
    }
    return 0;
}
