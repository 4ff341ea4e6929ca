#pragma once

#include <string>

#include "platform/outcome.hpp"

namespace installer::platform {

// The machine's hardware UUID, lower-cased, or why it could not be read.
Outcome<std::string> read_machine_uid();

}  // namespace installer::platform
