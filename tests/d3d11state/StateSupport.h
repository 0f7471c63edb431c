// The Direct3D 11 back end's state cache on the stand-in device: the device
// objects set, the seven constant buffers and the batch buffer made, the
// descriptions at their start-up values; everything released afterwards.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Platform/D3D11.h"

#include <cstdint>
#include <vector>

namespace StateTest {

// Opens the stand-in's device (false with no GL 4.5 context) and prepares
// the back end's state on it; Close releases all of it.
bool OpenBackEndState(Platform::ID3D11Device** device, Platform::ID3D11DeviceContext** context);
void CloseBackEndState(Platform::ID3D11Device* device, Platform::ID3D11DeviceContext* context);
// The state alone, on the open device: made afresh, and released.
bool PrepareBackEndState();
void ReleaseBackEndState();
// The buffers the device keeps from one frame to the next (the common vertex
// and index buffers and the batch buffer, mapped): taken out of the state, so
// that ReleaseBackEndState leaves them, and put back into a state made afresh.
struct KeptBuffers {
    Platform::ID3D11Buffer* commonVertex = nullptr;
    int64_t commonVertexBytes = 0;
    Platform::ID3D11Buffer* commonIndex = nullptr;
    int64_t commonIndexBytes = 0;
    Platform::ID3D11Buffer* batch = nullptr;
    uint8_t* batchMapped = nullptr;
};
KeptBuffers TakeKeptBuffers();
bool PrepareBackEndState(const KeptBuffers& kept);
// Creates the standard 2-D shaders from the program's store: the VERTEX2D
// vertex shader and layout into the state record, and a textured pixel
// shader of the variant; the caller releases the pixel shader.
Platform::ID3D11PixelShader* LoadStandard2DShaders(int variant);
void ReleaseStandard2DShaders();
// One entry of the standard store.
std::vector<uint8_t> StandardStoreEntry(size_t index);

}  // namespace StateTest
