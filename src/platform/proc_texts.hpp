#pragma once

// The Linux kernel's texts about the machine (/proc/stat, /proc/cpuinfo,
// /proc/meminfo, os-release, /proc/self/mounts), read from their text so
// that what a reading makes of any text can be checked without the files.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_info_source.hpp"

namespace installer::platform {

struct ProcessorTicks {
    std::string name;  // "cpu0", "cpu1", …
    std::uint64_t busy = 0, total = 0;
};

// The per-processor lines of /proc/stat ("cpu" alone is the sum, left out).
std::vector<ProcessorTicks> processor_ticks_in(std::string_view proc_stat);

struct ProcessorDescription {
    std::string vendor_id, brand;
    std::uint64_t cpuinfo_mhz = 0;  // 0 when the text gives no clock that fits
};

// /proc/cpuinfo's blocks by processor name ("cpu0", …).
std::map<std::string, ProcessorDescription> processor_descriptions_in(std::string_view cpuinfo);

// /proc/meminfo's figures in bytes; a figure too large to count in bytes is
// taken as not given.
MemoryFigures memory_figures_in(std::string_view meminfo);

// The VERSION_ID of an os-release file.
std::optional<std::string> os_version_in(std::string_view os_release);

struct MountLine {
    std::string device, mount_point, file_system;  // escapes undone
};

// The lines of /proc/self/mounts that name a device, a place and a type.
std::vector<MountLine> mounts_in(std::string_view mounts);

}  // namespace installer::platform
