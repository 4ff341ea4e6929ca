#include "platform/machine_id.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/process_runner.hpp"
#include "utils/ascii_text.hpp"
#include "utils/utf8.hpp"

namespace installer::platform {
namespace {

// macOS: the I/O registry's platform expert device carries the hardware UUID.
Outcome<std::string> from_io_registry() {
    const auto run = run_captured(
        {.program = "ioreg", .arguments = {"-rd1", "-c", "IOPlatformExpertDevice"}, .extra_environment = {}});
    if (!run) return Failure{"ioreg could not be run: " + run.failure().text};
    if (auto uuid = platform_uuid_in(run->standard_output)) return std::move(*uuid);
    return Failure{"ioreg printed no IOPlatformUUID"};
}

#ifdef __linux__
std::optional<std::string> read_first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return std::string(utils::trim(line, utils::white_space));
}

bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// 8-4-4-4-12 hexadecimal digits.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place != (text[i] == '-')) return false;
        if (!dash_place && !is_hex(text.substr(i, 1))) return false;
    }
    return true;
}

// Linux, first choice: the firmware's product UUID (the same value the
// hardware UUID is on a Mac); readable by root only, and absent in many VMs.
Outcome<std::string> from_dmi() {
    constexpr const char* path = "/sys/class/dmi/id/product_uuid";
    const auto line = read_first_line(path);
    if (line && is_uuid_text(*line)) return *line;
    return Failure{std::string(path) + " is not readable"};
}

// Linux, fallback: the installation's machine id, 32 hex digits, written in
// the 8-4-4-4-12 form of a UUID so that it looks like the other sources.
Outcome<std::string> from_machine_id_file() {
    constexpr const char* path = "/etc/machine-id";
    const auto line = read_first_line(path);
    if (!line || line->size() != 32 || !is_hex(*line)) return Failure{std::string(path) + " holds no machine id"};
    const std::string& id = *line;
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

#endif

// Full Unicode rules, not just ASCII: a registry may hand back any UTF-8
// text, and one letter may lower-case into several ("İ" becomes "i̇").
std::string lower_cased(const std::string& text) {
    const std::unique_ptr<gchar, decltype(&g_free)> lowered(
        g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), &g_free);
    return lowered ? std::string(lowered.get()) : text;
}

}  // namespace

std::optional<std::string> platform_uuid_in(std::string_view registry_listing) {
    constexpr std::string_view key = "\"IOPlatformUUID\"";
    const auto at = registry_listing.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = registry_listing.substr(at + key.size());
    rest = rest.substr(0, rest.find('\n'));
    const auto open = rest.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = rest.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const auto value = rest.substr(open + 1, close - open - 1);
    if (value.empty() || !utils::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

Outcome<std::string> read_machine_uid() {
    std::string reasons;
#ifdef __linux__
    const auto sources = {from_io_registry, from_dmi, from_machine_id_file};
#else
    const auto sources = {from_io_registry};
#endif
    for (const auto source : sources) {
        const auto found = source();
        if (found) return lower_cased(*found);
        if (!reasons.empty()) reasons += "; ";
        reasons += found.failure().text;
    }
    return Failure{"no machine identifier: " + reasons};
}

}  // namespace installer::platform
