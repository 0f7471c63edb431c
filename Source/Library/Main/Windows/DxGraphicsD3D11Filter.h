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

}  // namespace VoDov
