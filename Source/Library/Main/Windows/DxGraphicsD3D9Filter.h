// The Direct3D 9 side of the filter frame: the pass plan, the draw state
// saved around a filter operation, the work textures (drawable graphs of
// power-of-two size kept in a table), where each pass reads and writes, the
// pass draw, and the copy of the last pass's result into the destination.
#pragma once

#include <cstdint>

namespace Platform {
class IDirect3DSurface9;
}

namespace VoDov {

struct GraphFilterOperation;
struct GraphFilterParams;

// [float flag][32-bit channels][log2 width][log2 height][slot]; a deleted
// graph sets its cell to -1.
inline constexpr int D3D9FilterWorkSizes = 18;
extern int32_t D3D9FilterWorkGraphs[2][2][D3D9FilterWorkSizes][D3D9FilterWorkSizes][2];

// The draw state a filter operation changes, saved by the push and put back
// by the pop: render targets 0-7, the depth-stencil surface and eight draw
// settings.
struct D3D9FilterSavedState {
    Platform::IDirect3DSurface9* renderTargets[8];
    Platform::IDirect3DSurface9* depthStencil;
    int32_t blendMode, blendParam;
    int32_t alphaTestMode, alphaTestParam;
    int32_t depthTest;
    int32_t samplingMode;
    int32_t fogEnabled;
    int32_t lightingOn;
};
extern D3D9FilterSavedState D3D9FilterSaved;

// params: the operation's parameters (the hue mode and the gradient map
// change the plan); may be null.
int GFilter_D3D9_Begin(GraphFilterOperation* op, const GraphFilterParams* params);
int GFilter_D3D9_End();
// blendMode 0 stands for 14 (the source written as it is).
void GFilter_D3D9_PushDrawParam(D3D9FilterSavedState* saved, int blendMode);
int GFilter_D3D9_PopDrawParam(D3D9FilterSavedState* saved);
int GFilter_D3D9_GetWorkTexture(int floatFlag, int bitsPerChannel, int width, int height, int slot);
int GFilter_D3D9_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination);
int GFilter_D3D9_Finish(GraphFilterOperation* op, int lastDestination, int lastResult);
// A shader handle made from the named file of the Direct3D 9 filter
// archive; -1 when the archive is not open or holds no such file.
int GFilter_D3D9_LoadShader(const char* name, int kind);
// The shader in *slot, loaded on first use; a failure logs the file's name.
int GFilter_D3D9_ShaderInSlot(int32_t* slot, const char* name);
// One pass with the user pixel shader selected by the caller: the record's
// source rectangle into the pass destination at the destination position
// (size / divisor). vertices: null or four records of 21 floats (84 bytes).
// Outside a blend, the user stage image 1 (when it names a graph) is bound
// as the second image.
int GFilter_D3D9_DrawPass(GraphFilterOperation* op, int divisor, const float* vertices);

// The user shader selection a side replaces for its pass: the user vertex
// and pixel shaders and the user stage images 0 to count - 1.
struct D3D9FilterShaderSelection {
    int32_t vertexShader, pixelShader;
    int32_t stages[2];
    int32_t count;
};
void GFilter_D3D9_SaveShaders(D3D9FilterShaderSelection* saved, int count);
void GFilter_D3D9_RestoreShaders(const D3D9FilterShaderSelection* saved);

// The filter and blend sides: -1 when the device is missing, a handle is
// invalid or the shader cannot be made. Each writes its constants into
// layer 1 of the pixel constant registers from c0 (layers 0 and 1 active)
// for its pass and clears them afterwards.
int GFilter_D3D9_Mono(GraphFilterOperation* op, float cb, float cr);
// weights: the 16 floats of the gauss weight cache.
int GFilter_D3D9_Gauss(GraphFilterOperation* op, int taps, const float* weights);
int GFilter_D3D9_DownScale(GraphFilterOperation* op, int divisor);
int GFilter_D3D9_BrightClip(GraphFilterOperation* op, int comparison, float threshold, int fill,
                            const float* fillColour, int premultiplied);
int GFilter_D3D9_BrightScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
// Hue mode 1 is one pass; any other mode two (the pass index picks the half).
int GFilter_D3D9_Hsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                     int premultiplied);
int GFilter_D3D9_Invert(GraphFilterOperation* op, int premultiplied);
int GFilter_D3D9_Level(GraphFilterOperation* op, float inMinimum, float inMaximum, float outMinimum, float outMaximum,
                       int premultiplied);
int GFilter_D3D9_TwoColor(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                          int premultiplied);
int GFilter_D3D9_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
// Colours as bytes blue, green, red, alpha from the low byte up.
int GFilter_D3D9_Replacement(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied);
int GFilter_D3D9_PremultiplyAlpha(GraphFilterOperation* op);
int GFilter_D3D9_StraightAlpha(GraphFilterOperation* op);
int GFilter_D3D9_YuvToRgb(GraphFilterOperation* op, int uvGraph);
int GFilter_D3D9_Bicubic(GraphFilterOperation* op, int width, int height);
int GFilter_D3D9_Lanczos3(GraphFilterOperation* op, int width, int height);
int GFilter_D3D9_BlendBasic(GraphFilterOperation* op);
int GFilter_D3D9_BlendRgbaMix(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied);

}  // namespace VoDov
