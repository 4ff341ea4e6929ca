#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_stamp.hpp"
#include "platform/outcome.hpp"

namespace installer::platform {

// A file opened for writing (created, 0666 less the umask; truncated, or
// continued at its end) behind a fixed-size buffer. A piece that does not
// fit beside what is buffered goes out with it in one write, up to the last
// page boundary of the file it reaches; what lies past that boundary waits
// for the next piece. Errors come back as failures in the system's words,
// never as exceptions.
class BufferedFile {
public:
    static constexpr std::size_t default_capacity = 8192;
    enum class Mode { Truncate, Append };

    explicit BufferedFile(std::size_t capacity = default_capacity);
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    // Writes out what is still buffered, best effort: a file abandoned after
    // an earlier error keeps every byte that was handed to it.
    ~BufferedFile();

    // Opens `path` once, before anything is written; a failure leaves the object closed.
    Outcome<void> open(const std::filesystem::path& path, Mode mode = Mode::Truncate);
    Outcome<void> write(std::string_view bytes);
    // How many bytes have gone to the system since opening: what a reader of
    // the file can already see.
    std::uint64_t handed_over() const { return handed_over_; }
    // Writes out the buffer and closes the file, reporting the first failure.
    Outcome<void> finish();
    // The file as `finish` left it, taken before closing so it is this file
    // even if the path was replaced meanwhile; nothing before a clean finish,
    // nor when anyone else changed the file while it was open.
    const std::optional<FileStamp>& final_stamp() const { return final_stamp_; }

private:
    Outcome<void> write_all(std::string_view first, std::string_view second);
    Outcome<void> drain();
    void note_change(bool ours);

    int descriptor_ = -1;
    std::vector<char> buffer_;
    std::size_t buffered_ = 0;
    std::uint64_t handed_over_ = 0;
    std::optional<FileStamp> final_stamp_;
    std::optional<std::int64_t> own_change_ns_;  // the change time our last write left
    std::uint64_t own_end_ = 0;                  // the file's size after our last write: where the next one lands
    bool changed_by_others_ = false;
};

}  // namespace installer::platform
