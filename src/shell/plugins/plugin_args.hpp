#pragma once

// Reading a plug-in operation's arguments with the same rules and error
// texts as native commands.

#include <initializer_list>
#include <optional>
#include <string>

#include "commands/arguments.hpp"
#include "shell/plugin.hpp"

namespace installer::shell {

// The arguments, or nullopt after rejecting the call with the argument error.
inline std::optional<commands::Arguments> read_plugin_args(const PluginCall& call,
                                                           std::initializer_list<commands::ArgSpec> specs,
                                                           commands::CallContext& context) {
    auto read = commands::read_arguments(call.command, std::span(specs.begin(), specs.size()), call.args, context);
    if (!read) {
        call.respond(commands::Answer::reject(read.failure()));
        return std::nullopt;
    }
    return std::move(read).value();
}

}  // namespace installer::shell
