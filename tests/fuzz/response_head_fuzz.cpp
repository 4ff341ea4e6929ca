// A response head as a server sends it: the fields read from it, the
// validator a download would keep, and the range a 206 answers with.

#include <algorithm>
#include <charconv>
#include <limits>

#include "commands/partial_download.hpp"
#include "fuzz_support.hpp"
#include "platform/response_head.hpp"

using namespace installer;

namespace {

// What the request side refuses in a header value before anything is sent.
bool breaks_a_request_line(std::string_view value) {
    return std::ranges::any_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The first number of a Content-Range, the offset a resumed request names.
std::uint64_t first_number(std::string_view content_range) {
    const auto digits = content_range.find_first_of("0123456789");
    std::uint64_t value = 0;
    if (digits != std::string_view::npos) {
        std::from_chars(content_range.data() + digits, content_range.data() + content_range.size(), value);
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reader = platform::read_response_head(fuzz::text_of(data, size));
    for (const auto& [name, value] : reader.fields()) {
        FUZZ_PROPERTY(!name.empty());
        FUZZ_PROPERTY(platform::is_header_value(value));
    }
    platform::ResponseHead head{
        .status = 206, .status_text = reader.status_text(), .url = "", .content_length = 0, .headers = reader.fields()};

    // A saved validator goes back as If-Range on the next attempt.
    if (const auto validator = commands::validator_of(head)) {
        FUZZ_PROPERTY(platform::is_header_value(*validator));
        FUZZ_PROPERTY(!breaks_a_request_line(*validator));
    }

    const auto content_range = head.header("content-range");
    const std::uint64_t named = content_range ? first_number(*content_range) : 0;
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{1}, named, named + 1, std::numeric_limits<std::uint64_t>::max()}) {
        if (const auto length = commands::length_after_range(content_range, offset)) {
            FUZZ_PROPERTY(*length > offset);
        }
    }
    return 0;
}
