// Graph textures on Direct3D 11: creation, upload, read-back.
#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Platform/D3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"

namespace D3D11DrawTest {
namespace {
using namespace VoDov;

TEST_F(DrawFixture, Debug) {
    ASSERT_TRUE(Start(true));
    const int g = MakeGraph(4, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 60); });
    GraphHandleData* e = GetGraphEntry(g);
    ASSERT_NE(e, nullptr);
    printf("tiles %d pieces %d tex %dx%d fmt %d\n", e->image->tileCount, e->pieceCount, e->image->tiles[0].textureWidth,
           e->image->tiles[0].textureHeight, e->image->formatIndex);
    D3D11TextureTile* t = GetD3D11Tile(&e->image->tiles[0]);
    printf("dxgi %d\n", int(TextureFormatTable[e->image->formatIndex]));
    {
        BASEIMAGE src = MakeImage(4, 4, [](int x, int y) { return 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 60); });
        printf("src (1,0) %08x (0,1) %08x\n", ((uint32_t*)src.Pixels)[1], ((uint32_t*)((uint8_t*)src.Pixels + src.Pitch))[0]);
        uint32_t out[16] = {};
        const Platform::RECT r = {0, 0, 4, 4};
        ConvertPixelsBetweenFormats(out, 16, GetD3D11FormatColorRecord(TextureFormatTable[e->image->formatIndex]), src.Pixels, src.Pitch, &src.Format, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0, 0);
        printf("conv (1,0) %08x (0,1) %08x\n", out[1], out[4]);
        FreeImageBuffer(&src);
    }
    printf("texture %p view %p\n", (void*)t->texture, (void*)t->view);
    BASEIMAGE view = {};
    ASSERT_EQ(G_D3D11_LockBackBuffer(nullptr, &view, e, 0, 0, 0), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) printf("%08x ", ((uint32_t*)((uint8_t*)view.Pixels + y * view.Pitch))[x]);
        printf("\n");
    }
    G_D3D11_UnlockBackBuffer();
    const auto before = Platform::GetD3D11CallCounts().Draws;
    DrawGraphAt(10, 10, g, 0);
    FlushPendingDraws();
    printf("draws %llu target %p ps %p tex %p kind %d\n", (unsigned long long)(Platform::GetD3D11CallCounts().Draws - before),
           (void*)D3D11DeviceState.targetView[0], (void*)D3D11DeviceState.pixelShader, (void*)D3D11DeviceState.texture,
           D3D11DeviceState.batchTextureKind);
    auto px = ReadScreen(160, 120);
    printf("pixel %06x %06x\n", px[10 * 160 + 10], px[11 * 160 + 11]);
}

}  // namespace
}  // namespace D3D11DrawTest
