#pragma once

// What a window-system backend gives the shell core (GTK here, Cocoa on the
// Mac). The backend also runs the event loop, shows the window and hands the
// core what the page posts: see ShellCore.

#include <string_view>

#include "shell/main_thread.hpp"
#include "shell/web_window.hpp"

namespace installer::shell {

class ShellBackend {
public:
    virtual ~ShellBackend() = default;
    // The queue of the thread that runs the event loop. The core takes it
    // while it is built, so it must exist before the core does.
    virtual MainThreadQueue& main_thread_queue() = 0;
    // The window with that label while it is open; null before it exists
    // and after it has ended.
    virtual WebWindow* window(std::string_view label) = 0;
};

}  // namespace installer::shell
