/*
 * Feeds SpeedMeter pieces at made-up times, with no waiting, and checks the figure it reports. The
 * first test runs a table of piece sequences through a new meter each, the second follows one
 * meter into silence and out again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/speed_meter.hpp"

using installer::platform::SpeedMeter;
using namespace std::chrono_literals;

namespace {

// The time is a gap from the previous piece, or from the meter's start for the first one.
struct Piece {
    std::uint64_t bytes;
    std::chrono::microseconds after_previous;  // may be negative: a clock that stepped back
};

struct MeterCase {
    std::string name;
    std::vector<Piece> pieces;
    std::uint64_t figure_after_last;
};

std::vector<Piece> repeated(std::size_t count, Piece piece) { return std::vector<Piece>(count, piece); }

std::vector<Piece> joined(std::vector<Piece> first, const std::vector<Piece>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST(DownloadSpeedMeter, FollowsTheWindowRules) {
    // A window closes once at least 500 whole milliseconds have gathered, and its figure is bytes
    // / milliseconds * 1024 in integers: 700 / 600 gives 1, so 1024, and 300 / 600 gives 0. Gaps
    // lose their fraction one by one, so 500 gaps of 1.9 ms count as 500 ms and 5000 bytes give
    // 10240. Dividing first keeps the huge case within 64 bits.
    const std::vector<MeterCase> cases{
        {"700 bytes over 600 ms", {{700, 600ms}}, 1024},
        {"1000 bytes over 500 ms", {{1000, 500ms}}, 2048},
        {"the window spread over pieces", repeated(5, {200, 100ms}), 2048},
        {"499 ms close no window", {{1'000'000, 499ms}}, 0},
        {"fewer bytes than milliseconds", {{300, 600ms}}, 0},
        {"pieces under a millisecond apart add no time", repeated(1000, {1000, 999us}), 0},
        {"each gap is truncated on its own", repeated(500, {10, 1900us}), 10240},
        {"a clock that steps back adds nothing", {{5000, -300ms}, {5000, 400ms}}, 0},
        {"the figure stays until the next window closes", {{1000, 500ms}, {99'999, 499ms}}, 2048},
        {"a closed window starts afresh", joined({{1000, 500ms}}, {{300, 600ms}}), 0},
        {"huge windows do not overflow", {{1ull << 62, 500ms}}, ((1ull << 62) / 500) * 1024},
    };
    for (const auto& c : cases) {
        const SpeedMeter::Clock::time_point start{};
        SpeedMeter meter(start);
        auto now = start;
        EXPECT_EQ(meter.figure(), 0u) << c.name;
        std::uint64_t figure = 0;
        for (const auto& piece : c.pieces) {
            now += piece.after_previous;
            figure = meter.add(piece.bytes, now);
        }
        EXPECT_EQ(figure, c.figure_after_last) << c.name;
        EXPECT_EQ(meter.figure(), c.figure_after_last) << c.name;
    }
}

TEST(DownloadSpeedMeter, FallsToZeroOnceAfterASecondOfSilence) {
    const SpeedMeter::Clock::time_point start{};
    SpeedMeter meter(start);
    EXPECT_FALSE(meter.note_silence(start + 2s)) << "a figure of zero has nothing to fall from";
    // 5000 bytes over the 2500 ms since the start give 2, so 2048. The silence is measured from
    // this piece, which puts the fall at exactly 3500 ms.
    ASSERT_EQ(meter.add(5000, start + 2500ms), 2048u);

    EXPECT_FALSE(meter.note_silence(start + 3499ms));
    EXPECT_EQ(meter.figure(), 2048u);
    EXPECT_TRUE(meter.note_silence(start + 3500ms));
    EXPECT_EQ(meter.figure(), 0u);
    EXPECT_FALSE(meter.note_silence(start + 5000ms)) << "one fall, one message";

    // The next piece's window holds the whole silence.
    EXPECT_EQ(meter.add(3000, start + 5500ms), 1024u);
}
