#pragma once

// One native window with its web view, as plug-ins see it. Every call is
// made on the main thread; a backend (GTK here) implements it.

#include <functional>
#include <optional>
#include <string>

namespace installer::shell {

class WebWindow {
public:
    virtual ~WebWindow() = default;
    virtual std::string label() const = 0;
    // Leaves the minimized state, shows the window and gives it the focus. A
    // new window waits for this call from its page, which makes it once its
    // first frame is ready, or for a short deadline.
    virtual void present() = 0;
    virtual void hide() = 0;
    // Ends the window; the application ends with it.
    virtual void destroy() = 0;
    virtual void toggle_maximize() = 0;
    // Moves the window with the pointer, from the press that is under way.
    virtual void start_dragging() = 0;
    // Runs script in the page; `done` gets the result as JSON text, or
    // nullopt when the script threw or the page is gone.
    virtual void evaluate(const std::string& script,
                          std::function<void(std::optional<std::string>)> done = nullptr) = 0;
};

}  // namespace installer::shell
