// The kernel's texts about the machine, as /proc and os-release give them.

#include "fuzz_support.hpp"
#include "platform/proc_texts.hpp"

using namespace installer;

// The same input goes to each reader below, whichever text it was meant for; results cast to void
// only have to come back without a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::text_of(data, size);
    for (const auto& ticks : platform::processor_ticks_in(text)) FUZZ_PROPERTY(ticks.name.starts_with("cpu"));
    (void)platform::processor_descriptions_in(text);
    const auto memory = platform::memory_figures_in(text);
    // A used figure from an unsigned subtraction that wrapped would show up here as more than the
    // total.
    FUZZ_PROPERTY(memory.used_memory <= memory.total_memory);
    (void)platform::os_version_in(text);
    for (const auto& mount : platform::mounts_in(text)) FUZZ_PROPERTY(!mount.file_system.empty());
    return 0;
}
