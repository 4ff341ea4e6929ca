#pragma once

// Runs a piece of a test in a forked child with a private mount namespace, so
// it can mount tiny or read-only file systems without touching the machine.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace installer::testing {

// The text the child produced, or nullopt when this machine cannot give the
// child its own mount namespace (not root, or namespaces disabled).
inline std::optional<std::string> in_private_mount_namespace(const std::function<std::string()>& body) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    return out;
}

// Mounts a tmpfs of `options` (e.g. "size=64k") at `where`; false on failure.
inline bool mount_tmpfs(const std::string& where, const std::string& options) {
    return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace installer::testing
