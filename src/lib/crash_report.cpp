#include "lib/crash_report.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "product/product.hpp"

namespace installer {
namespace {

constexpr std::string_view FAILURE_TITLE = "installer shell run fail";
constexpr std::string_view REPORT_VERSION = "2.8.5";
constexpr std::string_view UNKNOWN_USER = "0000-0000-0000-0000";

// A compiler names a file as it was handed it: absolute, or relative to the
// build folder (as a compiler cache hands it over). Either way the report
// names it from the project's root, not from the build machine's folders.
std::string project_relative(std::string_view file) {
    const std::filesystem::path named(file);
    const auto absolute = named.is_absolute() ? named : std::filesystem::path(PROJECT_BUILD_ROOT) / named;
    const auto relative = absolute.lexically_normal().lexically_relative(PROJECT_SOURCE_ROOT);
    if (relative.empty() || *relative.begin() == "..") return std::string(file);
    return relative.string();
}

std::string location_text(const FatalError& error) {
    if (!error.location) return "unknown location";
    return project_relative(error.location->file) + ":" + std::to_string(error.location->line) + ":" +
           std::to_string(error.location->column);
}

// A composed message may carry values that do not belong in a report.
std::string payload_text(const FatalError& error) {
    return error.message_is_fixed ? std::string(error.message) : "unknown panic";
}

std::string seconds_since_epoch(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds > 0 ? seconds : 0);
}

}  // namespace

std::string panic_hook_line(const FatalError& error) {
    return "panic hook fatal error at " + location_text(error) + ": " + std::string(error.message);
}

std::string crash_report_body(const FatalError& error, std::chrono::system_clock::time_point now,
                              std::string_view system_info_json, const std::optional<std::string>& machine_uid) {
    // nlohmann::json keeps object keys sorted by bytes: the wire order.
    nlohmann::json record;
    record["userID"] = machine_uid ? *machine_uid : std::string(UNKNOWN_USER);
    record["product"] = PRODUCT_NAME;
    record["event"] = "installer";
    record["content"] =
        std::string(FAILURE_TITLE) + "\npayload " + payload_text(error) + " \nlocation " + location_text(error);
    record["file"] = "[" + seconds_since_epoch(now) + "] SYSTEM INFO \n\n" + std::string(system_info_json);
    record["version"] = REPORT_VERSION;
    record["os"] = "mac";
    record["attachment"] = "[]";
    // A message with bytes that are not UTF-8 must not stop the report.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace installer
