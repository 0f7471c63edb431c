// The Direct3D 9 side of the back-end interface. Direct3D 9 does not exist on
// this platform: the start loads "d3d9.dll" by name and fails, so the graphics
// start falls back to the software renderer.
#pragma once

#include <cstdint>

namespace VoDov {

struct GraphicsBackEndSide;

// 1 when plain Direct3D 9 (without the Ex interface) was asked for.
extern int32_t D3D9NoEx;

// 0 on success, negative on failure (always here: "d3d9.dll" is absent).
int G_D3D9_Initialize();
// Before the library starts: hardware on, Direct3D 11 forbidden, the Ex
// interface allowed when flag is 1. -1 after the start.
int SetUseDirect3D9Ex(int flag);
// The side the dispatchers call with GraphicsApiType 1.
const GraphicsBackEndSide& GetD3D9BackEndSide();

}  // namespace VoDov
