#pragma once

// One snapshot of the machine, for the page's get_system_info and for the
// crash report.

#include <string>
#include <string_view>

#include "utils/system_info.hpp"

namespace installer::platform {

// Measures the machine afresh and runs the hardware profiler; blocks for
// about as long as the profiler runs.
utils::SystemInfo take_system_snapshot();

// The model identifier in the hardware profiler's output, or "unknown".
std::string parse_model_identifier(std::string_view profiler_output);

// Runs the hardware profiler through the system shell and parses its output.
std::string read_model_identifier();

}  // namespace installer::platform
