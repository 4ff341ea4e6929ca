#pragma once

// The running shell apart from the window system: the page's channels, the
// call context its commands get, the invoke bridge, the plug-ins' services
// and page events. A backend builds one, sets the plug-ins up through it
// before its window exists, and hands it every message the page posts and
// every new document the window commits.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/channel_hub.hpp"
#include "shell/main_thread_gate.hpp"
#include "shell/path_service.hpp"
#include "shell/plugin.hpp"
#include "shell/shell_backend.hpp"
#include "shell/shell_call_context.hpp"

namespace installer::shell {

class ShellCore final : public ShellServices {
public:
    // The plug-ins in their routing order (see with_shell_plugins); the
    // backend, the plug-ins and the dispatcher outlive the core.
    ShellCore(ShellBackend& backend, const ApplicationContext& context, const PluginList& plugins,
              const AppDispatcher& dispatcher);
    ~ShellCore() override;
    ShellCore(const ShellCore&) = delete;
    ShellCore& operator=(const ShellCore&) = delete;

    // Main thread, before the window exists: each plug-in's set-up, in order.
    void set_up_plugins();

    // Main thread: one invoke message posted in the window, with its sender as
    // the web engine tells it; `reply` gets the envelope on the main thread.
    void receive_page_message(const MessageSender& sender, std::string_view text, Bridge::Reply reply);

    // Main thread: the window has committed a new document.
    void page_committed();

    // Main thread, once the event loop has ended and before the window goes:
    // work still posted by plug-ins, channels and tasks is dropped.
    void end();

    WebWindow* window(std::string_view label) override { return backend_.window(label); }
    MainThreadQueue& main_thread() override { return *main_thread_gate_; }
    const PathService& paths() const override { return paths_; }
    std::shared_ptr<commands::CallContext> call_context() override { return call_context_; }
    void emit_to_page(std::string_view event, const Json& payload, std::function<void(bool)> done) override;

private:
    ShellBackend& backend_;
    const PluginList& plugins_;
    PathService paths_;
    std::shared_ptr<MainThreadGate> main_thread_gate_;
    std::shared_ptr<ChannelHub> channels_;
    std::shared_ptr<ShellCallContext> call_context_;
    Bridge bridge_;
};

// The shell's own plug-ins first (their operations win a name both serve),
// then the application's in the order they were added.
PluginList with_shell_plugins(PluginList application_plugins);

// The address the window loads for one of the stored pages.
std::string stored_page_address(std::string_view page);

// Runs a page event's listeners in the page; evaluates to true when the page
// had any for it.
std::string page_event_script(std::string_view event, const Json& payload);

}  // namespace installer::shell
