#include "platform/task_runtime.hpp"

#include "platform/thread_signal_stack.hpp"

namespace installer::platform {

TaskRuntime::~TaskRuntime() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void TaskRuntime::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size()) {
        workers_.emplace_back([this] { work(); });
    } else {
        wake_.notify_one();
    }
}

void TaskRuntime::work() {
    // Tasks run deep parsers and libraries: an overflow must still be reported.
    const ThreadSignalStack signal_stack;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, nothing left to run
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

TaskRuntime& TaskRuntime::shared() {
    static auto* runtime = new TaskRuntime();  // never destroyed: see the header
    return *runtime;
}

}  // namespace installer::platform
