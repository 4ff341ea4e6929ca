/*
 * Checks a downloaded package's digest, installs the package and opens the application installed
 * in this run.
 */
#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

Answer verify_file(const Arguments& arguments, CallContext& context);
Answer install_mac(const Arguments& arguments, CallContext& context);
Answer mac_open_app(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
