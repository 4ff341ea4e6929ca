/*
 * Runs a program for the page and returns its exit status and output, or opens a link or path with
 * the desktop's default handler. Arguments are checked in the calling handler, and the program
 * then runs in a task on the runtime, which answers when it has ended. Opening also takes a launch
 * ticket that finish() waits on; running a program takes none.
 */
#include "shell/plugins/process_plugin.hpp"

#include "platform/operand_guard.hpp"
#include "platform/process_runner.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

// The desktop's "open with the default application" program.
constexpr const char* DEFAULT_HANDLER_PROGRAM = "xdg-open";

Json exit_json(const platform::ExitStatus& status) {
    // A status without an exit code is sent as null, so the page can tell it apart from an exit
    // with code 0.
    return {{"code", status.code ? Json(*status.code) : Json()}, {"success", status.success()}};
}

void run_program(platform::ProcessRequest request, commands::Responder respond) {
    auto result = platform::run_captured(request);
    // The string alternative is the error text, so it is tested before std::get asks for the
    // captured run. A program that ran and failed is not an error here: it resolves with success
    // set to false.
    if (auto* error = std::get_if<std::string>(&result)) return respond(Answer::reject(*error));
    const auto& run = std::get<platform::CapturedRun>(result);
    Json answer = exit_json(run.status);
    answer["stdout"] = run.standard_output;
    answer["stderr"] = run.standard_error;
    // Program output can hold any bytes, and a default dump() throws on text that is not valid
    // UTF-8. Dumping with `replace` and parsing the result back leaves an answer that can be
    // serialized later: the bytes 'a', 0xFF, 'b' become 'a', U+FFFD, 'b'.
    respond(Answer::resolve(Json::parse(answer.dump(-1, ' ', false, Json::error_handler_t::replace))));
}

void open_with_default_handler(std::string target, commands::Responder respond, std::function<void()> started) {
    auto result = platform::run_silenced(
        {.program = DEFAULT_HANDLER_PROGRAM, .arguments = {target}, .extra_environment = {}, .on_started = started});
    if (auto* error = std::get_if<std::string>(&result)) {
        return respond(Answer::reject("failed to open " + target + ": " + *error));
    }
    const auto& status = std::get<platform::ExitStatus>(result);
    // Unlike run_program, an unsuccessful exit is a rejection here, because it means the target
    // was not opened.
    if (!status.success()) {
        return respond(Answer::reject("failed to open " + target + ": " + DEFAULT_HANDLER_PROGRAM + " exited with " +
                                      platform::describe_exit_code(status)));
    }
    respond(Answer::resolve());
}

// {"program": text, "args": [text...]}
std::optional<platform::ProcessRequest> program_request(const Json& args) {
    const auto program = args.find("program");
    if (program == args.end() || !program->is_string()) return std::nullopt;
    platform::ProcessRequest request{program->get<std::string>(), {}, {}};
    // A missing or null list means no arguments. Any other value that is not an array, or a single
    // element that is not text, refuses the whole request.
    if (const auto list = args.find("args"); list != args.end() && !list->is_null()) {
        if (!list->is_array()) return std::nullopt;
        for (const auto& argument : *list) {
            if (!argument.is_string()) return std::nullopt;
            // Each element stays one argument: "a b" is not split at the space here.
            request.arguments.push_back(argument.get<std::string>());
        }
    }
    return request;
}

}  // namespace

std::vector<PluginOperation> ProcessPlugin::operations() {
    const auto run = [this](PluginCall call) {
        auto request = program_request(call.args);
        if (!request) {
            return call.respond(Answer::reject(
                "invalid args for command `plugin:process|run`: expected {program: string, args?: string[]}"));
        }
        // The task gets its own request and responder, because the call passed to this handler
        // ends when the handler returns.
        services().call_context()->runtime().spawn(
            [request = std::move(*request), respond = call.respond] { run_program(request, respond); });
    };
    // {key: text}, handed to the default handler
    const auto open = [this](const char* key) {
        // `key` is kept as a pointer, which the string literals in the table below outlive. It
        // names the argument to read and also appears in the refusal.
        return [this, key](PluginCall call) {
            auto context = services().call_context();
            auto args = read_plugin_args(call, {{key, ArgType::Text}}, *context);
            if (!args) return;
            // The target is the handler's only argument, so text that looks like an option would
            // be read as one and not as something to open.
            if (auto refusal = platform::refuse_option_like_operand(key, args->text(key))) {
                return call.respond(Answer::reject(*refusal));
            }
            // The launch is counted before its task is queued, so finish() cannot miss one that is
            // still waiting for a worker.
            auto launch = launches_->begin();
            context->runtime().spawn([target = args->text(key), respond = call.respond, launch] {
                // Settles at the program's start, not at its end, so a handler that keeps running
                // does not hold up finish().
                open_with_default_handler(target, respond, [launch] { launch->settle(); });
            });
        };
    };
    return {
        {"plugin:process|run", run},
        {"plugin:opener|open_url", open("url")},
        {"plugin:opener|open_path", open("path")},
    };
}

// Waits for launches still on their way to starting, up to the limit.
void ProcessPlugin::finish() { launches_->wait_for_none(LAUNCH_START_LIMIT); }

}  // namespace installer::shell
