/*
 * Keeps one version as a line of text in a file and reads it back. Reading separates three
 * results: no file gives nullopt, a valid version is returned, and anything else is a failure
 * naming the file. Writing goes to a second file in the same folder, which takes the record's name
 * by rename only after its bytes were written, synced and closed without error.
 */
#include "commands/trusted_release_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/owned_fd.hpp"

namespace installer::commands {
namespace fs = std::filesystem;

namespace {

// A record is one version and a line end; anything longer is not one.
constexpr std::size_t record_limit = 1024;

platform::Failure record_failure(const fs::path& file, std::string_view what, int error_number) {
    auto failure = platform::os_failure(error_number);
    failure.text =
        "the record of the highest release trusted (" + file.string() + ") " + std::string(what) + ": " + failure.text;
    return failure;
}

platform::Outcome<void> write_all(int fd, std::string_view text) {
    // write may take fewer bytes than offered, so the rest is offered again until none is left.
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return platform::os_failure(errno);
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

platform::Outcome<std::optional<Version>> read_trusted_release_record(const fs::path& folder) {
    const fs::path file = folder / trusted_release_record_file;
    // A link in the record's place fails to open instead of being followed, and O_NONBLOCK keeps
    // the open from waiting on a FIFO that has no writer.
    platform::OwnedFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() && errno == ENOENT) return std::optional<Version>();
    if (!fd.valid()) return record_failure(file, "cannot be read", errno);
    // One byte of room beyond the limit reveals a longer file: one of 5000 bytes stops at length
    // 1025, which the check below refuses even if the text parses.
    std::string text(record_limit + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return record_failure(file, "cannot be read", errno);
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    text.resize(length);
    if (text.ends_with('\n')) text.pop_back();
    auto version = parse_version(text);
    if (!version || length > record_limit) {
        return platform::Failure{"the record of the highest release trusted (" + file.string() +
                                 ") does not hold a version; remove it to trust releases again"};
    }
    return std::optional<Version>(std::move(version).value());
}

platform::Outcome<void> write_trusted_release_record(const fs::path& folder, const Version& version) {
    const fs::path file = folder / trusted_release_record_file;
    std::error_code created;
    fs::create_directories(folder, created);
    if (created) return record_failure(file, "cannot be written", created.value());
    const fs::path fresh = fs::path(file).concat(".new");
    platform::OwnedFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return record_failure(file, "cannot be written", errno);
    auto written = write_all(fd.get(), version.text + "\n");
    // The first error is the one reported: each later step runs, or records its own error, only
    // while this is 0. The close happens either way.
    int error_number = written ? 0 : written.failure().os_error;
    if (!error_number && ::fsync(fd.get()) != 0) error_number = errno;
    if (fd.close() != 0 && !error_number) error_number = errno;
    if (!error_number && ::rename(fresh.c_str(), file.c_str()) != 0) error_number = errno;
    if (!error_number) return {};
    ::unlink(fresh.c_str());
    return record_failure(file, "cannot be written", error_number);
}

}  // namespace installer::commands
