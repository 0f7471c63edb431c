// A 640 x 480 image into a default-pool graph on the Direct3D 9 back end, by
// the pooled-surface route (a device that wants power-of-two sides gives the
// graph a 1024 x 512 tile, so the image fills only part of it): conversion
// into a borrowed system-memory surface, the repeated edge, the update of the
// tile and the surface's return. The peer is one direct upload of the same
// pixels into a GL texture of the tile's size on a context of our own.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"
#include "BenchScreen.h"
#include "DirectGl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int W = 640, H = 480;

std::vector<uint32_t> Picture() {
    std::vector<uint32_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p[size_t(y) * W + x] = 0xFF000000u | uint32_t(x * 3) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y);
    return p;
}

void Direct3D9PooledSurface(benchmark::State& state) {
    bench_screen::Prepare(true);
    Platform::SetLibraryHidden("d3d9.dll", false);
    VoDov::SetUseDirect3D9Ex(1);
    if (VoDov::StartGraphicsSystem() != 0 || VoDov::GraphicsApiType != 1) {
        state.SkipWithError("Direct3D 9 did not start");
        VoDov::EndGraphicsSystem();
        return;
    }
    VoDov::GraphicsSystem.pow2TexturesRequired = 1;
    VoDov::GraphicsSystem.nonPow2Conditional = 0;
    VoDov::GraphCreateParams params;
    VoDov::InitGraphCreateParams(&params);
    params.managed = 0;
    params.alphaChannel = 1;
    const int graph = VoDov::MakeGraphWithParams(&params, W, H, 0, 0, 0, 0, nullptr);
    VoDov::BASEIMAGE image{};
    VoDov::CreateARGB8BaseImage(W, H, &image);
    const std::vector<uint32_t> pixels = Picture();
    for (int y = 0; y < H; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Pitch), &pixels[size_t(y) * W], W * 4);
    const VoDov::GraphHandleData* g = VoDov::GetGraphEntry(graph);
    if (g == nullptr || g->image->tiles[0].textureWidth != 1024) {
        state.SkipWithError("the graph did not get one 1024 x 512 tile");
    } else {
        const Platform::RECT whole{0, 0, W, H};
        for (auto _ : state)
            if (VoDov::G_D3D9_TransferImageToTexture(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0, 0) != 0) {
                state.SkipWithError("the transfer failed");
                break;
            }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
    VoDov::FreeImageBuffer(&image);
    VoDov::DeleteGraphHandle(graph);
    VoDov::EndGraphicsSystem();
}

void DirectGlUpload(benchmark::State& state) {
    bench::DirectGl gl;
    const std::string why = gl.Open();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    GLuint texture = 0;
    gl.glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    gl.glTextureStorage2D(texture, 1, GL_RGBA8, 1024, 512);
    const std::vector<uint32_t> pixels = Picture();
    for (auto _ : state) gl.glTextureSubImage2D(texture, 0, 0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4);
    gl.glDeleteTextures(1, &texture);
}

BENCHMARK(Direct3D9PooledSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectGlUpload)->Unit(benchmark::kMillisecond);

}  // namespace
