#include "game/shell/MainLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Time.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/shell/Input.h"
#include "game/shell/SystemKeys.h"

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
void CentredPad(VoDov::JoypadAnalogState* state) {
    for (uint32_t& pov : state->Pov) pov = VoDov::PovCentred;
}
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
        calls.padState = CentredPad;
        SetMainLoopCalls(calls);
        frames.clear();
        ResetFrameRateCount();
        PendingWait = 0;
        FrameStep = 1;
        FrameSkipDrawFactor = 1.0;
        GameSystemState.sceneState = 1;
        // A map is up, so that no frame sets one up from the (absent) data.
        CurrentMap = Game_Map();
        CurrentMap.mapId = 0;
        ReplayPlayback = ReplayPlaybackStopped = false;
        GameScreenState = ScreenState();
        ResetGameInputState();
    }
    void TearDown() override {
        ReplayPlayback = ReplayPlaybackStopped = false;
        // The games of later tests step and draw each frame, as a 60-frame
        // game does.
        FrameStep = 1;
        FrameSkipDrawFactor = 1.0;
        PendingWait = 0;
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

// ---- pad 1 at the start, replay controls, leaving the loop

constexpr int KeyReturn = 0x1C, KeyLShift = 0x2A, KeyEscape = 0x01, KeyF5 = 0x3F;

// The devices as the test sets them for each frame: keys held and pad 1's hat.
std::vector<int> heldKeys;
std::vector<uint32_t> hatPerFrame;
uint32_t hatAtStart = VoDov::PovCentred;

RawInputReading Reading() {
    RawInputReading r;
    r.WindowActive = true;
    for (uint32_t& pov : r.Analog.Pov) pov = VoDov::PovCentred;
    if (frames.size() < hatPerFrame.size()) r.Analog.Pov[0] = hatPerFrame[frames.size()];
    for (int key : heldKeys) r.Keys[key] = 1;
    return r;
}

// The input pass as the game makes it, from the readings above.
void DeviceInput() {
    if (ReplayPlayback && ReplayPlaybackStopped) return;
    UpdateInputFrom(Reading());
}

MainLoopCalls LoopWith(void (*frame)(GameScene&)) {
    MainLoopCalls calls;
    calls.pump = Pump;
    calls.input = DeviceInput;
    calls.frame = frame;
    calls.padState = [](VoDov::JoypadAnalogState* state) {
        CentredPad(state);
        state->Pov[0] = hatAtStart;
    };
    return calls;
}

// A recording long enough for every test: nothing pressed for 1200 passes.
void StartPlayback() {
    CurrentReplay = ReplayState();
    for (int i = 0; i < 5; ++i) CurrentReplay.Append(ReplayLongestRun, 0);
    ReplayPlayback = true;
}

double MeanFrameMilliseconds(size_t from, size_t to) {
    return static_cast<double>(frames[to - 1].startMicroseconds - frames[from - 1].startMicroseconds) /
           static_cast<double>(to - from) / 1000.0;
}

TEST_F(MainLoopTest, HatOffCentreAtStartIsIgnoredUntilItReadsCentred) {
    static std::vector<uint8_t> up;
    struct Case {
        const char* name;
        uint32_t atStart;
        std::vector<uint8_t> expectedUp;
    } cases[] = {
        {"centred at start", VoDov::PovCentred, {1, 1, 0, 1}},
        {"up at start", 0, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        hatAtStart = c.atStart;
        hatPerFrame = {0, 0, VoDov::PovCentred, 0};
        heldKeys.clear();
        up.clear();
        SetMainLoopCalls(LoopWith([](GameScene& scene) {
            Frame(scene);
            up.push_back(CurrentInput.Up);
        }));
        Run(4, 1000);
        EXPECT_EQ(up, c.expectedUp);
    }
    hatAtStart = VoDov::PovCentred;
    hatPerFrame.clear();
}

TEST_F(MainLoopTest, ReplayControlsSetThePaceOfPlayback) {
    // Millisecond pacing (the first half second, or a slow machine): a frame
    // is late, and then waits for nothing, once it took longer than the frame
    // length, which confirm makes 5 ms and confirm with sub 1 ms.
    struct Case {
        const char* name;
        bool playback;
        int64_t workMicroseconds;
        std::vector<int> keys;
        double expectedMilliseconds;
    } cases[] = {
        {"playback", true, 8000, {}, 16.67},
        {"confirm fast-forwards", true, 8000, {KeyReturn}, 8.0},
        {"confirm alone stops at 5 ms frames", true, 3000, {KeyReturn}, 16.67},
        {"confirm with sub", true, 3000, {KeyReturn, KeyLShift}, 3.0},
        {"no playback: the keys are the game's", false, 8000, {KeyReturn}, 16.67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.playback) StartPlayback();
        heldKeys = c.keys;
        SetMainLoopCalls(LoopWith(Frame));
        Run(40, c.workMicroseconds);
        ASSERT_EQ(frames.size(), 40u);
        for (const FrameRecord& frame : frames) EXPECT_FALSE(frame.microsecondMode);
        EXPECT_NEAR(MeanFrameMilliseconds(10, 40), c.expectedMilliseconds, 0.5);
        EXPECT_EQ(ReplayPlayback, c.playback);
    }
    heldKeys.clear();
}

TEST_F(MainLoopTest, CancelStopsThePlaybackAndReturnsToTheTitle) {
    StartPlayback();
    heldKeys.clear();
    SetMainLoopCalls(LoopWith([](GameScene& scene) {
        Frame(scene);
        GameMessageWindow.open = true;  // a message waits for its key
        if (frames.size() == 5) heldKeys = {KeyEscape};
    }));
    Run(100, 1000);
    // The frame after the one that saw cancel goes back to the title.
    EXPECT_EQ(frames.size(), 6u);
    EXPECT_EQ(GameSystemState.sceneState, 0);
    EXPECT_FALSE(ReplayPlayback);
    EXPECT_FALSE(ReplayPlaybackStopped);
    EXPECT_FALSE(GameMessageWindow.open);
    heldKeys.clear();
}

TEST_F(MainLoopTest, FastForwardLeavesALowFrameRateGameAtItsOwnPace) {
    // A 30-frame game fast-forwarded for two seconds runs faster than 54
    // frames a second; once confirm is let go it is back at 33 ms frames.
    FrameStep = 2;
    StartPlayback();
    heldKeys = {KeyReturn};
    SetMainLoopCalls(LoopWith([](GameScene& scene) {
        Frame(scene);
        if (frames.size() == 250) heldKeys.clear();
    }));
    Run(400, 8000);
    ASSERT_EQ(frames.size(), 400u);
    EXPECT_LT(MeanFrameMilliseconds(10, 240), 9.0);
    EXPECT_NEAR(MeanFrameMilliseconds(300, 400), 33.33, 0.5);
}

// Stand-ins for the sound and MIDI libraries that note what reached them.
std::vector<std::string> soundCalls;

TEST_F(MainLoopTest, LeavingForTheTitleSilencesTheSceneAndClosesItsWindows) {
    const SoundLibraryCalls realSound = SoundLibrary;
    const MidiLibraryCalls realMidi = MidiLibrary;
    SoundLibrary.deleteAll = [] {
        soundCalls.push_back("delete all sounds");
        return 0;
    };
    MidiLibrary.stop = [](int fade) {
        soundCalls.push_back("MIDI stop " + std::to_string(fade));
        return 0;
    };
    struct Case {
        const char* name;
        int32_t state;
        std::vector<std::string> expected;
    } cases[] = {
        {"back to the title", 0, {"MIDI stop 0", "delete all sounds"}},
        // The shut-down that follows does its own clearing.
        {"the game ends", -1, {}},
    };
    static int32_t leaveWith;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        soundCalls.clear();
        leaveWith = c.state;
        SetMainLoopCalls(LoopWith([](GameScene& scene) {
            Frame(scene);
            GameMessageWindow.open = true;
            GameChoiceWindow.open = true;
            if (frames.size() == 3) GameSystemState.sceneState = leaveWith;
        }));
        Run(100, 1000);
        EXPECT_EQ(frames.size(), 3u);
        EXPECT_EQ(soundCalls, c.expected);
        EXPECT_EQ(GameMessageWindow.open, c.state != 0);
        EXPECT_EQ(GameChoiceWindow.open, c.state != 0);
    }
    GameMessageWindow.open = GameChoiceWindow.open = false;
    SoundLibrary = realSound;
    MidiLibrary = realMidi;
}

TEST_F(MainLoopTest, TheFrameThatEndsTheGameHandlesNoSystemKey) {
    // F5 in the last frame would change the frame skipping that the
    // shut-down writes to the settings file.
    FrameSkipSetting = 0;
    heldKeys = {KeyF5};
    SetMainLoopCalls(LoopWith([](GameScene& scene) {
        Frame(scene);
        GameSystemState.sceneState = -1;
    }));
    Run(100, 1000);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(FrameSkipSetting, 0);
    heldKeys.clear();
}

// ---- the frame-rate figures that events and the window title read

// Events read the loop's measured rate (frames in the last two half seconds)
// as system value 32, beside the drawn rate of value 31.
TEST_F(MainLoopTest, EventsReadTheMeasuredFrameRate) {
    struct Case {
        int32_t frameStep;
        int64_t work;
        int32_t rate;
    } const cases[] = {{1, 2000, 60}, {2, 2000, 30}};
    for (const Case& c : cases) {
        SetUp();
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        FrameStep = c.frameStep;
        EXPECT_EQ(GameVariables->GetSystemValue(32), 0);
        Run(3 * 60 / c.frameStep, c.work);
        EXPECT_NEAR(GameVariables->GetSystemValue(32), c.rate, 1) << c.frameStep;
        EXPECT_EQ(GameVariables->GetSystemValue(32), MeasuredFrameRate);
        GameVariables.reset();
    }
    FrameStep = 1;
}

std::vector<std::string> captions;

// The test-play information line shows the longest update of the last five
// frames: 3 ms of update work in frames paced to 16.65 ms shows "=3.0ms"
// and three bars, whatever the pacing waits.
TEST_F(MainLoopTest, TheLoadBarShowsTheUpdateNotTheFramePeriod) {
    SystemKeyCalls keys{};
    keys.caption = [](const char* text) { captions.push_back(text); };
    SetSystemKeyCalls(&keys);
    captions.clear();
    TestPlayFlag = true;
    WindowTitleMode = 1;
    MainLoopCalls calls;
    calls.pump = Pump;
    calls.input = NoInput;
    calls.padState = CentredPad;
    calls.frame = [](GameScene& scene) {
        clock_->now += 3000 * 10;  // the events of this frame run for 3 ms
        Frame(scene);
    };
    SetMainLoopCalls(calls);
    Run(150, 0);
    ASSERT_GE(frames.size(), 150u);
    EXPECT_GE(frames[149].startMicroseconds - frames[148].startMicroseconds, 16650);
    ASSERT_FALSE(captions.empty());
    const std::string& last = captions.back();
    const std::string bar = "=3.0ms|||";
    ASSERT_GE(last.size(), bar.size()) << last;
    EXPECT_EQ(last.substr(last.size() - bar.size()), bar) << last;
    TestPlayFlag = false;
    WindowTitleMode = -10;
    SetSystemKeyCalls(nullptr);
}

}  // namespace
