#pragma once

// A shell plug-in: a set of page operations ("plugin:<space>|<operation>"),
// scripts it adds to every page, and set-up before the window exists.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.hpp"
#include "shell/main_thread.hpp"
#include "shell/path_service.hpp"
#include "shell/web_window.hpp"

namespace installer::shell {

using commands::Json;

// What the running shell offers its plug-ins.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    // The window with that label; null before it exists or after it ended.
    virtual WebWindow* window(std::string_view label) = 0;
    virtual MainThreadQueue& main_thread() = 0;
    virtual const PathService& paths() const = 0;
    // Runs a page event's listeners; `done(true)` when any was registered.
    virtual void emit_to_page(std::string_view event, const Json& payload,
                              std::function<void(bool had_listeners)> done = nullptr) = 0;
    virtual std::shared_ptr<commands::CallContext> call_context() = 0;
};

// One call of a plug-in operation, answered exactly once (from any thread).
struct PluginCall {
    std::string_view command;  // "plugin:<space>|<operation>"
    const Json& args;
    commands::Responder respond;
};

// One operation a plug-in serves, by the name the page calls it.
struct PluginOperation {
    std::string_view name;  // "plugin:<space>|<operation>"
    std::function<void(PluginCall)> run;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The operations this plug-in serves; the bridge routes calls by name.
    virtual std::vector<PluginOperation> operations() { return {}; }
    // Runs while the application is built, before the window exists.
    virtual void set_up(ShellServices& services) { services_ = &services; }
    // Scripts run in every page before the page's own, in plug-in order.
    virtual std::vector<std::string> page_scripts() const { return {}; }
    // Main thread, once the event loop has ended and before the process ends.
    virtual void finish() {}

protected:
    ShellServices& services() const { return *services_; }

private:
    ShellServices* services_ = nullptr;
};

using PluginList = std::vector<std::unique_ptr<Plugin>>;

}  // namespace installer::shell
