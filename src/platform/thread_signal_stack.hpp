#pragma once

// An alternate signal stack for the thread that holds the object, so that a
// fault from running out of its own stack (a stack overflow) still reaches a
// handler. Each thread needs its own; a thread that already has one keeps it.

#include <cstddef>

namespace installer::platform {

class ThreadSignalStack {
public:
    ThreadSignalStack();
    ~ThreadSignalStack();  // the thread goes back to having none
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* area_ = nullptr;  // null when this object installed nothing
    std::size_t area_bytes_ = 0;
};

}  // namespace installer::platform
