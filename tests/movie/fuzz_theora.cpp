// Opens the bytes as an Ogg Theora movie, steps a few frames forward and
// back, converts the pictures and closes. The decode thread is stepped by the
// waits, so a run is deterministic.
#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (StartBaseImageSystem(), true);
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
