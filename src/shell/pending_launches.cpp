/*
 * Counts launches under a mutex, from begin() until each ticket settles, and wakes the waiter
 * after each settlement so it can test the count again.
 */
#include "shell/pending_launches.hpp"

namespace installer::shell {

void PendingLaunches::Ticket::settle() {
    // Letting go of owner_ makes a second settle, such as the destructor's after an explicit one,
    // do nothing, so one ticket lowers the count once.
    if (!owner_) return;
    {
        std::lock_guard lock(owner_->mutex_);
        --owner_->pending_;
    }
    owner_->settled_.notify_all();
    owner_.reset();
}

std::shared_ptr<PendingLaunches::Ticket> PendingLaunches::begin() {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    return std::make_shared<Ticket>(shared_from_this());
}

void PendingLaunches::wait_for_none(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    settled_.wait_for(lock, limit, [this] { return pending_ == 0; });
}

}  // namespace installer::shell
