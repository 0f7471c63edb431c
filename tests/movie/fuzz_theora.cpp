// Opens the bytes as an Ogg Theora movie, steps a few frames forward and
// back, converts the pictures and closes. The decode thread is stepped by the
// waits, so a run is deterministic.
#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Platform/Time.h"

using namespace VoDov;

namespace {

// The steps run on the caller's thread, so the decode thread's idle sleeps
// (a millisecond at each pause and wait) would only stall the run: the clock
// moves instead of sleeping.
class StepClock final : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now; }
    void Sleep(Platform::DWORD milliseconds) override { now += int64_t{milliseconds} * 10000; }
    int64_t now = int64_t{1} << 36;
};

bool Start() {
    StartBaseImageSystem();
    // Never destroyed: a decoder thread may still wait on the clock while the
    // program's static objects are torn down.
    static StepClock& clock = *new StepClock;
    Platform::SetClockSource(&clock);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > (1u << 24)) return 0;
    TheoraManualStepping = 1;
    MemoryStreamRecord* memory = CreateMemoryStream(data, static_cast<int32_t>(size));
    const StreamHandle stream = reinterpret_cast<StreamHandle>(memory);
    TheoraDecoder* d = Theora_OpenMovie(GetMemoryStreamFunctions(), stream, 4, 1, 0);
    if (d != nullptr) {
        const int frames = d->frameCount;
        AdvanceTheoraFrames(d, 1);
        GetTheoraFrameImage(d);
        AdvanceTheoraFrames(d, frames > 3 ? 3 : 1);
        GetTheoraFrameImage(d);
        SeekTheoraFrame(d, frames - 1);
        GetTheoraFrameImage(d);
        SeekTheoraFrame(d, 1);
        GetTheoraFrameImage(d);
        Theora_SeekTime(d, 500000);
        DecodeTheoraFrameImage(d, 1, 1, 1, 0);
        CloseTheoraMovie(d);
    }
    GetMemoryStreamFunctions()->Close(stream);
    return 0;
}
