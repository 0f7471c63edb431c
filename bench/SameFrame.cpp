// One and the same 640 x 480 map frame, drawn and presented on the software
// renderer, on Direct3D 11 and on Direct3D 9 in the same run:
//   - three tile layers of 32 x 32 chips (the game's tile drawing, with
//     autotiles on the middle layer),
//   - 60 characters (the game's character sprites),
//   - 10 turned and zoomed pictures (the game's picture layer),
//   - a translucent window (a nine-part skin drawn alpha-blended, as the
//     game's choice window draws it),
//   - 200 glyphs, one character per call with a font handle, as the game's
//     message text draws them,
//   - a flash (a full-screen alpha-blended colour, as the game draws it),
// then FlipScreen. Every image is generated here. Each back end reports the
// frame time in milliseconds ("frame ms"), its share of the 16.6 ms frame
// ("of 16.6 ms"), and the hardware back ends the device draws per frame and
// how many times faster than the software renderer ("x software") and, for
// Direct3D 9, than Direct3D 11 ("x direct3d11") they drew the frame.
// Run with SDL_VIDEODRIVER=offscreen. With SAME_FRAME_PNG_DIR set, the first
// frame of each back end is saved there as sameframe-<back end>.png and a
// 64 x 48 grid of its pixels is compared with the software renderer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/D3D9.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/shell/FrameUpdate.h"
#include "BenchScreen.h"

using namespace VoDov;

namespace {

constexpr int kT = 32, kW = 640, kH = 480;
constexpr int kCharacters = 60, kPictures = 10, kGlyphLines = 5, kGlyphsPerLine = 40;
constexpr double kFrameBudgetMs = 16.6;

enum BackEnd { Software, Direct3D11, Direct3D9, BackEnds };
const char* const kBackEndNames[BackEnds] = {"software", "direct3d11", "direct3d9"};
double FrameMs[BackEnds] = {};

// 40 characters a line; five lines give the 200 glyphs.
const char kLine[] = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじ";

bool Start(BackEnd backEnd) {
    // The GL driver stays loaded between the starts of the run.
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    // Nothing of an earlier back end's start may carry over.
    D3D11Adapters = D3D11AdapterList{};
    D3D9 = D3D9BackEndObjects{};
    D3D9Info = D3D9DeviceInfo{};
    GraphicsDrawState = DrawState{};
    bench_screen::Prepare(backEnd == Direct3D11);
    // A window of its own for each start, as a new run of the game has (a
    // Direct3D 9 device on the window that a Direct3D 11 swap chain had
    // presented to read back black).
    static Platform::HWND window = nullptr;
    if (window != nullptr) Platform::DestroyWindow(window);
    bench_screen::Window();
    window = Platform::CreateWindowExW(0, u"BenchScreen", u"bench", Platform::WS_POPUP, 0, 0, kW, kH, nullptr, nullptr,
                                       nullptr, nullptr);
    WinData.MainWindow = window;
    Platform::SetLibraryHidden("d3d9.dll", backEnd != Direct3D9);
    LibraryStarted = 0;
    GraphicsApiType = 0;
    if (backEnd == Direct3D9) SetUseDirect3D9Ex(1);
    SetWaitForVSync(0);
    StartBaseImageSystem();
    SelectCharCodeFormat(CharFormatUtf8);
    const int wanted = backEnd == Direct3D11 ? 2 : backEnd == Direct3D9 ? 1 : 0;
    return StartGraphicsSystem() == 0 && GraphicsApiType == wanted;
}

uint64_t DeviceDraws(BackEnd backEnd) {
    if (backEnd == Direct3D11) return Platform::GetD3D11CallCounts().Draws;
    if (backEnd == Direct3D9 && D3D9.Device != nullptr) return Platform::GetD3D9DrawCount(D3D9.Device);
    return 0;
}

// A graph of w x h from fill(x, y) -> 0xRRGGBB, black (0) as the
// transparent colour.
template <typename Fill>
int MakeGraph(int w, int h, Fill fill) {
    BASEIMAGE image = {};
    CreateXRGB8BaseImage(w, h, &image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y) & 0xFFFFFF;
            PutImagePixel(&image, x, y, c >> 16, (c >> 8) & 255, c & 255, 255);
        }
    const int graph = GraphFromBaseImage(&image);
    FreeImageBuffer(&image);
    return graph;
}

// The whole graph, then its cells row by row, as the game's caches hold them.
std::vector<int32_t> Cut(int whole, int w, int h, int columns, int rows) {
    std::vector<int32_t> list{whole};
    const int cw = w / columns, ch = h / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) list.push_back(CreateSubGraph(c * cw, r * ch, cw, ch, whole));
    return list;
}

template <typename Fill>
void AddMapImage(const std::string& name, int w, int h, int columns, int rows, Fill fill) {
    GraphicCache& cache = GameGraphicCache;
    cache.index[name] = static_cast<int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    cache.handles.push_back(Cut(MakeGraph(w, h, fill), w, h, columns, rows));
}

// Everything the frame draws, made after the back end has started and
// released before it ends.
struct Scene {
    bool ok = false;
    std::vector<Game_Character> characters;
    std::vector<CharacterSprite> sprites;
    TilesetGraphics* tiles = nullptr;
    std::vector<int32_t> skin;
    int font = -1;
    std::vector<std::string> glyphs;
    uint32_t textColour = 0, edgeColour = 0;

    Scene() {
        ConstructBasicDataDefaults();
        GameBasicData.settingBytes[0] = kT;
        GameBasicData.settingBytes[5] = 0;
        if (GameBasicData.numberSettings.size() < 21) GameBasicData.numberSettings.resize(21);
        GameBasicData.numberSettings[15] = 306;
        GameTileSize = kT, ScreenWidth = kW, ScreenHeight = kH, WindowMagnification = 1, FrameStep = 1;
        SoftModeFlag = 0;
        GameScreenState = ScreenState();
        MapGraphics = DefaultMapGraphics();
        ShellGraphics = DefaultShellGraphics();
        GameGraphicCache = GraphicCache();
        GamePictureGraphicCache = PictureGraphicCache();
        UsePlainPictureMovieCalls();

        // Map chips: 8 ground chips and 8 keyed-out upper chips; an autotile.
        AddMapImage("tiles", 8 * kT, 2 * kT, 8, 2, [](int x, int y) -> uint32_t {
            const int chip = (y / kT) * 8 + x / kT, u = x % kT, v = y % kT;
            if (chip >= 8) return ((u - 16) * (u - 16) + (v - 16) * (v - 16) < 150) ? 0x208030u + chip : 0u;
            return 0x306020u + static_cast<uint32_t>(chip * 0x101010 + ((u ^ v) & 7));
        });
        AddMapImage("water", 3 * kT, 5 * kT, 6, 10, [](int x, int y) -> uint32_t {
            return ((x / 4 + y / 4) % 3 != 0) ? 0u : 0x2050C0u + static_cast<uint32_t>(y / kT * 0x101000);
        });
        AddMapImage("hero", 6 * kT, 4 * kT, 6, 4, [](int x, int y) -> uint32_t {
            const int u = x % kT, v = y % kT;
            return (u > 8 && u < 24 && v > 2) ? 0x3060D0u + static_cast<uint32_t>(v * 0x050300) : 0u;
        });
        CurrentMap = Game_Map();
        CurrentMap.data.header.width = 20;
        CurrentMap.data.header.height = 15;
        for (TileLayer& layer : CurrentMap.data.layers) layer.assign(20, std::vector<int32_t>(15, 100000));
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y) {
                CurrentMap.data.layers[0][x][y] = (x + y) % 8;
                if ((x + 2 * y) % 3 != 0) CurrentMap.data.layers[1][x][y] = 201234 + ((x * 3 + y) % 4) * 1111;
                if ((x + y) % 2 == 0) CurrentMap.data.layers[2][x][y] = 8 + (x * y) % 8;
            }
        CurrentMap.baseImageName = "tiles";
        CurrentMap.autotileImageNames[0] = "water";
        CurrentMap.chipAttributes.assign(48, 0);
        for (int c = 40; c < 48; ++c) CurrentMap.chipAttributes[static_cast<size_t>(c)] = 0x100;
        tiles = new TilesetGraphics();

        // Three rows of 20 characters, on map rows 2, 7 and 12.
        characters.resize(kCharacters);
        for (int i = 0; i < kCharacters; ++i) {
            Game_Character& c = characters[static_cast<size_t>(i)];
            c.SetGraphic("hero");
            c.eightDirections = 1;
            c.facing = static_cast<int16_t>(2 + 2 * (i % 4));
            c.x = 2 * (i % 20), c.y = 2 * (2 + 5 * (i / 20));
            c.realX = c.x * kT * 2, c.realY = c.y * kT * 2;
        }
        sprites.reserve(kCharacters);
        for (Game_Character& c : characters) sprites.emplace_back(&c);

        // Ten pictures of a 128-pixel disc, each turned and zoomed.
        const int disc = MakeGraph(128, 128, [](int x, int y) -> uint32_t {
            const int dx = x - 64, dy = y - 64;
            return dx * dx + dy * dy < 62 * 62 ? 0x402010u + static_cast<uint32_t>((x * 2) << 16 | (y * 2) << 8 | ((x ^ y) & 63))
                                               : 0u;
        });
        PictureGraphicCache& pictures = GamePictureGraphicCache;
        pictures.names.push_back("disc");
        pictures.divisionX.push_back(1);
        pictures.divisionY.push_back(1);
        pictures.baseGraphs.push_back(disc);
        pictures.patternGraphs.push_back({CreateSubGraph(0, 0, 128, 128, disc)});
        pictures.cellWidths.push_back(128);
        pictures.cellHeights.push_back(128);
        for (int i = 0; i < kPictures; ++i) {
            const int32_t zoom = 40 + 9 * i, angle = 150 + 331 * i;
            ShowPictureRange(i + 1, i + 1, 1, 1, 50 + 60 * i, 110 + (i % 2) * 110, 1, 255, 0, 0, zoom, zoom, angle, 1,
                             kPictureNeutralColour, 0, 0, "disc", 0);
        }
        UpdatePictures();
        if (GamePictures.size() != static_cast<size_t>(kPictures)) return;

        // The window skin: 96 x 96, nine 32 x 32 cells, a light frame round a
        // dark blue middle.
        const int whole = MakeGraph(96, 96, [](int x, int y) -> uint32_t {
            const bool edge = x < 4 || y < 4 || x >= 92 || y >= 92;
            return edge ? 0xD0D8F0u : 0x102060u + static_cast<uint32_t>(y / 3);
        });
        skin = Cut(whole, 96, 96, 3, 3);

        font = CreateFontToHandle("IPAexGothic", 14, -1, FONTKIND_ANTIALIASING_EDGE_4X4);
        if (font == -1) return;
        textColour = SoftScreenColour(0xFFFFFF);
        edgeColour = SoftScreenColour(0x000000);
        for (size_t p = 0; p < sizeof kLine - 1;) {
            const int n = GetCharByteCount(CharFormatUtf8, kLine + p);
            glyphs.emplace_back(kLine + p, static_cast<size_t>(n < 1 ? 1 : n));
            p += static_cast<size_t>(n < 1 ? 1 : n);
        }
        ok = glyphs.size() == static_cast<size_t>(kGlyphsPerLine);
    }

    ~Scene() {
        sprites.clear();
        delete tiles;
        GamePictures.Clear(true);
        ClearGraphicCache();
        if (font != -1) DeleteFontHandle(font);
        for (int32_t g : skin) DeleteGraphHandle(g);
    }

    // The window as the choice window draws its skin.
    void DrawWindow(int l, int t, int r, int b) const {
        SetDrawBlendState(1, 160);
        const auto cell = [&](size_t i, int x1, int y1, int x2, int y2) {
            DrawGraphStretched(x1, y1, x2, y2, skin[1 + i], 1);
        };
        constexpr int w = 32, h = 32;
        cell(0, l, t, l + w, t + h);
        cell(2, r - w, t, r, t + h);
        cell(1, l + w, t, r - w, t + h);
        cell(3, l, t + h, l + w, b - h);
        cell(5, r - w, t + h, r, b - h);
        cell(4, l + w, t + h, r - w, b - h);
        cell(6, l, b - h, l + w, b);
        cell(8, r - w, b - h, r, b);
        cell(7, l + w, b - h, r - w, b);
        SetDrawBlendState(0, 255);
    }

    // With parts, the device draws of each part of the frame are counted
    // (flushing at each part's end, so only in the untimed frame).
    void Frame(BackEnd backEnd = Software, double* parts = nullptr) {
        uint64_t last = DeviceDraws(backEnd);
        const auto endOfPart = [&](int part) {
            if (parts == nullptr) return;
            FlushPendingDraws();
            const uint64_t now = DeviceDraws(backEnd);
            parts[part] = static_cast<double>(now - last);
            last = now;
        };
        ShellGraphics.setDrawTarget(-2);
        ShellGraphics.clearTarget();
        MapVisibleRange.x0 = kRangeUnset;
        tiles->originX = tiles->originY = 0;
        tiles->DrawLayers(0, -1);
        for (int row = 0; row < 15; ++row) {
            if (row % 5 == 2)
                for (int i = 0; i < 20; ++i) sprites[static_cast<size_t>(row / 5 * 20 + i)].Update();
            tiles->DrawLayers(1, row);
        }
        tiles->DrawLayers(2, -1);
        endOfPart(0);
        DrawPictureLayer(0);
        endOfPart(1);
        ShellGraphics.setBright(255, 255, 255);
        DrawWindow(16, 312, 624, 472);
        endOfPart(2);
        for (int line = 0; line < kGlyphLines; ++line)
            for (int i = 0; i < kGlyphsPerLine; ++i)
                DrawTextWithFontEx(36 + 14 * i, 330 + 27 * line, glyphs[static_cast<size_t>(i)].c_str(), textColour,
                                   font, edgeColour);
        endOfPart(3);
        ShellGraphics.setBlend(1, 96);
        ShellGraphics.drawBox(0, 0, kW, kH, ShellGraphics.colour(255, 200, 120), 1);
        ShellGraphics.setBlend(0, 255);
        endOfPart(4);
    }
};

void Run(benchmark::State& state, BackEnd backEnd) {
    if (!Start(backEnd)) {
        state.SkipWithError("the start did not take the wanted back end");
        EndGraphicsSystem();
        return;
    }
    {
        Scene scene;
        if (!scene.ok) {
            state.SkipWithError("the scene could not be made (is the IPAexGothic font installed?)");
        } else {
            // Two frames before the timing: glyph caches and programs are made,
            // then the second counts the device draws of each part.
            scene.Frame();
            double parts[5] = {};
            scene.Frame(backEnd, parts);
            static bool saved[BackEnds] = {};
            const char* dir = std::getenv("SAME_FRAME_PNG_DIR");
            if (dir != nullptr && !saved[backEnd]) {
                saved[backEnd] = true;
                const std::string path = std::string(dir) + "/sameframe-" + kBackEndNames[backEnd] + ".png";
                SaveDrawScreenRectAsPng(0, 0, kW, kH, path.c_str(), 1);
                // A 64 x 48 grid of the frame, against the software renderer's.
                static std::vector<uint32_t> softwareGrid;
                std::vector<uint32_t> grid;
                for (int y = 5; y < kH; y += 10)
                    for (int x = 5; x < kW; x += 10) grid.push_back(static_cast<uint32_t>(GetDrawScreenPixel(x, y)));
                if (backEnd == Software) softwareGrid = grid;
                if (softwareGrid.size() == grid.size()) {
                    int largest = 0;
                    double total = 0;
                    for (size_t i = 0; i < grid.size(); ++i)
                        for (int shift = 0; shift < 24; shift += 8) {
                            const int d = std::abs(static_cast<int>(grid[i] >> shift & 255) -
                                                   static_cast<int>(softwareGrid[i] >> shift & 255));
                            largest = std::max(largest, d);
                            total += d;
                        }
                    std::fprintf(stderr, "%s against software over 3072 pixels: largest channel difference %d, mean %.3f\n",
                                 kBackEndNames[backEnd], largest, total / (3.0 * static_cast<double>(grid.size())));
                }
            }
            FlipScreen();
            const uint64_t drawsBefore = DeviceDraws(backEnd);
            int64_t frames = 0;
            const auto begin = std::chrono::steady_clock::now();
            for (auto _ : state) {
                scene.Frame();
                FlipScreen();
                ++frames;
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            if (frames > 0) {
                FrameMs[backEnd] = ms / static_cast<double>(frames);
                state.counters["frame ms"] = FrameMs[backEnd];
                state.counters["of 16.6 ms"] = FrameMs[backEnd] / kFrameBudgetMs;
                if (backEnd != Software) {
                    state.counters["device draws per frame"] =
                        static_cast<double>(DeviceDraws(backEnd) - drawsBefore) / static_cast<double>(frames);
                    static const char* const kParts[5] = {"map draws", "picture draws", "window draws", "glyph draws",
                                                          "flash draws"};
                    for (int i = 0; i < 5; ++i) state.counters[kParts[i]] = parts[i];
                }
                if (backEnd != Software && FrameMs[Software] > 0)
                    state.counters["x software"] = FrameMs[Software] / FrameMs[backEnd];
                if (backEnd == Direct3D9 && FrameMs[Direct3D11] > 0)
                    state.counters["x direct3d11"] = FrameMs[Direct3D11] / FrameMs[backEnd];
            }
        }
    }
    EndGraphicsSystem();
    Platform::SetLibraryHidden("d3d9.dll", true);
}

void SoftwareFrame(benchmark::State& state) { Run(state, Software); }
void Direct3D11Frame(benchmark::State& state) { Run(state, Direct3D11); }
void Direct3D9Frame(benchmark::State& state) { Run(state, Direct3D9); }
BENCHMARK(SoftwareFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3D11Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3D9Frame)->Unit(benchmark::kMillisecond);

}  // namespace
