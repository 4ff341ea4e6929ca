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

void ResponseHeadReader::line(std::string_view text) {
    if (text.starts_with("HTTP/")) {
        fields_.clear();
        status_text_.clear();
        const auto code_start = text.find(' ');
        const auto reason_start = code_start == std::string_view::npos ? code_start : text.find(' ', code_start + 1);
        if (reason_start != std::string_view::npos) status_text_ = utils::trim(text.substr(reason_start + 1), " \t\r\n");
        return;
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return;
    const auto value = utils::trim(text.substr(colon + 1), " \t\r\n");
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
