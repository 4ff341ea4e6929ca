#include "platform/fatal.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/thread_signal_stack.hpp"

namespace installer {
namespace {

// Longest a report may take (snapshot, then at most 3 s of network) before
// the process is ended anyway: a hook stuck on a lock that the failing code
// held must not keep a broken process alive.
constexpr unsigned REPORT_DEADLINE_SECONDS = 30;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

FatalHook& hook_slot() {
    static FatalHook hook;
    return hook;
}

std::atomic<bool> fatal_path_taken{false};
thread_local bool thread_in_fatal_path = false;

// Ends the process abnormally without passing through the abort routing.
[[noreturn]] void end_process_now() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGABRT, &default_action, nullptr);
    sigset_t abort_only;
    ::sigemptyset(&abort_only);
    ::sigaddset(&abort_only, SIGABRT);
    ::pthread_sigmask(SIG_UNBLOCK, &abort_only, nullptr);
    ::raise(SIGABRT);
    ::_exit(134);
}

void on_report_deadline(int) { end_process_now(); }

// A report already under way keeps the limit it started with.
void arm_report_deadline() {
    struct sigaction action {};
    action.sa_handler = on_report_deadline;
    ::sigaction(SIGALRM, &action, nullptr);
    const unsigned earlier = ::alarm(REPORT_DEADLINE_SECONDS);
    if (earlier != 0 && earlier < REPORT_DEADLINE_SECONDS) ::alarm(earlier);
}

void print_without_hook(const FatalError& error) {
    std::fprintf(stderr, "fatal error: %.*s\n", static_cast<int>(error.message.size()), error.message.data());
    if (error.location) {
        std::fprintf(stderr, "  at %.*s:%u:%u\n", static_cast<int>(error.location->file.size()),
                     error.location->file.data(), error.location->line, error.location->column);
    }
}

// Lines the failing code left in standard output's buffer go out before the
// report's, unless the buffer is in use: waiting for it could be for ever.
void flush_standard_output_if_free() {
    if (::ftrylockfile(stdout) != 0) return;
    std::fflush(stdout);  // the lock is ours and takes a second hold
    ::funlockfile(stdout);
}

// Also reached from a signal handler: from here to the end of the process
// nothing allocates, forks or waits on a lock.
[[noreturn]] void end_with(const FatalError& error) {
    arm_report_deadline();
    // A fatal error inside the hook: the first report is lost, nothing is retried.
    if (thread_in_fatal_path) end_process_now();
    thread_in_fatal_path = true;
    // Another thread is already reporting; its ending ends this thread too.
    if (fatal_path_taken.exchange(true)) {
        for (;;) ::pause();
    }
    if (auto& hook = hook_slot()) {
        hook(error);
    } else {
        print_without_hook(error);
    }
    end_process_now();
}

const char* signal_message(int number) {
    switch (number) {
        case SIGSEGV: return "fatal signal SIGSEGV (invalid memory access)";
        case SIGBUS: return "fatal signal SIGBUS (bus error)";
        case SIGILL: return "fatal signal SIGILL (illegal instruction)";
        case SIGFPE: return "fatal signal SIGFPE (arithmetic error)";
        default: return "fatal signal SIGABRT (abort)";
    }
}

void on_fatal_signal(int number, siginfo_t*, void*) {
    end_with(FatalError{signal_message(number), true, std::nullopt});
}

}  // namespace

void set_fatal_hook(FatalHook hook) { hook_slot() = std::move(hook); }

void fatal(const char* message, std::source_location location) {
    flush_standard_output_if_free();
    end_with(FatalError{message, true, FatalLocation::of(location)});
}

void fatal_composed(std::string message, std::source_location location) {
    flush_standard_output_if_free();
    end_with(FatalError{message, false, FatalLocation::of(location)});
}

void install_terminate_handler() {
    std::set_terminate([] {
        flush_standard_output_if_free();
        // Kept alive here, since the message may be its text.
        const auto current = std::current_exception();
        std::string_view message = "terminate called without an active exception";
        if (current) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& exception) {
                message = exception.what();
            } catch (...) {
                message = "terminate called after throwing an unknown exception";
            }
        }
        end_with(FatalError{message, false, std::nullopt});
    });
}

void route_fatal_signals() {
    // Stays with the calling thread (normally the main thread) for its life.
    static thread_local const platform::ThreadSignalStack calling_thread_stack;
    static std::once_flag routed;
    std::call_once(routed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        for (const int number : FATAL_SIGNALS) ::sigaction(number, &action, nullptr);
    });
}

}  // namespace installer
