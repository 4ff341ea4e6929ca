#pragma once

// The page's invoke bridge: one message {"cmd", "args"} in, one envelope
// {"ok": value} or {"err": {"kind", "text"}} out. The sender and the access rules are
// checked first; then "plugin:<space>|<operation>" goes to the plug-in
// operation of that name, on the main thread, and every other name to the
// command dispatcher, on the bridge's command thread.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_call.hpp"
#include "platform/outcome.hpp"
#include "shell/access_rules.hpp"
#include "shell/command_thread.hpp"
#include "shell/invoke_message.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_thread_gate.hpp"
#include "shell/plugin.hpp"

namespace installer::shell {

using AppDispatcher = std::function<bool(std::string_view name, const Json& args,
                                         std::shared_ptr<commands::CallContext> context, commands::Responder respond)>;

class Bridge {
public:
    // Gets the envelope text on the main thread, exactly once per call.
    using Reply = std::function<void(std::string envelope)>;

    Bridge(const WindowAccess& access, const PluginList& plugins, AppDispatcher dispatcher,
           std::function<std::shared_ptr<commands::CallContext>()> context, MainThreadQueue& main_thread,
           std::function<void()> before_reply = nullptr);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Main thread: handles one message posted in the window's web view.
    void handle(const MessageSender& sender, std::string_view message, Reply reply);

private:
    void route(const InvokeMessage& message, commands::Responder respond);

    const WindowAccess& access_;
    const PluginList& plugins_;
    // Every plug-in operation by the name the page calls it.
    std::map<std::string_view, std::function<void(PluginCall)>, std::less<>> plugin_operations_;
    AppDispatcher dispatcher_;
    std::function<std::shared_ptr<commands::CallContext>()> context_;
    std::shared_ptr<MainThreadGate> main_thread_;  // closed when the bridge goes
    std::function<void()> before_reply_;
    CommandThread command_thread_;
};

}  // namespace installer::shell
