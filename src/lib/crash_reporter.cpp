#include "lib/crash_reporter.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "build_settings.hpp"
#include "lib/crash_report.hpp"
#include "lib/fatal.hpp"
#include "platform/curl_handle.hpp"
#include "platform/machine_id.hpp"
#include "platform/system_snapshot.hpp"
#include "utils/system_info.hpp"

namespace installer {
namespace {

constexpr long REPORT_TIME_LIMIT_MS = 3000;

size_t discard_answer(char*, size_t size, size_t count, void*) { return size * count; }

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

// One POST, whatever comes back: the process ends right after either way.
void post_report(const std::string& url, const std::string& body) {
    auto curl = platform::make_curl_easy();
    if (!curl) return;
    platform::CurlHeaderList headers;
    platform::append_header(headers, "Content-Type: application/json");
    platform::append_header(headers, "Expect:");  // send the body at once, not after a 100 wait
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, REPORT_TIME_LIMIT_MS);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // A name lookup nobody answers must not hold the report past its limit:
    // on time-out libcurl forgets its resolver thread instead of joining it.
    curl_easy_setopt(curl.get(), CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard_answer);
    (void)curl_easy_perform(curl.get());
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
