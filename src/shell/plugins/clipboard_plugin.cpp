#include "shell/plugins/clipboard_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

bool ClipboardPlugin::handle(std::string_view space, PluginCall call) {
    if (call.operation != "write_text") return false;
    auto context = services().call_context();
    auto args = read_plugin_args(space, call, {{"text", commands::ArgType::Text}}, *context);
    if (!args) return true;
    services().clipboard().write_text(args->text("text"));
    call.respond(commands::Answer::resolve());
    return true;
}

}  // namespace installer::shell
