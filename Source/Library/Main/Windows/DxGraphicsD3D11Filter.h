// The Direct3D 11 side of the filter frame: the pass plan, the work textures
// (drawable graphs of power-of-two size kept in a table), where each pass
// reads and writes, and the copy of the last pass's result into the
// destination.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphFilterOperation;

// [float flag][log2 width][log2 height][slot]; a deleted graph sets its cell to -1.
inline constexpr int D3D11FilterWorkSizes = 18;
extern int32_t D3D11FilterWorkGraphs[2][D3D11FilterWorkSizes][D3D11FilterWorkSizes][2];

int GFilter_D3D11_Begin(GraphFilterOperation* op);
// A drawable work graph at least width x height (rounded up to powers of
// two) for the slot, made on first use; -1 on failure.
int GFilter_D3D11_GetWorkTexture(int floatFlag, int width, int height, int slot);
int GFilter_D3D11_PassTargets(GraphFilterOperation* op, int* passSource, int* passDestination);
int GFilter_D3D11_Finish(GraphFilterOperation* op, int lastDestination, int lastResult);
// A shader handle made from the named file of the filter archive; -1 when
// the archive is not open or holds no such file.
int GFilter_D3D11_LoadShader(const char* name, int kind);
// The shader in *slot, loaded on first use; a failure logs the file's name.
int GFilter_D3D11_ShaderInSlot(int32_t* slot, const char* name);
// One pass: the record's source rectangle through the pixel shader into the
// pass destination at the destination position (size / divisor). second: a
// graph read as the second image (-1 none; a blend reads its blend graph);
// secondDepth reads that graph's depth texture. vertices: null or 4 records
// of 21 floats. third: a graph read as the third image (-1 none).
int GFilter_D3D11_DrawPass(int shader, GraphFilterOperation* op, int linear, int divisor, int second,
                           int secondDepth, const float* vertices, int third, int thirdWrap);

// The filter and blend sides: -1 when the device is missing, a handle is
// invalid or the shader cannot be made. Each writes its constants into the
// filter constant buffer (pixel constant buffer 3).
int GFilter_D3D11_Mono(GraphFilterOperation* op, float cb, float cr);
// weights: the 16 floats of the gauss weight cache.
int GFilter_D3D11_Gauss(GraphFilterOperation* op, int taps, const float* weights);
int GFilter_D3D11_DownScale(GraphFilterOperation* op, int divisor);
int GFilter_D3D11_BrightClip(GraphFilterOperation* op, int comparison, float threshold, int fill,
                             const float* fillColour, int premultiplied);
int GFilter_D3D11_BrightScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int GFilter_D3D11_Hsb(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                      int premultiplied);
int GFilter_D3D11_Invert(GraphFilterOperation* op, int premultiplied);
// Reads the level lookup graph of the filter table as its second image.
int GFilter_D3D11_Level(GraphFilterOperation* op, float inMinimum, float inMaximum, float outMinimum,
                        float outMaximum, int premultiplied);
int GFilter_D3D11_TwoColor(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                           int premultiplied);
int GFilter_D3D11_GradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
// Colours as bytes blue, green, red, alpha from the low byte up.
int GFilter_D3D11_Replacement(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied);
int GFilter_D3D11_PremultiplyAlpha(GraphFilterOperation* op);
int GFilter_D3D11_StraightAlpha(GraphFilterOperation* op);
int GFilter_D3D11_YuvToRgb(GraphFilterOperation* op, int uvGraph);
int GFilter_D3D11_Bicubic(GraphFilterOperation* op, int width, int height);
int GFilter_D3D11_Lanczos3(GraphFilterOperation* op, int width, int height);
// scene: a drawable graph with its own depth buffer; params: four floats.
int GFilter_D3D11_SSAO(GraphFilterOperation* op, int scene, const float* params, int colour, float last);
int GFilter_D3D11_FloatColorScale(GraphFilterOperation* op, const float* constants);
int GFilter_D3D11_BlendBasic(GraphFilterOperation* op);
int GFilter_D3D11_BlendRgbaMix(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied);

}  // namespace VoDov
