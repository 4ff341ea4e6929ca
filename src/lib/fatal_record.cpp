/*
 * Turns a fatal error into a small text record on a socket and parses such a record back into
 * views. The writer sends each piece from the stack or from the error's own text and stops at the
 * first piece that fails. The parser peels the header lines off the front of its view, so what is
 * left over is the message, which may itself contain line feeds.
 */
#include "lib/fatal_record.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace installer {

namespace {

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// std::to_chars is one of the few formatting routines that never allocates.
bool send_number_line(int fd, unsigned number) {
    char digits[16];
    // One byte is held back for the line feed. A 32-bit number takes at most 10 digits, so the
    // conversion fits, and 42 goes out as the three bytes "42\n".
    const auto end = std::to_chars(digits, digits + sizeof digits - 1, number).ptr;
    *end = '\n';
    return send_all(fd, std::string_view(digits, static_cast<size_t>(end - digits + 1)));
}

std::optional<std::string_view> next_line(std::string_view& rest) {
    const auto end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const auto line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

std::optional<unsigned> number_in(std::string_view text) {
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first non-digit without an error, so the end test is what rejects
    // "12x". Empty text and overflow come back as errors.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

}  // namespace

bool write_fatal_record(int fd, const FatalError& error) {
    if (!send_all(fd, error.message_is_fixed ? "1\n" : "0\n")) return false;
    if (error.location) {
        if (!send_all(fd, error.location->file) || !send_all(fd, "\n") || !send_number_line(fd, error.location->line) ||
            !send_number_line(fd, error.location->column)) {
            return false;
        }
    } else if (!send_all(fd, "\n\n\n")) {
        return false;
    }
    return send_all(fd, error.message);
}

std::optional<FatalError> read_fatal_record(std::string_view record) {
    const auto fixed = next_line(record);
    const auto file = next_line(record);
    const auto line = next_line(record);
    const auto column = next_line(record);
    // A failed next_line leaves the rest untouched, so the calls after it fail too. Testing the
    // last one therefore makes it valid to dereference the three before it.
    if (!column || (*fixed != "0" && *fixed != "1")) return std::nullopt;

    FatalError error{record, *fixed == "1", std::nullopt};
    if (file->empty() && line->empty() && column->empty()) return error;
    const auto line_number = number_in(*line);
    const auto column_number = number_in(*column);
    if (!line_number || !column_number) return std::nullopt;
    error.location = FatalLocation{*file, *line_number, *column_number};
    return error;
}

}  // namespace installer
