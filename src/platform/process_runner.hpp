#pragma once

// Running outside programs: with their output collected, or sharing ours.
// Every program starts with default signal handling and no blocked signals,
// whatever this process inherited or set up for itself.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::platform {

struct ExitStatus {
    std::optional<int> code;  // absent when a signal ended the program
    bool success() const { return code == 0; }
};

struct CapturedRun {
    ExitStatus status;
    std::string standard_output;  // raw bytes
    std::string standard_error;   // raw bytes
};

struct ProcessRequest {
    std::string program;  // a path, or a name looked up on PATH
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> extra_environment;
    // The program is killed when this process ends, a kill included: for work
    // nobody can use once we are gone. Never for a launch meant to outlive us.
    bool ends_with_us = false;
    // Called once the program runs, before its end is awaited.
    std::function<void()> on_started = nullptr;
};

// Standard input, output and error on pipes (input empty); waits for the end
// and gives everything the program wrote. The failure is the system's text
// when the program cannot be started or its end cannot be learnt.
Outcome<CapturedRun> run_captured(const ProcessRequest& request);

// The child inherits our standard input, output and error; waits for its end.
Outcome<ExitStatus> run_inheriting(const ProcessRequest& request);

// The same, with standard output and error sent to /dev/null.
Outcome<ExitStatus> run_silenced(const ProcessRequest& request);

// A parent that ignores SIGCHLD passes that on through exec, and the system
// then reaps our children itself, so no child's exit status could be read
// and every run above would fail. Puts the default back; called before the
// first child is started.
void take_back_child_exit_statuses();

// "Some(N)" or "None": how an exit status reads in diagnostics.
std::string describe_exit_code(const ExitStatus& status);

}  // namespace installer::platform
