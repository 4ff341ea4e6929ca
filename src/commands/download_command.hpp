/*
 * Fetches a package into the download folder, reporting progress as it goes.
 */
#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

Answer download(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
