#pragma once

// The page files built into the executable: a table from absolute path to
// the file's Brotli-compressed bytes, generated at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace installer::shell {

// The scheme and host the stored pages are served under: the window's origin.
inline constexpr std::string_view STORED_PAGES_SCHEME = "installer";
inline constexpr std::string_view STORED_PAGES_HOST = "localhost";

struct StoredFile {
    std::string_view path;  // "/index.html", "/assets/..."
    const unsigned char* compressed;
    std::size_t compressed_size;
};

// The generated table (stored_pages_table.cpp in the build folder).
std::span<const StoredFile> stored_file_table();

struct StoredPage {
    std::string content_type;
    std::string bytes;  // decompressed
};

// Content type by the file's extension; unknown kinds are plain bytes.
std::string_view content_type_for(std::string_view path);

// The table entry a request path names: "" and "/" mean the index page, a
// query or fragment is ignored.
const StoredFile* find_stored_file(std::string_view request_path);

// The decompressed file for a request path; nullopt when there is none (404).
// Throws std::runtime_error when the stored bytes do not decompress.
std::optional<StoredPage> load_stored_page(std::string_view request_path);

}  // namespace installer::shell
