#include "platform/response_head.hpp"

#include <algorithm>

#include "utils/ascii_text.hpp"

namespace installer::platform {

bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

bool is_http_token(std::string_view text) {
    constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

namespace {

// Headers that frame the message: the client writes them from the request
// itself. One from a caller could have the server read a body of another
// length, or the next request out of this one's body.
bool is_framing_header(std::string_view name) {
    const std::string lower = utils::ascii_lower(name);
    return lower == "host" || lower == "content-length" || lower == "transfer-encoding" || lower == "connection";
}

}  // namespace

Outcome<void> check_request_header(std::string_view name, std::string_view value) {
    const std::string quoted = "\"" + std::string(name) + "\"";
    if (!is_http_token(name)) return Failure{"invalid HTTP header name " + quoted};
    if (is_framing_header(name))
        return Failure{"the HTTP header " + quoted + " is the client's own and cannot be given"};
    if (!is_header_value(value)) return Failure{"invalid value for HTTP header " + quoted};
    return {};
}

void ResponseHeadReader::line(std::string_view text) {
    if (text.starts_with("HTTP/")) {
        fields_.clear();
        status_text_.clear();
        const auto code_start = text.find(' ');
        const auto reason_start = code_start == std::string_view::npos ? code_start : text.find(' ', code_start + 1);
        if (reason_start != std::string_view::npos)
            status_text_ = utils::trim(text.substr(reason_start + 1), utils::white_space);
        return;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const auto value = utils::trim(text.substr(colon + 1), utils::white_space);
    // A value broken by a control character is no value the server could
    // mean: it is left out, as if the server had not sent it.
    if (!is_header_value(value)) return;
    std::string name = utils::ascii_lower(text.substr(0, colon));
    const auto existing = std::ranges::find(fields_, name, &HeaderFields::value_type::first);
    if (existing != fields_.end()) existing->second += ", " + std::string(value);
    else fields_.emplace_back(std::move(name), std::string(value));
}

std::optional<std::string> ResponseHead::header(std::string_view lower_case_name) const {
    const auto found = std::ranges::find(headers, lower_case_name, &HeaderFields::value_type::first);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

ResponseHeadReader read_response_head(std::string_view text) {
    ResponseHeadReader reader;
    while (!text.empty()) {
        const auto end = text.find('\n');
        reader.line(text.substr(0, end == std::string_view::npos ? text.size() : end + 1));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return reader;
}

}  // namespace installer::platform
