// Draw preparation and the 2-D shader choice of the Direct3D 11 back end (the
// choice itself, G_D3D11_Choose2DShader, is declared with the state cache).
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphHandleData;

// Draw flag word bits.
inline constexpr uint32_t D3D11Draw_Transparent = 0x1;
inline constexpr uint32_t D3D11Draw_Integer = 0x2;
inline constexpr uint32_t D3D11Draw_Textured = 0x8000;
inline constexpr uint32_t D3D11Draw_ImageAlpha = 0x10000;
inline constexpr uint32_t D3D11Draw_ImageAlphaTest = 0x20000;

// Brings the device state in line with the draw state for one kind of draw.
void PrepareD3D11Draw(uint32_t flags);
// How often the preparation ran (a draw counter for tests and benchmarks).
extern int32_t D3D11PrepareCount;

// The threshold wipe's scale and offset for its two parameters (p2 above 1).
struct D3D11WipeFactor {
    float scale, offset;
};
D3D11WipeFactor ComputeD3D11WipeFactor(int p1, int p2);

// The back-end side of the core's blend image, blend state and added colour.
int G_D3D11_SetBlendImage(GraphHandleData* graph, int kind, int param1, int param2);
int G_D3D11_UpdateBlendState();
int G_D3D11_SetAddedDrawColor(int red, int green, int blue);

}  // namespace VoDov
