// A 640 x 360 Theora movie shown through a graph in software: 300 frames of
// UpdateMovie (the play clock, the frame step, the graph refresh and its row
// copy) against the same decoder calls and a plain row copy into a buffer of
// the same size. The difference is what the handle, clock and graph layers
// cost. The decode thread is stepped by the waits on both sides, and the
// clock moves one frame per update. Runs headless (dummy video driver).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "MovieFixtures.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Time.h"

using namespace VoDov;

namespace {

constexpr int kWidth = 640, kHeight = 360, kFrames = 300;

const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> bytes = [] {
        MovieFix::MovieRecipe recipe;
        recipe.frames = kFrames, recipe.keyInterval = 64;
        recipe.codedWidth = 640, recipe.codedHeight = 368;
        recipe.pictureWidth = kWidth, recipe.pictureHeight = kHeight, recipe.pictureY = 4;
        return MovieFix::MakeTheoraMovie(recipe);
    }();
    return bytes;
}

class StepClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now; }
    void Sleep(Platform::DWORD milliseconds) override { now += int64_t{milliseconds} * 10000; }
    int64_t now = int64_t{1} << 36;
};

struct Setup {
    StepClock clock;
    bool ok = false;
    Setup() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        StoreWindowModeFlag(1);
        SetUseHardwareRendering(0);
        SetWaitForVSync(0);
        SetRunWhileInactive(1);
        const std::string caption = "VoDovMovieBench" + std::to_string(getpid());
        const std::u16string wide(caption.begin(), caption.end());
        SetWindowCaptionWide(wide.c_str());
        SetScreenMode(640, 480, 32, 0);
        StartFileSystem();
        if (StartWindowSystem() != 0 || StartGraphicsSystem() != 0) return;
        InitializeMovieHandles();
        TheoraManualStepping = 1;
        Platform::SetClockSource(&clock);
        ok = true;
    }
};

Setup& Get() {
    static Setup setup;
    return setup;
}

void MovieGraphUpdate(benchmark::State& state) {
    Setup& s = Get();
    if (!s.ok) return state.SkipWithError("no graphics");
    const int graph = GraphFromImageMemory(Movie().data(), Movie().size(), nullptr, 0, 1, 0);
    if (graph < 0) return state.SkipWithError("no movie graph");
    const int movie = GetGraphEntry(graph)->image->movie;
    PlayMovie(movie, 3, 0);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            s.clock.now += 333334;  // one frame at 30 / s, in 100 ns units
            UpdateMovie(movie, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    DeleteGraphHandle(graph);
}

void DecoderAndRowCopy(benchmark::State& state) {
    Get();
    MemoryStreamRecord* memory = CreateMemoryStream(Movie().data(), static_cast<int32_t>(Movie().size()));
    const auto stream = reinterpret_cast<StreamHandle>(memory);
    TheoraDecoder* d = Theora_OpenMovie(GetMemoryStreamFunctions(), stream, 20, 1, 0);
    if (d == nullptr) return state.SkipWithError("open failed");
    std::vector<uint8_t> target(size_t{kWidth} * kHeight * 4);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            AdvanceTheoraFrames(d, 1);
            DecodeTheoraFrameImage(d, 1, 0, 0, 0);
            const auto* source = static_cast<const uint8_t*>(d->rgbImage.Pixels);
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&target[size_t(y) * kWidth * 4], source + size_t(y) * d->rgbImage.Pitch, kWidth * 4);
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    CloseTheoraMovie(d);
    GetMemoryStreamFunctions()->Close(stream);
}

}  // namespace

BENCHMARK(MovieGraphUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(DecoderAndRowCopy)->Unit(benchmark::kMillisecond);
