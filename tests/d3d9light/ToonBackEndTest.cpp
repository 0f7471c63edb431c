// Toon lighting's environment on the started Direct3D 9 back end: the core's
// active lights in their device order, and the light and material registers
// the back end keeps for its shaders.
#include "D3D9Fixture.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

namespace {

using namespace d3d9test;

// Checks what ModelD3D9GatherToonEnvironment reports once the graphics system has really started,
// comparing it with D3D9State and with the material and ambient set through the state functions.
// The fixture starts Direct3D 9 before each test. Each test then creates its lights and refreshes
// the active light list before it reads the device's lights. The gathered registers are flat
// floats, so register r begins at index 4 * r.
class ToonBackEnd : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        // The base SetUp may skip or fail, and a fatal assertion there only leaves that function,
        // so both outcomes are tested before the graphics start.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
};

TEST_F(ToonBackEnd, TheEnvironmentIsTheBackEndsLightsAndRegisters) {
    ASSERT_NE(NewDirectionalLight(0.0f, -1.0f, 0.0f), -1);
    ASSERT_NE(NewDirectionalLight(1.0f, 0.0f, 0.0f), -1);
    RefreshActiveLightList();
    D3DMATERIAL9 material{};
    material.Diffuse = {0.8f, 0.6f, 0.4f, 0.9f};
    material.Ambient = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Specular = {0.3f, 0.2f, 0.1f, 1.0f};
    material.Emissive = {0.05f, 0.1f, 0.15f, 0.0f};
    material.Power = 7.0f;
    ASSERT_EQ(G_D3D9_State_SetMaterial(&material), 0);
    ASSERT_EQ(G_D3D9_State_SetAmbient(0x00406080), 0);

    ModelToonEnvironment e{};
    ModelToonLight lights[ModelToonMaxLights];
    float registers[ModelToonRegisterCount * 4];
    ModelD3D9GatherToonEnvironment(&e, lights, registers);
    const int active = GetLightTableView().activeCount;
    ASSERT_GE(active, 2);
    EXPECT_EQ(e.lightCount, std::min(active, ModelToonMaxLights));
    for (int i = 0; i < e.lightCount; ++i) {
        const D3DLIGHT9& l = D3D9State.Lights[i];
        EXPECT_EQ(lights[i].type, int(l.Type));
        EXPECT_EQ(lights[i].direction.x, l.Direction.x);
        EXPECT_EQ(lights[i].direction.y, l.Direction.y);
        EXPECT_EQ(lights[i].phi, l.Phi);
        // Each light has seven registers from register 14 on, so light 1 starts at register 21,
        // float 84. Offsets 8, 12 and 16 begin its third to fifth registers; 22 to 24 run from the
        // end of the sixth into the seventh.
        const float* block = registers + 4 * (14 + 7 * i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(block[8 + k], (&l.Diffuse.r)[k]) << "light " << i;
            EXPECT_FLOAT_EQ(block[12 + k], (&l.Specular.r)[k]) << "light " << i;
            EXPECT_FLOAT_EQ(block[16 + k], (&l.Ambient.r)[k] * (&material.Ambient.r)[k]) << "light " << i;
        }
        EXPECT_FLOAT_EQ(block[22], l.Attenuation0);
        EXPECT_FLOAT_EQ(block[23], l.Attenuation1);
        EXPECT_FLOAT_EQ(block[24], l.Attenuation2);
    }
    const float ambient[3] = {0x40 / 255.0f, 0x60 / 255.0f, 0x80 / 255.0f};
    for (int k = 0; k < 3; ++k) {
        // Register 1 holds the part no light changes, already multiplied out: for red 64 / 255 *
        // 0.5 + 0.05, about 0.1755.
        EXPECT_FLOAT_EQ(registers[4 + k], ambient[k] * (&material.Ambient.r)[k] + (&material.Emissive.r)[k]);
        EXPECT_FLOAT_EQ(registers[44 + k], (&material.Diffuse.r)[k]);
        EXPECT_FLOAT_EQ(registers[48 + k], (&material.Specular.r)[k]);
    }
    EXPECT_FLOAT_EQ(registers[52], 7.0f);
    EXPECT_EQ(std::memcmp(&e.view, &GraphicsMatrices.viewF, sizeof e.view), 0);
}

// A directional light points where it was given, whatever the length of
// the direction handed in: one whose square passes the float range as well.
TEST_F(ToonBackEnd, ADirectionalLightPointsWhereItWasGiven) {
    // The square of 3e19 is 9e38, past the largest float of about 3.4e38, so a length taken in
    // float would be infinite and the direction would shrink to zero.
    const struct {
        float x, y, z, want[3];
    } cases[] = {{2.0f, 0.0f, 0.0f, {1, 0, 0}}, {3e19f, 0.0f, 0.0f, {1, 0, 0}}, {0.0f, -4e30f, 0.0f, {0, -1, 0}},
                 {3e38f, 0.0f, 3e38f, {0.70710678f, 0, 0.70710678f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z));
        ReleaseAllLights();
        const int light = NewDirectionalLight(c.x, c.y, c.z);
        ASSERT_NE(light, -1);
        RefreshActiveLightList();
        // The handle is not an index into the device's lights, so the slot is looked up after the
        // refresh.
        const int index = GetLightDeviceIndex(light);
        ASSERT_GE(index, 0);
        const Platform::D3DVECTOR& d = D3D9State.Lights[index].Direction;
        EXPECT_NEAR(d.x, c.want[0], 1e-6f);
        EXPECT_NEAR(d.y, c.want[1], 1e-6f);
        EXPECT_NEAR(d.z, c.want[2], 1e-6f);
        ReleaseLight(light);
    }
}

}  // namespace
