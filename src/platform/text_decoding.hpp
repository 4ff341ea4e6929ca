#pragma once

#include <string>
#include <string_view>

namespace installer::platform {

// A response body as UTF-8 text, decoded by the charset its Content-Type
// names (UTF-8 when it names none or one this system does not know).
// Undecodable bytes become U+FFFD rather than failing; the result is
// always valid UTF-8.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace installer::platform
