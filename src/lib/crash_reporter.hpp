#pragma once

#include <filesystem>
#include <string>

namespace installer {

// Start-up step 3: from here on, every fatal native error (fatal(), an
// uncaught exception, a fatal signal) sends one crash report to the feedback
// server before the process ends.
void install_crash_reporter();

// The same, with the report posted to `report_url` by the sender program at
// `sender` (in the bundle it lies beside the installer's executable).
void install_crash_reporter_posting_to(std::string report_url, std::filesystem::path sender);

}  // namespace installer
