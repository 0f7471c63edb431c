// The Direct3D 11 side of the back-end interface. Direct3D 11 does not exist
// on this platform: the start loads its modules by name and fails, so the
// graphics start goes on to the next back end.
#pragma once

namespace VoDov {

struct GraphicsBackEndSide;

// 0 on success, negative on failure (always here: "d3d11.dll" is absent).
int G_D3D11_Initialize();
// The side the dispatchers call with GraphicsApiType 2.
const GraphicsBackEndSide& GetD3D11BackEndSide();

}  // namespace VoDov
