#pragma once

// Values handed to another program as operands (a path, a link) must never be
// read by it as one of its options, whatever the page sent.

#include <optional>
#include <string>
#include <string_view>

namespace installer::platform {

// Nullopt when `value` may be passed as an operand; otherwise the rejection
// text. `kind` names the value for the user ("path", "url").
std::optional<std::string> refuse_option_like_operand(std::string_view kind, std::string_view value);

}  // namespace installer::platform
