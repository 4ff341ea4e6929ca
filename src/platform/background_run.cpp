/*
 * Runs a program on its own thread while the constructor waits on a promise for word of the start.
 * run() wraps the request's on_started hook to fulfil that promise and stores the outcome, which
 * result() reads only after joining the thread.
 */
#include "platform/background_run.hpp"

#include <system_error>
#include <utility>

namespace installer::platform {

BackgroundRun::BackgroundRun(ProcessRequest request) : request_(std::move(request)) {
    auto started = start_.get_future();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the program still runs, only not alongside.
        run();
    }
    started_ = started.get();
    if (!started_) wait_for_end();
}

BackgroundRun::~BackgroundRun() { wait_for_end(); }

const Outcome<CapturedRun>& BackgroundRun::result() {
    wait_for_end();
    return *result_;
}

void BackgroundRun::run() {
    bool told = false;
    auto on_started = std::move(request_.on_started);
    request_.on_started = [&] {
        if (on_started) on_started();
        told = true;
        start_.set_value(true);
    };
    result_ = run_captured(request_);
    // Without a value here, the constructor's get() would wait forever after a failed start.
    if (!told) start_.set_value(false);
}

void BackgroundRun::wait_for_end() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace installer::platform
