#include "ScreenSupport.h"

#include <optional>
#include <vector>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/CommandTransfer.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

namespace {

using ScreenTest::FillScreen;
using ScreenTest::ScreenPixel;

std::vector<std::optional<Platform::RECT>> Clips;
int RecordClip(const Platform::RECT* area) {
    Clips.push_back(area != nullptr ? std::optional<Platform::RECT>(*area) : std::nullopt);
    return 1;
}

class SystemStateTest : public ScreenTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        Clips.clear();
        ClipCursorCall = RecordClip;
        // Transition images: entry n names "rule<n>.png".
        SystemDatabase.types.resize(12);
        DatabaseType& images = SystemDatabase.types[11];
        images.itemKinds = {2000};
        images.entries.resize(5);
        for (size_t i = 0; i < images.entries.size(); ++i) images.entries[i].strings = {"rule" + std::to_string(i) + ".png"};
        images.entries[4].strings = {"../outside.png"};
        // A left-to-right gradient.
        ScreenTest::WriteImage("rule3.png", 640, 480, [](int x, int) {
            const uint32_t v = static_cast<uint32_t>(x * 255 / 639);
            return v << 16 | v << 8 | v;
        });
    }
    void TearDown() override {
        ClipCursorCall = saved_;
        Stage::TearDown();
    }
    // Starts a transition the way the interpreter does, then lets the first
    // drawn frame capture the screen.
    void StartTransition(int32_t kind, int32_t frames) {
        SystemState& s = GameSystemState;
        s.transitionKind = kind;
        s.transitionRunningRule = s.transitionRuleGraph;
        s.transitionFramesTotal = frames;
        s.transitionFramesLeft = -1;
        s.transitionActive = 1;
        s.transitionCapturePending = 1;
        s.DrawTransition();
    }
    ClipCursorFn saved_ = ClipCursorCall;
};

TEST_F(SystemStateTest, LoadTransitionGraphicPreparesFadesAndRules) {
    SystemState& s = GameSystemState;
    s.LoadTransitionGraphic(-1, 30, 0);
    EXPECT_EQ(s.transitionPlainFade, 1);
    EXPECT_TRUE(s.transitionRuleFile.empty());
    EXPECT_EQ(s.transitionRuleGraph, 0);
    EXPECT_EQ(s.transitionFrames, 30);
    s.LoadTransitionGraphic(3, 60, 1);
    EXPECT_EQ(s.transitionPlainFade, 0);
    EXPECT_EQ(s.transitionRuleFile, ScreenTest::DataFolderOfTests() + "rule3.png");
    EXPECT_GT(s.transitionRuleGraph, 0);
    EXPECT_EQ(s.transitionFrames, 60);
    EXPECT_EQ(s.transitionWaitFlag, 1);
    // After a device loss: the same image again, frames and flag kept.
    const int32_t before = s.transitionRuleGraph;
    s.LoadTransitionGraphic(-2, 5, 0);
    EXPECT_GT(s.transitionRuleGraph, 0);
    EXPECT_NE(VoDov::GetGraphDimensions(before, nullptr, nullptr), 0);  // the old one was deleted
    EXPECT_EQ(s.transitionFrames, 60);
    EXPECT_EQ(s.transitionWaitFlag, 1);
    EXPECT_EQ(s.transitionPlainFade, 0);
    // A missing image and a name outside the game folder fail alike.
    s.LoadTransitionGraphic(2, 10, 0);
    EXPECT_EQ(s.transitionRuleGraph, -1);
    s.LoadTransitionGraphic(4, 10, 0);
    EXPECT_EQ(s.transitionRuleGraph, -1);
    EXPECT_TRUE(s.transitionRuleFile.empty());
    // An entry past the table names nothing.
    s.LoadTransitionGraphic(99, 10, 0);
    EXPECT_EQ(s.transitionRuleGraph, -1);
}

TEST_F(SystemStateTest, APlainFadeDrawsTheOldScreenFromFullToNothing) {
    SystemState& s = GameSystemState;
    s.RemakeTransitionScreens();
    FillScreen(0xFF0000);
    StartTransition(1, 60);
    EXPECT_EQ(s.transitionFramesLeft, 60);
    EXPECT_EQ(s.transitionCounter, 60);
    EXPECT_EQ(s.transitionCapturePending, 0);
    struct Step {
        int32_t left;
        uint32_t pixel;
    } steps[] = {{60, 0xFF0000}, {0, 0x0000FF}};
    for (const Step& step : steps) {
        FillScreen(0x0000FF);
        s.transitionFramesLeft = step.left;
        s.DrawTransition();
        EXPECT_EQ(ScreenPixel(320, 240), step.pixel) << step.left;
    }
    s.transitionFramesLeft = -1;
    s.DrawTransition();
    EXPECT_EQ(s.transitionActive, 0);
    EXPECT_EQ(s.transitionKind, -1);
}

TEST_F(SystemStateTest, ARuleTransitionGivesWayInTheRuleImagesOrder) {
    SystemState& s = GameSystemState;
    s.RemakeTransitionScreens();
    s.LoadTransitionGraphic(3, 60, 0);
    ASSERT_GT(s.transitionRuleGraph, 0);
    FillScreen(0xFF0000);
    StartTransition(0, 60);
    int previousNew = -1;
    int direction = 0;
    for (int32_t left : {60, 45, 30, 15, 0}) {
        FillScreen(0x0000FF);
        s.transitionFramesLeft = left;
        s.DrawTransition();
        // Columns showing the new screen form one run at one end, growing.
        std::vector<bool> fresh;
        for (int x = 0; x < 640; x += 8) {
            const uint32_t p = ScreenPixel(x, 240);
            fresh.push_back((p & 0xFF) > (p >> 16 & 0xFF));
        }
        int count = 0, changes = 0;
        for (size_t i = 0; i < fresh.size(); ++i) {
            count += fresh[i];
            if (i > 0 && fresh[i] != fresh[i - 1]) ++changes;
        }
        EXPECT_LE(changes, 1) << left;
        EXPECT_GE(count, previousNew) << left;
        if (count > 0 && count < static_cast<int>(fresh.size())) {
            const int d = fresh.front() ? -1 : 1;
            if (direction == 0) direction = d;
            EXPECT_EQ(d, direction) << left;
        }
        previousNew = count;
    }
    EXPECT_EQ(previousNew, 80);   // all new at the end
    EXPECT_NE(direction, 0);      // and a real border on the way
    // The end keeps the prepared rule image: it is still the running one.
    s.transitionFramesLeft = -1;
    s.DrawTransition();
    EXPECT_EQ(s.transitionActive, 0);
    EXPECT_EQ(s.transitionRunningRule, s.transitionRuleGraph);
}

TEST_F(SystemStateTest, ARuleReplacedMeanwhileIsDeletedAtTheEnd) {
    SystemState& s = GameSystemState;
    s.LoadTransitionGraphic(3, 10, 0);
    StartTransition(0, 10);
    const int32_t running = s.transitionRunningRule;
    s.LoadTransitionGraphic(-1, 10, 0);  // the running rule survives this
    EXPECT_EQ(VoDov::GetGraphDimensions(running, nullptr, nullptr), 0);
    s.transitionFramesLeft = -1;
    s.DrawTransition();
    EXPECT_EQ(s.transitionRunningRule, -1);
    EXPECT_NE(VoDov::GetGraphDimensions(running, nullptr, nullptr), 0);
}

TEST_F(SystemStateTest, StartingATransitionWithAnotherRuleDeletesTheOldOne) {
    // A second rule image, a top-to-bottom gradient.
    ScreenTest::WriteImage("rule1.png", 640, 480, [](int, int y) {
        const uint32_t v = static_cast<uint32_t>(y * 255 / 479);
        return v << 16 | v << 8 | v;
    });
    SystemState& s = GameSystemState;
    s.RemakeTransitionScreens();
    const int baseline = VoDov::GetGraphHandleCount();
    // Each step: the transition settings, the transition started as the
    // transfer and execute commands start it, then run out. The graphs left
    // are the rule images still in use.
    struct Step {
        int32_t entry;
        int graphsLeft;
    } steps[] = {{3, 1}, {1, 1}, {1, 1}, {-1, 0}, {3, 1}, {-1, 0}};
    for (const Step& step : steps) {
        s.LoadTransitionGraphic(step.entry, 4, 0);
        StartChosenTransition();
        EXPECT_EQ(s.transitionActive, 1) << step.entry;
        s.transitionFramesLeft = -1;
        s.DrawTransition();
        EXPECT_EQ(s.transitionActive, 0) << step.entry;
        EXPECT_EQ(VoDov::GetGraphHandleCount() - baseline, step.graphsLeft) << step.entry;
    }
}

// Execute transition (162) captures the screen only while no message or
// choice window is open; with one open, the first frame of the transition
// shows the screen captured before (green), not the present one (red).
TEST_F(SystemStateTest, ExecuteTransitionCapturesTheScreenOnlyWithNoWindowOpen) {
    SystemState& s = GameSystemState;
    s.RemakeTransitionScreens();
    struct Case {
        const char* window;
        const char* message;
        const char* choices;
        uint32_t firstFrame;
    } const cases[] = {
        {"none", "", "", 0xFF0000},
        {"message", "open", "", 0x00FF00},
        {"choices alone", "", "a\nb", 0x00FF00},
    };
    for (const Case& c : cases) {
        FillScreen(0x00FF00);
        CaptureTransitionScreen();
        FillScreen(0xFF0000);
        // A window shows its text once the windows' update has taken it.
        s.messages.pendingMessage = c.message;
        s.messages.pendingChoices = c.choices;
        s.messages.windowShown = *c.message != '\0' || *c.choices != '\0';
        s.transitionFrames = 10;
        s.transitionPlainFade = 1;
        EventCommand execute, end;
        execute.args = {162};
        end.args = {-1};
        Game_Interpreter events;
        events.ownCommands = {execute, end};
        events.StartOwnList(-1, -1);
        events.Update();
        ASSERT_EQ(s.transitionActive, 1) << c.window;
        FillScreen(0x0000FF);
        s.DrawTransition();
        EXPECT_EQ(ScreenPixel(320, 240), c.firstFrame) << c.window;
        s.transitionFramesLeft = -1;
        s.DrawTransition();
        s.messages.pendingMessage.clear();
        s.messages.pendingChoices.clear();
        s.messages.windowShown = false;
    }
}

TEST_F(SystemStateTest, WorkImagesAreRoundedToTheMagnification) {
    struct Case {
        int magnification, width, height;
    } cases[] = {{2, 642, 482}, {4, 640, 480}};
    for (const Case& c : cases) {
        ScreenWidth = 642, ScreenHeight = 482, WindowMagnification = c.magnification;
        GameSystemState.RemakeTransitionScreens();
        for (int32_t graph : {GameSystemState.transitionScreen, GameSystemState.secondWorkScreen}) {
            int w = 0, h = 0;
            ASSERT_EQ(VoDov::GetGraphDimensions(graph, &w, &h), 0);
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST_F(SystemStateTest, RemakingTheWorkImagesDropsTheReservedCommonEvent) {
    ReservedCommonEvent = 3;
    GameSystemState.RemakeTransitionScreens();
    EXPECT_EQ(ReservedCommonEvent, -1);
}

TEST_F(SystemStateTest, ConfinementOnlyInAWindowAndWhenPermitted) {
    // The game window's client area starts at (100, 50) on the screen.
    const ClientOriginFn savedOrigin = ClientOriginCall;
    ClientOriginCall = [](Platform::POINT* p) {
        p->x += 100;
        p->y += 50;
        return true;
    };
    struct Restore {
        ClientOriginFn fn;
        ~Restore() { ClientOriginCall = fn; }
    } restore{savedOrigin};
    const Platform::POINT origin{100, 50};
    SystemState& s = GameSystemState;
    // Not yet permitted: system value 70 only releases.
    WriteSystemValue(&GameScreenState, 70, 1, true);
    ASSERT_EQ(Clips.size(), 1u);
    EXPECT_FALSE(Clips[0].has_value());
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 70), 1);
    // System value 69 permits it and confines at once.
    WriteSystemValue(&GameScreenState, 69, 1, true);
    EXPECT_EQ(ReadSystemValue(&GameScreenState, 69), 1);
    ASSERT_EQ(Clips.size(), 2u);
    ASSERT_TRUE(Clips[1].has_value());
    EXPECT_EQ(Clips[1]->left, origin.x);
    EXPECT_EQ(Clips[1]->top, origin.y);
    EXPECT_EQ(Clips[1]->right - Clips[1]->left, 640);
    EXPECT_EQ(Clips[1]->bottom - Clips[1]->top, 480);
    // Released by value 0, clamped by larger values.
    WriteSystemValue(&GameScreenState, 70, 0, true);
    EXPECT_FALSE(Clips.back().has_value());
    s.ClipMouseCursor(7);
    EXPECT_EQ(s.mouseConfineOn, 1);
    EXPECT_TRUE(Clips.back().has_value());
    // Full screen never confines.
    WindowModeFlag = 0;
    s.ClipMouseCursor(-1);
    EXPECT_FALSE(Clips.back().has_value());
}

}  // namespace
