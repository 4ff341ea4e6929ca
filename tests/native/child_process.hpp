#pragma once

// Runs a piece of a test in a forked child, for what must not touch the test
// process itself: signal dispositions, mounts, a process that gets killed.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace installer::testing {

// Exit code of a child that cannot do its part on this machine.
inline constexpr int CHILD_CANNOT_HERE = 77;

// The text the child's `body` gave, or nullopt when it ended with
// CHILD_CANNOT_HERE (or could not be forked).
inline std::optional<std::string> in_child_process(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_ends[0]);
        const std::string out = body();
        if (::write(pipe_ends[1], out.data(), out.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_CANNOT_HERE) return std::nullopt;
    return out;
}

}  // namespace installer::testing
