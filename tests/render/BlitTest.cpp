// Placement, clipping, paths and sampling of the 1:1 and stretched blits.
#include <gtest/gtest.h>

#include <random>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImgDraw.h"

using namespace RenderTest;

namespace {

// Runs the 1:1 blit, the stretched blit and the rectangle clip on small images and compares the
// result with hand-worked columns, with the destination's earlier bytes or with a reference
// drawing. MakeColumns numbers the source columns, MakeDest lays a background, and Shown turns a
// drawn row back into column numbers, so placement and sampling read as plain lists. Mode,
// strength, tint and clip are no arguments of the blits but shared state, so SetState has to come
// before the draw it is meant for. RunFixture adds a source whose run table contradicts its
// pixels, which shows the path a draw took.
constexpr uint32_t kBackground = 0xEEEEEEEE;

// A one-row 32-bit source whose pixel in column c is c + 1.
void MakeColumns(Image* src, int width, int height = 1) {
    src->Make(width, height, 1, 0, 0, 1, 1);
    // Values start at 1 because Shown subtracts 1 again: a stored 0 would read as -1, the mark for
    // an undrawn pixel. All rows are alike, so only columns can be told apart.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) src->Set(x, y, static_cast<uint32_t>(x + 1));
}

void MakeDest(Image* dst, int width, int height) {
    dst->Make(width, height, 1, 0, 0, 3, 2);
    // Tests that work out a blend by hand overwrite this fill with 0 or a chosen colour first, as
    // the result depends on what lies below.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) dst->Set(x, y, kBackground);
}

// Source columns shown in row y (-1 where nothing was drawn).
std::vector<int> Shown(const Image& dst, int y = 0) {
    std::vector<int> cols;
    for (int x = 0; x < dst.Width(); ++x) {
        const uint32_t v = dst.Get(x, y);
        // Numbered sources here reach 120000 at most, far below the background's value, so a drawn
        // column cannot pass for an untouched one.
        cols.push_back(v == kBackground ? -1 : static_cast<int>(v) - 1);
    }
    return cols;
}

}  // namespace

TEST(DrawBasic, WhollyLeftOfTheClipTouchesNothing) {
    Image src, dst;
    MakeColumns(&src, 4);
    MakeDest(&dst, 10, 2);
    // The image covers columns -1 to 2 and the clip begins at 3: the edges touch without sharing a
    // pixel, so an off-by-one at the left edge would show.
    SetState(0, 0, 0xFFFFFF, {3, 0, 10, 2});
    const std::vector<uint8_t> before = dst.Bytes();
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), -1, 0, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), before);
}

TEST(DrawBasic, LeftStraddleStartsAtColumnThreeInSourceAndBlendImage) {
    Image src, dst, blend;
    MakeColumns(&src, 6);
    MakeDest(&dst, 12, 1);
    SetState(0, 0, 0xFFFFFF, {10, 0, 12, 1});
    // Placed at 7 with the clip from 10 to 12, the first 10 - 7 = 3 source columns are cut off,
    // and columns 3 and 4 land at 10 and 11.
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 7, 0, 0, nullptr);
    EXPECT_EQ(Shown(dst), (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 4}));

    blend.Make(6, 1, 2, 0, 0, 0, 1);
    for (int x = 0; x < 6; ++x) *blend.At(x, 0) = static_cast<uint8_t>(x * 40);
    // An identity table makes the weight equal to the blend image's byte. The table is shared by
    // later draws too, so a test that uses a blend image fills it first.
    for (int i = 0; i < 256; ++i) VoDov::BlendImageTable[i] = static_cast<uint8_t>(i);
    Image dst2;
    MakeDest(&dst2, 12, 1);
    // Over black the lerp shrinks to source x weight >> 8: 30600 >> 8 = 119, which is 0x77 in each
    // channel.
    for (int x = 0; x < 12; ++x) dst2.Set(x, 0, 0);
    src.Set(3, 0, 0x00FFFFFF);
    VoDov::MemImg_DrawBasic(dst2.get(), src.get(), 7, 0, 0, blend.get());
    // Weight 120 of blend column 3 on source column 3: 255 x 120 >> 8.
    EXPECT_EQ(dst2.Get(10, 0), 0x00777777u);
    // Column 9 lies just left of the clip and keeps its 0, so the blend image must not widen the
    // drawn area.
    EXPECT_EQ(dst2.Get(9, 0), 0u);
}

TEST(DrawBasic, RefusedImagesDrawNothing) {
    Image src16, dst32, dstAlpha, src32, empty, smallBlend;
    src16.Make(3, 3, 0);
    src32.Make(3, 3, 1);
    dst32.Make(5, 5, 1);
    dstAlpha.Make(5, 5, 1, 0, 1);
    empty.Make(0, 3, 1);
    smallBlend.Make(2, 3, 2);
    SetState(0, 0);
    const std::vector<uint8_t> d = dst32.Bytes(), a = dstAlpha.Bytes();
    // Source and destination differ in pixel type, 16-bit against 32-bit, and the call has to
    // leave the destination alone.
    VoDov::MemImg_DrawBasic(dst32.get(), src16.get(), 0, 0, 0, nullptr);
    // Here the destination is the one with alpha; its bytes are compared on their own at the end.
    VoDov::MemImg_DrawBasic(dstAlpha.get(), src32.get(), 0, 0, 0, nullptr);
    VoDov::MemImg_DrawBasic(dst32.get(), empty.get(), 0, 0, 0, nullptr);
    // The blend image is 2 columns wide and the source 3, so the third column would have no
    // weight. The stretched call below repeats this with a 5 x 5 target.
    VoDov::MemImg_DrawBasic(dst32.get(), src32.get(), 0, 0, 0, smallBlend.get());
    const Platform::RECT r{0, 0, 5, 5};
    VoDov::MemImg_DrawExtend(dst32.get(), src32.get(), &r, 0, smallBlend.get());
    // Images that fit each other draw nothing either when the mode is 5, or when mode 1 has
    // strength 0.
    SetState(5, 128);
    VoDov::MemImg_DrawBasic(dst32.get(), src32.get(), 0, 0, 0, nullptr);
    SetState(1, 0);
    VoDov::MemImg_DrawExtend(dst32.get(), src32.get(), &r, 0, nullptr);
    EXPECT_EQ(dst32.Bytes(), d);
    EXPECT_EQ(dstAlpha.Bytes(), a);
}

namespace {

// A 4 x 2 source with one transparent pixel and a run table whose codes all
// say "skip": the run path leaves the destination alone, the pixel path draws.
struct RunFixture : ::testing::Test {
    Image src, dst;
    void SetUp() override {
        src.Make(4, 2, 1, 0, 0, 0, 0, true);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) src.Set(x, y, 0x00112233);
        // This one pixel carries the transparent colour, so the pixel path draws 4 x 2 - 1 = 7
        // pixels where the run path draws none.
        src.Set(1, 0, 0x00FF00FF);
        src.base()->TransColor = 0x00FF00FF;
        uint8_t* code = src.base()->RunTable;
        // One skip code and one end code describe each row, although seven of the eight pixels are
        // opaque.
        for (int y = 0; y < 2; ++y) {
            *code++ = VoDov::MEMIMG_RUN_TRANSPARENT | 3;
            *code++ = VoDov::MEMIMG_RUN_END;
        }
        src.base()->RunTableValid = 1;
        // At (1, 1) the 4 x 2 source fits inside 6 x 3 with nothing clipped, which the run path
        // depends on.
        MakeDest(&dst, 6, 3);
        SetState(0, 0);
    }
    int Drawn() const {
        int n = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) n += dst.Get(x, y) != kBackground;
        return n;
    }
};

}  // namespace

TEST_F(RunFixture, RunCodesDecideWithFlagOne) {
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 1, 1, 1, nullptr);
    EXPECT_EQ(Drawn(), 0);
}

TEST_F(RunFixture, FlagTwoTakesThePixelPath) {
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 1, 1, 2, nullptr);
    EXPECT_EQ(Drawn(), 7);
    // Source pixel (1, 0) lands at (2, 1); being the transparent one, it leaves the background.
    EXPECT_EQ(dst.Get(2, 1), kBackground);
}

TEST_F(RunFixture, OverhangByOneColumnTakesThePixelPath) {
    // The image covers columns 1 to 4 and the clip ends before 4. Three columns by two rows less
    // the transparent pixel make 5, where the run path would have given 0.
    SetState(0, 0, 0xFFFFFF, {0, 0, 4, 3});
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 1, 1, 1, nullptr);
    EXPECT_EQ(Drawn(), 5);
}

TEST_F(RunFixture, WithoutTransparentColourInUseEverythingIsOpaque) {
    // Switching the colour off overrules the run table as well, still marked valid, so all 8
    // pixels appear, the one holding the transparent colour included.
    src.base()->UseTransColor = 0;
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 1, 1, 1, nullptr);
    EXPECT_EQ(Drawn(), 8);
}

TEST(DrawExtend, SamplingRows) {
    struct Case {
        int sourceWidth, left, right;
        std::vector<int> shown;
    };
    // Seven columns from 1000 show that the step is not the exact ratio: 142.86 would put column
    // 142 second. The list fits a scale of 7 x 65536 / 1000 cut to 458, whose inverse is a step of
    // 143.09. Mirrored, the count runs down from the last source column in the same rhythm, so 3
    // into 7 gives 2 2 2 1 1 0 0 and not the plain row reversed.
    const Case cases[] = {
        {3, 0, 7, {0, 0, 0, 1, 1, 2, 2}},
        {3, 7, 0, {2, 2, 2, 1, 1, 0, 0}},
        {4, 0, 5, {0, 0, 1, 2, 3}},
        {5, 0, 4, {0, 1, 2, 3}},
        {1000, 0, 7, {0, 143, 286, 429, 572, 715, 858}},
    };
    for (const Case& c : cases) {
        Image src, dst;
        MakeColumns(&src, c.sourceWidth);
        MakeDest(&dst, static_cast<int>(c.shown.size()), 1);
        SetState(0, 0);
        const Platform::RECT r{c.left, 0, c.right, 1};
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
        EXPECT_EQ(Shown(dst), c.shown) << c.sourceWidth << " into " << c.shown.size();
    }
}

TEST(DrawExtend, ClippingKeepsThePhase) {
    for (int mirror = 0; mirror < 2; ++mirror) {
        Image src, dst;
        MakeColumns(&src, 3, 2);
        MakeDest(&dst, 7, 4);
        // The clip hides the first two columns. Sampling has to go on as if they had been drawn:
        // restarting at the clip edge would show source column 0 three times instead of once.
        SetState(0, 0, 0xFFFFFF, {2, 0, 7, 4});
        const Platform::RECT r = mirror ? Platform::RECT{7, 0, 0, 4} : Platform::RECT{0, 0, 7, 4};
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
        EXPECT_EQ(Shown(dst, 3),
                  mirror ? (std::vector<int>{-1, -1, 2, 1, 1, 0, 0}) : (std::vector<int>{-1, -1, 0, 1, 1, 2, 2}));
    }
}

TEST(DrawExtend, SameSizeHandsOverAndMirrorBlends) {
    Image src, dst;
    src.Make(2, 1, 1, 0, 1, 0, 1);
    src.Set(0, 0, 0xFFD80000);  // alpha 255, red 216
    src.Set(1, 0, 0x80102030);
    MakeDest(&dst, 2, 1);
    dst.Set(0, 0, 0x07C00000);
    dst.Set(1, 0, 0x07C00000);
    SetState(0, 0);
    Platform::RECT r{0, 0, 2, 1};
    // Equal size without mirroring goes through the 1:1 blit, which copies the words whole, alpha
    // byte included.
    VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 0xFFD80000u);
    EXPECT_EQ(dst.Get(1, 0), 0x80102030u);

    // The copy replaced both pixels, so they are set again; the lerp below needs red 192 and byte
    // 3 = 7 underneath.
    dst.Set(0, 0, 0x07C00000);
    dst.Set(1, 0, 0x07C00000);
    r = {2, 0, 0, 1};
    VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
    EXPECT_EQ(dst.Get(1, 0), 0x07D70000u);  // 216 over 192 at 255: 215, alpha byte kept
    // Green and blue start from 0: 32 x 128 >> 8 = 16 and 48 x 128 >> 8 = 24, the 0x10 and 0x18 of
    // the result.
    EXPECT_EQ(dst.Get(0, 0), 0x07681018u);  // (192 x 256 + (16 - 192) x 128) >> 8 = 104

    const std::vector<uint8_t> before = dst.Bytes();
    // One rectangle has no width, the other no height.
    for (const Platform::RECT& empty : {Platform::RECT{1, 0, 1, 1}, Platform::RECT{0, 1, 2, 1}})
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &empty, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), before);
}

TEST(DrawExtend, MirroredBlendImageWeightsFollowTheSource) {
    Image src, dst, blend;
    src.Make(2, 1, 1, 0, 0, 0, 1);
    src.Set(0, 0, 0x00FFFFFF);
    src.Set(1, 0, 0x00FFFFFF);
    blend.Make(2, 1, 2);
    *blend.At(0, 0) = 255;
    *blend.At(1, 0) = 0;
    for (int i = 0; i < 256; ++i) VoDov::BlendImageTable[i] = static_cast<uint8_t>(i);
    MakeDest(&dst, 4, 1);
    for (int x = 0; x < 4; ++x) dst.Set(x, 0, 0);
    SetState(0, 0);
    const Platform::RECT r{4, 0, 0, 1};
    VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, blend.get());
    // Weight 0 on the left (source column 1), 255 on the right (column 0).
    EXPECT_EQ(dst.Get(0, 0), 0u);
    EXPECT_EQ(dst.Get(1, 0), 0u);
    // White over black at weight 255 gives 255 x 255 >> 8 = 254, not 255. Had the weights stayed
    // unmirrored, the bright pair would stand on the left.
    EXPECT_EQ(dst.Get(2, 0), 0x00FEFEFEu);
    EXPECT_EQ(dst.Get(3, 0), 0x00FEFEFEu);
}

// Calls at the edges of the arithmetic stay inside the images; the sanitizers
// watch every read and write, the reference every pixel.
TEST(DrawExtend, ExtremeCalls) {
    std::mt19937 rng(5);
    struct Case {
        int sw, sh;
        Platform::RECT rect;
        Platform::RECT clip;
    };
    const Case cases[] = {
        {400, 1, {-20000, 0, 20000, 3}, {0, 0, 64, 4}},  // 40000 px wide: 10000 %
        {400, 2, {40000, -5, -1, 2}, {0, 0, 64, 4}},     // mirrored
        {2, 400, {0, -20000, 3, 20000}, {0, 0, 64, 4}},  // 40000 px high
        {7, 5, {3, 3, 4, 4}, {0, 0, 64, 4}},             // one pixel
        {100000, 1, {0, 0, 1, 1}, {0, 0, 64, 4}},        // 100000 : 1 draws nothing
        {120000, 1, {0, 0, 3, 1}, {0, 0, 64, 4}},        // the third column would sample past the source
        {9, 3, {-3, -2, 80, 9}, {-50, -50, 500, 500}},   // clip reaching outside the destination
        {5, 4, {0, 0, 5, 4}, {-50, -50, 500, 500}},      // same size, through the 1:1 blit
    };
    for (const Case& c : cases) {
        Image src, dst;
        src.Make(c.sw, c.sh, 1, 0, 0, 1, 1);
        // The low bit is set so that no pixel can equal the transparent colour 0.
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) src.Set(x, y, rng() | 1);
        src.base()->TransColor = 0;
        MakeDest(&dst, 64, 4);
        SetState(0, 0, 0xFFFFFF, c.clip);
        // The reference takes the destination as it stands, so it has to run before the blit
        // changes it.
        const std::vector<uint8_t> want = RefExtend(dst, src, c.rect, 0, nullptr);
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &c.rect, 0, nullptr);
        EXPECT_EQ(dst.Bytes(), want) << c.sw << " x " << c.sh;
    }
    // The 120000-pixel row: only two columns sample inside the source.
    Image src, dst;
    MakeColumns(&src, 120000);
    MakeDest(&dst, 4, 1);
    SetState(0, 0);
    const Platform::RECT r{0, 0, 3, 1};
    VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, 0, nullptr);
    // The numbers fit a scale of 3 x 65536 / 120000 cut to 1, hence a step of 65536: the columns
    // would be 0, 65536 and 131072, and the last is past the source. The fourth pixel lies outside
    // the rectangle.
    EXPECT_EQ(Shown(dst), (std::vector<int>{0, 65536, -1, -1}));
}

TEST(DrawBasic, ClipReachingOutsideTheDestination) {
    Image src, dst;
    MakeColumns(&src, 20, 20);
    MakeDest(&dst, 6, 5);
    SetState(0, 0, 0xFFFFFF, {-100, -100, 100, 100});
    const std::vector<uint8_t> want = RefBasic(dst, src, -3, -4, 0, nullptr);
    VoDov::MemImg_DrawBasic(dst.get(), src.get(), -3, -4, 0, nullptr);
    EXPECT_EQ(dst.Bytes(), want);
    // At (-3, -4) the destination's corner shows source column 3, stored as 4. This fixed value
    // stands beside the reference in case both drawings were wrong alike.
    EXPECT_EQ(dst.Get(0, 0), static_cast<uint32_t>(3 + 1));
}

TEST(ClipRectByRect, Cases) {
    struct Case {
        Platform::RECT rect, expected;
    };
    const Platform::RECT clip{10, 20, 30, 40};
    // The results fit one order of steps: left and top are brought into the clip first, then right
    // and bottom are held between them and the clip's far edge. For 15 to 12, left stays 15 and
    // right rises to 15, so an empty result never has right below left.
    const Case cases[] = {
        {{12, 22, 28, 38}, {12, 22, 28, 38}},  // inside
        {{0, 0, 100, 100}, {10, 20, 30, 40}},  // around
        {{15, 25, 12, 21}, {15, 25, 15, 25}},  // inverted: right and bottom raised
        {{0, 0, 5, 5}, {10, 20, 10, 20}},      // left of and above: empty
        {{35, 45, 50, 60}, {30, 40, 30, 40}},  // right of and below: empty
    };
    for (const Case& c : cases) {
        Platform::RECT r = c.rect;
        EXPECT_EQ(VoDov::ClipRectByRect(&r, &clip), 0);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}
