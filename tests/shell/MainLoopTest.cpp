#include "game/shell/MainLoop.h"

#include <gtest/gtest.h>

#include <vector>

#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Time.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/base/ShellState.h"

namespace {

// A clock that moves a microsecond per read and otherwise only when asked:
// by sleeps, by the message pump (a little per call, as a real pass takes
// time) and by the frame's own work.
class StepClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now += 10; }
    void Sleep(Platform::DWORD milliseconds) override { now += static_cast<int64_t>(milliseconds) * 10000; }
    int64_t now = 50'000'000'000;
};

StepClock* clock_ = nullptr;

struct FrameRecord {
    int64_t startMicroseconds;
    bool drawn;
    bool microsecondMode;
};

std::vector<FrameRecord> frames;
int frameLimit = 0;
int64_t workMicroseconds = 0;

int Pump() {
    clock_->now += 200;  // 20 microseconds per pass
    return 0;
}
void NoInput() {}
void Frame(GameScene& scene) {
    bool microsecondMode = MeasuredFrameRate >= 54;
    UpdateAndDrawFrame(scene);
    frames.push_back({scene.frameStartStamp, scene.flipPending == 1, microsecondMode});
    clock_->now += workMicroseconds * 10;
    if (static_cast<int>(frames.size()) >= frameLimit) GameSystemState.sceneState = -1;
}

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = &clock;
        Platform::SetClockSource(&clock);
        VoDov::InitPerformanceCounter();
        VoDov::SetWaitMessagePump(Pump);
        MainLoopCalls calls;
        calls.pump = Pump;
        calls.input = NoInput;
        calls.frame = Frame;
        SetMainLoopCalls(calls);
        frames.clear();
        ResetFrameRateCount();
        PendingWait = 0;
        FrameStep = 1;
        FrameSkipDrawFactor = 1.0;
        GameSystemState.sceneState = 1;
    }
    void TearDown() override {
        SetMainLoopCalls({});
        VoDov::SetWaitMessagePump(nullptr);
        Platform::SetClockSource(nullptr);
        clock_ = nullptr;
    }

    void Run(int count, int64_t work) {
        frameLimit = count;
        workMicroseconds = work;
        GameScene scene;
        scene.drawMark = 1;
        RunMainLoop(scene);
    }

    StepClock clock;
};

TEST_F(MainLoopTest, NormalRateIsPacedToMicrosecondFrames) {
    Run(240, 2000);
    // Once a second of frames is measured the loop paces on the microsecond clock.
    int microsecondFrames = 0;
    for (size_t i = 121; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].microsecondMode) << i;
        int64_t interval = frames[i].startMicroseconds - frames[i - 1].startMicroseconds;
        EXPECT_GE(interval, 16650) << i;
        EXPECT_LE(interval, 16700) << i;
        EXPECT_TRUE(frames[i].drawn) << i;
        ++microsecondFrames;
    }
    EXPECT_GT(microsecondFrames, 100);
}

TEST_F(MainLoopTest, SlowMachineLeavesLateFramesUndrawnNeverTwoInARow) {
    Run(200, 22000);
    int undrawn = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].microsecondMode) << i;
        if (!frames[i].drawn) {
            ++undrawn;
            if (i > 0) {
                EXPECT_TRUE(frames[i - 1].drawn) << "two undrawn frames in a row at " << i;
            }
        }
    }
    EXPECT_GT(undrawn, 20);
}

TEST_F(MainLoopTest, FrameStepTwoPacesTo33Milliseconds) {
    FrameStep = 2;
    Run(150, 1000);
    for (const FrameRecord& frame : frames) EXPECT_FALSE(frame.microsecondMode);
    // Steady state: three frames take the three-frame length of 100 ms.
    int64_t span = frames[149].startMicroseconds - frames[59].startMicroseconds;
    EXPECT_NEAR(static_cast<double>(span) / 90.0, 33333.0, 400.0);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_TRUE(frames[i].drawn) << i;
}

TEST_F(MainLoopTest, FrameSkipThinsDrawnFramesInBothModes) {
    struct Case {
        int frameStep;
        double factor;
        int expectedDivisor;
    };
    const Case cases[] = {{1, 1.0, 1}, {1, 0.5, 2}, {1, 0.25, 4}, {2, 1.0, 1}, {2, 0.5, 2}, {2, 0.25, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame step " << c.frameStep << " factor " << c.factor);
        SetUp();
        FrameStep = c.frameStep;
        FrameSkipDrawFactor = c.factor;
        Run(400, 1000);
        // The last 160 frames: the microsecond mode for step 1, milliseconds for step 2.
        int drawn = 0;
        for (size_t i = frames.size() - 160; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].microsecondMode, c.frameStep == 1);
            drawn += frames[i].drawn ? 1 : 0;
        }
        EXPECT_EQ(drawn, 160 / c.expectedDivisor);
    }
}

TEST_F(MainLoopTest, PendingWaitStretchesTheFrame) {
    FrameStep = 2;
    frameLimit = 40;
    workMicroseconds = 1000;
    GameScene scene;
    MainLoopCalls calls;
    calls.pump = Pump;
    calls.input = NoInput;
    calls.frame = [](GameScene& s) {
        Frame(s);
        if (frames.size() == 30) PendingWait = 500;
    };
    SetMainLoopCalls(calls);
    RunMainLoop(scene);
    int64_t stretched = frames[30].startMicroseconds - frames[29].startMicroseconds;
    EXPECT_GE(stretched, 500000);
    EXPECT_LT(frames[31].startMicroseconds - frames[30].startMicroseconds, 100000);
}

TEST_F(MainLoopTest, CloseRequestEndsTheLoop) {
    frameLimit = 1000;
    workMicroseconds = 1000;
    static int passes;
    passes = 0;
    MainLoopCalls calls;
    calls.pump = [] { return ++passes > 200 ? -1 : Pump(); };
    calls.input = NoInput;
    calls.frame = Frame;
    SetMainLoopCalls(calls);
    GameScene scene;
    RunMainLoop(scene);
    EXPECT_LT(frames.size(), 200u);
    EXPECT_EQ(GameSystemState.sceneState, 1);
}

}  // namespace
