#include "commands/system_commands.hpp"

namespace installer::commands {

Answer get_system_info(const Arguments&, CallContext&) { return Answer::reject("get_system_info is not available in this build"); }

Answer machine_uid(const Arguments&, CallContext&) { return Answer::reject("machine_uid is not available in this build"); }

Answer get_app_machine_code(const Arguments&, CallContext&) { return Answer::reject("get_app_machine_code is not available in this build"); }

Answer get_system_proxy(const Arguments&, CallContext&) { return Answer::reject("get_system_proxy is not available in this build"); }

}  // namespace installer::commands
