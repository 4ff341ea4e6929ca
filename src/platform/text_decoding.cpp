#include "platform/text_decoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

#include "utils/ascii_text.hpp"
#include "utils/utf8.hpp"

namespace installer::platform {
namespace {

struct IconvCloser {
    void operator()(iconv_t handle) const { iconv_close(handle); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

using utils::trim;

// The charset parameter of a media type, without quotes, lower case.
std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        const std::size_t end = content_type.find(';', start + 1);
        const auto parameter =
            trim(content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string_view::npos && utils::ascii_lower(trim(parameter.substr(0, equals))) == "charset") {
            auto value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return utils::ascii_lower(value);
        }
        start = end;
    }
    return std::nullopt;
}

std::string convert(iconv_t converter, std::string_view body) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(body.data());
    std::size_t in_left = body.size();
    while (in_left > 0) {
        char* to = buffer;
        std::size_t to_left = sizeof buffer;
        const std::size_t done = iconv(converter, &in, &in_left, &to, &to_left);
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // An invalid or cut-off sequence: mark it and go on with the next byte.
        out.append(replacement);
        ++in;
        --in_left;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    const auto charset = charset_of(content_type);
    if (!charset || *charset == "utf-8" || *charset == "utf8") return utils::to_utf8_lossy(body);
    iconv_t opened = iconv_open("UTF-8", charset->c_str());
    if (opened == reinterpret_cast<iconv_t>(-1)) return utils::to_utf8_lossy(body);
    const Iconv converter(opened);
    // Some of the C library's converters write sequences longer than UTF-8
    // allows; the text is checked on the way out like any other.
    return utils::to_utf8_lossy(convert(converter.get(), body));
}

}  // namespace installer::platform
