/*
 * Finds a command by name and runs it, at once or as a task on the context's runtime, with its
 * handler reached only if its arguments could be read.
 */
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <utility>

namespace installer::commands {
namespace {

Answer run_command(const CommandSpec& spec, const Json& args, CallContext& context) {
    const auto read = read_arguments(spec.name, spec.args, args, context);
    if (!read) return Answer::reject(read.failure());
    return spec.handler(*read, context);
}

}  // namespace

bool dispatch(std::string_view name, const Json& args, std::shared_ptr<CallContext> context, Responder respond) {
    const auto table = command_table();
    const auto found = std::ranges::find(table, name, &CommandSpec::name);
    if (found == table.end()) return false;

    const CommandSpec& spec = *found;
    if (spec.mode == RunMode::Inline) {
        respond(run_command(spec, args, *context));
        return true;
    }
    // Taken before the capture below moves context away.
    auto& runtime = context->runtime();
    // The task may outlive this call: args is copied, but spec is only referenced, so the table's
    // storage must outlast it.
    runtime.spawn([&spec, args, context = std::move(context), respond = std::move(respond)] {
        respond(run_command(spec, args, *context));
    });
    return true;
}

}  // namespace installer::commands
