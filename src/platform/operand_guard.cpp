/*
 * Judges a value by its first character alone: "-x" is refused, while "./-x" and an empty value
 * pass.
 */
#include "platform/operand_guard.hpp"

#include <string>

namespace installer::platform {

Outcome<void> check_operand(std::string_view kind, std::string_view value) {
    if (!value.starts_with('-')) return {};
    return Failure{"refused to open \"" + std::string(value) + "\": a " + std::string(kind) +
                   " starting with \"-\" would be read as an option"};
}

}  // namespace installer::platform
