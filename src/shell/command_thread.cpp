#include "shell/command_thread.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/thread_signal_stack.hpp"

namespace installer::shell {

struct CommandThread::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stopping = false;
};

CommandThread::CommandThread() : queue_(std::make_shared<Queue>()) {
    std::thread([queue = queue_] { run(queue); }).detach();
}

CommandThread::~CommandThread() {
    std::deque<std::function<void()>> dropped;  // released here, outside the lock
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        dropped.swap(queue_->work);
    }
    queue_->wake.notify_one();
}

void CommandThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->work.push_back(std::move(work));
    }
    queue_->wake.notify_one();
}

void CommandThread::run(const std::shared_ptr<Queue>& queue) {
    // Commands read deep argument trees: an overflow must still be reported.
    const platform::ThreadSignalStack signal_stack;
    std::unique_lock lock(queue->mutex);
    for (;;) {
        queue->wake.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
        if (queue->stopping) return;
        auto work = std::move(queue->work.front());
        queue->work.pop_front();
        lock.unlock();
        work();
        work = nullptr;  // what the work held goes before the next wait
        lock.lock();
    }
}

}  // namespace installer::shell
