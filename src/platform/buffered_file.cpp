#include "platform/buffered_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os_error.hpp"

namespace installer::platform {

BufferedFile::BufferedFile(std::size_t capacity) : buffer_(capacity) {}

Outcome<void> BufferedFile::open(const std::filesystem::path& path, Mode mode) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Append ? O_APPEND : O_TRUNC);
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
    if (ours) own_change_ns_ = stamp->changed_ns;
    else if (stamp->changed_ns != own_change_ns_) changed_by_others_ = true;
}

BufferedFile::~BufferedFile() {
    if (descriptor_ < 0) return;
    (void)drain();
    ::close(descriptor_);
}

Outcome<void> BufferedFile::write(std::string_view bytes) {
    if (buffered_ + bytes.size() > buffer_.size()) {
        if (auto drained = drain(); !drained) return drained;
    }
    if (bytes.size() >= buffer_.size()) return write_all(bytes);
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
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
    return write_all({buffer_.data(), pending});
}

Outcome<void> BufferedFile::write_all(std::string_view bytes) {
    if (bytes.empty()) return {};
    note_change(false);
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        handed_over_ += static_cast<std::uint64_t>(written);
    }
    note_change(true);
    return {};
}

}  // namespace installer::platform
