#pragma once

namespace installer {

// Start-up step 3: from here on, every fatal native error sends a crash
// report to the feedback server before the process ends.
void install_crash_reporter();

}  // namespace installer
