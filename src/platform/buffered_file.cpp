#include "platform/buffered_file.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os_error.hpp"

namespace installer::platform {
namespace {

// The unit in which the system caches a file. A write that ends inside a
// page it has only just created has the system clear the rest of that page,
// which the next write then fills again.
std::size_t cache_page_bytes() {
    static const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

BufferedFile::BufferedFile(std::size_t capacity) : buffer_(capacity) {}

Outcome<void> BufferedFile::open(const std::filesystem::path& path, Mode mode) {
    // A link in the file's place is never written through.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (mode == Mode::Append ? O_APPEND : O_TRUNC);
    do {
        descriptor_ = ::open(path.c_str(), flags, 0666);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) return os_failure(errno);
    note_change(true);
    return {};
}

// Only our own writes may move the file's change time while it is open: a
// move between two of them means someone else changed bytes we had written,
// and no stamp may then vouch for what we wrote.
void BufferedFile::note_change(bool ours) {
    const auto stamp = stamp_of(descriptor_);
    if (!stamp) {
        changed_by_others_ = true;
        return;
    }
    if (ours) {
        own_change_ns_ = stamp->changed_ns;
        own_end_ = stamp->size;
    } else if (stamp->changed_ns != own_change_ns_) changed_by_others_ = true;
}

BufferedFile::~BufferedFile() {
    if (descriptor_ < 0) return;
    (void)drain();
    ::close(descriptor_);
}

// What goes out ends on a page boundary of the file, so no page is written
// in two parts; the rest, less than a page, waits in the buffer.
Outcome<void> BufferedFile::write(std::string_view bytes) {
    const std::size_t total = buffered_ + bytes.size();
    if (total < buffer_.size()) {
        std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
        buffered_ = total;
        return {};
    }
    const std::size_t unit = std::max<std::size_t>(1, std::min(cache_page_bytes(), buffer_.size()));
    const std::size_t out = total - (own_end_ + total) % unit;
    const std::size_t from_buffer = std::min(buffered_, out);
    auto written = write_all({buffer_.data(), from_buffer}, bytes.substr(0, out - from_buffer));
    if (!written) {
        // As with a failed drain: the caller gives up on the first error.
        buffered_ = 0;
        return written;
    }
    std::memmove(buffer_.data(), buffer_.data() + from_buffer, buffered_ - from_buffer);
    buffered_ -= from_buffer;
    const std::string_view rest = bytes.substr(out - from_buffer);
    std::memcpy(buffer_.data() + buffered_, rest.data(), rest.size());
    buffered_ += rest.size();
    return {};
}

Outcome<void> BufferedFile::finish() {
    if (descriptor_ < 0) return os_failure(EBADF);
    auto drained = drain();
    if (drained) note_change(false);
    if (drained && !changed_by_others_) final_stamp_ = stamp_of(descriptor_);
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0 && drained && errno != EINTR) drained = os_failure(errno);
    if (!drained) final_stamp_.reset();
    return drained;
}

Outcome<void> BufferedFile::drain() {
    // Forget the buffer even on failure: retrying a failed write on a full
    // disk only fails again, and the caller gives up on the first error.
    const std::size_t pending = std::exchange(buffered_, 0);
    return write_all({buffer_.data(), pending}, {});
}

// Both parts in one call, so a piece that meets buffered bytes still costs
// one write (and one pair of change-time checks).
Outcome<void> BufferedFile::write_all(std::string_view first, std::string_view second) {
    if (first.empty() && second.empty()) return {};
    note_change(false);
    while (!first.empty() || !second.empty()) {
        iovec parts[] = {{const_cast<char*>(first.data()), first.size()},
                         {const_cast<char*>(second.data()), second.size()}};
        const ssize_t written = ::writev(descriptor_, parts, 2);
        if (written < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        const auto count = static_cast<std::size_t>(written);
        handed_over_ += count;
        const std::size_t from_first = std::min(count, first.size());
        first.remove_prefix(from_first);
        second.remove_prefix(count - from_first);
    }
    note_change(true);
    return {};
}

}  // namespace installer::platform
