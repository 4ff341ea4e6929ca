/*
 * Turns a SystemInfo snapshot into JSON through one set of encode templates, run with either of
 * two nlohmann types. The ordered type keeps keys as they are inserted and the plain type sorts
 * them, so the order of the assignments decides the first output and has no effect on the second.
 * The SystemInfo overload builds the outer object and hands its lists to encode_all, which uses
 * the overload for each record's type.
 */
#include "utils/system_info.hpp"

#include <charconv>
#include <cstdio>

#include "utils/decimal_text.hpp"
#include "utils/utf8.hpp"

namespace installer::utils {
namespace {

// A 32-bit usage figure written the way it reads (12.3, not
// 12.300000190734863): the shortest text that gives back the same float.
double widened_for_text(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so result.ptr marks where the text ends. A text that
    // does not read as a number gives 0.
    return parse_decimal(std::string_view(text, result.ptr)).value_or(0);
}

template <typename Json>
Json encode(const DiskKind& kind) {
    switch (kind.variant()) {
        case DiskKind::Variant::HDD: return "HDD";
        case DiskKind::Variant::SSD: return "SSD";
        case DiskKind::Variant::Unknown: break;
    }
    // A kind without a name keeps its number: Disk's default, unknown(-1), becomes {"Unknown":
    // -1}.
    Json unknown = Json::object();
    unknown["Unknown"] = kind.raw();
    return unknown;
}

template <typename Json>
Json encode(const Cpu& cpu) {
    Json out = Json::object();
    out["name"] = cpu.name;
    out["frequency"] = cpu.frequency;
    out["cpu_usage"] = widened_for_text(cpu.cpu_usage);
    out["vendor_id"] = cpu.vendor_id;
    out["brand"] = cpu.brand;
    return out;
}

template <typename Json>
Json encode(const Disk& disk) {
    // A path is written as text only when it is text; names and types are
    // shown to people, so a stray byte there becomes U+FFFD instead.
    if (!is_valid_utf8(disk.mount_point)) throw EncodingError("path contains invalid UTF-8 characters");
    Json out = Json::object();
    out["kind"] = encode<Json>(disk.kind);
    out["name"] = to_utf8_lossy(disk.name);
    out["file_system"] = to_utf8_lossy(disk.file_system);
    // Written unchanged, since the check above has passed; nlohmann's dump throws by default on a
    // string that is not UTF-8.
    out["mount_point"] = disk.mount_point;
    out["total_space"] = disk.total_space;
    out["available_space"] = disk.available_space;
    out["is_removable"] = disk.is_removable;
    return out;
}

template <typename Json>
Json encode(const Network& network) {
    Json out = Json::object();
    out["interface_name"] = network.interface_name;
    out["received"] = network.received;
    out["total_received"] = network.total_received;
    out["transmitted"] = network.transmitted;
    out["total_transmitted"] = network.total_transmitted;
    out["packets_received"] = network.packets_received;
    out["total_packets_received"] = network.total_packets_received;
    out["packets_transmitted"] = network.packets_transmitted;
    out["total_packets_transmitted"] = network.total_packets_transmitted;
    out["errors_on_received"] = network.errors_on_received;
    out["total_errors_on_received"] = network.total_errors_on_received;
    out["errors_on_transmitted"] = network.errors_on_transmitted;
    out["total_errors_on_transmitted"] = network.total_errors_on_transmitted;
    // The bytes go out as numbers, so 0a:1b starts the array with 10, 27.
    Json address = Json::array();
    for (const auto byte : network.mac_address) address.push_back(byte);
    out["mac_address"] = address;
    // Copied from the record, not worked out from the bytes above, so whoever fills the record
    // must keep the two in step.
    out["mac_address_str"] = network.mac_address_str;
    return out;
}

template <typename Json>
Json optional_text(const std::optional<std::string>& text) {
    // An absent text becomes null, so its key is still present.
    return text ? Json(*text) : Json(nullptr);
}

template <typename Json, typename Record>
Json encode_all(const std::vector<Record>& records) {
    // Starts as an array so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const auto& record : records) out.push_back(encode<Json>(record));
    return out;
}

template <typename Json>
Json encode(const SystemInfo& info) {
    Json out = Json::object();
    out["hostname"] = optional_text<Json>(info.hostname);
    out["kernel_version"] = optional_text<Json>(info.kernel_version);
    out["os_version"] = optional_text<Json>(info.os_version);
    out["name"] = optional_text<Json>(info.name);
    out["total_memory"] = info.total_memory;
    out["used_memory"] = info.used_memory;
    out["total_swap"] = info.total_swap;
    out["used_swap"] = info.used_swap;
    out["cpus"] = encode_all<Json>(info.cpus);
    out["cpu_count"] = info.cpu_count;
    // One disk with an invalid mount point throws through here and ends the whole encoding, not
    // just that disk's entry.
    out["disks"] = encode_all<Json>(info.disks);
    out["networks"] = encode_all<Json>(info.networks);
    return out;
}

}  // namespace

std::string format_mac_address(const MacAddress& address) {
    std::string text;
    // Two hex digits and the terminating zero take three bytes.
    char piece[4];
    for (const auto byte : address) {
        std::snprintf(piece, sizeof piece, "%02x", byte);
        if (!text.empty()) text += ':';
        text += piece;
    }
    return text;
}

nlohmann::ordered_json to_declared_order_json(const SystemInfo& info) { return encode<nlohmann::ordered_json>(info); }

// Here "cpu_count" comes before "cpus", though it is set after it, because '_' sorts below 's'.
nlohmann::json to_byte_order_json(const SystemInfo& info) { return encode<nlohmann::json>(info); }

}  // namespace installer::utils
