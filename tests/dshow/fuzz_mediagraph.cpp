// Bytes as a movie file through the platform's filter graph: RenderFile into
// the movie renderer, the paused first frame, a seek and a few frames.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/Time.h"

using namespace Platform;
using namespace VoDov;

namespace {

template <class T>
T* Query(IUnknown* object, const IID& id) {
    void* out = nullptr;
    return object->QueryInterface(id, &out) == S_OK ? static_cast<T*>(out) : nullptr;
}

// The graph's clock runs ten billion times faster than the wall, from the
// start of each input: a running graph hands its frames over as soon as they
// are decoded, whatever the file's frame times, instead of the harness
// sleeping through them. A damaged file's stamps spread its frames over hours
// or years, and a frame not yet due waits for the worker's next look, two
// milliseconds later: a real microsecond is nearly three hours of the movie's
// time.
class FastClock final : public ClockSource {
public:
    // Only while no graph runs: each input's graph reads its own clock.
    void Restart() { start_.store(WallNanoseconds()); }
    int64_t Now100ns() override {
        // One real nanosecond is 100,000,000 ticks of 100 ns. The clock stops
        // rather than wrap, some 90 seconds into an input.
        constexpr int64_t TicksPerNanosecond = 100000000;
        const int64_t ns = WallNanoseconds() - start_.load();
        return std::clamp<int64_t>(ns, 0, INT64_MAX / TicksPerNanosecond) * TicksPerNanosecond;
    }
    void Sleep(DWORD) override { sched_yield(); }

private:
    static int64_t WallNanoseconds() {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    }
    std::atomic<int64_t> start_{WallNanoseconds()};
};

// The movie renderer as the player makes it, telling the harness when the
// streaming thread hands over a sample or ends the stream, so that the
// harness waits on that instead of sleeping.
class WatchedRenderer final : public D_CMovieRender {
public:
    using D_CMovieRender::D_CMovieRender;

    HRESULT DoRenderSample(IMediaSample* sample) override {
        const HRESULT r = D_CMovieRender::DoRenderSample(sample);
        Signal();
        return r;
    }
    HRESULT EndOfStream() override {
        const HRESULT r = D_CMovieRender::EndOfStream();
        Signal();
        return r;
    }

    // The samples and ends handed over so far.
    uint64_t Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Waits (a little, at most) for a sample or the end of the stream after
    // the first `seen` events; the outcome does not matter, only that nothing
    // goes wrong on the way. The count is taken before the call that asks for
    // the sample: one handed over before the wait starts counts, instead of
    // the wait running out for a next one that a paused graph never sends.
    uint64_t Settle(uint64_t seen) {
        uint64_t now = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A stream already at its end hands over nothing more.
            if (!Ended())
                changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return events_ != seen || Ended(); });
            now = events_;
        }
        D_CAutoLock lock(&frameLock);
        newFrame = 0;
        return now;
    }

private:
    bool Ended() {
        D_CAutoLock lock(&renderLock_);
        return endOfStream_;
    }
    void Signal() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++events_;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t events_ = 0;
};

constexpr int64_t MaxPixels = int64_t{1} << 20;
constexpr size_t LargestBlock = size_t{8} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FastClock clock;
    static const std::string path = [] {
        StartBaseImageSystem();
        static const TestAudioDeviceConfig device;
        SetTestAudioDevice(&device);
        SetClockSource(&clock);
        // Pictures of a million pixels at most (4 MiB as the renderer's
        // XRGB), as the image readers' harnesses cap theirs: a header mutated
        // into a picture of millions of pixels costs every frame its
        // decoding, two conversions and fresh pages, and reaches nothing a
        // small one does not.
        SetMovieMaxPixels(MaxPixels);
        // And no single decoder block above twice such a picture's bytes: a
        // damaged header's claim of a table of tens of MiB otherwise has every
        // such input map and clear it.
        SetMediaLargestAllocation(LargestBlock);
        return "fuzz_mediagraph_" + std::to_string(getpid()) + ".bin";
    }();
    if (size > (1u << 22)) return 0;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    clock.Restart();
    void* made = nullptr;
    if (CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made) != S_OK) return 0;
    auto* graph = static_cast<IGraphBuilder*>(made);
    HRESULT result = S_OK;
    auto* renderer = new WatchedRenderer(nullptr, &result);
    if (result == S_OK) {
        renderer->AddRef();
        graph->AddFilter(renderer, u"MovieRenderer");
        const std::u16string wide(path.begin(), path.end());
        if (graph->RenderFile(wide.c_str(), nullptr) == S_OK) {
            auto* control = Query<IMediaControl>(graph, IID_IMediaControl);
            auto* seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking);
            uint64_t seen = renderer->Events();
            control->Pause();
            renderer->Settle(seen);
            LONGLONG duration = 0;
            seeking->GetDuration(&duration);
            LONGLONG middle = duration / 2;
            seen = renderer->Events();
            seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            renderer->Settle(seen);
            seen = renderer->Events();
            control->Run();
            seen = renderer->Settle(seen);
            renderer->Settle(seen);
            seeking->Release();
            control->Release();
        }
        graph->Release();
        renderer->Release();
    } else {
        graph->Release();
        delete renderer;
    }
    std::remove(path.c_str());
    return 0;
}
