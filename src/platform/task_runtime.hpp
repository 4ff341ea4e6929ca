#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/task_runner.hpp"

namespace installer::platform {

// Worker threads for task commands and the shell's HTTP client. Tasks block
// on network and disk, so a worker is added whenever none is idle.
class TaskRuntime final : public platform::TaskRunner {
public:
    TaskRuntime() = default;
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    ~TaskRuntime() override;

    void spawn(std::function<void()> task) override;

    // The one runtime of the process, created on first use and kept for the
    // process's whole life (tasks may still run while the process exits).
    static TaskRuntime& shared();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace installer::platform
