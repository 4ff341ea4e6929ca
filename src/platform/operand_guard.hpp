#pragma once

// Values handed to another program as operands (a path, a link) must never be
// read by it as one of its options, whatever the page sent.

#include <string_view>

#include "platform/outcome.hpp"

namespace installer::platform {

// Fails, with the rejection text, when `value` would be read as an option.
// `kind` names the value for the user ("path", "url").
Outcome<void> check_operand(std::string_view kind, std::string_view value);

}  // namespace installer::platform
