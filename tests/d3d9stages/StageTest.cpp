// The Direct3D 9 stand-in's fixed-function pixel stages: every texture
// operation with every argument kind and modifier on one-pixel quads, against
// the operations' formulas.
#include "D3D9TargetFixture.h"

#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using namespace Platform;
using Colour = std::array<float, 4>;  // r, g, b, a in 0-1

class Stages : public RenderTest::D3D9TargetFixture {
protected:
    void SetUp() override {
        D3D9TargetFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texel, nullptr), S_OK);
        D3DLOCKED_RECT l{};
        ASSERT_EQ(texel->LockRect(0, &l, nullptr, 0), S_OK);
        const uint32_t t = Pack(Texel);
        std::memcpy(l.pBits, &t, 4);
        texel->UnlockRect(0);
        ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1), S_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, Pack(Factor));
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
    void ReleaseObjects() override {
        if (texel != nullptr) texel->Release();
    }

    static uint32_t Pack(const Colour& c) {
        auto b = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        return b(c[3]) << 24 | b(c[0]) << 16 | b(c[1]) << 8 | b(c[2]);
    }
    // A one-pixel quad at cell `index` of the target.
    void DrawCell(int index) {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        };
        const float x = float(index % Side), y = float(index / Side);
        const uint32_t d = Pack(Diffuse), s = Pack(Specular);
        const Vertex v[6] = {{x, y, 0, 1, d, s, 0.5f, 0.5f},         {x + 1, y, 0, 1, d, s, 0.5f, 0.5f},
                             {x, y + 1, 0, 1, d, s, 0.5f, 0.5f},     {x + 1, y, 0, 1, d, s, 0.5f, 0.5f},
                             {x + 1, y + 1, 0, 1, d, s, 0.5f, 0.5f}, {x, y + 1, 0, 1, d, s, 0.5f, 0.5f}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), S_OK);
    }
    // The inputs, all whole steps of 1/255 once packed.
    const Colour Texel{204 / 255.f, 102 / 255.f, 51 / 255.f, 153 / 255.f};
    const Colour Diffuse{77 / 255.f, 128 / 255.f, 179 / 255.f, 230 / 255.f};
    const Colour Specular{26 / 255.f, 51 / 255.f, 230 / 255.f, 128 / 255.f};
    const Colour Factor{153 / 255.f, 153 / 255.f, 26 / 255.f, 64 / 255.f};

    IDirect3DTexture9* texel = nullptr;
};

// The operation's formula per channel (colour channels use a.r/g/b, the
// alpha operation the arguments' alpha), as Direct3D 9 defines it.
float Operate(DWORD op, const Colour& a0, const Colour& a1, const Colour& a2, int ch, float textureAlpha,
              float diffuseAlpha, float factorAlpha, float currentAlpha) {
    const float x = a1[size_t(ch)], y = a2[size_t(ch)], z = a0[size_t(ch)];
    float r = 0;
    switch (op) {
    case D3DTOP_SELECTARG1: r = x; break;
    case D3DTOP_SELECTARG2: r = y; break;
    case D3DTOP_MODULATE: r = x * y; break;
    case D3DTOP_MODULATE2X: r = 2 * x * y; break;
    case D3DTOP_MODULATE4X: r = 4 * x * y; break;
    case D3DTOP_ADD: r = x + y; break;
    case D3DTOP_ADDSIGNED: r = x + y - 0.5f; break;
    case D3DTOP_ADDSIGNED2X: r = 2 * (x + y - 0.5f); break;
    case D3DTOP_SUBTRACT: r = x - y; break;
    case D3DTOP_ADDSMOOTH: r = x + y - x * y; break;
    case D3DTOP_BLENDDIFFUSEALPHA: r = x * diffuseAlpha + y * (1 - diffuseAlpha); break;
    case D3DTOP_BLENDTEXTUREALPHA: r = x * textureAlpha + y * (1 - textureAlpha); break;
    case D3DTOP_BLENDFACTORALPHA: r = x * factorAlpha + y * (1 - factorAlpha); break;
    case D3DTOP_BLENDTEXTUREALPHAPM: r = x + y * (1 - textureAlpha); break;
    case D3DTOP_BLENDCURRENTALPHA: r = x * currentAlpha + y * (1 - currentAlpha); break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR: r = x + a1[3] * y; break;
    case D3DTOP_MODULATECOLOR_ADDALPHA: r = x * y + a1[3]; break;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: r = (1 - a1[3]) * y + x; break;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: r = (1 - x) * y + a1[3]; break;
    case D3DTOP_DOTPRODUCT3:
        r = 4 * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) + (a1[2] - 0.5f) * (a2[2] - 0.5f));
        break;
    case D3DTOP_MULTIPLYADD: r = z + x * y; break;
    case D3DTOP_LERP: r = z * x + (1 - z) * y; break;
    default: r = x * y; break;
    }
    return std::clamp(r, 0.0f, 1.0f);
}

Colour Modify(Colour c, DWORD modifiers) {
    if ((modifiers & D3DTA_COMPLEMENT) != 0)
        for (float& v : c) v = 1 - v;
    if ((modifiers & D3DTA_ALPHAREPLICATE) != 0) c = {c[3], c[3], c[3], c[3]};
    return c;
}

TEST_F(Stages, EveryOperationWithEveryArgumentMatchesItsFormula) {
    // Stage 0 puts the texture factor's complement into the temporary
    // register and leaves the current colour at the diffuse colour; stage 1
    // is the operation under test, with the texture bound there.
    device->SetTexture(1, texel);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Colour temp;
    for (int i = 0; i < 4; ++i) temp[size_t(i)] = 1 - Factor[size_t(i)];
    const DWORD kinds[] = {D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_SPECULAR, D3DTA_TEMP};
    auto value = [&](DWORD kind) -> Colour {
        switch (kind) {
        case D3DTA_TEXTURE: return Texel;
        case D3DTA_TFACTOR: return Factor;
        case D3DTA_SPECULAR: return Specular;
        case D3DTA_TEMP: return temp;
        default: return Diffuse;  // the current colour is still the diffuse one
        }
    };
    struct Case {
        DWORD Op, Arg0, Arg1, Arg2;
    };
    std::vector<Case> cases;
    const DWORD modifiers[] = {0, D3DTA_COMPLEMENT, D3DTA_ALPHAREPLICATE, D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE};
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE) continue;
        for (size_t k = 0; k < std::size(kinds); ++k)
            cases.push_back({op, kinds[(k + 4) % 6] | modifiers[(k + 1) % 4], kinds[k] | modifiers[k % 4],
                             kinds[(k + 2) % 6] | modifiers[(k + 3) % 4]});
    }
    ASSERT_LE(cases.size(), size_t(Side * Side));
    ASSERT_EQ(device->BeginScene(), S_OK);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        device->SetTextureStageState(1, D3DTSS_COLOROP, c.Op);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, c.Op == D3DTOP_DOTPRODUCT3 ? D3DTOP_SELECTARG1 : c.Op);
        device->SetTextureStageState(1, D3DTSS_COLORARG0, c.Arg0);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, c.Arg1);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, c.Arg2);
        device->SetTextureStageState(1, D3DTSS_ALPHAARG0, c.Arg0);
        device->SetTextureStageState(1, D3DTSS_ALPHAARG1, c.Arg1);
        device->SetTextureStageState(1, D3DTSS_ALPHAARG2, c.Arg2);
        DrawCell(int(i));
    }
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadTarget();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Colour a0 = Modify(value(c.Arg0 & 0xF), c.Arg0), a1 = Modify(value(c.Arg1 & 0xF), c.Arg1),
                     a2 = Modify(value(c.Arg2 & 0xF), c.Arg2);
        Colour expected{};
        for (int ch = 0; ch < 3; ++ch)
            expected[size_t(ch)] = Operate(c.Op, a0, a1, a2, ch, Texel[3], Diffuse[3], Factor[3], Diffuse[3]);
        if (c.Op == D3DTOP_DOTPRODUCT3) {
            expected[3] = expected[0];
        } else {
            // The alpha operation reads each argument's alpha.
            const Colour b0{a0[3], a0[3], a0[3], a0[3]}, b1{a1[3], a1[3], a1[3], a1[3]}, b2{a2[3], a2[3], a2[3], a2[3]};
            expected[3] = Operate(c.Op, b0, b1, b2, 3, Texel[3], Diffuse[3], Factor[3], Diffuse[3]);
        }
        const uint32_t got = pixels[i], want = Pack(expected);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)), 1)
                << "op " << c.Op << " args " << c.Arg0 << " " << c.Arg1 << " " << c.Arg2 << ": got " << std::hex
                << got << " want " << want;
    }
}

// A chain: premodulation scales the next stage's current colour by its
// texture, the temporary register carries a value past a stage, and the
// same states make no second program.
TEST_F(Stages, StagesChainThroughCurrentAndTemporary) {
    device->SetTexture(0, texel);
    device->SetTexture(1, texel);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_PREMODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    ASSERT_EQ(device->BeginScene(), S_OK);
    DrawCell(0);
    const int programs = GetD3D9FixedProgramCount();
    DrawCell(1);
    EXPECT_EQ(GetD3D9FixedProgramCount(), programs) << "the same states again";
    // Stage 0 into the temporary register, stage 1 the specular colour,
    // stage 2 adds the temporary one.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_SPECULAR);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_TEMP);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    DrawCell(2);
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    Colour pre{};
    for (int i = 0; i < 4; ++i) pre[size_t(i)] = Diffuse[size_t(i)] * (i < 3 ? Texel[size_t(i)] : 1.0f);
    pre[3] = Diffuse[3];
    EXPECT_LE(std::abs(int(p[0] >> 16 & 0xFF) - int(Pack(pre) >> 16 & 0xFF)), 1) << std::hex << p[0];
    EXPECT_LE(std::abs(int(p[0] & 0xFF) - int(Pack(pre) & 0xFF)), 1) << std::hex << p[0];
    Colour sum{};
    for (int i = 0; i < 3; ++i) sum[size_t(i)] = std::min(1.0f, Specular[size_t(i)] + Factor[size_t(i)]);
    sum[3] = Diffuse[3];  // stage 1's alpha: the current alpha, the diffuse one
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_LE(std::abs(int(p[2] >> shift & 0xFF) - int(Pack(sum) >> shift & 0xFF)), 1) << std::hex << p[2];
}

// Programs are kept by what they compute: states past the first disabled
// stage or unread by the stages make no new program; past the kept number the
// least recently used program goes and is made again, drawing as before.
TEST_F(Stages, ProgramsAreSharedByWhatTheyComputeAndMadeAgainWhenDropped) {
    SetD3D9FixedProgramCap(2);
    device->SetTexture(0, texel);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Three programs: the diffuse colour, the texel, the texture factor.
    const DWORD picks[] = {D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR};
    const Colour expected[] = {Diffuse, Texel, Factor};
    auto pick = [&](int which) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, picks[which]);
    };
    ASSERT_EQ(device->BeginScene(), S_OK);
    pick(0);
    DrawCell(0);
    const int first = GetD3D9FixedProgramCount();
    // Unread by the program: a stage after the disabled one, the second
    // argument of a selection, the stage constant no argument names.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_SPECULAR);
    device->SetTextureStageState(0, D3DTSS_CONSTANT, 0x12345678);
    DrawCell(1);
    EXPECT_EQ(GetD3D9FixedProgramCount(), first) << "states the program does not read";
    pick(1);
    DrawCell(2);
    pick(2);
    DrawCell(3);  // the third program: the first one goes
    EXPECT_EQ(GetD3D9FixedProgramCount(), first + 2);
    pick(2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawCell(4);
    pick(1);
    DrawCell(5);
    EXPECT_EQ(GetD3D9FixedProgramCount(), first + 2) << "both still kept";
    pick(0);
    DrawCell(6);
    EXPECT_EQ(GetD3D9FixedProgramCount(), first + 3) << "the dropped one made again";
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    const int shown[] = {0, 0, 1, 2, 2, 1, 0};
    for (int cell = 0; cell < 7; ++cell) {
        Colour want = expected[shown[cell]];
        want[3] = Diffuse[3];
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int(p[size_t(cell)] >> shift & 0xFF) - int(Pack(want) >> shift & 0xFF)), 1)
                << "cell " << cell << std::hex << " got " << p[size_t(cell)];
    }
}

// A stage's constant is its own and comes with the draw: another value draws
// the new colour with the same program.
TEST_F(Stages, StageConstantsAreEachStagesOwnAndMakeNoNewProgram) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CONSTANT);
    // Stage 1 adds its own constant's colour and keeps the alpha.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const struct {
        DWORD Stage0, Stage1, Want;
    } cases[] = {
        {0x80336699, 0x00000000, 0x80336699},
        {0x40102030, 0xFF010203, 0x40112233},
        {0xC0F0F0F0, 0x00202020, 0xC0FFFFFF},  // the sum clamps
    };
    ASSERT_EQ(device->BeginScene(), S_OK);
    int made = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        device->SetTextureStageState(0, D3DTSS_CONSTANT, cases[i].Stage0);
        device->SetTextureStageState(1, D3DTSS_CONSTANT, cases[i].Stage1);
        DrawCell(int(i));
        if (i == 0) made = GetD3D9FixedProgramCount();
    }
    EXPECT_EQ(GetD3D9FixedProgramCount(), made) << "one program for every constant";
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    for (size_t i = 0; i < std::size(cases); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_LE(std::abs(int(p[i] >> shift & 0xFF) - int(cases[i].Want >> shift & 0xFF)), 1)
                << "case " << i << std::hex << " got " << p[i];
}

// A texture transform of two counts moves the coordinates by the matrix's
// third row; a lit draw of untransformed vertices is counted.
TEST_F(Stages, TextureTransformsAndLitDrawsOfUntransformedVertices) {
    IDirect3DTexture9* halves = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &halves, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(halves->LockRect(0, &l, nullptr, 0), S_OK);
    const uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(l.pBits, texels, sizeof texels);
    halves->UnlockRect(0);
    device->SetTexture(0, halves);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    auto cell = [&](float x) {
        const Vertex v[4] = {{x, 0, 0, 1, 0, 0, 0.25f, 0.5f},
                             {x + 1, 0, 0, 1, 0, 0, 0.25f, 0.5f},
                             {x, 1, 0, 1, 0, 0, 0.25f, 0.5f},
                             {x + 1, 1, 0, 1, 0, 0, 0.25f, 0.5f}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
    };
    D3DMATRIX shift = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}, {0, 0, 0, 1}}};
    ASSERT_EQ(device->SetTransform(D3DTS_TEXTURE0, &shift), S_OK);
    ASSERT_EQ(device->BeginScene(), S_OK);
    cell(0);  // no transform flags: the matrix is not used
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 2);
    cell(1);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);

    // Untransformed vertices with lighting on.
    const int lit = GetD3D9LitDrawCount();
    struct Plain {
        float x, y, z;
        uint32_t diffuse;
    };
    const Plain tri[3] = {{-1, -1, 0.5f, 0xFFFFFFFF}, {1, -1, 0.5f, 0xFFFFFFFF}, {-1, 1, 0.5f, 0xFFFFFFFF}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Plain)), S_OK);
    EXPECT_EQ(GetD3D9LitDrawCount(), lit + 1);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(Plain)), S_OK);
    EXPECT_EQ(GetD3D9LitDrawCount(), lit + 1) << "unlit";
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    EXPECT_EQ(p[0] & 0xFFFFFF, 0xFF0000u) << "u 0.25: the left texel";
    EXPECT_EQ(p[1] & 0xFFFFFF, 0x00FF00u) << "u 0.25 + 0.5: the right texel";
    device->SetTexture(0, nullptr);
    halves->Release();
}

// A texture of the given size whose level l is filled with colours[l] but
// for texel (0, 0) of level 0, which is `corner`.
IDirect3DTexture9* MakeLevels(IDirect3DDevice9* device, UINT side, const std::vector<uint32_t>& colours,
                              uint32_t corner) {
    IDirect3DTexture9* t = nullptr;
    if (device->CreateTexture(side, side, UINT(colours.size()), 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) !=
        S_OK)
        return nullptr;
    for (UINT level = 0; level < colours.size(); ++level) {
        D3DLOCKED_RECT l{};
        if (t->LockRect(level, &l, nullptr, 0) != S_OK) break;
        const UINT w = std::max<UINT>(1, side >> level);
        for (UINT y = 0; y < w; ++y)
            for (UINT x = 0; x < w; ++x)
                std::memcpy(static_cast<uint8_t*>(l.pBits) + y * size_t(l.Pitch) + x * 4,
                            level == 0 && x == 0 && y == 0 ? &corner : &colours[level], 4);
        t->UnlockRect(level);
    }
    return t;
}

// One texel-sampling pixel at cell `index`: the pixel's centre samples (u, v)
// and the texture coordinates move by `step` per pixel (above one texel per
// pixel the texture is minified).
void DrawSample(IDirect3DDevice9* device, int side, int index, float u, float v, float step) {
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    const float x = float(index % side), y = float(index / side);
    const Vertex q[4] = {{x, y, 0, 1, 0xFFFFFFFF, 0, u, v},
                         {x + 1, y, 0, 1, 0xFFFFFFFF, 0, u + step, v},
                         {x, y + 1, 0, 1, 0xFFFFFFFF, 0, u, v + step},
                         {x + 1, y + 1, 0, 1, 0xFFFFFFFF, 0, u + step, v + step}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), S_OK);
}

DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// The stand-in gives GL one sampler state for states that the bound texture
// cannot tell apart: any mip filter on a texture of one level, any third
// address mode on a flat texture. Each of these draws what the plain state
// draws, minified and magnified, with level-of-detail shifts and clamps; a
// texture of two levels still draws its second level by the mip filter.
TEST_F(Stages, SamplerStatesTheTextureCannotTellApartDrawAlike) {
    IDirect3DTexture9* one = MakeLevels(device, 4, {0xFF20A040}, 0xFFE01060);
    ASSERT_NE(one, nullptr);
    device->SetTexture(0, one);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    struct Case {
        DWORD Mag, Min;
        float Bias;
        DWORD MaxLevel;
    };
    const Case cases[] = {{D3DTEXF_POINT, D3DTEXF_POINT, 0, 0},   {D3DTEXF_LINEAR, D3DTEXF_POINT, 0, 0},
                          {D3DTEXF_POINT, D3DTEXF_LINEAR, 0, 0},  {D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 0},
                          {D3DTEXF_LINEAR, D3DTEXF_POINT, 3, 0},  {D3DTEXF_POINT, D3DTEXF_LINEAR, -3, 0},
                          {D3DTEXF_LINEAR, D3DTEXF_POINT, 0, 2},  {D3DTEXF_POINT, D3DTEXF_LINEAR, -3, 2}};
    // Each case draws plain (no mip filter), then with the point and the
    // linear mip filter, each minified (four texels a pixel) and magnified
    // (a quarter texel a pixel) about the corner texel's edge.
    int cell = 0;
    ASSERT_EQ(device->BeginScene(), S_OK);
    for (const Case& c : cases) {
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.Mag);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, c.Min);
        device->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, Bits(c.Bias));
        device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, c.MaxLevel);
        for (DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT, D3DTEXF_LINEAR}) {
            device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
            DrawSample(device, Side, cell++, 0.25f, 0.25f, 1.0f);
            DrawSample(device, Side, cell++, 0.25f, 0.25f, 1.0f / 16);
        }
    }
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    const int addressed = cell;
    for (DWORD w : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSW, w);
        DrawSample(device, Side, cell++, 0.0f, 0.0f, 1.0f / 16);
    }
    // Two levels: the point mip filter, minified, reads the second level.
    IDirect3DTexture9* two = MakeLevels(device, 4, {0xFF20A040, 0xFF0000FF}, 0xFF20A040);
    ASSERT_NE(two, nullptr);
    device->SetTexture(0, two);
    device->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    const int levelled = cell;
    for (DWORD mip : {D3DTEXF_NONE, D3DTEXF_POINT}) {
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
        DrawSample(device, Side, cell++, 0.5f, 0.5f, 2.0f);
    }
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    for (size_t c = 0; c < std::size(cases); ++c) {
        const int first = int(c) * 6;
        for (int k = 2; k < 6; ++k)
            EXPECT_EQ(p[size_t(first + k)], p[size_t(first + k % 2)])
                << "case " << c << ", mip filter " << k / 2 << (k % 2 == 0 ? ", minified" : ", magnified");
    }
    EXPECT_NE(p[6], p[7]) << "the point minifying and the linear magnifying filter differ at the corner's edge";
    for (int k = 1; k < 4; ++k) EXPECT_EQ(p[size_t(addressed + k)], p[size_t(addressed)]) << "address mode " << k;
    EXPECT_EQ(p[size_t(levelled)] & 0xFFFFFF, 0x20A040u);
    EXPECT_EQ(p[size_t(levelled + 1)] & 0xFFFFFF, 0x0000FFu);
    device->SetTexture(0, nullptr);
    one->Release();
    two->Release();
}

// Blending enabled with the source taken whole and nothing of the target
// draws what no blending draws; other operations on the same factors and a
// separate alpha blend still blend.
TEST_F(Stages, BlendingThatKeepsTheSourceDrawsAsNoBlending) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    const uint32_t target = 0x80402010;
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, target, 1.0f, 0), S_OK);
    struct Case {
        DWORD Enable, Source, Destination, Op, Separate, SourceAlpha, DestinationAlpha;
        uint32_t Expected;
    };
    const uint32_t source = Pack(Diffuse);
    const Case cases[] = {
        {FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, source},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, source},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, source},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_REVSUBTRACT, FALSE, D3DBLEND_ONE, D3DBLEND_ZERO, 0},
        {TRUE, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, TRUE, D3DBLEND_ZERO, D3DBLEND_ONE,
         (source & 0xFFFFFF) | (target & 0xFF000000)},
        {TRUE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, TRUE, D3DBLEND_ONE, D3DBLEND_ZERO,
         (target & 0xFFFFFF) | (source & 0xFF000000)},
    };
    ASSERT_EQ(device->BeginScene(), S_OK);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, c.Enable);
        device->SetRenderState(D3DRS_SRCBLEND, c.Source);
        device->SetRenderState(D3DRS_DESTBLEND, c.Destination);
        device->SetRenderState(D3DRS_BLENDOP, c.Op);
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.Separate);
        device->SetRenderState(D3DRS_SRCBLENDALPHA, c.SourceAlpha);
        device->SetRenderState(D3DRS_DESTBLENDALPHA, c.DestinationAlpha);
        DrawCell(int(i));
    }
    device->EndScene();
    const std::vector<uint32_t> p = ReadTarget();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(p[i], cases[i].Expected) << "case " << i << std::hex << ": 0x" << p[i];
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

}  // namespace
