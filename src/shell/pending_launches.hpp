#pragma once

// Launches of other programs that were asked for and have not started yet.
// A launch runs on a worker thread; the process must not end under it, or
// what the user was promised (a page opening on the way out) never happens.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace installer::shell {

class PendingLaunches : public std::enable_shared_from_this<PendingLaunches> {
public:
    // Held by the launch until its program runs or cannot be started.
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<PendingLaunches> owner) : owner_(std::move(owner)) {}
        ~Ticket() { settle(); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        void settle();

    private:
        std::shared_ptr<PendingLaunches> owner_;
    };

    std::shared_ptr<Ticket> begin();

    // Waits until nothing is pending, but never longer than `limit`.
    void wait_for_none(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable settled_;
    std::size_t pending_ = 0;
};

}  // namespace installer::shell
