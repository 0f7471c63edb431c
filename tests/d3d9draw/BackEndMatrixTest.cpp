// The matrices the graphics core hands to a hardware back end, read back from
// what the device holds: the vertex-shader registers on Direct3D 9 and the
// transform constant buffer on Direct3D 11. One table of steps runs on both,
// including a device rebuild and the pending 3-D state after it.
#include "RendererFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Platform/D3D9.h"

#include <array>
#include <functional>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;
using F4 = std::array<float, 4>;

// DeviceRow turns each value into a register or a float offset, which differs by renderer.
enum class Which { World, View, Projection };

// Vectors multiply from the left, so the offset sits in the last row. Translation(7, 0, 0) has
// column 0 = {1, 0, 0, 7}, which is the row the device holds after transposition.
Matrix4x4F Translation(float x, float y, float z) {
    return Matrix4x4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// Row `row` of the transposed matrix (its column `row`) as the device holds it.
F4 DeviceRow(Renderer renderer, Which which, int row) {
    F4 v{};
    if (renderer == Renderer::Direct3D9) {
        // One register per row: row 1 of the view is register 7, row 2 of the projection register
        // 4.
        const int base = which == Which::World ? 94 : which == Which::View ? 6 : 2;
        EXPECT_TRUE(Platform::ReadD3D9ShaderConstants(D3D9.Device, 0, 'f', UINT(base + row), 1, v.data()));
    } else {
        // These offsets count floats, four per row: row 1 of the view starts at 36. The view has
        // room for rows 0 to 2 only, since 32 + 4 * 3 is already the world's first float.
        const int base = which == Which::World ? 44 : which == Which::View ? 32 : 16;
        // The pointer is fetched on each call, so a device rebuild between two steps leaves no
        // stale one here.
        const float* f = static_cast<const float*>(D3D11DeviceState.transformConstants->data);
        for (int i = 0; i < 4; ++i) v[size_t(i)] = f[base + 4 * row + i];
    }
    return v;
}

F4 Column(const Matrix4x4F& m, int column) { return {m.m[0][column], m.m[1][column], m.m[2][column], m.m[3][column]}; }

// What the device projection is made of in 3-D mode.
F4 ProjectionColumn(int column) {
    // Reads the core's matrices as they are at the time of the call, so it must run after the step
    // that changes them. The order of the two products matters.
    const GraphicsMatrixState& g = GraphicsMatrices;
    Matrix4x4F m, out;
    MultiplyMatrix(&m, &g.projectionF, &g.viewportF);
    MultiplyMatrix(&out, &m, &g.screenViewportInverseF);
    return Column(out, column);
}

// The test runs act, reads one row back and only then calls expected, which may depend on state
// that act changed. An empty act checks that earlier steps left this matrix as it should be.
struct Step {
    const char* name;
    std::function<void()> act;
    Which which;
    int row;
    std::function<F4()> expected;
};

class BackEndMatrices : public RendererFixture {};

// The steps build on each other and cannot be reordered. For example, the direct call puts 9 on
// the device while the stored world stays 7, so the next pending state must bring 7 back.
TEST_F(BackEndMatrices, WhatTheCoreSetsReachesTheDeviceOnBothBackEnds) {
    const Matrix4x4F world7 = Translation(7, 0, 0), view5 = Translation(0, 5, 0), world3 = Translation(3, 0, 0),
                     world9 = Translation(9, 0, 0);
    const Step steps[] = {
        {"SetWorldMatrix", [&] { SetWorldMatrix(&world7); }, Which::World, 0, [] { return F4{1, 0, 0, 7}; }},
        {"SetViewMatrix", [&] { SetViewMatrix(&view5); }, Which::View, 1, [] { return F4{0, 1, 0, 5}; }},
        {"the world stays when the view is set", [] {}, Which::World, 0, [] { return F4{1, 0, 0, 7}; }},
        {"a 3-D projection", [] { SetCameraNearFar(1.0, 500.0); }, Which::Projection, 2,
         [] { return ProjectionColumn(2); }},
        {"SetWorldMatrixDirect", [&] { SetWorldMatrixDirect(&world9); }, Which::World, 0,
         [] { return F4{1, 0, 0, 9}; }},
        {"the pending state sends the stored world again", [] { ApplyPending3DState(0); }, Which::World, 0,
         [] { return F4{1, 0, 0, 7}; }},
        {"SetWorldMatrix before a rebuild", [&] { SetWorldMatrix(&world3); }, Which::World, 0,
         [] { return F4{1, 0, 0, 3}; }},
        // Direct3D 9 puts the identity in place as its rebuild's default
        // state; Direct3D 11 keeps the world the core holds.
        {"the world after a device rebuild", [] { ASSERT_EQ(ResetGraphicsDevice(), 0); }, Which::World, 0,
         [] { return Column(GraphicsMatrices.worldF, 0); }},
        {"the view after a device rebuild", [] {}, Which::View, 1, [] { return F4{0, 1, 0, 5}; }},
        {"the projection after a device rebuild", [] { ApplyPending3DState(0); }, Which::Projection, 2,
         [] { return ProjectionColumn(2); }},
        {"a direct world before the pending state", [&] { SetWorldMatrixDirect(&world9); }, Which::World, 0,
         [] { return F4{1, 0, 0, 9}; }},
        {"the pending state after the rebuild", [] { ApplyPending3DState(0); }, Which::World, 0,
         [] { return Column(GraphicsMatrices.worldF, 0); }},
    };
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        // A skip leaves the whole test: without Direct3D 9 the Direct3D 11 pass is not tried
        // either.
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        for (const Step& step : steps) {
            // A failed ASSERT inside a step's lambda leaves only that lambda, so the remaining
            // steps still run.
            step.act();
            const F4 got = DeviceRow(renderer, step.which, step.row), want = step.expected();
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-5f)
                    << NameOf(renderer) << ": " << step.name << " [" << i << "]";
        }
        End();
    }
}

TEST_F(BackEndMatrices, Direct3D9ShaderStateResetRenewsTheChoiceAndTheNextPreparation) {
    if (!Start(Renderer::Direct3D9)) GTEST_SKIP() << "no Direct3D 9 device";
    // The expected indices come from a direct refresh in the same state, not from fixed numbers.
    G_D3D9_RefreshModelShaderIndex();
    const ModelShaderIndex fresh = D3D9ModelShaderIndex;
    const struct {
        const char* name;
        int (*call)();
        // Whether the call must also mark the draw settings for renewal.
        bool drawSettings;
    } cases[] = {
        {"refresh", [] { return RefreshShaderSelectionOnBackEnd(); }, false},
        {"reset", [] { return ResetShaderStateOnBackEnd(1, 0); }, true},
    };
    for (const auto& c : cases) {
        // A marker that a call doing nothing would leave behind. Indices and flags are set again
        // for each case, so no result carries over from the one before.
        D3D9ModelShaderIndex.Vertex = D3D9ModelShaderIndex.Pixel = -7;
        D3D9Draw.BlendDirty = D3D9Draw.PrepareNeeded = 0;
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(D3D9ModelShaderIndex.Vertex, fresh.Vertex) << c.name;
        EXPECT_EQ(D3D9ModelShaderIndex.Pixel, fresh.Pixel) << c.name;
        // A refresh must leave both flags at 0; only the reset raises them to 1.
        EXPECT_EQ(D3D9Draw.BlendDirty, c.drawSettings ? 1 : 0) << c.name;
        EXPECT_EQ(D3D9Draw.PrepareNeeded, c.drawSettings ? 1 : 0) << c.name;
    }
}

}  // namespace
}  // namespace D3D9DrawTest
