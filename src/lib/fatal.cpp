/*
 * Brings fatal(), fatal_composed() and uncaught exceptions to end_with, which hands the error to
 * the installed hook, or prints it to standard error when there is none, and then aborts.
 */
#include "lib/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace installer {
namespace {

FatalHook& hook_slot() {
    // Built on first use, so a hook can be set or looked up even while globals elsewhere are still
    // being constructed.
    static FatalHook hook;
    return hook;
}

[[noreturn]] void end_with(const FatalError& error) {
    if (auto& hook = hook_slot()) {
        hook(error);
    } else {
        std::fprintf(stderr, "fatal error: %s\n", error.message.c_str());
        if (error.location) {
            std::fprintf(stderr, "  at %s:%u:%u\n", error.location->file_name(), error.location->line(),
                         error.location->column());
        }
    }
    std::abort();
}

}  // namespace

void set_fatal_hook(FatalHook hook) { hook_slot() = std::move(hook); }

void fatal(const char* message, std::source_location location) {
    end_with(FatalError{message, true, location});
}

void fatal_composed(std::string message, std::source_location location) {
    end_with(FatalError{std::move(message), false, location});
}

void install_terminate_handler() {
    std::set_terminate([] {
        std::string message = "terminate called without an active exception";
        if (auto current = std::current_exception()) {
            try {
                // Rethrowing is how the exception's type is found: a std::runtime_error("disk
                // full") gives the message "disk full", while a thrown int gets the
                // unknown-exception text.
                std::rethrow_exception(current);
            } catch (const std::exception& exception) {
                message = exception.what();
            } catch (...) {
                message = "terminate called after throwing an unknown exception";
            }
        }
        end_with(FatalError{std::move(message), false, std::nullopt});
    });
}

}  // namespace installer
