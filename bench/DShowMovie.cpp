// The filter-graph movie path: the renderer's DoRenderSample on 640 x 480
// YV12 and YUY2 frames (no planes: converted to XRGB on the processor)
// against libswscale's conversion of the same frames to BGRA; and a
// 640 x 360 MPEG-4 Part 2 AVI played through the platform's filter graph
// into the renderer against FFmpeg's own decode-and-convert loop. The movie
// is encoded by the ffmpeg program (started without a shell); without it
// the playback pair is skipped.
#include <benchmark/benchmark.h>

#include "bench/FfmpegDecodeLoop.h"
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/Time.h"
#include "tests/dshow/DshowSupport.h"

// Compares two stages of movie playback with FFmpeg's libraries: the conversion of a single frame,
// and a whole file from opening to the last frame. The conversion pairs take their bytes from
// Pattern, so both sides read identical input. The playback pair shares the file from MoviePath,
// which is made on the first call and must be asked for before the timed loop. OursPlay also
// replaces the platform's clock for its duration, so that playback is limited by work and not by
// frame times.
extern char** environ;

using namespace Platform;
using namespace VoDov;

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kMovieWidth = 640, kMovieHeight = 360, kMovieFrames = 150;

void Start() {
    // A static initialiser runs once per process, however often the benchmark functions are
    // entered.
    static const bool started = (StartBaseImageSystem(), true);
    (void)started;
}

std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // The i / 640 term shifts each 640-byte row by one more, so rows do not simply repeat: byte 0
    // is 0, and byte 640 is 4481 cut to 129.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 640);
    return v;
}

D_CMediaType VideoType(const GUID& subtype) {
    D_CMediaType t;
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.formattype = FORMAT_VideoInfo;
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    t.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    return t;
}

void OursRender(benchmark::State& state, const GUID& subtype, size_t bytes) {
    Start();
    D_CMovieRender* r = CreateMovieRenderFilter(nullptr, nullptr);
    // Our own reference, dropped by the Release at the end.
    r->AddRef();
    const D_CMediaType t = VideoType(subtype);
    r->SetMediaType(&t);
    DshowTest::Sample s(Pattern(bytes));
    for (auto _ : state) {
        r->DoRenderSample(&s);
        benchmark::DoNotOptimize(r->frameBuffer[0]);
    }
    r->Release();
}

void SwscaleConvert(benchmark::State& state, AVPixelFormat format, size_t bytes) {
    const std::vector<uint8_t> frame = Pattern(bytes);
    std::vector<uint8_t> out(size_t{kWidth} * kHeight * 4);
    // Source and target sizes are equal, so the call converts the pixel format and scales nothing.
    SwsContext* c =
        sws_getContext(kWidth, kHeight, format, kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[3];
    int srcStride[3];
    if (format == AV_PIX_FMT_YUV420P) {
        src[0] = frame.data(), srcStride[0] = kWidth;
        // YV12 stores V before U, while YUV420P wants U in src[1], so the two chroma pointers are
        // crossed. V begins at 640 * 480 = 307200 and U one plane of 320 * 240 = 76800 bytes
        // later, at 384000.
        src[1] = frame.data() + kWidth * kHeight + kWidth / 2 * kHeight / 2, srcStride[1] = kWidth / 2;
        src[2] = frame.data() + kWidth * kHeight, srcStride[2] = kWidth / 2;
    } else {
        src[0] = frame.data(), srcStride[0] = kWidth * 2;
        src[1] = src[2] = nullptr, srcStride[1] = srcStride[2] = 0;
    }
    uint8_t* dst[1] = {out.data()};
    int dstStride[1] = {kWidth * 4};
    for (auto _ : state) {
        sws_scale(c, src, srcStride, 0, kHeight, dst, dstStride);
        benchmark::DoNotOptimize(out[0]);
    }
    sws_freeContext(c);
}

// 460800 bytes: the luma plane and two quarter-size chroma planes. YUY2 below packs two bytes per
// pixel, 614400 in all.
constexpr size_t kYv12Bytes = size_t{kWidth} * kHeight * 3 / 2;
constexpr size_t kYuy2Bytes = size_t{kWidth} * kHeight * 2;

void OursYv12(benchmark::State& s) { OursRender(s, MEDIASUBTYPE_YV12, kYv12Bytes); }
void SwscaleYv12(benchmark::State& s) { SwscaleConvert(s, AV_PIX_FMT_YUV420P, kYv12Bytes); }
void OursYuy2(benchmark::State& s) { OursRender(s, MEDIASUBTYPE_YUY2, kYuy2Bytes); }
void SwscaleYuy2(benchmark::State& s) { SwscaleConvert(s, AV_PIX_FMT_YUYV422, kYuy2Bytes); }
BENCHMARK(OursYv12);
BENCHMARK(SwscaleYv12);
BENCHMARK(OursYuy2);
BENCHMARK(SwscaleYuy2);

// ---- playback ----

const std::string& MoviePath() {
    // The result is kept for the life of the process, a failure as an empty string too, so the
    // encoder is not tried again. The process id in the folder name keeps runs at the same time
    // apart.
    static const std::string path = [] {
        const std::string folder = std::filesystem::temp_directory_path() / ("dshow_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const std::string out = folder + "/movie.avi";
        std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=size=640x360:rate=30",
                                         "-frames:v",
                                         std::to_string(kMovieFrames),
                                         "-c:v",
                                         "mpeg4",
                                         "-q:v",
                                         "3",
                                         "-f",
                                         "avi",
                                         out};
        // argv holds pointers into the strings of args, so args must stay unchanged until the
        // spawn; the closing null marks the end of the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return std::string();
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal counts as a failure, just like a non-zero exit code.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
    }();
    return path;
}

// Every read jumps a frame ahead: each frame is due as soon as it is decoded.
class RushingClock : public ClockSource {
public:
    // In units of 100 ns a frame at 30 per second lasts 333333.3; rounding up keeps the clock from
    // falling behind, as three reads give 1000002 against 1000000 for three frames.
    int64_t Now100ns() override { return now_ += 333334; }
    void Sleep(DWORD) override {}

private:
    // Atomic, so that reads from several threads each get a time of their own.
    std::atomic<int64_t> now_{int64_t{1} << 36};
};

void OursPlay(benchmark::State& state) {
    Start();
    if (MoviePath().empty()) {
        state.SkipWithError("ffmpeg cannot make the movie");
        return;
    }
    // Static because the platform keeps a pointer to it; time runs on from one run to the next.
    static RushingClock clock;
    SetClockSource(&clock);
    const std::u16string wide(MoviePath().begin(), MoviePath().end());
    for (auto _ : state) {
        void* made = nullptr;
        CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made);
        auto* graph = static_cast<IGraphBuilder*>(made);
        D_CMovieRender* r = CreateMovieRenderFilter(nullptr, nullptr);
        r->AddRef();
        // Added before RenderFile so that the graph finds this renderer already present when it
        // connects the video stream.
        graph->AddFilter(r, u"MovieRenderer");
        // Only S_OK passes: a partial render is also a success code in DirectShow, but would not
        // do here.
        if (graph->RenderFile(wide.c_str(), nullptr) != S_OK) {
            graph->Release();
            r->Release();
            state.SkipWithError("the graph cannot render the movie");
            break;
        }
        void* c = nullptr;
        graph->QueryInterface(IID_IMediaControl, &c);
        auto* control = static_cast<IMediaControl*>(c);
        // Run starts playback and does not wait for its end, so the loop below polls the renderer.
        // The reference taken above keeps r valid for this.
        control->Run();
        while (!r->IsEndOfStream()) std::this_thread::yield();
        control->Release();
        graph->Release();
        r->Release();
    }
    // Reached after a failed render too, so the platform is not left on the rushing clock.
    SetClockSource(nullptr);
    state.SetItemsProcessed(state.iterations() * kMovieFrames);
}

void FfmpegPlay(benchmark::State& state) {
    if (MoviePath().empty()) {
        state.SkipWithError("ffmpeg cannot make the movie");
        return;
    }
    for (auto _ : state) DecodeAndConvertWithFfmpeg(MoviePath(), kMovieWidth, kMovieHeight);
    state.SetItemsProcessed(state.iterations() * kMovieFrames);
}
// Wall-clock time, because the calling thread's processor time would miss work done on other
// threads.
BENCHMARK(OursPlay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FfmpegPlay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
