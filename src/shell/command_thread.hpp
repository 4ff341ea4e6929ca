#pragma once

// The thread on which the bridge delivers the page's app commands, one at a
// time in the order they came. Inline commands block it while they wait for
// a child process (the hardware profiler, the registry tool, `open`), so the
// main thread keeps drawing the window and answering everything else.

#include <functional>
#include <memory>

namespace installer::shell {

class CommandThread {
public:
    CommandThread();
    // Work not yet started is dropped. A command already running is not
    // waited for: closing the window must not hang on a child process that
    // does not end; the command finishes on its own and its work may only
    // use what it holds itself.
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> work);

private:
    struct Queue;
    static void run(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_;  // shared with the thread, which may outlive this object
};

}  // namespace installer::shell
