// Shared pieces of the graphics tests: a fake clock, a back-end side that
// records its calls, and a fixture that starts and ends the graphics layer.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace GraphicsTest {

// Every read moves the clock by 1 us, so that spins end; sleeps jump. Threads
// the library keeps running (a sound output's feed thread) may read and sleep
// on it too, so it is atomic.
class FakeClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now_ += 10; }
    void Sleep(Platform::DWORD milliseconds) override { now_ += int64_t{milliseconds} * 10000; }
    void AdvanceMilliseconds(int64_t milliseconds) { now_ += milliseconds * 10000; }
    void Reset() { now_ = kStart; }

private:
    static constexpr int64_t kStart = int64_t{1} << 36;
    std::atomic<int64_t> now_{kStart};
};

// The fixtures' clock: one that is never destroyed, since a library thread may
// still be inside its Sleep when a test ends and puts the real clock back.
FakeClock& FixtureClock();

// One recorded back-end call: its name, its arguments, and the blend mode,
// parameter and brightness of the draw state when it came.
struct Call {
    std::string name;
    std::vector<double> args;
    int blendMode;
    int blendParam;
    uint32_t drawBright;
};
extern std::vector<Call> Calls;
int CountCalls(const std::string& name);

// Records the draws, the state updates, texture creation and release, and
// returns 2 from the graph fill.
VoDov::GraphicsBackEndSide MakeRecordingSide();

// The library log since construction (UTF-8).
class LogMark {
public:
    LogMark();
    std::string Since() const;

private:
    size_t start_;
};

class GraphicsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the graphics layer (software renderer) and checks it started.
    void Start();
    // Pretends a device of `type` with the given texture limits came up,
    // with the recording side behind it.
    void UseRecordingDevice(int type, int maxTextureSize, int pow2Required);

    FakeClock& clock_ = FixtureClock();
    VoDov::GraphicsBackEndSide side_{};
};

}  // namespace GraphicsTest
