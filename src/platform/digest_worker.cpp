/*
 * Cuts incoming bytes into blocks on the caller's thread and hashes them in order on a second
 * thread, with a bounded queue between the two. One mutex guards the queue and the closed flag,
 * and one condition variable wakes both sides. The digest belongs to the worker until the join.
 */
#include "platform/digest_worker.hpp"

#include <utility>

namespace installer::platform {

DigestWorker::DigestWorker(Sha512 digest) : digest_(std::move(digest)), thread_([this] { run(); }) {
    block_.reserve(block_size);
}

DigestWorker::~DigestWorker() {
    if (thread_.joinable()) (void)finish();
}

void DigestWorker::add(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = block_size - block_.size();
        block_.append(bytes.substr(0, room));
        bytes.remove_prefix(std::min(room, bytes.size()));
        if (block_.size() == block_size) hand_over_block();
    }
}

void DigestWorker::hand_over_block() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < blocks_waiting_limit; });
    waiting_.push_back(std::exchange(block_, std::string()));
    block_.reserve(block_size);
    changed_.notify_all();
}

std::optional<std::string> DigestWorker::finish() {
    if (!block_.empty()) hand_over_block();
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        closed_ = true;
    }
    changed_.notify_all();
    thread_.join();
    return digest_.finish();
}

void DigestWorker::run() {
    for (;;) {
        std::string block;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
            // Being closed is not enough to stop: blocks still queued are hashed first.
            if (waiting_.empty()) return;
            block = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();
        digest_.add(block);
    }
}

}  // namespace installer::platform
