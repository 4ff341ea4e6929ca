#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

// Reads the release description the page fetched and answers the fields the
// page uses. With the maker's keys in the build it must also verify against
// them, and it becomes the release this process may install.
Answer trust_release(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
