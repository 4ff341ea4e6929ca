/*
 * Creates and removes folders within the download folder for the page.
 */
#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

Answer fs_mkdir(const Arguments& arguments, CallContext& context);
Answer fs_remove(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
