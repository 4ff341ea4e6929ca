// A rejection's body and the Content-Type it came with (the first line).

#include "fuzz_support.hpp"
#include "platform/text_decoding.hpp"
#include "utils/utf8.hpp"

using namespace installer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [content_type, body] = fuzz::first_line_and_rest(fuzz::text_of(data, size));
    const auto text = platform::decode_body_text(body, content_type);
    FUZZ_PROPERTY(utils::is_valid_utf8(text));
    return 0;
}
