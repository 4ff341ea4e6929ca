#include "platform/trailing_digest.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/file_digest.hpp"
#include "platform/os_error.hpp"
#include "platform/owned_fd.hpp"

namespace installer::platform {

struct TrailingDigest::Progress {
    explicit Progress(std::uint64_t available_bytes) : available(available_bytes) {}

    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t available;
    std::optional<FileStamp> final_stamp;
    bool stopped = false;
};

namespace {

constexpr int background_niceness = 10;

// Feeds `digest` the bytes from `from` up to `to`; false when a read fails
// or the file ends early.
bool feed_range(int fd, Sha512& digest, std::vector<char>& buffer, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), to - from));
        const ssize_t count = ::pread(fd, buffer.data(), wanted, static_cast<off_t>(from));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        digest.add({buffer.data(), static_cast<std::size_t>(count)});
        from += static_cast<std::uint64_t>(count);
    }
    return true;
}

}  // namespace

Outcome<std::string> TrailingDigest::hash_behind_writer(Progress& progress, int file) {
    // Background work: where the processors are all busy, the transfer the
    // user is watching goes first, and the hash catches up when it ends.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), background_niceness);
    Sha512 digest;
    std::vector<char> buffer(digest_read_size);
    std::uint64_t hashed = 0;
    for (;;) {
        std::uint64_t target = 0;
        {
            std::unique_lock lock(progress.mutex);
            // Whole reads only, until the end: waking for every piece the
            // network delivers would cost more than the hash.
            progress.changed.wait(lock, [&] {
                return progress.stopped || progress.final_stamp || progress.available - hashed >= digest_read_size;
            });
            if (progress.stopped) return Failure{"the file was given up before it was complete"};
            target = progress.available;
            if (hashed == target && progress.final_stamp) {
                const auto& stamp = *progress.final_stamp;
                const auto read = stamp_of(file);
                // Bytes already hashed may have changed since: only a file
                // whose change time has not moved since the writer's last
                // word holds what was hashed.
                if (read != stamp || stamp.size != hashed) return Failure{"the file changed while it was hashed"};
                return digest.finish();
            }
        }
        // One buffer at a time, so a stop is heard between reads.
        const std::uint64_t until = std::min(target, hashed + digest_read_size);
        if (!feed_range(file, digest, buffer, hashed, until)) return Failure{"the file could not be read back"};
        hashed = until;
    }
}

TrailingDigest::TrailingDigest(const std::filesystem::path& path, std::uint64_t available)
    : progress_(std::make_shared<Progress>(available)) {
    auto file = std::make_shared<OwnedFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file->valid()) {
        std::promise<Outcome<std::string>> unreadable;
        unreadable.set_value(os_failure(errno));
        result_ = unreadable.get_future().share();
        return;
    }
    ::posix_fadvise(file->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // The future of std::async waits for its thread when the last holder
    // lets go of it, so the thread never outlives its result.
    result_ = std::async(std::launch::async, [progress = progress_, file] {
                  return hash_behind_writer(*progress, file->get());
              }).share();
}

TrailingDigest::~TrailingDigest() {
    {
        std::lock_guard lock(progress_->mutex);
        if (progress_->final_stamp) return;
        progress_->stopped = true;
    }
    progress_->changed.notify_all();
}

void TrailingDigest::made_available(std::uint64_t size) {
    {
        std::lock_guard lock(progress_->mutex);
        if (size <= progress_->available) return;
        const bool whole_read_more = size / digest_read_size != progress_->available / digest_read_size;
        progress_->available = size;
        if (!whole_read_more) return;
    }
    progress_->changed.notify_all();
}

PendingDigest TrailingDigest::close(const FileStamp& stamp) {
    {
        std::lock_guard lock(progress_->mutex);
        // The writer's last bytes may have gone out with its closing flush,
        // after its last word on how much was there.
        progress_->available = std::max(progress_->available, stamp.size);
        progress_->final_stamp = stamp;
    }
    progress_->changed.notify_all();
    return result_;
}

}  // namespace installer::platform
