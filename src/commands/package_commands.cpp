#include "commands/package_commands.hpp"

namespace installer::commands {

Answer verify_file(const Arguments&, CallContext&) { return Answer::reject("verify_file is not available in this build"); }

Answer install_mac(const Arguments&, CallContext&) { return Answer::reject("install_mac is not available in this build"); }

Answer mac_open_app(const Arguments&, CallContext&) { return Answer::reject("mac_open_app is not available in this build"); }

}  // namespace installer::commands
