#pragma once

// A program run with its output collected, on a thread of its own, while the
// caller gets on with other work. The object owns that thread: whichever way
// the caller leaves, destroying it waits for the program's end, so neither a
// thread nor a process outlives it.

#include <future>
#include <optional>
#include <thread>

#include "platform/outcome.hpp"
#include "platform/process_runner.hpp"

namespace installer::platform {

class BackgroundRun {
public:
    // Returns once the program runs or is known not to. The program is
    // awaited by the thread that started it, which matters for
    // `ends_with_us`: the system ties that to the starting thread's life,
    // and this one lives until the program has ended.
    explicit BackgroundRun(ProcessRequest request);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    // False when the program could not be started; result() then holds why.
    bool started() const { return started_; }

    // The whole run, as run_captured gives it; waits for the program's end.
    const Outcome<CapturedRun>& result();

private:
    void run();
    void wait_for_end();

    ProcessRequest request_;
    std::promise<bool> start_;  // whether the program could be started
    bool started_ = false;
    std::optional<Outcome<CapturedRun>> result_;
    std::thread thread_;
};

}  // namespace installer::platform
