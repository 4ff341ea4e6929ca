#pragma once

// A fatal error as the failing process hands it to the crash report sender:
// "1" or "0" (fixed message or not), the location's file, line and column
// (three empty lines without one), each on its own line, then the message
// to the end.

#include <optional>
#include <string_view>

#include "platform/fatal.hpp"

namespace installer {

// Writes the record to `fd` with async-signal-safe calls only; a reader that
// has gone away is no signal. False when not all of it was written.
bool write_fatal_record(int fd, const FatalError& error);

// The error in `record`, whose text it points into; nullopt when malformed.
std::optional<FatalError> read_fatal_record(std::string_view record);

}  // namespace installer
