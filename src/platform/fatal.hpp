#pragma once

// The one path for unrecoverable native errors: everything that cannot go on
// ends here, once, and the crash reporter (when installed) runs first.

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace installer {

// Where an error was raised. The file name is never owned: it is the
// compiler's static text, or text the reader of a record keeps alive.
struct FatalLocation {
    std::string_view file;
    unsigned line;
    unsigned column;

    static FatalLocation of(const std::source_location& where) {
        return {where.file_name(), static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column())};
    }
};

// Nothing here is owned either: a fatal signal may arrive while the
// allocator's own lock is held, so describing the error must not allocate.
struct FatalError {
    std::string_view message;
    bool message_is_fixed;  // false when the text was composed at run time
    std::optional<FatalLocation> location;
};

using FatalHook = std::function<void(const FatalError&)>;

// Installs the process-wide hook; it runs on the failing thread before abort,
// possibly inside a signal handler, so it may only make async-signal-safe
// calls. The report's time limit is already running when it starts.
void set_fatal_hook(FatalHook hook);

// A fixed message given where the error is raised.
[[noreturn]] void fatal(const char* message, std::source_location location = std::source_location::current());

// A message composed from values at run time.
[[noreturn]] void fatal_composed(std::string message, std::source_location location = std::source_location::current());

// Routes uncaught exceptions (std::terminate) into the same path.
void install_terminate_handler();

// Routes the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE and an abort()
// from anywhere but this path's own ending) into the same path, handled on an
// alternate signal stack so that a stack overflow still gets there. Gives the
// calling thread its stack; every other thread needs a
// platform::ThreadSignalStack of its own.
void route_fatal_signals();

}  // namespace installer
