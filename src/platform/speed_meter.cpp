/*
 * Turns piece sizes and arrival instants into a speed figure that holds steady between window
 * closings and drops to zero after silence.
 */
#include "platform/speed_meter.hpp"

namespace installer::platform {

std::uint64_t SpeedMeter::add(std::uint64_t bytes, Clock::time_point now) {
    const auto elapsed = now > last_piece_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - last_piece_)
                                           : std::chrono::milliseconds(0);
    window_bytes_ += bytes;
    window_ms_ += static_cast<std::uint64_t>(elapsed.count());
    if (window_ms_ >= window_milliseconds) {
        // The division truncates before the multiplication: 1,000,000 bytes in 600 ms give 1666 *
        // 1024 = 1,705,984.
        figure_ = static_cast<std::uint64_t>(window_bytes_ / window_ms_) * 1024;
        window_bytes_ = 0;
        window_ms_ = 0;
    }
    last_piece_ = now;
    return figure_;
}

bool SpeedMeter::note_silence(Clock::time_point now) {
    if (figure_ == 0 || now - last_piece_ < quiet_limit) return false;
    figure_ = 0;
    return true;
}

}  // namespace installer::platform
