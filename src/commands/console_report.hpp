#pragma once

// The lines a maker reads on standard output when a release or its package
// is refused or cannot be fetched: what went wrong, and where.

#include <string>
#include <string_view>
#include <vector>

namespace installer::commands {

// Writes `text` and, in parentheses, the details (a key id, an expiry, an
// address), as one line in one piece: downloads report from worker threads.
// A detail that is not one line of printable text is left off, since the
// page or a server wrote it.
void report_on_console(std::string_view text, const std::vector<std::string>& details);

}  // namespace installer::commands
