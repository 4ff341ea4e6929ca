#pragma once

#include "shell/main_thread.hpp"

namespace installer::shell {

// Work queued as GLib sources on the default main context; safe from any
// thread, always run in a later turn (never inline, even on the main thread).
class GlibMainThreadQueue final : public MainThreadQueue {
public:
    void post(std::function<void()> work) override;
    void post_when_idle(std::function<void()> work) override;
    void post_when_idle_after(std::chrono::milliseconds delay, std::function<void()> work) override;
};

}  // namespace installer::shell
