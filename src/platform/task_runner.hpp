#pragma once

#include <functional>

namespace installer::platform {

// The shared asynchronous runtime: runs work off the delivering thread.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    virtual void spawn(std::function<void()> task) = 0;
};

}  // namespace installer::platform
