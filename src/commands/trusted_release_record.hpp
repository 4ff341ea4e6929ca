#pragma once

// The highest release version this installer has trusted on the machine,
// kept in a one-line file in the installer's own data folder, so a later
// run refuses an older (replayed) release description.

#include <filesystem>
#include <optional>
#include <string_view>

#include "commands/release_version.hpp"
#include "platform/outcome.hpp"

namespace installer::commands {

inline constexpr std::string_view trusted_release_record_file = "highest-trusted-release";

// The recorded version; nullopt when there is no record yet. A record that
// cannot be read, or does not hold a version, is a failure saying so: it is
// never taken as "no record".
platform::Outcome<std::optional<Version>> read_trusted_release_record(const std::filesystem::path& folder);

// Replaces the record (written beside it and renamed over, so a crash
// leaves the old record or the new). Fails with the system's error.
platform::Outcome<void> write_trusted_release_record(const std::filesystem::path& folder, const Version& version);

}  // namespace installer::commands
