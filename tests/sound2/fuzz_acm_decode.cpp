// Opens arbitrary bytes with only the compression manager's decoders on
// (compressed WAVE and MP3), decodes in odd blocks, seeks back and forth and
// decodes the whole stream. The filter-graph and media-framework readers that
// follow them in the chain are fuzzed by the sound_decode target, which runs
// the whole chain.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VoDov;
    static const bool started = [] {
        // Refused files are logged: formatted as ever, but not appended to a
        // log file that grows with every input.
        SetLogEnabled(0);
        return InitializeSoundConverters() == 0;
    }();
    (void)started;
    if (size > (1u << 22)) return 0;
    SoundWholeDecodeLimit = int64_t{64} << 20;
    MemoryStreamRecord* stream = CreateMemoryStream(data, static_cast<int32_t>(size));
    if (stream == nullptr) return 0;
    const StreamRoutines* routines = GetMemoryStreamFunctions();
    SoundDecoder decoder{};
    const int32_t ownDecoders = SOUND_DISABLE_WAVE | SOUND_DISABLE_OGGVORBIS | SOUND_DISABLE_OPUS |
                                SOUND_DISABLE_MP3_DSHOW | SOUND_DISABLE_MF;
    if (OpenSoundDecoder(&decoder, routines, reinterpret_cast<StreamHandle>(stream), ownDecoders, 2, 0) == 0) {
        int64_t total = GetDecodedSize(&decoder);
        // A loop position makes the second stream park.
        SetDecoderLoopBytes(&decoder, 3000);
        std::vector<uint8_t> block(4099);
        int64_t decoded = 0;
        // Odd block sizes from 1 to 4099 bytes; the step stays below 4099.
        for (int64_t step = 1; decoded < (int64_t{4} << 20); step = (step * 3 + 1) % 4099) {
            int64_t n = step + 1;
            int64_t got = DecodeSoundBlock(&decoder, block.data(), n);
            decoded += got;
            if (got < n) break;
        }
        int64_t samples = decoder.outFormat.blockAlign ? total / decoder.outFormat.blockAlign : 0;
        SeekSoundDecoder(&decoder, 3000);
        DecodeSoundBlock(&decoder, block.data(), 333);
        SeekSoundDecoder(&decoder, samples / 2);
        DecodeSoundBlock(&decoder, block.data(), 333);
        SeekSoundDecoder(&decoder, 1);
        DecodeSoundBlock(&decoder, block.data(), 17);
        void* whole = nullptr;
        int64_t wholeSize = 0;
        SoundWaveFormat format{};
        if (DecodeWholeSound(&decoder, &format, &whole, &wholeSize) == 0) FreeTagged(whole);
        CloseSoundDecoder(&decoder);
    }
    routines->Close(reinterpret_cast<StreamHandle>(stream));
    return 0;
}
