/*
 * Builds one picture of the machine by joining measured figures with a model name taken from a
 * hardware profiler's text. Both entry points go through the same assembly function and differ in
 * the callback that supplies the name: one runs the profiler through a shell, the other may hand
 * back a remembered answer. Profiler text is checked as UTF-8 before any line is trimmed, because
 * the trimming helpers decode code points without checks of their own. The remembered name is the
 * state shared between callers, and a mutex guards it.
 */
#include "platform/system_snapshot.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <variant>

#include "platform/process_runner.hpp"
#include "platform/system_info_source.hpp"
#include "utils/utf8.hpp"

namespace installer::platform {
namespace {

constexpr std::string_view kUnknownModel = "unknown";

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Expects the first byte of a valid sequence; a continuation byte (0x80 to 0xBF) would be taken
// for a two-byte lead.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// The code point starting at `text[at]`; the text is valid UTF-8.
char32_t code_point_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto length = sequence_length(lead);
    // Indexed by sequence length, each mask keeps the lead byte's payload bits. For C2 A0 the
    // length is 2: 0xC2 & 0x1F gives 2, then (2 << 6) | 0x20 gives 0xA0, a no-break space.
    static constexpr std::array<unsigned char, 5> lead_mask{0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = lead & lead_mask[length];
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return c;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty() && is_white_space(code_point_at(text, 0))) {
        text.remove_prefix(sequence_length(static_cast<unsigned char>(text[0])));
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the last code point's lead, so that a multi-byte
        // space is removed whole: "a" followed by E3 80 80 has size 4, `start` stops at 1, and
        // three bytes go.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(code_point_at(text, start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

}  // namespace

std::string parse_model_identifier(std::string_view output) {
    if (!utils::is_valid_utf8(output)) return std::string(kUnknownModel);
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find("Model Identifier") != std::string_view::npos) {
            // Only the piece between the first and second colon counts.
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return std::string(kUnknownModel);
            const auto value = line.substr(colon + 1);
            return std::string(trim_white_space(value.substr(0, value.find(':'))));
        }
        // Without this break, `npos + 1` would wrap to 0, nothing would be removed and the loop
        // would never end.
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return std::string(kUnknownModel);
}

std::string read_model_identifier() {
    // The exit status says nothing useful: the profiler prints what it could.
    const auto run = run_captured({.program = "sh",
                                   .arguments = {"-c", "system_profiler SPHardwareDataType SPSecureElementDataType"},
                                   .extra_environment = {}});
    if (run) return parse_model_identifier(run->standard_output);
    return std::string(kUnknownModel);
}

namespace {

// The source measures load and traffic across `find_model`, so a snapshot
// that runs the profiler costs the profiler's time and little more.
utils::SystemInfo snapshot_naming_model_by(const std::function<std::string()>& find_model) {
    std::string model;
    const auto source = SystemInfoSource::refreshed([&] { model = find_model(); });
    utils::SystemInfo info;
    info.hostname = source.host_name();
    info.kernel_version = source.kernel_version();
    info.os_version = source.os_version();
    info.cpus = source.processors();
    const auto& memory = source.memory();
    info.total_memory = memory.total_memory;
    info.used_memory = memory.used_memory;
    info.total_swap = memory.total_swap;
    // Free swap above the total counts as none used: 8 total with 6 free gives 2, with 9 free
    // gives 0.
    info.used_swap = memory.total_swap >= memory.free_swap ? memory.total_swap - memory.free_swap : 0;
    info.disks = SystemInfoSource::list_disks();
    info.networks = source.networks();
    info.name = std::move(model);
    info.cpu_count = info.cpus.size();
    return info;
}

}  // namespace

utils::SystemInfo take_system_snapshot() { return snapshot_naming_model_by(read_model_identifier); }

// The lock covers only the copy and the store, never the profiler run, so callers don't wait for
// one another's measurements. Calls that overlap before a model is known may each run the
// profiler.
utils::SystemInfo SystemSnapshots::take() {
    std::optional<std::string> known;
    {
        std::lock_guard lock(mutex_);
        known = model_;
    }
    if (known) return snapshot_naming_model_by([&] { return *known; });
    auto info = snapshot_naming_model_by(read_model_identifier);
    // A profiler that failed this time may answer the next.
    if (info.name != kUnknownModel) {
        std::lock_guard lock(mutex_);
        model_ = info.name;
    }
    return info;
}

}  // namespace installer::platform
