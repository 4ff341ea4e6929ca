#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace installer::platform {

// A file opened for writing (created or truncated, 0666 less the umask)
// behind a fixed-size buffer. Pieces at least as large as the buffer skip
// it, so large pieces cost one write each. Errors come back as the system's
// error code, never as exceptions.
class BufferedFile {
public:
    static constexpr std::size_t default_capacity = 8192;

    // Opens `path`; on failure `error` is set and the object is closed.
    BufferedFile(const std::filesystem::path& path, std::error_code& error, std::size_t capacity = default_capacity);
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    // Writes out what is still buffered, best effort: a file abandoned after
    // an earlier error keeps every byte that was handed to it.
    ~BufferedFile();

    std::error_code write(std::string_view bytes);
    // Writes out the buffer and closes the file, reporting the first failure.
    std::error_code finish();

private:
    std::error_code write_all(std::string_view bytes);
    std::error_code drain();

    int descriptor_ = -1;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
};

}  // namespace installer::platform
