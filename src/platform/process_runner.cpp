#include "platform/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os_error.hpp"
#include "platform/owned_fd.hpp"
#include "platform/program_files.hpp"

extern char** environ;

namespace installer::platform {
namespace {

struct Pipe {
    OwnedFd read_end, write_end;
};

Outcome<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return os_failure(errno);
    return Pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

Outcome<OwnedFd> open_null(int flags) {
    const int fd = ::open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return os_failure(errno);
    return OwnedFd(fd);
}

// What the child's standard input, output and error become: a descriptor of
// ours, or -1 to share ours.
using StandardStreams = std::array<int, 3>;
constexpr StandardStreams SHARED_STREAMS{-1, -1, -1};

// The environment strings of the child: ours, with the extra entries replacing
// any of the same name.
std::vector<std::string> child_environment(const ProcessRequest& request) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [extra_name, _] : request.extra_environment) replaced |= (extra_name == name);
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : request.extra_environment) entries.push_back(name + "=" + value);
    return entries;
}

// The file to execute: a name without a slash is looked up on PATH here,
// because the child of a threaded process may only make async-signal-safe calls.
Outcome<std::string> resolve_program(const std::string& program) {
    if (program.empty()) return os_failure(ENOENT);
    if (program.find('/') != std::string::npos) return program;
    const char* search = std::getenv("PATH");
    auto found = find_program(program, search != nullptr ? search : "/bin:/usr/bin");
    if (!found) return std::move(found).failure();
    return found->native();
}

// Everything the child needs, built before the fork: after it only
// async-signal-safe calls may run.
struct LaunchPlan {
    std::string file;
    std::vector<std::string> argument_texts;
    std::vector<std::string> environment_texts;
    std::vector<char*> argv, envp;
    StandardStreams streams;
    bool ends_with_us;
    pid_t parent;
};

[[noreturn]] void report_exec_failure(int error_fd, int error) {
    while (::write(error_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// glibc refuses to touch the real-time signals it keeps for itself, yet a
// parent may have left them ignored, and exec keeps ignored signals ignored:
// those go to the kernel directly (an all-zero action is SIG_DFL, no flags).
void reset_to_default(int number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    if (::sigaction(number, &default_action, nullptr) == 0) return;
    const std::array<unsigned long, 4> kernel_default{};
    ::syscall(SYS_rt_sigaction, number, kernel_default.data(), nullptr, (NSIG - 1) / 8);
}

// Nothing of ours reaches the program, descriptors that a library opened
// without close-on-exec included; the exec report stays until exec closes it.
int close_all_but_standard_streams(int kept) {
    if (kept > 3 && ::close_range(3, static_cast<unsigned>(kept - 1), 0) != 0) return -1;
    return ::close_range(static_cast<unsigned>(kept + 1), ~0U, 0);
}

[[noreturn]] void become_program(const LaunchPlan& plan, int error_fd) {
    if (plan.ends_with_us) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_exec_failure(error_fd, errno);
        // The parent may have gone before the request took effect.
        if (::getppid() != plan.parent) ::_exit(127);
    }
    for (int number = 1; number < NSIG; ++number) reset_to_default(number);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target) {
        const int source = plan.streams[static_cast<size_t>(target)];
        if (source < 0) continue;
        const int result = source == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(source, target);
        if (result < 0) report_exec_failure(error_fd, errno);
    }
    if (close_all_but_standard_streams(error_fd) != 0) report_exec_failure(error_fd, errno);
    ::execve(plan.file.c_str(), plan.argv.data(), plan.envp.data());
    report_exec_failure(error_fd, errno);
}

// Signals stay blocked across the fork so that no handler of ours runs in the
// child before it has put every signal back to its default.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

Failure wait_quietly_for_failed(pid_t pid, int error) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return os_failure(error);
}

Outcome<pid_t> spawn(const ProcessRequest& request, const StandardStreams& streams) {
    auto file = resolve_program(request.program);
    if (!file) return std::move(file).failure();

    LaunchPlan plan{std::move(file).value(), {},        child_environment(request), {}, {}, streams,
                    request.ends_with_us,    ::getpid()};
    plan.argument_texts.push_back(request.program);
    plan.argument_texts.insert(plan.argument_texts.end(), request.arguments.begin(), request.arguments.end());
    for (auto& text : plan.argument_texts) plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    for (auto& text : plan.environment_texts) plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);

    // The child writes its errno here when it cannot become the program;
    // the end closing on exec says it did.
    auto exec_report = make_pipe();
    if (!exec_report) return std::move(exec_report).failure();

    pid_t pid;
    {
        AllSignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0) become_program(plan, exec_report->write_end.get());
    }
    if (pid < 0) return os_failure(errno);
    exec_report->write_end.reset();

    int error = 0;
    ssize_t got;
    while ((got = ::read(exec_report->read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == sizeof error) return wait_quietly_for_failed(pid, error);
    if (request.on_started) request.on_started();
    return pid;
}

Outcome<ExitStatus> wait_for(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0) break;
        // Without the status there is no telling success from failure: a
        // SIGCHLD ignored by whoever started us makes the system discard it.
        if (errno != EINTR) return os_failure(errno);
    }
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
    return ExitStatus{std::nullopt};
}

// Reads both pipes to their ends without letting either one fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    std::array<std::string*, 2> sinks{&out, &err};
    char buffer[65536];
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

Outcome<ExitStatus> spawn_and_wait(const ProcessRequest& request, const StandardStreams& streams) {
    auto spawned = spawn(request, streams);
    if (!spawned) return std::move(spawned).failure();
    return wait_for(*spawned);
}

}  // namespace

Outcome<CapturedRun> run_captured(const ProcessRequest& request) {
    auto out = make_pipe();
    if (!out) return std::move(out).failure();
    auto err = make_pipe();
    if (!err) return std::move(err).failure();
    auto input = open_null(O_RDONLY);
    if (!input) return std::move(input).failure();

    auto spawned = spawn(request, {input->get(), out->write_end.get(), err->write_end.get()});
    if (!spawned) return std::move(spawned).failure();

    out->write_end.reset();
    err->write_end.reset();
    CapturedRun run;
    drain(out->read_end.get(), err->read_end.get(), run.standard_output, run.standard_error);
    auto status = wait_for(*spawned);
    if (!status) return std::move(status).failure();
    run.status = *status;
    return run;
}

Outcome<ExitStatus> run_inheriting(const ProcessRequest& request) { return spawn_and_wait(request, SHARED_STREAMS); }

Outcome<ExitStatus> run_silenced(const ProcessRequest& request) {
    auto output = open_null(O_WRONLY);
    if (!output) return std::move(output).failure();
    return spawn_and_wait(request, {-1, output->get(), output->get()});
}

void take_back_child_exit_statuses() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) ::signal(SIGCHLD, SIG_DFL);
}

std::string describe_exit_code(const ExitStatus& status) {
    if (!status.code) return "None";
    return "Some(" + std::to_string(*status.code) + ")";
}

}  // namespace installer::platform
