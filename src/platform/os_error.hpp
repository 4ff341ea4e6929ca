#pragma once

#include <string>
#include <system_error>

#include "platform/outcome.hpp"

namespace installer::platform {

// The system's own wording followed by its error number, e.g.
// "No space left on device (os error 28)".
std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// A failure in those words that keeps the number; ENOSPC is a DiskFull one.
Failure os_failure(int error_number);
Failure os_failure(const std::error_code& error);

}  // namespace installer::platform
