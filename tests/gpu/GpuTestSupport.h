// Shared by the GPU tests: a device through the stand-in, shaders in our
// container, and read-backs through staging textures.
#pragma once

#include "Source/Platform/D3D11.h"
#include "Source/Platform/ShaderContainer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace GpuTest {

using namespace Platform;

// Opens Mesa's EGL so that it stays mapped (its leaks stay readable), shows
// the two libraries, and makes the device; the test fails naming the
// packages when no GL 4.5 context can be had.
class GpuFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

std::vector<uint8_t> Container(ShaderStage stage, const std::string& text,
                               std::vector<ShaderAttribute> attributes = {}, std::vector<ShaderSampler> samplers = {});

// A render target of the given size (RGBA8 unless said), with its view.
struct Target {
    ID3D11Texture2D* Texture = nullptr;
    ID3D11RenderTargetView* View = nullptr;
    UINT Width = 0, Height = 0;
    void Release();
};
Target MakeTarget(ID3D11Device* device, UINT width, UINT height, UINT samples = 1);
// The texture's level 0 through a staging copy, as raw bytes.
std::vector<uint8_t> ReadBack(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture);
// RGBA8 read-back as 0xAABBGGRR words (R in the low byte).
std::vector<uint32_t> ReadPixels(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture);

// A pipeline drawing positions in pixels (x right, y down, Direct3D's
// convention) with a vertex colour and a texture coordinate; the pixel
// shader multiplies colour, texture (slot 0, sampler 0) and constant buffer 0.
struct Pipeline {
    ID3D11VertexShader* Vertex = nullptr;
    ID3D11PixelShader* Pixel = nullptr;
    ID3D11InputLayout* Layout = nullptr;
    ID3D11Buffer* Constants = nullptr;   // float4 size (width, height), then float4 tint
    ID3D11Buffer* Vertices = nullptr;    // DYNAMIC, room for 4096 vertices
    ID3D11SamplerState* Sampler = nullptr;
    ID3D11Texture2D* White = nullptr;
    ID3D11ShaderResourceView* WhiteView = nullptr;
    void Release();
};
struct Vertex {
    float X, Y;
    uint32_t Colour;  // B8G8R8A8: 0xAARRGGBB
    float U, V;
};
Pipeline MakePipeline(ID3D11Device* device, ID3D11DeviceContext* context, UINT width, UINT height);
// Writes vertices with a discard map and draws them.
void DrawVertices(ID3D11DeviceContext* context, Pipeline& pipeline, D3D11_PRIMITIVE_TOPOLOGY topology,
                  const std::vector<Vertex>& vertices);

}  // namespace GpuTest
