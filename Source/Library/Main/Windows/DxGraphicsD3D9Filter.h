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
int GFilter_D3D9_DrawPass(GraphFilterOperation* op, int divisor, const float* vertices);
// One pass with the named filter shader, loaded into its slot on first use;
// -1 (the name logged) when it cannot be made. The filters' constants are
// not written yet.
int GFilter_D3D9_NamedPass(GraphFilterOperation* op, const char* name, int divisor);

}  // namespace VoDov
