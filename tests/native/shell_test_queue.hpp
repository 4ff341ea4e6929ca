#pragma once

// A main-thread queue the test drains by hand: one drain is one main-loop
// turn, so tests can see what happens per turn.

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "shell/main_thread.hpp"

namespace installer::testing {

class ManualMainThread final : public shell::MainThreadQueue {
public:
    void post(std::function<void()> work) override { push(std::move(work)); }
    void post_when_idle(std::function<void()> work) override { push(std::move(work)); }
    // The delay is noted, not waited for: the next turn runs the work.
    void post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            delays_.push_back(delay);
        }
        push(std::move(work));
    }

    std::vector<std::chrono::milliseconds> delays() {
        std::lock_guard lock(mutex_);
        return delays_;
    }

    // Runs what was queued before this turn began; returns how many ran.
    size_t run_turn() {
        std::deque<std::function<void()>> turn;
        {
            std::lock_guard lock(mutex_);
            turn.swap(queued_);
        }
        for (auto& work : turn) work();
        return turn.size();
    }

private:
    void push(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        queued_.push_back(std::move(work));
    }
    std::mutex mutex_;
    std::deque<std::function<void()>> queued_;
    std::vector<std::chrono::milliseconds> delays_;
};

}  // namespace installer::testing
