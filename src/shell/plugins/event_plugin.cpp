#include "shell/plugins/event_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

bool EventPlugin::handle(std::string_view space, PluginCall call) {
    const auto& op = call.operation;
    if (op == "listen" || op == "unlisten") {
        call.respond(Answer::resolve());
        return true;
    }
    if (op != "emit" && op != "emit_to") return false;
    auto context = services().call_context();
    auto args = read_plugin_args(space, call, {{"event", ArgType::Text}}, *context);
    if (!args) return true;
    const Json payload = call.args.value("payload", Json());
    services().emit_to_page(args->text("event"), payload);
    call.respond(Answer::resolve());
    return true;
}

}  // namespace installer::shell
