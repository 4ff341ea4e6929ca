#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_stamp.hpp"

namespace installer::platform {

// A file opened for writing (created, 0666 less the umask; truncated, or
// continued at its end) behind a fixed-size buffer. Pieces at least as large as the buffer skip
// it, so large pieces cost one write each. Errors come back as the system's
// error code, never as exceptions.
class BufferedFile {
public:
    static constexpr std::size_t default_capacity = 8192;
    enum class Mode { Truncate, Append };

    // Opens `path`; on failure `error` is set and the object is closed.
    BufferedFile(const std::filesystem::path& path, std::error_code& error, Mode mode = Mode::Truncate,
                 std::size_t capacity = default_capacity);
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    // Writes out what is still buffered, best effort: a file abandoned after
    // an earlier error keeps every byte that was handed to it.
    ~BufferedFile();

    std::error_code write(std::string_view bytes);
    // How many bytes have gone to the system since opening: what a reader of
    // the file can already see.
    std::uint64_t handed_over() const { return handed_over_; }
    // Writes out the buffer and closes the file, reporting the first failure.
    std::error_code finish();
    // The file as `finish` left it, taken before closing so it is this file
    // even if the path was replaced meanwhile; nothing before a clean finish,
    // nor when anyone else changed the file while it was open.
    const std::optional<FileStamp>& final_stamp() const { return final_stamp_; }

private:
    std::error_code write_all(std::string_view bytes);
    std::error_code drain();
    void note_change(bool ours);


    int descriptor_ = -1;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t handed_over_ = 0;
    std::optional<FileStamp> final_stamp_;
    std::optional<std::int64_t> own_change_ns_;  // the change time our last write left
    bool changed_by_others_ = false;
};

}  // namespace installer::platform
