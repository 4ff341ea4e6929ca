#pragma once

#include <optional>
#include <string_view>

namespace installer::utils {

// The number a text starts with, read with a '.' decimal point whatever the
// process locale says (the window toolkit adopts the user's locale, where
// the point may be a comma). Trailing text is ignored.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace installer::utils
