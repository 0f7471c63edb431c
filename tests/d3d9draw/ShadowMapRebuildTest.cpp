// A shadow map keeps its device objects across a device rebuild on both
// hardware back ends: the rebuild releases them and makes them again.
#include "RendererFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

namespace D3D9DrawTest {
namespace {

using namespace VoDov;

class ShadowMapRebuild : public RendererFixture {};

// Whether the map's colour texture and depth buffer exist on the device.
bool HasDeviceObjects(Renderer renderer, ShadowMapHandleData* map) {
    if (renderer == Renderer::Direct3D9) {
        const D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(map);
        return o->Texture != nullptr && o->Surface != nullptr && o->Depth != nullptr;
    }
    const auto* o = reinterpret_cast<const D3D11ShadowMapObjects*>(map->backEnd);
    return o->texture != nullptr && o->target != nullptr && o->depth != nullptr && o->depthView != nullptr;
}

TEST_F(ShadowMapRebuild, TheMapIsMadeAgainAfterTheRebuild) {
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        const int handle = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
        ASSERT_NE(handle, -1) << NameOf(renderer);
        ShadowMapHandleData* map = GetShadowMapEntry(handle);
        ASSERT_NE(map, nullptr);
        map->width = map->height = 64;
        const int made =
            renderer == Renderer::Direct3D9 ? G_D3D9_CreateShadowMap(map, 0) : CreateShadowMapD3D11(map, nullptr);
        ASSERT_EQ(made, 0) << NameOf(renderer);
        ASSERT_TRUE(HasDeviceObjects(renderer, map)) << NameOf(renderer);
        // A map whose size was never set up is passed over by the rebuild.
        const int unset = CreateHandle(HANDLEKIND_SHADOWMAP, 0, -1);
        ASSERT_NE(unset, -1);
        ASSERT_EQ(ResetGraphicsDevice(), 0);
        map = GetShadowMapEntry(handle);
        ASSERT_NE(map, nullptr) << NameOf(renderer);
        EXPECT_TRUE(HasDeviceObjects(renderer, map)) << NameOf(renderer);
        EXPECT_FALSE(HasDeviceObjects(renderer, GetShadowMapEntry(unset))) << NameOf(renderer);
        DeleteHandle(unset);
        DeleteHandle(handle);
        End();
    }
}

}  // namespace
}  // namespace D3D9DrawTest
