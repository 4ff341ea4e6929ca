#include "commands/partial_download.hpp"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/file_digest.hpp"
#include "platform/response_head.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view record_name = ".partial-download.json";
// A validator is whatever bytes the server sent, which JSON text cannot
// always carry: it is kept in Base64.
constexpr const char* validator_key = "validatorBase64";

std::optional<ResumeRecord> read_record(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_resume_record(text);
}

// Only a plain name inside the folder: a record never points elsewhere.
bool is_plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name != record_name && name.find('/') == std::string::npos;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

ResumeRecord parse_resume_record(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return ResumeRecord{};
    const auto string_at = [&](const char* key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    ResumeRecord record{string_at("file"), string_at("url"), string_at("sha512"), std::nullopt};
    if (const auto found = json.find(validator_key); found != json.end() && found->is_string()) {
        record.validator = platform::base64_decode(found->get<std::string>());
    }
    return record;
}

PartialDownload::PartialDownload(fs::path file, std::string url, std::string sha512)
    : file_(std::move(file)), url_(std::move(url)), sha512_(std::move(sha512)) {}

fs::path PartialDownload::record_path() const { return file_.parent_path() / record_name; }

std::optional<ResumePoint> PartialDownload::resume_point() const {
    const auto record = read_record(record_path());
    if (!record) return std::nullopt;
    const std::string own_name = file_.filename().string();
    if (record->file != own_name || record->sha512 != sha512_) {
        remove_stale(record->file);
        return std::nullopt;
    }
    // The same release from another update server: not continued from here,
    // but kept until this server sends a byte (the record is rewritten then),
    // so a mirror that is down does not cost the partial of the one before.
    if (record->url != url_) return std::nullopt;
    std::error_code error;
    // Sent back as If-Range it would fail every attempt before it went out:
    // the bytes it vouches for are of no use, and the next attempt starts over.
    if (record->validator && !platform::is_header_value(*record->validator)) {
        fs::remove(file_, error);
        fs::remove(record_path(), error);
        return std::nullopt;
    }
    const auto size = fs::file_size(file_, error);
    if (error || size == 0 || !record->validator) return std::nullopt;
    return ResumePoint{size, *record->validator};
}

void PartialDownload::remove_stale(const std::string& file_name) const {
    std::error_code ignored;
    if (is_plain_name(file_name) && file_name != file_.filename().string()) {
        fs::remove(file_.parent_path() / file_name, ignored);
    }
    fs::remove(record_path(), ignored);
}

void PartialDownload::record(const std::optional<std::string>& validator) const {
    nlohmann::json json{{"file", file_.filename().string()}, {"url", url_}, {"sha512", sha512_}};
    const bool sendable = validator && platform::is_header_value(*validator);
    json[validator_key] = sendable ? nlohmann::json(platform::base64_encode(*validator)) : nlohmann::json(nullptr);
    const fs::path path = record_path();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << json.dump();
    out.close();
    if (!out) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
}

void PartialDownload::complete() const {
    std::error_code ignored;
    fs::remove(record_path(), ignored);
}

std::optional<std::string> validator_of(const platform::ResponseHead& head) {
    if (auto etag = head.header("etag"); etag && !etag->starts_with("W/")) return etag;
    return head.header("last-modified");
}

std::optional<std::uint64_t> length_after_range(const std::optional<std::string>& content_range, std::uint64_t offset) {
    constexpr std::string_view unit = "bytes ";
    if (!content_range || !content_range->starts_with(unit)) return std::nullopt;
    const std::string_view range = std::string_view(*content_range).substr(unit.size());
    const auto dash = range.find('-');
    const auto slash = range.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = number(range.substr(0, dash));
    const auto last = number(range.substr(dash + 1, slash - dash - 1));
    // A range that ends on the last number there is has no length we can count.
    if (first != offset || !last || *last < *first || *last == std::numeric_limits<std::uint64_t>::max()) {
        return std::nullopt;
    }
    const std::string_view complete = range.substr(slash + 1);
    if (complete == "*") return *last + 1;
    const auto length = number(complete);
    if (length != *last + 1) return std::nullopt;
    return length;
}

}  // namespace installer::commands
