// Draw preparation, the 2-D shader choice and the image draws' vertices.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <array>
#include <cmath>
#include <cstring>

namespace D3D11DrawTest {
namespace {

using namespace VoDov;
using namespace Platform;

D3D11DeviceStateData& S = D3D11DeviceState;

uint32_t Opaque(int x, int y) { return 0xFF000000u | uint32_t(x * 7) << 16 | uint32_t(y * 5); }

class Prepare : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(Start(true));
    }
    // The vertices batched so far (x, y, u, v of each), read from the mapped batch.
    std::vector<std::array<float, 4>> Batched() {
        std::vector<std::array<float, 4>> out;
        const int stride = S.batchTextureKind == 2 ? 40 : 28;
        const int uv = S.batchTextureKind == 2 ? 32 : 20;
        for (int i = 0; i < S.batchCount; ++i) {
            const uint8_t* v = S.batchMapped + size_t(i) * stride;
            std::array<float, 4> a;
            std::memcpy(&a[0], v, 8);
            std::memcpy(&a[2], v + uv, 8);
            out.push_back(a);
        }
        return out;
    }
};

TEST_F(Prepare, TwoIdenticalDrawsPrepareOnce) {
    const int g = MakeGraph(16, 16, Opaque);
    DrawGraphAt(0, 0, g, 0);
    const int before = D3D11PrepareCount;
    DrawGraphAt(20, 0, g, 0);
    EXPECT_EQ(D3D11PrepareCount, before);
    SetDrawBlendState(1, 128);
    DrawGraphAt(40, 0, g, 0);
    EXPECT_EQ(D3D11PrepareCount, before + 1);
}

TEST_F(Prepare, AlphaBlendAndAlphaTestFollowTheImageAndSampling) {
    struct Case {
        const char* name;
        bool alpha;       // the image has an alpha channel (else a transparent colour)
        int sampling;
        bool integer;
        int mode;
        int useAlphaBlend, alphaTest16, row;
    };
    const Case cases[] = {
        {"alpha image, nearest, integer", true, 0, true, 0, 1, 0, 1},
        {"keyed image, bilinear, float", false, 1, false, 0, 1, 0, 1},
        {"keyed image, nearest, integer", false, 0, true, 0, 0, 1, 0},
        {"subtract blend", true, 0, true, 3, 1, 0, 16},
    };
    for (const Case& c : cases) {
        SetTransparentColor(0, 0, 0);
        BASEIMAGE image = MakeImage(8, 8, [](int x, int) { return x < 4 ? 0u : 0xFF808080u; }, c.alpha);
        const int g = GraphFromBaseImageWithAlpha(&image, nullptr, 1, 0);
        FreeImageBuffer(&image);
        ASSERT_GE(g, 0) << c.name;
        SetDrawSamplingMode(c.sampling);
        SetDrawBlendState(c.mode, 255);
        GraphHandleData* entry = GetGraphEntry(g);
        DrawGraphD3D11(2, 2, c.integer ? 2.0f : 2.5f, 2.0f, entry, nullptr, 1, c.integer ? 1 : 0);
        EXPECT_EQ(S.useAlphaBlend, c.useAlphaBlend) << c.name;
        EXPECT_EQ(S.alphaTest16, c.alphaTest16) << c.name;
        EXPECT_EQ(S.blendIndex, c.row) << c.name;
        if (c.alphaTest16) {
            EXPECT_EQ(S.alphaTestFunc, 5) << c.name;
            EXPECT_EQ(S.alphaTestRef, 16) << c.name;
        }
        DeleteGraphHandle(g);
    }
}

TEST_F(Prepare, OnlyTheFirstFourSamplersAreClamped) {
    const int g = MakeGraph(8, 8, Opaque);
    G_D3D11_State_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, 4);
    G_D3D11_State_SetTextureAddress(D3D11_TEXTURE_ADDRESS_WRAP, 0);
    S.prepareNeeded = 1;
    DrawGraphAt(0, 0, g, 0);
    EXPECT_EQ(S.samplerDesc[4].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(S.samplerDesc[0].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(S.samplerDesc[0].AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
}

TEST_F(Prepare, ThresholdWipeConstants) {
    struct Case {
        int p1, p2;
        float scale, offset;
    };
    const Case cases[] = {
        {0, 64, 4.0f, 64.0f / 255.0f},
        {255, 64, 4.0f, (255 - 0 * 255 / 1024) / -255.0f},
        {0, 128, 2.0f, float((768 - 512) * 128 / 256) / 255.0f},
        {128, 200, 1.0f, float(255 - (512 - 128 * 512 / 255) * 255 / 256) / -255.0f},
    };
    for (const Case& c : cases) {
        const D3D11WipeFactor f = ComputeD3D11WipeFactor(c.p1, c.p2);
        EXPECT_FLOAT_EQ(f.scale, c.scale) << c.p1 << " " << c.p2;
        EXPECT_FLOAT_EQ(f.offset, c.offset) << c.p1 << " " << c.p2;
    }
}

TEST_F(Prepare, ThresholdWipeKinds) {
    const int g = MakeGraph(8, 8, [](int x, int y) { return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y); });
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.blendImage = 1;
    BASEIMAGE ramp = MakeImage(8, 8, [](int x, int) { return 0xFF000000u | uint32_t(x * 0x101010); }, false);
    const int blend = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &ramp, nullptr, 1, 0);
    FreeImageBuffer(&ramp);
    ASSERT_GE(blend, 0);

    // p1 of 255 shows nothing.
    SetBlendImageGraph(blend, 1, 255, 64);
    DrawGraphAt(10, 10, g, 1);
    EXPECT_EQ(S.skipDraw, 1);
    FlushPendingDraws();
    std::vector<uint32_t> screen = ReadScreen(160, 120);
    for (int y = 10; y < 18; ++y)
        for (int x = 10; x < 18; ++x) EXPECT_EQ(screen[size_t(y) * 160 + x], 0u) << x << "," << y;

    // p2 of 1 and p1 of 0 on an image with alpha: alpha greater or equal to 1.
    SetBlendImageGraph(blend, 1, 0, 1);
    DrawGraphAt(10, 10, g, 1);
    EXPECT_EQ(S.skipDraw, 0);
    EXPECT_EQ(S.alphaTestFunc, 7);
    EXPECT_EQ(S.alphaTestRef, 1);
    EXPECT_EQ(S.blendIndex, 0);

    // p2 of 64: no alpha test, scale and offset in the blend factor.
    SetBlendImageGraph(blend, 1, 0, 64);
    DrawGraphAt(10, 10, g, 1);
    EXPECT_EQ(S.alphaTestRef, -1);
    EXPECT_EQ(S.alphaTestFunc, 5);
    const float* factor = static_cast<const float*>(S.pixelConstants->data);
    EXPECT_FLOAT_EQ(factor[2], 4.0f);
    EXPECT_FLOAT_EQ(factor[3], 64.0f / 255.0f);
    EXPECT_EQ(S.batchTextureKind, 2);
    SetBlendImageGraph(-1, 0);
}

TEST_F(Prepare, DrawPositionsAndClipping) {
    const int g = MakeGraph(16, 8, Opaque);
    GraphHandleData* entry = GetGraphEntry(g);
    FlushPendingDraws();
    // At (10, 20): corners at (10 + x, 20 + y), no half-pixel offset.
    DrawGraphAt(10, 20, g, 0);
    std::vector<std::array<float, 4>> v = Batched();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], (std::array<float, 4>{10, 20, 0, 0}));
    EXPECT_EQ(v[3], (std::array<float, 4>{26, 28, 1, 1}));
    FlushPendingDraws();
    // Half outside on the left: u moves by the clipped pixels / texture width.
    DrawGraphAt(-4, 0, g, 0);
    v = Batched();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0][0], 0.0f);
    EXPECT_FLOAT_EQ(v[0][2], 4.0f / 16.0f);
    FlushPendingDraws();
    // Entirely outside: nothing batched.
    DrawGraphAt(-40, 0, g, 0);
    EXPECT_EQ(S.batchCount, 0);
    // A stretch to no width fails.
    EXPECT_EQ(DrawGraphStretchedD3D11(5, 5, 5, 20, 5, 5, 5, 20, entry, nullptr, 0, 1), -1);
    // Mirrored: x2 below x1 swaps the u of the left and right corners.
    DrawGraphStretched(40, 0, 8, 16, g, 0);
    v = Batched();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0], (std::array<float, 4>{40, 0, 0, 0}));
    EXPECT_EQ(v[1], (std::array<float, 4>{8, 0, 1, 0}));
}

TEST_F(Prepare, QuadranglesAreOneQuadOrAGrid) {
    const int g = MakeGraph(16, 16, Opaque);
    GraphHandleData* entry = GetGraphEntry(g);
    FlushPendingDraws();
    const uint64_t draws = GetD3D11CallCounts().Draws;
    // A parallelogram within a pixel: one quad, texture coordinates inset by 1/16 texel.
    DrawGraphQuadD3D11(10, 10, 26, 10.5f, 14, 26, 30, 26.5f, entry, nullptr, 0, 0);
    std::vector<std::array<float, 4>> v = Batched();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0][2], 0.0625f / 16.0f);
    EXPECT_FLOAT_EQ(v[3][3], 1.0f - 0.0625f / 16.0f);
    // A trapezoid: the batch is flushed and an 8 x 8 grid drawn at once.
    DrawGraphQuadD3D11(20, 10, 30, 10, 10, 30, 40, 30, entry, nullptr, 0, 0);
    EXPECT_EQ(S.batchCount, 0);
    EXPECT_EQ(GetD3D11CallCounts().Draws, draws + 2);
}

TEST_F(Prepare, RotatedPlacementCases) {
    const int odd = MakeGraph(31, 31, Opaque);
    const int even = MakeGraph(32, 32, Opaque);
    GraphHandleData* o = GetGraphEntry(odd);
    GraphHandleData* e = GetGraphEntry(even);
    SetDrawSamplingMode(0);
    // 31 x 31 at an integer position, scale 1, angle 0: centre moved by -0.5, no snapping.
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, 1.0, 0.0, o, nullptr, 0, 0, 0, 1), 0);
    EXPECT_FLOAT_EQ(D3D11LastRotated.centreX, 49.5f);
    EXPECT_EQ(D3D11LastRotated.snapping, 0);
    EXPECT_EQ(D3D11LastRotated.exact, 1);
    EXPECT_FLOAT_EQ(D3D11LastRotated.corners[0][0][0], 34.0f);
    EXPECT_FLOAT_EQ(D3D11LastRotated.corners[0][3][0], 65.0f);
    // Just past a quarter turn with the integer flag: snapping on.
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, 1.0, M_PI / 2 + 0.01, o, nullptr, 0, 0, 0, 1), 0);
    EXPECT_EQ(D3D11LastRotated.snapping, 1);
    // 32 x 32 at x.3 with nearest sampling: centre at the integer position + 0.5.
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50.3f, 50.3f, 1.0, 0.3, e, nullptr, 0, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(D3D11LastRotated.centreX, 50.5f);
    EXPECT_EQ(D3D11LastRotated.exact, 0);
    // Bilinear and float: the float position itself.
    SetDrawSamplingMode(1);
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50.3f, 50.3f, 1.0, 0.3, e, nullptr, 0, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(D3D11LastRotated.centreX, 50.3f);
    SetDrawSamplingMode(0);
    // Turn x mirrors about the centre: corner 0 lands right of it.
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, 2.0, 0.0, e, nullptr, 0, 1, 0, 1), 0);
    EXPECT_FLOAT_EQ(D3D11LastRotated.corners[0][0][0], 82.0f);
    // A non-finite scale or angle draws nothing and fails; a scale of 0 draws nothing.
    const int before = S.batchCount;
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, NAN, 0.0, e, nullptr, 0, 0, 0, 1), -1);
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, 1.0, INFINITY, e, nullptr, 0, 0, 0, 1), -1);
    EXPECT_EQ(DrawRotatedGraphFastD3D11(50, 50, 50, 50, 1.0f, NAN, e, nullptr, 0, 0, 0), -1);
    EXPECT_EQ(DrawRotatedGraphD3D11(50, 50, 50, 50, 0.0, 0.0, e, nullptr, 0, 0, 0, 1), 0);
    EXPECT_EQ(S.batchCount, before);

    // The fast forms turn by the sine table's steps (as the other back end's
    // fast draw does): at angles between two steps the corners the device
    // gets are those the table's sine and cosine place, to the last bit.
    // Corners top-left, top-right, bottom-left, bottom-right of the graph,
    // each the quad's vertex 0, 1, 2 and 3.
    struct FastCase {
        const char* what;
        float x, y, scale, angle;
        int turnX, turnY;
    };
    const FastCase fastCases[] = {
        {"0.3", 50, 50, 1.0f, 0.3f, 0, 0},
        {"-1.2, scale 2, turned", 60.5f, 40.25f, 2.0f, -1.2f, 1, 0},
        {"8.1, scale 0.75, turned both ways", 55, 45, 0.75f, 8.1f, 1, 1},
    };
    for (const FastCase& c : fastCases) {
        FlushD3D11Vertices(-1, nullptr);
        ASSERT_EQ(DrawRotatedGraphFastD3D11(0, 0, c.x, c.y, c.scale, c.angle, o, nullptr, 0, c.turnX, c.turnY), 0)
            << c.what;
        const std::vector<std::array<float, 4>> v = Batched();
        ASSERT_EQ(v.size(), 6u) << c.what;
        float sine = 0, cosine = 0;
        LookupSinCos(c.angle, &sine, &cosine);
        const float sx = c.turnX ? -c.scale : c.scale, sy = c.turnY ? -c.scale : c.scale;
        const float corners[4][2] = {{0, 0}, {31, 0}, {0, 31}, {31, 31}};
        for (int i = 0; i < 4; ++i) {
            const float dx = (corners[i][0] - 15.5f) * sx, dy = (corners[i][1] - 15.5f) * sy;
            EXPECT_EQ(v[size_t(i)][0], c.x + dx * cosine - dy * sine) << c.what << " corner " << i;
            EXPECT_EQ(v[size_t(i)][1], c.y + dy * cosine + dx * sine) << c.what << " corner " << i;
        }
    }
    // The library's fast rotated-scaled draw: its quadrangle (scales other
    // than 1) and the centre it hands the fast rotated draw (scales 1) come
    // from the same table.
    float sine = 0, cosine = 0;
    LookupSinCos(0.7f, &sine, &cosine);
    const double s = sine, c = cosine;
    FlushD3D11Vertices(-1, nullptr);
    ASSERT_EQ(DrawGraphRotatedScaledXYFastF(60, 50, 5, 6, 1.5f, 0.8f, 0.7f, odd, 0, 0, 0), 0);
    std::vector<std::array<float, 4>> v = Batched();
    ASSERT_EQ(v.size(), 6u);
    const double left = -(1.5 * 5), right = (31 - 5) * 1.5, top = -(0.8 * 6), bottom = (31 - 6) * 0.8;
    const double quad[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[size_t(i)][0], float(60 + quad[i][0] * c - quad[i][1] * s)) << "quadrangle corner " << i;
        EXPECT_EQ(v[size_t(i)][1], float(50 + quad[i][0] * s + quad[i][1] * c)) << "quadrangle corner " << i;
    }
    FlushD3D11Vertices(-1, nullptr);
    ASSERT_EQ(DrawGraphRotatedScaledXYFastF(60, 50, 5, 6, 1.0f, 1.0f, 0.7f, odd, 0, 0, 0), 0);
    v = Batched();
    ASSERT_EQ(v.size(), 6u);
    const double ox = 31 * 0.5 - 5, oy = 31 * 0.5 - 6;
    const float centreX = float(60 + ox * c - oy * s), centreY = float(50 + ox * s + oy * c);
    EXPECT_EQ(v[0][0], centreX + -15.5f * cosine - -15.5f * sine);
    EXPECT_EQ(v[0][1], centreY + -15.5f * cosine + -15.5f * sine);
}

}  // namespace
}  // namespace D3D11DrawTest
