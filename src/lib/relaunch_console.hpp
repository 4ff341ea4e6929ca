#pragma once

// How the relaunch check and the detach thread talk on standard output.

#include <string>
#include <string_view>

namespace installer {

// The value in double quotes with string-literal escapes: `"` and `\` get a
// backslash, control characters become \n, \r, \t, \0 or \u{hex}, and bytes
// that are not UTF-8 become \xhh, so any path stays on one readable line.
std::string console_quoted(std::string_view bytes);

// Writes the text and a line feed to standard output as one piece and
// flushes, so lines from the detach thread never interleave mid-line.
void console_line(std::string_view text);

}  // namespace installer
