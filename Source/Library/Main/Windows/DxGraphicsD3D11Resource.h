// Device set-up pieces the start-up and the rebuild call at fixed places:
// the adapter list, the lookup volume, the screen depth buffer and the
// re-creation of the handles' device objects after a rebuild.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct D3D11AdapterRecord {
    Platform::DXGI_ADAPTER_DESC desc;
    int32_t outputCount;
    Platform::DXGI_OUTPUT_DESC outputs[32];
};
struct D3D11AdapterList {
    int32_t enumerated;
    int32_t count;
    D3D11AdapterRecord adapters[16];
};
extern D3D11AdapterList D3D11Adapters;

struct D3D11LookupVolume {
    Platform::ID3D11Texture3D* texture;
    Platform::ID3D11ShaderResourceView* view;
};
extern D3D11LookupVolume D3D11MaxValueVolume;

struct D3D11ScreenDepth {
    Platform::ID3D11Texture2D* texture;
    Platform::ID3D11DepthStencilView* view;
    int32_t width, height, bitDepth;
};
extern D3D11ScreenDepth D3D11ScreenDepthBuffer;

int G_D3D11_EnumerateAdapters();
int G_D3D11_CreateLookupVolume();
int G_D3D11_ReleaseLookupVolume();
int G_D3D11_CreateScreenDepthBuffer();
int G_D3D11_ReleaseScreenDepthBuffer();
int G_D3D11_RecreateHandleObjects();
// The lookup volume's 128 x 128 x 128 texels (8 MiB), bytes B, G, R, A.
void FillLookupVolumeTexels(uint8_t* texels);
// The colour of the same hue and saturation at full value.
int RGBToMaxValueRGB(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB);

}  // namespace VoDov
