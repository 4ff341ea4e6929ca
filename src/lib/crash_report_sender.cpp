/*
 * Prints the error's line, gathers the time, system snapshot and machine id, and posts them as one
 * JSON record. The line goes out before the gathering, which can fail, and the outcome of the post
 * is dropped.
 */
#include "lib/crash_report_sender.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "lib/crash_report.hpp"
#include "platform/http_request.hpp"
#include "platform/machine_id.hpp"
#include "platform/system_snapshot.hpp"
#include "utils/system_info.hpp"

namespace installer {
namespace {

constexpr long REPORT_TIME_LIMIT_MS = 3000;

// Whatever comes back is of no use: the failing process ends right after either way.
class DiscardedAnswer final : public platform::ResponseSink {
public:
    bool judges_status(long) const override { return true; }
};

void post_report(const std::string& url, const std::string& body) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.time_limit = std::chrono::milliseconds(REPORT_TIME_LIMIT_MS);
    DiscardedAnswer answer;
    (void)platform::send_request(request, answer);
}

}  // namespace

void send_crash_report(const FatalError& error, const std::string& report_url) {
    std::printf("%s\n", panic_hook_line(error).c_str());
    // Output to a pipe or file is buffered, and a process killed by a signal does not flush it, so
    // the line is pushed out before the gathering starts.
    std::fflush(stdout);
    const auto now = std::chrono::system_clock::now();
    const auto system_info = utils::to_byte_order_json(platform::take_system_snapshot()).dump();
    // Without a readable id the report still goes out, with nullopt passed in its place.
    const auto machine_uid = platform::read_machine_uid();
    post_report(report_url,
                crash_report_body(error, now, system_info, machine_uid ? std::optional(*machine_uid) : std::nullopt));
}

}  // namespace installer
