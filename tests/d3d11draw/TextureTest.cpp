// Graph textures on Direct3D 11: creation of the tile objects, upload with
// edge extension, block data and mip levels, fills and reading back.
#include "DrawFixture.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/D3D11.h"
#include "tests/system/HeldLoaderThreads.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

// An image record with one tile of its own, outside any graph handle.
struct OwnImage {
    // The record, its one tile and the tile's backend bytes share a single allocation that this
    // pointer owns, so the destructor frees all three at once.
    GraphImageData* image = nullptr;
    OwnImage(int formatIndex, int size, int mips, bool cube, bool drawable) {
        const size_t bytes = sizeof(GraphImageData) + sizeof(GraphTextureTile) + GRAPH_TILE_BACKEND_BYTES;
        // Zeroed memory matters here: several tests never create a texture for this record, and
        // the destructor then runs the release on backend bytes that are still all zero.
        image = static_cast<GraphImageData*>(ALLOC_TAGGED_ZEROED(bytes));
        image->formatIndex = formatIndex;
        image->format.hardwareTexture = 1;
        image->format.cubeMap = cube ? 1 : 0;
        image->format.drawable = drawable ? 1 : 0;
        image->mipCount = mips;
        image->tileCount = 1;
        image->tiles = reinterpret_cast<GraphTextureTile*>(image + 1);
        // The tile's first member points at the bytes right behind the one-element tile array,
        // which is where the backend keeps its own record. The tile starts at (0, 0), and all four
        // sizes are the same because the tests use square images.
        image->tiles[0] = GraphTextureTile{reinterpret_cast<uint8_t*>(image->tiles + 1), 0, 0, size, size, size, size};
    }
    ~OwnImage() {
        // The backend record with the Direct3D pointers lies inside the block freed next, so the
        // objects have to be released first.
        G_D3D11_ReleaseImageTexture(image);
        FREE_TAGGED(image);
    }
    D3D11TextureTile* Tile() const { return GetD3D11Tile(&image->tiles[0]); }
};

// Gives the lowest table index that holds the format, or -1 when the table lacks it. Tests look
// the index up this way instead of fixing a number that would break if the table were reordered.
int IndexOf(DXGI_FORMAT format) {
    for (int i = 0; i < D3D11TextureFormatCount; ++i)
        if (TextureFormatTable[i] == format) return i;
    return -1;
}

class Textures : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // Start would still run on a machine where the test is meant to be skipped.
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true));
    }
    // Level `mip` of face `face` as bytes, tightly packed.
    std::vector<uint8_t> Read(ID3D11Texture2D* texture, int face, int mip, int* pitch = nullptr) {
        BASEIMAGE view = {};
        ID3D11Texture2D* staging = nullptr;
        std::vector<uint8_t> out;
        // A failed mapping gives an empty vector, which is why some callers check the size or
        // emptiness before they look at bytes.
        if (MapTargetForRead(texture, nullptr, face, mip, nullptr, &view, &staging) != 0) return out;
        // Rows are copied one by one because the mapped pitch may be larger than the pixels of a
        // row. Two pixels of 4 bytes give 8 bytes in the result, whatever the pitch, and that
        // packed length is what the caller gets as pitch.
        const size_t row = size_t(view.Width) * view.Format.BytesPerPixel;
        for (int y = 0; y < view.Height; ++y) {
            const auto* p = static_cast<const uint8_t*>(view.Pixels) + size_t(y) * view.Pitch;
            out.insert(out.end(), p, p + row);
        }
        if (pitch != nullptr) *pitch = int(row);
        // The staging texture is handed over by MapTargetForRead and belongs to this function,
        // which unmaps it after the last row is copied and then drops it.
        D3D11_Unmap(staging, 0);
        D3D11_ReleaseTexture2D(staging);
        return out;
    }
    // The caller owns the returned texture and must release it. Creation is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value; on failure the result is
    // null.
    ID3D11Texture2D* MakeTexture(DXGI_FORMAT format, UINT size, UINT mips = 1, bool cube = false) {
        D3D11_TEXTURE2D_DESC d = {};
        d.Width = d.Height = size;
        d.MipLevels = mips;
        // Direct3D 11 treats a cube map as an array of six square slices, so the slice count and
        // the cube flag below have to be set together.
        d.ArraySize = cube ? 6 : 1;
        d.Format = format;
        d.SampleDesc = {1, 0};
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        d.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(D3D11_CreateTexture2D(&d, nullptr, &t), S_OK);
        return t;
    }
};

TEST_F(Textures, AFormatWithoutATextureIsRefused) {
    for (int index = 19; index <= 23; ++index) {
        EXPECT_EQ(TextureFormatTable[index], DXGI_FORMAT_UNKNOWN) << index;
        // Each index gets a fresh record, and its destructor also shows that an image whose
        // creation was refused can still be released.
        OwnImage own(index, 8, 1, false, false);
        EXPECT_EQ(CreateD3D11Texture(own.image, nullptr), -1);
    }
    // The log is searched once after the loop, so one message from the five refusals is enough to
    // pass.
    EXPECT_NE(Log().find("指定のフォーマットで作成できるテクスチャフォーマットがありませんでした"), std::string::npos);
}

TEST_F(Textures, CubeImagesGetAViewPerFaceAndMip) {
    const int index = IndexOf(DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_GE(index, 0);
    // An 8 x 8 cube with three levels has faces of 8, 4 and 2 pixels, which makes 6 x 3 = 18 views
    // in all.
    OwnImage own(index, 8, 3, true, true);
    ASSERT_EQ(CreateD3D11Texture(own.image, nullptr), 0);
    D3D11TextureTile* tile = own.Tile();
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < 3; ++j) {
            // Views are stored face by face with the levels of a face side by side: face 2, level
            // 1 is at 2 * 3 + 1 = 7.
            ID3D11RenderTargetView* view = tile->targets[f * 3 + j];
            ASSERT_NE(view, nullptr);
            D3D11_RENDER_TARGET_VIEW_DESC desc = {};
            view->GetDesc(&desc);
            // Render target views have no cube dimension in Direct3D 11, so one face is reached as
            // a single slice of a texture array.
            EXPECT_EQ(desc.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2DARRAY);
            EXPECT_EQ(desc.FirstArraySlice, UINT(f));
            EXPECT_EQ(desc.MipSlice, UINT(j));
            EXPECT_EQ(desc.ArraySize, 1u);
        }
    // Each face and level is a target of its own: face 2, mip 1 cleared alone.
    const float red[4] = {1, 0, 0, 1};
    D3D11_ClearRenderTargetView(tile->targets[2 * 3 + 1], red);
    // The first byte is red in this format. The other two reads take the same face at another
    // level and the same level of another face, so a view that pointed at a wrong slice or level
    // would show up in one of them.
    EXPECT_EQ(Read(tile->texture, 2, 1)[0], 255);
    EXPECT_EQ(Read(tile->texture, 2, 0)[0], 0);
    EXPECT_EQ(Read(tile->texture, 1, 1)[0], 0);
}

TEST_F(Textures, DepthBuffersOfDrawableImages) {
    const int index = IndexOf(DXGI_FORMAT_R8G8B8A8_UNORM);
    struct Case {
        const char* name;
        // The first three numbers are input for the image record; the two flags after them say
        // whether a depth texture and a view of it are expected. The multisampled cases leave the
        // wish for a depth buffer at 0 and still expect one, while the plain image gets it only on
        // request.
        int samples, depthFormat, wanted;
        bool depth, depthView;
    };
    const Case cases[] = {
        {"multisampled on a plain screen, 16-bit", 4, 0, 0, true, false},
        {"multisampled, 24-bit", 4, 1, 0, true, true},
        {"plain, asked for", 1, 1, 1, true, true},
        {"plain, not asked", 1, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        // The fields set below are read when the texture is created, so they have to be filled in
        // before that call. A new record per case also releases the objects of the case before.
        OwnImage own(index, 16, 1, false, true);
        own.image->format.multisampleCount = uint8_t(c.samples);
        own.image->depthFormat = c.depthFormat;
        own.image->depthBufferWanted = c.wanted;
        ASSERT_EQ(CreateD3D11Texture(own.image, nullptr), 0) << c.name;
        EXPECT_EQ(own.Tile()->depth != nullptr, c.depth) << c.name;
        EXPECT_EQ(own.Tile()->depthView != nullptr, c.depthView) << c.name;
        // The separate multisampled texture is expected just when there is more than one sample,
        // so the plain cases must leave this pointer null.
        EXPECT_EQ(own.Tile()->multiSampled != nullptr, c.samples > 1) << c.name;
    }
}

TEST_F(Textures, FillingAPlainGraphIsLeftToTheProcessor) {
    const int g = MakeGraph(4, 4, [](int, int) { return 0xFF112233u; });
    GraphHandleData* entry = GetGraphEntry(g);
    // The result 2 means the device did not do the fill. The texture must then be untouched: its
    // first byte is still 0x11, the red of 0xFF112233, and 4 x 4 pixels of 4 bytes make the 64
    // bytes checked below.
    EXPECT_EQ(G_D3D11_FillGraph(entry, 255, 0, 0, 255), 2);
    const std::vector<uint8_t> pixels = Read(GetD3D11Tile(&entry->image->tiles[0])->texture, 0, 0);
    ASSERT_EQ(pixels.size(), 64u);
    EXPECT_EQ(pixels[0], 0x11);
    const int drawable = CreateDrawableGraph(4, 4, 1);
    GraphHandleData* d = GetGraphEntry(drawable);
    // On a drawable graph the same call returns 0 and the red value 255 is really in the texture.
    EXPECT_EQ(G_D3D11_FillGraph(d, 255, 0, 0, 255), 0);
    EXPECT_EQ(Read(GetD3D11Tile(&d->image->tiles[0])->texture, 0, 0)[0], 255);
}

// Fills keep their alpha: a plain graph takes an image of the colour, a
// drawable one is filled on the device, a rectangle of a drawable one is a
// box drawn in blend mode 14. A graph filled black with alpha 0 (a movie
// graph before its first frame) shows what lies under it when drawn with
// transparency.
TEST_F(Textures, FillsKeepTheirAlpha) {
    // Reads one texel and turns the stored order red, green, blue, alpha into 0xAARRGGBB, so the
    // expected values can be written as colours. A failed read gives 0xDEADBEEF, which matches
    // none of the expected colours. Both returns must stay 32-bit unsigned, since the lambda's
    // type is deduced from them.
    auto pixel = [&](int graph, int x, int y) {
        GraphHandleData* entry = GetGraphEntry(graph);
        int pitch = 0;
        const std::vector<uint8_t> bytes = Read(GetD3D11Tile(&entry->image->tiles[0])->texture, 0, 0, &pitch);
        if (bytes.empty()) return 0xDEADBEEFu;
        const uint8_t* p = bytes.data() + size_t(y) * size_t(pitch) + 4 * size_t(x);
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    const int plain = MakeGraph(4, 4, [](int, int) { return 0xFF112233u; });
    ASSERT_EQ(FillGraphWithColor(plain, 10, 20, 30, 0x40), 0);
    // The parts 10, 20, 30 are 0x0A, 0x14, 0x1E, and the alpha 0x40 must arrive unchanged in the
    // top byte.
    EXPECT_EQ(pixel(plain, 2, 2), 0x400A141Eu);
    ASSERT_EQ(FillGraphRectWithColor(plain, 1, 1, 2, 2, 1, 2, 3, 0x20), 0);
    EXPECT_EQ(pixel(plain, 1, 1), 0x20010203u);
    EXPECT_EQ(pixel(plain, 0, 0), 0x400A141Eu);
    const int drawable = CreateDrawableGraph(8, 8, 1);
    ASSERT_EQ(FillGraphWithColor(drawable, 255, 0, 0, 0x40), 0);
    EXPECT_EQ(pixel(drawable, 0, 0), 0x40FF0000u);
    // The box starts at (2, 3) and is 4 wide and 2 high, so it covers x 2 to 5 and y 3 to 4. The
    // checks take its first and last pixel, then (6, 3) and (2, 5), the first ones past its right
    // and lower edges, which keep the earlier fill.
    ASSERT_EQ(FillGraphRectWithColor(drawable, 2, 3, 4, 2, 0, 255, 0, 0x80), 0);
    EXPECT_EQ(pixel(drawable, 2, 3), 0x8000FF00u);
    EXPECT_EQ(pixel(drawable, 5, 4), 0x8000FF00u);
    EXPECT_EQ(pixel(drawable, 6, 3), 0x40FF0000u);
    EXPECT_EQ(pixel(drawable, 2, 5), 0x40FF0000u);
    // A fill on the device has to put the draw target back; otherwise the drawing below would go
    // into the graph and not to the screen.
    EXPECT_EQ(GetDrawTargetScreen(), -2);

    ASSERT_EQ(FillGraphWithColor(plain, 0, 0, 0, 0), 0);
    ASSERT_EQ(DrawFilledRect(0, 0, 40, 40, MakeScreenColorValue(255, 255, 255)), 0);
    // The graph covers pixels 10 to 13 both ways, so (11, 11) lies inside it. White there means
    // that the black with alpha 0 added nothing.
    ASSERT_EQ(DrawGraphAt(10, 10, plain, 1), 0);
    const std::vector<uint32_t> screen = ReadScreen(160, 120);
    ASSERT_EQ(screen.size(), size_t(160 * 120));
    EXPECT_EQ(screen[11 * 160 + 11], 0xFFFFFFu);
}

// Loader jobs make textures through requests the main thread serves: while
// the loader threads are busy the graphs report loading, and once their jobs
// have run a loaded graph, a cell of a divided one and an empty drawable one
// (filled on the device) draw their pixels.
TEST_F(Textures, AsynchronousLoadsMakeTheirTexturesOnTheMainThread) {
    // Red follows x and green follows y, so each pixel of the 16 x 16 image has its own colour and
    // a shifted or swapped copy is noticed. The largest part is 15 * 8 = 120, which fits its byte.
    auto colour = [](int x, int y) { return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40u; };
    BASEIMAGE image = MakeImage(16, 16, colour, false);
    const std::string path = std::string(VODOV_TEST_BINARY_DIR) + "/async16.bmp";
    ASSERT_EQ(WriteBmpFromBaseImage(std::u16string(path.begin(), path.end()).c_str(), &image), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    // The loader threads are held before the first load is queued. If a job could finish early,
    // the loading checks further down would depend on timing.
    HeldLoaderThreads::HoldAll();
    SetAsyncLoadEnabled(1);
    const int whole = GraphFromBaseImage(&image);
    int cells[4] = {-1, -1, -1, -1};
    // The file is cut into two by two cells of 8 x 8, so cells[3] is the lower right one and
    // begins at (8, 8) of the image.
    ASSERT_EQ(CreateDivGraphsFromImageMemory(bmp.data(), bmp.size(), 4, 2, 2, 8, 8, cells, 1, 0, nullptr, 0), 0);
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    create.drawable = 1;
    const int target = MakeGraphWithParams(&create, 8, 8, 0, 0, 0, 1, nullptr);
    // Loading is switched back to synchronous as soon as the three creations are queued, so
    // nothing later in the test becomes a job by accident.
    SetAsyncLoadEnabled(0);
    for (int graph : {whole, cells[3], target}) {
        ASSERT_NE(graph, -1);
        EXPECT_EQ(IsHandleASyncLoading(graph), 1);
    }
    // Release comes after the loading state of all three graphs has been checked, and before any
    // call that needs their pixels.
    HeldLoaderThreads::Release();

    ASSERT_EQ(FillGraphWithColor(target, 10, 200, 30, 255), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, whole, 0), 0);
    ASSERT_EQ(DrawGraphAt(40, 0, target, 0), 0);
    ASSERT_EQ(DrawGraphAt(60, 0, cells[3], 0), 0);
    const std::vector<uint32_t> screen = ReadScreen(160, 120);
    ASSERT_EQ(screen.size(), size_t(160 * 120));
    for (auto [x, y] : {std::pair{0, 0}, {15, 15}, {9, 3}})
        EXPECT_EQ(screen[size_t(y) * 160 + x], colour(x, y) & 0xFFFFFF) << x << ", " << y;
    // The target was drawn at (40, 0), so this is its texel (4, 4), filled with 10, 200, 30.
    EXPECT_EQ(screen[4 * 160 + 44], 0x0AC81Eu);
    // Screen pixel (62, 1) is texel (2, 1) of the cell drawn at x 60. With the cell's origin at
    // (8, 8) that is image pixel (10, 9), or 0x504840.
    EXPECT_EQ(screen[1 * 160 + 62], colour(10, 9) & 0xFFFFFF);
    // The image stays allocated until its graph has been drawn. The loader is then taken down in
    // the reverse order of its start.
    FreeImageBuffer(&image);
    StopASyncLoadThreads();
    StopASyncLoad();
}

TEST_F(Textures, ReadPixelOfFloatTargets) {
    struct Case {
        int channels;
        uint16_t halves[4];
        // Parts are clamped to 0 to 1, scaled by 255 and cut, not rounded: 1.5 gives 0xFF and 0.25
        // gives 63.75, so 0x3F. With one channel, 0.5 gives 0x7F and the missing channels read as
        // 0xFF. In the last case the not-a-number red and the -1 in blue both read as 0.
        uint32_t expected;
    };
    // 1.5, 0.25, 0, 1 / 0.5 alone; NaN reads 0.
    const Case cases[] = {
        {4, {0x3E00, 0x3400, 0x0000, 0x3C00}, 0xFFFF3F00u},
        {1, {0x3800, 0, 0, 0}, 0xFF7FFFFFu},
        {4, {0x7E00, 0x3C00, 0xBC00, 0x3C00}, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        GraphCreateParams params;
        InitGraphCreateParams(&params);
        params.drawable = 1;
        params.drawableFloat = 1;
        params.drawableChannelCount = c.channels;
        params.bitsPerChannel = 16;
        const int g = MakeGraphWithParams(&params, 4, 4, 0, 0, 0, 0, nullptr);
        ASSERT_GE(g, 0);
        GraphHandleData* entry = GetGraphEntry(g);
        const DXGI_FORMAT format = TextureFormatTable[entry->image->formatIndex];
        // The raw half floats written below only make sense in these two formats, so a different
        // choice ends the test here.
        ASSERT_EQ(format, c.channels == 4 ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_R16_FLOAT);
        ASSERT_EQ(SetDrawTargetScreen(g), 0);
        // Only the pixel at (0, 0) is written, because it is the only one read. Its row is 8 bytes
        // long with four channels and 2 bytes with one.
        const D3D11_BOX box = {0, 0, 0, 1, 1, 1};
        QueueOrUpdateSubresource(GetD3D11Tile(&entry->image->tiles[0])->texture, 0, &box, c.halves,
                                 UINT(c.channels * 2), 0);
        EXPECT_EQ(ReadPixelD3D11(0, 0), c.expected) << c.channels;
        // The graph must stop being the draw target before it is deleted, and the next case starts
        // from the screen again.
        SetDrawTargetScreen(-2);
        DeleteGraphHandle(g);
    }
}

TEST_F(Textures, LocksAreCutToTheLevel) {
    const int g = MakeGraph(8, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x << 4 | y) << 16; });
    GraphHandleData* entry = GetGraphEntry(g);
    BASEIMAGE view = {};
    // The rectangle runs past the 8 x 8 level. Cut to 8 on both axes, 6 to 20 leaves 6 to 8, a
    // view of 2 x 2 whose first pixel is (6, 6), with red 6 << 4 | 6 = 0x66.
    const RECT part = {6, 6, 20, 20};
    ASSERT_EQ(G_D3D11_LockBackBuffer(&part, &view, entry, 0, 0, 0), 0);
    EXPECT_EQ(view.Width, 2);
    EXPECT_EQ(view.Height, 2);
    EXPECT_EQ(static_cast<const uint8_t*>(view.Pixels)[0], 0x66);  // red of (6, 6)
    G_D3D11_UnlockBackBuffer();
    // Nothing of this rectangle remains after cutting, so the lock fails with a log line, and
    // there is no matching unlock because nothing was locked.
    const RECT outside = {10, 10, 20, 20};
    EXPECT_EQ(G_D3D11_LockBackBuffer(&outside, &view, entry, 0, 0, 0), -1);
    EXPECT_NE(Log().find("描画対象バッファのロックに失敗しました"), std::string::npos);
}

TEST_F(Textures, UploadExtendsTheUsedAreaByOnePixelForEveryPixelSize) {
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_R8_UNORM,
                                   DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R32G32B32A32_FLOAT};
    BASEIMAGE source = MakeImage(100, 100, [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x + y) & 255);
    });
    for (DXGI_FORMAT format : formats) {
        ID3D11Texture2D* texture = MakeTexture(format, 128);
        // This record only supplies args.image. The upload goes to the separate texture in
        // args.texture, which the test creates and releases itself.
        OwnImage own(0, 128, 1, false, false);
        D3D11UploadArgs args = {};
        args.image = own.image;
        args.source = {0, 0, 100, 100};
        args.dest = {0, 0, 100, 100};
        args.texture = texture;
        args.textureWidth = args.textureHeight = 128;
        // The used area of 100 is smaller than the 128 texture, which leaves room for the extra
        // column and row at index 100. They keep filtering at the edge from mixing in unused
        // texels.
        args.usedWidth = args.usedHeight = 100;
        args.colour = &source;
        args.textureFormat = GetD3D11FormatColorRecord(format);
        ASSERT_NE(args.textureFormat, nullptr);
        ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(args), 0);
        int pitch = 0;
        const std::vector<uint8_t> t = Read(texture, 0, 0, &pitch);
        const int bpp = args.textureFormat->BytesPerPixel;
        // Cuts out the raw bytes of one texel. Comparing bytes lets the same checks serve pixels
        // from 1 to 16 bytes without decoding any format.
        auto texel = [&](int x, int y) { return std::vector<uint8_t>(&t[size_t(y) * pitch + size_t(x) * bpp],
                                                                     &t[size_t(y) * pitch + size_t(x + 1) * bpp]); };
        const std::vector<uint8_t> zero(size_t(bpp), 0);
        // Steps of 9 take the indices 0, 9 and so on up to 99, so both ends of each edge are
        // included.
        for (int i = 0; i < 100; i += 9) {
            EXPECT_EQ(texel(100, i), texel(99, i)) << int(format) << " column at row " << i;
            EXPECT_EQ(texel(i, 100), texel(i, 99)) << int(format) << " row at column " << i;
            // Column 101 must still be zero: the edge is repeated once and not across the rest of
            // the texture.
            EXPECT_EQ(texel(101, i), zero) << int(format);
        }
        EXPECT_EQ(texel(100, 100), texel(99, 99)) << int(format);
        // A blank texture would satisfy all the equalities above. The source has 198 in each
        // colour at (99, 99) and 0 at (0, 0), so these two texels must differ.
        EXPECT_NE(texel(99, 99), texel(0, 0)) << int(format);
        D3D11_ReleaseTexture2D(texture);
    }
    FreeImageBuffer(&source);
}

TEST_F(Textures, BlockDataIsCopiedWholeOrSkipped) {
    // An 8 x 8 image is four blocks: 32 bytes with 8-byte blocks in the first half of the test and
    // all 64 with 16-byte blocks in the second. The byte pattern never repeats within the array,
    // so a misplaced block is noticed.
    uint8_t blocks[64];
    for (int i = 0; i < 64; ++i) blocks[i] = uint8_t(i * 7 + 1);
    BASEIMAGE image = {};
    InitColorFormatARGB8(&image.Format);
    image.Format.Type = 1;
    image.Format.ColorBits = 4;
    image.Width = image.Height = 8;
    image.Pixels = blocks;
    ID3D11Texture2D* texture = MakeTexture(DXGI_FORMAT_BC1_UNORM, 8);
    OwnImage own(0, 8, 1, false, false);
    D3D11UploadArgs args = {};
    args.image = own.image;
    args.source = {0, 0, 8, 8};
    args.dest = {0, 0, 8, 8};
    args.texture = texture;
    args.textureWidth = args.textureHeight = args.usedWidth = args.usedHeight = 8;
    args.colour = &image;
    // The counters are cleared right before the call, so the single UpdateSubresource found
    // afterwards belongs to this upload alone.
    ResetD3D11MethodCounts();
    ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(args), 0);
    EXPECT_EQ(GetD3D11MethodCount("UpdateSubresource"), 1u);
    // Read back through a staging copy: four blocks of 8 bytes, rows of 2 x 8 bytes.
    D3D11_TEXTURE2D_DESC d = {};
    d.Width = d.Height = 8;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_BC1_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_STAGING;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(D3D11_CreateTexture2D(&d, nullptr, &staging), S_OK);
    D3D11_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(D3D11_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // The comparison of 32 bytes in one go is only valid when the two block rows follow each other
    // without padding, which this pitch of 16 shows.
    EXPECT_EQ(mapped.RowPitch, 16u);
    EXPECT_EQ(std::memcmp(mapped.pData, blocks, 32), 0);
    D3D11_Unmap(staging, 0);
    D3D11_ReleaseTexture2D(staging);

    // DXT5 into part of a texture: logged and skipped, still 0.
    image.Format.Type = 5;
    image.Format.ColorBits = 8;
    ID3D11Texture2D* partial = MakeTexture(DXGI_FORMAT_BC3_UNORM, 8);
    args.texture = partial;
    args.dest = {0, 0, 4, 4};
    args.source = {0, 0, 4, 4};
    // Cleared again, because the count of the first upload would otherwise hide whether this one
    // reached the device.
    ResetD3D11MethodCounts();
    EXPECT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(args), 0);
    EXPECT_EQ(GetD3D11MethodCount("UpdateSubresource"), 0u);
    EXPECT_NE(Log().find("DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"), std::string::npos);
    D3D11_ReleaseTexture2D(partial);
    D3D11_ReleaseTexture2D(texture);
}

TEST_F(Textures, StoredLevelsAreReadOnlyWhenTheImageHoldsThem) {
    // A 4 x 4 image with three levels holds 84 bytes; an 8 x 8 chain needs 336.
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    BASEIMAGE image = {};
    CreateBaseImageWithColorFormat(4, 4, &format, &image);
    // The level count is set by hand after allocation, so the image claims a chain that is shorter
    // than the one the 8 x 8 texture asks for: (16 + 4 + 1) * 4 = 84 bytes against (64 + 16 + 4) *
    // 4 = 336.
    image.MipCount = 3;
    ID3D11Texture2D* texture = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 3);
    OwnImage own(0, 8, 3, false, false);
    D3D11UploadArgs args = {};
    args.image = own.image;
    args.source = {0, 0, 8, 8};
    args.dest = {0, 0, 8, 8};
    args.texture = texture;
    args.textureWidth = args.textureHeight = args.usedWidth = args.usedHeight = 8;
    args.colour = &image;
    args.textureFormat = GetD3D11FormatColorRecord(DXGI_FORMAT_R8G8B8A8_UNORM);
    ResetD3D11MethodCounts();
    EXPECT_EQ(UploadBaseImageWithMipMaps(args), -1);
    // The refusal has to come before the first level is sent, so no part of the texture is changed
    // by a failing call.
    EXPECT_EQ(GetD3D11MethodCount("UpdateSubresource"), 0u);
    image.MipCount = 0;
    FreeImageBuffer(&image);
    D3D11_ReleaseTexture2D(texture);
}

TEST_F(Textures, ConvertedMipLevelsOfACube) {
    // Six faces of 8 x 8, face f filled with grey 40 x (f + 1).
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    BASEIMAGE image = {};
    CreateBaseImageWithColorFormat(8, 8 * 6, &format, &image);
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(f * 8 + y) * image.Pitch)[x] =
                    0xFF000000u | uint32_t(40 * (f + 1)) * 0x010101u;
    // The buffer was allocated as one image of 8 x 48. Height and count now describe the same
    // memory as six images of 8 x 8 stacked on each other; the greys run from 40 to 240 and so fit
    // a byte.
    image.Height = 8;
    image.ImageCount = 6;
    ID3D11Texture2D* texture = MakeTexture(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 3, true);
    OwnImage own(0, 8, 3, true, false);
    D3D11UploadArgs args = {};
    args.image = own.image;
    args.source = {0, 0, 8, 8};
    args.dest = {0, 0, 8, 8};
    args.texture = texture;
    args.textureWidth = args.textureHeight = args.usedWidth = args.usedHeight = 8;
    args.colour = &image;
    args.textureFormat = GetD3D11FormatColorRecord(DXGI_FORMAT_R8G8B8A8_UNORM);
    ResetD3D11MethodCounts();
    ASSERT_EQ(UploadBaseImageWithMipMaps(args), 0);
    // One update per face and level: 6 x 3 = 18.
    EXPECT_EQ(GetD3D11MethodCount("UpdateSubresource"), 18u);
    for (int f = 0; f < 6; ++f)
        for (int m = 0; m < 3; ++m) {
            const std::vector<uint8_t> level = Read(texture, f, m);
            ASSERT_EQ(level.size(), size_t(4 * (8 >> m) * (8 >> m))) << f << " " << m;
            EXPECT_EQ(level[0], 40 * (f + 1)) << "face " << f << " level " << m;
            // This is the red byte of the last texel. A face of one grey keeps that grey at each
            // smaller size, so another value in the first or last texel would mean that pixels of
            // a neighbouring face were mixed in.
            EXPECT_EQ(level[level.size() - 4], 40 * (f + 1)) << "face " << f << " level " << m;
        }
    // The fields get back the values that match the allocation before the buffer is freed.
    image.Height = 48;
    image.ImageCount = 0;
    FreeImageBuffer(&image);
    D3D11_ReleaseTexture2D(texture);
}

TEST_F(Textures, DeletingGraphsReleasesEveryObject) {
    // The fixture holds objects of its own, so the counts are compared with their values before
    // the graphs existed and not with zero.
    const int32_t textures = GetD3D11ObjectCount(D3D11Object_Texture2D);
    const int32_t views = GetD3D11ObjectCount(D3D11Object_ShaderResourceView);
    const int32_t targets = GetD3D11ObjectCount(D3D11Object_RenderTargetView);
    const int plain = MakeGraph(300, 40, [](int x, int) { return 0xFF000000u | uint32_t(x); });
    const int drawable = CreateDrawableGraph(64, 64, 1);
    // Without this check the test would also pass if no texture had been made at all.
    EXPECT_GT(GetD3D11ObjectCount(D3D11Object_Texture2D), textures);
    // Each graph is used as a source and the drawable one also as a target, so references left by
    // drawing are covered as well. The target returns to the screen before the deletions.
    SetDrawTargetScreen(drawable);
    DrawGraphAt(0, 0, plain, 0);
    SetDrawTargetScreen(-2);
    DrawGraphAt(0, 0, drawable, 0);
    DeleteGraphHandle(plain);
    DeleteGraphHandle(drawable);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_Texture2D), textures);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_ShaderResourceView), views);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_RenderTargetView), targets);
}

}  // namespace
}  // namespace D3D11DrawTest
