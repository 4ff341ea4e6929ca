#include "shell/plugins/dialog_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

MessageLevel level_of(const std::optional<std::string>& kind) {
    if (kind == "warning") return MessageLevel::Warning;
    if (kind == "error") return MessageLevel::Error;
    return MessageLevel::Info;
}

}  // namespace

bool DialogPlugin::handle(std::string_view space, PluginCall call) {
    const auto& op = call.operation;
    auto context = services().call_context();
    if (op == "message" || op == "ask" || op == "confirm") {
        auto args = read_plugin_args(space, call,
                                     {{"message", ArgType::Text},
                                      {"title", ArgType::OptionalText},
                                      {"kind", ArgType::OptionalText},
                                      {"okLabel", ArgType::OptionalText},
                                      {"cancelLabel", ArgType::OptionalText}},
                                     *context);
        if (!args) return true;
        const bool question = op != "message";
        const std::string yes = args->optional_text("okLabel").value_or(op == "ask" ? "Yes" : "Ok");
        const std::string no = args->optional_text("cancelLabel").value_or(op == "ask" ? "No" : "Cancel");
        MessageDialogSpec spec{level_of(args->optional_text("kind")), args->optional_text("title").value_or(""),
                               args->text("message"), question ? std::vector{yes, no} : std::vector{yes}};
        const auto chosen = services().dialogs().message(spec);
        call.respond(question ? Answer::resolve(chosen == yes) : Answer::resolve());
        return true;
    }
    if (op != "open" && op != "save") return false;
    auto args = read_plugin_args(space, call,
                                 {{"title", ArgType::OptionalText},
                                  {"directory", ArgType::OptionalBoolean},
                                  {"multiple", ArgType::OptionalBoolean},
                                  {"defaultPath", ArgType::OptionalText}},
                                 *context);
    if (!args) return true;
    FileDialogSpec spec{args->optional_text("title").value_or(""), op == "save",
                        args->optional_boolean("directory").value_or(false),
                        args->optional_boolean("multiple").value_or(false), args->optional_text("defaultPath")};
    const auto paths = services().dialogs().choose_files(spec);
    if (paths.empty()) call.respond(Answer::resolve());
    else if (spec.multiple) call.respond(Answer::resolve(Json(paths)));
    else call.respond(Answer::resolve(paths.front()));
    return true;
}

}  // namespace installer::shell
