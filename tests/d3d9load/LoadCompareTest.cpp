// Graphs loaded from image files on Direct3D 9, through each of the
// transfer's routes, against the same graphs on the software renderer.
#include "../d3d9/D3D9Fixture.h"
#include "DdsFile.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "tests/system/HeldLoaderThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using namespace d3d9test;

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(D3D9LOAD_IMAGES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using RenderTest::MakeDds;

struct Pixels {
    int Width = 0, Height = 0;
    bool Alpha = false;
    std::vector<uint32_t> Argb;  // 0xAARRGGBB
    int Step[4] = {};            // per channel (blue, green, red, alpha): how far a narrow format may round
};

// The software graph's image as ARGB words.
Pixels SoftwarePixels(int graph) {
    Pixels p;
    GraphHandleData* g = GetGraphEntry(graph);
    if (g == nullptr || g->image == nullptr || g->image->softImage.Base == nullptr) return p;
    const MEMIMG& m = g->image->softImage;
    p.Width = m.Width, p.Height = m.Height;
    p.Alpha = m.Base->UseAlpha != 0 && m.Base->Format->AlphaBits != 0;
    p.Argb.resize(size_t(p.Width) * size_t(p.Height));
    ColorFormatRecord argb;
    InitColorFormatARGB8(&argb);
    const RECT all{0, 0, p.Width, p.Height};
    if (m.Base->UsePalette != 0) {
        // Indices into the image's own colour table.
        EXPECT_EQ(m.Base->ColorType, 1);
        const auto* table = static_cast<const uint32_t*>(m.Base->Palette32);
        p.Alpha = false;
        for (int y = 0; y < p.Height; ++y)
            for (int x = 0; x < p.Width; ++x)
                p.Argb[size_t(y) * size_t(p.Width) + size_t(x)] = table[m.Pixels[size_t(y) * size_t(m.Base->Pitch) + size_t(x)]];
        return p;
    }
    EXPECT_EQ(ConvertPixelsBetweenFormats(p.Argb.data(), p.Width * 4, &argb, m.Pixels, m.Base->Pitch, m.Base->Format,
                                          nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    return p;
}

// Level 0 (of `face`) of every tile of the Direct3D 9 graph as ARGB words,
// block-compressed tiles decoded.
Pixels DevicePixels(int graph, int face = 0) {
    Pixels p;
    GraphHandleData* g = GetGraphEntry(graph);
    if (g == nullptr || g->image == nullptr) return p;
    GraphImageData* image = g->image;
    p.Width = image->width, p.Height = image->height;
    p.Argb.assign(size_t(p.Width) * size_t(p.Height), 0);
    p.Alpha = true;
    ColorFormatRecord argb;
    InitColorFormatARGB8(&argb);
    for (int t = 0; t < image->tileCount; ++t) {
        const GraphTextureTile& tile = image->tiles[t];
        IDirect3DSurface9* surface = D3D9TileObjectsOf(&tile)->Surfaces[face];
        if (surface == nullptr) {
            ADD_FAILURE() << "tile " << t << " has no level surface";
            continue;
        }
        D3DSURFACE_DESC d{};
        surface->GetDesc(&d);
        const int w = int(d.Width), h = int(d.Height);
        std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 16);
        const size_t got = ReadD3D9SurfaceBytes(surface, bytes.data(), bytes.size());
        BASEIMAGE level{};
        std::vector<uint32_t> words(size_t(w) * size_t(h));
        const int type = d.Format == D3DFMT_DXT1 ? 1 : d.Format == D3DFMT_DXT3 ? 3 : d.Format == D3DFMT_DXT5 ? 5 : 0;
        if (type != 0) {
            level.Format.Type = uint8_t(type);
            level.Width = w, level.Height = h;
            level.Pitch = ((w + 3) / 4) * (type == 1 ? 8 : 16);
            level.Pixels = bytes.data();
            EXPECT_GT(got, 0u);
            if (DecodeCompressedBaseImage(&level, 0) != 0) {
                ADD_FAILURE() << "blocks not decoded";
                continue;
            }
            const RECT all{0, 0, w, h};
            ConvertPixelsBetweenFormats(words.data(), w * 4, &argb, level.Pixels, level.Pitch, &level.Format, nullptr, 0,
                                        nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0, 0);
            FreeImageBuffer(&level);
        } else {
            const ColorFormatRecord* format = G_D3D9_GetColorDataOfFormat(d.Format);
            if (format == nullptr) {
                ADD_FAILURE() << "no record for texture format " << d.Format;
                continue;
            }
            if (format->AlphaBits == 0) p.Alpha = false;
            const int bits[4] = {format->BlueBits, format->GreenBits, format->RedBits, format->AlphaBits};
            for (int c = 0; c < 4; ++c)
                if (format->ColorBits != 0 && bits[c] > 0 && bits[c] < 8) p.Step[c] = std::max(p.Step[c], 256 >> bits[c]);
            const RECT all{0, 0, w, h};
            EXPECT_EQ(got, size_t(w) * size_t(h) * format->BytesPerPixel);
            ConvertPixelsBetweenFormats(words.data(), w * 4, &argb, bytes.data(), w * format->BytesPerPixel, format,
                                        nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0, 0);
        }
        for (int y = 0; y < tile.usedHeight; ++y)
            for (int x = 0; x < tile.usedWidth; ++x) {
                const int ix = tile.x + x, iy = tile.y + y;
                if (ix < p.Width && iy < p.Height) p.Argb[size_t(iy) * size_t(p.Width) + size_t(ix)] = words[size_t(y) * size_t(w) + size_t(x)];
            }
    }
    return p;
}

// The first difference of two pictures, or "" when they agree (within the
// device format's step in narrow formats): alpha only when both keep it.
std::string Difference(const Pixels& soft, const Pixels& device) {
    if (soft.Width != device.Width || soft.Height != device.Height)
        return "size " + std::to_string(soft.Width) + "x" + std::to_string(soft.Height) + " against " +
               std::to_string(device.Width) + "x" + std::to_string(device.Height);
    const int channels = soft.Alpha && device.Alpha ? 4 : 3;
    auto differs = [&](uint32_t a, uint32_t b) {
        for (int c = 0; c < channels; ++c)
            if (std::abs(int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF)) > device.Step[c]) return true;
        return false;
    };
    for (size_t i = 0; i < soft.Argb.size(); ++i)
        if (differs(soft.Argb[i], device.Argb[i])) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d): %08X against %08X", int(i % size_t(soft.Width)),
                          int(i / size_t(soft.Width)), soft.Argb[i], device.Argb[i]);
            return text;
        }
    return "";
}

struct Source {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Step = 0;      // how far the converter's 16-bit source loops may round differently
    bool Block = false;
};

std::vector<Source> Sources() {
    std::vector<Source> s;
    for (const char* file : {"png/png_rgb.png", "png/png_rgba.png", "png/png_grey8.png", "jpeg/jpeg_rgb.jpg",
                             "jpeg/jpeg_grey.jpg", "bmp/bmp24_bottomup.bmp", "bmp/bmp32_argb.bmp", "bmp/bmp16_565.bmp",
                             "bmp/bmp8.bmp", "tga/tga2_32.tga", "tga/tga10_rle.tga"})
        s.push_back({file, ReadFile(file)});
    // 5-bit channels: the software image's loop widens them by repeating
    // their top bits, the texture's by shifting.
    s.push_back({"tga/tga2_16.tga", ReadFile("tga/tga2_16.tga"), 8});
    s.push_back({"dxt1", MakeDds(1, 20, 12, 1, false), 0, true});
    s.push_back({"dxt1 mips", MakeDds(1, 16, 16, 5, false), 0, true});
    s.push_back({"dxt3", MakeDds(3, 24, 8, 1, false), 0, true});
    s.push_back({"dxt3 mips", MakeDds(3, 32, 16, 6, false), 0, true});
    s.push_back({"dxt5", MakeDds(5, 12, 20, 1, false), 0, true});
    s.push_back({"dxt5 mips", MakeDds(5, 16, 32, 6, false), 0, true});
    return s;
}

// The transfer's routes: managed textures, the default pool through a pooled
// texture (whole tiles) or a pooled surface (part tiles), drawable graphs,
// and built or copied mip levels.
// 16-bit textures as well, which match within their format's step.
struct Route {
    const char* Name;
    int Managed, Drawable, Mips;
    bool PowerOfTwo;
    int BitDepth = 0;
};
const Route Routes[] = {{"managed", 1, 0, 1, false},
                        {"pooled texture", 0, 0, 1, false},
                        {"pooled surface", 0, 0, 1, true},
                        {"drawable", 0, 1, 1, false},
                        {"mip levels", 0, 0, -1, false},
                        {"16-bit managed", 1, 0, 1, false, 16},
                        {"16-bit pooled surface", 0, 0, 1, true, 16},
                        {"16-bit drawable", 0, 1, 1, false, 16}};

GraphLoadParams ParamsOf(const Route& route) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.managed = route.Managed;
    params.createParams.drawable = route.Drawable;
    params.createParams.mipCount = route.Mips;
    params.createParams.bitDepth = route.BitDepth;
    return params;
}

// With `async` a loader job makes the graph.
int Load(const std::vector<uint8_t>& bytes, const Route& route, int async = 0) {
    const GraphLoadParams params = ParamsOf(route);
    return CreateGraphFromImageMemoryWithParams(&params, 0, -1, bytes.data(), bytes.size(), nullptr, 0, 1, 0, async);
}

class D3D9Loads : public D3D9Back {
protected:
    void TearDown() override {
        D3D9Back::TearDown();
        if (own != nullptr) DestroyWindow(own);
        own = nullptr;
    }
    // Starts the graphics on the software renderer (false) or Direct3D 9,
    // each time in a window of its own: the software renderer's window
    // surface and a GL context are not to share one window.
    void Start(bool device) {
        if (GraphicsSystem.started) EndGraphicsSystem();
        if (own != nullptr) DestroyWindow(own);
        own = CreateWindowExW(0, u"D3D9BackTestWindow", u"d3d9load", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                              nullptr, nullptr);
        ASSERT_NE(own, nullptr);
        WinData.MainWindow = own;
        WinData.Active = 1;
        LibraryStarted = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = 320;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = 240;
        GraphicsSystem.colourDepth = 32;
        ASSERT_EQ(SetUseDirect3D9Ex(1), 0);
        SetUseHardwareRendering(device ? 1 : 0);
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, device ? 1 : 0);
    }
    HWND own = nullptr;
};

TEST_F(D3D9Loads, GraphsFromImageFilesMatchTheSoftwareRenderer) {
    const std::vector<Source> sources = Sources();
    std::vector<Pixels> soft;
    Start(false);
    for (const Source& s : sources) {
        ASSERT_FALSE(s.Bytes.empty()) << s.Name;
        const int graph = Load(s.Bytes, Routes[0]);
        ASSERT_NE(graph, -1) << s.Name << " on the software renderer";
        soft.push_back(SoftwarePixels(graph));
        ASSERT_FALSE(soft.back().Argb.empty()) << s.Name;
        DeleteGraphHandle(graph);
    }
    Start(true);
    for (const Route& route : Routes) {
        GraphicsSystem.pow2TexturesRequired = route.PowerOfTwo ? 1 : 0;
        GraphicsSystem.nonPow2Conditional = 0;
        int narrow = 0;
        for (size_t i = 0; i < sources.size(); ++i) {
            // Block images on a device that wants power-of-two sides: the
            // blocks do not go into part of a block texture (left open).
            if (sources[i].Block && route.PowerOfTwo) continue;
            // Nor can levels be built for block textures: a block image
            // with one level where a chain is asked for is left open too.
            if (sources[i].Block && route.Mips < 0 && std::strstr(sources[i].Name, "mips") == nullptr) continue;
            const int graph = Load(sources[i].Bytes, route);
            if (sources[i].Block && route.Drawable) {
                // No block format can be drawn into: the load fails and
                // leaves no device object behind (counted at the end).
                EXPECT_EQ(graph, -1) << sources[i].Name;
                continue;
            }
            if (graph == -1) {
                ADD_FAILURE() << sources[i].Name << " by " << route.Name << " not loaded";
                continue;
            }
            Pixels device = DevicePixels(graph);
            if (device.Step[1] != 0) ++narrow;
            for (int& step : device.Step) step = std::max(step, sources[i].Step);
            EXPECT_EQ(Difference(soft[i], device), "") << sources[i].Name << " by " << route.Name;
            DeleteGraphHandle(graph);
        }
        if (route.BitDepth == 16) {
            EXPECT_GT(narrow, 0) << route.Name << ": no 16-bit texture made";
        }
    }
}

// Block-compressed images keep their blocks where the device takes the
// format: every level, and every face of a cube.
TEST_F(D3D9Loads, BlockImagesGoInBlockForBlock) {
    Start(true);
    struct Case {
        const char* Name;
        int Type, Width, Height, Levels;
        bool Cube;
        D3DFORMAT Format;
    } cases[] = {{"dxt1 mips", 1, 16, 16, 5, false, D3DFMT_DXT1},
                 {"dxt5", 5, 12, 20, 1, false, D3DFMT_DXT5},
                 {"dxt1 cube", 1, 8, 8, 4, true, D3DFMT_DXT1},
                 {"dxt3 cube", 3, 16, 16, 1, true, D3DFMT_DXT3}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = MakeDds(c.Type, c.Width, c.Height, c.Levels, c.Cube);
        const Route route{"", 0, 0, c.Levels > 1 ? -1 : 1, false, 0};
        const int graph = Load(file, route);
        ASSERT_NE(graph, -1) << c.Name;
        GraphImageData* image = GetGraphEntry(graph)->image;
        ASSERT_EQ(image->tileCount, 1) << c.Name;
        const D3D9TileObjects* o = D3D9TileObjectsOf(&image->tiles[0]);
        D3DSURFACE_DESC d{};
        o->Surfaces[0]->GetDesc(&d);
        if (d.Format != c.Format) {
            ADD_FAILURE() << c.Name << ": the device took format " << d.Format;
            DeleteGraphHandle(graph);
            continue;
        }
        size_t at = 128;
        const int blockBytes = c.Type == 1 ? 8 : 16;
        for (int face = 0; face < (c.Cube ? 6 : 1); ++face)
            for (int l = 0; l < c.Levels; ++l) {
                const int w = std::max(1, c.Width >> l), h = std::max(1, c.Height >> l);
                const size_t bytes = size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(blockBytes);
                IDirect3DSurface9* level = nullptr;
                if (c.Cube)
                    static_cast<IDirect3DCubeTexture9*>(o->Texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), UINT(l), &level);
                else
                    static_cast<IDirect3DTexture9*>(o->Texture)->GetSurfaceLevel(UINT(l), &level);
                ASSERT_NE(level, nullptr) << c.Name << " face " << face << " level " << l;
                std::vector<uint8_t> got(bytes);
                EXPECT_EQ(ReadD3D9SurfaceBytes(level, got.data(), got.size()), bytes);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + long(at)))
                    << c.Name << " face " << face << " level " << l;
                level->Release();
                at += bytes;
            }
        DeleteGraphHandle(graph);
    }
}

// A drawable graph filled, then given a rectangle of a loaded graph.
Pixels FillAndCopy(bool device) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.alphaChannel = 1;
    params.managed = 0;
    const int target = MakeGraphWithParams(&params, 40, 30, 0, 0, 0, 0, nullptr);
    const int picture = Load(ReadFile("png/png_rgb.png"), Routes[0]);
    EXPECT_NE(target, -1);
    EXPECT_NE(picture, -1);
    EXPECT_EQ(FillGraphWithColor(target, 0x12, 0x34, 0x56, 0x78), 0);
    EXPECT_EQ(CopyScreenRectToGraph(picture, 0, 0, 1, 1, 4, 3, 5, 6, target), 0);
    Pixels p = device ? DevicePixels(target) : SoftwarePixels(target);
    DeleteGraphHandle(picture);
    DeleteGraphHandle(target);
    return p;
}

TEST_F(D3D9Loads, DrawableGraphsFilledAndCopiedMatchTheSoftwareRenderer) {
    Start(false);
    const Pixels soft = FillAndCopy(false);
    Start(true);
    const Pixels device = FillAndCopy(true);
    // The software renderer keeps its pixels opaque; the device keeps the
    // alpha of the fill.
    Pixels colours = soft;
    colours.Alpha = false;
    EXPECT_EQ(Difference(colours, device), "");
    ASSERT_EQ(device.Argb.size(), size_t(40 * 30));
    EXPECT_EQ(device.Argb[0], 0x78123456u) << "filled";
    EXPECT_NE(device.Argb[6 * 40 + 5] & 0xFFFFFF, 0x123456u) << "copied";
}

// Loader jobs make their textures through requests the main thread serves
// (on Direct3D 9 the queued device calls): while the loader threads are busy
// the graphs report loading; once the jobs have run, graphs loaded by each
// route, the cells of a divided load and an empty drawable graph hold the
// software renderer's pixels.
TEST_F(D3D9Loads, LoaderJobsMatchTheSoftwareRenderer) {
    const std::vector<Source> sources = {{"png/png_rgba.png", ReadFile("png/png_rgba.png")},
                                         {"dxt5", MakeDds(5, 12, 20, 1, false), 0, true}};
    std::vector<Pixels> soft;
    Start(false);
    for (const Source& s : sources) {
        const int graph = Load(s.Bytes, Routes[0]);
        ASSERT_NE(graph, -1) << s.Name;
        soft.push_back(SoftwarePixels(graph));
        DeleteGraphHandle(graph);
    }
    const int width = soft[0].Width, height = soft[0].Height;
    ASSERT_GT(width, 1);

    Start(true);
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    struct Job {
        size_t source;
        const Route* route;
        int graph;
    };
    std::vector<Job> jobs;
    for (const Route* route : {&Routes[0], &Routes[1], &Routes[3], &Routes[5]})
        jobs.push_back({0, route, Load(sources[0].Bytes, *route, 1)});
    jobs.push_back({1, &Routes[0], Load(sources[1].Bytes, Routes[0], 1)});
    SetAsyncLoadEnabled(1);
    const GraphLoadParams divParams = ParamsOf(Routes[1]);
    int cells[2] = {-1, -1};
    ASSERT_EQ(LoadDivGraphWithParams(&divParams, 0, sources[0].Bytes.data(), sources[0].Bytes.size(), 2, 2, 1, 0,
                                     width / 2, 0.0f, height, 0.0f, cells, 1, 0, nullptr, 0),
              0);
    SetAsyncLoadEnabled(0);
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    create.drawable = create.drawableAlpha = create.alphaChannel = 1;
    create.managed = 0;
    const int target = MakeGraphWithParams(&create, 40, 30, 0, 0, 0, 1, nullptr);
    std::vector<int> queued = {cells[0], cells[1], target};
    for (const Job& job : jobs) queued.push_back(job.graph);
    for (int graph : queued) {
        ASSERT_NE(graph, -1);
        EXPECT_EQ(IsHandleASyncLoading(graph), 1) << graph;
    }
    HeldLoaderThreads::Release();

    for (const Job& job : jobs) {
        Pixels device = DevicePixels(job.graph);
        if (job.route->BitDepth == 16) {
            EXPECT_NE(device.Step[1], 0) << "no 16-bit texture made";
        }
        EXPECT_EQ(Difference(soft[job.source], device), "") << sources[job.source].Name << " by " << job.route->Name;
    }
    // The cells show their halves of the whole image they share.
    for (int i = 0; i < 2; ++i) {
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphDimensions(cells[i], &w, &h), 0);
        EXPECT_EQ(w, width / 2);
        EXPECT_EQ(h, height);
        EXPECT_EQ(Difference(soft[0], DevicePixels(cells[i])), "") << "cell " << i;
    }
    ASSERT_EQ(FillGraphWithColor(target, 0x12, 0x34, 0x56, 0x78), 0);
    const Pixels filled = DevicePixels(target);
    ASSERT_EQ(filled.Argb.size(), size_t(40 * 30));
    EXPECT_EQ(filled.Argb[0], 0x78123456u);
    EXPECT_EQ(filled.Argb[29 * 40 + 39], 0x78123456u);
    StopASyncLoadThreads();
    StopASyncLoad();
}

// One loader job's transfer of a rectangle of a 16 x 16 image into a graph
// of one 16 x 16 default-pool tile: the whole tile borrows a pooled texture
// of the tile's key, a part of it a pooled surface of the tile's size.
struct PooledTransfer {
    int graph = -1;
    const BASEIMAGE* image = nullptr;
    RECT rect{};
    std::atomic<int> result{-99};
    std::atomic<bool> done{false};
};
PooledTransfer* pooledTransfer = nullptr;

void RunPooledTransfer(ASyncLoadRecord*) {
    pooledTransfer->result = G_D3D9_TransferImageToTexture(&pooledTransfer->rect, 0, 0, pooledTransfer->graph,
                                                           pooledTransfer->image, nullptr, 0, 0, 0, 1);
    pooledTransfer->done = true;
}

// With all 16 pooled objects of the key lent out, a loader's transfer waits
// for one to come back, however long that takes, and then fills the tile
// (or its part). It gives up, leaving the tile as it was, only when its
// request cannot reach the main thread (the request queue is full) or the
// program is ending.
TEST_F(D3D9Loads, ALoaderTransferWaitsForALentOutPoolObject) {
    Start(true);
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    create.managed = 0;
    const int graph = MakeGraphWithParams(&create, 16, 16, 0, 0, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    GraphImageData* data = GetGraphEntry(graph)->image;
    ASSERT_EQ(data->tileCount, 1);
    ASSERT_EQ(data->format.managed, 0);
    ASSERT_EQ(data->tiles[0].textureWidth, 16);
    ASSERT_EQ(data->tiles[0].textureHeight, 16);
    const D3DFORMAT textureFormat = D3D9Info.TextureFormats[data->formatIndex];
    BASEIMAGE image{};
    ASSERT_EQ(CreateARGB8BaseImage(16, 16, &image), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x5A;
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Pitch) + size_t(x) * 4, &v, 4);
        }

    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    enum class Then { GiveBack, QueueFull, End };
    struct Case {
        const char* name;
        bool surfaces;  // lends the pooled surfaces of the tile's size, else the tile's textures
        RECT rect;
        Then then;
    } cases[] = {
        // First the refusals, which leave the tile without the image.
        {"request queue full", false, {0, 0, 16, 16}, Then::QueueFull},
        {"program ending", false, {0, 0, 16, 16}, Then::End},
        {"pooled surfaces lent out", true, {0, 0, 8, 8}, Then::GiveBack},
        {"pooled textures lent out", false, {0, 0, 16, 16}, Then::GiveBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels before = DevicePixels(graph);
        Pixels want = before;
        for (int y = c.rect.top; y < c.rect.bottom; ++y)
            for (int x = c.rect.left; x < c.rect.right; ++x)
                std::memcpy(&want.Argb[size_t(y) * 16 + size_t(x)],
                            static_cast<const uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Pitch) + size_t(x) * 4,
                            4);
        ASSERT_NE(Difference(want, before), "") << "the tile starts without the image's rectangle";
        int lent[D3D9PoolSameKeyLimit];
        for (int& entry : lent) {
            entry = c.surfaces ? G_D3D9_GetPoolSurface(16, 16, textureFormat, 0)
                               : G_D3D9_GetPoolTextureForTile(data, &data->tiles[0], 0);
            ASSERT_GE(entry, 0);
        }
        MainThreadRequest filler{[](MainThreadRequest*) { return 0; }, 0, 0};
        if (c.then == Then::QueueFull) {
            ASSERT_EQ(FillMainThreadRequestsForTest(&filler, 0x8000), 0x8000);
        }
        PooledTransfer job;
        job.graph = graph;
        job.image = &image;
        job.rect = c.rect;
        pooledTransfer = &job;
        ASyncLoadRecord* record = AllocASyncLoadData(0);
        ASSERT_NE(record, nullptr);
        record->Routine = RunPooledTransfer;
        ASSERT_EQ(QueueASyncLoadJob(record), 0);
        // The main thread serves the loader's requests (with a full queue the
        // loader is woken by hand: serving would empty the queue) for 300 ms
        // before the objects come back or the program ends.
        const bool full = c.then == Then::QueueFull;
        const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < later && !(full && job.done)) {
            if (full) WakeASyncLoadThread(0);
            else RunQueuedMainThreadCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(job.done.load(), full) << "the transfer waits while its request reaches the main thread";
        auto giveBack = [&] {
            for (int entry : lent) {
                if (c.surfaces) G_D3D9_ReturnPoolSurface(entry, 0);
                else G_D3D9_ReturnPoolTexture(entry, 0);
            }
        };
        if (c.then == Then::End) RequestLibraryEnd();
        if (c.then == Then::GiveBack) giveBack();
        while ((!job.done || GetASyncLoadRecordCount() != 0 || FillMainThreadRequestsForTest(&filler, 0) != 0) &&
               std::chrono::steady_clock::now() < deadline) {
            RunQueuedMainThreadCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ClearLibraryEndRequest();
        if (c.then != Then::GiveBack) giveBack();
        ASSERT_TRUE(job.done);
        EXPECT_EQ(FillMainThreadRequestsForTest(&filler, 0), 0);
        EXPECT_EQ(job.result, c.then == Then::GiveBack ? 0 : -1);
        EXPECT_EQ(Difference(c.then == Then::GiveBack ? want : before, DevicePixels(graph)), "");
    }
    pooledTransfer = nullptr;
    StopASyncLoadThreads();
    StopASyncLoad();
    FreeImageBuffer(&image);
    DeleteGraphHandle(graph);
}

}  // namespace
