#pragma once

#include <string>
#include <string_view>

namespace installer::utils {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Every invalid sequence becomes U+FFFD, the way lossy conversions do.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace installer::utils
