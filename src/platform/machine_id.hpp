#pragma once

#include <optional>
#include <string>

namespace installer::platform {

// The machine's hardware UUID, lower-cased, or why it could not be read.
struct MachineUid {
    std::optional<std::string> value;
    std::string error;
};

MachineUid read_machine_uid();

}  // namespace installer::platform
