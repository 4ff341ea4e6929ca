#include "platform/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/os_error.hpp"

extern char** environ;

namespace installer::platform {
namespace {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read_end, write_end;
};

std::optional<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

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

std::variant<pid_t, std::string> spawn(const ProcessRequest& request, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto environment = child_environment(request);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, request.program.c_str(), actions, nullptr, argv.data(), envp.data());
    if (error != 0) return os_error_text(error);
    return pid;
}

ExitStatus wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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

}  // namespace

std::variant<CapturedRun, std::string> run_captured(const ProcessRequest& request) {
    auto out = make_pipe();
    auto err = make_pipe();
    if (!out || !err) return os_error_text(errno);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out->write_end.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), err->write_end.get(), 2);
    auto spawned = spawn(request, actions.get());
    if (auto* error = std::get_if<std::string>(&spawned)) return *error;

    out->write_end.reset();
    err->write_end.reset();
    CapturedRun run;
    drain(out->read_end.get(), err->read_end.get(), run.standard_output, run.standard_error);
    run.status = wait_for(std::get<pid_t>(spawned));
    return run;
}

std::variant<ExitStatus, std::string> run_inheriting(const ProcessRequest& request) {
    auto spawned = spawn(request, nullptr);
    if (auto* error = std::get_if<std::string>(&spawned)) return *error;
    return wait_for(std::get<pid_t>(spawned));
}

std::variant<ExitStatus, std::string> run_silenced(const ProcessRequest& request) {
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    auto spawned = spawn(request, actions.get());
    if (auto* error = std::get_if<std::string>(&spawned)) return *error;
    return wait_for(std::get<pid_t>(spawned));
}

std::string describe_exit_code(const ExitStatus& status) {
    if (!status.code) return "None";
    return "Some(" + std::to_string(*status.code) + ")";
}

}  // namespace installer::platform
