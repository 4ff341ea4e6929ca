#pragma once

// The page's invoke message {"cmd", "args"} as text, and the envelope text
// {"ok": value} or {"err": {"kind", "text"}} that answers it.

#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "platform/outcome.hpp"

namespace installer::shell {

using commands::Json;

struct InvokeMessage {
    std::string cmd;
    Json args;
};

// How deep objects and arrays may nest in a message, the message itself
// being the first level: far beyond anything the page sends.
inline constexpr int invoke_message_depth_limit = 64;

// The message the page posted, or the reason it is not one.
platform::Outcome<InvokeMessage> parse_invoke_message(std::string_view text);

// The envelope text for an answer: {"ok": value} or {"err": {"kind", "text"}}.
std::string envelope_text(const commands::Answer& answer);

}  // namespace installer::shell
