// The sample game's first map, drawn by the game's own scene and presented,
// once on the software renderer and once on Direct3D 9 (with its shaders and
// on an adapter without them) in one process: what Direct3D 9 presented
// equals the software frame within the tolerances of the device comparisons.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DrawFixture.h"
#include "RendererFixture.h"
#include "SampleWorld.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Platform/D3D9.h"
#include "game/base/ErrorReport.h"
#include "game/data/Database.h"
#include "game/screen/GraphicCache.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "tools/gamegen/GameGen.h"

#include <SDL.h>

namespace {

using D3D11DrawTest::Compare;
using D3D11DrawTest::Tolerance;
using D3D9DrawTest::NameOf;
using D3D9DrawTest::Renderer;

constexpr int W = 640, H = 480;

// What one renderer made of the frame: the draw screen read back before the
// present, and (on Direct3D 9) the picture the present showed with its
// record.
struct Frame {
    std::vector<uint32_t> drawn, presented;
    Platform::D3D9PresentRecord record;
    std::string errors;
};

std::vector<uint32_t> Golden() {
    const std::string path = VODOV_SAMPLE_MAP_GOLDEN;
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

class SampleFrame : public D3D9DrawTest::RendererFixture {
protected:
    void SetUp() override {
        // The video subsystem stays up, so that the windows are made for GL
        // and Direct3D 9's presents reach them.
        static const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        (void)video;
        RendererFixture::SetUp();
    }
    void TearDown() override {
        Platform::SetD3D9PresentCapture(false);
        Platform::ClearLastD3D9Present();
        RendererFixture::TearDown();
    }
    // Starts the renderer in a 640 x 480 window, loads the sample game up to
    // its first map, draws the scene as a frame does (clear, scene) and
    // flips; then lets go of the game's graphs and of the graphics.
    bool DrawOn(Renderer renderer, Frame* frame) {
        if (!Start(renderer, 32, W, H)) return false;
        const bool device = renderer != Renderer::Software;
        if (device) {
            Platform::SetD3D9PresentCapture(true);
            Platform::ClearLastD3D9Present();
        }
        const std::string game = std::string(VODOV_TEST_BINARY_DIR) + "/sample-" + NameOf(renderer) + "/";
        std::filesystem::remove_all(game);
        bool ok = LoadSampleWorld(game, gamegen::SampleGame());
        EXPECT_TRUE(ok) << NameOf(renderer);
        if (ok) {
            auto scene = std::make_unique<GameScene>();
            scene->drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
            scene->ExecuteMapTransfer();
            EXPECT_EQ(CurrentMap.mapId, 0);
            LastErrorText.clear();
            EXPECT_EQ(VoDov::SetDrawTargetScreen(-2), 0);
            EXPECT_EQ(VoDov::ClearTargetScreenWhole(), 0);
            DrawScene(*scene);
            frame->errors = LastErrorText;
            frame->drawn = ReadScreen(W, H);
            EXPECT_EQ(VoDov::FlipScreen(), 0) << NameOf(renderer);
            if (device) {
                frame->presented.assign(size_t(W) * H, 0);
                if (!Platform::ReadLastD3D9Frame(frame->presented.data(), W, H)) frame->presented.clear();
                for (uint32_t& p : frame->presented) p &= 0xFFFFFF;
                Platform::ReadLastD3D9Present(&frame->record);
            }
            ClearGraphicCache();
            scene.reset();
        }
        CurrentMap = Game_Map();
        GamePlayer = Game_Player();
        SystemDatabase = Database();
        DataFolderPath.clear();
        Platform::SetD3D9PresentCapture(false);
        End();
        return ok;
    }
};

// Tiles and character chips are 1:1 copies; the characters' shadows and edges
// blend. As in the device comparisons of single draws: within 1 per channel,
// and at most one pixel in 64 beyond that where a sample falls on a texel
// edge (matched against the software pixel's neighbourhood).
constexpr Tolerance FrameTolerance = {1, 64, true};

TEST_F(SampleFrame, TheFirstMapPresentedThroughDirect3D9EqualsTheSoftwareFrame) {
    Frame soft;
    ASSERT_TRUE(DrawOn(Renderer::Software, &soft));
    EXPECT_EQ(soft.errors, "");
    // The software frame is the reviewed picture of the map drawing's tests.
    const std::vector<uint32_t> golden = Golden();
    ASSERT_EQ(golden.size(), size_t(W) * H);
    EXPECT_EQ(Compare("sample_map_soft_vs_golden", golden, soft.drawn, W, H, Tolerance{0, 0}), "");

    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D9Stages}) {
        Frame device;
        ASSERT_TRUE(DrawOn(renderer, &device)) << NameOf(renderer);
        const std::string name = std::string("sample_map_") + NameOf(renderer);
        EXPECT_EQ(device.errors, "") << name;
        ASSERT_EQ(device.record.Count, 1) << name << ": one present";
        EXPECT_TRUE(device.record.Source.left == 0 && device.record.Source.top == 0 &&
                    device.record.Source.right == W && device.record.Source.bottom == H)
            << name;
        EXPECT_TRUE(device.record.Destination.left == 0 && device.record.Destination.top == 0 &&
                    device.record.Destination.right == W && device.record.Destination.bottom == H)
            << name;
        EXPECT_FALSE(device.record.Linear) << name << ": 1:1 copy";
        ASSERT_EQ(device.presented.size(), size_t(W) * H) << name << ": no presented frame";
        EXPECT_EQ(Compare(name + "_drawn", soft.drawn, device.drawn, W, H, FrameTolerance), "");
        EXPECT_EQ(Compare(name + "_presented", soft.drawn, device.presented, W, H, FrameTolerance), "");
        // The present shows exactly what was drawn.
        EXPECT_EQ(Compare(name + "_drawn_vs_presented", device.drawn, device.presented, W, H, Tolerance{0, 0}), "");
    }
}

}  // namespace
