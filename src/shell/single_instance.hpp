#pragma once

// One running installer per bundle identifier (and user and profile),
// without a session bus: the first instance listens on an abstract Unix
// socket named after the key; a later launch connects, hands over its
// arguments and working folder, waits for the acknowledgement and ends.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace installer::shell {

struct LaunchRequest {
    std::vector<std::string> arguments;
    std::string working_directory;
};

struct GuardKey {
    std::string identifier;  // the bundle identifier
    std::string scope;       // the profile (data folder) the instance uses
};

enum class GuardOutcome {
    FirstInstance,  // we hold the guard; later launches reach `on_launch`
    HandedOver,     // another instance runs and has our request: end with 0
    Unguarded,      // the guard could not be set up; go on without it
};

class SingleInstanceGuard {
public:
    // `on_launch` runs on the guard's own thread for each later launch.
    static std::pair<GuardOutcome, std::unique_ptr<SingleInstanceGuard>> acquire(
        const GuardKey& key, const LaunchRequest& ours, std::function<void(LaunchRequest)> on_launch);

    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

private:
    SingleInstanceGuard(int listener, std::function<void(LaunchRequest)> on_launch);
    void serve();

    int listener_;
    int stop_pipe_[2] = {-1, -1};
    std::function<void(LaunchRequest)> on_launch_;
    std::unique_ptr<std::thread> thread_;
};

// A later launch's request as it arrives on the socket: {"arguments":
// [strings], "cwd": string}. nullopt for anything else.
std::optional<LaunchRequest> parse_launch_request(std::string_view text);

// The abstract socket name the guard of `key` listens on (without its NUL).
std::string guard_socket_name(const GuardKey& key);

// This process's arguments and working folder.
LaunchRequest current_launch();

}  // namespace installer::shell
