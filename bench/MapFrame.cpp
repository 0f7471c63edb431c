// One full map frame on the software renderer (640 x 480: a far view, three
// layers of 20 x 15 tiles of 32 pixels with autotiles, 100 characters, an
// additive fog) against pixman compositing the same images at the same
// places: the frame's draws are recorded once and replayed with
// pixman_image_composite32 (SRC for opaque tiles, OVER where the frame keys
// out its transparent colour or blends by alpha, ADD for the fog).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

using namespace VoDov;

namespace {

// Draws one map scene in two ways from the same synthetic images. The Scene, built on first use,
// starts the software renderer, registers each image both as a graph and as a pixman image, and
// draws one frame through hooked drawing calls that fill Recorded. One benchmark then repeats that
// frame through the game's drawing classes, the other replays the recorded list into a pixel
// buffer of the Scene. Images must be added before the recorded frame, since a draw is matched to
// its pixels by its graph handle.
constexpr int kT = 32, kW = 640, kH = 480;

// One source image: its pixels (0 = clear) for pixman and its graph.
struct Source {
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    // One clear pixel anywhere clears this for the whole sheet, so a solid cell of such a sheet is
    // composited with OVER too.
    bool opaque = true;
    // Points into the storage of argb. Moving a Source keeps that storage, so the pointer survives
    // growth of Sources; copying the struct or resizing argb would break the link.
    pixman_image_t* image = nullptr;
};
std::vector<Source> Sources;
// Holds an index rather than a pointer, because Sources may reallocate while images are added.
std::map<int, std::pair<int, Platform::RECT>> GraphPlaces;  // graph -> source, rectangle

// Registers one sheet for both sides and enters it in the graphic cache under its name, so the
// game code finds it there. The fill function returns a colour per pixel, 0 for clear. Width and
// height should divide evenly by columns and rows, or the rest belongs to no cell.
template <typename Fill>
void AddImage(const std::string& name, int w, int h, int columns, int rows, Fill fill) {
    Source s;
    s.w = w, s.h = h;
    s.argb.resize(static_cast<size_t>(w) * h);
    BASEIMAGE image = {};
    CreateXRGB8BaseImage(w, h, &image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = fill(x, y) & 0xFFFFFF;
            if (c == 0) s.opaque = false;
            // Alpha is either 255 or 0, with colour 0 under a clear pixel, so the values are
            // already premultiplied as pixman expects.
            s.argb[static_cast<size_t>(y) * w + x] = c == 0 ? 0 : 0xFF000000u | c;
            PutImagePixel(&image, x, y, c >> 16, (c >> 8) & 255, c & 255, 255);
        }
    const int whole = GraphFromBaseImage(&image);
    FreeImageBuffer(&image);
    s.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, s.argb.data(), w * 4);
    const int index = static_cast<int>(Sources.size());
    Sources.push_back(std::move(s));
    GraphicCache& cache = GameGraphicCache;
    // Read before the push into handles below, so it is the position this sheet will take. The
    // lists columns, rows and handles must grow together, as one index serves all three.
    cache.index[name] = static_cast<int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    // Entry 0 is the whole sheet, and the cell at column c, row r follows at 1 + r * columns + c.
    // In the 6 x 10 water sheet, column 2 of row 1 is entry 9.
    std::vector<int32_t> list{whole};
    GraphPlaces[whole] = {index, {0, 0, w, h}};
    const int cw = w / columns, ch = h / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int g = CreateSubGraph(c * cw, r * ch, cw, ch, whole);
            GraphPlaces[g] = {index, {c * cw, r * ch, c * cw + cw, r * ch + ch}};
            list.push_back(g);
        }
    cache.handles.push_back(list);
}

// A draw as pixman repeats it.
struct Op {
    pixman_op_t op;
    int source;
    // The source position is in sheet coordinates, with the corner of the cell already added; x
    // and y are on the screen.
    int sx, sy, w, h, x, y;
    int mask;  // blend parameter for ADD, 255 otherwise
};
std::vector<Op> Recorded;
bool Recording = false;
// Mirror the last setBlend call, because the draw calls do not carry the blend state.
int BlendMode = 0, BlendParameter = 255;
// The hooks capture nothing, so they reach the calls they forward to through this global. It must
// be set before a hook runs.
MapGraphicsCalls Real;

// Turns a draw relative to a graph into one relative to its sheet. For the tile at column 1, row 1
// the rectangle starts at (32, 32), so a region at (8, 0) is read from (40, 32). A graph that was
// not registered is left out of the list.
void Record(int graph, int sx, int sy, int w, int h, int x, int y) {
    auto it = GraphPlaces.find(graph);
    if (it == GraphPlaces.end()) return;
    const Source& s = Sources[static_cast<size_t>(it->second.first)];
    const Platform::RECT& r = it->second.second;
    // Mode 2 adds whatever the source is. SRC needs both mode 0 and a sheet without clear pixels;
    // all else goes by OVER.
    pixman_op_t op = BlendMode == 2 ? PIXMAN_OP_ADD : (BlendMode == 0 && s.opaque) ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
    Recorded.push_back({op, it->second.first, r.left + sx, r.top + sy, w, h, x, y, BlendMode == 2 ? BlendParameter : 255});
}

// Replaces three entries of the default table and leaves the rest. The hooks stay installed after
// recording and forward each call unchanged, so the timed frames pass through them too.
MapGraphicsCalls RecordingCalls() {
    MapGraphicsCalls c = DefaultMapGraphics();
    Real = c;
    c.setBlend = [](int mode, int parameter) {
        BlendMode = mode, BlendParameter = parameter;
        return Real.setBlend(mode, parameter);
    };
    c.drawAt = [](int x, int y, int graph, int transparent) {
        if (Recording) {
            // drawAt names no size, so the full rectangle of the graph supplies it.
            const Platform::RECT& r = GraphPlaces[graph].second;
            Record(graph, 0, 0, r.right - r.left, r.bottom - r.top, x, y);
        }
        return Real.drawAt(x, y, graph, transparent);
    };
    c.drawRegion = [](int x, int y, int sx, int sy, int w, int h, int graph, int transparent) {
        if (Recording) Record(graph, sx, sy, w, h, x, y);
        return Real.drawRegion(x, y, sx, sy, w, h, graph, transparent);
    };
    return c;
}

struct Scene {
    bool ok = false;
    std::vector<Game_Character> characters;
    std::vector<CharacterSprite> sprites;
    TilesetGraphics* tiles = nullptr;
    FarViewLayer far;
    FogLayer fog;
    pixman_image_t* screen = nullptr;
    std::vector<uint32_t> screenPixels = std::vector<uint32_t>(kW * kH);

    Scene() {
        // Lets SDL run without a display. It must be set before the window system starts, and the
        // 0 keeps a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        // Waiting for vertical sync would tie the measured time to the display rate.
        SetWaitForVSync(0);
        SetRunWhileInactive(1);
        const std::string caption = "VoDovMapFrameBench" + std::to_string(getpid());
        const std::u16string wide(caption.begin(), caption.end());
        SetWindowCaptionWide(wide.c_str());
        SetScreenMode(kW, kH, 32, 0);
        // Leaves ok false, which makes both benchmarks skip with an error.
        if (StartWindowSystem() != 0 || StartGraphicsSystem() != 0) return;
        SetDrawTargetScreen(-2);
        ConstructBasicDataDefaults();
        GameBasicData.settingBytes[0] = kT;
        GameBasicData.settingBytes[5] = 0;
        GameTileSize = kT, ScreenWidth = kW, ScreenHeight = kH, WindowMagnification = 1, FrameStep = 1;
        SoftModeFlag = 0;
        GameScreenState = ScreenState();
        MapGraphics = RecordingCalls();
        AddImage("tiles", 8 * kT, 2 * kT, 8, 2, [](int x, int y) -> uint32_t {
            // Chips 0 to 7 in the first row are solid; 8 to 15 are discs on a clear ground. Pixel
            // (40, 35) is in chip 9 at u = 8, v = 3: 64 + 169 = 233 is not below 150, so it is
            // clear.
            const int chip = (y / kT) * 8 + x / kT, u = x % kT, v = y % kT;
            if (chip >= 8) return ((u - 16) * (u - 16) + (v - 16) * (v - 16) < 150) ? 0x208030u + chip : 0u;
            return 0x306020u + static_cast<uint32_t>(chip * 0x101010 + ((u ^ v) & 7));
        });
        // Six by ten cells over 96 x 160 pixels make cells of 16 x 16, half a tile each way. Clear
        // diagonals keep the sheet from counting as opaque.
        AddImage("water", 3 * kT, 5 * kT, 6, 10, [](int x, int y) -> uint32_t {
            return ((x + y) % 7 == 0) ? 0u : 0x2050C0u + static_cast<uint32_t>(y / kT * 0x101000);
        });
        AddImage("hero", 6 * kT, 4 * kT, 6, 4, [](int x, int y) -> uint32_t {
            const int u = x % kT, v = y % kT;
            return (u > 8 && u < 24 && v > 2) ? 0x3060D0u + static_cast<uint32_t>(v) : 0u;
        });
        AddImage("sky", kW, kH, 1, 1, [](int x, int y) -> uint32_t { return 0x4080F0u + static_cast<uint32_t>((x ^ y) & 15); });
        AddImage("mist", kW, kH, 1, 1, [](int x, int y) -> uint32_t {
            return ((x / 40 + y / 30) & 1) ? 0x302820u : 0x101010u;
        });
        CurrentMap = Game_Map();
        CurrentMap.data.header.width = 20;
        CurrentMap.data.header.height = 15;
        for (TileLayer& layer : CurrentMap.data.layers) layer.assign(20, std::vector<int32_t>(15, 100000));
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 15; ++y) {
                // Layers are indexed by column, then row. At x = 3, y = 5 the three layers get 0,
                // 203456 and 15: a solid chip, one of four values from 201234 to 204567, and a
                // disc chip.
                CurrentMap.data.layers[0][x][y] = (x + y) % 8;
                CurrentMap.data.layers[1][x][y] = 201234 + ((x * 3 + y) % 4) * 1111;
                CurrentMap.data.layers[2][x][y] = 8 + (x * y) % 8;
            }
        CurrentMap.baseImageName = "tiles";
        CurrentMap.autotileImageNames[0] = "water";
        CurrentMap.chipAttributes.assign(48, 0);
        for (int c = 40; c < 48; ++c) CurrentMap.chipAttributes[static_cast<size_t>(c)] = 0x100;
        // Created here rather than as a direct member, so that its constructor runs after the
        // graphics and the map data are set up.
        tiles = new TilesetGraphics();
        characters.resize(100);
        for (int i = 0; i < 100; ++i) {
            Game_Character& c = characters[static_cast<size_t>(i)];
            c.SetGraphic("hero");
            c.eightDirections = 1;
            c.facing = static_cast<int16_t>(2 + 2 * (i % 4));
            // Places 20 characters on each of the tile rows 0, 3, 6, 9 and 12, with two position
            // units to a tile. Character 47 is in column 7 of row 6, so x = 14 and y = 12.
            c.x = 2 * (i % 20), c.y = 2 * (i / 20 * 3);
            c.realX = c.x * kT * 2, c.realY = c.y * kT * 2;
        }
        sprites.reserve(100);
        // The sprites are made from addresses inside characters, so that vector must not grow from
        // here on.
        for (Game_Character& c : characters) sprites.emplace_back(&c);
        *FarViewSettings().text = "sky";
        *FarViewSettings().textChanged = true;
        *FogSettings().text = "mist";
        *FogSettings().textChanged = true;
        *FogSettings().blend = 1;
        *FogSettings().opacity = 128;
        screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, screenPixels.data(), kW * 4);
        // This frame is not timed. The list it leaves is what the pixman benchmark replays, so a
        // change to the scene after this point would make the two sides draw different things.
        Recording = true;
        Recorded.clear();
        Frame();
        Recording = false;
        ok = true;
    }
    ~Scene() {
        delete tiles;
        pixman_image_unref(screen);
        EndGraphicsSystem();
        StopWindowSystem();
    }
    // Draws from back to front, since later draws cover or blend with earlier ones. Nothing is
    // presented, so the time is that of the drawing alone.
    void Frame() {
        far.Draw();
        MapVisibleRange.x0 = kRangeUnset;
        tiles->originX = tiles->originY = 0;
        tiles->DrawLayers(0, -1);
        for (int row = 0; row < 15; ++row) {
            // Characters stand on every third row only. Row 6 updates sprites 40 to 59, so the
            // five rows cover all 100 once, each before the layer 1 tiles of its row.
            for (int i = 0; i < 20 && row % 3 == 0; ++i) sprites[static_cast<size_t>(row / 3 * 20 + i)].Update();
            tiles->DrawLayers(1, row);
        }
        tiles->DrawLayers(2, -1);
        fog.Draw();
    }
};

// The first benchmark to call this pays for the setup, outside its timed loop. A failed start is
// not tried again.
Scene& Get() {
    static Scene scene;
    return scene;
}

void MapFrameSoftware(benchmark::State& state) {
    Scene& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    for (auto _ : state) s.Frame();
    state.counters["draws"] = static_cast<double>(Recorded.size());
}

void MapFramePixman(benchmark::State& state) {
    Scene& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    // One solid mask per distinct blend parameter, made ahead of the loop so that creating them is
    // not timed.
    std::map<int, pixman_image_t*> masks;
    for (const Op& op : Recorded)
        if (op.mask != 255 && masks.count(op.mask) == 0) {
            // Widens 8 bits to 16: 255 becomes 65535 and 128 becomes 32896. pixman scales the
            // source by the alpha of the mask.
            pixman_color_t c{0, 0, 0, static_cast<uint16_t>(op.mask * 257)};
            masks[op.mask] = pixman_image_create_solid_fill(&c);
        }
    for (auto _ : state) {
        // Keeps the recorded order, because OVER and ADD read what earlier draws left on the
        // screen.
        for (const Op& op : Recorded)
            pixman_image_composite32(op.op, Sources[static_cast<size_t>(op.source)].image,
                                     op.mask != 255 ? masks[op.mask] : nullptr, s.screen, op.sx, op.sy, 0, 0, op.x, op.y,
                                     op.w, op.h);
        benchmark::ClobberMemory();
    }
    for (auto& [value, mask] : masks) pixman_image_unref(mask);
    state.counters["draws"] = static_cast<double>(Recorded.size());
}

}  // namespace

BENCHMARK(MapFrameSoftware)->Unit(benchmark::kMicrosecond);
BENCHMARK(MapFramePixman)->Unit(benchmark::kMicrosecond);
