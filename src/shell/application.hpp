#pragma once

// The desktop application: plug-ins registered in order, one command
// dispatcher, one window declared up front. The context (window, scripts,
// access rules, stored pages checked) is built apart from the event loop, so
// start-up can build it on a thread of its own.

#include <memory>
#include <string>
#include <vector>

#include "shell/access_rules.hpp"
#include "shell/bridge.hpp"
#include "shell/plugin.hpp"

namespace installer::shell {

struct WindowDeclaration {
    std::string label = "main";
    std::string title = "Installer";
    std::string page = "index.html";
    int width = 600, height = 400;  // inner size, logical pixels
    bool centred = true;
    bool resizable = false;
    bool closable = false;            // the page closes the window itself
    bool title_text_visible = false;  // the page draws its own header
    bool visible = true, focused = true;
    bool zoom_hotkeys = false;
};

struct ApplicationContext {
    WindowDeclaration window;
    std::vector<std::string> page_scripts;  // plug-ins' scripts in order, then the bridge primitive
    const WindowAccess* access = nullptr;
    std::string bundle_identifier;
    bool automation = false;  // let a WebDriver session drive the window
};

class Application {
public:
    explicit Application(std::string bundle_identifier) : bundle_identifier_(std::move(bundle_identifier)) {}

    Application& add_plugin(std::unique_ptr<Plugin> plugin);
    Application& set_dispatcher(AppDispatcher dispatcher);

    // Any thread. Throws std::runtime_error when the application cannot be
    // described (no index page stored, no dispatcher).
    ApplicationContext build_context(WindowDeclaration window, bool automation) const;

    // Main thread: sets the plug-ins up, opens the window and runs the event
    // loop; the loop's exit status.
    int run(ApplicationContext context);

private:
    std::string bundle_identifier_;
    PluginList plugins_;
    AppDispatcher dispatcher_;
};

// The backend's event loop (GTK here), with its shell core over `plugins`.
int run_event_loop(ApplicationContext context, const PluginList& plugins, const AppDispatcher& dispatcher);

}  // namespace installer::shell
