// Opens a sound decoder on arbitrary bytes, decodes in odd blocks, seeks and
// decodes the whole stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VoDov;
    // Refused files are logged: formatted as ever, but not appended to a log
    // file that grows with every input.
    static const int quiet = SetLogEnabled(0);
    (void)quiet;
    if (size > (1u << 24)) return 0;
    // The whole decode reserves the length the stream states, which a
    // damaged rate or size field makes tens of megabytes for a few kilobytes
    // of sound; the sanitizer maps and poisons every such block afresh. Past
    // 1 MiB the decode is refused, which is a path of its own.
    SoundWholeDecodeLimit = int64_t{1} << 20;
    MemoryStreamRecord* stream = CreateMemoryStream(data, static_cast<int32_t>(size));
    if (stream == nullptr) return 0;
    const StreamRoutines* routines = GetMemoryStreamFunctions();
    SoundDecoder decoder{};
    // The last byte picks the Ogg reader, as a movie's sound would.
    int32_t variant = size > 0 && (data[size - 1] & 1) ? 1 : 0;
    if (OpenSoundDecoder(&decoder, routines, reinterpret_cast<StreamHandle>(stream), 0, 2, variant) == 0) {
        int64_t total = GetDecodedSize(&decoder);
        int64_t start = 0;
        int64_t end = 0;
        GetLoopArea(&decoder, &start, &end);
        std::vector<uint8_t> block(4099);
        int64_t decoded = 0;
        // Odd block sizes from 1 to 4099 bytes; the step stays below 4099. The
        // first 16 KiB meet every size class and refill the decoder's output
        // several times; decoding on only repeats that (a short input of a
        // rich format decodes to megabytes), and the whole decode below still
        // reads the length the stream states.
        for (int64_t step = 1; decoded < (int64_t{16} << 10); step = (step * 3 + 1) % 4099) {
            int64_t n = step + 1;
            int64_t got = DecodeSoundBlock(&decoder, block.data(), n);
            decoded += got;
            if (got < n) break;
        }
        int64_t samples = decoder.outFormat.blockAlign ? total / decoder.outFormat.blockAlign : 0;
        SeekSoundDecoder(&decoder, samples / 2);
        // A block cut short met the end of the stream: one that holds less
        // than it states was just decoded to its end looking for its middle,
        // and a seek past the stated end would decode it all once more.
        if (DecodeSoundBlock(&decoder, block.data(), 333) == 333) {
            SeekSoundDecoder(&decoder, samples + 5);
            DecodeSoundBlock(&decoder, block.data(), 17);
        }
        void* whole = nullptr;
        int64_t wholeSize = 0;
        SoundWaveFormat format{};
        if (DecodeWholeSound(&decoder, &format, &whole, &wholeSize) == 0) FreeTagged(whole);
        CloseSoundDecoder(&decoder);
    }
    routines->Close(reinterpret_cast<StreamHandle>(stream));
    return 0;
}
