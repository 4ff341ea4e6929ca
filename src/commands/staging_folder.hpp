#pragma once

// A private folder beside the final place of unpacked entries, on the same
// file system, so that putting them in place is a rename. An installer that
// dies (killed, crashed, power gone) cannot remove its own, so each one
// holds a lock on it for its life and the next installation clears the
// unlocked ones away.

#include <filesystem>

#include "platform/outcome.hpp"
#include "platform/owned_fd.hpp"

namespace installer::commands {

class StagingFolder {
public:
    // A new, locked folder in `folder`; the system's error when none can be made.
    static platform::Outcome<StagingFolder> create_in(const std::filesystem::path& folder);

    // Removes the staging folders in `folder` that no running installer holds.
    static void remove_abandoned_in(const std::filesystem::path& folder);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder();  // removes the folder with everything in it

    const std::filesystem::path& path() const { return path_; }

private:
    StagingFolder(std::filesystem::path path, platform::OwnedFd lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}

    std::filesystem::path path_;
    platform::OwnedFd lock_;
};

}  // namespace installer::commands
