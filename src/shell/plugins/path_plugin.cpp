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

std::vector<PluginOperation> PathPlugin::operations() {
    // {"paths": [text...]}
    const auto on_parts = [](std::function<Answer(const std::vector<std::string>&)> answer) {
        return [answer](PluginCall call) {
            auto parts = string_list(call.args, "paths");
            if (!parts) {
                return call.respond(Answer::reject("invalid args `paths` for command `" + std::string(call.command) +
                                                   "`: expected a list of strings"));
            }
            call.respond(answer(*parts));
        };
    };
    // {"path": text}
    const auto on_path = [this](std::function<Answer(const fs::path&)> answer) {
        return [this, answer](PluginCall call) {
            auto context = services().call_context();
            auto args = read_plugin_args(call, {{"path", ArgType::Text}}, *context);
            if (args) call.respond(answer(args->text("path")));
        };
    };
    const auto resolve_directory = [this](PluginCall call) {
        auto context = services().call_context();
        auto args = read_plugin_args(call, {{"directory", ArgType::Text}}, *context);
        if (!args) return;
        const auto directory = services().paths().resolve_directory(args->text("directory"));
        call.respond(directory ? path_answer(*directory) : Answer::reject("unknown path: " + args->text("directory")));
    };
    return {
        {"plugin:path|join", on_parts([](const auto& parts) { return Answer::resolve(join_paths(parts)); })},
        {"plugin:path|resolve", on_parts([](const auto& parts) {
             fs::path resolved = fs::current_path();
             for (const auto& part : parts) resolved /= part;
             return path_answer(resolved.lexically_normal());
         })},
        {"plugin:path|resolve_directory", resolve_directory},
        {"plugin:path|basename", on_path([](const fs::path& path) { return path_answer(path.filename()); })},
        {"plugin:path|dirname", on_path([](const fs::path& path) { return path_answer(path.parent_path()); })},
        {"plugin:path|extname", on_path([](const fs::path& path) {
             const auto extension = path.extension().string();
             return extension.empty() ? Answer::reject("no extension in " + path.string())
                                      : Answer::resolve(extension.substr(1));
         })},
        {"plugin:path|is_absolute", on_path([](const fs::path& path) { return Answer::resolve(path.is_absolute()); })},
        {"plugin:path|normalize", on_path([](const fs::path& path) { return path_answer(path.lexically_normal()); })},
    };
}

}  // namespace installer::shell
