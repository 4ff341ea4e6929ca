/*
 * Copies a folder tree with plain system calls. copy_tree_into checks the top folder, and
 * copy_folder then creates each folder, looks at every entry with lstat and passes it to
 * copy_file, copy_link or itself. The first failure ends the whole walk and travels up unchanged,
 * so its text names the place where it arose. What was copied by then stays on disk.
 */
#include "lib/relaunch_tree_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "lib/relaunch_console.hpp"
#include "platform/os_error.hpp"
#include "platform/owned_fd.hpp"

namespace installer {
namespace fs = std::filesystem;
namespace {

constexpr size_t COPY_BUFFER_BYTES = 64000;
// Masking a mode with this also drops the set-user-ID, set-group-ID and sticky bits, which the
// copy does not carry over.
constexpr mode_t PERMISSION_BITS = 0777;

// The console line names where the copy went wrong, then why.
platform::Failure failure_at(const fs::path& path, platform::Failure cause) {
    cause.text = console_quoted(path.native()) + ": " + cause.text;
    return cause;
}

platform::Failure error_at(const fs::path& path, int error_number) {
    return failure_at(path, platform::os_failure(error_number));
}

platform::Failure error_at(const fs::path& path, const std::error_code& error) {
    return failure_at(path, platform::os_failure(error));
}

platform::Outcome<void> copy_file(const fs::path& source, const fs::path& destination, mode_t mode) {
    // The caller has seen a regular file here. If a link has taken its place since, O_NOFOLLOW
    // makes the open fail instead of reading the link's target.
    platform::OwnedFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) return error_at(source, errno);
    // The 0600 applies only to a newly created file and keeps it private while it is being filled.
    // The source's bits follow through fchmod, once the contents are complete.
    platform::OwnedFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return error_at(destination, errno);

    std::vector<char> buffer(COPY_BUFFER_BYTES);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return error_at(source, errno);
        if (got == 0) break;
        // A write may take less than it was offered. If 40000 of 64000 bytes go out, the next
        // round offers the remaining 24000 from that offset.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return error_at(destination, errno);
            written += n;
        }
    }
    if (::fchmod(out.get(), mode & PERMISSION_BITS) != 0) return error_at(destination, errno);
    // Some file systems report a failed write only on close, so the result is checked here and
    // turned into a failed copy.
    if (out.close() != 0) return error_at(destination, errno);
    return {};
}

platform::Outcome<void> copy_link(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const auto target = fs::read_symlink(source, error);
    if (error) return error_at(source, error);
    // symlink never replaces an existing name, so an old entry has to go first. ENOENT is the
    // usual case in a fresh folder, while a folder in this place makes unlink fail and ends the
    // copy.
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) return error_at(destination, errno);
    if (::symlink(target.c_str(), destination.c_str()) != 0) return error_at(destination, errno);
    return {};
}

platform::Outcome<void> copy_folder(const fs::path& source, const fs::path& destination, mode_t mode) {
    // Owner-writable while filling; the source's bits (often read-only on a
    // disk image) are applied once everything inside is in place.
    if (::mkdir(destination.c_str(), 0700) != 0) {
        const int mkdir_error = errno;
        struct stat existing {};
        if (mkdir_error != EEXIST) return error_at(destination, mkdir_error);
        if (::lstat(destination.c_str(), &existing) != 0) return error_at(destination, errno);
        // lstat does not follow links, so a link to a folder also ends here with EEXIST and is not
        // filled through.
        if (!S_ISDIR(existing.st_mode)) return error_at(destination, EEXIST);
        // A folder left by an earlier copy may carry read-only bits such as 0555, in which no
        // entry could be created.
        if (::chmod(destination.c_str(), 0700) != 0) return error_at(destination, errno);
    }

    std::error_code error;
    fs::directory_iterator entries(source, error);
    if (error) return error_at(source, error);
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        const fs::path from = entries->path();
        const fs::path to = destination / from.filename();
        struct stat status {};
        if (::lstat(from.c_str(), &status) != 0) return error_at(from, errno);
        platform::Outcome<void> copied;
        if (S_ISDIR(status.st_mode)) {
            copied = copy_folder(from, to, status.st_mode);
        } else if (S_ISREG(status.st_mode)) {
            copied = copy_file(from, to, status.st_mode);
        } else if (S_ISLNK(status.st_mode)) {
            copied = copy_link(from, to);
        } else {
            copied = failure_at(from, platform::Failure{"not a file, folder or symbolic link"});
        }
        if (!copied) return copied;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
    // done. Only this test tells a broken listing from a complete one.
    if (error) return error_at(source, error);

    if (::chmod(destination.c_str(), mode & PERMISSION_BITS) != 0) return error_at(destination, errno);
    return {};
}

}  // namespace

platform::Outcome<void> copy_tree_into(const fs::path& source, const fs::path& destination_folder) {
    struct stat status {};
    // stat follows links, so the source itself may be a link to a folder, unlike the entries below
    // it, which are copied as links.
    if (::stat(source.c_str(), &status) != 0) return error_at(source, errno);
    if (!S_ISDIR(status.st_mode)) return error_at(source, ENOTDIR);
    // The source must not end in a slash: filename() would then be empty and the contents would
    // land directly in destination_folder.
    return copy_folder(source, destination_folder / source.filename(), status.st_mode);
}

}  // namespace installer
