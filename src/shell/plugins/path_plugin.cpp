#include "shell/plugins/path_plugin.hpp"

#include <filesystem>

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;
namespace fs = std::filesystem;

namespace {

// A JSON array of strings, or nullopt.
std::optional<std::vector<std::string>> string_list(const Json& args, const char* key) {
    const auto found = args.find(key);
    if (found == args.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : *found) {
        if (!part.is_string()) return std::nullopt;
        parts.push_back(part.get<std::string>());
    }
    return parts;
}

Answer path_answer(const fs::path& value) { return Answer::resolve(value.string()); }

}  // namespace

bool PathPlugin::handle(std::string_view space, PluginCall call) {
    const auto& op = call.operation;
    if (op == "join" || op == "resolve") {
        auto parts = string_list(call.args, "paths");
        if (!parts) {
            call.respond(Answer::reject("invalid args `paths` for command `plugin:path|" + std::string(op) +
                                        "`: expected a list of strings"));
            return true;
        }
        if (op == "join") {
            call.respond(Answer::resolve(join_paths(*parts)));
        } else {
            fs::path resolved = fs::current_path();
            for (const auto& part : *parts) resolved /= part;
            call.respond(path_answer(resolved.lexically_normal()));
        }
        return true;
    }
    auto context = services().call_context();
    if (op == "resolve_directory") {
        auto args = read_plugin_args(space, call, {{"directory", ArgType::Text}}, *context);
        if (!args) return true;
        const auto directory = services().paths().resolve_directory(args->text("directory"));
        call.respond(directory ? path_answer(*directory)
                               : Answer::reject("unknown path: " + args->text("directory")));
        return true;
    }
    if (op != "basename" && op != "dirname" && op != "extname" && op != "is_absolute" && op != "normalize") {
        return false;
    }
    auto args = read_plugin_args(space, call, {{"path", ArgType::Text}}, *context);
    if (!args) return true;
    const fs::path path = args->text("path");
    if (op == "basename") call.respond(path_answer(path.filename()));
    else if (op == "dirname") call.respond(path_answer(path.parent_path()));
    else if (op == "extname") {
        const auto extension = path.extension().string();
        call.respond(extension.empty() ? Answer::reject("no extension in " + path.string())
                                       : Answer::resolve(extension.substr(1)));
    } else if (op == "is_absolute") call.respond(Answer::resolve(path.is_absolute()));
    else call.respond(path_answer(path.lexically_normal()));
    return true;
}

}  // namespace installer::shell
