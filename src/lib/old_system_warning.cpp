/*
 * Reads the system's version from /etc/os-release and, when it is given one that begins with "10",
 * shows an alert that can end the process. An unknown version raises no alert.
 */
#include "lib/old_system_warning.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/dialogs.hpp"

namespace installer {

// This compares text, not numbers: "10" and "10.15.7" match, and "100" would too, while "9" and
// "12" do not.
bool is_too_old_system(std::string_view os_version) { return os_version.size() >= 2 && os_version.starts_with("10"); }

void warn_on_old_system(std::optional<std::string_view> os_version) {
    if (!os_version || !is_too_old_system(*os_version)) return;
    const shell::MessageDialogSpec alert{shell::MessageLevel::Warning,
                                         "WARNING",
                                         "The system version is too low, please upgrade the system.",
                                         {"Quit", "Ignore"}};
    if (shell::show_native_alert(alert) == "Quit") std::exit(0);
}

std::optional<std::string> operating_system_version() {
    // The distribution's release ("12" on Debian 12), as os-release gives it.
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (!line.starts_with("VERSION_ID=")) continue;
        std::string value = line.substr(11);
        // "VERSION_ID=" is 11 characters long, so a quoted 12 arrives here as four characters and
        // leaves as two. The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

}  // namespace installer
