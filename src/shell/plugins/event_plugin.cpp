/*
 * Answers the page's event calls: registering and removing listeners needs no work here, while
 * emitting passes the event on to the page's listeners through the shell services. Both emit
 * operations share one handler, which reads only the event name and the payload.
 */
#include "shell/plugins/event_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

std::vector<PluginOperation> EventPlugin::operations() {
    // The page keeps its listeners itself.
    const auto nothing_to_do = [](PluginCall call) { call.respond(Answer::resolve()); };
    const auto emit = [this](PluginCall call) {
        auto context = services().call_context();
        auto args = read_plugin_args(call, {{"event", ArgType::Text}}, *context);
        if (!args) return;
        // A missing payload is sent as null. The call is answered without waiting to learn whether
        // there were listeners.
        services().emit_to_page(args->text("event"), call.args.value("payload", Json()));
        call.respond(Answer::resolve());
    };
    return {
        {"plugin:event|listen", nothing_to_do},
        {"plugin:event|unlisten", nothing_to_do},
        {"plugin:event|emit", emit},
        {"plugin:event|emit_to", emit},
    };
}

}  // namespace installer::shell
