#pragma once

// Whether a new copy of a folder tree fits on a file system once the old
// copy has made room, worked out before the old copy is touched.

#include <filesystem>

#include "commands/package_listing.hpp"

namespace installer::commands {

// True only when it can be shown: `unpacked`, with every file rounded up to
// whole blocks and a block for each folder, is at most what `folder`'s file
// system has free plus what removing `old_copy` (which may be absent) gives
// back. An unknown free space never fits.
bool fits_after_removing(const UnpackedSize& unpacked, const std::filesystem::path& folder,
                         const std::filesystem::path& old_copy);

}  // namespace installer::commands
