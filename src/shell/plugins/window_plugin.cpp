/*
 * Maps the page's window operations to WebWindow methods. Each handler looks the window up when
 * the call arrives, not when the table is built, so it never holds a stale pointer.
 */
#include "shell/plugins/window_plugin.hpp"

#include <functional>

namespace installer::shell {

using commands::Answer;

std::vector<PluginOperation> WindowPlugin::operations() {
    // Answers from the page's window, or "window not found" once it is gone.
    const auto on_window = [this](std::function<void(WebWindow&)> work) {
        return [this, work](PluginCall call) {
            WebWindow* window = services().window("main");
            if (window == nullptr) return call.respond(Answer::reject(platform::Failure{"window not found"}));
            work(*window);
            call.respond(Answer::resolve());
        };
    };
    const auto act = [&](void (WebWindow::*action)()) {
        return on_window([action](WebWindow& window) { (window.*action)(); });
    };
    return {
        {"plugin:window|close", on_window([this](WebWindow&) {
             // The close call is answered without waiting for this callback, which runs once the
             // page has told whether it had listeners. The window may have ended by then, so it is
             // looked up again.
             services().emit_to_page("close-requested", nullptr, [this](bool had_listeners) {
                 if (had_listeners) return;
                 if (WebWindow* still_there = services().window("main")) still_there->destroy();
             });
         })},
        {"plugin:window|show", act(&WebWindow::present)},
        {"plugin:window|hide", act(&WebWindow::hide)},
        {"plugin:window|destroy", act(&WebWindow::destroy)},
        {"plugin:window|toggle_maximize", act(&WebWindow::toggle_maximize)},
        {"plugin:window|start_dragging", act(&WebWindow::start_dragging)},
    };
}

}  // namespace installer::shell
