// Shaders, buffers, lights and software images of the graphics core.
#include "../graphics/GraphicsTestSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoftImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ShaderTest {

using namespace VoDov;
using namespace GraphicsTest;

namespace {

class Shaders : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        SetScreenMode(64, 48, 32, 0);
        Start();
    }
};

// A light table with no light but the default one.
void ReleaseEveryLight() {
    ReleaseAllLights();
    if (DefaultLightHandle != -1) ReleaseLight(DefaultLightHandle);
}

TEST_F(Shaders, ShaderHandlesNeedADeviceThatRunsShaders) {
    const uint8_t code[16] = {1, 2, 3};
    EXPECT_EQ(CreatePixelShaderFromMemory(code, sizeof code), -1);
    EXPECT_EQ(CreateShaderHandle(0, code, sizeof code, 0, 0, nullptr), -1);
}

TEST_F(Shaders, BufferWritesStayInsideTheBuffer) {
    for (int kind : {HANDLEKIND_VERTEX_BUFFER, HANDLEKIND_INDEX_BUFFER}) {
        const int handle = CreateHandle(kind, 0, -1);
        ASSERT_NE(handle, -1);
        auto* buffer = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(handle));
        buffer->elementSize = 4;
        buffer->elementCount = 8;
        buffer->elements = ALLOC_TAGGED_ZEROED(32);
        auto write = kind == HANDLEKIND_VERTEX_BUFFER ? &WriteVertexBufferData : &WriteIndexBufferData;
        const uint32_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        struct Case {
            int first, count, result;
        } cases[] = {{0, 8, 0}, {6, 2, 0}, {7, 2, -1}, {-1, 1, -1}, {0, -1, -1}, {4, -2147483647, -1},
                     {2147483647, 1, -1}, {8, 0, 0}};
        for (const Case& c : cases) {
            std::memset(buffer->elements, 0xAB, 32);
            EXPECT_EQ(write(c.first, data, c.count, handle), c.result) << c.first << "+" << c.count;
            const auto* elements = static_cast<const uint32_t*>(buffer->elements);
            if (c.result == 0 && c.count > 0) {
                EXPECT_EQ(elements[c.first], 1u);
            }
            if (c.result != 0) {
                EXPECT_EQ(elements[0], 0xABABABABu) << "nothing copied";
            }
        }
        // The other kind's write refuses this handle.
        auto other = kind == HANDLEKIND_VERTEX_BUFFER ? &WriteIndexBufferData : &WriteVertexBufferData;
        EXPECT_EQ(other(0, data, 1, handle), -1);
        DestroyHandle(handle);
    }
}

TEST_F(Shaders, LightTableLimitsAndTheHighestUsedMark) {
    ReleaseEveryLight();
    std::vector<int> handles;
    for (int i = 0; i < LIGHT_TABLE_SIZE; ++i) {
        handles.push_back(AllocateLightEntry());
        ASSERT_NE(handles.back(), -1) << i;
    }
    EXPECT_EQ(AllocateLightEntry(), -1);  // every slot taken
    EXPECT_EQ(GetLightTableView().liveCount, LIGHT_TABLE_SIZE);
    // A freed slot in the middle is reused once the end is reached.
    ASSERT_EQ(ReleaseLight(handles[100]), 0);
    const int again = AllocateLightEntry();
    EXPECT_EQ(again & HANDLE_SLOT_MASK, 100);
    EXPECT_NE(again, handles[100]);
    EXPECT_EQ(ReleaseLight(handles[100]), -1);  // the old value is dead
    // Releasing the highest slot lowers the mark past the empty slots below it.
    for (int i = 10; i < LIGHT_TABLE_SIZE - 1; ++i) ReleaseLight(i == 100 ? again : handles[i]);
    EXPECT_EQ(GetLightTableView().endSlot, LIGHT_TABLE_SIZE);
    ReleaseLight(handles.back());
    EXPECT_EQ(GetLightTableView().endSlot, 10);
    ReleaseEveryLight();
    EXPECT_EQ(GetLightTableView().endSlot, 0);
}

TEST_F(Shaders, ReleaseAllKeepsTheDefaultLight) {
    ReleaseEveryLight();
    DefaultLightHandle = NewDirectionalLight(1, -1, 1);
    ASSERT_NE(DefaultLightHandle, -1);
    const int other = NewDirectionalLight(0, 0, 1);
    ReleaseAllLights();
    EXPECT_EQ(GetLightDeviceIndex(other), -1);
    EXPECT_EQ(GetLightTableView().liveCount, 1);
    EXPECT_NE(DefaultLightHandle, -1);
}

TEST_F(Shaders, The257thLightGetsADeviceIndexButNoActiveEntry) {
    ReleaseEveryLight();
    std::vector<int> handles;
    for (int i = 0; i < 257; ++i) handles.push_back(NewDirectionalLight(0, -1, 0));
    ASSERT_EQ(RefreshActiveLightList(), 0);
    EXPECT_EQ(GetLightDeviceIndex(handles[256]), 256);
    EXPECT_EQ(GetLightTableView().activeCount, MAX_ACTIVE_LIGHTS);
    EXPECT_EQ(GetLightTableView().active[255], 255);
    ReleaseEveryLight();
}

// The view and projection of a shadow map take its area as the light sees
// it: the area fills x and y from -1 to 1, and z from 0 at the corner the
// light meets first to 1 at the one it meets last.
TEST_F(Shaders, ShadowMapMatricesFitTheAreaAsTheLightSeesIt) {
    struct Case {
        const char* name;
        bool direction;  // a direction is given (1, -2, 0.5); else the one a new map has, straight down
        bool sized;      // the map has its size: a new direction refits it at once
        bool update;     // the matrices are asked for
    };
    const Case cases[] = {
        {"given direction, fitted", true, false, true},
        {"new map's own direction", false, false, true},
        {"a sized map follows a new direction", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int handle = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
        ASSERT_NE(handle, -1);
        ShadowMapHandleData* shadowMap = GetShadowMapEntry(handle);
        // A box from (1, -2, 5) to (3, 2, 9) in the second set.
        for (int i = 0; i < 8; ++i)
            shadowMap->areaCorners[1][i] = {i & 1 ? 3.0f : 1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 9.0f : 5.0f};
        shadowMap->areaSet = 1;
        if (c.sized) shadowMap->width = shadowMap->height = 256;
        Vector3F light{0, -1, 0};
        if (c.direction) {
            light = {1, -2, 0.5f};
            ASSERT_EQ(SetShadowMapLightDirection(handle, &light), 0);
        }
        if (c.update) {
            ASSERT_EQ(UpdateShadowMapMatrices(shadowMap), 0);
        }
        float lo[3] = {9, 9, 9}, hi[3] = {-9, -9, -9};
        float nearest = 1e9f, farthest = -1e9f, nearZ = 0, farZ = 0;
        for (const Vector3F& corner : shadowMap->areaCorners[1]) {
            Vector3F v;
            TransformVector(&v, &corner, &shadowMap->viewProjection);
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
            const float along = corner.x * light.x + corner.y * light.y + corner.z * light.z;
            if (along < nearest) {
                nearest = along;
                nearZ = v.z;
            }
            if (along > farthest) {
                farthest = along;
                farZ = v.z;
            }
        }
        EXPECT_NEAR(lo[0], -1, 1e-5);
        EXPECT_NEAR(hi[0], 1, 1e-5);
        EXPECT_NEAR(lo[1], -1, 1e-5);
        EXPECT_NEAR(hi[1], 1, 1e-5);
        EXPECT_NEAR(lo[2], 0, 1e-5);
        EXPECT_NEAR(hi[2], 1, 1e-5);
        EXPECT_NEAR(nearZ, 0, 1e-5);
        EXPECT_NEAR(farZ, 1, 1e-5);
        EXPECT_EQ(GraphicsMatrices.projectionType, 2);
        DestroyHandle(handle);
        // The next map starts from the draw target's own projection.
        ResetCameraForDrawSize(64, 48);
    }
    EXPECT_EQ(UpdateShadowMapMatrices(nullptr), -1);
}

TEST_F(Shaders, SoftImageCaptureEqualsTheScreen) {
    // The library start registers the kind; here the graphics alone started.
    const int started = StartSoftImageSystem();
    EXPECT_EQ(StartSoftImageSystem(), -1);
    const int handle = CreateSoftImage(10, 6);
    ASSERT_NE(handle, -1);
    BASEIMAGE* image = GetSoftImageBaseImage(handle);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format.AlphaBits, 0);
    EXPECT_EQ(image->Format.BytesPerPixel, 4);
    ASSERT_EQ(DrawFilledRect(3, 2, 7, 5, MakeScreenColorValue(255, 128, 64)), 0);
    ASSERT_EQ(CaptureScreenToSoftImage(0, 0, 10, 6, handle), 0);
    int r, g, b, a;
    GetBaseImagePixelChannels(image, 4, 3, &r, &g, &b, &a);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0xFF8040);
    GetBaseImagePixelChannels(image, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ((r << 16) | (g << 8) | b, 0);
    EXPECT_EQ(CreateSoftImage(-1, 4), -1);
    EXPECT_EQ(DeleteSoftImage(handle), 0);
    EXPECT_EQ(GetSoftImageBaseImage(handle), nullptr);
    EXPECT_EQ(DeleteSoftImage(handle), -1);
    CreateSoftImage(2, 2);
    DeleteAllSoftImages();
    if (started == 0) {
        EXPECT_EQ(EndSoftImageSystem(), 0);
    }
}

// The capture as a graph: drawn elsewhere on the screen, it shows what was
// captured; an invalid soft image gives no graph.
TEST_F(Shaders, GraphFromSoftImageHandleDrawsTheCapture) {
    const int started = StartSoftImageSystem();
    const int handle = CreateSoftImage(10, 6);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(DrawFilledRect(3, 2, 7, 5, MakeScreenColorValue(255, 128, 64)), 0);
    ASSERT_EQ(CaptureScreenToSoftImage(0, 0, 10, 6, handle), 0);
    const int graph = GraphFromSoftImageHandle(handle);
    ASSERT_NE(graph, -1);
    int width = 0, height = 0;
    ASSERT_EQ(GetGraphDimensions(graph, &width, &height), 0);
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 6);
    ASSERT_EQ(DrawGraphAt(30, 20, graph, 0), 0);
    EXPECT_EQ(GetDrawScreenPixel(34, 23) & 0xFFFFFF, 0xFF8040u);
    EXPECT_EQ(GetDrawScreenPixel(30, 20) & 0xFFFFFF, 0u);
    EXPECT_EQ(GetDrawScreenPixel(36, 24) & 0xFFFFFF, 0xFF8040u);
    EXPECT_EQ(GetDrawScreenPixel(37, 24) & 0xFFFFFF, 0u);
    DeleteGraphHandle(graph);
    EXPECT_EQ(DeleteSoftImage(handle), 0);
    EXPECT_EQ(GraphFromSoftImageHandle(handle), -1);
    EXPECT_EQ(GraphFromSoftImageHandle(-1), -1);
    if (started == 0) {
        EXPECT_EQ(EndSoftImageSystem(), 0);
    }
}

}  // namespace

}  // namespace ShaderTest
