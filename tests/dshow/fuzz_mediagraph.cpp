// Bytes as a movie file through the platform's filter graph: RenderFile into
// the movie renderer, the paused first frame, a seek and a few frames.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"

using namespace Platform;
using namespace VoDov;

namespace {

template <class T>
T* Query(IUnknown* object, const IID& id) {
    void* out = nullptr;
    return object->QueryInterface(id, &out) == S_OK ? static_cast<T*>(out) : nullptr;
}

// Waits a little for the streaming thread; the outcome does not matter, only
// that nothing goes wrong on the way.
void Settle(D_CMovieRender* renderer) {
    for (int i = 0; i < 50; ++i) {
        {
            D_CAutoLock lock(&renderer->frameLock);
            if (renderer->newFrame) {
                renderer->newFrame = 0;
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        StartBaseImageSystem();
        static const TestAudioDeviceConfig device;
        SetTestAudioDevice(&device);
        return "fuzz_mediagraph_" + std::to_string(getpid()) + ".bin";
    }();
    if (size > (1u << 22)) return 0;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    void* made = nullptr;
    if (CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made) != S_OK) return 0;
    auto* graph = static_cast<IGraphBuilder*>(made);
    D_CMovieRender* renderer = CreateMovieRenderFilter(nullptr, nullptr);
    if (renderer != nullptr) {
        renderer->AddRef();
        graph->AddFilter(renderer, u"MovieRenderer");
        const std::u16string wide(path.begin(), path.end());
        if (graph->RenderFile(wide.c_str(), nullptr) == S_OK) {
            auto* control = Query<IMediaControl>(graph, IID_IMediaControl);
            auto* seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking);
            control->Pause();
            Settle(renderer);
            LONGLONG duration = 0;
            seeking->GetDuration(&duration);
            LONGLONG middle = duration / 2;
            seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            Settle(renderer);
            control->Run();
            Settle(renderer);
            Settle(renderer);
            seeking->Release();
            control->Release();
        }
    }
    graph->Release();
    if (renderer != nullptr) renderer->Release();
    std::remove(path.c_str());
    return 0;
}
