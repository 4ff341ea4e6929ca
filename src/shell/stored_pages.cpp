/*
 * Answers a request path with a page file built into the executable. load_stored_page looks the
 * path up in the generated table, takes the content type from the entry's own path and unpacks the
 * Brotli bytes. An unknown path gives nullopt while bytes that do not unpack throw, so a caller
 * can tell a missing page from a damaged one. Nothing is kept between calls: each load
 * decompresses the file again.
 */
#include "shell/stored_pages.hpp"

#include <brotli/decode.h>

#include <cctype>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

namespace installer::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> CONTENT_TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

// Frees the decoder on every way out of decompress, the throw included.
struct BrotliDecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::string decompress(const StoredFile& file) {
    std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) throw std::runtime_error("cannot create a Brotli decoder");

    std::string out;
    const uint8_t* next_in = file.compressed;
    size_t available_in = file.compressed_size;
    std::array<uint8_t, 64 * 1024> buffer{};
    for (;;) {
        uint8_t* next_out = buffer.data();
        size_t available_out = buffer.size();
        const auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Taken before the result is looked at, because the call that reports success may also
        // deliver the last bytes.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // The whole input was offered at once, so a decoder that asks for more has met a stream
        // cut short, which fails like corrupt data.
        throw std::runtime_error("stored page " + std::string(file.path) + " does not decompress");
    }
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/assets.v2/readme" has its dot at 7 and
    // its slash at 10, so it has no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        std::string extension(path.substr(dot));
        std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
        for (const auto& [known, type] : CONTENT_TYPES) {
            if (known == extension) return type;
        }
    }
    return "application/octet-stream";
}

const StoredFile* find_stored_file(std::string_view request_path) {
    // Cutting comes first, so that "?x=1" turns empty and still reaches the index page below.
    request_path = request_path.substr(0, request_path.find_first_of("?#"));
    if (request_path.empty() || request_path == "/") request_path = "/index.html";
    const auto table = stored_file_table();
    const auto found = std::ranges::find(table, request_path, &StoredFile::path);
    // The pointer goes to the table's own entry, not into the local span.
    return found == table.end() ? nullptr : &*found;
}

std::optional<StoredPage> load_stored_page(std::string_view request_path) {
    const StoredFile* file = find_stored_file(request_path);
    if (file == nullptr) return std::nullopt;
    return StoredPage{std::string(content_type_for(file->path)), decompress(*file)};
}

}  // namespace installer::shell
