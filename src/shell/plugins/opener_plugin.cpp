/*
 * Opens a link from the page with the desktop's default handler. The address is checked in the
 * calling handler, and the program is then run from a task on the runtime, which answers when it
 * has ended. A launch ticket spans the time from the accepted call to the program's start, and
 * finish() waits on those tickets so the process does not end in between.
 */
#include "shell/plugins/opener_plugin.hpp"

#include "platform/operand_guard.hpp"
#include "platform/process_runner.hpp"
#include "shell/access_rules.hpp"
#include "shell/plugins/plugin_args.hpp"

namespace installer::shell {

using commands::Answer;
using commands::ArgType;

namespace {

// The desktop's "open with the default application" program.
constexpr const char* DEFAULT_HANDLER_PROGRAM = "xdg-open";

void open_with_default_handler(std::string target, commands::Responder respond, std::function<void()> started) {
    const auto status = platform::run_silenced(
        {.program = DEFAULT_HANDLER_PROGRAM, .arguments = {target}, .extra_environment = {}, .on_started = started});
    // No start and an unsuccessful exit are rejected with different texts; each path returns, so
    // the call gets one answer.
    if (!status)
        return respond(Answer::reject(platform::Failure{"failed to open " + target + ": " + status.failure().text}));
    if (!status->success()) {
        return respond(Answer::reject(platform::Failure{"failed to open " + target + ": " + DEFAULT_HANDLER_PROGRAM +
                                                        " exited with " + platform::describe_exit_code(*status)}));
    }
    respond(Answer::resolve());
}

}  // namespace

std::vector<PluginOperation> OpenerPlugin::operations() {
    // {"url": text}, handed to the default handler
    const auto open_url = [this](PluginCall call) {
        auto context = services().call_context();
        auto args = read_plugin_args(call, {{"url", ArgType::Text}}, *context);
        if (!args) return;
        // Only our own sites' pages: any other address (a file, a share, a
        // custom scheme) would have the desktop open whatever it names.
        if (auto allowed = check_site_url(product_sites(), args->text("url")); !allowed) {
            return call.respond(Answer::reject(allowed.failure()));
        }
        // The address becomes an argument of the handler program, so it must also pass as an
        // operand, not just as a site's address.
        if (auto checked = platform::check_operand("url", args->text("url")); !checked) {
            return call.respond(Answer::reject(checked.failure()));
        }
        // Taken before the spawn, so a finish() that follows at once already counts this launch
        // even if its task has not begun.
        auto launch = launches_->begin();
        context->runtime().spawn([target = args->text("url"), respond = call.respond, launch] {
            // If the program never starts and this callback is not called, the ticket settles in
            // its destructor once the last copy is dropped.
            open_with_default_handler(target, respond, [launch] { launch->settle(); });
        });
    };
    return {{"plugin:opener|open_url", open_url}};
}

// Returns as soon as nothing is pending, or after two seconds at the latest; handlers that have
// already started are not waited for.
void OpenerPlugin::finish() { launches_->wait_for_none(LAUNCH_START_LIMIT); }

}  // namespace installer::shell
