#pragma once

// Leaving the read-only installer volume: a start from the volume copies the
// bundle to the user's temporary folder, starts the copy with DETACH_VOLUME
// naming the volume and ends; the copy detaches the volume two seconds later.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace installer {

struct RelaunchFacts {
    std::optional<std::filesystem::path> executable_path;  // nullopt: the system could not say
    // Asked only for a start from the volume (finding it may create a folder).
    std::function<std::optional<std::filesystem::path>()> temp_folder;
    std::optional<std::string> detach_volume;  // DETACH_VOLUME as raw bytes, when set
    std::string search_path;                   // where `open` and `hdiutil` are looked up
};

// Ends the process with status 0 once the copy has been started. Every other
// way returns, leaving the installer to run from where it was started; it may
// have started the detach thread, which nobody waits for.
void check_relaunch(const RelaunchFacts& facts);

// Start-up step 1: the check with the facts of this process.
void relaunch_from_volume_if_needed();

}  // namespace installer
