#pragma once

// An alternate signal stack for the thread that holds the object, so that a
// fault from running out of its own stack (a stack overflow) still reaches a
// handler. Each thread needs its own. A thread that already has one large
// enough keeps it; a smaller one (some libraries and checking runtimes set up
// a few kilobytes) is set aside, since the crash hook would overflow it too.

#include <signal.h>

#include <cstddef>

namespace installer::platform {

class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();  // the thread goes back to what it had before
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* area_ = nullptr;  // null when this object installed nothing
    std::size_t area_bytes_ = 0;
    stack_t previous_{};
};

}  // namespace installer::platform
