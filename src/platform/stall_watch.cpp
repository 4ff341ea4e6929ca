/*
 * Lets libcurl's progress callback compare traffic counters between calls and abort a transfer
 * once they have stood still for the limit. attach must run before the transfer, since moved asks
 * the handle it stores.
 */
#include "platform/stall_watch.hpp"

namespace installer::platform {

CURLcode StallWatch::attach(CURL* easy) {
    easy_ = easy;
    // The clock restarts here, so time between construction and attaching is not counted as
    // silence.
    last_byte_ = Clock::now();
    CURLcode code = curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &StallWatch::on_progress);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return code;
}

// The counters see raw bytes: head lines, a compressed body that has not
// decoded to anything yet, and a request body going out all count.
bool StallWatch::moved(curl_off_t received, curl_off_t sent) {
    long header_bytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &header_bytes);
    const bool moved = received != received_ || sent != sent_ || header_bytes != header_bytes_;
    received_ = received;
    sent_ = sent;
    header_bytes_ = header_bytes;
    return moved;
}

int StallWatch::on_progress(void* self, curl_off_t receive_total, curl_off_t received, curl_off_t send_total,
                            curl_off_t sent) {
    auto& watch = *static_cast<StallWatch*>(self);
    const auto now = Clock::now();
    if (watch.moved(received, sent)) watch.last_byte_ = now;
    const auto count = [](curl_off_t value) { return static_cast<std::uint64_t>(value > 0 ? value : 0); };
    const TransferCounts counts{count(receive_total), count(received), count(send_total), count(sent)};
    // The tick goes first; when it ends the transfer, stalled_ stays false, so the two endings can
    // be told apart. A nonzero return makes libcurl abort.
    if (watch.on_tick_ && !watch.on_tick_(counts)) return 1;
    if (now - watch.last_byte_ >= watch.limit_) {
        watch.stalled_ = true;
        return 1;
    }
    return 0;
}

}  // namespace installer::platform
