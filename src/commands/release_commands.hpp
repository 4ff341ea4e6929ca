#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

// Verifies the release description the page fetched against the maker's
// keys and makes it the release this process may install.
Answer trust_release(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
