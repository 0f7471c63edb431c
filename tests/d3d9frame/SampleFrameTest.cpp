// The sample game's loading screen and first map (bare, then with its
// welcome banner), drawn by the game's own loading screen, scene and
// picture layer and presented, once on the software renderer and
// once on Direct3D 9 (with its shaders and on an adapter without them) in one
// process: what Direct3D 9 presented equals the software frame within the
// tolerances of the device comparisons.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "PresentedFrames.h"
#include "RendererFixture.h"
#include "SampleWorld.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Platform/D3D9.h"
#include "game/base/ErrorReport.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "game/shell/LoadingScreen.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"

#include <SDL.h>

namespace {

using D3D11DrawTest::Compare;
using D3D11DrawTest::Tolerance;
using D3D9DrawTest::NameOf;
using D3D9DrawTest::Renderer;

constexpr int W = 640, H = 480;

// What one renderer made of the frame: the draw screen read back (before the
// flip, except for the loading screen, which flips by itself), and (on
// Direct3D 9) the picture the present showed with its record.
struct Frame {
    std::vector<uint32_t> drawn, presented;
    Platform::D3D9PresentRecord record;
    std::string errors;
};

std::vector<uint32_t> Golden(const std::string& path) {
    VoDov::BASEIMAGE image = {};
    std::vector<uint32_t> pixels;
    if (VoDov::LoadBaseImageWithDefaults(std::u16string(path.begin(), path.end()).c_str(), nullptr, 0, 0, 0, 0, 1,
                                         &image, nullptr, nullptr) != 0)
        return pixels;
    if (image.Width == W && image.Height == H) {
        pixels.resize(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int r = 0, g = 0, b = 0, a = 0;
                VoDov::GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a);
                pixels[size_t(y) * W + x] = uint32_t(r << 16 | g << 8 | b);
            }
    }
    VoDov::FreeImageBuffer(&image);
    return pixels;
}

class SampleFrame : public PresentedFrames {
protected:
    // Starts the renderer in a 640 x 480 window, loads the sample game (with
    // its loading images, as the generator writes it for the player) up to
    // its first map and takes each shot: the loading screen at the given
    // steps (each draws and flips), then the scene as a frame draws it
    // (clear, scene, flip), then the scene with the welcome banner picture
    // over it. Then lets go of the game's graphs and of the
    // graphics. The frames come in that order.
    bool DrawOn(Renderer renderer, const std::vector<int>& loadingSteps, std::vector<Frame>* frames,
                int depth = 32) {
        frames->clear();
        if (!Start(renderer, depth, W, H)) return false;
        // As the game's start-up sets it: images without alpha are opaque.
        VoDov::SetGraphicsFlagC(0);
        const bool device = renderer != Renderer::Software;
        if (device) Platform::SetD3D9PresentCapture(true);
        // The draw screen is read between draw and flip (the loading screen
        // flips by itself: there it is read after the flip).
        auto shot = [&](const std::function<void()>& draw, const std::function<int()>& flip) {
            Frame frame;
            if (device) Platform::ClearLastD3D9Present();
            LastErrorText.clear();
            draw();
            frame.drawn = ReadScreen(W, H);
            EXPECT_EQ(flip(), 0) << NameOf(renderer);
            frame.errors = LastErrorText;
            if (device) {
                frame.presented.assign(size_t(W) * H, 0);
                if (!Platform::ReadLastD3D9Frame(frame.presented.data(), W, H)) frame.presented.clear();
                for (uint32_t& p : frame.presented) p &= 0xFFFFFF;
                Platform::ReadLastD3D9Present(&frame.record);
            }
            frames->push_back(std::move(frame));
        };
        const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/sample-" + NameOf(renderer) + "/";
        std::filesystem::remove_all(game);
        gamegen::GameDescription sample = gamegen::SampleGame();
        gamegen::NameLoadingImages(sample);
        bool ok = LoadSampleWorld(game, sample) && gamegen::WriteLoadingImages(game + "Data/");
        EXPECT_TRUE(ok) << NameOf(renderer);
        std::unique_ptr<GameScene> scene;
        if (ok) {
            ShellGraphics = DefaultShellGraphics();
            DrawLoadingScreen(-1000);
            for (int step : loadingSteps)
                shot([step] { DrawLoadingScreen(step); }, [] { return 0; });
            DrawLoadingScreen(-999);
            scene = std::make_unique<GameScene>();
            scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
            scene->ExecuteMapTransfer();
            EXPECT_EQ(CurrentMap.mapId, 0);
            shot(
                [&] {
                    EXPECT_EQ(VoDov::SetDrawTargetScreen(-2), 0);
                    EXPECT_EQ(VoDov::ClearTargetScreenWhole(), 0);
                    DrawScene(*scene);
                },
                [] { return VoDov::FlipScreen(); });
            // The welcome event's command that shows the banner picture over
            // the map: the frame the player shows after the title choice.
            GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
            GameVariables->variableSets[0].assign(100, 0);
            GamePictures.Clear(true);
            const CommonEvent* welcome = nullptr;
            for (const CommonEvent& e : sample.commonEvents)
                if (e.name == "Welcome") welcome = &e;
            EXPECT_NE(welcome, nullptr);
            if (welcome != nullptr) {
                Game_Interpreter shows;
                shows.Clear(true);
                for (const EventCommand& c : welcome->commands)
                    if (shows.ownCommands.empty() && c.args.size() > 2 && c.args[0] == 150 && c.args[1] == 0 &&
                        c.args[2] == 1)
                        shows.ownCommands = {c};
                shows.StartOwnList(0, -1);
                shows.Update();
                EXPECT_NE(GamePictures.Find(1), nullptr);
                UpdatePictures();
                shot(
                    [&] {
                        EXPECT_EQ(VoDov::ClearTargetScreenWhole(), 0);
                        DrawScene(*scene);
                        DrawPictureLayer(0);
                    },
                    [] { return VoDov::FlipScreen(); });
            }
        }
        ForgetSampleWorld(scene);
        Platform::SetD3D9PresentCapture(false);
        End();
        VoDov::SetGraphicsFlagC(1);
        return ok;
    }
};

// The device comparisons of single draws allow 1 per channel where a draw
// blends (the software renderer divides by 256) and, where a sample falls on
// a texel edge, one pixel in 64 beyond that. These frames need no such
// pixels: the fades and the added bar differ by at most 1, the map's tiles
// and characters not at all.
constexpr Tolerance FrameTolerance = {1, 0};

TEST_F(SampleFrame, TheLoadingScreenAndTheFirstMapPresentedThroughDirect3D9EqualTheSoftwareFrames) {
    // Fading in at half, the bar half full (added over the screen), the full
    // bar fading out at half; then the map.
    const std::vector<int> steps = {-50, 50, 150};
    const std::vector<std::string> names = {"loading_fade_in", "loading_half", "loading_fade_out", "sample_map",
                                            "welcome_banner"};
    std::vector<Frame> soft;
    ASSERT_TRUE(DrawOn(Renderer::Software, steps, &soft));
    ASSERT_EQ(soft.size(), names.size());
    for (const Frame& f : soft) EXPECT_EQ(f.errors, "");
    // The loading images were found: the warm bar lies in its frame once the
    // progress is shown (half of it at 50), and the fade-in is darker.
    const size_t barLeft = size_t(408) * W + 150, barRight = size_t(408) * W + 480, clear = size_t(100) * W + 100;
    EXPECT_LT(soft[0].drawn[barLeft] >> 16, 0x80u);
    EXPECT_GE(soft[1].drawn[barLeft] >> 16, 0xF0u);
    EXPECT_LT(soft[1].drawn[barRight] >> 16, 0x80u);
    EXPECT_GE(soft[2].drawn[barRight] >> 16, 0x70u);  // the full bar under the half fade
    EXPECT_LT(soft[0].drawn[clear] & 0xFF, soft[1].drawn[clear] & 0xFF);
    // The software frames are the reviewed pictures of the map drawing's and
    // the banner's tests.
    const std::vector<uint32_t> map = Golden(VODOV_SAMPLE_MAP_GOLDEN), banner = Golden(VODOV_WELCOME_BANNER_GOLDEN);
    ASSERT_EQ(map.size(), size_t(W) * H);
    ASSERT_EQ(banner.size(), size_t(W) * H);
    EXPECT_EQ(Compare("sample_map_soft_vs_golden", map, soft[3].drawn, W, H, Tolerance{0, 0}), "");
    EXPECT_EQ(Compare("welcome_banner_soft_vs_golden", banner, soft[4].drawn, W, H, Tolerance{0, 0}), "");

    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D9Stages}) {
        std::vector<Frame> device;
        ASSERT_TRUE(DrawOn(renderer, steps, &device)) << NameOf(renderer);
        ASSERT_EQ(device.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string name = names[i] + "_" + NameOf(renderer);
            const Frame& d = device[i];
            EXPECT_EQ(d.errors, "") << name;
            ASSERT_EQ(d.record.Count, 1) << name << ": one present";
            EXPECT_TRUE(d.record.Source.left == 0 && d.record.Source.top == 0 && d.record.Source.right == W &&
                        d.record.Source.bottom == H)
                << name;
            EXPECT_TRUE(d.record.Destination.left == 0 && d.record.Destination.top == 0 &&
                        d.record.Destination.right == W && d.record.Destination.bottom == H)
                << name;
            EXPECT_FALSE(d.record.Linear) << name << ": 1:1 copy";
            ASSERT_EQ(d.presented.size(), size_t(W) * H) << name << ": no presented frame";
            EXPECT_EQ(Compare(name + "_presented", soft[i].drawn, d.presented, W, H, FrameTolerance), "");
        }
        // The map's present shows exactly what was drawn.
        EXPECT_EQ(Compare("sample_map_" + std::string(NameOf(renderer)) + "_drawn_vs_presented", device[3].drawn,
                          device[3].presented, W, H, Tolerance{0, 0}),
                  "");
    }
}

// At 16 bits the device's textures keep 5 bits of green where the software
// screen keeps 6, and the device widens channels by repeating their top bits
// where the software renderer shifts: as in the device comparisons, the
// frames are compared at 5 bits a channel, blends within one step of it.
TEST_F(SampleFrame, AtSixteenBitsTheFramesPresentedThroughDirect3D9EqualTheSoftwareFramesAtFiveBitsAChannel) {
    const std::vector<int> steps = {-50, 50};
    const std::vector<std::string> names = {"loading_fade_in_16", "loading_half_16", "sample_map_16",
                                            "welcome_banner_16"};
    auto fiveBits = [](std::vector<uint32_t> image) {
        for (uint32_t& p : image) p &= 0xF8F8F8u;
        return image;
    };
    std::vector<Frame> soft, device;
    ASSERT_TRUE(DrawOn(Renderer::Software, steps, &soft, 16));
    ASSERT_EQ(soft.size(), names.size());
    ASSERT_TRUE(DrawOn(Renderer::Direct3D9, steps, &device, 16));
    ASSERT_EQ(device.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(device[i].record.Count, 1) << names[i];
        ASSERT_EQ(device[i].presented.size(), size_t(W) * H) << names[i] << ": no presented frame";
        EXPECT_EQ(Compare(names[i] + "_d3d9_presented", fiveBits(soft[i].drawn), fiveBits(device[i].presented), W,
                          H, Tolerance{8, 0}),
                  "");
    }
}

}  // namespace
