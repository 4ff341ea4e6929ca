#pragma once

// Work handed to the thread that runs the event loop, from any thread.

#include <chrono>
#include <functional>

namespace installer::shell {

class MainThreadQueue {
public:
    virtual ~MainThreadQueue() = default;
    // Runs `work` on the main thread in a later main-loop turn, before redraws.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` on the main thread once nothing more urgent (input,
    // redraws) is waiting, so a flood of these cannot freeze the window.
    virtual void post_when_idle(std::function<void()> work) = 0;
    // As post_when_idle, but not before `delay` has passed.
    virtual void post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

}  // namespace installer::shell
