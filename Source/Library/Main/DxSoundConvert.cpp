/*
 * Turns a WAVE, Ogg Vorbis, Opus or platform-decoded stream into PCM bytes through one decoder
 * record. Opening offers the stream to each reader in turn, and the one that accepts it fixes the
 * output format and the step size, from which the output buffer is allocated. Decoding drains that
 * buffer and runs the reader for another step whenever it is empty; outPosition counts the PCM
 * bytes handed out. The end mark stays set until a seek moves the decoder. Integer WAVE data
 * passes through unchanged, while 32-bit float WAVE data is converted to 16-bit.
 */
#include "Source/Library/Main/DxSoundConvert.h"

#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSoundConvertWin.h"

namespace VoDov {

// Largest decoded size in bytes that DecodeWholeSound accepts: 1073741824, with a sound of exactly
// that size still taken.
int64_t SoundWholeDecodeLimit = int64_t{1} << 30;

namespace {

int ConvertersStarted = 0;

// The WAVE reader's part of the decoder state.
struct WaveState {
    // Owned, and null for integer PCM. Decoding, seeking and sizing all test this pointer to tell
    // a float source from an integer one.
    uint8_t* floatBuffer;
    int64_t floatBufferSize;
    int64_t sampleRate;
    // Loop points in samples, both -1 until a long enough "smpl" chunk is read.
    int64_t loopStart;
    int64_t loopEnd;
    SoundWaveFormat sourceFormat;
};
// WaveState is laid over the raw state bytes of the decoder, so a new field must still fit there.
static_assert(sizeof(WaveState) <= sizeof(SoundDecoder::state));

WaveState* WaveOf(SoundDecoder* d) { return reinterpret_cast<WaveState*>(d->state); }

int64_t Tell(SoundDecoder* d) { return d->routines.Tell(d->stream); }
void SeekTo(SoundDecoder* d, int64_t position) { d->routines.Seek(d->stream, position, 0); }

// Reads up to n bytes; the count read.
int64_t ReadBytes(SoundDecoder* d, void* buffer, int64_t n) {
    if (n <= 0) return 0;
    // An element size of 1 makes the returned count a count of bytes.
    size_t got = d->routines.Read(buffer, 1, static_cast<size_t>(n), d->stream);
    return static_cast<int64_t>(got);
}

bool ReadExact(SoundDecoder* d, void* buffer, int64_t n) { return ReadBytes(d, buffer, n) == n; }

// Little-endian, put together byte by byte, so neither alignment nor the byte order of the machine
// matters.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Walks chunks from `position` until one named `id` is found before the
// stream's end: the position of its data and its 32-bit size, or false.
bool FindChunk(SoundDecoder* d, int64_t position, int64_t streamEnd, const char* id, int64_t* dataPosition,
               int64_t* size) {
    while (position + 8 <= streamEnd) {
        SeekTo(d, position);
        uint8_t head[8];
        if (!ReadExact(d, head, 8)) return false;
        // The size is passed on as the file states it and may run past the stream's end; the
        // caller has to limit it.
        int64_t chunkSize = U32(head + 4);
        if (std::memcmp(head, id, 4) == 0) {
            *dataPosition = position + 8;
            *size = chunkSize;
            return true;
        }
        // Chunks are padded to an even length, and the pad byte is not part of the size: a 5-byte
        // chunk at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        position += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
}

// The first loop of a "smpl" chunk, read only as far as that loop.
bool ReadSampleLoop(SoundDecoder* d, int64_t from, int64_t to, WaveState* w) {
    int64_t at = 0;
    int64_t size = 0;
    if (!FindChunk(d, from, to, "smpl", &at, &size)) return false;
    // The first loop record follows 36 bytes of header, with its start at 44 and its end at 48. A
    // shorter chunk leaves the loop at -1 but still counts as found, so the caller does not search
    // elsewhere.
    if (size >= 60) {
        uint8_t body[60];
        SeekTo(d, at);
        if (ReadExact(d, body, 60)) {
            w->loopStart = U32(body + 44);
            w->loopEnd = U32(body + 48);
        }
    }
    return true;
}

void FreeWaveState(SoundDecoder* d) {
    WaveState* w = WaveOf(d);
    if (w->floatBuffer != nullptr) FreeTagged(w->floatBuffer);
    w->floatBuffer = nullptr;
}

// Accepts the stream only if its header, format and data chunk all check out. On -1 no buffer
// stays allocated, and the stream position is left for OpenSoundDecoder to rewind.
int OpenWaveDecoder(SoundDecoder* d) {
    SeekTo(d, 0);
    d->routines.Seek(d->stream, 0, 2);
    int64_t streamEnd = Tell(d);
    SeekTo(d, 0);
    uint8_t head[12];
    if (streamEnd < 12 || !ReadExact(d, head, 12)) return -1;
    bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if ((!rf64 && std::memcmp(head, "RIFF", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    const int64_t afterWave = 12;

    int64_t position = afterWave;
    int64_t rf64DataSize = -1;
    int64_t at = 0;
    int64_t size = 0;
    if (rf64) {
        if (!FindChunk(d, position, streamEnd, "ds64", &at, &size) || size < 16) return -1;
        uint8_t ds64[16];
        SeekTo(d, at);
        if (!ReadExact(d, ds64, 16)) return -1;
        // RF64 keeps the real data length as 64 bits in "ds64", after the 8-byte file size,
        // because the chunk's own 32-bit field cannot hold it.
        rf64DataSize = static_cast<int64_t>(U32(ds64 + 8)) | static_cast<int64_t>(U32(ds64 + 12)) << 32;
        // A value with the top bit set would read as negative; as 0 it gives a sound that ends at
        // once.
        if (rf64DataSize < 0) rf64DataSize = 0;
        position = at + size + (size & 1);
    }

    if (!FindChunk(d, position, streamEnd, "fmt ", &at, &size) || size < 16) return -1;
    d->fmtPosition = at;
    d->fmtSize = size;
    uint8_t fmt[18] = {};
    SeekTo(d, at);
    if (!ReadExact(d, fmt, size < 18 ? size : 18)) return -1;
    // Must come before anything looks at floatBuffer, since a null pointer there is what marks
    // integer PCM.
    std::memset(d->state, 0, sizeof d->state);
    WaveState* w = WaveOf(d);
    w->loopStart = -1;
    w->loopEnd = -1;
    std::memcpy(&w->sourceFormat, fmt, 18);
    // A 17-byte chunk fills only half of extraSize, so the field is cleared for anything shorter
    // than 18.
    if (size < 18) w->sourceFormat.extraSize = 0;
    const SoundWaveFormat& src = w->sourceFormat;

    // Only formats the mixer and the framework can carry are taken; anything
    // else is left to the next decoder.
    uint32_t channels = src.channels;
    uint32_t rate = src.samplesPerSec;
    // The channel check also protects the division by channels below.
    if (channels < 1 || channels > 8 || rate < 1 || rate > 384000) return -1;
    SoundWaveFormat out{};
    int64_t sourceBlock = 0;
    if (src.formatTag == 1) {
        // A 16-byte chunk has its bit depth derived from the block size: 4 bytes over 2 channels
        // gives 16 bits. A block of 5 would also give 16, but the next check refuses it because 2
        // x 16 / 8 is 4.
        uint32_t bits = size == 16 ? src.blockAlign / channels * 8 : src.bitsPerSample;
        if (bits != 8 && bits != 16 && bits != 24) return -1;
        if (src.blockAlign != channels * bits / 8) return -1;
        out = src;
        out.bitsPerSample = static_cast<uint16_t>(bits);
        out.extraSize = 0;
        sourceBlock = src.blockAlign;
    } else if (src.formatTag == 3) {
        if (src.bitsPerSample != 32 || src.blockAlign != channels * 4) return -1;
        // Float input is announced as 16-bit PCM, so each output frame is half the size of a
        // source frame: stereo goes from 8 bytes to 4.
        out.formatTag = 1;
        out.channels = static_cast<uint16_t>(channels);
        out.samplesPerSec = rate;
        out.bitsPerSample = 16;
        out.blockAlign = static_cast<uint16_t>(channels * 2);
        sourceBlock = src.blockAlign;
        // One second of source, measured from the checked fields.
        w->floatBufferSize = sourceBlock * rate;
        w->floatBuffer = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(w->floatBufferSize), __FILE__, __LINE__));
        if (w->floatBuffer == nullptr) return -1;
    } else {
        return -1;
    }
    // Recomputed from the checked fields instead of taken from the file, because it also becomes
    // the output buffer's size.
    out.avgBytesPerSec = out.blockAlign * rate;
    w->sampleRate = rate;

    if (!FindChunk(d, at + size + (size & 1), streamEnd, "data", &at, &size)) {
        FreeWaveState(d);
        return -1;
    }
    d->dataStart = at;
    int64_t dataSize = rf64 ? rf64DataSize : size;
    int64_t present = streamEnd - at;
    int64_t chunkEnd = at + size + (size & 1);
    // A data chunk cut off by the end of the stream is shortened to what is there, then rounded
    // down to whole frames: 1003 bytes of 4-byte frames become 1000.
    if (dataSize > present) dataSize = present;
    d->dataSize = dataSize / sourceBlock * sourceBlock;
    d->outFormat = out;
    // One second of output, which matches the one second of source in floatBuffer, so a full float
    // step exactly fills outBuffer.
    d->outCapacity = out.avgBytesPerSec;

    // Chunks after the data are searched first, then those before it, stopping at the data chunk's
    // own header.
    if (!ReadSampleLoop(d, chunkEnd, streamEnd, w)) ReadSampleLoop(d, afterWave, d->dataStart - 8, w);

    SeekTo(d, d->dataStart);
    d->kind = SOUNDDECODER_WAVE;
    return 0;
}

// Fills outBuffer with the next step; -1 at the end.
int DecodeWaveBlock(SoundDecoder* d) {
    WaveState* w = WaveOf(d);
    // Progress is taken from the stream position, not from a counter, so nothing else may move the
    // stream between steps.
    int64_t consumed = Tell(d) - d->dataStart;
    int64_t remaining = d->dataSize - consumed;
    if (consumed < 0 || remaining <= 0) return -1;
    if (w->floatBuffer == nullptr) {
        int64_t got = ReadBytes(d, d->outBuffer, remaining < d->outCapacity ? remaining : d->outCapacity);
        if (got <= 0) return -1;
        d->outWaiting = got;
        return 0;
    }
    int64_t want = remaining < w->floatBufferSize ? remaining : w->floatBufferSize;
    int64_t got = ReadBytes(d, w->floatBuffer, want);
    int64_t channels = w->sourceFormat.channels;
    // A trailing partial frame is dropped; with less than one frame read, the sound ends.
    int64_t frames = got / (channels * 4);
    if (frames <= 0) return -1;
    auto* out = reinterpret_cast<int16_t*>(d->outBuffer);
    const uint8_t* in = w->floatBuffer;
    for (int64_t i = 0; i < frames * channels; ++i) {
        float s;
        std::memcpy(&s, in + i * 4, 4);
        float scaled = s * 32768.0f;
        int32_t v;
        // Only NaN differs from itself, and it becomes silence. The limits are applied before the
        // cast, which is undefined for values out of range: 1.0 scales to 32768 and is held at
        // 32767, while 0.5 gives 16384.
        if (!(scaled == scaled)) v = 0;
        else if (scaled >= 32767.0f) v = 32767;
        else if (scaled <= -32768.0f) v = -32768;
        else v = static_cast<int32_t>(scaled);
        out[i] = static_cast<int16_t>(v);
    }
    d->outWaiting = frames * d->outFormat.blockAlign;
    return 0;
}

int SeekWaveDecoder(SoundDecoder* d, int64_t sample) {
    WaveState* w = WaveOf(d);
    int64_t sourceBlock = w->floatBuffer != nullptr ? w->sourceFormat.channels * 4 : d->outFormat.blockAlign;
    // Comparing by division keeps a huge sample number from overflowing the product; such a seek
    // lands at the end of the data. Offsets here are in source bytes, so sample 100 of stereo
    // float is byte 800 although its output position is 400.
    int64_t target = sample > d->dataSize / sourceBlock ? d->dataSize : sample * sourceBlock;
    SeekTo(d, d->dataStart + target);
    return 0;
}

int RunStep(SoundDecoder* d) {
    switch (d->kind) {
        case SOUNDDECODER_WAVE: return DecodeWaveBlock(d);
        case SOUNDDECODER_OGGVORBIS: return SndConv_ConvertOggVorbis(d);
        case SOUNDDECODER_OPUS: return SndConv_ConvertOpus(d);
        default: return DecodePlatformSoundBlock(d);
    }
}

void CloseKind(SoundDecoder* d) {
    switch (d->kind) {
        case SOUNDDECODER_WAVE: FreeWaveState(d); break;
        case SOUNDDECODER_OGGVORBIS: SndConv_CloseOggVorbis(d); break;
        case SOUNDDECODER_OPUS: SndConv_CloseOpus(d); break;
        default: ClosePlatformSoundDecoder(d); break;
    }
}

}  // namespace

int InitializeSoundConverters() {
    if (ConvertersStarted) return -1;
    if (InitializeSoundConvertersWin() != 0) return -1;
    ConvertersStarted = 1;
    return 0;
}

int TerminateSoundConverters() {
    if (!ConvertersStarted) return -1;
    TerminateSoundConvertersWin();
    ConvertersStarted = 0;
    return 0;
}

// Readers are tried in a fixed order, skipping those disabled by disableBits, and the stream is
// rewound after each refusal so the next one starts from the beginning. The platform decoder comes
// last and receives the bits itself.
int OpenSoundDecoder(SoundDecoder* d, const StreamRoutines* routines, StreamHandle stream, int32_t disableBits,
                     int32_t oggBytesPerSample, int32_t oggReaderVariant) {
    if (d == nullptr || routines == nullptr) return -1;
    d->oggBytesPerSample = oggBytesPerSample;
    d->oggReaderVariant = oggReaderVariant;
    d->routines = *routines;
    d->stream = stream;
    d->loopBackBytes = 0;
    SeekTo(d, 0);

    bool opened = false;
    if (!(disableBits & SOUND_DISABLE_WAVE)) {
        opened = OpenWaveDecoder(d) == 0;
        if (!opened) SeekTo(d, 0);
    }
    if (!opened && !(disableBits & SOUND_DISABLE_OGGVORBIS)) {
        opened = SndConv_SetupOggVorbis(d) == 0;
        if (!opened) SeekTo(d, 0);
    }
    if (!opened && !(disableBits & SOUND_DISABLE_OPUS)) {
        opened = SndConv_SetupOpus(d) == 0;
        if (!opened) SeekTo(d, 0);
    }
    if (!opened && OpenPlatformSoundDecoder(d, disableBits) != 0) return -1;

    // Allocated only now because outCapacity is set by the reader that accepted the stream.
    d->outBuffer = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(d->outCapacity), __FILE__, __LINE__));
    if (d->outBuffer == nullptr) {
        // isOpen is not set yet, so CloseSoundDecoder would refuse; the reader's own state has to
        // be released here.
        CloseKind(d);
        return -1;
    }
    d->outWaiting = 0;
    d->outReadOffset = 0;
    d->outPosition = 0;
    d->atEnd = 0;
    d->isOpen = 1;
    return 0;
}

// Fills the request across as many steps as it takes: with 4000 bytes waiting, a request for 10000
// copies those, then runs further steps for the other 6000. A count below n means the end was
// reached, and later calls give 0 until a seek clears atEnd.
int64_t DecodeSoundBlock(SoundDecoder* d, void* destination, int64_t n) {
    if (d == nullptr || !d->isOpen || d->atEnd || n <= 0 || destination == nullptr) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    int64_t written = 0;
    while (written < n) {
        if (d->outWaiting == 0) {
            d->outReadOffset = 0;
            if (RunStep(d) != 0) {
                d->outWaiting = 0;
                d->atEnd = 1;
                return written;
            }
        }
        int64_t take = d->outWaiting < n - written ? d->outWaiting : n - written;
        std::memcpy(out + written, d->outBuffer + d->outReadOffset, static_cast<size_t>(take));
        d->outReadOffset += take;
        d->outPosition += take;
        d->outWaiting -= take;
        written += take;
    }
    return written;
}

int SeekSoundDecoder(SoundDecoder* d, int64_t sample) {
    if (d == nullptr || !d->isOpen || sample < 0) return -1;
    // A sample far past every sound stays past its end.
    int64_t target = HeldProduct64(sample, d->outFormat.blockAlign);
    int64_t distance = target - d->outPosition;
    // A target within 15 bytes counts as already reached and changes nothing, atEnd included. With
    // 4-byte frames, 3 samples away (12 bytes) stays put and 4 samples away (16 bytes) seeks.
    if (distance >= -15 && distance <= 15) return 0;
    int result;
    switch (d->kind) {
        case SOUNDDECODER_WAVE: result = SeekWaveDecoder(d, sample); break;
        case SOUNDDECODER_OGGVORBIS: result = SndConv_SeekOggVorbis(d, sample); break;
        case SOUNDDECODER_OPUS: result = SndConv_SeekOpus(d, sample); break;
        default: result = SeekPlatformSoundDecoder(d, sample); break;
    }
    if (result != 0) return result;
    d->atEnd = 0;
    // Bytes still waiting belong to the old position and are discarded. This happens only after
    // the reader's seek succeeded, so a failed one leaves the buffered data usable.
    d->outWaiting = 0;
    d->outReadOffset = 0;
    d->outPosition = target;
    return 0;
}

int64_t GetDecodedSize(SoundDecoder* d) {
    if (d == nullptr || !d->isOpen) return 0;
    switch (d->kind) {
        // Float source data shrinks from 4 bytes to 2 per value, hence half the size.
        case SOUNDDECODER_WAVE: return WaveOf(d)->floatBuffer != nullptr ? d->dataSize / 2 : d->dataSize;
        case SOUNDDECODER_OGGVORBIS: return SndConv_GetDecodedSizeOggVorbis(d);
        case SOUNDDECODER_OPUS: return SndConv_GetDecodedSizeOpus(d);
        default: return GetPlatformDecodedSize(d);
    }
}

int GetDecoderFormat(SoundDecoder* d, SoundWaveFormat* format) {
    if (d == nullptr || format == nullptr) return -1;
    *format = d->outFormat;
    return 0;
}

int IsDecoderAtEnd(SoundDecoder* d) { return d == nullptr ? 0 : d->atEnd; }

int GetLoopArea(SoundDecoder* d, int64_t* start, int64_t* end) {
    int64_t s = -1;
    int64_t e = -1;
    if (d != nullptr && d->isOpen) {
        if (d->kind == SOUNDDECODER_WAVE) {
            s = WaveOf(d)->loopStart;
            e = WaveOf(d)->loopEnd;
        } else if (d->kind == SOUNDDECODER_OGGVORBIS) {
            SndConv_GetLoopAreaOggVorbis(d, &s, &e);
        }
    }
    // The loop counts only as a pair: if either end is missing, both are reported as -1 and the
    // result is -1. Opus and platform decoders get this result too.
    if (s < 0 || e < 0) s = e = -1;
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    return s < 0 ? -1 : 0;
}

int SetDecoderLoopBytes(SoundDecoder* d, int64_t sample) {
    if (d == nullptr) return -1;
    // Kept in output bytes, so the format must already be known when this is called.
    d->loopBackBytes = HeldProduct64(d->outFormat.blockAlign, sample);
    return 0;
}

// Decodes from the start into a new block that passes to the caller on success. The size is
// checked before allocating, and the size reported is what was really decoded, which can be less
// than the block holds.
int DecodeWholeSound(SoundDecoder* d, SoundWaveFormat* format, void** block, int64_t* size) {
    if (d == nullptr || !d->isOpen || block == nullptr || size == nullptr) return -1;
    int64_t total = GetDecodedSize(d);
    if (total < 0 || total > SoundWholeDecodeLimit) return -1;
    auto* data = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(total), __FILE__, __LINE__));
    if (data == nullptr) return -1;
    // A seek to 0 from a position within 15 bytes is skipped: go there always.
    d->outPosition = -16;
    // From -16 the distance to 0 is 16, just outside the tolerance.
    SeekSoundDecoder(d, 0);
    int64_t got;
    if (d->kind == SOUNDDECODER_WAVE && WaveOf(d)->floatBuffer == nullptr) {
        // Integer PCM needs no conversion, so it is read straight into the block without passing
        // through outBuffer.
        SeekTo(d, d->dataStart);
        got = ReadBytes(d, data, total);
        d->outPosition = got;
    } else {
        got = DecodeSoundBlock(d, data, total);
    }
    if (format != nullptr) *format = d->outFormat;
    *block = data;
    *size = got;
    return 0;
}

int CloseSoundDecoder(SoundDecoder* d) {
    // A second close returns -1 and frees nothing again.
    if (d == nullptr || !d->isOpen) return -1;
    if (d->outBuffer != nullptr) FreeTagged(d->outBuffer);
    d->outBuffer = nullptr;
    CloseKind(d);
    d->isOpen = 0;
    return 0;
}

}  // namespace VoDov
