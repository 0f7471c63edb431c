// The media framework's movie path: 300 frames of a 640 x 360 H.264 movie
// read through the player's frame reader to XRGB (the platform's source
// reader, the layout search and the 2 x 2 block conversion) against
// FFmpeg's own decode loop with libswscale to BGRA on the same file. The
// movie is encoded by the ffmpeg program (started without a shell);
// without it both are skipped.
#include <benchmark/benchmark.h>

#include "bench/FfmpegDecodeLoop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/Windows/DxMovieWin.h"

extern char** environ;

using namespace VoDov;

namespace {

constexpr int kWidth = 640, kHeight = 360, kFrames = 300;

const std::string& MoviePath() {
    static const std::string path = [] {
        const std::string folder = std::filesystem::temp_directory_path() / ("mf_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string out = folder + "/movie.mp4";
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc2=size=640x360:rate=30", "-frames:v", std::to_string(kFrames),
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-f", "mp4",
                                         out};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return std::string();
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
    }();
    return path;
}

void OursRead(benchmark::State& state) {
    static const bool started = (StartBaseImageSystem(), true);
    (void)started;
    if (MoviePath().empty()) {
        state.SkipWithError("ffmpeg cannot make the movie");
        return;
    }
    const std::u16string wide(MoviePath().begin(), MoviePath().end());
    for (auto _ : state) {
        MovieHandleData m{};
        m.yPlaneGraph = m.uvPlaneGraph = -1;
        m.mfAudio = -1;
        if (OpenMovieWindows(&m, nullptr, wide.c_str(), nullptr, nullptr, 0, 0, 0) != 0 || m.sourceReader == nullptr) {
            CloseMovieWindows(&m);
            state.SkipWithError("the media framework cannot open the movie");
            break;
        }
        for (int f = 1; f < kFrames; ++f) {
            AdvanceMediaFoundationFrames(&m, 1);
            benchmark::DoNotOptimize(static_cast<uint8_t*>(m.frameImage.Pixels)[0]);
        }
        CloseMovieWindows(&m);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void FfmpegRead(benchmark::State& state) {
    if (MoviePath().empty()) {
        state.SkipWithError("ffmpeg cannot make the movie");
        return;
    }
    for (auto _ : state) DecodeAndConvertWithFfmpeg(MoviePath(), kWidth, kHeight);
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(OursRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
