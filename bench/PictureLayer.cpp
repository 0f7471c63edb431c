// 200 pictures on a 640 x 480 software screen, one frame each iteration:
// 64 and 256 pixel sources, every other one turned, zoomed 50 to 300 %,
// blend kinds 0 to 4, a third with positive colours (a second, additive
// pass). Three ways in the same run:
//   PictureLayer  UpdatePictures and DrawPictureLayer(0), the game's path;
//   DirectDraws   the same draws made straight through the graphics core
//                 (blend state, brightness, stretched or rotated draw);
//   Pixman        the same images composited with pixman_image_composite32
//                 under the same affine transform (nearest filter): OVER,
//                 ADD and MULTIPLY where pixman has the blend, OVER for
//                 subtract and the inverted blend; the brightening pass as
//                 a second ADD.
// Run with SDL_VIDEODRIVER=dummy.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

using namespace VoDov;

namespace {

// The Scene constructor starts a software screen, makes two disc images and shows 200 pictures;
// the three benchmark functions then redraw that same set. Each image exists both as a library
// graph and as a pixman image with the same colours, and each picture's values are kept in Shown,
// so the direct draws and pixman can repeat what the picture layer was asked for. Get() builds the
// scene at first use, before timing, and its ok flag turns true only when the whole setup has
// succeeded, so each benchmark checks it first.
constexpr int kW = 640, kH = 480, kPictures = 200;
// About pi / 1800, turning tenths of a degree into radians: 900 gives about 1.5708, a quarter
// turn.
constexpr double kTenthDegree = 0.0017453292519444446;

struct Source {
    int size = 0;
    int whole = -1, cell = -1;
    // The pixman image below reads these pixels in place without a copy, so the vector must not be
    // resized once the image exists.
    std::vector<uint32_t> argb;
    pixman_image_t* image = nullptr;
};

// What one picture asks for, kept for the direct draws and pixman.
struct Shown {
    int source = 0;
    // Position is the picture's centre on the screen, zoom is in percent and angle in tenths of a
    // degree.
    int32_t x = 0, y = 0, zoom = 100, angle = 0, blend = 0;
    bool bright = false;
};

struct Scene {
    bool ok = false;
    Source sources[2];
    std::vector<Shown> shown;
    pixman_image_t* screen = nullptr;
    // Backing memory of the pixman screen, which holds only a pointer to it.
    std::vector<uint32_t> screenPixels = std::vector<uint32_t>(static_cast<size_t>(kW) * kH);

    void AddSource(Source& s, int size, const std::string& name) {
        s.size = size;
        s.argb.resize(static_cast<size_t>(size) * size);
        BASEIMAGE image = {};
        CreateXRGB8BaseImage(size, size, &image);
        // The square of half the size, so the disc touches the image edges: 64 gives 1024, which
        // is 32 squared.
        const int r2 = size * size / 4;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int dx = x - size / 2, dy = y - size / 2;
                // The remainder is taken before the base colour is added and folds large x values
                // back under 24 bits. At the centre of the 64-pixel image, x = y = 32 gives
                // 0x604000, and with the base 0x807040.
                const uint32_t c = dx * dx + dy * dy < r2 ? 0x203040u + static_cast<uint32_t>((x * 3) << 16 | (y * 2) << 8 |
                                                                                                 ((x ^ y) & 0x3F)) % 0xFFFFFF
                                                          : 0u;
                // Pixels outside the disc become fully transparent and those inside opaque. A
                // carry above bit 23 vanishes under the alpha bits here and in the channel masks
                // below, so both images get the same colour.
                s.argb[static_cast<size_t>(y) * size + x] = c == 0 ? 0 : 0xFF000000u | c;
                PutImagePixel(&image, x, y, c >> 16 & 255, c >> 8 & 255, c & 255, 255);
            }
        s.whole = GraphFromBaseImage(&image);
        FreeImageBuffer(&image);
        s.cell = CreateSubGraph(0, 0, size, size, s.whole);
        s.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, s.argb.data(), size * 4);
        pixman_image_set_filter(s.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        // The picture cache entry a show of `name` finds.
        PictureGraphicCache& cache = GamePictureGraphicCache;
        // These lists run in parallel, so each one gets exactly one entry per image; leaving one
        // out would shift the later entries against each other.
        cache.names.push_back(name);
        cache.divisionX.push_back(1);
        cache.divisionY.push_back(1);
        cache.baseGraphs.push_back(s.whole);
        cache.patternGraphs.push_back({s.cell});
        cache.cellWidths.push_back(size);
        cache.cellHeights.push_back(size);
    }

    Scene() {
        // The zero keeps a driver already chosen in the environment. This has to come before the
        // window system starts.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        SetWaitForVSync(0);
        SetRunWhileInactive(1);
        const std::string caption = "VoDovPictureLayerBench" + std::to_string(getpid());
        const std::u16string wide(caption.begin(), caption.end());
        SetWindowCaptionWide(wide.c_str());
        SetScreenMode(kW, kH, 32, 0);
        if (StartWindowSystem() != 0 || StartGraphicsSystem() != 0) return;
        SetDrawTargetScreen(-2);
        ConstructBasicDataDefaults();
        // Makes sure that the write to entry 15 is in range.
        if (GameBasicData.numberSettings.size() < 21) GameBasicData.numberSettings.resize(21);
        GameBasicData.numberSettings[15] = 306;
        ScreenWidth = kW, ScreenHeight = kH, WindowMagnification = 1, FrameStep = 1;
        GameScreenState = ScreenState();
        UsePlainPictureMovieCalls();
        AddSource(sources[0], 64, "bench64");
        AddSource(sources[1], 256, "bench256");
        // All values follow from the index, so each run shows the same set. Picture 7, for
        // example, uses the 256-pixel image at (39, 371), zoom 58, turned 147.7 degrees, with
        // blend kind 2 and no brightening.
        for (int i = 0; i < kPictures; ++i) {
            Shown s;
            s.source = i % 4 == 3 ? 1 : 0;
            s.x = (i * 97) % kW;
            s.y = (i * 53) % kH;
            s.zoom = 50 + (i * 37) % 251;
            s.angle = i % 2 == 1 ? (i * 211) % 3600 : 0;
            s.blend = i % 5;
            s.bright = i % 3 == 0;
            shown.push_back(s);
            const int32_t colour = s.bright ? 150 * 65536 + 150 * 256 + 150 : kPictureNeutralColour;
            ShowPictureRange(i + 1, i + 1, 1, 1, s.x, s.y, 1, 255, s.blend, 0, s.zoom, s.zoom, s.angle, 1, colour, 0,
                             0, s.source == 1 ? "bench256" : "bench64", 0);
        }
        UpdatePictures();
        // The benchmarks report kPictures items per pass, so a scene with a different number of
        // pictures is refused.
        if (GamePictures.size() != static_cast<size_t>(kPictures)) return;
        screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screenPixels.data(), kW * 4);
        ok = true;
    }
    // Also runs after a constructor that returned early, hence the null checks. The images are
    // released while the pixel vectors they point into still exist, and the pictures are cleared
    // before the graphics system ends.
    ~Scene() {
        if (screen != nullptr) pixman_image_unref(screen);
        for (Source& s : sources)
            if (s.image != nullptr) pixman_image_unref(s.image);
        GamePictures.Clear(true);
        EndGraphicsSystem();
        StopWindowSystem();
    }
};

Scene& Get() {
    static Scene scene;
    return scene;
}

int CoreBlendMode(int32_t blend) {
    // Indexed by the picture's blend kind; the clamp keeps the index inside the table. Kind 1
    // gives mode 2, the mode the brightening pass also uses.
    static constexpr int kModes[5] = {1, 2, 3, 11, 10};
    return kModes[std::clamp(blend, 0, 4)];
}

void PictureLayer(benchmark::State& state) {
    Scene& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    for (auto _ : state) {
        UpdatePictures();
        DrawPictureLayer(0);
        // Makes the compiler treat the written memory as read, so the drawing cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}

void DirectDraws(benchmark::State& state) {
    Scene& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    for (auto _ : state) {
        for (const Shown& p : s.shown) {
            const Source& src = s.sources[p.source];
            // Half the zoomed size, which leads from the centre to the corner: a 64-pixel image at
            // 50 % centred on x = 97 has half 16 and spans 81 to 113.
            const double half = src.size * 0.5 * p.zoom / 100;
            const int left = static_cast<int>(p.x - half), top = static_cast<int>(p.y - half);
            const int right = static_cast<int>(left + src.size * p.zoom / 100.0);
            const int bottom = static_cast<int>(top + src.size * p.zoom / 100.0);
            // Called up to twice per picture under different draw states. An upright picture is
            // given by its edges, a turned one by its centre, source pivot, scale and radians.
            auto draw = [&] {
                if (p.angle == 0)
                    DrawGraphStretched(left, top, right, bottom, src.cell, 1);
                else
                    DrawGraphRotatedScaledXYFast(p.x, p.y, src.size / 2.0f, src.size / 2.0f, p.zoom * 0.01f,
                                                 p.zoom * 0.01f, static_cast<float>(p.angle * kTenthDegree), src.cell,
                                                 1, 0, 0);
            };
            SetDrawBlendState(CoreBlendMode(p.blend), 255);
            SetDrawBrightRGB(255, 255, 255);
            draw();
            if (p.bright) {
                SetDrawBrightRGB(127, 127, 127);
                SetDrawBlendState(2, 255);
                draw();
            }
        }
        // Puts the neutral state back so that the next pass, or another benchmark, does not
        // inherit the last picture's blend or brightness.
        SetDrawBlendState(0, 255);
        SetDrawBrightRGB(255, 255, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}

void Pixman(benchmark::State& state) {
    Scene& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    // One composite call worked out ahead of the timing, so the loop pays for setting the
    // transform and compositing but not for the trigonometry.
    struct Op {
        pixman_image_t* image;
        pixman_transform_t transform;
        pixman_op_t op;
        int x, y, w, h;
        bool bright;
    };
    std::vector<Op> ops;
    for (const Shown& p : s.shown) {
        const Source& src = s.sources[p.source];
        const double a = p.angle * kTenthDegree, z = p.zoom / 100.0;
        pixman_f_transform forward, reverse;
        pixman_f_transform_init_identity(&forward);
        pixman_f_transform_init_identity(&reverse);
        // The order matters: the image centre moves to the origin, is zoomed and turned there, and
        // only then moves to the picture's place. Turning after the last move would swing the
        // picture round the screen corner.
        pixman_f_transform_translate(&forward, &reverse, -src.size / 2.0, -src.size / 2.0);
        pixman_f_transform_scale(&forward, &reverse, z, z);
        pixman_f_transform_rotate(&forward, &reverse, std::cos(a), std::sin(a));
        pixman_f_transform_translate(&forward, &reverse, p.x, p.y);
        // The four transformed corners give the box to composite. An upright 64-pixel image at 100
        // % centred on 100 spans 68 to 132.
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (double cx : {0.0, static_cast<double>(src.size)})
            for (double cy : {0.0, static_cast<double>(src.size)}) {
                double out[2];
                for (int r = 0; r < 2; ++r) out[r] = forward.m[r][0] * cx + forward.m[r][1] * cy + forward.m[r][2];
                x0 = std::min(x0, out[0]), x1 = std::max(x1, out[0]), y0 = std::min(y0, out[1]), y1 = std::max(y1, out[1]);
            }
        // Rounding outwards keeps partly covered pixels, and the clamp keeps the box on the
        // screen.
        const int left = std::max(0, static_cast<int>(std::floor(x0))), top = std::max(0, static_cast<int>(std::floor(y0)));
        const int right = std::min(kW, static_cast<int>(std::ceil(x1))), bottom = std::min(kH, static_cast<int>(std::ceil(y1)));
        if (left >= right || top >= bottom) continue;
        Op op{src.image, {}, PIXMAN_OP_OVER, left, top, right - left, bottom - top, p.bright};
        // Pixman looks up a source point for each screen pixel, so it needs the reverse transform,
        // here converted to fixed point.
        pixman_transform_from_pixman_f_transform(&op.transform, &reverse);
        if (p.blend == 1) op.op = PIXMAN_OP_ADD;
        if (p.blend == 3) op.op = PIXMAN_OP_MULTIPLY;
        ops.push_back(op);
    }
    for (auto _ : state) {
        for (const Op& op : ops) {
            // The transform belongs to the image, and many pictures share one image, so it must be
            // set again before each composite.
            pixman_image_set_transform(op.image, &op.transform);
            // The source origin equals the screen origin because the transform takes screen
            // coordinates; zeros there would shift the picture's content.
            pixman_image_composite32(op.op, op.image, nullptr, s.screen, op.x, op.y, 0, 0, op.x, op.y, op.w, op.h);
            if (op.bright)
                pixman_image_composite32(PIXMAN_OP_ADD, op.image, nullptr, s.screen, op.x, op.y, 0, 0, op.x, op.y,
                                         op.w, op.h);
        }
        benchmark::ClobberMemory();
    }
    // The images outlive this function, so they are left without the last picture's transform.
    for (Source& src : s.sources) pixman_image_set_transform(src.image, nullptr);
    state.SetItemsProcessed(state.iterations() * kPictures);
}

}  // namespace

BENCHMARK(PictureLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectDraws)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pixman)->Unit(benchmark::kMicrosecond);
