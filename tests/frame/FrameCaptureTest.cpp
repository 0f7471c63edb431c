// The screen captures of the freeze and transition commands, as the player
// sees them on the software screen: a frozen screen keeps the picture of the
// moment it froze, and a prepared transition fades from the screen as it was
// when it was prepared, whatever was drawn in between.
#include "Graphics2Support.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemImg.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "tests/frame/FrameGlobals.h"
#include "tools/gamegen/CommandListBuilder.h"

namespace FrameCaptureTest {

namespace {

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF;

class FrameCapture : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(640, 480, 32);
        ResetFrameGlobals();
        GameScreenState = ScreenState();
        ShellGraphics = DefaultShellGraphics();
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        ResetGameScene(scene);
        // What every pass of the reset loop leaves for the game.
        GameSystemState.RemakeTransitionScreens();
    }
    void TearDown() override {
        LiveScreenFlag = 1;
        GameScreenState.systemInterpreter = Game_Interpreter();
        GameVariables.reset();
        GameSystemState = SystemState();
        ScreenFixture::TearDown();
    }
    // Stands for whatever the game has drawn on the screen.
    static void Paint(uint32_t colour) {
        VoDov::SetDrawTargetScreen(-2);
        VoDov::SetDrawBlendState(0, 255);
        VoDov::SetDrawBrightRGB(255, 255, 255);
        VoDov::DrawRectangle(0, 0, 640, 480,
                             VoDov::MakeScreenColorValue(colour >> 16 & 255, colour >> 8 & 255, colour & 255), 1);
    }
    // Runs the commands now, as the main interpreter would in a frame.
    static void Run(const std::vector<EventCommand>& commands) {
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        main.ownCommands = commands;
        main.StartOwnList(-1, -1);
        main.Update();
    }
    // One drawn frame of the game.
    void Frame() {
        scene.drawMark = 1;
        scene.drawAccumulator = 1.0f;
        UpdateAndDrawFrame(scene);
    }
    static uint32_t Pixel(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }

    GameScene scene;
};

TEST_F(FrameCapture, AFrozenScreenShowsThePictureOfTheMomentItFroze) {
    Paint(kRed);
    Run(CommandListBuilder().Add({177}).Build());
    Paint(kBlue);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        EXPECT_EQ(Pixel(0, 0), kRed) << frame;
        EXPECT_EQ(Pixel(639, 479), kRed) << frame;
    }
    // Live again: the frame draws the scene (an empty map on black).
    Run(CommandListBuilder().Add({178}).Build());
    Frame();
    EXPECT_EQ(Pixel(320, 240), 0u);
}

TEST_F(FrameCapture, APreparedTransitionFadesFromTheScreenAsItWasWhenPrepared) {
    // A plain fade of 20 frames.
    Paint(kRed);
    Run(CommandListBuilder().Add({161}).Build());
    Paint(kBlue);  // the screen changes before the transition runs
    Run(CommandListBuilder().Add({162}).Build());
    ASSERT_TRUE(GameSystemState.transitionActive);
    std::vector<int> reds;
    for (int frame = 0; frame < 22; ++frame) {
        Frame();
        const uint32_t p = Pixel(320, 240);
        EXPECT_EQ(p & 0x00FFFF, 0u) << frame;  // the old red over the new black, nothing blue
        reds.push_back(static_cast<int>(p >> 16));
    }
    EXPECT_GT(reds.front(), 200);
    for (size_t i = 1; i < reds.size(); ++i) EXPECT_LE(reds[i], reds[i - 1]) << i;
    EXPECT_EQ(reds.back(), 0);
}

// A transition whose frames an event takes from a variable runs any value
// the variable holds: below 0 as none at all, above 65535 as 65535.
TEST_F(FrameCapture, FramesFromAVariableRunWhateverItHolds) {
    struct Case {
        int32_t frames;
        int framesShown;  // frames that still show the old red
    };
    for (const Case c : {Case{INT32_MIN, 0}, Case{-1, 0}, Case{10, 8}, Case{INT32_MAX, 30}}) {
        TearDown();
        SetUp();
        GameVariables->variableSets[0].assign(3, 0);
        GameVariables->SetVariable(2000002, c.frames);
        Run(CommandListBuilder().Add({160, -1, 0, 2000002}).Build());
        Paint(kRed);
        Run(CommandListBuilder().Add({161}).Build());
        Paint(kBlue);
        Run(CommandListBuilder().Add({162}).Build());
        int shown = 0;
        for (int frame = 0; frame < 30; ++frame) {
            Frame();
            if (Pixel(320, 240) >> 16 > 0) ++shown;
        }
        EXPECT_EQ(shown, c.framesShown) << c.frames;
        EXPECT_EQ(GameSystemState.transitionActive != 0, c.frames == INT32_MAX) << c.frames;
        // The longest fade has barely begun.
        if (c.frames == INT32_MAX) {
            EXPECT_GE(Pixel(320, 240) >> 16, 250u);
        }
    }
}

}  // namespace

}  // namespace FrameCaptureTest
