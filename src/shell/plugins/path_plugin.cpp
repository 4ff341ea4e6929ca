/*
 * Serves two path operations, both answered directly in their handlers. Joining works on the given
 * text alone, while looking up a folder by name asks the shell's path service.
 */
#include "shell/plugins/path_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

// A JSON array of strings, or nullopt.
std::optional<std::vector<std::string>> string_list(const Json& args, const char* key) {
    const auto found = args.find(key);
    // An empty array is accepted and gives an empty list, for which join answers with empty text;
    // a missing key does not count as empty.
    if (found == args.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : *found) {
        // One wrong element refuses the whole list: ["a", 1] gives nullopt, not just "a".
        if (!part.is_string()) return std::nullopt;
        parts.push_back(part.get<std::string>());
    }
    return parts;
}

}  // namespace

std::vector<PluginOperation> PathPlugin::operations() {
    // {"paths": [text...]}
    const auto join = [](PluginCall call) {
        auto parts = string_list(call.args, "paths");
        if (!parts) {
            // The list is read without read_plugin_args, so this handler has to reject the call
            // and name the argument itself.
            return call.respond(Answer::reject(platform::Failure{
                "invalid args `paths` for command `" + std::string(call.command) + "`: expected a list of strings"}));
        }
        call.respond(Answer::resolve(join_paths(*parts)));
    };
    const auto resolve_directory = [this](PluginCall call) {
        auto context = services().call_context();
        auto args = read_plugin_args(call, {{"directory", ArgType::Text}}, *context);
        if (!args) return;
        const auto directory = services().paths().resolve_directory(args->text("directory"));
        // An empty result covers both an unknown name and a known folder that could not be found,
        // so "home" without any home folder is rejected with this text too.
        call.respond(directory ? Answer::resolve(directory->string())
                               : Answer::reject(platform::Failure{"unknown path: " + args->text("directory")}));
    };
    return {
        {"plugin:path|join", join},
        {"plugin:path|resolve_directory", resolve_directory},
    };
}

}  // namespace installer::shell
