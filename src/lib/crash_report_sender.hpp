#pragma once

// The crash report sender: a small program of its own that a failing
// installer starts from its fatal path, handing it the error on standard
// input. It gathers and posts the report, which the failing process can no
// longer do safely.

#include <string>
#include <string_view>

#include "platform/fatal.hpp"

namespace installer {

// Its file name, beside the installer's executable.
inline constexpr std::string_view CRASH_REPORT_SENDER_PROGRAM = "crash_report_sender";

// Writes the "panic hook" line to standard output, then posts the report for
// `error` (the time, the system snapshot and the machine's id read now) to
// `report_url` with a 3 s limit, whatever the answer.
void send_crash_report(const FatalError& error, const std::string& report_url);

}  // namespace installer
