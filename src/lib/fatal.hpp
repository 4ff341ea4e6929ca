#pragma once

// The one path for unrecoverable native errors: everything that cannot go on
// ends here, once, and the crash reporter (when installed) runs first.

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace installer {

struct FatalError {
    std::string message;
    bool message_is_fixed;  // false when the text was composed at run time
    std::optional<std::source_location> location;
};

using FatalHook = std::function<void(const FatalError&)>;

// Installs the process-wide hook; it runs on the failing thread before abort.
void set_fatal_hook(FatalHook hook);

// A fixed message given where the error is raised.
[[noreturn]] void fatal(const char* message, std::source_location location = std::source_location::current());

// A message composed from values at run time.
[[noreturn]] void fatal_composed(std::string message,
                                 std::source_location location = std::source_location::current());

// Routes uncaught exceptions (std::terminate) into the same path.
void install_terminate_handler();

// Routes the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE and an abort()
// from anywhere but this path's own ending) into the same path, handled on an
// alternate signal stack so that a stack overflow still gets there. Gives the
// calling thread its stack; every other thread needs a
// platform::ThreadSignalStack of its own.
void route_fatal_signals();

}  // namespace installer
