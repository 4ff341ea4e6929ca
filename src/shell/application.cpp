/*
 * Collects plug-ins and a dispatcher, describes the window from them and then runs it.
 * Registration must be finished before build_context, which reads both without a lock, and
 * build_context must come before run, which empties the plug-in list.
 */
#include "shell/application.hpp"

#include <stdexcept>

#include "shell/page_scripts.hpp"
#include "shell/shell_core.hpp"
#include "shell/stored_pages.hpp"

namespace installer::shell {

Application& Application::add_plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Application& Application::set_dispatcher(AppDispatcher dispatcher) {
    dispatcher_ = std::move(dispatcher);
    return *this;
}

ApplicationContext Application::build_context(WindowDeclaration window, bool automation) const {
    if (!dispatcher_) throw std::runtime_error("no command dispatcher registered");
    // Stored files are looked up by absolute path, so "index.html" is sought as "/index.html".
    if (find_stored_file("/" + window.page) == nullptr) {
        throw std::runtime_error("the window's page " + window.page + " is not stored in the executable");
    }
    ApplicationContext context;
    context.window = std::move(window);
    for (const auto& plugin : plugins_) {
        for (auto& script : plugin->page_scripts()) context.page_scripts.push_back(std::move(script));
    }
    context.page_scripts.emplace_back(bridge_primitive_script());
    context.access = &main_window_access();
    context.bundle_identifier = bundle_identifier_;
    context.automation = automation;
    return context;
}

int Application::run(ApplicationContext context) {
    PluginList plugins = with_shell_plugins(std::move(plugins_));
    // A moved-from vector has no promised contents; clearing it leaves the list definitely empty.
    plugins_.clear();
    const int status = run_event_loop(std::move(context), plugins, dispatcher_);
    // The local list outlives the event loop, which only borrows it, so each plug-in finishes
    // after the loop has returned.
    for (auto& plugin : plugins) plugin->finish();
    return status;
}

}  // namespace installer::shell
