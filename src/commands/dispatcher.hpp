#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "commands/arguments.hpp"
#include "commands/command_call.hpp"

namespace installer::commands {

enum class RunMode { Inline, Task };

using CommandHandler = Answer (*)(const Arguments& arguments, CallContext& context);

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;  // in the order they are read
    RunMode mode;
    CommandHandler handler;
};

// The ten native commands the page may call.
std::span<const CommandSpec> command_table();

// Hands one page call to its command. Answers through `respond` exactly once
// and returns true for a name in the table; returns false and touches nothing
// otherwise, so the shell can answer with its own not-found error.
bool dispatch(std::string_view name, const Json& args, std::shared_ptr<CallContext> context, Responder respond);

}  // namespace installer::commands
