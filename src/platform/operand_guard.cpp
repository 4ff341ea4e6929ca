#include "platform/operand_guard.hpp"

namespace installer::platform {

std::optional<std::string> refuse_option_like_operand(std::string_view kind, std::string_view value) {
    if (!value.starts_with('-')) return std::nullopt;
    return "refused to open \"" + std::string(value) + "\": a " + std::string(kind) +
           " starting with \"-\" would be read as an option";
}

}  // namespace installer::platform
