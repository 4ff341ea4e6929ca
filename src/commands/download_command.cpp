#include "commands/download_command.hpp"

namespace installer::commands {

Answer download(const Arguments&, CallContext&) { return Answer::reject("download is not available in this build"); }

}  // namespace installer::commands
