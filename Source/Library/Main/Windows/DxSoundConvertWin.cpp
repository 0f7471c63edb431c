#include "Source/Library/Main/Windows/DxSoundConvertWin.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/AudioCodec.h"
#include "Source/Platform/Module.h"

namespace VoDov {

using namespace Platform;

namespace {

// The compression manager's entry points, looked up at start-up.
struct AcmTable {
    HMODULE module = nullptr;
    decltype(&acmFormatSuggest) formatSuggest = nullptr;
    decltype(&acmStreamOpen) streamOpen = nullptr;
    decltype(&acmStreamClose) streamClose = nullptr;
    decltype(&acmMetrics) metrics = nullptr;
    decltype(&acmStreamPrepareHeader) prepareHeader = nullptr;
    decltype(&acmStreamConvert) convert = nullptr;
    decltype(&acmStreamUnprepareHeader) unprepareHeader = nullptr;
    decltype(&acmStreamSize) streamSize = nullptr;
};
AcmTable Acm;

// A "fmt " chunk is read only this far.
constexpr int64_t kFormatReadLimit = 65536;
constexpr int32_t kChunkBytes = 2048;
constexpr int64_t kParkDistance = 10240;

struct AcmState {
    uint8_t* sourceFormat;  // the file's "fmt " chunk or a built MP3 format
    HACMSTREAM a;
    HACMSTREAM b;
    uint8_t* data;  // the compressed data
    int32_t dataSize;
    int64_t aOffset;
    int64_t totalSamples;  // -1 when unknown
    int64_t bOffset;
    int64_t bOutput;
    uint8_t* bBuffer;
    int64_t aOutput;      // output bytes A has produced
    int64_t lastOutput;   // of them, from the last step
    int64_t pending;      // start of the data a seek left in the buffer, -1 none
    int32_t chunkBytes;   // source bytes a step converts
};
static_assert(sizeof(AcmState) <= sizeof(SoundDecoder::state));

AcmState* StateOf(SoundDecoder* d) { return reinterpret_cast<AcmState*>(d->state); }

void SeekTo(SoundDecoder* d, int64_t position) { d->routines.Seek(d->stream, position, 0); }
int64_t ReadBytes(SoundDecoder* d, void* buffer, int64_t n) {
    if (n <= 0) return 0;
    return static_cast<int64_t>(d->routines.Read(buffer, 1, static_cast<size_t>(n), d->stream));
}
bool ReadExact(SoundDecoder* d, void* buffer, int64_t n) { return ReadBytes(d, buffer, n) == n; }

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

const WAVEFORMATEX* SourceFormatOf(const AcmState* s) {
    return reinterpret_cast<const WAVEFORMATEX*>(s->sourceFormat);
}

HACMSTREAM OpenStream(const AcmState* s, const SoundDecoder* d) {
    WAVEFORMATEX out{};
    std::memcpy(&out, &d->outFormat, sizeof out);
    HACMSTREAM stream = nullptr;
    if (Acm.streamOpen(&stream, nullptr, SourceFormatOf(s), &out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
        MMSYSERR_NOERROR)
        return nullptr;
    return stream;
}

void FreeState(AcmState* s) {
    if (s->a != nullptr) Acm.streamClose(s->a, 0);
    if (s->b != nullptr) Acm.streamClose(s->b, 0);
    if (s->sourceFormat != nullptr) FreeTagged(s->sourceFormat);
    if (s->data != nullptr) FreeTagged(s->data);
    if (s->bBuffer != nullptr) FreeTagged(s->bBuffer);
    std::memset(s, 0, sizeof *s);
}

// Converts up to `source` bytes at `offset` into `out` (at most `capacity`
// bytes); the output bytes, -1 on failure. *used gets the source bytes taken.
int64_t ConvertChunk(AcmState* s, HACMSTREAM stream, int64_t offset, uint8_t* out, int64_t capacity, int64_t* used) {
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = s->data + offset;
    h.cbSrcLength = static_cast<DWORD>(std::min<int64_t>(s->chunkBytes, s->dataSize - offset));
    h.pbDst = out;
    h.cbDstLength = static_cast<DWORD>(capacity);
    if (Acm.prepareHeader(stream, &h, 0) != MMSYSERR_NOERROR) return -1;
    MMRESULT result = Acm.convert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
    Acm.unprepareHeader(stream, &h, 0);
    if (result != MMSYSERR_NOERROR) return -1;
    *used = h.cbSrcLengthUsed;
    return h.cbDstLengthUsed;
}

// The rest of the set-up shared by compressed WAVE and MP3: the output
// format, the data in memory and the two streams.
int FinishSetup(SoundDecoder* d, AcmState* s) {
    WAVEFORMATEX out{};
    out.wFormatTag = WAVE_FORMAT_PCM;
    if (Acm.formatSuggest(nullptr, SourceFormatOf(s), &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) !=
        MMSYSERR_NOERROR)
        return -1;
    std::memcpy(&d->outFormat, &out, sizeof out);
    if (d->outFormat.blockAlign == 0) return -1;
    if (d->dataSize < 0 || d->dataSize > 0x7FFFFFFF) return -1;
    s->data = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(d->dataSize) + 1, __FILE__, __LINE__));
    if (s->data == nullptr) return -1;
    SeekTo(d, d->dataStart);
    // Only what the stream holds counts as data.
    s->dataSize = static_cast<int32_t>(ReadBytes(d, s->data, d->dataSize));
    d->dataSize = s->dataSize;
    s->a = OpenStream(s, d);
    s->b = OpenStream(s, d);
    if (s->a == nullptr || s->b == nullptr) return -1;
    s->chunkBytes = std::max<int32_t>(kChunkBytes, SourceFormatOf(s)->nBlockAlign);
    s->pending = -1;
    return 0;
}

// ---- the MPEG audio frame scan ----

struct FrameScan {
    int64_t firstFrame = -1;
    int64_t end = 0;  // end of the last frame
    int64_t samples = 0;
    SndConvMp3FrameHeader first{};
};

}  // namespace

int SndConv_ParseMp3FrameHeader(const uint8_t* bytes, SndConvMp3FrameHeader* header) {
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return -2;
    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    if (versionBits == 1 || layerBits == 0) return -1;
    SndConvMp3FrameHeader h{};
    h.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    h.layer = 3 - layerBits;  // 0 layer I, 1 layer II, 2 layer III
    h.bitrateIndex = bytes[2] >> 4;
    h.rateIndex = (bytes[2] >> 2) & 3;
    h.padding = (bytes[2] >> 1) & 1;
    if (h.bitrateIndex == 15 || h.rateIndex == 3) return -1;
    h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    h.rate = kRates[h.version][h.rateIndex];
    h.bitrate = kBitrates[h.version == 0 ? 0 : 1][h.layer][h.bitrateIndex];
    if (h.layer == 0) {
        h.samples = 384;
        h.frameLength = (12000 * h.bitrate / h.rate + h.padding) * 4;
    } else if (h.layer == 1 || h.version == 0) {
        h.samples = 1152;
        h.frameLength = 144000 * h.bitrate / h.rate + h.padding;
    } else {
        h.samples = 576;
        h.frameLength = 72000 * h.bitrate / h.rate + h.padding;
    }
    if (h.bitrate == 0) h.frameLength = 0;
    *header = h;
    return 0;
}

namespace {

// One pass over the frames of [from, audioEnd): -1 on a broken frame or a
// change of format in the second pass.
int ScanFrames(const uint8_t* bytes, int64_t from, int64_t audioEnd, int pass, int wantRate, FrameScan* scan,
               int* highestRate, int* highestChannels) {
    int64_t at = from;
    *scan = FrameScan{};
    for (;;) {
        // The sync: 0xFF, then a byte of at least 0xE0 (consumed either way).
        bool synced = false;
        while (at + 1 < audioEnd) {
            uint8_t first = bytes[at++];
            uint8_t second = bytes[at++];
            if (first == 0xFF && second >= 0xE0) {
                synced = true;
                break;
            }
        }
        if (!synced || at + 2 > audioEnd) return 0;
        const uint8_t head[4] = {0xFF, bytes[at - 1], bytes[at], bytes[at + 1]};
        at += 2;
        SndConvMp3FrameHeader h{};
        if (SndConv_ParseMp3FrameHeader(head, &h) != 0 || h.frameLength == 0) return -1;
        const int64_t start = at - 4;
        const int64_t next = start + h.frameLength;
        if (pass == 0) {
            *highestRate = std::max(*highestRate, h.rate);
            *highestChannels = std::max(*highestChannels, h.channels);
        }
        const bool counts = pass == 0 || scan->firstFrame >= 0 || h.rate == wantRate;
        if (counts) {
            if (scan->firstFrame < 0) {
                scan->firstFrame = start;
                scan->first = h;
            } else if (pass == 1 && (h.rate != scan->first.rate || h.channels != scan->first.channels)) {
                return -1;
            }
            scan->samples += h.samples;
            scan->end = std::min(next, audioEnd);
        }
        if (next >= audioEnd) return 0;
        at = next;
    }
}

}  // namespace

// ---- compressed WAVE ----

int SndConv_SetupAcm(SoundDecoder* d) {
    if (Acm.module == nullptr) return -1;
    AcmState* s = StateOf(d);
    std::memset(s, 0, sizeof *s);
    uint8_t head[12];
    if (!ReadExact(d, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    uint8_t chunk[8];
    if (!ReadExact(d, chunk, 8)) return -1;
    if (std::memcmp(chunk, "bext", 4) == 0) {
        d->routines.Seek(d->stream, U32(chunk + 4) + (U32(chunk + 4) & 1), 1);
        if (!ReadExact(d, chunk, 8)) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const int64_t fmtSize = U32(chunk + 4);
    if (fmtSize < 16 || fmtSize > kFormatReadLimit) return -1;
    d->fmtPosition = d->routines.Tell(d->stream);
    d->fmtSize = fmtSize;
    const int64_t room = std::max<int64_t>(fmtSize, 18);
    s->sourceFormat = static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(room), __FILE__, __LINE__));
    if (s->sourceFormat == nullptr) return -1;
    if (!ReadExact(d, s->sourceFormat, fmtSize)) {
        FreeState(s);
        return -1;
    }
    auto* format = reinterpret_cast<WAVEFORMATEX*>(s->sourceFormat);
    if (fmtSize == 16) {
        if (format->nChannels != 0) format->wBitsPerSample = static_cast<WORD>(format->nBlockAlign / format->nChannels * 8);
        format->cbSize = 0;
    }
    // The extra bytes claimed never reach past what was read.
    format->cbSize = static_cast<WORD>(std::min<int64_t>(format->cbSize, room - 18));
    if (fmtSize & 1) d->routines.Seek(d->stream, 1, 1);
    for (;;) {
        if (!ReadExact(d, chunk, 8)) {
            FreeState(s);
            return -1;
        }
        const uint32_t size = U32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            d->dataStart = d->routines.Tell(d->stream);
            d->dataSize = size;
            break;
        }
        if (d->routines.Seek(d->stream, static_cast<int64_t>(size) + (size & 1), 1) != 0) {
            FreeState(s);
            return -1;
        }
    }
    if (FinishSetup(d, s) != 0) {
        FreeState(s);
        return -1;
    }
    d->outCapacity = d->outFormat.avgBytesPerSec;
    s->bBuffer = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(d->outCapacity), __FILE__, __LINE__));
    if (s->bBuffer == nullptr) {
        FreeState(s);
        return -1;
    }
    s->totalSamples = -1;
    d->kind = SOUNDDECODER_ACM;
    return 0;
}

// ---- MP3 ----

int SndConv_SetupMp3Acm(SoundDecoder* d) {
    if (Acm.module == nullptr) return -1;
    AcmState* s = StateOf(d);
    std::memset(s, 0, sizeof *s);
    d->routines.Seek(d->stream, 0, 2);
    const int64_t size = d->routines.Tell(d->stream);
    SeekTo(d, 0);
    if (size < 4 || size > 0x7FFFFFFF) return -1;
    auto* bytes = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(size), __FILE__, __LINE__));
    if (bytes == nullptr) return -1;
    const int64_t got = ReadBytes(d, bytes, size);
    int64_t tagEnd = 0;
    if (got >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        tagEnd = ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F)) + 10;
        if (bytes[3] == 4 && (bytes[5] & 0x10) != 0) tagEnd += 10;
    }
    int64_t audioEnd = got;
    if (got > 128 && std::memcmp(bytes + got - 128, "TAG", 3) == 0) audioEnd = got - 128;
    FrameScan scan;
    int highestRate = 0;
    int highestChannels = 0;
    int result = tagEnd < audioEnd ? ScanFrames(bytes, tagEnd, audioEnd, 0, 0, &scan, &highestRate, &highestChannels)
                                   : -1;
    if (result == 0)
        result = ScanFrames(bytes, tagEnd, audioEnd, 1, highestRate, &scan, &highestRate, &highestChannels);
    FreeTagged(bytes);
    if (result != 0 || scan.firstFrame < 0) return -1;

    // The MPEG layer-3 format of the first frame.
    DWORD formatBytes = 0;
    Acm.metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatBytes);
    formatBytes = std::max<DWORD>(formatBytes, 30);
    s->sourceFormat = static_cast<uint8_t*>(AllocTaggedZeroed(formatBytes, __FILE__, __LINE__));
    if (s->sourceFormat == nullptr) return -1;
    auto* f = reinterpret_cast<WAVEFORMATEX*>(s->sourceFormat);
    f->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f->nChannels = static_cast<WORD>(scan.first.channels);
    f->nSamplesPerSec = static_cast<DWORD>(scan.first.rate);
    f->nAvgBytesPerSec = static_cast<DWORD>(scan.first.bitrate * 1000 / 8);
    f->nBlockAlign = 1;
    f->wBitsPerSample = 0;
    f->cbSize = 12;
    uint8_t* extra = s->sourceFormat + 18;
    // ID, flags (32 bits: the padding bit, then the channel count), block
    // size (the frame length), frames per block, codec delay.
    const uint16_t layout[6] = {1, static_cast<uint16_t>(scan.first.padding | scan.first.channels << 8), 0,
                                static_cast<uint16_t>(scan.first.frameLength), 1, 700};
    std::memcpy(extra, layout, sizeof layout);
    d->dataStart = scan.firstFrame;
    d->dataSize = scan.end - scan.firstFrame;
    if (FinishSetup(d, s) != 0) {
        FreeState(s);
        return -1;
    }
    d->outCapacity = static_cast<int64_t>(d->outFormat.avgBytesPerSec) * 4 / 3;
    s->bBuffer = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(d->outCapacity), __FILE__, __LINE__));
    if (s->bBuffer == nullptr) {
        FreeState(s);
        return -1;
    }
    s->totalSamples = scan.samples;
    d->kind = SOUNDDECODER_ACM;
    return 0;
}

// ---- decoding ----

int SndConv_ConvertAcm(SoundDecoder* d) {
    AcmState* s = StateOf(d);
    if (s->pending >= 0) {
        // What a seek left in the buffer comes first.
        const int64_t rest = s->lastOutput - s->pending;
        std::memmove(d->outBuffer, d->outBuffer + s->pending, static_cast<size_t>(rest));
        s->pending = -1;
        s->lastOutput = rest;
        d->outWaiting = rest;
        if (rest > 0) return 0;
    }
    // Park B a little before the loop-back position, so that a jump back
    // swaps streams instead of decoding from the start.
    if (d->loopBackBytes != s->bOutput) {
        if (d->loopBackBytes < s->bOutput) {
            Acm.streamClose(s->b, 0);
            s->b = OpenStream(s, d);
            s->bOffset = 0;
            s->bOutput = 0;
        }
        if (s->b != nullptr && s->bOutput < d->loopBackBytes - kParkDistance && s->bOffset < s->dataSize) {
            int64_t used = 0;
            const int64_t room = std::min(d->outCapacity, d->loopBackBytes - s->bOutput);
            const int64_t made = ConvertChunk(s, s->b, s->bOffset, s->bBuffer, room, &used);
            if (made >= 0) {
                s->bOffset += used;
                s->bOutput += made;
            }
        }
    }
    int64_t made = 0;
    int64_t used = 0;
    if (s->aOffset >= s->dataSize) {
        // The decoder may still hold the end of the data.
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof h;
        h.pbDst = d->outBuffer;
        h.cbDstLength = static_cast<DWORD>(d->outCapacity);
        Acm.prepareHeader(s->a, &h, 0);
        made = Acm.convert(s->a, &h, 0) == MMSYSERR_NOERROR ? h.cbDstLengthUsed : 0;
        Acm.unprepareHeader(s->a, &h, 0);
    } else {
        made = ConvertChunk(s, s->a, s->aOffset, d->outBuffer, d->outCapacity, &used);
        if (made < 0) made = 0;
        s->aOffset += used;
        if (made == 0 && used == 0) s->aOffset = s->dataSize;
    }
    if (made <= 0) {
        s->aOffset = s->dataSize;
        s->lastOutput = 0;
        return -1;
    }
    s->aOutput += made;
    s->lastOutput = made;
    d->outWaiting = made;
    return 0;
}

int SndConv_SeekAcm(SoundDecoder* d, int64_t sample) {
    AcmState* s = StateOf(d);
    const int64_t target = sample * d->outFormat.blockAlign;
    s->pending = -1;
    if (target < s->aOutput - s->lastOutput) {
        if (target < s->bOutput || s->b == nullptr) {
            Acm.streamClose(s->a, 0);
            s->a = OpenStream(s, d);
            s->aOffset = 0;
            s->aOutput = 0;
        } else {
            // B stands before the target: it takes over, and a new B starts.
            std::swap(s->a, s->b);
            s->aOffset = s->bOffset;
            s->aOutput = s->bOutput;
            Acm.streamClose(s->b, 0);
            s->b = OpenStream(s, d);
            s->bOffset = 0;
            s->bOutput = 0;
        }
        s->lastOutput = 0;
        if (s->a == nullptr) return -1;
    }
    // Decode and drop until the target lies in the buffer.
    while (target >= s->aOutput) {
        if (SndConv_ConvertAcm(d) != 0) {
            d->outWaiting = 0;
            return 0;
        }
    }
    s->pending = target - (s->aOutput - s->lastOutput);
    return 0;
}

int64_t SndConv_GetDecodedSizeAcm(SoundDecoder* d) {
    AcmState* s = StateOf(d);
    if (s->totalSamples >= 0) return s->totalSamples * d->outFormat.blockAlign;
    DWORD out = 0;
    if (s->a == nullptr || Acm.streamSize(s->a, static_cast<DWORD>(s->dataSize), &out, ACM_STREAMSIZEF_SOURCE) !=
                               MMSYSERR_NOERROR)
        return 0;
    return out;
}

int SndConv_CloseAcm(SoundDecoder* d) {
    FreeState(StateOf(d));
    return 0;
}

// ---- start-up and the framework's entries ----

int SndConv_InitAcm() {
    if (Acm.module != nullptr) return 0;
    HMODULE module = LoadLibraryA("msacm32.dll");
    if (module == nullptr) return -1;
    AcmTable t;
    t.module = module;
    t.formatSuggest = reinterpret_cast<decltype(t.formatSuggest)>(GetProcAddress(module, "acmFormatSuggest"));
    t.streamOpen = reinterpret_cast<decltype(t.streamOpen)>(GetProcAddress(module, "acmStreamOpen"));
    t.streamClose = reinterpret_cast<decltype(t.streamClose)>(GetProcAddress(module, "acmStreamClose"));
    t.metrics = reinterpret_cast<decltype(t.metrics)>(GetProcAddress(module, "acmMetrics"));
    t.prepareHeader = reinterpret_cast<decltype(t.prepareHeader)>(GetProcAddress(module, "acmStreamPrepareHeader"));
    t.convert = reinterpret_cast<decltype(t.convert)>(GetProcAddress(module, "acmStreamConvert"));
    t.unprepareHeader =
        reinterpret_cast<decltype(t.unprepareHeader)>(GetProcAddress(module, "acmStreamUnprepareHeader"));
    t.streamSize = reinterpret_cast<decltype(t.streamSize)>(GetProcAddress(module, "acmStreamSize"));
    if (t.formatSuggest == nullptr || t.streamOpen == nullptr || t.streamClose == nullptr || t.metrics == nullptr ||
        t.prepareHeader == nullptr || t.convert == nullptr || t.unprepareHeader == nullptr ||
        t.streamSize == nullptr) {
        FreeLibrary(module);
        return -1;
    }
    Acm = t;
    return 0;
}

int SndConv_TerminateAcm() {
    if (Acm.module != nullptr) FreeLibrary(Acm.module);
    Acm = AcmTable{};
    return 0;
}

int InitializeSoundConvertersWin() {
    SndConv_InitAcm();
    return 0;
}

int TerminateSoundConvertersWin() { return SndConv_TerminateAcm(); }

int OpenPlatformSoundDecoder(SoundDecoder* decoder, int32_t disableBits) {
    if (decoder == nullptr) return -1;
    // Each failed attempt leaves the stream at its start. The filter graph
    // and the media framework have no counterpart here.
    if (!(disableBits & SOUND_DISABLE_ACM)) {
        if (SndConv_SetupAcm(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    if (!(disableBits & SOUND_DISABLE_MP3_ACM)) {
        if (SndConv_SetupMp3Acm(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    if (!(disableBits & SOUND_DISABLE_MF)) SeekTo(decoder, 0);
    return -1;
}

int DecodePlatformSoundBlock(SoundDecoder* d) { return d->kind == SOUNDDECODER_ACM ? SndConv_ConvertAcm(d) : -1; }

int SeekPlatformSoundDecoder(SoundDecoder* d, int64_t sample) {
    return d->kind == SOUNDDECODER_ACM ? SndConv_SeekAcm(d, sample) : -1;
}

int64_t GetPlatformDecodedSize(SoundDecoder* d) {
    return d->kind == SOUNDDECODER_ACM ? SndConv_GetDecodedSizeAcm(d) : 0;
}

int ClosePlatformSoundDecoder(SoundDecoder* d) { return d->kind == SOUNDDECODER_ACM ? SndConv_CloseAcm(d) : 0; }

}  // namespace VoDov
