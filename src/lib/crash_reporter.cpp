#include "lib/crash_reporter.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "build_settings.hpp"
#include "lib/crash_report.hpp"
#include "lib/fatal.hpp"
#include "platform/curl_handle.hpp"
#include "platform/http_request.hpp"
#include "platform/machine_id.hpp"
#include "platform/system_snapshot.hpp"
#include "utils/system_info.hpp"

namespace installer {
namespace {

constexpr long REPORT_TIME_LIMIT_MS = 3000;

// Whatever comes back is of no use: the process ends right after either way.
class DiscardedAnswer final : public platform::ResponseSink {
public:
    bool judges_status(long) const override { return true; }
    std::optional<std::string> on_head(const platform::ResponseHead&) override { return std::nullopt; }
    std::optional<std::string> on_piece(std::string_view) override { return std::nullopt; }
    std::optional<std::string> on_end() override { return std::nullopt; }
};

// Standard output may hold buffered lines of the failing code; the hook's
// line goes after them, straight to the descriptor.
void write_line_to_stdout(std::string line) {
    std::fflush(stdout);
    line += '\n';
    for (size_t written = 0; written < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

std::string system_info_json() {
    try {
        return utils::to_byte_order_json(platform::take_system_snapshot()).dump();
    } catch (...) {
        // A second fatal error while reporting: the process ends at once.
        fatal("the crash report could not write the system snapshot as JSON");
    }
}

void post_report(const std::string& url, const std::string& body) {
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.time_limit = std::chrono::milliseconds(REPORT_TIME_LIMIT_MS);
    DiscardedAnswer answer;
    (void)platform::send_request(request, answer);
}

void report_crash(const FatalError& error, const std::string& report_url) {
    write_line_to_stdout(panic_hook_line(error));
    const auto now = std::chrono::system_clock::now();
    const auto system_info = system_info_json();
    const auto machine_uid = platform::read_machine_uid();
    post_report(report_url, crash_report_body(error, now, system_info, machine_uid.value));
}

}  // namespace

void install_crash_reporter() {
    install_crash_reporter_posting_to(std::string(settings::FEEDBACK_SERVER) + "/feedback/software");
}

void install_crash_reporter_posting_to(std::string report_url) {
    // Global set-up is not safe to do for the first time inside a failing thread.
    platform::ensure_curl_initialised();
    set_fatal_hook([url = std::move(report_url)](const FatalError& error) { report_crash(error, url); });
    install_terminate_handler();
    route_fatal_signals();
}

}  // namespace installer
