#pragma once

// The thread on which the bridge delivers the page's app commands, one at a
// time in the order they came. Inline commands block it while they wait for
// a child process (the hardware profiler, the registry tool, `open`), so the
// main thread keeps drawing the window and answering everything else.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace installer::shell {

class CommandThread {
public:
    CommandThread();
    // Work not yet started is dropped; a command already running ends first.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> work);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the queue exists
};

}  // namespace installer::shell
