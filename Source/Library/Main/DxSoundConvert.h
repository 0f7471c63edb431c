// Sound decoding: a byte stream (a file or a file image in memory) becomes
// 16-bit (or 8-bit) PCM of a known format. The decoders are tried in a fixed
// order: WAVE, Ogg Vorbis, Opus, then the platform decoders.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"

namespace VoDov {

enum SoundDecoderKind : int32_t {
    SOUNDDECODER_WAVE = 0,
    SOUNDDECODER_OGGVORBIS = 1,
    SOUNDDECODER_OPUS = 2,
    SOUNDDECODER_ACM = 3,
    SOUNDDECODER_MP3_DSHOW = 4,
    SOUNDDECODER_MF = 5,
};

// SoundDecoderDisable bits.
inline constexpr int32_t SOUND_DISABLE_WAVE = 0x01;
inline constexpr int32_t SOUND_DISABLE_OGGVORBIS = 0x02;
inline constexpr int32_t SOUND_DISABLE_OPUS = 0x04;
inline constexpr int32_t SOUND_DISABLE_ACM = 0x08;
inline constexpr int32_t SOUND_DISABLE_MP3_ACM = 0x10;
inline constexpr int32_t SOUND_DISABLE_MP3_DSHOW = 0x20;
inline constexpr int32_t SOUND_DISABLE_MF = 0x40;

struct SoundDecoder {
    int32_t isOpen;
    int32_t atEnd;
    int32_t kind;
    StreamRoutines routines;
    StreamHandle stream;
    int64_t fmtPosition;
    int64_t fmtSize;
    int64_t dataStart;
    int64_t dataSize;
    SoundWaveFormat outFormat;
    alignas(8) uint8_t state[1024];
    uint8_t* outBuffer;
    int64_t outCapacity;
    int64_t outWaiting;
    int64_t outReadOffset;
    int64_t outPosition;
    int64_t loopBackBytes;
    int32_t oggBytesPerSample;
    int32_t oggReaderVariant;
};

// A whole decode that claims more output bytes than this is refused before
// anything is allocated (default 1 GiB).
extern int64_t SoundWholeDecodeLimit;

int InitializeSoundConverters();
int TerminateSoundConverters();
// The decoder record must be zeroed by the caller; the stream stays the caller's.
int OpenSoundDecoder(SoundDecoder* decoder, const StreamRoutines* routines, StreamHandle stream,
                     int32_t disableBits, int32_t oggBytesPerSample, int32_t oggReaderVariant);
int64_t DecodeSoundBlock(SoundDecoder* decoder, void* destination, int64_t byteCount);
int SeekSoundDecoder(SoundDecoder* decoder, int64_t sample);
int64_t GetDecodedSize(SoundDecoder* decoder);
int GetDecoderFormat(SoundDecoder* decoder, SoundWaveFormat* format);
int IsDecoderAtEnd(SoundDecoder* decoder);
int GetLoopArea(SoundDecoder* decoder, int64_t* start, int64_t* end);
int SetDecoderLoopBytes(SoundDecoder* decoder, int64_t sample);
// The block is a tracked allocation the caller frees; *size is the bytes decoded.
int DecodeWholeSound(SoundDecoder* decoder, SoundWaveFormat* format, void** block, int64_t* size);
int CloseSoundDecoder(SoundDecoder* decoder);

// The Ogg readers (kind 1 Vorbis, kind 2 Opus): 0 or -1; a decode step answers
// -1 at the end of the stream.
int SndConv_SetupOggVorbis(SoundDecoder* decoder);
int SndConv_ConvertOggVorbis(SoundDecoder* decoder);
int SndConv_SeekOggVorbis(SoundDecoder* decoder, int64_t sample);
int64_t SndConv_GetDecodedSizeOggVorbis(SoundDecoder* decoder);
int SndConv_GetLoopAreaOggVorbis(SoundDecoder* decoder, int64_t* start, int64_t* end);
int SndConv_CloseOggVorbis(SoundDecoder* decoder);
int SndConv_SetupOpus(SoundDecoder* decoder);
int SndConv_ConvertOpus(SoundDecoder* decoder);
int SndConv_SeekOpus(SoundDecoder* decoder, int64_t sample);
int64_t SndConv_GetDecodedSizeOpus(SoundDecoder* decoder);
int SndConv_CloseOpus(SoundDecoder* decoder);

}  // namespace VoDov
