// Blend, depth-stencil, rasterizer and sampler objects: built from the
// descriptions the state cache keeps when a draw needs them, kept in caches so
// that a description seen before costs no creation, and released at shut-down.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

// One row of the blend table: the pixel-shader variant, the eight fields of a
// render target's blend description, and the automatic-alpha-test flag.
struct D3D11BlendRow {
    int32_t shaderVariant;
    int32_t enable, source, destination, operation, sourceAlpha, destinationAlpha, alphaOperation, writeMask;
    int32_t autoAlphaTest;
};
extern const D3D11BlendRow D3D11BlendTable[32];

// The cache slot of a description, or -1 when it is not cacheable.
int GetD3D11SamplerCacheSlot(const Platform::D3D11_SAMPLER_DESC& desc);
int GetD3D11RasterizerCacheSlot(const Platform::D3D11_RASTERIZER_DESC& desc);
int GetD3D11DepthStencilCacheSlot(const Platform::D3D11_DEPTH_STENCIL_DESC& desc);
// The description of a blend-table row (keep-destination-alpha leaves the target's alpha).
Platform::D3D11_BLEND_DESC MakeD3D11BlendDesc(int row, int keepDestAlpha);

int G_D3D11_ApplyBlendState();
int G_D3D11_ApplyDepthStencilState();
int G_D3D11_ApplyRasterizerState();
int G_D3D11_ApplySamplerStates();
// Whichever kinds are dirty (samplers, rasterizer, depth-stencil, blend), then
// the standard constant buffers marked changed.
int G_D3D11_ApplyPendingStates();
int G_D3D11_ApplyPendingStatesForModel();

int G_D3D11_ReleaseBlendStates();
int G_D3D11_ReleaseDepthStencilStates();
int G_D3D11_ReleaseRasterizerStates();
int G_D3D11_ReleaseSamplerStates();

}  // namespace VoDov
