#pragma once

// The crash report record sent to the feedback server for a fatal error.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fatal.hpp"

namespace installer {

// The line written to standard output when the hook starts: "panic hook "
// and where and what the error was.
std::string panic_hook_line(const FatalError& error);

// The record's JSON text: the eight keys attachment, content, event, file,
// os, product, userID and version, in that (byte) order. `system_info_json`
// is the snapshot already written as compact JSON; `machine_uid` is nullopt
// when the machine's identifier could not be read.
std::string crash_report_body(const FatalError& error, std::chrono::system_clock::time_point now,
                              std::string_view system_info_json, const std::optional<std::string>& machine_uid);

}  // namespace installer
