#include "lib/crash_reporter.hpp"

#include "lib/fatal.hpp"

namespace installer {

void install_crash_reporter() { install_terminate_handler(); }

}  // namespace installer
