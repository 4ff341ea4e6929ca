/*
 * Checks the call for its text argument, hands that text to the clipboard and then answers without
 * a value.
 */
#include "shell/plugins/clipboard_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

std::vector<PluginOperation> ClipboardPlugin::operations() {
    return {{"plugin:clipboard|write_text", [this](PluginCall call) {
                 auto context = services().call_context();
                 auto args = read_plugin_args(call, {{"text", commands::ArgType::Text}}, *context);
                 // read_plugin_args has already rejected the call, and a call is answered exactly
                 // once.
                 if (!args) return;
                 services().clipboard().write_text(args->text("text"));
                 call.respond(commands::Answer::resolve());
             }}};
}

}  // namespace installer::shell
