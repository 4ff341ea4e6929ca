#pragma once

// The header lines of a response as the server sent them, read into the
// fields a caller sees. Anything that could not go back on the wire as a
// header value (a line end or another control character inside it) is
// refused here, so nothing a server sends can later make one of our own
// requests unsendable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/outcome.hpp"

namespace installer::platform {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Whether `value` may be sent as a header value: visible characters, blanks,
// tabs and bytes above ASCII, nothing that ends or breaks a line.
bool is_header_value(std::string_view value);

// Whether `text` is an HTTP token, as a method or a header name must be.
bool is_http_token(std::string_view text);

// Why a header a caller gives cannot go into a request, or success: a name
// that is not a token ("invalid HTTP header name \"N\""), a header that frames
// the message, which the client writes itself ("the HTTP header \"N\" is the
// client's own and cannot be given"), or a value that is no header value
// ("invalid value for HTTP header \"N\"").
Outcome<void> check_request_header(std::string_view name, std::string_view value);

// The head of each response read so far, one line at a time; only the last
// head counts (earlier ones were redirects or interim answers).
class ResponseHeadReader {
public:
    void line(std::string_view text);

    const std::string& status_text() const { return status_text_; }
    // Names in lower case, repeats joined with ", ", each value a header value.
    const HeaderFields& fields() const { return fields_; }

private:
    std::string status_text_;
    HeaderFields fields_;
};

// The final response's head as a response sink receives it.
struct ResponseHead {
    long status = 0;
    std::string status_text;           // as the server wrote it; empty when it wrote none
    std::string url;                   // after redirects
    std::uint64_t content_length = 0;  // 0 when the response declares none
    HeaderFields headers;              // names in lower case, repeats joined with ", "

    std::optional<std::string> header(std::string_view lower_case_name) const;
};

// Reads every line of `text` (lines end with "\n" or "\r\n").
ResponseHeadReader read_response_head(std::string_view text);

}  // namespace installer::platform
