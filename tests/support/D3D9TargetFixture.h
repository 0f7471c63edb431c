// A Direct3D 9 device of the stand-in on its own (no graphics system): a
// 64 x 48 windowed device drawing into a Side x Side render-target texture
// that the tests read back. Derived fixtures release what they made in
// ReleaseObjects, before the device goes; at the end no object may be left.
#pragma once

#include "Source/Platform/D3D9.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace RenderTest {

class D3D9TargetFixture : public ::testing::Test {
protected:
    static constexpr int Side = 32;
    void SetUp() override;
    void TearDown() override;
    virtual void ReleaseObjects() {}
    // The target's pixels as stored (0xAARRGGBB), top row first.
    std::vector<uint32_t> ReadTarget();

    Platform::IDirect3D9* d3d = nullptr;
    Platform::IDirect3DDevice9* device = nullptr;
    Platform::IDirect3DTexture9* targetTexture = nullptr;
    Platform::IDirect3DSurface9* target = nullptr;
    Platform::HWND window = nullptr;
};

}  // namespace RenderTest
