// The playback tests' fixture: a clock that moves only when the test says,
// the decode thread stepped by the test's own waits, the sound system on its
// test device and the movie system started.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "../graphics/GraphicsTestSupport.h"
#include "MovieSupport.h"
#include "Source/Platform/Time.h"

namespace MovieTest {

using GraphicsTest::LogMark;

// Moves only when the test says, or when the test's own thread sleeps while
// sleepsMove is set (timed waits of the graphics start end that way). Sleeps
// are otherwise real: the sound system's feed thread sleeps too.
class ExactClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now_.load(); }
    void Sleep(Platform::DWORD milliseconds) override;
    void AdvanceMicroseconds(int64_t us) { now_ += us * 10; }
    std::atomic<bool> sleepsMove{false};

private:
    std::atomic<int64_t> now_{int64_t{1} << 36};
};
// One clock for the whole binary: a thread may still be inside it when a test ends.
ExactClock& TestClock();

// The first microsecond of play time at which frame f is due (the clock's
// own 16.16 rate).
int64_t FrameStart(int frame, double fps);
// The play time a play or seek sets for frame f.
int64_t PeriodTime(int frame, double fps);

class PlaybackFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void Advance(int64_t us) { clock_.AdvanceMicroseconds(us); }
    // A movie from memory or from a file holding the same bytes.
    int Open(const std::vector<uint8_t>& bytes, bool byPath);
    int OpenPath(const std::string& path);
    void Close(int movie);
    int Current(int movie);
    // The picture index the movie's converted current frame carries.
    int ShownPicture(int movie);
    static int32_t Allocations();

    ExactClock& clock_ = TestClock();
    ManualStepping manual_;
    std::vector<int> opened_;
    int32_t baseline_ = 0;
    int fileCounter_ = 0;
};

}  // namespace MovieTest
