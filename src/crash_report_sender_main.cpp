// The crash report sender's entry point: the failing installer starts it
// with the report's URL as its argument and the error on standard input.

#include <unistd.h>

#include <iostream>
#include <iterator>
#include <string>

#include "lib/crash_report_sender.hpp"
#include "lib/fatal_record.hpp"

namespace {

// The failing installer gives up on it after 30 s; it ends a little before,
// on its own, so nothing of the report outlives the installer.
constexpr unsigned SENDER_LIMIT_SECONDS = 25;

}  // namespace

int main(int argc, char** argv) {
    ::alarm(SENDER_LIMIT_SECONDS);
    if (argc != 2) return 2;
    const std::string record{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto error = installer::read_fatal_record(record);
    if (!error) return 1;
    // A snapshot that cannot be written as JSON ends the sender: no report.
    installer::send_crash_report(*error, argv[1]);
    return 0;
}
