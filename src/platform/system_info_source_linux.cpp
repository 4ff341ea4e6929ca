// The Linux system-information source: /proc, /sys, statvfs and getifaddrs.

#include <ifaddrs.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>

#include "platform/proc_texts.hpp"
#include "platform/system_info_source.hpp"
#include "utils/ascii_text.hpp"
#include "utils/decimal_text.hpp"
#include "utils/utf8.hpp"

namespace installer::platform {
namespace fs = std::filesystem;
namespace {

// The kernel counts processor time in ticks of 1 to 10 ms; over a shorter
// window than this the load figure is mostly rounding.
constexpr auto kShortestLoadWindow = std::chrono::milliseconds(100);

// Reads to the end of the stream without asking for a size, because files under /proc commonly
// report zero. An unopenable file gives nullopt, an empty one an empty string.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parses the number at the front of the trimmed text and ignores what follows it, so "42 kB" gives
// 42. Text that starts with no number, or a figure too large for Number, gives nullopt.
template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
    text = utils::trim(text, utils::white_space);
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr == text.data()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> read_number(const fs::path& path) {
    const auto text = read_file(path);
    return text ? parse_number<std::uint64_t>(*text) : std::nullopt;
}

// Cuts at line feeds without copying: the views point into text, which must outlive them. Empty
// lines are kept, but a final line feed adds none, so "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "key<blanks>: value" lines, as in /proc/cpuinfo and /proc/meminfo.
std::pair<std::string_view, std::string_view> key_and_value(std::string_view line) {
    // The first colon splits, so a value may hold colons of its own.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {utils::trim(line, utils::white_space), {}};
    return {utils::trim(line.substr(0, colon), utils::white_space),
            utils::trim(line.substr(colon + 1), utils::white_space)};
}

// A clock figure as a whole number of MHz: one that is no number a clock
// could have (negative, not finite, past what a count holds) is unknown.
std::uint64_t whole_mhz(double mhz) {
    // The bound is 2 to the 64th, and casting a double outside the range is undefined behaviour.
    // The test is a negation because NaN fails both comparisons and so lands here too. 2893.2
    // becomes 2893.
    if (!(mhz >= 0 && mhz < 18446744073709551616.0)) return 0;
    return static_cast<std::uint64_t>(mhz);
}

// --- host -------------------------------------------------------------------

struct HostTexts {
    std::optional<std::string> host_name, kernel_version, os_version;
};

HostTexts read_host_texts() {
    HostTexts texts;
    struct utsname names {};
    if (::uname(&names) == 0) {
        texts.host_name = utils::to_utf8_lossy(names.nodename);
        texts.kernel_version = utils::to_utf8_lossy(names.release);
    }
    // The first file that opens decides, even when it holds no VERSION_ID; the second path is
    // tried only if the first cannot be opened.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        const auto release = read_file(path);
        if (!release) continue;
        texts.os_version = os_version_in(*release);
        break;
    }
    return texts;
}

// --- processors ---------------------------------------------------------------

std::vector<ProcessorTicks> read_processor_ticks() { return processor_ticks_in(read_file("/proc/stat").value_or("")); }

std::map<std::string, ProcessorDescription> read_processor_descriptions() {
    return processor_descriptions_in(read_file("/proc/cpuinfo").value_or(""));
}

// The current clock of a processor: cpufreq when the kernel drives it, else
// what /proc/cpuinfo last saw.
std::uint64_t frequency_mhz(const std::string& name, const ProcessorDescription& description) {
    // The kernel's figure is in kHz, so 2400000 becomes 2400.
    const auto khz = read_number(fs::path("/sys/devices/system/cpu") / name / "cpufreq/scaling_cur_freq");
    return khz ? *khz / 1000 : description.cpuinfo_mhz;
}

// Load between the two readings; with no earlier reading of a processor, since boot.
std::vector<utils::Cpu> measure_processors(const std::vector<ProcessorTicks>& before,
                                           const std::vector<ProcessorTicks>& after) {
    const auto descriptions = read_processor_descriptions();
    std::vector<utils::Cpu> processors;
    // Only processors in the later reading are reported, so one that went offline in between is
    // dropped.
    for (const auto& now : after) {
        const auto earlier =
            std::find_if(before.begin(), before.end(), [&](const auto& t) { return t.name == now.name; });
        // An all-zero base turns the differences below into totals since boot; refreshed relies on
        // this when it clears the first reading.
        const ProcessorTicks base = earlier != before.end() ? *earlier : ProcessorTicks{};
        float usage = 0;
        // The counters are unsigned, so a step backwards would wrap, and equal totals would divide
        // by zero; both leave the load at 0. From busy 400 of 1000 ticks to busy 450 of 1200, the
        // load is 100 * 50 / 200 = 25 percent.
        if (now.total > base.total && now.busy >= base.busy) {
            usage = 100.0f * static_cast<float>(now.busy - base.busy) / static_cast<float>(now.total - base.total);
        }
        const auto found = descriptions.find(now.name);
        const ProcessorDescription description = found != descriptions.end() ? found->second : ProcessorDescription{};
        processors.push_back(utils::Cpu{
            .name = now.name,
            .frequency = frequency_mhz(now.name, description),
            .cpu_usage = usage,
            .vendor_id = description.vendor_id,
            .brand = description.brand,
        });
    }
    return processors;
}

// --- memory -------------------------------------------------------------------

MemoryFigures read_memory() { return memory_figures_in(read_file("/proc/meminfo").value_or("")); }

// --- network interfaces ---------------------------------------------------------

struct InterfaceCounters {
    std::uint64_t rx_bytes = 0, tx_bytes = 0, rx_packets = 0, tx_packets = 0, rx_errors = 0, tx_errors = 0;
};

// A counter that cannot be read, for instance because the interface has just gone, counts as 0.
InterfaceCounters read_interface_counters(const std::string& name) {
    const auto statistics = fs::path("/sys/class/net") / name / "statistics";
    const auto get = [&](const char* counter) { return read_number(statistics / counter).value_or(0); };
    return {get("rx_bytes"), get("tx_bytes"), get("rx_packets"), get("tx_packets"), get("rx_errors"), get("tx_errors")};
}

struct InterfaceReading {
    // Stays in the system's own bytes, because it is compared between readings and used as a
    // folder name; measure_networks converts it to UTF-8 only for the result.
    std::string name;
    utils::MacAddress address{};
    InterfaceCounters counters;
};

struct IfAddrsFree {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

// Every interface the system has, once each, with its hardware address
// (all zero when it has none, like the loopback).
std::vector<InterfaceReading> read_interfaces() {
    std::vector<InterfaceReading> readings;
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return readings;
    const std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        // getifaddrs gives an entry per address, so an interface with a link, an IPv4 and an IPv6
        // address appears three times; the search folds these into one reading.
        auto reading =
            std::find_if(readings.begin(), readings.end(), [&](const auto& r) { return r.name == entry->ifa_name; });
        if (reading == readings.end()) {
            readings.push_back(InterfaceReading{.name = entry->ifa_name, .address = {}, .counters = {}});
            // push_back may have moved the storage, so the iterator is taken anew.
            reading = std::prev(readings.end());
        }
        // The AF_PACKET entry carries the hardware address; ifa_addr is null for an entry without
        // an address. The length test below keeps addresses of another size out of the six-byte
        // array.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            if (link->sll_halen == reading->address.size()) std::memcpy(reading->address.data(), link->sll_addr, 6);
        }
    }
    // Read after the walk, so the counters are fetched once per interface rather than once per
    // address.
    for (auto& reading : readings) reading.counters = read_interface_counters(reading.name);
    return readings;
}

// A counter below its earlier value is taken to have started over, so all it now shows is new:
// from 1000 to 1500 gives 500, from 1000 to 200 gives 200.
std::uint64_t since(std::uint64_t before, std::uint64_t now) { return now >= before ? now - before : now; }

// Takes the second reading itself, so it must run after the window has passed. A vanished
// interface is left out; a new one has a zero base, so its full counters count as new.
std::vector<utils::Network> measure_networks(const std::vector<InterfaceReading>& before) {
    std::vector<utils::Network> networks;
    for (const auto& now : read_interfaces()) {
        const auto earlier =
            std::find_if(before.begin(), before.end(), [&](const auto& r) { return r.name == now.name; });
        const InterfaceCounters base = earlier != before.end() ? earlier->counters : InterfaceCounters{};
        const auto& c = now.counters;
        networks.push_back(utils::Network{
            .interface_name = utils::to_utf8_lossy(now.name),
            .received = since(base.rx_bytes, c.rx_bytes),
            .total_received = c.rx_bytes,
            .transmitted = since(base.tx_bytes, c.tx_bytes),
            .total_transmitted = c.tx_bytes,
            .packets_received = since(base.rx_packets, c.rx_packets),
            .total_packets_received = c.rx_packets,
            .packets_transmitted = since(base.tx_packets, c.tx_packets),
            .total_packets_transmitted = c.tx_packets,
            .errors_on_received = since(base.rx_errors, c.rx_errors),
            .total_errors_on_received = c.rx_errors,
            .errors_on_transmitted = since(base.tx_errors, c.tx_errors),
            .total_errors_on_transmitted = c.tx_errors,
            .mac_address = now.address,
            .mac_address_str = utils::format_mac_address(now.address),
        });
    }
    return networks;
}

// --- disks ----------------------------------------------------------------------

// Which mounts are disk volumes. Kernel interfaces that store nothing are
// never listed. Memory-backed file systems are listed only outside the
// system's own areas (/dev, /run, /sys, /proc): /dev/shm or /run/user are
// scratch space, but a tmpfs mounted anywhere else (/tmp, or a folder an
// application is installed into) is a volume files are written to, and the
// page's free-space check must see it. Everything else (block devices,
// overlay roots of containers, network and FUSE file systems) is listed.
constexpr std::array kPseudoFileSystems = {
    "proc",        "sysfs",      "devtmpfs", "devpts",     "cgroup",    "cgroup2", "mqueue",      "debugfs",
    "tracefs",     "securityfs", "pstore",   "bpf",        "configfs",  "fusectl", "hugetlbfs",   "autofs",
    "binfmt_misc", "efivarfs",   "nsfs",     "rpc_pipefs", "selinuxfs", "nfsd",    "fuse.portal", "fuse.gvfsd-fuse",
};
constexpr std::array kMemoryFileSystems = {"tmpfs", "ramfs"};
constexpr std::array kSystemAreas = {"/dev", "/run", "/sys", "/proc"};

// The character after the area must be a slash, so /run/user is inside /run but /running is not.
// The size test comes first to keep the index within the path.
bool inside(std::string_view path, std::string_view area) {
    return path == area || (path.starts_with(area) && path.size() > area.size() && path[area.size()] == '/');
}

// Kernel interfaces are refused by type alone, wherever they are mounted; the mount point matters
// only for memory-backed types. It expects the unescaped mount point, as mounts_in gives it.
bool is_disk_volume(std::string_view file_system, std::string_view mount_point) {
    if (std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), file_system) != kPseudoFileSystems.end()) {
        return false;
    }
    if (std::find(kMemoryFileSystems.begin(), kMemoryFileSystems.end(), file_system) != kMemoryFileSystems.end()) {
        return std::none_of(kSystemAreas.begin(), kSystemAreas.end(),
                            [&](auto area) { return inside(mount_point, area); });
    }
    return true;
}

// /proc/self/mounts writes blanks, tabs, line feeds and backslashes as \ooo.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three more characters must follow the backslash; a shorter or non-octal sequence is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // Each octal digit holds three bits: \040 gives 0 + 4 * 8 + 0 = 32, a blank.
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The whole-disk folder in /sys for a device node, when it is a block device:
// a partition's own folder sits inside its disk's.
std::optional<fs::path> block_device_folder(const std::string& device) {
    if (!device.starts_with("/dev/")) return std::nullopt;
    std::error_code error;
    const auto node = fs::canonical(device, error);  // /dev/disk/by-uuid/… and /dev/mapper/… are links
    if (error) return std::nullopt;
    auto folder = fs::canonical(fs::path("/sys/class/block") / node.filename(), error);
    if (error) return std::nullopt;
    // The resolved path ends in .../sda/sda1 for a partition, so its parent is the disk. The queue
    // folder and the removable flag that describe_disk reads belong to the whole disk.
    if (fs::exists(folder / "partition")) folder = folder.parent_path();
    return folder;
}

// Sizes are block counts times f_frsize: 1000 blocks of 4096 bytes make 4096000. f_bavail is what
// an unprivileged process may use, so it can be less than all free space. Kind and removability
// keep their defaults unless /sys says otherwise.
utils::Disk describe_disk(const std::string& device, const std::string& file_system, const std::string& mount_point,
                          const struct statvfs& sizes) {
    utils::Disk disk{
        .kind = utils::DiskKind::unknown(-1),
        .name = device,
        .file_system = file_system,
        .mount_point = mount_point,
        .total_space = static_cast<std::uint64_t>(sizes.f_blocks) * sizes.f_frsize,
        .available_space = static_cast<std::uint64_t>(sizes.f_bavail) * sizes.f_frsize,
        .is_removable = false,
    };
    if (const auto folder = block_device_folder(device)) {
        // Only a 1 means spinning; any other number is taken as solid state, while an unreadable
        // flag leaves the kind unknown.
        if (const auto rotational = read_number(*folder / "queue/rotational")) {
            disk.kind = *rotational == 1 ? utils::DiskKind::hdd() : utils::DiskKind::ssd();
        }
        disk.is_removable = read_number(*folder / "removable").value_or(0) == 1;
    }
    return disk;
}

}  // namespace

// --- the kernel's texts -----------------------------------------------------------

std::vector<ProcessorTicks> processor_ticks_in(std::string_view proc_stat) {
    std::vector<ProcessorTicks> all;
    for (const auto line : lines_of(proc_stat)) {
        // Skips the "cpu " line that sums up all processors and keeps "cpu0" and the like; the
        // size test guards the index.
        if (!line.starts_with("cpu") || line.size() < 4 || line[3] == ' ') continue;
        std::istringstream fields{std::string(line)};
        ProcessorTicks ticks;
        fields >> ticks.name;
        // user nice system idle iowait irq softirq steal (guest time is inside user)
        std::array<std::uint64_t, 8> counters{};
        for (auto& counter : counters) fields >> counter;
        // Waiting for input or output counts as idle. Counters 100 0 50 800 50 0 0 0 add up to
        // 1000 with 850 idle, so busy is 150.
        const std::uint64_t idle = counters[3] + counters[4];
        for (const auto counter : counters) ticks.total += counter;
        ticks.busy = ticks.total - idle;
        all.push_back(std::move(ticks));
    }
    return all;
}

std::map<std::string, ProcessorDescription> processor_descriptions_in(std::string_view cpuinfo) {
    std::map<std::string, ProcessorDescription> by_name;
    std::string current;
    for (const auto line : lines_of(cpuinfo)) {
        const auto [key, value] = key_and_value(line);
        if (key == "processor") {
            // The name is built to match the one in /proc/stat: "processor : 3" becomes cpu3, the
            // key measure_processors looks up. The lines that follow belong to it until the next
            // such line.
            current = "cpu" + std::string(value);
        } else if (current.empty()) {
            continue;
        } else if (key == "vendor_id") {
            by_name[current].vendor_id = utils::to_utf8_lossy(value);
        } else if (key == "model name") {
            by_name[current].brand = utils::to_utf8_lossy(value);
        } else if (key == "cpu MHz") {
            by_name[current].cpuinfo_mhz = whole_mhz(utils::parse_decimal(value).value_or(0));
        }
    }
    return by_name;
}

MemoryFigures memory_figures_in(std::string_view meminfo) {
    std::map<std::string, std::uint64_t, std::less<>> kib;
    for (const auto line : lines_of(meminfo)) {
        const auto [key, value] = key_and_value(line);
        const auto number = value.substr(0, value.find(' '));
        // Lines without a number are dropped, so get treats them as absent.
        if (const auto parsed = parse_number<std::uint64_t>(number)) kib[std::string(key)] = *parsed;
    }
    const auto get = [&](std::string_view key) -> std::optional<std::uint64_t> {
        const auto found = kib.find(key);
        std::uint64_t bytes = 0;
        // A figure whose byte count would overflow 64 bits is treated like a missing one, instead
        // of wrapping to a small number. 8000 kB gives 8192000 bytes.
        if (found == kib.end() || __builtin_mul_overflow(found->second, std::uint64_t{1024}, &bytes))
            return std::nullopt;
        return bytes;
    };
    MemoryFigures figures;
    figures.total_memory = get("MemTotal").value_or(0);
    // In use is what cannot be handed out without swapping; page cache is not.
    const auto available =
        get("MemAvailable")
            .value_or(get("MemFree").value_or(0) + get("Buffers").value_or(0) + get("Cached").value_or(0));
    // With 8000 kB in total and 5000 available, 3000 kB (3072000 bytes) are in use. The test keeps
    // the unsigned difference from wrapping, as when MemTotal is missing.
    figures.used_memory = figures.total_memory > available ? figures.total_memory - available : 0;
    figures.total_swap = get("SwapTotal").value_or(0);
    figures.free_swap = get("SwapFree").value_or(0);
    return figures;
}

std::optional<std::string> os_version_in(std::string_view os_release) {
    std::optional<std::string> found;
    // The loop runs on after a match, so the last VERSION_ID line wins.
    for (const auto line : lines_of(os_release)) {
        if (!line.starts_with("VERSION_ID=")) continue;
        auto version = utils::trim(line.substr(11), utils::white_space);
        // The length test matters for a lone quote, which is both front and back and would make
        // size() - 2 wrap.
        if (version.size() >= 2 && version.front() == '"' && version.back() == '"')
            version = version.substr(1, version.size() - 2);
        found = utils::to_utf8_lossy(version);
    }
    return found;
}

std::vector<MountLine> mounts_in(std::string_view mounts) {
    std::vector<MountLine> lines;
    for (const auto line : lines_of(mounts)) {
        std::istringstream fields{std::string(line)};
        MountLine mount;
        if (!(fields >> mount.device >> mount.mount_point >> mount.file_system)) continue;
        // Unescaping must follow the split: a decoded blank in a mount point would otherwise cut
        // the field in two.
        mount.device = unescape_mount_field(mount.device);
        mount.mount_point = unescape_mount_field(mount.mount_point);
        lines.push_back(std::move(mount));
    }
    return lines;
}

// Both first readings come before meanwhile and both second ones after it, so its running time is
// the window measured. meanwhile must hold a callable, as calling an empty std::function throws.
SystemInfoSource SystemInfoSource::refreshed(const std::function<void()>& meanwhile) {
    SystemInfoSource source;
    auto ticks_before = read_processor_ticks();
    const auto interfaces_before = read_interfaces();
    const auto started = std::chrono::steady_clock::now();
    meanwhile();
    // Under 100 ms the first ticks are thrown away, so measure_processors finds no earlier reading
    // and gives load since boot. The network differences keep their first reading even then.
    if (std::chrono::steady_clock::now() - started < kShortestLoadWindow) ticks_before.clear();
    source.processors_ = measure_processors(ticks_before, read_processor_ticks());
    source.networks_ = measure_networks(interfaces_before);
    source.memory_ = read_memory();
    auto host = read_host_texts();
    source.host_name_ = std::move(host.host_name);
    source.kernel_version_ = std::move(host.kernel_version);
    source.os_version_ = std::move(host.os_version);
    return source;
}

// Gives one entry per listed mount, not per device, so a device mounted in two places appears
// twice. Without a readable mount table the list is empty.
std::vector<utils::Disk> SystemInfoSource::list_disks() {
    std::vector<utils::Disk> disks;
    const auto mounts = read_file("/proc/self/mounts");
    if (!mounts) return disks;
    for (const auto& mount : mounts_in(*mounts)) {
        if (!is_disk_volume(mount.file_system, mount.mount_point)) continue;
        struct statvfs sizes {};
        if (::statvfs(mount.mount_point.c_str(), &sizes) != 0) continue;  // gone, or unreachable (a dead network share)
        disks.push_back(describe_disk(mount.device, mount.file_system, mount.mount_point, sizes));
    }
    return disks;
}

}  // namespace installer::platform
