// The Direct3D 9 back end's work pools, device objects of images, image
// transfer into textures, and the operations on whole targets, over the
// stand-in.
#include "D3D9Fixture.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/ShaderContainer.h"
#include "Source/Platform/Time.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace ResourceTest {
namespace {

using namespace d3d9test;

// A clock that stands still until told to move.
class StillClock : public ClockSource {
public:
    int64_t Now100ns() override { return now_; }
    void Sleep(DWORD milliseconds) override { now_ += int64_t{milliseconds} * 10000; }
    void SetMilliseconds(int64_t ms) { now_ = ms * 10000; }
    void Advance(int64_t ms) { now_ += ms * 10000; }

private:
    int64_t now_ = int64_t{1000} * 10000;
};

class D3D9Pools : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
        ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
        // The start-up waits for vertical blanks by the clock: it runs first.
        SetClockSource(&clock);
        G_D3D9_ReleaseTexturePools();
    }
    void TearDown() override {
        if (!IsSkipped()) {
            G_D3D9_ReleaseTexturePools();
            StopASyncLoad();
            SetClockSource(nullptr);
        }
        D3D9Back::TearDown();
    }
    StillClock clock;
};

TEST_F(D3D9Pools, EntriesAreLentByKeyAndComeBackWithTheirUseCount) {
    const int a = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    const int b = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b) << "a lent entry is not lent twice";
    EXPECT_EQ(D3D9PoolSurfaces.Count, 2);
    EXPECT_EQ(G_D3D9_ReturnPoolSurface(a, 0), 0);
    EXPECT_EQ(G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0), a);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[a].UseCount, 2u);

    // A return of an entry that is not lent out changes nothing, not even its time.
    G_D3D9_ReturnPoolSurface(b, 0);
    const int32_t returned = D3D9PoolSurfaces.Entries[b].ReturnTime;
    clock.Advance(500);
    G_D3D9_ReturnPoolSurface(b, 0);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[b].ReturnTime, returned);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[b].InUse, 0);

    // Sixteen of one key all lent: the seventeenth is refused though the pool has room.
    for (int i = 0; i < D3D9PoolSameKeyLimit; ++i) ASSERT_GE(G_D3D9_GetPoolSurface(4, 4, D3DFMT_X8R8G8B8, 0), 0) << i;
    EXPECT_EQ(G_D3D9_GetPoolSurface(4, 4, D3DFMT_X8R8G8B8, 0), -1);
    EXPECT_LT(D3D9PoolSurfaces.Count, D3D9PoolEntryCount);

    // The texture pool lends the same way, by its own key.
    const int t = G_D3D9_GetPoolTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(t, 0);
    EXPECT_NE(D3D9PoolTextures.Entries[t].Object, nullptr);
    EXPECT_NE(G_D3D9_GetPoolTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0), t);
    const int cube = G_D3D9_GetPoolTexture(1, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(cube, 0);
    EXPECT_EQ(D3D9PoolTextures.Entries[cube].Object->GetType(), D3DRTYPE_CUBETEXTURE);
}

TEST_F(D3D9Pools, TrimKeepsEntriesFreeForLessThan2000MsAlsoAcrossTheClocksWrap) {
    const struct {
        int64_t ReturnedAt;
        int64_t Waited;
        bool Released;
    } cases[] = {
        {1000, 1999, false},
        {1000, 2000, true},
        {0x7FFFFFFF - 500, 1999, false},  // the 31-bit clock wraps while the entry waits
        {0x7FFFFFFF - 500, 2000, true},
        {0x7FFFFFFF - 500, 5000, true},
    };
    for (const auto& c : cases) {
        G_D3D9_ReleaseTexturePools();
        clock.SetMilliseconds(c.ReturnedAt);
        const int i = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
        const int t = G_D3D9_GetPoolTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
        ASSERT_GE(i, 0);
        ASSERT_GE(t, 0);
        G_D3D9_ReturnPoolSurface(i, 0);
        G_D3D9_ReturnPoolTexture(t, 0);
        clock.Advance(c.Waited);
        EXPECT_EQ(G_D3D9_TrimPoolSurfaces(), 0);
        EXPECT_EQ(G_D3D9_TrimPoolTextures(), 0);
        EXPECT_EQ(D3D9PoolSurfaces.Entries[i].Used == 0, c.Released) << c.ReturnedAt << " + " << c.Waited;
        EXPECT_EQ(D3D9PoolTextures.Entries[t].Used == 0, c.Released) << c.ReturnedAt << " + " << c.Waited;
        EXPECT_EQ(D3D9PoolSurfaces.Count, c.Released ? 0 : 1);
    }

    // A loader thread may not trim.
    G_D3D9_ReleaseTexturePools();
    const int i = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    G_D3D9_ReturnPoolSurface(i, 0);
    clock.Advance(10000);
    int result = 0;
    std::thread([&] { result = G_D3D9_TrimPoolSurfaces(); }).join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[i].Used, 1);
}

TEST_F(D3D9Pools, AFullPoolEvictsItsOneFreeEntry) {
    // 128 keys of 16 entries each fill the pool.
    for (int w = 1; w <= D3D9PoolEntryCount / D3D9PoolSameKeyLimit; ++w)
        for (int k = 0; k < D3D9PoolSameKeyLimit; ++k) ASSERT_GE(G_D3D9_GetPoolSurface(w, 1, D3DFMT_A8R8G8B8, 0), 0);
    ASSERT_EQ(D3D9PoolSurfaces.Count, D3D9PoolEntryCount);
    EXPECT_EQ(G_D3D9_GetPoolSurface(300, 1, D3DFMT_A8R8G8B8, 0), -1) << "every entry lent out";
    G_D3D9_ReturnPoolSurface(777, 0);
    EXPECT_EQ(G_D3D9_GetPoolSurface(300, 1, D3DFMT_A8R8G8B8, 0), 777);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[777].Width, 300);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[777].UseCount, 1u);
    EXPECT_EQ(D3D9PoolSurfaces.Count, D3D9PoolEntryCount);
}

TEST_F(D3D9Pools, ReleasesKeepLentEntriesAndDeviceReleaseKeepsTheCounts) {
    const int a = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    const int b = G_D3D9_GetPoolSurface(8, 8, D3DFMT_A8R8G8B8, 0);
    const int c = G_D3D9_GetPoolSurface(16, 8, D3DFMT_A8R8G8B8, 0);
    const int t = G_D3D9_GetPoolTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8, 0);
    G_D3D9_ReturnPoolSurface(b, 0);
    EXPECT_EQ(G_D3D9_ReleasePoolSurfaces(1), 0);
    EXPECT_EQ(D3D9PoolSurfaces.Count, 2);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[b].Used, 0);
    EXPECT_NE(D3D9PoolSurfaces.Entries[a].Object, nullptr);
    EXPECT_NE(D3D9PoolSurfaces.Entries[c].Object, nullptr);

    EXPECT_EQ(G_D3D9_ReleaseAllDeviceObjects(), 0);
    EXPECT_EQ(D3D9PoolSurfaces.Count, 2);
    EXPECT_EQ(D3D9PoolTextures.Count, 1);
    for (int i : {a, c}) {
        EXPECT_EQ(D3D9PoolSurfaces.Entries[i].Used, 1);
        EXPECT_EQ(D3D9PoolSurfaces.Entries[i].Object, nullptr);
    }
    EXPECT_EQ(D3D9PoolTextures.Entries[t].Object, nullptr);
    // Device re-creation makes their objects again from their keys.
    EXPECT_EQ(G_D3D9_RecreateDeviceObjects(), 0);
    EXPECT_NE(D3D9PoolSurfaces.Entries[a].Object, nullptr);
    EXPECT_NE(D3D9PoolTextures.Entries[t].Object, nullptr);
}

// ---- Device objects of images.

// One image with one tile and its back-end block, built by hand.
struct OneTileImage {
    GraphImageData Image{};
    GraphTextureTile Tile{};
    D3D9TileObjects Objects{};
    OneTileImage(int side, int formatIndex) {
        Image.format.hardwareTexture = 1;
        Image.formatIndex = formatIndex;
        Image.mipCount = 1;
        Image.movie = -1;
        Image.tileCount = 1;
        Image.tiles = &Tile;
        Image.width = Image.height = side;
        Tile.backEndData = &Objects;
        Tile.usedWidth = Tile.usedHeight = side;
        Tile.textureWidth = Tile.textureHeight = side;
    }
    ~OneTileImage() { G_D3D9_ReleaseImageTexture(&Image); }
};

int FormatIndexOf(D3DFORMAT format) {
    for (int i = 0; i < 51; ++i)
        if (D3D9Info.TextureFormats[i] == format) return i;
    return -1;
}

TEST_F(D3D9Back, ImageTexturesFollowTheImagesKind) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    const int argb = FormatIndexOf(D3DFMT_A8R8G8B8);
    ASSERT_GE(argb, 0);
    const int alive = GetD3D9LiveObjectCount();
    {
        OneTileImage software(64, argb);
        software.Image.format.hardwareTexture = 0;
        EXPECT_EQ(G_D3D9_CreateImageTexture(&software.Image, 0), 0);
        EXPECT_EQ(software.Objects.Texture, nullptr);
        EXPECT_EQ(GetD3D9LiveObjectCount(), alive);
    }
    // Multisample 4 asked on a device that has none for the format.
    SetD3D9MultiSampleQualities(D3DFMT_A8R8G8B8, 0);
    for (const int depthAsked : {0, 1}) {
        OneTileImage drawable(64, argb);
        drawable.Image.format.drawable = 1;
        drawable.Image.format.multisampleCount = 4;
        drawable.Image.depthBufferWanted = depthAsked;
        ASSERT_EQ(G_D3D9_CreateImageTexture(&drawable.Image, 0), 0);
        EXPECT_EQ(drawable.Objects.Multisample, nullptr);
        EXPECT_EQ(drawable.Objects.Depth != nullptr, depthAsked == 1);
        ASSERT_NE(drawable.Objects.Surfaces[0], nullptr);
        D3DSURFACE_DESC d{};
        drawable.Objects.Surfaces[0]->GetDesc(&d);
        EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
    }
    {
        OneTileImage cube(16, argb);
        cube.Image.format.drawable = 1;
        cube.Image.format.cubeMap = 1;
        cube.Image.format.multisampleCount = 4;
        cube.Image.depthBufferWanted = 1;
        ASSERT_EQ(G_D3D9_CreateImageTexture(&cube.Image, 0), 0);
        EXPECT_EQ(cube.Objects.Multisample, nullptr);
        EXPECT_EQ(cube.Objects.Depth, nullptr);
        ASSERT_EQ(cube.Objects.Texture->GetType(), D3DRTYPE_CUBETEXTURE);
        for (int face = 0; face < 6; ++face) {
            ASSERT_NE(cube.Objects.Surfaces[face], nullptr) << face;
            std::vector<uint8_t> bytes(16 * 16 * 4, 0xCD);
            ASSERT_EQ(ReadD3D9SurfaceBytes(cube.Objects.Surfaces[face], bytes.data(), bytes.size()), bytes.size());
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), long(bytes.size())) << "face " << face << " cleared";
        }
    }
    {
        // With the Ex interface a managed image gets default-pool textures.
        ASSERT_NE(D3D9.Direct3DEx, nullptr);
        OneTileImage managed(32, argb);
        managed.Image.format.managed = 1;
        ASSERT_EQ(G_D3D9_CreateImageTexture(&managed.Image, 0), 0);
        EXPECT_EQ(managed.Image.format.managed, 0);
        D3DSURFACE_DESC d{};
        managed.Objects.Surfaces[0]->GetDesc(&d);
        EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    }
    {
        OneTileImage none(32, argb);
        none.Image.formatIndex = FormatIndexOf(D3DFMT_UNKNOWN);
        ASSERT_GE(none.Image.formatIndex, 0);
        const size_t logStartHere = Log().size();
        EXPECT_EQ(G_D3D9_CreateImageTexture(&none.Image, 0), -1);
        EXPECT_NE(Log().find("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした", logStartHere),
                  std::string::npos);
    }
    EXPECT_EQ(GetD3D9LiveObjectCount(), alive);
}

TEST_F(D3D9Back, ZBufferTransferFormatsAndTheBrightestColourVolume) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    const struct {
        int Width, Height, Side, Down;
    } sizes[] = {{800, 600, 1024, 1024}, {320, 240, 512, 256}, {1, 1, 1, 1}, {1024, 768, 1024, 1024}};
    for (const auto& s : sizes) {
        GraphicsSystem.screenWidth = s.Width;
        GraphicsSystem.screenHeight = s.Height;
        ASSERT_EQ(G_D3D9_CreateZBuffer(), 0);
        D3DSURFACE_DESC d{};
        D3D9.ScreenDepthSurface->GetDesc(&d);
        EXPECT_EQ(int(d.Width), s.Side) << s.Width;
        EXPECT_EQ(int(d.Height), s.Down) << s.Height;
        EXPECT_EQ(D3D9.ScreenDepthWidth, s.Side);
        EXPECT_EQ(D3D9.ScreenDepthBits, 16);
    }
    GraphicsSystem.screenWidth = 320;
    GraphicsSystem.screenHeight = 240;

    // Whether an image type must be converted before it goes into the textures.
    OneTileImage dxt3(16, FormatIndexOf(D3DFMT_A8R8G8B8));
    const struct {
        int Hardware;
        D3DFORMAT Texture;
        int Type, AlphaType;
        int Convert, AlphaConvert;
    } table[] = {
        {1, D3DFMT_DXT3, 3, -1, 0, 0}, {1, D3DFMT_A8R8G8B8, 3, 3, 1, 1}, {1, D3DFMT_DXT3, 1, 0, 1, 0},
        {1, D3DFMT_A8R8G8B8, 6, 7, 0, 0}, {0, D3DFMT_DXT3, 3, 6, 1, 1},   {0, D3DFMT_A8R8G8B8, 7, 0, 1, 0},
        {0, D3DFMT_A8R8G8B8, 0, 8, 0, 0},
    };
    const D3DFORMAT kept = D3D9Info.TextureFormats[50];
    for (const auto& c : table) {
        D3D9Info.TextureFormats[50] = c.Texture;
        dxt3.Image.formatIndex = 50;
        dxt3.Image.format.hardwareTexture = uint8_t(c.Hardware);
        int convert = -5, alphaConvert = -5;
        EXPECT_EQ(G_D3D9_SelectTransferFormat(&dxt3.Image, c.Type, &convert, c.AlphaType, &alphaConvert), 0);
        EXPECT_EQ(convert, c.Convert) << c.Hardware << " " << c.Type;
        EXPECT_EQ(alphaConvert, c.AlphaConvert) << c.Hardware << " " << c.AlphaType;
        EXPECT_EQ(G_D3D9_SelectTransferFormat(&dxt3.Image, c.Type, nullptr, c.AlphaType, nullptr), 0);
    }
    D3D9Info.TextureFormats[50] = kept;
    dxt3.Image.format.hardwareTexture = 0;

    ASSERT_NE(MaxBrightnessVolume, nullptr) << "made at set-up";
    uint32_t texel = 0;
    const struct {
        UINT X, Y, Z;
        uint32_t Colour;  // B, G, R, A bytes as a little-endian word
    } texels[] = {{0, 0, 0, 0xFFFFFFFF}, {7, 7, 7, 0xFFFFFFFF}, {8, 0, 0, 0xFFFF0000}, {0, 8, 0, 0xFF00FF00},
                  {0, 0, 127, 0xFF0000FF}, {64, 64, 64, 0xFFFFFFFF}, {100, 50, 0, 0xFFFF7F00}};
    for (const auto& t : texels) {
        ASSERT_TRUE(ReadD3D9VolumeTexel(MaxBrightnessVolume, t.X, t.Y, t.Z, &texel));
        EXPECT_EQ(texel, t.Colour) << t.X << ", " << t.Y << ", " << t.Z;
    }
    uint8_t r, g, b;
    ColorToMaxBrightnessInt(300, 128, 0, &r, &g, &b);
    EXPECT_EQ(int(r), 255);
    EXPECT_EQ(int(g), 128);
    EXPECT_EQ(int(b), 0);
}

// ---- Image transfer.

class D3D9Graphs : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    // A graph with the creation words `edit` changed from the defaults.
    template <class Edit>
    int MakeGraph(int width, int height, Edit edit) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.alphaChannel = 1;
        edit(params);
        return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
    }
    // Level 0 of the graph's first tile as 32-bit words.
    std::vector<uint32_t> TilePixels(int graph) {
        GraphHandleData* g = GetGraphEntry(graph);
        const GraphTextureTile& tile = g->image->tiles[0];
        std::vector<uint32_t> words(size_t(tile.textureWidth) * size_t(tile.textureHeight));
        ReadD3D9SurfaceBytes(D3D9TileObjectsOf(&tile)->Surfaces[0], reinterpret_cast<uint8_t*>(words.data()),
                             words.size() * 4);
        return words;
    }
};

// A 32-bit image whose pixel (x, y) is 0xFF000000 | y << 8 | x.
BASEIMAGE CoordinateImage(int width, int height) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateARGB8BaseImage(width, height, &image), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Pitch) + size_t(x) * 4, &v, 4);
        }
    return image;
}

TEST_F(D3D9Graphs, APartTileGoesThroughAPooledSurfaceWithItsEdgeRepeated) {
    // A device that wants power-of-two textures puts the image in a 128 x 128 tile.
    GraphicsSystem.pow2TexturesRequired = 1;
    GraphicsSystem.nonPow2Conditional = 0;
    const int graph = MakeGraph(100, 100, [](GraphCreateParams&) {});
    ASSERT_NE(graph, -1);
    GraphHandleData* g = GetGraphEntry(graph);
    ASSERT_EQ(g->image->tileCount, 1);
    ASSERT_EQ(g->image->tiles[0].textureWidth, 128);
    ASSERT_EQ(g->image->format.managed, 0);
    BASEIMAGE image = CoordinateImage(100, 100);
    const std::vector<uint32_t> before = TilePixels(graph);

    const RECT empty{10, 10, 10, 50};
    EXPECT_EQ(G_D3D9_TransferImageToTexture(&empty, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(TilePixels(graph), before) << "an empty rectangle changes nothing";

    G_D3D9_ReleaseTexturePools();
    const RECT whole{0, 0, 100, 100};
    ASSERT_EQ(G_D3D9_TransferImageToTexture(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(D3D9PoolSurfaces.Count, 1);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[0].Width, 128);
    EXPECT_EQ(D3D9PoolSurfaces.Entries[0].InUse, 0) << "returned";
    EXPECT_EQ(D3D9PoolTextures.Count, 0);
    const std::vector<uint32_t> p = TilePixels(graph);
    auto at = [&](int x, int y) { return p[size_t(y) * 128 + size_t(x)]; };
    EXPECT_EQ(at(0, 0), 0xFF000000u);
    EXPECT_EQ(at(99, 42), 0xFF002A63u);
    for (int i = 0; i < 100; i += 33) {
        EXPECT_EQ(at(100, i), at(99, i)) << "column 100, row " << i;
        EXPECT_EQ(at(i, 100), at(i, 99)) << "row 100, column " << i;
    }
    EXPECT_EQ(at(100, 100), at(99, 99));
    EXPECT_EQ(at(101, 5), before[5 * 128 + 101]) << "only one column is added";
    FreeImageBuffer(&image);
    DeleteGraphHandle(graph);
}

TEST_F(D3D9Graphs, AWholeTileBorrowsAPoolTexture) {
    const int graph = MakeGraph(128, 128, [](GraphCreateParams&) {});
    ASSERT_NE(graph, -1);
    BASEIMAGE image = CoordinateImage(128, 128);
    G_D3D9_ReleaseTexturePools();
    const RECT whole{0, 0, 128, 128};
    ASSERT_EQ(G_D3D9_TransferImageToTexture(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(D3D9PoolTextures.Count, 1);
    EXPECT_EQ(D3D9PoolTextures.Entries[0].Width, 128);
    EXPECT_EQ(D3D9PoolTextures.Entries[0].InUse, 0);
    EXPECT_EQ(D3D9PoolSurfaces.Count, 0);
    const std::vector<uint32_t> p = TilePixels(graph);
    EXPECT_EQ(p[127 * 128 + 127], 0xFF007F7Fu);
    EXPECT_EQ(p[3 * 128 + 90], 0xFF00035Au);

    // A second transfer reuses the returned texture.
    ASSERT_EQ(G_D3D9_TransferImageToTexture(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(D3D9PoolTextures.Count, 1);
    EXPECT_EQ(D3D9PoolTextures.Entries[0].UseCount, 2u);

    // The conversion option 1 writes each pixel's red as its alpha.
    const uint32_t reddish = 0xFF7F1020u;
    std::memcpy(static_cast<uint8_t*>(image.Pixels) + 4 * size_t(image.Pitch) + 4 * 4, &reddish, 4);
    ASSERT_EQ(G_D3D9_TransferImageToTexture(&whole, 0, 0, graph, &image, nullptr, 1, 0, 0, 0), 0);
    const std::vector<uint32_t> q = TilePixels(graph);
    EXPECT_EQ(q[4 * 128 + 4], 0x7F7F1020u);
    EXPECT_EQ(q[3 * 128 + 90] >> 24, 0u) << "no red, no alpha";
    FreeImageBuffer(&image);
    DeleteGraphHandle(graph);
}

TEST_F(D3D9Graphs, LevelTransfersByTextureKind) {
    TransferSource s{};
    BASEIMAGE image = CoordinateImage(100, 100);
    s.Image = &image;
    const RECT all{0, 0, 100, 100};
    const ColorFormatRecord* argb = G_D3D9_GetColorDataOfFormat(D3DFMT_A8R8G8B8);
    ASSERT_NE(argb, nullptr);

    // A texture of exactly the image's size gets no extra column or row.
    IDirect3DTexture9* exact = nullptr;
    ASSERT_EQ(D3D9.Device->CreateTexture(100, 100, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &exact, nullptr), S_OK);
    s.TextureFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(G_D3D9_TransferTextureLevel(s, all, all, 1, exact, 100, 100, 100, 100, argb, 0), 0);
    IDirect3DSurface9* level = nullptr;
    exact->GetSurfaceLevel(0, &level);
    std::vector<uint32_t> words(100 * 100);
    ASSERT_EQ(ReadD3D9SurfaceBytes(level, reinterpret_cast<uint8_t*>(words.data()), words.size() * 4),
              words.size() * 4);
    EXPECT_EQ(words[99 * 100 + 99], 0xFF006363u);
    level->Release();
    exact->Release();

    // A plain image into a block-compressed texture is logged and left out.
    IDirect3DTexture9* dxt5 = nullptr;
    ASSERT_EQ(D3D9.Device->CreateTexture(128, 128, 1, 0, D3DFMT_DXT5, D3DPOOL_DEFAULT, &dxt5, nullptr), S_OK);
    s.TextureFormat = D3DFMT_DXT5;
    const size_t from = Log().size();
    EXPECT_EQ(G_D3D9_TransferTextureLevel(s, all, all, 1, dxt5, 128, 128, 100, 100, argb, 0), 0);
    EXPECT_NE(Log().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません", from),
              std::string::npos);
    dxt5->Release();
    FreeImageBuffer(&image);

    // A DXT1 image with its whole mip chain goes in block for block.
    constexpr int side = 16, levels = 5;
    std::vector<uint8_t> blocks;
    for (int l = 0; l < levels; ++l) {
        const int w = std::max(1, side >> l), blocksAcross = (w + 3) / 4;
        for (int b = 0; b < blocksAcross * blocksAcross * 8; ++b) blocks.push_back(uint8_t(l * 40 + b));
    }
    BASEIMAGE dxt1{};
    dxt1.Format.Type = 1;
    dxt1.Width = dxt1.Height = side;
    dxt1.Pitch = (side / 4) * 8;
    dxt1.Pixels = blocks.data();
    dxt1.MipCount = levels;
    s.Image = &dxt1;
    s.TextureFormat = D3DFMT_DXT1;
    s.ImageBytes = blocks.size();
    IDirect3DTexture9* chain = nullptr;
    ASSERT_EQ(D3D9.Device->CreateTexture(side, side, levels, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &chain, nullptr), S_OK);
    const RECT tile{0, 0, side, side};
    ASSERT_EQ(G_D3D9_TransferMipmaps(s, tile, tile, 1, chain, side, side, argb, 0), 0);
    size_t offset = 0;
    for (int l = 0; l < levels; ++l) {
        const int w = std::max(1, side >> l);
        const size_t bytes = size_t((w + 3) / 4) * size_t((w + 3) / 4) * 8;
        IDirect3DSurface9* surface = nullptr;
        chain->GetSurfaceLevel(UINT(l), &surface);
        std::vector<uint8_t> got(bytes);
        EXPECT_EQ(ReadD3D9SurfaceBytes(surface, got.data(), got.size()), bytes) << l;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), blocks.begin() + long(offset))) << "level " << l;
        offset += bytes;
        surface->Release();
    }
    // An image that claims more levels than its data holds is refused.
    s.ImageBytes = blocks.size() - 1;
    EXPECT_EQ(G_D3D9_TransferMipmaps(s, tile, tile, 1, chain, side, side, argb, 0), -1);
    chain->Release();
}

TEST_F(D3D9Graphs, MipLevelsAreBuiltByHalving) {
    TransferSource s{};
    BASEIMAGE image{};
    ASSERT_EQ(CreateARGB8BaseImage(8, 8, &image), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Pitch) + size_t(x) * 4, &v, 4);
        }
    s.Image = &image;
    s.TextureFormat = D3DFMT_A8R8G8B8;
    const ColorFormatRecord* argb = G_D3D9_GetColorDataOfFormat(D3DFMT_A8R8G8B8);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D9.Device->CreateTexture(8, 8, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    const RECT all{0, 0, 8, 8};
    ASSERT_EQ(G_D3D9_TransferMipmaps(s, all, all, 1, texture, 8, 8, argb, 0), 0);
    for (UINT l = 1; l < 4; ++l) {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(l, &surface);
        uint32_t pixel[16] = {};
        ASSERT_GT(ReadD3D9SurfaceBytes(surface, reinterpret_cast<uint8_t*>(pixel), sizeof pixel), 0u);
        const uint32_t grey = pixel[0] & 0xFF;
        EXPECT_GE(grey, 0x7Fu) << "level " << l << " averages the checkerboard";
        EXPECT_LE(grey, 0x80u) << "level " << l;
        surface->Release();
    }
    texture->Release();
    FreeImageBuffer(&image);
}

// ---- Whole targets.

std::vector<std::string> Calls;
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}

TEST_F(D3D9Graphs, ClearFillCopyAndReadTargets) {
    GraphicsDrawState.backgroundRed = 10, GraphicsDrawState.backgroundGreen = 20, GraphicsDrawState.backgroundBlue = 30;
    GraphicsDrawState.backgroundAlpha = 0;
    GraphicsDrawState.clip = RECT{10, 20, 110, 220};
    Calls.clear();
    SetD3D9CallHook(&RecordCall);
    EXPECT_EQ(G_D3D9_ClearDrawTarget(nullptr), 0);
    SetD3D9CallHook(nullptr);
    const uint32_t colour = 10u << 16 | 20u << 8 | 30u;
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "Clear 0 1 " + std::to_string(colour)), Calls.end());
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "Clear 0 2 0"), Calls.end()) << "the depth buffer too";
    EXPECT_EQ(D3D9State.Viewport.X, 10u);
    EXPECT_EQ(D3D9State.Viewport.Y, 20u);
    EXPECT_EQ(D3D9State.Viewport.Width, 100u);
    EXPECT_EQ(D3D9State.Viewport.Height, 200u);
    EXPECT_EQ(G_D3D9_GetPixel(300, 200), 0xFF000000u | colour) << "the whole target was cleared";

    const int plain = MakeGraph(32, 32, [](GraphCreateParams&) {});
    EXPECT_EQ(G_D3D9_FillGraph(GetGraphEntry(plain), 1, 2, 3, 4, 0), 2);

    const int drawable = MakeGraph(32, 32, [](GraphCreateParams& p) { p.drawable = 1; });
    ASSERT_NE(drawable, -1);
    EXPECT_EQ(G_D3D9_FillGraph(GetGraphEntry(drawable), 0x11, 0x22, 0x33, 0x44, 0), 0);
    EXPECT_EQ(TilePixels(drawable)[5 * 32 + 7], 0x44112233u);
    // A copy from the screen into the drawable graph.
    EXPECT_EQ(G_D3D9_CopyRectToGraph(GetGraphEntry(drawable), nullptr, -2, 0, 0, 0, 0, 0, 0, 8, 8, 4, 4), 0);
    const std::vector<uint32_t> copied = TilePixels(drawable);
    EXPECT_EQ(copied[6 * 32 + 6] & 0xFFFFFF, colour);
    EXPECT_EQ(copied[2 * 32 + 2], 0x44112233u) << "outside the copied rectangle";

    // A float target holding (2.0, -1.0, 0.5) reads as clamped bytes.
    const int floats = MakeGraph(8, 8, [](GraphCreateParams& p) {
        p.drawable = 1;
        p.drawableFloat = 1;
        p.drawableChannelCount = 4;
        p.bitsPerChannel = 32;
        p.floatChannels = 1;
        p.channelCount = 4;
    });
    ASSERT_NE(floats, -1);
    GraphHandleData* f = GetGraphEntry(floats);
    IDirect3DSurface9* target = D3D9TileObjectsOf(&f->image->tiles[0])->Surfaces[0];
    D3DSURFACE_DESC d{};
    target->GetDesc(&d);
    if (d.Format != D3DFMT_A32B32G32R32F) GTEST_SKIP() << "no 32-bit float target format chosen: " << d.Format;
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(D3D9.Device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &source, nullptr),
              S_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(source->LockRect(&l, nullptr, 0), S_OK);
    for (UINT i = 0; i < d.Width * d.Height; ++i) {
        const float v[4] = {2.0f, -1.0f, 0.5f, 1.0f};
        std::memcpy(static_cast<uint8_t*>(l.pBits) + i * 16, v, 16);
    }
    source->UnlockRect();
    ASSERT_EQ(D3D9.Device->UpdateSurface(source, nullptr, target, nullptr), S_OK);
    source->Release();
    ASSERT_EQ(SetDrawTargetScreen(floats), 0);
    EXPECT_EQ(G_D3D9_GetPixel(1, 1), 0xFFFF007Fu);
    SetDrawTargetScreen(-2);
    DeleteGraphHandle(floats);
    DeleteGraphHandle(drawable);
    DeleteGraphHandle(plain);
}

// Device re-creation gives shadow maps, buffers and shaders their objects
// again: buffers with their kept data, shaders from their kept code.
TEST_F(D3D9Graphs, RecreationMakesShadowMapsBuffersAndShadersAgain) {
    const int vertices = CreateHandle(HANDLEKIND_VERTEX_BUFFER, 0, -1);
    const int indices = CreateHandle(HANDLEKIND_INDEX_BUFFER, 0, -1);
    const int odd = CreateHandle(HANDLEKIND_VERTEX_BUFFER, 0, -1);
    const int map = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
    const int unsized = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
    const int shader = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    for (int h : {vertices, indices, odd, map, unsized, shader}) ASSERT_NE(h, -1);
    auto* v = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(vertices));
    auto* i = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(indices));
    auto* o = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(odd));
    auto* m = reinterpret_cast<ShadowMapHandleData*>(LookupHandle(map));
    auto* u = reinterpret_cast<ShadowMapHandleData*>(LookupHandle(unsized));
    auto* sh = reinterpret_cast<ShaderHandleData*>(LookupHandle(shader));
    ASSERT_TRUE(v && i && o && m && u && sh);

    std::vector<uint8_t> vertexBytes(3 * 36), indexBytes(6 * 2);
    for (size_t k = 0; k < vertexBytes.size(); ++k) vertexBytes[k] = uint8_t(k * 7 + 1);
    for (size_t k = 0; k < indexBytes.size(); ++k) indexBytes[k] = uint8_t(200 - k);
    v->elementType = 0, v->elementSize = 36, v->elementCount = 3, v->elements = vertexBytes.data();
    i->elementType = 0, i->elementSize = 2, i->elementCount = 6, i->elements = indexBytes.data();
    o->elementType = 2, o->elementSize = 36, o->elementCount = 3;  // a type with no device buffer
    m->width = 64, m->height = 32;
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Flavour = 9;
    c.Text = "void main() { oC0 = vec4(1.0); }";
    std::vector<uint8_t> code = WriteShaderContainer(c);
    code.resize((code.size() + 3) / 4 * 4);
    sh->kind = 1;
    sh->code = code.data();

    EXPECT_EQ(G_D3D9_ReleaseAllDeviceObjects(), 0);
    D3D9Info.HardwareVertexProcessing = 1;
    EXPECT_EQ(G_D3D9_RecreateDeviceObjects(), 0);

    auto objectOf = [](const uint8_t* backEnd) {
        IUnknownLike* p = nullptr;
        std::memcpy(&p, backEnd, sizeof p);
        return p;
    };
    auto bytesOf = [](IUnknownLike* object, size_t size) {
        std::vector<uint8_t> out(size);
        void* at = nullptr;
        if (D3D9_LockBuffer(reinterpret_cast<IDirect3DBuffer9*>(object), 0, UINT(size), &at, D3DLOCK_READONLY) == S_OK) {
            std::memcpy(out.data(), at, size);
            D3D9_UnlockBuffer(reinterpret_cast<IDirect3DBuffer9*>(object));
        }
        return out;
    };
    ASSERT_NE(objectOf(v->backEnd), nullptr);
    ASSERT_NE(objectOf(i->backEnd), nullptr);
    EXPECT_EQ(objectOf(o->backEnd), nullptr);
    EXPECT_EQ(bytesOf(objectOf(v->backEnd), vertexBytes.size()), vertexBytes);
    EXPECT_EQ(bytesOf(objectOf(i->backEnd), indexBytes.size()), indexBytes);
    EXPECT_NE(objectOf(sh->backEnd), nullptr);
    const D3D9ShadowMapObjects* mo = D3D9ShadowMapObjectsOf(m);
    EXPECT_NE(D3D9Info.TextureFormats[44], D3DFMT_UNKNOWN) << "a one-channel 32-bit float target format";
    if (D3D9Info.TextureFormats[44] != D3DFMT_UNKNOWN) {
        ASSERT_NE(mo->Texture, nullptr);
        ASSERT_NE(mo->Surface, nullptr);
        ASSERT_NE(mo->Depth, nullptr);
        D3DSURFACE_DESC d{};
        mo->Surface->GetDesc(&d);
        EXPECT_EQ(d.Width, 64u);
        EXPECT_EQ(d.Height, 32u);
        EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(mo->TextureFormatIndex, 44);
        EXPECT_EQ(mo->DepthFormatIndex, 2);
    }
    EXPECT_EQ(D3D9ShadowMapObjectsOf(u)->Texture, nullptr) << "a map not set up has nothing to create";

    // Writes after the re-creation reach the new buffer.
    const uint8_t patch[36] = {9, 9, 9};
    ASSERT_EQ(G_D3D9_UpdateVertexBuffer(v, 1, patch, 1), 0);
    EXPECT_EQ(bytesOf(objectOf(v->backEnd), 40)[36], 9);

    // Deleting the handles releases what re-creation made (the fixture
    // counts the stand-in's live objects at its end); the kept data is ours.
    v->elements = i->elements = nullptr;
    sh->code = nullptr;
    for (int h : {vertices, indices, odd, map, unsized, shader}) EXPECT_EQ(DestroyHandle(h), 0);
}

}  // namespace
}  // namespace ResourceTest
