/*
 * Turns page calls into native dialogs and their results into answers. Two factories build the
 * handlers: one for messages and questions, one for opening and saving files, each fixed to its
 * operation by the values passed in the table at the end. A handler reads its arguments, fills in
 * defaults, shows the dialog and answers from what the dialog returned.
 */
#include "shell/plugins/dialog_plugin.hpp"

#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

MessageLevel level_of(const std::optional<std::string>& kind) {
    // Comparing an empty optional with text is false, so a missing kind ends up as Info, as does
    // an unknown one.
    if (kind == "warning") return MessageLevel::Warning;
    if (kind == "error") return MessageLevel::Error;
    return MessageLevel::Info;
}

}  // namespace

std::vector<PluginOperation> DialogPlugin::operations() {
    // message: one button; ask and confirm: two, answering whether the first was chosen.
    const auto message = [this](std::string_view yes_label, std::string_view no_label, bool question) {
        // The labels are captured as views, which works because the table below passes string
        // literals; a temporary string here would leave them dangling.
        return [this, yes_label, no_label, question](PluginCall call) {
            auto context = services().call_context();
            auto args = read_plugin_args(call,
                                         {{"message", ArgType::Text},
                                          {"title", ArgType::OptionalText},
                                          {"kind", ArgType::OptionalText},
                                          {"okLabel", ArgType::OptionalText},
                                          {"cancelLabel", ArgType::OptionalText}},
                                         *context);
            if (!args) return;
            const std::string yes = args->optional_text("okLabel").value_or(std::string(yes_label));
            const std::string no = args->optional_text("cancelLabel").value_or(std::string(no_label));
            // A plain message gets the first button alone, so a cancelLabel sent with it is read
            // but not shown.
            MessageDialogSpec spec{level_of(args->optional_text("kind")), args->optional_text("title").value_or(""),
                                   args->text("message"), question ? std::vector{yes, no} : std::vector{yes}};
            const auto chosen = services().dialogs().message(spec);
            // A question is judged by label, not by position: with okLabel "Install" the answer is
            // true when the dialog returns "Install", and false for anything else.
            call.respond(question ? Answer::resolve(chosen == yes) : Answer::resolve());
        };
    };
    const auto choose = [this](bool save) {
        return [this, save](PluginCall call) {
            auto context = services().call_context();
            auto args = read_plugin_args(call,
                                         {{"title", ArgType::OptionalText},
                                          {"directory", ArgType::OptionalBoolean},
                                          {"multiple", ArgType::OptionalBoolean},
                                          {"defaultPath", ArgType::OptionalText}},
                                         *context);
            if (!args) return;
            // Only `save` is fixed by the operation; the page may send directory and multiple with
            // either one, and both count as false when missing.
            FileDialogSpec spec{args->optional_text("title").value_or(""), save,
                                args->optional_boolean("directory").value_or(false),
                                args->optional_boolean("multiple").value_or(false), args->optional_text("defaultPath")};
            const auto paths = services().dialogs().choose_files(spec);
            // The answer's shape depends on the request, not on how many files were picked: no
            // choice gives no value, `multiple` gives an array even for one file, and otherwise
            // the first path goes back as plain text.
            if (paths.empty()) call.respond(Answer::resolve());
            else if (spec.multiple) call.respond(Answer::resolve(Json(paths)));
            else call.respond(Answer::resolve(paths.front()));
        };
    };
    return {
        {"plugin:dialog|message", message("Ok", "Cancel", false)},
        {"plugin:dialog|ask", message("Yes", "No", true)},
        {"plugin:dialog|confirm", message("Ok", "Cancel", true)},
        {"plugin:dialog|open", choose(false)},
        {"plugin:dialog|save", choose(true)},
    };
}

}  // namespace installer::shell
