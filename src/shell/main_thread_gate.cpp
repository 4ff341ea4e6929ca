#include "shell/main_thread_gate.hpp"

#include <vector>

namespace installer::shell {
namespace {

// Work that arrives after closing is never run and never destroyed: it may
// hold the page's WebKit objects, which must not be released off the main
// thread, and a closed gate means the process is ending.
void keep_unrun(std::function<void()> work) {
    struct Kept {
        std::mutex mutex;
        std::vector<std::function<void()>> work;
    };
    static auto* kept = new Kept();  // never destroyed: late workers may still add to it during exit
    std::lock_guard lock(kept->mutex);
    kept->work.push_back(std::move(work));
}

}  // namespace

std::shared_ptr<MainThreadGate> MainThreadGate::open(MainThreadQueue& queue) {
    return std::shared_ptr<MainThreadGate>(new MainThreadGate(queue));
}

std::function<void()> MainThreadGate::guarded(std::function<void()> work) {
    return [gate = shared_from_this(), work = std::move(work)] {
        if (gate->is_open()) work();
    };
}

void MainThreadGate::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (queue_ == nullptr) return keep_unrun(std::move(work));
    queue_->post(guarded(std::move(work)));
}

void MainThreadGate::post_when_idle(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (queue_ == nullptr) return keep_unrun(std::move(work));
    queue_->post_when_idle(guarded(std::move(work)));
}

void MainThreadGate::post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (queue_ == nullptr) return keep_unrun(std::move(work));
    queue_->post_when_idle_after(delay, guarded(std::move(work)));
}

void MainThreadGate::close() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
}

bool MainThreadGate::is_open() const {
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

}  // namespace installer::shell
