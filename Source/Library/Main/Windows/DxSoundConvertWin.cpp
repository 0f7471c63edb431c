/*
 * Decodes sound files to PCM through Windows: the Audio Compression Manager (ACM) for compressed
 * WAVE and MP3, a DirectShow graph for MP3, and the Media Foundation source reader.
 * OpenPlatformSoundDecoder tries them in that order; the one that succeeds sets `kind`, and the
 * decode, seek, size and close entries switch on it. Each path lays its own struct over the same
 * bytes of `state`, so a decoder belongs to one path until it is closed. Decoding leaves PCM in
 * `outBuffer` and its length in `outWaiting`. The ACM path needs SndConv_InitAcm to have run
 * first.
 */
#include "Source/Library/Main/Windows/DxSoundConvertWin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxSoundConvertWinFilter.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/AudioCodec.h"
#include "Source/Platform/Module.h"

namespace VoDov {

using namespace Platform;

namespace {

// The compression manager's entry points, looked up at start-up.
struct AcmTable {
    // Non-null means that the whole table is filled; the ACM set-ups test just this before calling
    // through the pointers.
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
// The usual size of one conversion step; FinishSetup raises it for formats with larger blocks.
constexpr int32_t kChunkBytes = 2048;
// In output bytes: how far before the loop-back position stream B stops being advanced.
constexpr int64_t kParkDistance = 10240;

// Lives in the raw bytes of SoundDecoder::state, so no constructor runs: set-up clears it with
// memset and FreeState returns it to zeros. Two streams decode the same data independently: A
// feeds the output, B waits near the loop-back position.
struct AcmState {
    uint8_t* sourceFormat;  // the file's "fmt " chunk or a built MP3 format
    HACMSTREAM a;
    // Null when reopening it failed; a seek back then restarts A from the beginning instead of
    // swapping.
    HACMSTREAM b;
    uint8_t* data;  // the compressed data
    // The bytes really read from the stream, which can be fewer than the header claims.
    int32_t dataSize;
    // Next source byte for A. Once it reaches dataSize, decoding turns to flushing what the codec
    // still holds.
    int64_t aOffset;
    int64_t totalSamples;  // -1 when unknown
    // Source bytes B has taken and, below, output bytes it has made; both go back to 0 when B is
    // reopened.
    int64_t bOffset;
    int64_t bOutput;
    // Receives B's output, which is thrown away: B decodes just to bring its codec forward.
    uint8_t* bBuffer;
    int64_t aOutput;      // output bytes A has produced
    int64_t lastOutput;   // of them, from the last step
    int64_t pending;      // start of the data a seek left in the buffer, -1 none
    int32_t chunkBytes;   // source bytes a step converts
};
// The struct overlays a fixed byte array, so outgrowing it has to stop the build rather than
// overwrite the memory behind.
static_assert(sizeof(AcmState) <= sizeof(SoundDecoder::state));

AcmState* StateOf(SoundDecoder* d) { return reinterpret_cast<AcmState*>(d->state); }

// Origin 0 counts from the start of the stream, as in fseek; the direct Seek calls below use 1 for
// the current position and 2 for the end.
void SeekTo(SoundDecoder* d, int64_t position) { d->routines.Seek(d->stream, position, 0); }
// Asks for n items of one byte, so a short read returns the count that arrived.
int64_t ReadBytes(SoundDecoder* d, void* buffer, int64_t n) {
    if (n <= 0) return 0;
    return static_cast<int64_t>(d->routines.Read(buffer, 1, static_cast<size_t>(n), d->stream));
}
bool ReadExact(SoundDecoder* d, void* buffer, int64_t n) { return ReadBytes(d, buffer, n) == n; }

// Little-endian, as RIFF stores its sizes: 24 08 00 00 (hex) gives 2084. The top byte is made
// unsigned first, because a value of 128 or more shifted by 24 would run into the sign bit of an
// int.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

const WAVEFORMATEX* SourceFormatOf(const AcmState* s) {
    return reinterpret_cast<const WAVEFORMATEX*>(s->sourceFormat);
}

// Opens a codec stream from the source format to d->outFormat, so both must be filled in before.
// Callers feed a new stream from offset 0 of the data. Returns null on failure.
HACMSTREAM OpenStream(const AcmState* s, const SoundDecoder* d) {
    WAVEFORMATEX out{};
    std::memcpy(&out, &d->outFormat, sizeof out);
    HACMSTREAM stream = nullptr;
    // The non-realtime flag lets ACM accept a conversion that it could not promise to finish in
    // real time.
    if (Acm.streamOpen(&stream, nullptr, SourceFormatOf(s), &out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
        MMSYSERR_NOERROR)
        return nullptr;
    return stream;
}

// Frees whatever the set-up got as far as making and zeroes the record, so a second call does
// nothing. It closes streams through the ACM table, which means that decoders must be closed
// before SndConv_TerminateAcm empties it.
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
    // The last step is shorter: with 5000 bytes of data and an offset of 4096, 904 bytes go in.
    h.cbSrcLength = static_cast<DWORD>(std::min<int64_t>(s->chunkBytes, s->dataSize - offset));
    h.pbDst = out;
    h.cbDstLength = static_cast<DWORD>(capacity);
    if (Acm.prepareHeader(stream, &h, 0) != MMSYSERR_NOERROR) return -1;
    // With this flag ACM converts whole source blocks and leaves a partial one alone.
    // cbSrcLengthUsed then tells the caller where the next step has to start.
    MMRESULT result = Acm.convert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
    // Done before the result is looked at, since a prepared header has to be given back even when
    // the conversion failed.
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
    // Just the tag of `out` is fixed, so ACM chooses the channels, rate and bit depth for this
    // source. A source format that no installed codec handles fails here.
    if (Acm.formatSuggest(nullptr, SourceFormatOf(s), &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) !=
        MMSYSERR_NOERROR)
        return -1;
    std::memcpy(&d->outFormat, &out, sizeof out);
    // Seeks turn samples into bytes with this value, so a format without it is refused.
    if (d->outFormat.blockAlign == 0) return -1;
    // Sizes and offsets are kept in 32-bit fields from here on.
    if (d->dataSize < 0 || d->dataSize > 0x7FFFFFFF) return -1;
    // Only what the stream holds counts as data, so a size claimed past the
    // stream's end takes no more room than the bytes that are there.
    d->routines.Seek(d->stream, 0, 2);
    const int64_t present = std::max<int64_t>(0, d->routines.Tell(d->stream) - d->dataStart);
    const int64_t held = std::min(d->dataSize, present);
    // The extra byte keeps the request above zero when the file holds no data.
    s->data = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(held) + 1, __FILE__, __LINE__));
    if (s->data == nullptr) return -1;
    SeekTo(d, d->dataStart);
    // The count that arrived replaces the claimed size in both records, so that decoding stops at
    // the last byte present.
    s->dataSize = static_cast<int32_t>(ReadBytes(d, s->data, held));
    d->dataSize = s->dataSize;
    s->a = OpenStream(s, d);
    s->b = OpenStream(s, d);
    // Whichever stream did open is closed by the caller's FreeState, as are the buffers made
    // above.
    if (s->a == nullptr || s->b == nullptr) return -1;
    // A step must hold at least one whole block, or the block-aligned conversion would take
    // nothing. A block of 4096 bytes raises the step from 2048 to 4096.
    s->chunkBytes = std::max<int32_t>(kChunkBytes, SourceFormatOf(s)->nBlockAlign);
    s->pending = -1;
    return 0;
}

// ---- the MPEG audio frame scan ----

struct FrameScan {
    // -1 until a frame has been counted; the caller takes that as no MP3.
    int64_t firstFrame = -1;
    int64_t end = 0;  // end of the last frame
    int64_t samples = 0;
    SndConvMp3FrameHeader first{};
};

}  // namespace

// Decodes a four-byte MPEG audio frame header. Returns -2 without the 11 sync bits, -1 for a
// reserved field value, and 0 with *header filled; a failure leaves *header as it was. FF FB 90 00
// is MPEG-1 layer III, 128 kbit/s, 44100 Hz, two channels, 1152 samples, with a length of 144000 *
// 128 / 44100 = 417 bytes.
int SndConv_ParseMp3FrameHeader(const uint8_t* bytes, SndConvMp3FrameHeader* header) {
    // In kbit/s, indexed by MPEG-1 or later, then by layer, then by the header's index. Index 15
    // is refused before the lookup, so 15 entries are enough.
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    // Indexed by h.version (0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5), then by the rate index, of which 3 is
    // refused.
    static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return -2;
    const int versionBits = (bytes[1] >> 3) & 3;
    const int layerBits = (bytes[1] >> 1) & 3;
    // Both patterns are reserved. Layer bits of 0 would also give layer 3 below, one past the end
    // of the bitrate table.
    if (versionBits == 1 || layerBits == 0) return -1;
    SndConvMp3FrameHeader h{};
    h.version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
    h.layer = 3 - layerBits;  // 0 layer I, 1 layer II, 2 layer III
    h.bitrateIndex = bytes[2] >> 4;
    h.rateIndex = (bytes[2] >> 2) & 3;
    h.padding = (bytes[2] >> 1) & 1;
    if (h.bitrateIndex == 15 || h.rateIndex == 3) return -1;
    // Mode 3 is mono; the other three modes carry two channels.
    h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    h.rate = kRates[h.version][h.rateIndex];
    h.bitrate = kBitrates[h.version == 0 ? 0 : 1][h.layer][h.bitrateIndex];
    if (h.layer == 0) {
        h.samples = 384;
        h.frameLength = (12000 * h.bitrate / h.rate + h.padding) * 4;
    } else if (h.layer == 1 || h.version == 0) {
        // Layer II in all versions and MPEG-1 layer III: 1152 samples / 8 bits * 1000 makes the
        // 144000 of the next line.
        h.samples = 1152;
        h.frameLength = 144000 * h.bitrate / h.rate + h.padding;
    } else {
        // Layer III of the later versions has half the samples per frame, hence 72000. 64 kbit/s
        // at 22050 Hz gives 208 bytes.
        h.samples = 576;
        h.frameLength = 72000 * h.bitrate / h.rate + h.padding;
    }
    // Bitrate index 0 is the free format, whose length the header does not tell. 0 marks it as
    // unknown, where the formulas would have left just the padding.
    if (h.bitrate == 0) h.frameLength = 0;
    *header = h;
    return 0;
}

namespace {

// One pass over the frames of [from, audioEnd): -1 on a broken frame or a
// change of format in the second pass.
int ScanFrames(const uint8_t* bytes, int64_t from, int64_t audioEnd, int pass, int wantRate, FrameScan* scan,
               int* highestRate, int* highestChannels) {
    // Moves by computed frame lengths: after a frame the search for sync resumes exactly where
    // that frame ends.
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
        // Running out of bytes before a full header ends the pass without an error; whether it
        // found a frame shows in firstFrame.
        if (!synced || at + 2 > audioEnd) return 0;
        const uint8_t head[4] = {0xFF, bytes[at - 1], bytes[at], bytes[at + 1]};
        at += 2;
        SndConvMp3FrameHeader h{};
        // A free-format header parses but has length 0, and without a length the next frame cannot
        // be located.
        if (SndConv_ParseMp3FrameHeader(head, &h) != 0 || h.frameLength == 0) return -1;
        const int64_t start = at - 4;
        const int64_t next = start + h.frameLength;
        if (pass == 0) {
            *highestRate = std::max(*highestRate, h.rate);
            *highestChannels = std::max(*highestChannels, h.channels);
        }
        // Pass 0 counts all frames and learns the highest rate. Pass 1 starts counting at the
        // first frame of that rate: for frames at 22050, 44100 and 44100 Hz it begins with the
        // second.
        const bool counts = pass == 0 || scan->firstFrame >= 0 || h.rate == wantRate;
        if (counts) {
            if (scan->firstFrame < 0) {
                scan->firstFrame = start;
                scan->first = h;
            } else if (pass == 1 && (h.rate != scan->first.rate || h.channels != scan->first.channels)) {
                // A single source format is handed to ACM for the whole sound, so a later change
                // of rate or channels rules this path out.
                return -1;
            }
            scan->samples += h.samples;
            // A last frame cut short by the end of the file ends where the audio does, while its
            // samples are counted in full.
            scan->end = std::min(next, audioEnd);
        }
        if (next >= audioEnd) return 0;
        at = next;
    }
}

}  // namespace

// ---- compressed WAVE ----

int SndConv_SetupAcm(SoundDecoder* d) {
    // Reads the chunks in file order from the stream's current position, which must be the start
    // of the file: an optional bext, then fmt, then others up to data. A failure leaves nothing
    // allocated, but the stream stays where reading stopped.
    if (Acm.module == nullptr) return -1;
    AcmState* s = StateOf(d);
    std::memset(s, 0, sizeof *s);
    uint8_t head[12];
    if (!ReadExact(d, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return -1;
    uint8_t chunk[8];
    if (!ReadExact(d, chunk, 8)) return -1;
    if (std::memcmp(chunk, "bext", 4) == 0) {
        // RIFF pads chunks to an even length, and the stored size leaves the pad byte out: a size
        // of 603 skips 604 bytes.
        d->routines.Seek(d->stream, U32(chunk + 4) + (U32(chunk + 4) & 1), 1);
        if (!ReadExact(d, chunk, 8)) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const int64_t fmtSize = U32(chunk + 4);
    if (fmtSize < 16 || fmtSize > kFormatReadLimit) return -1;
    d->fmtPosition = d->routines.Tell(d->stream);
    d->fmtSize = fmtSize;
    // The chunk is used as a WAVEFORMATEX of 18 bytes. A 16-byte chunk lacks the last field,
    // cbSize, which still needs memory behind it.
    const int64_t room = std::max<int64_t>(fmtSize, 18);
    s->sourceFormat = static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(room), __FILE__, __LINE__));
    if (s->sourceFormat == nullptr) return -1;
    if (!ReadExact(d, s->sourceFormat, fmtSize)) {
        FreeState(s);
        return -1;
    }
    auto* format = reinterpret_cast<WAVEFORMATEX*>(s->sourceFormat);
    if (fmtSize == 16) {
        // The bit depth is worked out from the block size here: a block of 4 bytes with 2 channels
        // gives 16. Zero channels would divide by zero, so the field is then left as read.
        if (format->nChannels != 0) format->wBitsPerSample = static_cast<WORD>(format->nBlockAlign / format->nChannels * 8);
        format->cbSize = 0;
    }
    // The extra bytes claimed never reach past what was read.
    format->cbSize = static_cast<WORD>(std::min<int64_t>(format->cbSize, room - 18));
    if (fmtSize & 1) d->routines.Seek(d->stream, 1, 1);
    // Skips chunks up to the data chunk. A file without one ends the loop through the failed read
    // of the next chunk head.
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
    // One second of PCM, which is also the most that one step may write.
    d->outCapacity = d->outFormat.avgBytesPerSec;
    s->bBuffer = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(d->outCapacity), __FILE__, __LINE__));
    if (s->bBuffer == nullptr) {
        FreeState(s);
        return -1;
    }
    // No samples are counted for a WAVE file; its decoded size is asked of ACM instead.
    s->totalSamples = -1;
    d->kind = SOUNDDECODER_ACM;
    return 0;
}

// ---- MP3 ----

int SndConv_SetupMp3Acm(SoundDecoder* d) {
    // An MP3 file has no header that ACM could use, so the source format is built from its first
    // counted frame. The whole file is loaded for the frame scan and freed again; FinishSetup then
    // reads just the span of frames that was found.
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
        // ID3v2 stores its size seven bits to a byte and leaves its own ten-byte header out. Size
        // bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio is looked for from byte 267.
        tagEnd = ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F)) + 10;
        // Version 2.4 may add a ten-byte footer, announced by this flag and not part of the stored
        // size.
        if (bytes[3] == 4 && (bytes[5] & 0x10) != 0) tagEnd += 10;
    }
    int64_t audioEnd = got;
    // An ID3v1 tag is the last 128 bytes of the file and begins with TAG.
    if (got > 128 && std::memcmp(bytes + got - 128, "TAG", 3) == 0) audioEnd = got - 128;
    FrameScan scan;
    int highestRate = 0;
    int highestChannels = 0;
    // Two passes are needed because the rate at which counting starts is known only after all
    // frames have been seen.
    int result = tagEnd < audioEnd ? ScanFrames(bytes, tagEnd, audioEnd, 0, 0, &scan, &highestRate, &highestChannels)
                                   : -1;
    if (result == 0)
        result = ScanFrames(bytes, tagEnd, audioEnd, 1, highestRate, &scan, &highestRate, &highestChannels);
    FreeTagged(bytes);
    if (result != 0 || scan.firstFrame < 0) return -1;

    // The MPEG layer-3 format of the first frame.
    DWORD formatBytes = 0;
    Acm.metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatBytes);
    // 30 is the 18 bytes of WAVEFORMATEX plus the 12 bytes of layer-3 fields written below. It
    // also covers a metrics call that left the size at 0.
    formatBytes = std::max<DWORD>(formatBytes, 30);
    s->sourceFormat = static_cast<uint8_t*>(AllocTaggedZeroed(formatBytes, __FILE__, __LINE__));
    if (s->sourceFormat == nullptr) return -1;
    auto* f = reinterpret_cast<WAVEFORMATEX*>(s->sourceFormat);
    f->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f->nChannels = static_cast<WORD>(scan.first.channels);
    f->nSamplesPerSec = static_cast<DWORD>(scan.first.rate);
    // From kbit/s to bytes per second: 128 becomes 16000.
    f->nAvgBytesPerSec = static_cast<DWORD>(scan.first.bitrate * 1000 / 8);
    // A block of one byte lets the data be cut anywhere, so conversion steps need not match frame
    // borders.
    f->nBlockAlign = 1;
    f->wBitsPerSample = 0;
    f->cbSize = 12;
    uint8_t* extra = s->sourceFormat + 18;
    // ID, flags (32 bits: the padding bit, then the channel count), block
    // size (the frame length), frames per block, codec delay.
    const uint16_t layout[6] = {1, static_cast<uint16_t>(scan.first.padding | scan.first.channels << 8), 0,
                                static_cast<uint16_t>(scan.first.frameLength), 1, 700};
    std::memcpy(extra, layout, sizeof layout);
    // The data runs from the first counted frame to the end of the last one, which keeps the tags
    // at both ends away from the codec.
    d->dataStart = scan.firstFrame;
    d->dataSize = scan.end - scan.firstFrame;
    if (FinishSetup(d, s) != 0) {
        FreeState(s);
        return -1;
    }
    // A third more than one second of PCM: at 176400 bytes per second this is 235200.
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
    // Puts the next block of A's output in outBuffer, after moving B on by at most one step.
    // Returns -1 when nothing more comes out.
    AcmState* s = StateOf(d);
    if (s->pending >= 0) {
        // What a seek left in the buffer comes first.
        const int64_t rest = s->lastOutput - s->pending;
        std::memmove(d->outBuffer, d->outBuffer + s->pending, static_cast<size_t>(rest));
        s->pending = -1;
        // aOutput is left alone, so aOutput - lastOutput is still the sound position of the
        // buffer's first byte. Seeks rely on that.
        s->lastOutput = rest;
        d->outWaiting = rest;
        if (rest > 0) return 0;
    }
    // Park B a little before the loop-back position, so that a jump back
    // swaps streams instead of decoding from the start.
    if (d->loopBackBytes != s->bOutput) {
        // A stream cannot run backwards, so a B that stands past the new loop-back position starts
        // again from the beginning of the data.
        if (d->loopBackBytes < s->bOutput) {
            Acm.streamClose(s->b, 0);
            s->b = OpenStream(s, d);
            s->bOffset = 0;
            s->bOutput = 0;
        }
        // One step per call spreads the cost of parking over normal decoding. For a loop-back at
        // 100000 bytes B moves on while its output is below 89760.
        if (s->b != nullptr && s->bOutput < d->loopBackBytes - kParkDistance && s->bOffset < s->dataSize) {
            int64_t used = 0;
            // Limited to the distance left, so that B cannot run past the loop-back position and
            // have to start over.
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
        // No source is set: the call just empties what the codec has buffered.
        h.cbStruct = sizeof h;
        h.pbDst = d->outBuffer;
        h.cbDstLength = static_cast<DWORD>(d->outCapacity);
        Acm.prepareHeader(s->a, &h, 0);
        made = Acm.convert(s->a, &h, 0) == MMSYSERR_NOERROR ? h.cbDstLengthUsed : 0;
        Acm.unprepareHeader(s->a, &h, 0);
    } else {
        made = ConvertChunk(s, s->a, s->aOffset, d->outBuffer, d->outCapacity, &used);
        // A failed conversion is handled like one without output and ends the sound.
        if (made < 0) made = 0;
        s->aOffset += used;
        if (made == 0 && used == 0) s->aOffset = s->dataSize;
    }
    // No output means the end. With the offset at the end of the data, later calls go straight to
    // the flush; an empty lastOutput keeps seeks from taking the old buffer for valid PCM.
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

// Streams only run forwards, so a target behind the buffered block needs a stream that stands
// earlier: B when it is at or before the target, otherwise A opened again. From there it decodes
// up to the target. Returns -1 for a negative sample or when A could not be opened.
int SndConv_SeekAcm(SoundDecoder* d, int64_t sample) {
    AcmState* s = StateOf(d);
    // A sample before the start is no place in the sound; one far past the
    // end stays past it.
    if (sample < 0) return -1;
    const int64_t target = HeldProduct64(sample, d->outFormat.blockAlign);
    s->pending = -1;
    // The difference is where the block in outBuffer begins. A target inside that block costs no
    // decoding, and a later one is reached from where A stands.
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
        // The buffer holds nothing from the stream that is A now, so its block counts as empty.
        s->lastOutput = 0;
        if (s->a == nullptr) return -1;
    }
    // Decode and drop until the target lies in the buffer.
    while (target >= s->aOutput) {
        // The sound ended before the target. The seek still succeeds, with nothing waiting and A
        // at its end.
        if (SndConv_ConvertAcm(d) != 0) {
            d->outWaiting = 0;
            return 0;
        }
    }
    // With 4-byte frames, sample 1000 is byte 4000. If A has made 4608 bytes, all in the last
    // step, pending becomes 4000 and the next decode moves the remaining 608 bytes to the front.
    s->pending = target - (s->aOutput - s->lastOutput);
    return 0;
}

// In bytes. An MP3 answers from its frame scan: 100 frames of 1152 samples with 4-byte frames make
// 460800. For a WAVE file ACM estimates the size from the source length, and a failure reads as 0.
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
    // A second call keeps the table that is already loaded.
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
    // The table is taken over complete or not at all, so the code that calls through it has no
    // single pointers to test.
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
    // With the module pointer null again, the ACM set-ups return -1 until the next
    // SndConv_InitAcm.
    Acm = AcmTable{};
    return 0;
}

// Reports success even without ACM: its two set-ups then fail and the open goes on to the other
// paths.
int InitializeSoundConvertersWin() {
    SndConv_InitAcm();
    return 0;
}

int TerminateSoundConvertersWin() { return SndConv_TerminateAcm(); }

// ---- MP3 through a filter graph ------------------------------------------------

namespace {

// The whole sound, decoded during set-up; decoding later just copies from it. While pcm is set,
// readOffset <= filled <= capacity holds.
struct DShowState {
    uint8_t* pcm;
    int32_t capacity;
    int32_t filled;
    int32_t readOffset;
};
static_assert(sizeof(DShowState) <= sizeof(SoundDecoder::state));

DShowState* DShowOf(SoundDecoder* d) { return reinterpret_cast<DShowState*>(d->state); }

// What a graph set-up made, released in one place whatever step failed.
struct GraphParts {
    uint8_t* file = nullptr;
    D_CMemStream* stream = nullptr;
    D_CMemReader* reader = nullptr;
    IBaseFilter* nullRenderer = nullptr;
    IGraphBuilder* graph = nullptr;
    D_CSampleGrabber* grabber = nullptr;
    IMediaFilter* mediaFilter = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;

    // Interfaces queried from the graph go first, and the memory they depend on goes last: the
    // reader before the stream object, and that before the file bytes. Any member may still be
    // null, depending on the step that failed.
    ~GraphParts() {
        if (event != nullptr) event->Release();
        if (control != nullptr) control->Release();
        if (mediaFilter != nullptr) mediaFilter->Release();
        // The graph holds the filters it was given; it goes first.
        if (graph != nullptr) graph->Release();
        if (grabber != nullptr) grabber->Release();
        if (nullRenderer != nullptr) nullRenderer->Release();
        if (reader != nullptr) reader->Release();
        delete stream;
        if (file != nullptr) FreeTagged(file);
    }
};

// Returns -1 so that a failing step can log its reason and leave in one statement.
int Fail(const char16_t* text) {
    LogWideText(text);
    return -1;
}

// With all counts at 0 a later decode finds nothing left and returns -1.
void FreePcm(DShowState* s) {
    if (s->pcm != nullptr) FreeTagged(s->pcm);
    s->pcm = nullptr;
    s->filled = s->capacity = s->readOffset = 0;
}

int FailFreeingPcm(DShowState* s, const char16_t* text) {
    FreePcm(s);
    return Fail(text);
}

// Goes through the run-time API table; without CoCreateInstance there, the class is reported as
// not registered.
HRESULT CreateComObject(const CLSID& classId, const IID& interfaceId, void** result) {
    *result = nullptr;
    EnsureWinAPITable();
    if (WinAPI.CoCreateInstanceFunc == nullptr) return REGDB_E_CLASSNOTREG;
    return WinAPI.CoCreateInstanceFunc(classId, nullptr, CLSCTX_ALL, interfaceId, result);
}

// The interface carries its own reference, which the caller must release. Null stands for a null
// object as well as for an interface it does not have.
template <class T>
T* Query(IUnknown* object, const IID& id) {
    void* out = nullptr;
    if (object == nullptr || object->QueryInterface(id, &out) != S_OK) return nullptr;
    return static_cast<T*>(out);
}

// The renderer the graph chose: the first filter with an input pin and no
// output pin. Its input is disconnected at both ends, and the pin that fed
// it goes to the null renderer instead.
bool SwapRendererForNull(IGraphBuilder* graph, IBaseFilter* nullRenderer) {
    IEnumFilters* filters = nullptr;
    if (graph->EnumFilters(&filters) != S_OK || filters == nullptr) return false;
    bool done = false;
    IBaseFilter* f = nullptr;
    DWORD got = 0;
    while (!done && filters->Next(1, &f, &got) == S_OK && got == 1) {
        IEnumPins* pins = nullptr;
        IPin* input = nullptr;
        bool hasOutput = false;
        if (f->EnumPins(&pins) == S_OK && pins != nullptr) {
            IPin* p = nullptr;
            DWORD n = 0;
            while (pins->Next(1, &p, &n) == S_OK && n == 1) {
                PIN_DIRECTION dir = PINDIR_INPUT;
                p->QueryDirection(&dir);
                if (dir == PINDIR_OUTPUT) hasOutput = true;
                // The first input pin keeps its reference for the reconnection below; the other
                // pins are released at once.
                if (dir == PINDIR_INPUT && input == nullptr) {
                    input = p;
                } else {
                    p->Release();
                }
            }
            pins->Release();
        }
        if (input != nullptr && !hasOutput) {
            IPin* feeder = nullptr;
            IPin* nullInput = nullptr;
            IEnumPins* nullPins = nullptr;
            if (input->ConnectedTo(&feeder) == S_OK && feeder != nullptr &&
                nullRenderer->EnumPins(&nullPins) == S_OK && nullPins != nullptr) {
                DWORD n = 0;
                nullPins->Next(1, &nullInput, &n);
                nullPins->Release();
                // Disconnect frees one pin only, so both ends are told. Otherwise the feeding pin
                // would still count as connected and refuse the null renderer.
                graph->Disconnect(input);
                graph->Disconnect(feeder);
                // With no media type given, the two pins settle on one themselves.
                done = nullInput != nullptr && graph->ConnectDirect(feeder, nullInput, nullptr) == S_OK;
                if (nullInput != nullptr) nullInput->Release();
            }
            if (feeder != nullptr) feeder->Release();
            // The first renderer found decides: if it cannot be exchanged, the search ends with
            // false after the references still held are released.
            if (!done) {
                input->Release();
                f->Release();
                filters->Release();
                return false;
            }
        }
        if (input != nullptr) input->Release();
        f->Release();
    }
    filters->Release();
    return done;
}

}  // namespace

// Appends one decoded sample to the PCM buffer, which grows by 1 MiB when
// it is full; a failed growth drops the buffer and every later sample.
HRESULT SndConv_Mp3GrabberCallback(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, void* context) {
    // Runs for the samples passing the grabber while the graph runs. It returns S_OK even when
    // memory ran out, so the graph plays to its end and the set-up learns of the loss from the
    // null pcm.
    auto* d = static_cast<SoundDecoder*>(context);
    DShowState* s = DShowOf(d);
    if (s->pcm == nullptr) return S_OK;
    BYTE* bytes = nullptr;
    sample->GetPointer(&bytes);
    const int64_t length = sample->GetActualDataLength();
    if (length <= 0 || bytes == nullptr) return S_OK;
    if (s->filled + length > s->capacity) {
        // Grows by 1 MiB or by the shortfall if that is larger. With a capacity of 5000000,
        // 4999000 filled and a sample of 4608, the new capacity is 6048576. Growth past the 32-bit
        // range counts as a failed allocation.
        const int64_t grown = s->capacity + std::max<int64_t>(1048576, s->filled + length - s->capacity);
        auto* bigger = grown <= 0x7FFFFFFF ? static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(grown), __FILE__, __LINE__))
                                           : nullptr;
        if (bigger == nullptr) {
            FreeTagged(s->pcm);
            s->pcm = nullptr;
            return S_OK;
        }
        std::memcpy(bigger, s->pcm, static_cast<size_t>(s->filled));
        FreeTagged(s->pcm);
        s->pcm = bigger;
        s->capacity = static_cast<int32_t>(grown);
    }
    std::memcpy(s->pcm + s->filled, bytes, static_cast<size_t>(length));
    s->filled += static_cast<int32_t>(length);
    return S_OK;
}

// Decodes a whole MP3 at once: a memory reader feeds a graph that runs through the sample grabber,
// and the callback gathers the PCM. The graph is built and its output format checked before the
// callback and buffer are set, and only then is it run. GraphParts releases the graph on every
// return; the PCM buffer is not part of it and is freed separately on failure.
int SndConv_SetupMp3DirectShow(SoundDecoder* d) {
    GraphParts g;
    DShowState* s = DShowOf(d);
    std::memset(s, 0, sizeof *s);
    // The whole file, in memory.
    d->routines.Seek(d->stream, 0, 2);
    const int64_t size = d->routines.Tell(d->stream);
    SeekTo(d, 0);
    // Keeps the first buffer, ten times the file size, within 32 bits; the limit is 214748364
    // bytes.
    if (size <= 0 || size > 0x7FFFFFFF / 10) return -1;
    g.file = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(size), __FILE__, __LINE__));
    if (g.file == nullptr || !ReadExact(d, g.file, size)) return -1;

    g.stream = CreateMemStream(g.file, size, 0, 0xFFFFFFFFu);
    if (g.stream == nullptr) return Fail(u"MP3変換用 D_CMemStream の作成に失敗しました");
    D_CMediaType streamType;
    streamType.majortype = MEDIATYPE_Stream;
    streamType.subtype = MEDIASUBTYPE_MPEG1Audio;
    HRESULT r = S_OK;
    g.reader = CreateMemReaderFilter(g.stream, &streamType, &r);
    if (g.reader == nullptr) return Fail(u"MP3変換用 D_CMemReader の作成に失敗しました");

    void* made = nullptr;
    if (CreateComObject(CLSID_NullRenderer, IID_IBaseFilter, &made) != S_OK || made == nullptr) {
        // Creation fails on a thread where COM has not been started, so it is started here and the
        // creation tried once more.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (CreateComObject(CLSID_NullRenderer, IID_IBaseFilter, &made) != S_OK || made == nullptr)
            return Fail(u"MP3変換用 NullRender の作成に失敗しました");
    }
    g.nullRenderer = static_cast<IBaseFilter*>(made);
    if (CreateComObject(CLSID_FilterGraph, IID_IGraphBuilder, &made) != S_OK || made == nullptr)
        return Fail(u"MP3変換用 IGraphBuilder の作成に失敗しました");
    g.graph = static_cast<IGraphBuilder*>(made);

    g.grabber = CreateSampleGrabberFilter(nullptr, &r);
    if (g.grabber == nullptr) return Fail(u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
    // Accepting nothing but PCM makes the graph put a decoder in front of the grabber.
    D_CMediaType pcmType;
    pcmType.majortype = MEDIATYPE_Audio;
    pcmType.subtype = MEDIASUBTYPE_PCM;
    if (g.grabber->SetAcceptType(&pcmType) != S_OK)
        return Fail(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");

    // Added before Render, because the graph tries filters it already holds when it looks for a
    // way to connect the reader.
    if (g.graph->AddFilter(g.grabber, u"SampleGrabber") != S_OK)
        return Fail(u"サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (g.graph->AddFilter(g.reader, u"MemFile") != S_OK)
        return Fail(u"メモリファイルフィルタのグラフへの追加に失敗しました");
    if (g.graph->Render(g.reader->GetPin(0)) != S_OK) return Fail(u"グラフの構築に失敗しました");
    if (g.graph->AddFilter(g.nullRenderer, u"File Renderer") != S_OK)
        return Fail(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    // The renderer that Render chose would play the sound aloud. The null renderer discards the
    // samples after the grabber has passed them on.
    if (!SwapRendererForNull(g.graph, g.nullRenderer))
        return Fail(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    D_CMediaType connected;
    if (g.grabber->GetConnectedType(&connected) != S_OK)
        return Fail(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    if (!(connected.formattype == FORMAT_WaveFormatEx) || connected.cbFormat < 16 || connected.pbFormat == nullptr)
        return Fail(u"サポート外のストリームフォーマットです。");
    WAVEFORMATEX format{};
    // The format block may be the 16-byte kind without cbSize. Copying no more than it holds
    // leaves the rest of `format` at zero.
    std::memcpy(&format, connected.pbFormat, std::min<size_t>(sizeof format, connected.cbFormat));
    if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0)
        return Fail(u"サポート外のオーディオフォーマットです。");
    d->outFormat.formatTag = WAVE_FORMAT_PCM;
    d->outFormat.channels = format.nChannels;
    d->outFormat.samplesPerSec = format.nSamplesPerSec;
    d->outFormat.avgBytesPerSec = format.nAvgBytesPerSec;
    d->outFormat.blockAlign = format.nBlockAlign;
    // Derived from the block size: 4 bytes over 2 channels give 16 bits.
    d->outFormat.bitsPerSample = static_cast<uint16_t>(format.nBlockAlign * 8 / format.nChannels);
    if (d->outFormat.blockAlign == 0) return Fail(u"サポート外のオーディオフォーマットです。");

    if (g.grabber->SetSampleCallback(SndConv_Mp3GrabberCallback, d) != S_OK)
        return Fail(u"コールバック関数を設定できません");
    // A first guess at the decoded size: 3000000 bytes of MP3 get 30000000. The callback enlarges
    // it when the sound needs more, and it must exist before Run, since samples are dropped while
    // pcm is null.
    s->capacity = static_cast<int32_t>(size * 10);
    s->pcm = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(s->capacity), __FILE__, __LINE__));
    if (s->pcm == nullptr) return Fail(u"PCMデータを格納するメモリ領域の確保に失敗しました");

    g.mediaFilter = Query<IMediaFilter>(g.graph, IID_IMediaFilter);
    if (g.mediaFilter == nullptr) return FailFreeingPcm(s, u"IMediaFilter の取得に失敗しました");
    // Without a reference clock the graph runs as fast as it can decode instead of at playing
    // speed.
    g.mediaFilter->SetSyncSource(nullptr);
    g.control = Query<IMediaControl>(g.graph, IID_IMediaControl);
    if (g.control == nullptr) return FailFreeingPcm(s, u"IMediaControl の取得に失敗しました");
    g.event = Query<IMediaEvent>(g.graph, IID_IMediaEvent);
    if (g.event == nullptr) return FailFreeingPcm(s, u"IMediaEvent の取得に失敗しました");
    g.control->Run();
    for (;;) {
        LONG code = 0;
        // Waits in slices of 100 ms, so that window messages are still handled during a long
        // conversion. A slice that times out does not return S_OK and the loop goes round again.
        const HRESULT waited = g.event->WaitForCompletion(100, &code);
        if (waited == S_OK) {
            if (code == EC_COMPLETE) break;
            if (code == EC_ERRORABORT || code == EC_USERABORT) {
                g.control->Stop();
                return FailFreeingPcm(s, u"MP3変換の途中でエラーが発生しました");
            }
        }
        if (ProcessWindowMessages() != 0) {
            g.control->Stop();
            return FailFreeingPcm(s, u"MP3変換の途中でソフトが終了しました");
        }
    }
    // Stopped before the buffer is looked at, so that the filters are done delivering samples.
    g.control->Stop();
    // The callback dropped the buffer because it could not grow; the samples gathered up to then
    // are gone too.
    if (s->pcm == nullptr) return Fail(u"PCMデータを格納するメモリ領域の再確保に失敗しました");
    d->kind = SOUNDDECODER_MP3_DSHOW;
    d->outCapacity = d->outFormat.avgBytesPerSec;
    d->dataSize = s->filled;
    return 0;
}

// Hands out up to one second from the decoded sound. At its end nothing is left to copy and -1 is
// returned.
int SndConv_ConvertMp3DirectShow(SoundDecoder* d) {
    DShowState* s = DShowOf(d);
    const int64_t n = std::min<int64_t>(d->outCapacity, s->filled - s->readOffset);
    if (n <= 0) return -1;
    std::memcpy(d->outBuffer, s->pcm + s->readOffset, static_cast<size_t>(n));
    s->readOffset += static_cast<int32_t>(n);
    d->outWaiting = n;
    return 0;
}

// Just moves the read offset. The target is held within the sound: a sample before the start lands
// on 0, and one past the end makes the next decode return -1.
int SndConv_SeekMp3DirectShow(SoundDecoder* d, int64_t sample) {
    DShowState* s = DShowOf(d);
    const int64_t offset = std::clamp<int64_t>(HeldProduct64(sample, d->outFormat.blockAlign), 0, s->filled);
    s->readOffset = static_cast<int32_t>(offset);
    d->outPosition = offset;
    d->outWaiting = 0;
    return 0;
}

int SndConv_CloseMp3DirectShow(SoundDecoder* d) {
    FreePcm(DShowOf(d));
    return 0;
}

// ---- The media framework's source reader ---------------------------------------

namespace {

// Holds COM references in plain pointers, so ReleaseReader has to give them back before the record
// is cleared. The bytes of sampleBuffer from readOffset up to filled are decoded and not yet
// handed out.
struct MFState {
    IMFSourceReader* reader;
    IMFMediaType* pcmType;
    WAVEFORMATEX format;
    D_SoundConvertMFByteStream* byteStream;
    int64_t duration;  // 100-ns units
    uint8_t* sampleBuffer;
    int32_t capacity;
    int32_t readOffset;
    int32_t filled;
    // The open's first read, handed out as the first read of the stream
    // instead of reopening the reader to read it again.
    bool firstKept;
    DWORD firstFlags;
    LONGLONG firstTime;
    IMFSample* firstSample;
    // A seek to the start is owed to the reader: it is started over at the
    // next read or seek, so that one that nothing reads after (a whole decode
    // of a sound that states no length, a close) opens nothing.
    bool startOver;
};
static_assert(sizeof(MFState) <= sizeof(SoundDecoder::state));

MFState* MFOf(SoundDecoder* d) { return reinterpret_cast<MFState*>(d->state); }

// Shared by all decoders: once MFStartup has succeeded, later set-ups do not call it again.
bool MFStarted = false;

// A sample position in the reader's 100 ns units. A seek may name any sample
// a damaged header makes possible: the product saturates instead of
// overflowing.
int64_t SampleTime(int64_t sample, uint32_t samplesPerSec) {
    // Rounds towards zero: at 44100 Hz sample 44100 is 10000000 and sample 1 is 226. The rate must
    // not be zero.
    const __int128 time = static_cast<__int128>(sample) * 10000000 / samplesPerSec;
    if (time > INT64_MAX) return INT64_MAX;
    if (time < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(time);
}

// Lets the open's first read go unread.
void DropFirstRead(MFState* s) {
    if (s->firstSample != nullptr) s->firstSample->Release();
    s->firstSample = nullptr;
    s->firstKept = false;
}

// The next sample of the reader: the open's first read while it is kept.
HRESULT NextSample(MFState* s, DWORD* flags, LONGLONG* time, IMFSample** sample) {
    // A start-over that is owed waits while the first read is kept, since that read already is the
    // start of the sound. The caller owns the sample it gets and releases it.
    if (!s->firstKept) {
        if (s->startOver) {
            s->startOver = false;
            s->reader->SetCurrentPosition(GUID_NULL, 0);
        }
        return s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, flags, time, sample);
    }
    *flags = s->firstFlags;
    *time = s->firstTime;
    *sample = s->firstSample;
    // The reference has passed to the caller; clearing it here keeps ReleaseReader from giving it
    // back a second time.
    s->firstSample = nullptr;
    s->firstKept = false;
    return S_OK;
}

// Leaves the sample buffer and the wave format in place, because a failed read closes and reopens
// the reader in the middle of decoding. The byte stream is closed after the reader that reads from
// it has been released.
void ReleaseReader(MFState* s) {
    DropFirstRead(s);
    s->startOver = false;
    if (s->pcmType != nullptr) s->pcmType->Release();
    if (s->reader != nullptr) s->reader->Release();
    if (s->byteStream != nullptr) {
        s->byteStream->Close();
        s->byteStream->Release();
    }
    s->pcmType = nullptr;
    s->reader = nullptr;
    s->byteStream = nullptr;
}

// The reader's current PCM type and its wave format.
bool ReadCurrentFormat(MFState* s) {
    IMFMediaType* current = nullptr;
    if (s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &current) != S_OK || current == nullptr)
        return false;
    // The old type is given up only once the new one is in hand, so a failed query keeps the
    // former.
    if (s->pcmType != nullptr) s->pcmType->Release();
    s->pcmType = current;
    WAVEFORMATEX* format = nullptr;
    UINT size = 0;
    if (WinAPI.MFCreateWaveFormatExFromMFMediaTypeFunc(current, &format, &size, 0) != S_OK || format == nullptr)
        return false;
    std::memcpy(&s->format, format, sizeof s->format);
    // The framework's block, back to its task allocator.
    if (WinAPI.CoTaskMemFreeFunc != nullptr) WinAPI.CoTaskMemFreeFunc(format);
    return true;
}

// The byte stream and the reader over the decoder's stream, set to PCM.
bool OpenReader(SoundDecoder* d, MFState* s) {
    // Also used to reopen during decoding. On failure the parts made so far stay in `s`, and the
    // caller has to run ReleaseReader.
    d->routines.Seek(d->stream, 0, 2);
    const int64_t size = d->routines.Tell(d->stream);
    SeekTo(d, 0);
    s->byteStream = CreateSoundConvertMFByteStream(&d->routines, d->stream, size);
    if (s->byteStream == nullptr) return false;
    if (WinAPI.MFCreateSourceReaderFromByteStreamFunc(s->byteStream, nullptr, &s->reader) != S_OK ||
        s->reader == nullptr)
        return false;
    IMFMediaType* type = nullptr;
    if (WinAPI.MFCreateMediaTypeFunc(&type) != S_OK || type == nullptr) return false;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    // Asking for PCM makes the source reader load a decoder for the file's own format.
    const HRESULT set = s->reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, type);
    type->Release();
    if (set != S_OK || !ReadCurrentFormat(s)) return false;
    s->reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, TRUE);
    return true;
}

}  // namespace

// Opens the reader, notes the duration, reads one sample and takes the output format from what the
// reader then reports. Failures after the opening go through ReleaseReader, so nothing stays
// allocated when -1 is returned.
int SndConv_SetupMediaFoundation(SoundDecoder* d) {
    EnsureWinAPITable();
    if (WinAPI.MFStartupFunc == nullptr || WinAPI.MFCreateSourceReaderFromByteStreamFunc == nullptr ||
        WinAPI.MFCreateMediaTypeFunc == nullptr || WinAPI.MFCreateWaveFormatExFromMFMediaTypeFunc == nullptr ||
        WinAPI.MFCreateAttributesFunc == nullptr || WinAPI.MFCreateAsyncResultFunc == nullptr ||
        WinAPI.MFInvokeCallbackFunc == nullptr)
        return -1;
    if (!MFStarted) {
        if (WinAPI.MFStartupFunc(MF_VERSION, MFSTARTUP_FULL) != S_OK) return -1;
        MFStarted = true;
    }
    MFState* s = MFOf(d);
    std::memset(s, 0, sizeof *s);
    if (!OpenReader(d, s)) {
        ReleaseReader(s);
        return -1;
    }
    // The length as the freshly opened reader states it.
    s->reader->GetDuration(&s->duration);
    // One sample tells whether the type settles on something else.
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    const HRESULT read =
        s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample);
    if (read == S_OK && (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) && !ReadCurrentFormat(s)) {
        if (sample != nullptr) sample->Release();
        ReleaseReader(s);
        return -1;
    }
    if (read == S_OK) {
        // A reader opened again reads this same sample first: it is kept for
        // the first decode instead (opening costs more than a short sound).
        s->firstKept = true;
        s->firstFlags = flags;
        s->firstTime = time;
        s->firstSample = sample;
    } else {
        if (sample != nullptr) sample->Release();
        // A failed first read does not fail the open: the reader goes back to the start and the
        // first decode reads again.
        s->reader->SetCurrentPosition(GUID_NULL, 0);
    }
    const WAVEFORMATEX& f = s->format;
    // Bytes per sample frame: 2 channels of 16 bits give 4. It divides further on, so 0 is
    // refused.
    const int32_t block = f.nChannels * f.wBitsPerSample / 8;
    if (block <= 0 || f.nSamplesPerSec == 0) {
        ReleaseReader(s);
        return -1;
    }
    s->sampleBuffer = static_cast<uint8_t*>(AllocTagged(4096, __FILE__, __LINE__));
    if (s->sampleBuffer == nullptr) {
        ReleaseReader(s);
        return -1;
    }
    s->capacity = 4096;
    d->outFormat.formatTag = WAVE_FORMAT_PCM;
    d->outFormat.channels = f.nChannels;
    d->outFormat.samplesPerSec = f.nSamplesPerSec;
    d->outFormat.bitsPerSample = f.wBitsPerSample;
    d->outFormat.blockAlign = static_cast<uint16_t>(block);
    d->outFormat.avgBytesPerSec = f.nSamplesPerSec * static_cast<uint32_t>(block);
    // The smallest multiple of the frame size that is at least 4096: 4-byte frames give 4096,
    // 6-byte frames give 683 * 6 = 4098.
    d->outCapacity = (4095 / block + 1) * block;
    // The duration is the file's word: a size past the 64-bit range is held.
    d->dataSize = HeldWide64(static_cast<__int128>(d->outFormat.avgBytesPerSec) * s->duration / 10000000);
    d->kind = SOUNDDECODER_MF;
    return 0;
}

// Reads samples until the buffer has unread bytes, then hands out one block. Samples before
// outPosition are skipped, which is how a seek becomes exact when the reader lands earlier than
// asked. Returns -1 at the end of the stream or when reading fails for good.
int SndConv_ConvertMediaFoundation(SoundDecoder* d) {
    MFState* s = MFOf(d);
    const int32_t block = d->outFormat.blockAlign;
    while (s->readOffset >= s->filled) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        if (NextSample(s, &flags, &time, &sample) != S_OK) {
            // A failed read: a new reader picks up where the output stands.
            ReleaseReader(s);
            if (!OpenReader(d, s)) {
                ReleaseReader(s);
                return -1;
            }
            // What was handed out and what still waits both count as done, so the new reader
            // continues right behind them. A second failure in the same call is final.
            const int64_t at = SampleTime((d->outPosition + d->outWaiting) / block, d->outFormat.samplesPerSec);
            s->reader->SetCurrentPosition(GUID_NULL, at);
            if (s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK)
                return -1;
        }
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            if (sample != nullptr) sample->Release();
            // The loop condition still holds, so the next sample is read.
            continue;
        }
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || sample == nullptr) {
            if (sample != nullptr) sample->Release();
            return -1;
        }
        // Where the sample starts, to the nearest sample frame: its time is
        // rounded to 100 ns and may fall a hair short of the frame.
        const int64_t startFrame = static_cast<int64_t>(
            (static_cast<__int128>(time) * d->outFormat.samplesPerSec + 5000000) / 10000000);
        // At 44100 Hz frame 1 has the time 226. The rounding above gives (226 * 44100 + 5000000) /
        // 10000000 = 1, where a plain division would give 0 and put the sample one frame too
        // early.
        const int64_t start = startFrame * block;
        IMFMediaBuffer* buffer = nullptr;
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (sample->ConvertToContiguousBuffer(&buffer) != S_OK || buffer == nullptr ||
            buffer->Lock(&bytes, nullptr, &length) != S_OK) {
            if (buffer != nullptr) buffer->Release();
            sample->Release();
            return -1;
        }
        // What lies before a seek's target is dropped: whole samples, or the
        // head of the one the target falls in.
        if (start + static_cast<int64_t>(length) <= d->outPosition) {
            buffer->Unlock();
            buffer->Release();
            sample->Release();
            continue;
        }
        // With outPosition at 10000 and a sample that covers bytes 8192 to 12288, the first 1808
        // bytes are skipped and 2288 are kept.
        if (start < d->outPosition) {
            const int64_t skip = d->outPosition - start;
            bytes += skip;
            length -= static_cast<DWORD>(skip);
        }
        if (static_cast<int64_t>(length) > s->capacity) {
            const int64_t grown = int64_t{length} + 4096;
            auto* bigger = grown <= 0x7FFFFFFF
                               ? static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(grown), __FILE__, __LINE__))
                               : nullptr;
            if (bigger == nullptr) {
                buffer->Unlock();
                buffer->Release();
                sample->Release();
                return -1;
            }
            // The old contents need no copying: this point is reached only when all of them have
            // been handed out.
            FreeTagged(s->sampleBuffer);
            s->sampleBuffer = bigger;
            s->capacity = static_cast<int32_t>(grown);
        }
        std::memcpy(s->sampleBuffer, bytes, length);
        buffer->Unlock();
        buffer->Release();
        sample->Release();
        s->readOffset = 0;
        s->filled = static_cast<int32_t>(length);
    }
    int64_t n = std::min<int64_t>(d->outCapacity, s->filled - s->readOffset);
    // Keeps output on whole frames. A remainder shorter than one frame goes out as it is; trimmed
    // to 0 it would stay in the buffer for good.
    if (n >= block) n -= n % block;
    std::memcpy(d->outBuffer, s->sampleBuffer + s->readOffset, static_cast<size_t>(n));
    s->readOffset += static_cast<int32_t>(n);
    d->outWaiting = n;
    return 0;
}

// Moves the reader and empties the buffer; the exact position is left to the next decode. The
// reader is null after a failed reopening, and the seek then returns -1.
int SndConv_SeekMediaFoundation(SoundDecoder* d, int64_t sample) {
    MFState* s = MFOf(d);
    // A sample before the start is no place in the sound.
    if (s->reader == nullptr || d->outFormat.samplesPerSec == 0 || sample < 0) return -1;
    const int64_t position = SampleTime(sample, d->outFormat.samplesPerSec);
    if (position == 0) {
        // Before anything was decoded, the open's kept read is what a reader
        // opened again would read first (a sound decoded whole right after
        // its open seeks so); after, the next read starts the reader over.
        if (!s->firstKept) s->startOver = true;
    } else {
        if (s->firstKept) {
            // The reader has read past its start: a seek goes from a reader
            // as opened, whose decoder has decoded nothing yet.
            DropFirstRead(s);
            s->startOver = true;
        }
        if (s->startOver) {
            s->startOver = false;
            s->reader->SetCurrentPosition(GUID_NULL, 0);
        }
        s->reader->SetCurrentPosition(GUID_NULL, position);
    }
    s->readOffset = s->filled = 0;
    // Decoding compares sample times with this value to drop what lies before the target, so it
    // has to be set along with the reader's position.
    d->outPosition = HeldProduct64(sample, d->outFormat.blockAlign);
    d->outWaiting = 0;
    return 0;
}

// The reader goes before the buffer, and the cleared record makes a repeated close do nothing.
int SndConv_CloseMediaFoundation(SoundDecoder* d) {
    MFState* s = MFOf(d);
    ReleaseReader(s);
    if (s->sampleBuffer != nullptr) FreeTagged(s->sampleBuffer);
    std::memset(s, 0, sizeof *s);
    return 0;
}

// Tries the paths not disabled by their bit until one set-up returns 0. The stream must stand at
// its start on entry, because the first set-up reads from where it is. Returns -1 with the stream
// back at the start when none takes the file.
int OpenPlatformSoundDecoder(SoundDecoder* decoder, int32_t disableBits) {
    if (decoder == nullptr) return -1;
    // Each failed attempt leaves the stream at its start.
    if (!(disableBits & SOUND_DISABLE_ACM)) {
        if (SndConv_SetupAcm(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    if (!(disableBits & SOUND_DISABLE_MP3_ACM)) {
        if (SndConv_SetupMp3Acm(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    if (!(disableBits & SOUND_DISABLE_MP3_DSHOW)) {
        if (SndConv_SetupMp3DirectShow(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    if (!(disableBits & SOUND_DISABLE_MF)) {
        if (SndConv_SetupMediaFoundation(decoder) == 0) return 0;
        SeekTo(decoder, 0);
    }
    return -1;
}

// A decoder of a `kind` not listed here was not opened by this code and gets -1.
int DecodePlatformSoundBlock(SoundDecoder* d) {
    switch (d->kind) {
    case SOUNDDECODER_ACM: return SndConv_ConvertAcm(d);
    case SOUNDDECODER_MP3_DSHOW: return SndConv_ConvertMp3DirectShow(d);
    case SOUNDDECODER_MF: return SndConv_ConvertMediaFoundation(d);
    default: return -1;
    }
}

// The paths differ for a negative sample: ACM and Media Foundation return -1, while the DirectShow
// path goes to the start.
int SeekPlatformSoundDecoder(SoundDecoder* d, int64_t sample) {
    switch (d->kind) {
    case SOUNDDECODER_ACM: return SndConv_SeekAcm(d, sample);
    case SOUNDDECODER_MP3_DSHOW: return SndConv_SeekMp3DirectShow(d, sample);
    case SOUNDDECODER_MF: return SndConv_SeekMediaFoundation(d, sample);
    default: return -1;
    }
}

// In bytes. The DirectShow figure is exact, as the sound is already decoded; the Media Foundation
// one comes from the stated duration and may differ from what decoding yields.
int64_t GetPlatformDecodedSize(SoundDecoder* d) {
    switch (d->kind) {
    case SOUNDDECODER_ACM: return SndConv_GetDecodedSizeAcm(d);
    case SOUNDDECODER_MP3_DSHOW:
    case SOUNDDECODER_MF: return d->dataSize;
    default: return 0;
    }
}

// Releases what the path keeps in `state`. An unknown `kind` has nothing here to release and
// counts as success.
int ClosePlatformSoundDecoder(SoundDecoder* d) {
    switch (d->kind) {
    case SOUNDDECODER_ACM: return SndConv_CloseAcm(d);
    case SOUNDDECODER_MP3_DSHOW: return SndConv_CloseMp3DirectShow(d);
    case SOUNDDECODER_MF: return SndConv_CloseMediaFoundation(d);
    default: return 0;
    }
}

}  // namespace VoDov
