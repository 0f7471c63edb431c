/*
 * Shadows the Direct3D 9 device state in the global D3D9State, so that a setter can drop a call
 * that would repeat what the device already holds. A typical setter checks for a device, compares
 * with the cache, flushes queued vertices and model data, calls the device, stores the value and
 * raises PrepareNeeded. Lighting, fog and matrix setters also mirror their values into shader
 * constant registers. G_D3D9_SetInitialDeviceState fills device and cache together and then runs
 * G_D3D9_State_ReapplyAll, which raises ApplyAll so that the setters send cached values again even
 * when nothing differs.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"

#include <cmath>
#include <cstring>

namespace VoDov {

using namespace Platform;

// The values last handed to the device, shared by the setters below. Code that changes a device
// state without a setter has to update this too, or a later setter may return early on a stale
// match.
D3D9DeviceStateCache D3D9State;
D3D9StageCacheEntry D3D9StageCache[16];
// Bounds the sweep over the samplers in G_D3D9_State_SetMaxAnisotropy, which covers at least four
// whatever this says.
int32_t D3D9StagesInUse = 0;

namespace {

// Sources for a lighting colour: the material, the vertex diffuse colour or the vertex specular
// colour.
constexpr DWORD D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2;
constexpr DWORD D3DTTFF_DISABLE = 0, D3DTTFF_COUNT3 = 3;
constexpr DWORD D3DRS_AMBIENT_STATE = D3DRS_AMBIENT;
constexpr UINT D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2;

bool NoDevice() { return D3D9.Device == nullptr; }
// True while G_D3D9_State_ReapplyAll runs. The setters then ignore a match with the cache, because
// the device may hold something else.
bool ApplyAll() { return D3D9Draw.ApplyAll != 0; }
void Changed() { D3D9Draw.PrepareNeeded = 1; }
// Vertices and model data queued so far belong to the state in force when they were queued, so
// this has to run before the device state changes.
void Flush() {
    FlushPendingVertices(0);
    FlushPendingModelData();
}
void FlushUnlessApplyAll() {
    if (!ApplyAll()) Flush();
}
// Render states travel as DWORD, so a float state is passed by its bit pattern and not converted:
// 1.0f becomes 0x3F800000, not 1.
DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
// Float comparisons treat any difference, NaN included, as a change.
bool SameFloat(float a, float b) { return a == b; }
// A failing HRESULT is negative; success codes other than zero also give 0 here.
int OnFailure(HRESULT result) { return result < 0 ? -1 : 0; }

// Layer 0 of the constant layers, registers marked used.
void VertexFloats(int first, const float* values, int count) {
    // The second argument picks the register bank: 0 is vertex floats, 2 vertex booleans and 3
    // pixel floats. The same numbers index DeviceValues in G_D3D9_State_ReapplyAll. The count is
    // in registers of four floats.
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, first, values, count, 1);
}
void PixelFloats(int first, const float* values, int count) {
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, first, values, count, 1);
}
void VertexBool(int index, bool value) {
    // The bank holds BOOL, which is four bytes wide, so the C++ bool is widened before its address
    // is passed.
    const BOOL b = value ? TRUE : FALSE;
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 2, 0, index, &b, 1, 1);
}
// Turns a row-vector matrix into registers that each hold one column, so a shader gets each output
// component from one dot product. The translation, m[3][0] to m[3][2], lands in the fourth
// component of the first three registers: out[3], out[7] and out[11].
void Transposed(const float (&m)[4][4], float (&out)[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r * 4 + c] = m[c][r];
}

// The common setter of the render states.
int RenderStateSetter(int32_t& field, int value, D3DRENDERSTATETYPE state, DWORD mapped, int noDevice,
                      bool failureCounts) {
    // The cache is compared with the caller's value, not with the mapped one, and is updated even
    // if the device call fails. The parameter noDevice is the result without a device, and
    // failureCounts decides whether a failed call is reported as -1 or as 0.
    if (NoDevice()) return noDevice;
    if (!ApplyAll() && field == value) return 0;
    FlushUnlessApplyAll();
    const HRESULT result = D3D9_SetRenderState(state, mapped);
    field = value;
    Changed();
    return failureCounts ? OnFailure(result) : 0;
}

// Precomputes the linear fog ramp so that x + y * distance gives 1 at FogStart and 0 at FogEnd.
// With start 100 and end 300 the pair is 1.5 and -0.005: 1.5 - 0.5 = 1 at 100 and 1.5 - 1.5 = 0 at
// 300. Density and the base e follow for the exponential modes.
void FogConstants() {
    const D3D9DeviceStateCache& s = D3D9State;
    const float range = s.FogEnd - s.FogStart;
    const float c10[4] = {s.FogEnd / range, -1.0f / range, s.FogDensity, 2.7182817f};
    VertexFloats(10, c10, 1);
}

// Both flags share register 43, so either setter rewrites the pair. The cache must already hold
// the new flag when this runs.
void UseVertexColourConstants() {
    const float c43[4] = {D3D9State.UseVertexDiffuse != 0 ? 1.0f : 0.0f,
                          D3D9State.UseVertexSpecular != 0 ? 1.0f : 0.0f, 0.0f, 0.0f};
    VertexFloats(43, c43, 1);
}

// Row vector times a 4 x 4 matrix (translation in the fourth row).
void Transform(const float (&m)[4][4], float x, float y, float z, float w, float* out) {
    // Only x, y and z are written; the caller fills out[3]. With w = 1 the translation row is
    // added, with w = 0 it drops out, which is what separates a point from a direction.
    for (int c = 0; c < 3; ++c) out[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + w * m[3][c];
}

const float (&ViewOfCore())[4][4] { return GraphicsMatrices.viewF.m; }

// Registers 1 and 2 of a light block.
void LightPlace(const D3DLIGHT9& l, const float (&positionView)[4][4], const float (&directionView)[4][4],
                float* position, float* direction) {
    Transform(positionView, l.Position.x, l.Position.y, l.Position.z, 1.0f, position);
    position[3] = 1.0f;
    Transform(directionView, l.Direction.x, l.Direction.y, l.Direction.z, 0.0f, direction);
    direction[3] = 0.0f;
}

// Builds the seven registers of one light: position, direction, diffuse, specular, ambient, then
// range and attenuation, then the spot cone. The index must be below 6, as in
// G_D3D9_State_SetLightState. The ambient written here is the light's own;
// G_D3D9_State_UpdateLightingConstants replaces it with the product with the material for enabled
// lights, so it has to run afterwards.
void WriteLightBlock(int index) {
    const D3DLIGHT9& l = D3D9State.Lights[index];
    float block[7][4] = {};
    LightPlace(l, ViewOfCore(), ViewOfCore(), block[0], block[1]);
    std::memcpy(block[2], &l.Diffuse, 16);
    std::memcpy(block[3], &l.Specular, 16);
    std::memcpy(block[4], &l.Ambient, 16);
    // The range is stored squared: a range of 100 becomes 10000.
    block[5][0] = l.Range * l.Range, block[5][1] = l.Falloff, block[5][2] = l.Attenuation0;
    block[5][3] = l.Attenuation1;
    float sinTheta, cosTheta, sinPhi, cosPhi;
    // Theta and Phi are full cone angles, while the cosine of the angle from the axis is what gets
    // compared, hence the halves.
    ComputeSinCos(l.Theta / 2.0f, &sinTheta, &cosTheta);
    ComputeSinCos(l.Phi / 2.0f, &sinPhi, &cosPhi);
    const float difference = cosTheta - cosPhi;
    block[6][0] = l.Attenuation2;
    block[6][1] = cosPhi;
    // Scales the falloff between the cones, so that (cosine - cosPhi) * scale runs from 0 at the
    // outer edge to 1 at the inner one. Theta of 60 degrees and Phi of 90 give 1 / (0.866 -
    // 0.707), about 6.29. Cones of equal angle would divide by zero, so a large scale stands in
    // and makes the edge nearly hard.
    block[6][2] = std::fabs(difference) < 1e-7f ? 100000.0f : 1.0f / difference;
    block[6][3] = 0.0f;
    // The first four lights also have vertex registers 14 to 41, seven each, and pixel registers 9
    // to 20, which take just diffuse, specular and ambient.
    if (index < 4) {
        VertexFloats(14 + 7 * index, &block[0][0], 7);
        PixelFloats(9 + 3 * index, &block[2][0], 3);
    }
    // Full blocks for six lights fill pixel registers 32 to 73; light 5 starts at 32 + 35 = 67.
    PixelFloats(32 + 7 * index, &block[0][0], 7);
}

// Sends each filter only if it differs from the cached one or a full reapply is running. The
// caller has to flush first and pass a sampler from 0 to 15.
int SendFilters(int sampler, DWORD mag, DWORD min, DWORD mip) {
    D3D9DeviceStateCache& s = D3D9State;
    if (s.MagFilter[sampler] != mag || ApplyAll()) D3D9_SetSamplerState(DWORD(sampler), D3DSAMP_MAGFILTER, mag);
    if (s.MinFilter[sampler] != min || ApplyAll()) D3D9_SetSamplerState(DWORD(sampler), D3DSAMP_MINFILTER, min);
    if (s.MipFilter[sampler] != mip || ApplyAll()) D3D9_SetSamplerState(DWORD(sampler), D3DSAMP_MIPFILTER, mip);
    s.MagFilter[sampler] = mag, s.MinFilter[sampler] = min, s.MipFilter[sampler] = mip;
    return 0;
}

// The address setters: which coordinates (bit 0 U, 1 V, 2 W) to set.
int AddressSetter(int mode, int sampler, int which) {
    if (NoDevice()) return 0;
    if (sampler > 15 || sampler < -1) return -1;
    D3D9DeviceStateCache& s = D3D9State;
    uint32_t* columns[3] = {s.AddressU, s.AddressV, s.AddressW};
    const D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    bool same = true;
    for (int i = first; i <= last; ++i)
        for (int c = 0; c < 3; ++c)
            if ((which & (1 << c)) != 0 && columns[c][i] != uint32_t(mode)) same = false;
    if (same && !ApplyAll()) return 0;
    Flush();
    Changed();
    int result = 0;
    bool firstCall = true;
    for (int i = first; i <= last; ++i)
        for (int c = 0; c < 3; ++c) {
            if ((which & (1 << c)) == 0) continue;
            columns[c][i] = uint32_t(mode);
            const HRESULT r = D3D9_SetSamplerState(DWORD(i), types[c], DWORD(mode));
            // Only the first device call decides the result; later failures in the same sweep are
            // not reported.
            if (firstCall && r < 0) result = -1;
            firstCall = false;
        }
    return result;
}

}  // namespace

// Forgets the cached pointers without releasing anything, so a new object is not mistaken for an
// old one when the setters compare. The value 255 matches neither 0 nor 1, so the next call with
// either flag reaches the device.
void G_D3D9_State_ClearDeviceObjects() {
    D3D9DeviceStateCache& s = D3D9State;
    s.VertexShader = nullptr, s.PixelShader = nullptr, s.Declaration = nullptr;
    s.UserVertexShader = s.UserPixelShader = 0;
    s.Fvf = 0;
    s.Stream0 = nullptr, s.Stream0Stride = 0;
    s.IndexBuffer = nullptr;
    s.UseVertexDiffuse = s.UseVertexSpecular = 255;
}

int G_D3D9_State_SetCullMode(int mode) {
    // Mode 0 culls nothing, 2 culls clockwise faces, and 1 or any other value culls
    // counter-clockwise ones.
    const DWORD mapped = mode == 0 ? D3DCULL_NONE : mode == 2 ? D3DCULL_CW : D3DCULL_CCW;
    return RenderStateSetter(D3D9State.CullMode, mode, D3DRS_CULLMODE, mapped, 0, false);
}
int G_D3D9_State_SetDepthBias(int bias) {
    // The integer goes through as raw bits. Direct3D 9 reads this state as a float, so the caller
    // has to supply a float's bit pattern; 0 means no bias either way.
    return RenderStateSetter(D3D9State.DepthBias, bias, D3DRS_DEPTHBIAS, DWORD(bias), -1, false);
}
int G_D3D9_State_SetFillMode(int mode) {
    return RenderStateSetter(D3D9State.FillMode, mode, D3DRS_FILLMODE, DWORD(mode), -1, false);
}
int G_D3D9_State_SetShadeMode(int mode) {
    return RenderStateSetter(D3D9State.ShadeMode, mode, D3DRS_SHADEMODE, DWORD(mode), 0, true);
}
int G_D3D9_State_SetSpecularEnable(int flag) {
    return RenderStateSetter(D3D9State.SpecularEnable, flag, D3DRS_SPECULARENABLE, DWORD(flag), 0, true);
}
int G_D3D9_State_SetZEnable(int flag) {
    // Only exactly 1 turns the depth test on; another nonzero flag is cached as given but sent as
    // 0.
    return RenderStateSetter(D3D9State.ZEnable, flag, D3DRS_ZENABLE, flag == 1 ? 1u : 0u, -1, false);
}
int G_D3D9_State_SetZFunc(int function) {
    return RenderStateSetter(D3D9State.ZFunc, function, D3DRS_ZFUNC, DWORD(function), -1, false);
}
int G_D3D9_State_SetZWriteEnable(int flag) {
    return RenderStateSetter(D3D9State.ZWriteEnable, flag, D3DRS_ZWRITEENABLE, DWORD(flag), -1, false);
}

int G_D3D9_State_SetLighting(int flag) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.Lighting == flag) return 0;
    G_D3D9_RefreshModelShaderIndex();
    const HRESULT result = D3D9_SetRenderState(D3DRS_LIGHTING, DWORD(flag));
    D3D9State.Lighting = flag;
    Changed();
    return OnFailure(result);
}

// Chooses between the vertex colour and the material for the diffuse term, both in the fixed
// pipeline and, through register 43, in the shaders. The constants come last because they are read
// back from the cached flags.
int G_D3D9_State_SetUseVertexDiffuseColor(int flag) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.UseVertexDiffuse == flag) return 0;
    FlushUnlessApplyAll();
    const HRESULT result = D3D9_SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    D3D9State.UseVertexDiffuse = flag;
    Changed();
    UseVertexColourConstants();
    return OnFailure(result);
}

int G_D3D9_State_SetUseVertexSpecularColor(int flag) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.UseVertexSpecular == flag) return 0;
    FlushUnlessApplyAll();
    const HRESULT result =
        D3D9_SetRenderState(D3DRS_SPECULARMATERIALSOURCE, flag != 0 ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
    D3D9State.UseVertexSpecular = flag;
    Changed();
    UseVertexColourConstants();
    return OnFailure(result);
}

// There is no comparison with the cache, so every call flushes and sends. The colour is unpacked
// as 0xAARRGGBB: 0xFF804000 gives red 128 / 255 = 0.502, green 64 / 255 = 0.251, blue 0 and alpha
// 1. The lighting constants depend on it and are rebuilt after it is stored.
int G_D3D9_State_SetAmbient(uint32_t colour) {
    if (NoDevice()) return 0;
    Flush();
    const HRESULT result = D3D9_SetRenderState(D3DRENDERSTATETYPE(D3DRS_AMBIENT_STATE), colour);
    D3D9State.Ambient[0] = float((colour >> 16) & 0xFF) / 255.0f;
    D3D9State.Ambient[1] = float((colour >> 8) & 0xFF) / 255.0f;
    D3D9State.Ambient[2] = float(colour & 0xFF) / 255.0f;
    D3D9State.Ambient[3] = float(colour >> 24) / 255.0f;
    G_D3D9_State_UpdateLightingConstants();
    return OnFailure(result);
}

int G_D3D9_State_SetFogEnable(int flag) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.FogEnable == flag) return 0;
    Flush();
    // Stored before G_D3D9_RefreshModelShaderIndex runs, so that code reading the cache from there
    // sees the new flag.
    D3D9State.FogEnable = flag;
    Changed();
    G_D3D9_RefreshModelShaderIndex();
    VertexBool(3, flag != 0);
    return OnFailure(D3D9_SetRenderState(D3DRS_FOGENABLE, DWORD(flag)));
}

int G_D3D9_State_SetFogVertexMode(int mode) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.FogVertexMode == mode) return 0;
    Flush();
    if (GraphicsSystem.shadersUsable == 1) {
        // One boolean for each formula and one for fog of any kind: linear is mode 3, exponential
        // 1, squared exponential 2. Mode 2 therefore writes 0, 0, 1, 1 to registers 0 to 3.
        const BOOL b[4] = {mode == 3, mode == 1, mode == 2, mode != 0};
        G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 2, 0, 0, b, 4, 1);
    }
    D3D9State.FogVertexMode = mode;
    G_D3D9_RefreshModelShaderIndex();
    return OnFailure(D3D9_SetRenderState(D3DRS_FOGVERTEXMODE, DWORD(mode)));
}

int G_D3D9_State_SetFogColor(uint32_t colour) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && D3D9State.FogColour == colour) return 0;
    Flush();
    D3D9State.FogColour = colour;
    // The alpha byte of the colour is not used for the shader; the fourth component is fixed at 1,
    // while the render state receives the colour as given.
    const float c8[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                         float(colour & 0xFF) / 255.0f, 1.0f};
    PixelFloats(8, c8, 1);
    return OnFailure(D3D9_SetRenderState(D3DRS_FOGCOLOR, colour));
}

int G_D3D9_State_SetFogDensity(float density) {
    if (NoDevice()) return 0;
    if (!ApplyAll() && SameFloat(D3D9State.FogDensity, density)) return 0;
    Flush();
    D3D9State.FogDensity = density;
    FogConstants();
    return OnFailure(D3D9_SetRenderState(D3DRS_FOGDENSITY, Bits(density)));
}

// Start and end are compared and sent one by one. If both change, the constants are computed
// twice, first with the new start and the old end, and the second pass leaves the final values.
int G_D3D9_State_SetFogStartEnd(float start, float end) {
    if (NoDevice()) return 0;
    Flush();
    if (ApplyAll() || !SameFloat(D3D9State.FogStart, start)) {
        D3D9State.FogStart = start;
        D3D9_SetRenderState(D3DRS_FOGSTART, Bits(start));
        FogConstants();
    }
    if (ApplyAll() || !SameFloat(D3D9State.FogEnd, end)) {
        D3D9State.FogEnd = end;
        D3D9_SetRenderState(D3DRS_FOGEND, Bits(end));
        FogConstants();
    }
    return 0;
}

// The material counts as unchanged only if its extension matches too. MaterialExtension is a
// global read here, not a parameter, so the caller must set it before the call.
int G_D3D9_State_SetMaterial(const D3DMATERIAL9* material) {
    if (NoDevice()) return 0;
    D3D9DeviceStateCache& s = D3D9State;
    if (!ApplyAll() && std::memcmp(s.MaterialExtensionCopy, MaterialExtension, 16) == 0 &&
        std::memcmp(&s.Material, material, sizeof s.Material) == 0)
        return 0;
    FlushUnlessApplyAll();
    s.Material = *material;
    std::memcpy(s.MaterialExtensionCopy, MaterialExtension, 16);
    float registers[3][4];
    std::memcpy(registers[0], &s.Material.Diffuse, 16);
    std::memcpy(registers[1], &s.Material.Specular, 16);
    registers[2][0] = s.Material.Power;
    std::memcpy(&registers[2][1], MaterialExtension, 12);  // the first three words as they are
    // The three registers are diffuse, specular, and power followed by three extension words. They
    // go to vertex registers 11 to 13 and pixel registers 2 to 4.
    VertexFloats(11, &registers[0][0], 3);
    PixelFloats(2, &registers[0][0], 3);
    // The ambient and emissive parts reach the shaders only through these products, so they must
    // be rebuilt after s.Material is stored.
    G_D3D9_State_UpdateLightingConstants();
    return OnFailure(D3D9_SetMaterial(&s.Material));
}

// Keeps HighestEnabledLight as the upper limit of the loop in
// G_D3D9_State_UpdateLightingConstants. Lights from 256 up are passed to the device but not
// cached.
int G_D3D9_State_SetLightEnable(int index, int enable) {
    if (NoDevice() || index < 0) return 0;
    Flush();
    D3D9DeviceStateCache& s = D3D9State;
    if (index < 256) {
        s.LightEnabled[index] = enable;
        if (enable == 1 && index > s.HighestEnabledLight) {
            s.HighestEnabledLight = index;
        } else if (enable != 1 && index == s.HighestEnabledLight) {
            // Searches down for the next light still on. With lights 0 and 3 on, turning 3 off
            // goes past 2 and 1 and stops at 0. If none is left it also stops at 0, which does no
            // harm because the update loop checks each light's own flag.
            int i = index;
            while (i > 0 && s.LightEnabled[i] == 0) --i;
            s.HighestEnabledLight = i;
        }
        G_D3D9_State_UpdateLightingConstants();
    }
    // Each of the first four lights owns three boolean registers: enabled, has a position, is a
    // spot. Light 3 takes 13 to 15, the last of the sixteen.
    if (GraphicsSystem.shadersUsable == 1 && index < 4) VertexBool(4 + 3 * index, enable != 0);
    G_D3D9_RefreshModelShaderIndex();
    return OnFailure(D3D9_LightEnable(DWORD(index), enable));
}

// Stores and sends one light. What reaches the shaders depends on the index: below 256 it is
// cached, below 6 it gets a constant block, below 4 it also gets the boolean registers.
int G_D3D9_State_SetLightState(int index, const D3DLIGHT9* light) {
    if (NoDevice() || index < 0) return 0;
    Flush();
    if (index < 256) D3D9State.Lights[index] = *light;
    if (index < 6) {
        WriteLightBlock(index);
        G_D3D9_State_UpdateLightingConstants();
    }
    if (index < 4) {
        // A spot light sets both booleans, a point light only the first, a directional light
        // neither.
        VertexBool(5 + 3 * index, light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT);
        VertexBool(6 + 3 * index, light->Type == D3DLIGHT_SPOT);
    }
    G_D3D9_RefreshModelShaderIndex();
    return OnFailure(D3D9_SetLight(DWORD(index), light));
}

// Multiplies the ambient colour of each enabled light by that of the material, so the shaders need
// no separate material ambient. A light at 0.5 and a material at 0.4 give 0.2. Registers of
// disabled lights are left alone, so it has to run again whenever a light, its enable flag, the
// material or the scene ambient changes.
void G_D3D9_State_UpdateLightingConstants() {
    const D3D9DeviceStateCache& s = D3D9State;
    const float* ma = &s.Material.Ambient.r;
    for (int i = 0; i <= s.HighestEnabledLight && i < 256; ++i) {
        if (s.LightEnabled[i] == 0) continue;
        const float* la = &s.Lights[i].Ambient.r;
        const float p[4] = {la[0] * ma[0], la[1] * ma[1], la[2] * ma[2], la[3] * ma[3]};
        if (i < 4) {
            // Overwrites the ambient slot inside the blocks of WriteLightBlock: 18 is 14 + 4, and
            // the pixel slots 11 and 36 are 9 + 2 and 32 + 4.
            VertexFloats(18 + 7 * i, p, 1);
            PixelFloats(11 + 3 * i, p, 1);
        }
        if (i < 6) PixelFloats(36 + 7 * i, p, 1);
    }
    const float* me = &s.Material.Emissive.r;
    // The part of the lighting that does not depend on a light: scene ambient times material
    // ambient, plus emissive.
    const float c1[4] = {s.Ambient[0] * ma[0] + me[0], s.Ambient[1] * ma[1] + me[1], s.Ambient[2] * ma[2] + me[2],
                         s.Ambient[3] * ma[3] + me[3]};
    VertexFloats(1, c1, 1);
    PixelFloats(1, c1, 1);
}

// Sets the filters of all sixteen samplers from one mode: 0 point, 1 linear, 2 anisotropic
// minification. Other values give -1 and leave the filters alone, including the 3 that marks
// filters set one by one.
int G_D3D9_State_SetSamplingMode(int mode) {
    if (NoDevice()) return -1;
    if (!ApplyAll() && D3D9State.SamplingMode == mode) return 0;
    FlushUnlessApplyAll();
    if (mode < 0 || mode > 2) return -1;
    static const DWORD filters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                        {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                        {D3DTEXF_LINEAR, 3 /* anisotropic */, D3DTEXF_LINEAR}};
    for (int i = 0; i < 16; ++i) SendFilters(i, filters[mode][0], filters[mode][1], filters[mode][2]);
    D3D9State.SamplingMode = mode;
    Changed();
    return 0;
}

int G_D3D9_State_SetSamplerFilter(int sampler, int type, int value) {
    if (NoDevice() || sampler < 0 || sampler > 15) return 0;
    // Mode 3 equals none of the presets, so the next G_D3D9_State_SetSamplingMode with 0 to 2
    // cannot return early and overwrites this sampler's own filter.
    D3D9State.SamplingMode = 3;
    Changed();
    // Types 16, 17 and 18 select magnification, minification and mip filter; another type finds no
    // column and sends nothing.
    uint32_t* cached = type == 16 ? D3D9State.MagFilter : type == 17 ? D3D9State.MinFilter
                     : type == 18 ? D3D9State.MipFilter : nullptr;
    if (cached == nullptr || cached[sampler] == uint32_t(value)) return 0;
    const DWORD state = type == 16 ? D3DSAMP_MAGFILTER : type == 17 ? D3DSAMP_MINFILTER : D3DSAMP_MIPFILTER;
    D3D9_SetSamplerState(DWORD(sampler), state, DWORD(value));
    cached[sampler] = uint32_t(value);
    return 0;
}

// Limits the value to what the device reports: asking for 32 where the maximum is 16 sets 16.
// Sampler -1 addresses the samplers in use together.
int G_D3D9_State_SetMaxAnisotropy(int value, int sampler) {
    if (NoDevice() || sampler < -1 || sampler > 15) return 0;
    const int maximum = int(D3D9Info.Caps.MaxAnisotropy);
    if (value < 1) value = 1;
    if (value > maximum) value = maximum;
    D3D9DeviceStateCache& s = D3D9State;
    if (sampler >= 0) {
        if (s.MaxAnisotropy[sampler] == value && !ApplyAll()) return 0;
        D3D9_SetSamplerState(DWORD(sampler), D3DSAMP_MAXANISOTROPY, DWORD(value));
        s.MaxAnisotropy[sampler] = value;
        // The samplers no longer share one value; -1 can never equal a clamped request, so the
        // next call for all of them is not skipped.
        s.MaxAnisotropyAll = -1;
        Changed();
        return 0;
    }
    if (s.MaxAnisotropyAll == value && !ApplyAll()) return 0;
    Flush();
    // Covers the stages in use but never fewer than four: with six in use samplers 0 to 5 are
    // visited, with one in use 0 to 3.
    const int count = D3D9StagesInUse > 4 ? D3D9StagesInUse : 4;
    for (int i = 0; i < count && i < 16; ++i) {
        if (s.MaxAnisotropy[i] == value) continue;
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_MAXANISOTROPY, DWORD(value));
        s.MaxAnisotropy[i] = value;
    }
    s.MaxAnisotropyAll = value;
    Changed();
    return 0;
}

int G_D3D9_State_SetTextureAddress(int mode, int sampler) { return AddressSetter(mode, sampler, 7); }
int G_D3D9_State_SetTextureAddressU(int mode, int sampler) { return AddressSetter(mode, sampler, 1); }
int G_D3D9_State_SetTextureAddressV(int mode, int sampler) { return AddressSetter(mode, sampler, 2); }
int G_D3D9_State_SetTextureAddressW(int mode, int sampler) { return AddressSetter(mode, sampler, 4); }
// Sets the three coordinates separately, so each may flush on its own; only the result for W is
// returned.
int G_D3D9_State_SetTextureAddressUVW(int u, int v, int w, int sampler) {
    G_D3D9_State_SetTextureAddressU(u, sampler);
    G_D3D9_State_SetTextureAddressV(v, sampler);
    return G_D3D9_State_SetTextureAddressW(w, sampler);
}

// Stage -1 applies the same setting to stages 0 to 3. Without a matrix, a zero matrix is cached
// and, if on is 1, sent.
int G_D3D9_State_SetTextureTransform(int on, const Matrix4x4F* matrix, int stage) {
    D3D9DeviceStateCache& s = D3D9State;
    if (stage < -1 || stage >= 16) return 0;
    auto matrixOf = [&] {
        D3DMATRIX m{};
        if (matrix != nullptr) std::memcpy(&m, matrix, sizeof m);
        return m;
    };
    if (stage == -1) {
        Flush();
        const D3DMATRIX m = matrixOf();
        for (int n = 0; n < 4; ++n) {
            if (on == 1) {
                D3D9_SetTextureStageState(DWORD(n), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
                D3D9_SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + n), &m);
            } else {
                D3D9_SetTextureStageState(DWORD(n), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            }
            s.TextureTransformOn[n] = on;
            s.TextureTransform[n] = m;
        }
        return 0;
    }
    if (uint32_t(stage) >= D3D9Info.TextureStageCount) return 0;
    // Off twice in a row costs nothing. On twice still goes through, because the matrix may have
    // changed and is not compared.
    if (s.TextureTransformOn[stage] == 0 && on == 0) return 0;
    Flush();
    const D3DMATRIX m = matrixOf();
    if (on == 1) {
        if (s.TextureTransformOn[stage] != 1)
            D3D9_SetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        D3D9_SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &m);
    } else {
        D3D9_SetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    s.TextureTransformOn[stage] = on;
    s.TextureTransform[stage] = m;
    return 0;
}

// Makes each stage read the texture coordinates of its own number. After
// G_D3D9_State_SetBaseState, which leaves 0, 1, 1, 0, stages 0 and 1 already match and stages 2
// and 3 are sent again.
int G_D3D9_State_ResetTexCoordIndex() {
    for (uint32_t stage = 0; stage < D3D9Info.TextureStageCount && stage < 16; ++stage) {
        if (D3D9StageCache[stage].TexCoordIndex == stage && !ApplyAll()) continue;
        D3D9_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        D3D9StageCache[stage].TexCoordIndex = stage;
    }
    return 0;
}

int G_D3D9_State_ViewMatrix(const Matrix4x4F* matrix) {
    if (NoDevice()) return 0;
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    D3D9_SetTransform(D3DTS_VIEW, &m);
    float t[16];
    Transposed(m.m, t);
    // The transposed view matrix takes vertex registers 6 to 9.
    VertexFloats(6, t, 4);
    // Directions turn by the matrix without its translation row.
    float turn[4][4];
    std::memcpy(turn, m.m, sizeof turn);
    turn[3][0] = turn[3][1] = turn[3][2] = 0.0f;
    // Light places are kept in view space, so a new view moves them even if no light changed. Only
    // the first two registers of each block are rewritten; colours and attenuation do not depend
    // on the view.
    for (int i = 0; i < 6; ++i) {
        float registers[2][4];
        // Positions use GraphicsMatrices.viewF and not the argument, so that matrix must already
        // hold the new view when this runs.
        LightPlace(D3D9State.Lights[i], ViewOfCore(), turn, registers[0], registers[1]);
        if (i < 4) VertexFloats(14 + 7 * i, &registers[0][0], 2);
        PixelFloats(32 + 7 * i, &registers[0][0], 2);
    }
    return 0;
}

int G_D3D9_State_SetWorldMatrix(const Matrix4x4F* matrix) {
    if (NoDevice()) return 0;
    D3DMATRIX m;
    std::memcpy(&m, matrix, sizeof m);
    D3D9_SetTransform(D3DTS_WORLD, &m);
    float t[16];
    Transposed(m.m, t);
    // The world matrix takes vertex registers 94 to 97.
    VertexFloats(94, t, 4);
    return 0;
}

namespace {
// Closes a scene if one is open and records it, so that EndScene is not called twice. Nothing here
// opens it again.
void EndSceneIfOpen() {
    if (D3D9.Direct3D != nullptr && D3D9SceneOpen != 0) {
        D3D9_EndScene();
        D3D9SceneOpen = 0;
    }
}
}  // namespace

int G_D3D9_State_Viewport(const D3DVIEWPORT9* viewport) {
    if (NoDevice()) return -1;
    D3DVIEWPORT9& v = D3D9State.Viewport;
    // Only position and size are compared; a change of MinZ or MaxZ alone does not reach the
    // device.
    if (!ApplyAll() && v.X == viewport->X && v.Y == viewport->Y && v.Width == viewport->Width &&
        v.Height == viewport->Height)
        return 0;
    FlushUnlessApplyAll();
    EndSceneIfOpen();
    const HRESULT result = D3D9_SetViewport(viewport);
    if (result < 0) return LogFormatWide(u"ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(result));
    // Stored only after success, so a refused viewport does not count as set and the same request
    // is tried again.
    v = *viewport;
    return 0;
}

// Takes corners, with x2 and y2 exclusive: 10 to 110 gives a width of 100. Ends in reverse order,
// such as 100 to 50, wrap to 4294967246.
int G_D3D9_State_SetViewportRect(int x1, int y1, int x2, int y2) {
    // The sizes as the unsigned fields take them: wrapped, whatever the ends.
    const D3DVIEWPORT9 v{DWORD(x1), DWORD(y1), DWORD(x2) - DWORD(x1), DWORD(y2) - DWORD(y1), 0.0f, 1.0f};
    return G_D3D9_State_Viewport(&v);
}

int G_D3D9_State_SetScissorRect(const RECT* rect) {
    if (NoDevice()) return -1;
    int32_t* c = D3D9State.Scissor;
    if (!ApplyAll() && c[0] == rect->left && c[1] == rect->top && c[2] == rect->right && c[3] == rect->bottom)
        return 0;
    FlushUnlessApplyAll();
    EndSceneIfOpen();
    D3D9_SetScissorRect(rect);
    c[0] = rect->left, c[1] = rect->top, c[2] = rect->right, c[3] = rect->bottom;
    return 0;
}

int G_D3D9_State_SetRenderTarget(IDirect3DSurface9* surface, int index) {
    if (NoDevice() || index < 0 || index > 7) return -1;
    if (!ApplyAll() && D3D9State.RenderTargets[index] == surface) return 0;
    FlushUnlessApplyAll();
    D3D9_SetRenderTarget(DWORD(index), surface);
    D3D9State.RenderTargets[index] = surface;
    // Direct3D 9 resets the viewport to the full size when target 0 changes. Going through the
    // setter brings the cached viewport in line with that.
    if (index == 0 && surface != nullptr) {
        D3DSURFACE_DESC d{};
        surface->GetDesc(&d);
        G_D3D9_State_SetViewportRect(0, 0, int(d.Width), int(d.Height));
    }
    return 0;
}

// The comparison comes before the device check, so asking for the current shader succeeds even
// without a device. No flush happens here.
int G_D3D9_State_SetVertexShader(IDirect3DVertexShader9* shader, int user) {
    if (!ApplyAll() && D3D9State.VertexShader == shader) return 0;
    if (NoDevice()) return -1;
    D3D9_SetVertexShader(shader);
    D3D9State.VertexShader = shader;
    D3D9State.UserVertexShader = user;
    Changed();
    return 0;
}

int G_D3D9_State_SetPixelShader(IDirect3DPixelShader9* shader, int user) {
    if (!ApplyAll() && D3D9State.PixelShader == shader) return 0;
    if (NoDevice()) return -1;
    D3D9_SetPixelShader(shader);
    D3D9State.PixelShader = shader;
    D3D9State.UserPixelShader = user;
    // Unlike the vertex side, a user pixel shader does not raise PrepareNeeded.
    if (user == 0) Changed();
    return 0;
}

// With keepUserShader set, a vertex shader marked as the user's stays bound, except during a full
// reapply. Otherwise the shader and the declaration are both removed.
int G_D3D9_State_ResetVertexShader(int keepUserShader) {
    D3D9DeviceStateCache& s = D3D9State;
    if (keepUserShader != 0 && s.UserVertexShader != 0 && !ApplyAll()) return 0;
    if (!ApplyAll() && s.VertexShader == nullptr && s.Declaration == nullptr) return 0;
    if (NoDevice()) return -1;
    if (s.VertexShader != nullptr || ApplyAll()) D3D9_SetVertexShader(nullptr);
    if (s.Declaration != nullptr || ApplyAll()) D3D9_SetVertexDeclaration(nullptr);
    s.VertexShader = nullptr;
    s.Declaration = nullptr;
    s.UserVertexShader = 0;
    s.Fvf = 0;
    Changed();
    return 0;
}

int G_D3D9_State_ResetPixelShader(int keepUserShader) {
    D3D9DeviceStateCache& s = D3D9State;
    if (keepUserShader != 0 && s.UserPixelShader != 0 && !ApplyAll()) return 0;
    if (!ApplyAll() && s.PixelShader == nullptr) return 0;
    if (NoDevice()) return -1;
    D3D9_SetPixelShader(nullptr);
    s.PixelShader = nullptr;
    s.UserPixelShader = 0;
    Changed();
    return 0;
}

int G_D3D9_State_SetVertexDeclaration(int format, int skinning, int texcoords) {
    // The entry indexes a 54-entry table: counts outside it are refused.
    if (format < 0 || format > 1 || skinning < 0 || skinning > 2 || texcoords < 0 || texcoords > 8) return -1;
    // The table is laid out as two formats of three skinning kinds of nine texture coordinate
    // counts. Format 1, skinning 2 and 3 coordinates give 27 + 18 + 3 = 48; the largest index is
    // 53.
    return G_D3D9_State_SetVertexDeclarationObject(
        ModelVertexDeclarationTable[format * 27 + skinning * 9 + texcoords]);
}

int G_D3D9_State_SetVertexDeclarationObject(IDirect3DVertexDeclaration9* declaration) {
    if (NoDevice()) return -1;
    if (!ApplyAll() && D3D9State.Declaration == declaration) return 0;
    D3D9_SetVertexDeclaration(declaration);
    D3D9State.Declaration = declaration;
    // A declaration and an FVF code replace each other on the device, so setting one clears the
    // cached other.
    D3D9State.Fvf = 0;
    Changed();
    return 0;
}

// Removes a bound declaration first. Code 0 stops there, unless a full reapply is running, in
// which case 0 is sent as well.
int G_D3D9_State_SetFVF(uint32_t code) {
    if (NoDevice()) return -1;
    if (D3D9State.Declaration != nullptr) {
        D3D9_SetVertexDeclaration(nullptr);
        D3D9State.Declaration = nullptr;
    }
    D3D9State.Fvf = 0;
    Changed();
    if (code != 0 || ApplyAll()) {
        D3D9_SetFVF(code);
        D3D9State.Fvf = code;
    }
    return 0;
}

int G_D3D9_State_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, uint32_t stride) {
    if (!ApplyAll() && D3D9State.Stream0 == buffer && D3D9State.Stream0Stride == stride) return 0;
    if (NoDevice()) return -1;
    // A null buffer is only noted in the cache and the device keeps its stream. The next real
    // buffer then differs from the cache and is sent.
    if (buffer != nullptr) D3D9_SetStreamSource(0, buffer, 0, stride);
    D3D9State.Stream0 = buffer;
    D3D9State.Stream0Stride = stride;
    return 0;
}

int G_D3D9_State_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    if (!ApplyAll() && D3D9State.IndexBuffer == buffer) return 0;
    if (NoDevice()) return -1;
    if (buffer != nullptr) D3D9_SetIndices(buffer);
    D3D9State.IndexBuffer = buffer;
    return 0;
}

int G_D3D9_State_SetUserDrawSetting(UserDrawSetting* setting, int keepPixelShader, int resolveHandles,
                                    int allowShaders) {
    Flush();
    G_D3D9_ApplyDrawTextures(setting, keepPixelShader, resolveHandles, allowShaders);
    // Raised after the user's setting has been applied, so that blend, texture and preparation are
    // not taken as still in place.
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.TextureDirty = 1;
    Changed();
    return 0;
}

namespace {
// The device shader behind a "Shader" handle of the kind (0 vertex, 1
// pixel); the lookup waits for a handle still being loaded.
void* ShaderOfHandle(int handle, int kind) {
    const ShaderHandleData* entry = GetShaderEntry(handle);
    if (entry == nullptr || entry->kind != kind) return nullptr;
    void* shader = nullptr;
    // The first bytes of backEnd hold the device shader pointer. The caller borrows it and gets no
    // reference of its own.
    std::memcpy(&shader, entry->backEnd, sizeof shader);
    return shader;
}
}  // namespace

int G_D3D9_SetVertexShaderByHandle(int handle) {
    void* shader = ShaderOfHandle(handle, 0);
    if (shader == nullptr) return -1;
    // User flag 0 means a later reset with keepUserShader set will not spare this shader.
    return G_D3D9_State_SetVertexShader(static_cast<IDirect3DVertexShader9*>(shader), 0);
}

int G_D3D9_SetPixelShaderByHandle(int handle) {
    void* shader = ShaderOfHandle(handle, 1);
    if (shader == nullptr) return -1;
    return G_D3D9_State_SetPixelShader(static_cast<IDirect3DPixelShader9*>(shader), 0);
}

int G_D3D9_State_SetBaseState() {
    if (NoDevice()) return -1;
    FlushUnlessApplyAll();
    D3D9DeviceStateCache& s = D3D9State;
    for (DWORD i = 0; i < 4; ++i) {
        D3D9_SetSamplerState(i, D3DSAMP_ADDRESSU, s.AddressU[i]);
        D3D9_SetSamplerState(i, D3DSAMP_ADDRESSV, s.AddressV[i]);
    }
    // Stages 1 and 2 read the second coordinate set, stages 0 and 3 the first. The cache is
    // updated along with them so that G_D3D9_State_ResetTexCoordIndex can see the difference.
    static const DWORD indices[4] = {0, 1, 1, 0};
    for (DWORD stage = 0; stage < 4; ++stage) {
        D3D9_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, indices[stage]);
        D3D9StageCache[stage].TexCoordIndex = indices[stage];
    }
    if (D3D9Info.TempRegisterSupported != 0)
        for (DWORD stage = 0; stage < 4; ++stage) {
            D3D9_SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
            D3D9StageCache[stage].ResultToTemp = 0;
        }
    D3D9_SetRenderState(D3DRS_SHADEMODE, DWORD(s.ShadeMode));
    D3D9_SetRenderState(D3DRS_LIGHTING, DWORD(s.Lighting));
    D3D9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    // Small fixed numbers kept in register 0 of each shader kind.
    const float vertexC0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pixelC0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    VertexFloats(0, vertexC0, 1);
    PixelFloats(0, pixelC0, 1);
    G_D3D9_State_ResetVertexShader(0);
    G_D3D9_State_ResetPixelShader(0);
    // Only the cache is cleared; the effect is that the next vertex or index buffer is sent even
    // if it is the same one as before.
    if (s.Stream0 != nullptr || s.Stream0Stride != 0 || ApplyAll()) s.Stream0 = nullptr, s.Stream0Stride = 0;
    if (s.IndexBuffer != nullptr || ApplyAll()) s.IndexBuffer = nullptr;
    Changed();
    return 0;
}

// Sends the cached state to the device again by calling the setters with their own cached values.
// ApplyAll has to be up for that, since each value would otherwise match the cache and be dropped.
int G_D3D9_State_ReapplyAll() {
    if (NoDevice()) return 0;
    D3D9Draw.ApplyAll = 1;
    Changed();
    D3D9DeviceStateCache& s = D3D9State;
    G_D3D9_State_SetFogEnable(s.FogEnable);
    const D3DVIEWPORT9 viewport = s.Viewport;
    G_D3D9_State_Viewport(&viewport);
    const RECT scissor{s.Scissor[0], s.Scissor[1], s.Scissor[2], s.Scissor[3]};
    G_D3D9_State_SetScissorRect(&scissor);
    G_D3D9_SetDrawTexture(D3D9Draw.Texture);
    // Has to come before the cull mode setter: it sends no culling to the device, and the cached
    // mode is put back further down.
    G_D3D9_State_SetBaseState();
    G_D3D9_State_SetSamplingMode(s.SamplingMode);
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0);
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
    G_D3D9_State_SetZEnable(s.ZEnable);
    G_D3D9_State_SetZWriteEnable(s.ZWriteEnable);
    G_D3D9_State_SetZFunc(s.ZFunc);
    G_D3D9_State_SetDepthBias(s.DepthBias);
    G_D3D9_State_SetFillMode(s.FillMode);
    G_D3D9_State_SetCullMode(s.CullMode);
    G_D3D9_State_SetShadeMode(s.ShadeMode);
    const D3DMATERIAL9 material = s.Material;
    G_D3D9_State_SetMaterial(&material);
    G_D3D9_State_SetSpecularEnable(s.SpecularEnable);
    G_D3D9_State_SetUseVertexDiffuseColor(s.UseVertexDiffuse);
    G_D3D9_State_SetUseVertexSpecularColor(s.UseVertexSpecular);
    if (D3D9.Device != nullptr) {
        // The constant banks are sent whole from their stored copy, after the setters above have
        // written their own registers. Float counts are in registers of four: 256 for vertex
        // shaders, 224 for pixel shaders.
        const auto& values = D3D9ShaderConstants.DeviceValues;
        D3D9_SetVertexShaderConstantF(0, reinterpret_cast<const float*>(values[0]), 256);
        D3D9_SetVertexShaderConstantI(0, reinterpret_cast<const int*>(values[1]), 16);
        D3D9_SetVertexShaderConstantB(0, reinterpret_cast<const BOOL*>(values[2]), 16);
        D3D9_SetPixelShaderConstantF(0, reinterpret_cast<const float*>(values[3]), 224);
        D3D9_SetPixelShaderConstantI(0, reinterpret_cast<const int*>(values[4]), 16);
        D3D9_SetPixelShaderConstantB(0, reinterpret_cast<const BOOL*>(values[5]), 16);
    }
    // Left raised, the flag would defeat the comparison in every later setter.
    D3D9Draw.ApplyAll = 0;
    return 0;
}

int G_D3D9_SetInitialDeviceState() {
    if (NoDevice()) return -1;
    D3D9DeviceStateCache& s = D3D9State;
    DrawState& core = GraphicsDrawState;
    ResetFilterShaderHandles();
    G_D3D9_PrefillVertexBatches();
    // Samplers: unset address modes become clamp; filters from the cached
    // sampling mode; anisotropy 1 in the cache only.
    for (int i = 0; i < 16; ++i) {
        int32_t* modes[3] = {&core.addressModeU[i], &core.addressModeV[i], &core.addressModeW[i]};
        for (int32_t* m : modes)
            if (*m == 0) *m = D3DTADDRESS_CLAMP;
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSU, DWORD(core.addressModeU[i]));
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSV, DWORD(core.addressModeV[i]));
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSW, DWORD(core.addressModeW[i]));
        DWORD mag = s.MagFilter[i], min = s.MinFilter[i], mip = s.MipFilter[i];
        // The three presets override the cached filters; any other mode keeps what each sampler
        // had.
        switch (s.SamplingMode) {
        case 0: mag = min = mip = D3DTEXF_POINT; break;
        case 1: mag = min = mip = D3DTEXF_LINEAR; break;
        case 2: mag = min = 3, mip = D3DTEXF_LINEAR; break;
        default: break;
        }
        s.MagFilter[i] = mag, s.MinFilter[i] = min, s.MipFilter[i] = mip;
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_MAGFILTER, mag);
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_MINFILTER, min);
        D3D9_SetSamplerState(DWORD(i), D3DSAMP_MIPFILTER, mip);
        s.MaxAnisotropy[i] = 1;
    }
    // Vertex texture samplers have their own index range and are not part of the cache. They get
    // point sampling without mipmaps.
    for (DWORD i = D3DVERTEXTEXTURESAMPLER0; i < D3DVERTEXTEXTURESAMPLER0 + 4; ++i) {
        D3D9_SetSamplerState(i, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        D3D9_SetSamplerState(i, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        D3D9_SetSamplerState(i, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        D3D9_SetSamplerState(i, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D3D9_SetSamplerState(i, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D9_SetSamplerState(i, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    D3D9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9_SetRenderState(D3DRS_LIGHTING, TRUE);
    D3D9_SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    D3D9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    D3D9_SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    D3D9_SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    D3D9_SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    D3D9_SetRenderState(D3DRS_FOGENABLE, FALSE);
    D3D9_SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    D3D9_SetRenderState(D3DRS_FOGCOLOR, 0);
    D3D9_SetRenderState(D3DRS_FOGSTART, Bits(0.0f));
    D3D9_SetRenderState(D3DRS_FOGEND, Bits(1.0f));
    // Reads the material back from the device, so the reapply below starts from what the device
    // holds.
    D3D9_GetMaterial(&s.Material);
    D3D9StagesInUse = 0;
    for (D3D9StageCacheEntry& e : D3D9StageCache) {
        e = D3D9StageCacheEntry{};
        e.ResultArg = D3DTA_CURRENT;
        e.AlphaOp = e.ColorOp = D3DTOP_DISABLE;
        e.AlphaArg1 = e.ColorArg1 = int32_t(D3DTA_TEXTURE);
        e.AlphaArg2 = e.ColorArg2 = int32_t(D3DTA_DIFFUSE);
    }
    // Depth, bias and fill values are only written to the cache here; G_D3D9_State_ReapplyAll
    // sends them.
    s.Lighting = 1;
    s.MaxAnisotropyAll = 1;
    s.ShadeMode = D3DSHADE_FLAT;
    s.ZEnable = 1, s.ZWriteEnable = 0, s.ZFunc = D3DCMP_LESSEQUAL;
    s.DepthBias = 0;
    s.FillMode = D3DFILL_SOLID;
    s.CullMode = 0;
    s.SpecularEnable = 1;
    s.FogEnable = 0, s.FogColour = 0, s.FogVertexMode = 0, s.FogStart = 0.0f, s.FogEnd = 1.0f;
    for (int i = 0; i < 16; ++i) {
        s.AddressU[i] = uint32_t(core.addressModeU[i]);
        s.AddressV[i] = uint32_t(core.addressModeV[i]);
        s.AddressW[i] = uint32_t(core.addressModeW[i]);
    }
    // A screen size that is not yet set falls back to 640 by 480, so the viewport is never empty.
    const int width = GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640;
    const int height = GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480;
    s.Viewport = {0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
    // The filters were sent above for each sampler. With 3 the reapply leaves them as they are
    // instead of imposing a preset.
    s.SamplingMode = 3;
    s.RenderTargets[0] = D3D9Info.BackBuffer;
    Changed();
    G_D3D9_ResetVertexBatch();
    // Must be 0 before the reapply, whose viewport and scissor setters would otherwise try to end
    // a scene that this device never began.
    D3D9SceneOpen = 0;
    G_D3D9_State_ReapplyAll();
    // The scene opens only after the reapply, and the flag is raised only if BeginScene succeeds.
    if (D3D9.Direct3D != nullptr && D3D9SceneOpen == 0 && D3D9_BeginScene() >= 0) D3D9SceneOpen = 1;
    G_D3D9_PrepareDraw(0);
    G_D3D9_BeginVertexBatch();
    return 0;
}

}  // namespace VoDov
