#pragma once

#include <chrono>
#include <cstdint>

namespace installer::platform {

// The transfer speed shown beside a download: bytes per millisecond, times
// 1024, over windows of at least 500 ms. Each piece contributes the whole
// milliseconds since the previous one, truncated, so pieces that arrive less
// than a millisecond apart add bytes but no time. Instants come from the
// caller, so a test can drive the meter with its own clock.
class SpeedMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t window_milliseconds = 500;
    static constexpr std::chrono::milliseconds quiet_limit{1000};

    explicit SpeedMeter(Clock::time_point start) : last_piece_(start) {}

    // Counts a piece of `bytes` that arrived at `now`; answers the figure,
    // which changes only when a window closes.
    std::uint64_t add(std::uint64_t bytes, Clock::time_point now);

    // Tells the meter that no piece has come by `now`. A stream that has
    // been silent for `quiet_limit` has no speed, whatever its last window
    // said; answers true when the figure has just fallen to zero. The next
    // piece counts the silence into its window as usual.
    bool note_silence(Clock::time_point now);

    std::uint64_t figure() const { return figure_; }

private:
    Clock::time_point last_piece_;
    std::uint64_t window_bytes_ = 0;
    unsigned __int128 window_ms_ = 0;  // wide enough never to wrap
    std::uint64_t figure_ = 0;
};

}  // namespace installer::platform
