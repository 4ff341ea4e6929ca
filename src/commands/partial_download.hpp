#pragma once

// A package download that may continue where an earlier attempt (in this
// run or an earlier one) stopped. The download folder holds at most one
// partial file, described by a small record beside it: the file's name, the
// URL, the validator the server gave for that content, and the digest the
// finished file must have. A record that describes anything else is stale:
// its file and the record go.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/response_head.hpp"

namespace installer::commands {

// Where a transfer continues: the bytes already in the file, and the
// validator that asks the server to send the rest only of that same content.
struct ResumePoint {
    std::uint64_t offset = 0;
    std::string validator;
};

// What the folder's record says, read from its text. Text that is not a
// record reads as one that describes nothing, which makes it stale.
struct ResumeRecord {
    std::string file;
    std::string url;
    std::string sha512;
    // Absent when none was given or its Base64 does not decode.
    std::optional<std::string> validator;
};
ResumeRecord parse_resume_record(std::string_view text);

class PartialDownload {
public:
    PartialDownload(std::filesystem::path file, std::string url, std::string sha512);

    // Reads the folder's record. The partial file of this very download gives
    // where to continue; anything else described there is removed, and so is
    // a partial file whose validator could not be sent back.
    std::optional<ResumePoint> resume_point() const;
    // Notes, before the first byte of a response is written, what the file
    // will hold. Best effort: without a record the next attempt starts from
    // zero, and an outdated one only makes the server send the whole file.
    void record(const std::optional<std::string>& validator) const;
    // The file is whole: nothing is left to continue.
    void complete() const;

private:
    std::filesystem::path record_path() const;
    void remove_stale(const std::string& file_name) const;

    std::filesystem::path file_;
    std::string url_;
    std::string sha512_;
};

// The validator that makes a range request safe: a strong entity tag, else
// the modification date; nothing when the response gives neither.
std::optional<std::string> validator_of(const platform::ResponseHead& head);

// The complete length of the resource when `content_range` (the header of a
// 206) carries the bytes from `offset` to the end; nullopt otherwise. When
// the server does not know the complete length ("*"), the range's end is it.
std::optional<std::uint64_t> length_after_range(const std::optional<std::string>& content_range, std::uint64_t offset);

}  // namespace installer::commands
