// One gauss request (both directions) over a 640 x 480 graph with 8 and 32
// taps: on the Direct3D 11 back end (two shader passes through a work
// texture) against the processor version on the software renderer, each
// iteration ending in a read of one pixel so that the device has drawn it.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "BenchScreen.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Runs the library's gauss filter from one picture into another, on the device or on the
// processor, with the same widths and strength. Start switches to the wanted back end and compares
// GraphicsApiType with 2 for hardware or 0 for software, so a fallback is reported as an error and
// not timed under the wrong name. Run then makes both pictures, repeats filter and one-pixel read,
// and shuts the graphics system down so that the next benchmark can start its own.
bool Start(bool hardware) {
    bench_screen::Prepare(hardware);
    VoDov::StartBaseImageSystem();
    return VoDov::StartGraphicsSystem() == 0 && VoDov::GraphicsApiType == (hardware ? 2 : 0);
}

// Fills a 640 x 480 picture with a fixed pseudo-random sequence and returns its graph, or a
// negative handle on failure. The hardware run needs drawable graphs, which are created empty and
// then filled; the software run makes its graph straight from the image.
int MakePicture(bool drawable) {
    VoDov::ColorFormatRecord format;
    VoDov::InitColorFormatARGB8(&format);
    VoDov::BASEIMAGE image = {};
    VoDov::CreateBaseImageWithColorFormat(640, 480, &format, &image);
    uint32_t seed = 7;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Wraps modulo 2^32 and restarts from 7 in each call, so source and target begin
            // alike; the first pixel is 7 * 214013 + 2531011 = 4029102.
            seed = seed * 214013u + 2531011u;
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] = seed;
        }
    int graph = -1;
    if (drawable) {
        graph = VoDov::CreateDrawableGraph(640, 480, 1);
        if (graph >= 0) VoDov::BitmapPairToGraph(&image.Format, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
    } else {
        graph = VoDov::GraphFromBaseImage(&image);
    }
    VoDov::FreeImageBuffer(&image);
    return graph;
}

// Returns the top left pixel, or 0 if the read fails. The image that ReadGraphRectToImage fills
// belongs to the caller and is freed here.
uint32_t ReadOnePixel(int graph) {
    VoDov::BASEIMAGE image = {};
    const Platform::RECT one = {0, 0, 1, 1};
    if (VoDov::ReadGraphRectToImage(graph, &image, &one) != 0) return 0;
    const uint32_t v = *static_cast<const uint32_t*>(image.Pixels);
    VoDov::FreeImageBuffer(&image);
    return v;
}

void Run(benchmark::State& state, bool hardware, int taps) {
    if (!Start(hardware)) {
        state.SkipWithError("the start did not take the wanted back end");
        return;
    }
    const int source = MakePicture(hardware), target = MakePicture(hardware);
    if (source < 0 || target < 0) {
        state.SkipWithError("no pictures");
        // The system is already running at this point, so it has to be ended on this early return
        // too.
        VoDov::EndGraphicsSystem();
        return;
    }
    for (auto _ : state) {
        if (hardware) {
            VoDov::ApplyGraphFilterToOther(source, target, 1, {taps, 800});
        } else {
            // The processor blurs both directions in one call.
            VoDov::GraphFilterOperation op{};
            op.frameSwitch = 1;
            op.code = 1;
            op.source = source;
            op.destination = target;
            // -1 is no graph handle, so no blend graph takes part.
            op.blendGraph = -1;
            op.x2 = 640;
            op.y2 = 480;
            op.divisor = 1;
            // 8.0f matches the 800 given to the hardware call.
            VoDov::GaussFilterSoft(&op, taps, 8.0f);
        }
        benchmark::DoNotOptimize(ReadOnePixel(target));
    }
    VoDov::DeleteGraphHandle(source);
    VoDov::DeleteGraphHandle(target);
    VoDov::EndGraphicsSystem();
}

void Direct3D11Gauss8(benchmark::State& state) { Run(state, true, 8); }
void ProcessorGauss8(benchmark::State& state) { Run(state, false, 8); }
void Direct3D11Gauss32(benchmark::State& state) { Run(state, true, 32); }
void ProcessorGauss32(benchmark::State& state) { Run(state, false, 32); }
BENCHMARK(Direct3D11Gauss8)->Unit(benchmark::kMillisecond);
BENCHMARK(ProcessorGauss8)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct3D11Gauss32)->Unit(benchmark::kMillisecond);
BENCHMARK(ProcessorGauss32)->Unit(benchmark::kMillisecond);

}  // namespace
