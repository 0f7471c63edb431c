/*
 * Gives each back-end test its own device, context and freshly prepared state, and checks
 * afterwards that no counted object is left over. SetUp opens the back end and then clears the
 * method counters, so that Calls leaves out the start-up work. Tests drive the setters and look at
 * the result through S, a reference to the one global state, or through the float views of the
 * constant blocks.
 */
#pragma once

#include "StateSupport.h"

#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"

#include <gtest/gtest.h>

namespace StateTest {

using namespace Platform;
using namespace VoDov;

class BackEndState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenBackEndState(&device, &context))
            << "no OpenGL 4.5 core context offscreen: install libgl1-mesa-dri, libegl-mesa0 and libglx-mesa0 "
               "(scripts/deps.sh) and run with SDL_VIDEODRIVER=offscreen";
        ResetD3D11MethodCounts();
    }
    void TearDown() override {
        // A test may end with a creation still refused, and that setting would otherwise carry
        // over into the next test.
        SetD3D11RefusedCreation(nullptr);
        CloseBackEndState(device, context);
        // Everything the back end made through the object layer is gone again.
        for (int k = 0; k < D3D11Object_KindCount; ++k)
            EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectKind(k)), 0) << "kind " << k;
    }
    // Puts six VERTEX2D vertices into the batch (their contents do not matter here).
    void Batch(int count = 6) {
        ASSERT_NE(ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, count), nullptr);
    }
    static uint64_t Calls(const char* method) { return GetD3D11MethodCount(method); }
    D3D11DeviceStateData& S = D3D11DeviceState;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

inline const float* CommonFloats() { return static_cast<const float*>(D3D11DeviceState.commonConstants->data); }
inline const float* PixelFloats() { return static_cast<const float*>(D3D11DeviceState.pixelConstants->data); }
inline const float* TransformFloats() {
    return static_cast<const float*>(D3D11DeviceState.transformConstants->data);
}

}  // namespace StateTest
