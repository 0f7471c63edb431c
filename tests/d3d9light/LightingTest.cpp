// The Direct3D 9 stand-in's fixed-function vertex lighting: lit quads read
// back against a per-vertex lighting reference interpolated across each
// triangle (Gouraud), within 2 per channel; the lit-draw count.
#include "D3D9TargetFixture.h"
#include "GouraudReference.h"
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

namespace LightingTest {
namespace {

using namespace Platform;
using namespace gouraud;
// Named here as well: in a shared batch the toon tests' own Scene and Vertex
// would otherwise be found as near as these.
using gouraud::Scene;
using gouraud::Vertex;

// Width and height of the target in pixels. The viewport, the mapping to screen places and the
// pixel index all rest on it.
constexpr int Side = 32;

// Holds the device states shared by the tests. The lit tests compute each picture twice, once on
// the device and once from LightVertex at the corners, and compare pixels.
class FixedLighting : public RenderTest::D3D9TargetFixture {
protected:
    void SetUp() override {
        D3D9TargetFixture::SetUp();
        // The base set-up may have skipped or failed, and then there may be no device to set
        // states on.
        if (IsSkipped() || HasFatalFailure()) return;
        D3DVIEWPORT9 viewport = {0, 0, Side, Side, 0.0f, 1.0f};
        device->SetViewport(&viewport);
        // With culling off the winding of the triangles does not matter. Depth is off too, until
        // the cube test turns it on.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Stage 0 passes the interpolated diffuse colour and alpha straight through and stage 1
        // ends the chain, so the pixels show the lighting result without a texture.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    // Draws the quad lit by the scene and compares every pixel well inside
    // a triangle with the interpolated reference.
    void DrawAndCompare(const Scene& s, const std::vector<Vertex>& quad) {
        SCOPED_TRACE(s.name);
        // The states are set afresh for each scene, because several scenes run one after another
        // on the same device.
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, s.ambient);
        device->SetRenderState(D3DRS_SPECULARENABLE, s.specular);
        device->SetRenderState(D3DRS_COLORVERTEX, s.colourVertex);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, s.normalise);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, s.diffuseSource);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, s.ambientSource);
        device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, s.specularSource);
        device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, s.emissiveSource);
        device->SetMaterial(&s.material);
        device->SetTransform(D3DTS_WORLD, &s.world);
        device->SetTransform(D3DTS_VIEW, &s.view);
        device->SetTransform(D3DTS_PROJECTION, &Identity);
        // Clears the lights an earlier scene left on. The scenes use indices 0 to 5, which this
        // range covers.
        for (DWORD i = 0; i < 10; ++i) device->LightEnable(i, FALSE);
        for (size_t i = 0; i < s.lights.size(); ++i) {
            // Three lights land on 1, 3 and 5, so a device that expects enabled lights to be
            // packed from 0 would show the wrong colours.
            device->SetLight(DWORD(2 * i + 1), &s.lights[i]);  // gaps between the indices
            device->LightEnable(DWORD(2 * i + 1), TRUE);
        }
        // Each of these lights is bright and was really enabled once, so one that still counted
        // after being disabled would change the picture visibly.
        for (int i : s.disabled) {
            D3DLIGHT9 bright{};
            bright.Type = 3, bright.Diffuse = {1, 1, 1, 1}, bright.Ambient = {1, 1, 1, 1}, bright.Direction = {0, 0, 1};
            device->SetLight(DWORD(i), &bright);
            device->LightEnable(DWORD(i), TRUE);
            device->LightEnable(DWORD(i), FALSE);
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // Taken before the draw, since the check below is on the difference and not on the total.
        const int lit = GetD3D9LitDrawCount();
        ASSERT_EQ(device->BeginScene(), S_OK);
        // Two triangles sharing the diagonal from corner 1 to corner 2. The comparison below walks
        // the same indices, so both sides split the quad alike.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        if (s.vertexColours) {
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad.data(),
                                                     sizeof(Vertex)),
                      S_OK);
        } else {
            // The same corners without their colours. The vertex format and the stride must change
            // together with the struct.
            std::vector<PlainVertex> plain;
            for (const Vertex& v : quad) plain.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, plain.data(),
                                                     sizeof(PlainVertex)),
                      S_OK);
        }
        device->EndScene();
        // One draw call counts once, though it holds two triangles.
        EXPECT_EQ(GetD3D9LitDrawCount(), lit + 1);
        const std::vector<uint32_t> pixels = ReadTarget();

        // Vertex colours and screen places (viewport of the whole target).
        Rgba d[4], sp[4];
        double sx[4], sy[4];
        // The projection is the identity and the other two matrices keep w at 1, so positions need
        // no division by w.
        const D3DMATRIX all = Multiply(s.world, s.view);
        for (size_t i = 0; i < 4; ++i) {
            LightVertex(s, quad[i], &d[i], &sp[i]);
            const Vec3 clip = Times({quad[i].x, quad[i].y, quad[i].z}, all, true);
            // Maps -1 to 1 onto 0 to 32, with y turned over because rows count downwards: the
            // corner (-0.9, -0.9) lands at (1.6, 30.4).
            sx[i] = (clip[0] + 1) / 2 * Side;
            sy[i] = (1 - clip[1]) / 2 * Side;
        }
        int compared = 0;
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                // Direct3D 9's pixel centres lie on whole coordinates.
                const double px = x, py = y;
                for (int t = 0; t < 2; ++t) {
                    const uint16_t* tri = indices + 3 * t;
                    const size_t a = tri[0], b = tri[1], c = tri[2];
                    // Twice the signed area. Dividing by it cancels the sign, so the weights come
                    // out the same for either winding.
                    const double area = (sx[b] - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (sy[b] - sy[a]);
                    const double wb = ((px - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (py - sy[a])) / area;
                    const double wc = ((sx[b] - sx[a]) * (py - sy[a]) - (px - sx[a]) * (sy[b] - sy[a])) / area;
                    const double wa = 1 - wb - wc;
                    // A negative weight means the pixel is outside this triangle; a small one
                    // means it is close to an edge, where rounding could decide which triangle
                    // covers it. Both are left out.
                    if (std::min({wa, wb, wc}) < 0.04) continue;
                    const uint32_t got = pixels[size_t(y * Side + x)];
                    for (int k = 0; k < 4; ++k) {
                        const size_t kk = size_t(k);
                        double value = wa * d[a][kk] + wb * d[b][kk] + wc * d[c][kk];
                        // Specular is added per pixel after interpolation and leaves alpha alone.
                        // The sum can pass 1, hence the second clamp on the next line.
                        if (k < 3 && s.specular) value += wa * sp[a][kk] + wb * sp[b][kk] + wc * sp[c][kk];
                        const int expected = int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
                        // Channels 0, 1, 2 and 3 are red, green, blue and alpha, at shifts 16, 8,
                        // 0 and 24.
                        const int shift = k == 3 ? 24 : 16 - 8 * k;
                        const int actual = int(got >> shift & 0xFF);
                        EXPECT_LE(std::abs(actual - expected), 2)
                            << "pixel (" << x << ", " << y << ") channel " << k << ": " << std::hex << got;
                    }
                    ++compared;
                }
            }
        }
        // Guards against passing with hardly anything compared. The quad spans 28.8 by 28.8
        // pixels, about 829 of the 1024, which leaves room for the skipped edges.
        EXPECT_GT(compared, Side * Side / 2);
    }
};

// The direction is the way the light travels and need not be of unit length. Positive z shines on
// the quad, whose normals point to negative z.
D3DLIGHT9 Directional(float x, float y, float z) {
    D3DLIGHT9 l{};
    l.Type = 3;
    l.Diffuse = {0.9f, 0.8f, 0.6f, 1.0f};
    l.Specular = {0.7f, 0.7f, 0.5f, 1.0f};
    l.Ambient = {0.1f, 0.15f, 0.2f, 1.0f};
    l.Direction = {x, y, z};
    return l;
}
// Starts from a directional light to take over its specular and ambient colours. At distance 1 the
// attenuation gives 1 / (0.5 + 0.4 + 0.2), about 0.91.
D3DLIGHT9 Point(float x, float y, float z) {
    D3DLIGHT9 l = Directional(0, 0, 1);
    l.Type = 1;
    l.Diffuse = {0.6f, 0.9f, 0.7f, 1.0f};
    l.Position = {x, y, z};
    l.Range = 100.0f;
    l.Attenuation0 = 0.5f, l.Attenuation1 = 0.4f, l.Attenuation2 = 0.2f;
    return l;
}
// Keeps the range and attenuation of Point. Theta and Phi are the full inner and outer cone angles
// in radians, so the equations use half of each.
D3DLIGHT9 Spot(float x, float y, float z, float dx, float dy, float dz) {
    D3DLIGHT9 l = Point(x, y, z);
    l.Type = 2;
    l.Direction = {dx, dy, dz};
    l.Theta = 0.5f, l.Phi = 1.3f, l.Falloff = 2.0f;
    return l;
}

D3DMATERIAL9 Material() {
    D3DMATERIAL9 m{};
    m.Diffuse = {0.8f, 0.6f, 0.4f, 0.75f};
    m.Ambient = {0.5f, 0.4f, 0.3f, 1.0f};
    m.Specular = {1.0f, 0.9f, 0.8f, 1.0f};
    m.Emissive = {0.05f, 0.0f, 0.1f, 0.0f};
    m.Power = 12.0f;
    return m;
}

// A quad over most of the target with normals leaning four ways (not of
// unit length) and distinct vertex colours.
std::vector<Vertex> Quad() {
    // The order is bottom left, bottom right, top left, top right, which the index list in
    // DrawAndCompare relies on.
    return {{-0.9f, -0.9f, 0.5f, -0.5f, -0.3f, -1.0f, 0xC0FF4020, 0x80204080},
            {0.9f, -0.9f, 0.5f, 0.6f, -0.2f, -0.8f, 0xFF20FF40, 0x80FFFF00},
            {-0.9f, 0.9f, 0.5f, -0.2f, 0.7f, -1.2f, 0x804020FF, 0x8000FFFF},
            {0.9f, 0.9f, 0.5f, 0.4f, 0.5f, -0.9f, 0xFFFFFFFF, 0x80808080}};
}

// Each block builds one scene that varies a few settings from the defaults. A fatal failure inside
// DrawAndCompare leaves only that call, so the remaining scenes still run.
TEST_F(FixedLighting, QuadsAgainstTheGouraudReference) {
    std::vector<Scene> scenes;
    {
        Scene s;
        s.name = "directional light, material colours";
        s.lights = {Directional(0.3f, -0.4f, 1.0f)};
        s.material = Material();
        s.ambient = 0x00203040;
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "point light with attenuation and specular";
        // The light stands 1 unit in front of the quad's plane, so distance and angle differ from
        // corner to corner.
        s.lights = {Point(0.2f, 0.1f, -0.5f)};
        s.material = Material();
        s.specular = true;
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "spot light with falloff, a range that leaves corners out";
        s.lights = {Spot(-0.5f, -0.5f, -1.0f, 0.3f, 0.3f, 1.0f)};
        s.lights[0].Range = 2.2f;
        s.material = Material();
        s.specular = true;
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "vertex colours as material sources, two lights";
        s.lights = {Directional(-0.2f, 0.1f, 1.0f), Point(0.5f, -0.5f, -0.4f)};
        s.material = Material();
        // Diffuse and ambient come from the vertex's first colour and specular from its second, so
        // each corner has its own reflectance.
        s.diffuseSource = 1, s.ambientSource = 1, s.specularSource = 2;
        s.specular = true;
        s.normalise = true;
        s.ambient = 0x00101010;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "sources the vertex lacks are the material's";
        s.lights = {Directional(-0.2f, 0.1f, 1.0f), Point(0.5f, -0.5f, -0.4f)};
        s.material = Material();
        // These sources name vertex colours, but the vertices are sent without them. The reference
        // then falls back to the material.
        s.diffuseSource = 1, s.specularSource = 2, s.emissiveSource = 2;
        s.vertexColours = false;
        s.specular = true;
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "without COLORVERTEX every colour is the material's";
        s.lights = {Directional(0.1f, 0.1f, 1.0f)};
        s.material = Material();
        s.diffuseSource = 1, s.specularSource = 2;
        // Here the vertices do carry colours and the sources ask for them; this switch alone makes
        // the material win.
        s.colourVertex = false;
        s.specular = true;
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "world and view turn normals and lights; normals unnormalised";
        s.lights = {Directional(0.3f, 0.2f, 1.0f), Point(0.3f, 0.4f, -0.6f), Spot(0.0f, 0.0f, -1.0f, 0.0f, 0.1f, 1.0f)};
        s.material = Material();
        // Uneven scaling with normalising left off: a normal along x shrinks to 1 / 1.25 = 0.8 of
        // its length, and the brightness follows. A device that turned normals by the plain matrix
        // would differ.
        s.world = TurnAboutZ(0.5, 1.25, 0.75, 0.05, -0.05, 0.0);
        // A view other than the identity also moves the light positions and turns their
        // directions.
        s.view = TurnAboutZ(-0.2, 1.0, 1.0, 0.02, 0.03, 0.1);
        s.specular = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "disabled lights do not count";
        s.lights = {Point(0.2f, 0.1f, -0.5f)};
        // The live light sits at index 1, so these two lie on either side of it.
        s.disabled = {0, 4};
        s.material = Material();
        s.normalise = true;
        scenes.push_back(s);
    }
    {
        Scene s;
        s.name = "no lights: emissive and global ambient";
        s.material = Material();
        // With no lights, red is 0.05 + 0.5 * 64 / 255, about 0.175, which reads back as 45. The
        // same colour is expected over the whole quad.
        s.ambient = 0x00405060;
        scenes.push_back(s);
    }
    for (const Scene& s : scenes) DrawAndCompare(s, Quad());
}

// A turned cube in perspective with the depth test: each pixel against the
// nearest triangle's vertex colours, interpolated perspective-correctly.
TEST_F(FixedLighting, CubeInPerspective) {
    // Culling is off, so front and back faces both reach the same pixels, and only a depth buffer
    // leaves the nearest one.
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(Side, Side, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
              S_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), S_OK);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);

    Scene s;
    s.name = "cube";
    s.lights = {Directional(-0.4f, -0.3f, 1.0f), Point(1.2f, 0.8f, 1.0f)};
    s.material = Material();
    s.ambient = 0x00181818;
    s.specular = true;
    s.normalise = true;
    // The cube is sent without colours, so its material supplies them; this test sets no material
    // sources.
    s.vertexColours = false;
    s.world = TurnAboutZ(0.3, 1, 1, 0, 0, 0);
    {
        // Turned about y and x as well.
        const double a = 0.6, b = 0.45;
        // The two turns are written out here because TurnAboutZ covers only the z axis.
        D3DMATRIX y = Identity, x = Identity;
        y.m[0][0] = float(std::cos(a)), y.m[0][2] = float(-std::sin(a)), y.m[2][0] = float(std::sin(a));
        y.m[2][2] = float(std::cos(a));
        x.m[1][1] = float(std::cos(b)), x.m[1][2] = float(std::sin(b)), x.m[2][1] = float(-std::sin(b));
        x.m[2][2] = float(std::cos(b));
        // Row vectors: the turn about z comes first, then y, then x.
        s.world = Multiply(Multiply(s.world, y), x);
    }
    s.view = Identity;
    // Moves the cube 3 units away from the eye. Its corners lie 0.87 from its centre, so the
    // depths stay between about 2.1 and 3.9, inside the 1 to 10 of the projection.
    s.view.m[3][2] = 3.0f;
    // Perspective, left-handed, depth 0 to 1 between 1 and 10.
    D3DMATRIX projection{};
    const double f = 1.0 / std::tan(0.35), zn = 1.0, zf = 10.0;
    projection.m[0][0] = float(f), projection.m[1][1] = float(f);
    // The 1 in the last column copies the view depth into w, by which x, y and z are divided.
    // Depth 1 maps to 0, depth 10 to 1 and depth 3 to about 0.74.
    projection.m[2][2] = float(zf / (zf - zn)), projection.m[2][3] = 1.0f;
    projection.m[3][2] = float(-zn * zf / (zf - zn));

    // Six faces of two triangles, each with its own normal.
    std::vector<Vertex> cube;
    // Two axes that span the face, then the axis it faces along. Each triple appears twice, for
    // the two opposite faces.
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int face = 0; face < 6; ++face) {
        // Even faces lie at -0.5 and odd ones at 0.5. Doubled, the same number is the unit normal:
        // face 0 lies at z = -0.5 and has the normal (0, 0, -1).
        const float sign = face % 2 == 0 ? -0.5f : 0.5f;
        const int* ax = axes[face];
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
        const int order[6] = {0, 1, 2, 2, 1, 3};
        // Corners are repeated instead of indexed, giving six vertices per face and 36 in all, so
        // each group of three is one triangle.
        for (int i : order) {
            float p[3], n[3] = {0, 0, 0};
            p[ax[0]] = corners[i][0], p[ax[1]] = corners[i][1], p[ax[2]] = sign;
            n[ax[2]] = sign * 2.0f;
            // The zero colours are placeholders for LightVertex, which reads the material in this
            // scene.
            cube.push_back({p[0], p[1], p[2], n[0], n[1], n[2], 0, 0});
        }
    }
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, s.ambient);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    device->SetMaterial(&s.material);
    device->SetTransform(D3DTS_WORLD, &s.world);
    device->SetTransform(D3DTS_VIEW, &s.view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    for (size_t i = 0; i < s.lights.size(); ++i) {
        device->SetLight(DWORD(i), &s.lights[i]);
        device->LightEnable(DWORD(i), TRUE);
    }
    // Depth is cleared to 1, the farthest value, so the first triangle at a pixel passes the test.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    std::vector<PlainVertex> plain;
    // Keeps the order of the cube's vertices, so the reference and the device describe the same
    // triangles.
    for (const Vertex& v : cube) plain.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz});
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, plain.data(), sizeof(PlainVertex)), S_OK);
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadTarget();

    // Screen places, depths and 1 / w of the vertices, and their colours.
    const D3DMATRIX all = Multiply(Multiply(s.world, s.view), projection);
    std::vector<double> sx, sy, sz, rw;
    std::vector<Rgba> d(cube.size()), sp(cube.size());
    for (size_t i = 0; i < cube.size(); ++i) {
        LightVertex(s, cube[i], &d[i], &sp[i]);
        const double in[4] = {cube[i].x, cube[i].y, cube[i].z, 1.0};
        double c[4] = {};
        for (int k = 0; k < 4; ++k)
            for (int r = 0; r < 4; ++r) c[k] += in[r] * all.m[r][k];
        // w is the view depth and stays well above zero here. Its reciprocal changes linearly
        // across the screen, which the perspective weights below build on.
        rw.push_back(1 / c[3]);
        sx.push_back((c[0] / c[3] + 1) / 2 * Side);
        sy.push_back((1 - c[1] / c[3]) / 2 * Side);
        sz.push_back(c[2] / c[3]);
    }
    int compared = 0;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < Side; ++x) {
            // The start depth of 2 lies behind every depth of the cube, so the first triangle
            // found wins. An index equal to the cube's size means that nothing covers the pixel.
            double bestDepth = 2, w[3] = {};
            size_t best = cube.size();
            bool nearEdge = false;
            for (size_t t = 0; t < cube.size(); t += 3) {
                const size_t a = t, b = t + 1, c = t + 2;
                const double area = (sx[b] - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (sy[b] - sy[a]);
                // A triangle seen edge-on covers no pixels, and its area would divide by almost
                // zero.
                if (std::fabs(area) < 1e-9) continue;
                const double wb = ((x - sx[a]) * (sy[c] - sy[a]) - (sx[c] - sx[a]) * (y - sy[a])) / area;
                const double wc = ((sx[b] - sx[a]) * (y - sy[a]) - (x - sx[a]) * (sy[b] - sy[a])) / area;
                const double wa = 1 - wb - wc;
                const double low = std::min({wa, wb, wc});
                // Triangles that miss the pixel by a little still take part, so a near face ending
                // right beside it marks the pixel as doubtful instead of leaving the face behind
                // to be compared.
                if (low < -0.05) continue;
                const double z = wa * sz[a] + wb * sz[b] + wc * sz[c];
                if (z < bestDepth) {
                    bestDepth = z, best = t, w[0] = wa, w[1] = wb, w[2] = wc;
                    // Overwritten together with the depth, so the mark belongs to the nearest
                    // triangle and not to one hidden behind it.
                    nearEdge = low < 0.05;
                }
            }
            // Background pixels and doubtful ones are left out, including those along the diagonal
            // of a face.
            if (best == cube.size() || nearEdge) continue;
            // Perspective-correct weights.
            double pw[3], sum = 0;
            // Weights on the screen are divided by w and brought back to a sum of 1. Halfway
            // between corners with w 2 and 4, 0.25 and 0.125 become 2/3 and 1/3, so the nearer
            // corner counts for more.
            for (int k = 0; k < 3; ++k) sum += pw[k] = w[k] * rw[best + size_t(k)];
            const uint32_t got = pixels[size_t(y * Side + x)];
            // Only red, green and blue are compared here. Linear sums allow diffuse and specular
            // to be added before weighting.
            for (int ch = 0; ch < 3; ++ch) {
                double value = 0;
                for (int k = 0; k < 3; ++k)
                    value += pw[k] / sum * (d[best + size_t(k)][size_t(ch)] + sp[best + size_t(k)][size_t(ch)]);
                const int expected = int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
                const int actual = int(got >> (16 - 8 * ch) & 0xFF);
                EXPECT_LE(std::abs(actual - expected), 2) << "pixel (" << x << ", " << y << ") channel " << ch;
            }
            ++compared;
        }
    }
    // Makes sure the cube was really in view and enough inner pixels were checked.
    EXPECT_GT(compared, 150);
    // Unbinding lets the device drop its hold on the surface before the test gives up its own
    // reference.
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
}

// Only untransformed vertices without a vertex shader, while lighting is
// on, are lit and counted.
TEST_F(FixedLighting, PreTransformedAndUnlitDrawsAreNotCounted) {
    // The layout must match the format below: a screen position with 1 / w, then one colour.
    struct Screen {
        float x, y, z, rhw;
        uint32_t diffuse;
    };
    const Screen quad[4] = {{0, 0, 0, 1, 0xFF336699}, {Side, 0, 0, 1, 0xFF336699}, {0, Side, 0, 1, 0xFF336699},
                            {Side, Side, 0, 1, 0xFF336699}};
    // Lighting is on and a light is enabled, so the vertex format alone keeps the first draw from
    // being lit.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DLIGHT9 l = Directional(0, 0, 1);
    device->SetLight(0, &l);
    device->LightEnable(0, TRUE);
    const int lit = GetD3D9LitDrawCount();
    ASSERT_EQ(device->BeginScene(), S_OK);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Screen)), S_OK);
    device->EndScene();
    EXPECT_EQ(GetD3D9LitDrawCount(), lit);
    // Samples the pixel at x 7, y 5, inside the quad; the mask leaves alpha out.
    EXPECT_EQ(ReadTarget()[5 * Side + 7] & 0xFFFFFF, 0x336699u) << "pre-transformed vertices keep their colour";

    // Lighting off: the vertex colour as it is.
    const std::vector<Vertex> v = Quad();
    // The light stays enabled and the vertices now have normals, so this switch alone decides that
    // the second draw is unlit.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
    ASSERT_EQ(device->BeginScene(), S_OK);
    // One oversized triangle covers the target: its long edge runs through (1, 1), the far corner
    // of the clip square. The positions count as clip space, so the transforms must be the
    // identity.
    const Vertex one[3] = {{-1, -1, 0.5f, 0, 0, -1, 0xFF102030, 0}, {3, -1, 0.5f, 0, 0, -1, 0xFF102030, 0},
                           {-1, 3, 0.5f, 0, 0, -1, 0xFF102030, 0}};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, one, sizeof(Vertex)), S_OK);
    device->EndScene();
    // Still the count from before both draws, so neither may have raised it.
    EXPECT_EQ(GetD3D9LitDrawCount(), lit);
    EXPECT_EQ(ReadTarget()[5 * Side + 7] & 0xFFFFFF, 0x102030u);
}

}  // namespace
}  // namespace LightingTest
