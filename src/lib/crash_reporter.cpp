#include "lib/crash_reporter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <variant>

#include "build_settings.hpp"
#include "lib/crash_report_sender.hpp"
#include "lib/fatal_record.hpp"
#include "platform/fatal.hpp"
#include "platform/program_files.hpp"

namespace installer {
namespace {

constexpr int SENDER_COULD_NOT_START = 127;

void write_text(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// The failing process may hold any lock, the allocator's included, so the
// report is gathered and posted by a program of its own. Everything the
// fatal path needs to start it is made here, before anything can fail.
class ReportSender {
public:
    ReportSender(std::filesystem::path program, std::string report_url)
        : program_(std::move(program).string()),
          report_url_(std::move(report_url)),
          arguments_{program_.data(), report_url_.data(), nullptr} {}
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // Async-signal-safe: hands the error to a new sender and waits for its
    // end (the fatal path's time limit bounds the wait).
    void send(const FatalError& error) const {
        int channel[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return report_unsent(error);
        const pid_t sender = ::_Fork();
        if (sender == 0) start_sender(channel[1]);
        ::close(channel[1]);
        if (sender > 0) write_fatal_record(channel[0], error);
        ::close(channel[0]);
        if (sender < 0) return report_unsent(error);

        int status = 0;
        while (::waitpid(sender, &status, 0) < 0) {
            if (errno != EINTR) return;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == SENDER_COULD_NOT_START) report_unsent(error);
    }

private:
    // In the new process, which shares the failing one's state until exec:
    // async-signal-safe calls only. The sender starts with no signal blocked,
    // whichever the handler had.
    [[noreturn]] void start_sender(int error_end) const {
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const bool on_input = error_end == STDIN_FILENO ? ::fcntl(STDIN_FILENO, F_SETFD, 0) == 0
                                                        : ::dup2(error_end, STDIN_FILENO) == STDIN_FILENO;
        if (on_input) ::execve(arguments_[0], arguments_.data(), environ);
        ::_exit(SENDER_COULD_NOT_START);
    }

    // Without a sender, the one line the report would have begun with.
    static void report_unsent(const FatalError& error) {
        write_text("panic hook fatal error (no report sent): ");
        write_text(error.message);
        write_text("\n");
    }

    std::string program_;
    std::string report_url_;
    std::array<char*, 3> arguments_;
};

std::filesystem::path sender_beside_executable() {
    const auto executable = platform::running_executable();
    if (!executable) return {};
    return executable->parent_path() / std::string(CRASH_REPORT_SENDER_PROGRAM);
}

}  // namespace

void install_crash_reporter() {
    install_crash_reporter_posting_to(std::string(settings::FEEDBACK_SERVER) + "/feedback/software",
                                      sender_beside_executable());
}

void install_crash_reporter_posting_to(std::string report_url, std::filesystem::path sender) {
    auto reporter = std::make_shared<const ReportSender>(std::move(sender), std::move(report_url));
    set_fatal_hook([reporter](const FatalError& error) { reporter->send(error); });
    install_terminate_handler();
    route_fatal_signals();
}

}  // namespace installer
