#pragma once

// Runs a piece of a test in a forked child with a private mount namespace, so
// it can mount tiny or read-only file systems without touching the machine.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "child_process.hpp"

namespace installer::testing {

// The text the child produced, or nullopt when this machine cannot give the
// child its own mount namespace (not root, or namespaces disabled).
inline std::optional<std::string> in_private_mount_namespace(const std::function<std::string()>& body) {
    return in_child_process([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(CHILD_CANNOT_HERE);
        }
        return body();
    });
}

// Mounts a tmpfs of `options` (e.g. "size=64k") at `where`; false on failure.
inline bool mount_tmpfs(const std::string& where, const std::string& options) {
    return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace installer::testing
