#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace installer {

// True for an operating-system version text of the 10.x line ("10.15.7"),
// which the installed product no longer supports.
bool is_too_old_system(std::string_view os_version);

// Start-up step 2: warns on a too-old system. Ends the process with status 0
// when the user chooses to quit; goes on otherwise, or when the version is
// unknown.
void warn_on_old_system(std::optional<std::string_view> os_version);

// The operating system's version text, when the system tells it.
std::optional<std::string> operating_system_version();

}  // namespace installer
