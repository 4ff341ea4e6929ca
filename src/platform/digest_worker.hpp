#pragma once

// A SHA-512 computed on a thread of its own while the caller goes on, so
// hashing a download overlaps the transfer instead of adding to it. Bytes
// are copied into blocks; when too many wait, `add` waits too, which keeps
// memory flat when the network outruns the hash.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/file_digest.hpp"

namespace installer::platform {

class DigestWorker {
public:
    // Continues `digest`, which may already hold a prefix.
    explicit DigestWorker(Sha512 digest);
    // An unfinished worker stops after the bytes already handed over.
    ~DigestWorker();
    DigestWorker(const DigestWorker&) = delete;
    DigestWorker& operator=(const DigestWorker&) = delete;

    void add(std::string_view bytes);
    // Waits for every byte handed over; the digest text, or nullopt when a
    // step failed. Once only.
    std::optional<std::string> finish();

private:
    static constexpr std::size_t block_size = 1 << 20;
    static constexpr std::size_t blocks_waiting_limit = 8;

    void hand_over_block();
    void run();

    Sha512 digest_;
    std::string block_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    bool closed_ = false;
    std::thread thread_;
};

}  // namespace installer::platform
