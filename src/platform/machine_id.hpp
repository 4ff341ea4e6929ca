#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace installer::platform {

// The value of the `"IOPlatformUUID" = "…"` line in the I/O registry tool's
// listing; nullopt when there is none, or it is empty or not UTF-8.
std::optional<std::string> platform_uuid_in(std::string_view registry_listing);

// The machine's hardware UUID, lower-cased, or why it could not be read.
Outcome<std::string> read_machine_uid();

}  // namespace installer::platform
