#pragma once

// What the operating system says about the machine, measured once when the
// source is made. One implementation per platform (system_info_source_<os>.cpp).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "utils/system_info.hpp"

namespace installer::platform {

struct MemoryFigures {
    std::uint64_t total_memory = 0;
    std::uint64_t used_memory = 0;
    std::uint64_t total_swap = 0;
    std::uint64_t free_swap = 0;
};

class SystemInfoSource {
public:
    // A full refresh. Processor load and the network counters "since the
    // previous measurement" need two readings; they are taken before and
    // after `meanwhile` (the caller's own slow work), so measuring adds no
    // waiting of its own. When that window is too short to say anything,
    // processor load is given since boot instead.
    static SystemInfoSource refreshed(const std::function<void()>& meanwhile);

    const std::optional<std::string>& host_name() const { return host_name_; }
    const std::optional<std::string>& kernel_version() const { return kernel_version_; }
    const std::optional<std::string>& os_version() const { return os_version_; }
    // One per logical processor, in the system's order.
    const std::vector<utils::Cpu>& processors() const { return processors_; }
    const MemoryFigures& memory() const { return memory_; }
    const std::vector<utils::Network>& networks() const { return networks_; }

    // Listed afresh on every call.
    static std::vector<utils::Disk> list_disks();

private:
    SystemInfoSource() = default;
    std::optional<std::string> host_name_, kernel_version_, os_version_;
    std::vector<utils::Cpu> processors_;
    MemoryFigures memory_;
    std::vector<utils::Network> networks_;
};

}  // namespace installer::platform
