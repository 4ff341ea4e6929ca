#pragma once

// One snapshot of the machine, for the page's get_system_info and for the
// crash report.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/system_info.hpp"

namespace installer::platform {

// Measures the machine afresh and runs the hardware profiler; blocks for
// about as long as the profiler runs.
utils::SystemInfo take_system_snapshot();

// Snapshots for one running application. The model cannot change while it
// runs, and the profiler that names it is most of a snapshot's time: it runs
// until it has named the model once, and later snapshots measure only what
// can change (memory, disks, network, load). Thread-safe.
class SystemSnapshots {
public:
    utils::SystemInfo take();

private:
    std::mutex mutex_;
    std::optional<std::string> model_;
};

// The model identifier in the hardware profiler's output, or "unknown".
std::string parse_model_identifier(std::string_view profiler_output);

// Runs the hardware profiler through the system shell and parses its output.
std::string read_model_identifier();

}  // namespace installer::platform
