/*
 * Declares the commands for system information, the machine's identifier and its proxy, all with
 * one signature.
 */
#pragma once

#include "commands/arguments.hpp"

namespace installer::commands {

Answer get_system_info(const Arguments& arguments, CallContext& context);
Answer machine_uid(const Arguments& arguments, CallContext& context);
Answer get_system_proxy(const Arguments& arguments, CallContext& context);

}  // namespace installer::commands
