#pragma once

// Ends a libcurl transfer that has gone silent: a server that sends a head
// and part of a body and then nothing would otherwise hold the caller
// forever. Only silence counts, never slowness: a single byte within the
// limit keeps the transfer going however slowly it moves.

#include <curl/curl.h>

#include <chrono>
#include <functional>

#include "platform/http_request.hpp"

namespace installer::platform {

class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    // `on_tick` runs on every progress call libcurl makes (about once a
    // second even while nothing arrives), so a caller can notice a pause;
    // it answers false to end the transfer.
    explicit StallWatch(std::chrono::milliseconds limit, std::function<bool(const TransferCounts&)> on_tick = {})
        : limit_(limit), on_tick_(std::move(on_tick)) {}

    // Hooks the watch into `easy`; the watch must outlive the transfer.
    CURLcode attach(CURL* easy);

    // True once the transfer was ended for its silence.
    bool stalled() const { return stalled_; }

private:
    static int on_progress(void* self, curl_off_t receive_total, curl_off_t received, curl_off_t send_total,
                           curl_off_t sent);
    bool moved(curl_off_t received, curl_off_t sent);

    std::chrono::milliseconds limit_;
    std::function<bool(const TransferCounts&)> on_tick_;
    CURL* easy_ = nullptr;
    Clock::time_point last_byte_ = Clock::now();
    curl_off_t received_ = 0;
    curl_off_t sent_ = 0;
    long header_bytes_ = 0;
    bool stalled_ = false;
};

}  // namespace installer::platform
