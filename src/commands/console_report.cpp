/*
 * Joins the details that pass the filter with commas and writes the finished line with one
 * insertion.
 */
#include "commands/console_report.hpp"

#include <algorithm>
#include <iostream>

namespace installer::commands {

void report_on_console(std::string_view text, const std::vector<std::string>& details) {
    std::string shown;
    for (const auto& detail : details) {
        // Bytes from 0x80 up pass, so UTF-8 text is kept; a newline or tab drops the whole detail.
        const bool printable = !detail.empty() && std::all_of(detail.begin(), detail.end(),
                                                              [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
        if (printable) shown += (shown.empty() ? "" : ", ") + detail;
    }
    std::string line(text);
    if (!shown.empty()) line += " (" + shown + ")";
    line += '\n';
    std::cout << line << std::flush;
}

}  // namespace installer::commands
