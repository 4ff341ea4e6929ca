#pragma once

// The main thread as late callers see it. Tasks on the shared runtime (and
// other threads) may answer after the event loop has ended and the shell
// that owned the queue is gone; once the gate is closed their work is
// dropped instead of reaching freed objects.

#include <functional>
#include <memory>
#include <mutex>

#include "shell/main_thread.hpp"

namespace installer::shell {

class MainThreadGate final : public MainThreadQueue, public std::enable_shared_from_this<MainThreadGate> {
public:
    // `queue` must outlive the gate's open state, not the gate itself.
    static std::shared_ptr<MainThreadGate> open(MainThreadQueue& queue);

    // Any thread: forwarded while open; after closing, dropped (see below).
    void post(std::function<void()> work) override;
    void post_when_idle(std::function<void()> work) override;
    void post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) override;

    // Main thread, before the queue or anything queued work touches goes
    // away: later work is dropped, and work already queued does not run.
    void close();
    bool is_open() const;

private:
    explicit MainThreadGate(MainThreadQueue& queue) : queue_(&queue) {}
    std::function<void()> guarded(std::function<void()> work);

    mutable std::mutex mutex_;
    MainThreadQueue* queue_;  // null once closed
};

}  // namespace installer::shell
