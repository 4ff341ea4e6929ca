#include "utils/decimal_text.hpp"

#include <locale>
#include <sstream>
#include <string>

namespace installer::utils {

// Floating-point std::from_chars would do, but the C++ library of the macOS
// toolchain does not have it yet.
std::optional<double> parse_decimal(std::string_view text) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    double value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

}  // namespace installer::utils
