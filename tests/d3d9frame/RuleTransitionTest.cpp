// A screen transition through a rule image as the game runs it: the sample
// game's events choose the transition image of the system database, keep the
// screen, show a picture over the whole map and start the transition; the
// game's frames then draw it. Half-way, the frame presented through
// Direct3D 9 (with its shaders and through the fixed-function stages) shows
// both pictures split by the rule, as the software renderer's frame does.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "PresentedFrames.h"
#include "RendererFixture.h"
#include "SampleWorld.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Platform/D3D9.h"
#include "game/base/ErrorReport.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "tools/gamegen/CommandListBuilder.h"
#include "tools/gamegen/GameGen.h"

namespace RuleTransitionTest {
namespace {

using D3D11DrawTest::Compare;
using D3D11DrawTest::Tolerance;
using D3D9DrawTest::NameOf;
using D3D9DrawTest::Renderer;

constexpr int W = 640, H = 480;
// The new picture: one colour over the whole screen.
constexpr uint32_t Cover = 0xE04020;
constexpr int Frames = 20;

// The sample game with a transition image (entry 0 of the system database's
// transition images): dark on the left, bright on the right, so that the old
// screen gives way from the left; a picture to cover the map; and the
// villager standing still, so that every renderer's frames show the same map.
gamegen::GameDescription RuleGame() {
    gamegen::GameDescription game = gamegen::SampleGame();
    std::vector<uint8_t> rule, cover;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t v = uint8_t(x * 255 / (W - 1));
            rule.insert(rule.end(), {v, v, v});
            cover.insert(cover.end(), {uint8_t(Cover >> 16), uint8_t(Cover >> 8), uint8_t(Cover)});
        }
    game.images.push_back({"Picture/Rule.png", W, H, rule});
    game.images.push_back({"Picture/Cover.png", W, H, cover});
    game.systemDatabase.types.at(11).entries.at(0).strings = {"Picture/Rule.png"};
    // No music: no sound output is started here.
    game.systemDatabase.types.at(0).entries.at(0).numbers.at(0) = -2;
    MapEventData& villager = game.maps.at(0).second.events.at(0);
    villager.pages[0].route.moveType = 0;
    villager.pages[0].route.commands.clear();
    return game;
}

class RuleTransition : public PresentedFrames {
protected:
    struct Run {
        std::vector<uint32_t> before;     // the map, the frame before the commands
        std::vector<uint32_t> halfway;    // the frame half-way through the transition
        std::vector<uint32_t> presented;  // that frame as Direct3D 9 presented it
        std::string errors;
    };

    // Plays the game on the renderer: a frame of the map, then the frames of
    // the transition the events start, up to the one half-way through it.
    bool Play(Renderer renderer, Run* run) {
        if (!Start(renderer, 32, W, H)) return false;
        // As the game's start-up sets it: images without alpha are opaque.
        VoDov::SetGraphicsFlagC(0);
        const bool device = renderer != Renderer::Software;
        if (device) Platform::SetD3D9PresentCapture(true);
        const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/rule-transition-" + NameOf(renderer) + "/";
        std::filesystem::remove_all(game);
        const bool ok = LoadSampleWorld(game, RuleGame());
        EXPECT_TRUE(ok) << NameOf(renderer);
        std::unique_ptr<GameScene> scene;
        if (ok) {
            LastErrorText.clear();
            ShellGraphics = DefaultShellGraphics();
            GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
            GameVariables->variableSets[0].assign(100, 0);
            GamePictures.Clear(true);
            GameSystemState.RemakeTransitionScreens();
            FrameCounter = 0;
            scene = std::make_unique<GameScene>();
            scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
            scene->ExecuteMapTransfer();
            auto frame = [&] {
                scene->drawMark = 1;
                scene->drawAccumulator = 1.0f;
                UpdateAndDrawFrame(*scene);
            };
            frame();
            run->before = ReadScreen(W, H);
            EXPECT_EQ(VoDov::FlipScreen(), 0);
            // The events: transition image 0 over the frames, the screen
            // kept, the picture over it, the transition started.
            Game_Interpreter& events = GameScreenState.systemInterpreter;
            events.ownCommands = CommandListBuilder()
                                     .Add({160, 0, Frames})
                                     .Add({161})
                                     .Add({150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"Picture/Cover.png"})
                                     .Add({162})
                                     .Build();
            events.StartOwnList(-1, -1);
            auto halfway = [] {
                return GameSystemState.transitionActive && GameSystemState.transitionFramesLeft <= Frames / 2;
            };
            for (int n = 0; n < Frames && !halfway(); ++n) {
                if (n > 0) {
                    EXPECT_EQ(VoDov::FlipScreen(), 0);
                }
                frame();
            }
            EXPECT_EQ(GameSystemState.transitionFramesLeft, Frames / 2) << NameOf(renderer);
            EXPECT_EQ(GameSystemState.transitionKind, 0) << NameOf(renderer) << ": a rule transition";
            run->halfway = ReadScreen(W, H);
            if (device) Platform::ClearLastD3D9Present();
            EXPECT_EQ(VoDov::FlipScreen(), 0);
            if (device) {
                run->presented.assign(size_t(W) * H, 0);
                if (!Platform::ReadLastD3D9Frame(run->presented.data(), W, H)) run->presented.clear();
                for (uint32_t& p : run->presented) p &= 0xFFFFFF;
            }
            run->errors = LastErrorText;
        }
        ForgetSampleWorld(scene);
        Platform::SetD3D9PresentCapture(false);
        End();
        VoDov::SetGraphicsFlagC(1);
        return ok;
    }
};

// Per channel, the largest difference of two colours.
int Distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int(a >> shift & 255) - int(b >> shift & 255)));
    return most;
}

// Half-way the border lies at the middle of the rule's values: the columns
// whose rule is clearly darker show the picture, those clearly brighter
// still the map as it was (within the 2 steps that the software renderer's
// full weight of 255 in 256 takes off); only the band of the soft border
// between them (a range of 64 values, columns 230 to 410 here) mixes the two.
std::string Split(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& before) {
    if (frame.size() != size_t(W) * H || before.size() != frame.size()) return "no frame";
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3) {
            const size_t i = size_t(y) * W + x;
            std::ostringstream where;
            where << "(" << x << ", " << y << ") shows " << std::hex << frame[i];
            if (x < 230 && Distance(frame[i], Cover) > 2) return where.str() + ", not the new picture";
            if (x > 410 && Distance(frame[i], before[i]) > 2)
                return where.str() + ", not the old screen's " + [&] {
                    std::ostringstream c;
                    c << std::hex << before[i];
                    return c.str();
                }();
        }
    return "";
}

TEST_F(RuleTransition, HalfWayTheFramePresentedThroughDirect3D9ShowsBothScreensSplitByTheRule) {
    Run soft;
    ASSERT_TRUE(Play(Renderer::Software, &soft));
    EXPECT_EQ(soft.errors, "");
    EXPECT_EQ(Split(soft.halfway, soft.before), "") << "software";
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D9Stages}) {
        const std::string name = std::string("rule_transition_") + NameOf(renderer);
        Run device;
        ASSERT_TRUE(Play(renderer, &device)) << name;
        EXPECT_EQ(device.errors, "") << name;
        ASSERT_EQ(device.presented.size(), size_t(W) * H) << name << ": no presented frame";
        EXPECT_EQ(Split(device.presented, device.before), "") << name;
        // The map before the transition is the software renderer's; in the
        // border's band the two weigh the rule's values by their own
        // constants, a few steps apart.
        EXPECT_EQ(Compare(name + "_before", soft.before, device.before, W, H, Tolerance{0, 0}), "");
        EXPECT_EQ(Compare(name + "_presented", soft.halfway, device.presented, W, H, Tolerance{8, 0}), "");
    }
}

}  // namespace
}  // namespace RuleTransitionTest
