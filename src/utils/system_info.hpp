#pragma once

// The machine snapshot the page reads for its disk-space check, its usage
// events and its failure reports, and the crash report carries. Plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace installer::utils {

// HDD or SSD, or the source's own kind number when it knows neither.
class DiskKind {
public:
    enum class Variant { HDD, SSD, Unknown };

    static DiskKind hdd() { return DiskKind(Variant::HDD, 0); }
    static DiskKind ssd() { return DiskKind(Variant::SSD, 0); }
    static DiskKind unknown(std::int64_t raw) { return DiskKind(Variant::Unknown, raw); }

    Variant variant() const { return variant_; }
    // Meaningful for Unknown only.
    std::int64_t raw() const { return raw_; }
    bool operator==(const DiskKind&) const = default;

private:
    DiskKind(Variant variant, std::int64_t raw) : variant_(variant), raw_(raw) {}
    Variant variant_;
    std::int64_t raw_;
};

struct Cpu {
    std::string name;
    std::uint64_t frequency = 0;  // MHz
    float cpu_usage = 0;          // percent
    std::string vendor_id;
    std::string brand;
};

// The text fields hold the bytes the system gave; they are only made into
// text when encoded, because a mount point may not be valid UTF-8.
struct Disk {
    DiskKind kind = DiskKind::unknown(-1);
    std::string name;
    std::string file_system;
    std::string mount_point;
    std::uint64_t total_space = 0;
    std::uint64_t available_space = 0;
    bool is_removable = false;
};

using MacAddress = std::array<std::uint8_t, 6>;

struct Network {
    std::string interface_name;
    std::uint64_t received = 0;
    std::uint64_t total_received = 0;
    std::uint64_t transmitted = 0;
    std::uint64_t total_transmitted = 0;
    std::uint64_t packets_received = 0;
    std::uint64_t total_packets_received = 0;
    std::uint64_t packets_transmitted = 0;
    std::uint64_t total_packets_transmitted = 0;
    std::uint64_t errors_on_received = 0;
    std::uint64_t total_errors_on_received = 0;
    std::uint64_t errors_on_transmitted = 0;
    std::uint64_t total_errors_on_transmitted = 0;
    MacAddress mac_address{};
    std::string mac_address_str;  // format_mac_address(mac_address)
};

struct SystemInfo {
    std::optional<std::string> hostname;
    std::optional<std::string> kernel_version;
    std::optional<std::string> os_version;
    std::optional<std::string> name;  // the model identifier
    std::uint64_t total_memory = 0;
    std::uint64_t used_memory = 0;
    std::uint64_t total_swap = 0;
    std::uint64_t used_swap = 0;
    std::vector<Cpu> cpus;
    std::uint64_t cpu_count = 0;
    std::vector<Disk> disks;
    std::vector<Network> networks;
};

// "0a:1b:…": six lower-case two-digit hex numbers joined by ":".
std::string format_mac_address(const MacAddress& address);

// Thrown when a record cannot be written as JSON text.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keys in the order of the record's fields: what the page receives.
// Throws EncodingError ("path contains invalid UTF-8 characters") for a
// mount point that is not valid UTF-8.
nlohmann::ordered_json to_declared_order_json(const SystemInfo& info);

// The same record with the keys of every object in byte order: what the
// crash report writes. Throws like to_declared_order_json.
nlohmann::json to_byte_order_json(const SystemInfo& info);

}  // namespace installer::utils
