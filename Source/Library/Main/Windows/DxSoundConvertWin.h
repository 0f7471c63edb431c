// The platform decoders: compressed WAVE and MP3 through the audio compression
// manager (two conversion streams, one parked before the loop-back point),
// MP3 through a filter graph decoded whole at open, and whatever the media
// framework's source reader reads. The last two need classes and a library
// this platform does not have, so they fail at their first platform call.
#pragma once

#include <cstdint>

namespace VoDov {

struct SoundDecoder;

int InitializeSoundConvertersWin();
int TerminateSoundConvertersWin();
// Tries the platform decoders in order, skipping those whose disable bit is set.
int OpenPlatformSoundDecoder(SoundDecoder* decoder, int32_t disableBits);
int DecodePlatformSoundBlock(SoundDecoder* decoder);
int SeekPlatformSoundDecoder(SoundDecoder* decoder, int64_t sample);
int64_t GetPlatformDecodedSize(SoundDecoder* decoder);
int ClosePlatformSoundDecoder(SoundDecoder* decoder);

// A parsed MPEG audio frame header.
struct SndConvMp3FrameHeader {
    int layer;    // 0 layer I, 1 layer II, 2 layer III
    int version;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    int bitrateIndex;
    int rateIndex;
    int padding;
    int channels;
    int rate;     // Hz
    int bitrate;  // kbit/s
    int frameLength;
    int samples;  // per frame
};
// Four header bytes: 0 valid, -2 no sync, -1 invalid.
int SndConv_ParseMp3FrameHeader(const uint8_t* bytes, SndConvMp3FrameHeader* header);

int SndConv_InitAcm();
int SndConv_TerminateAcm();
int SndConv_SetupAcm(SoundDecoder* decoder);
int SndConv_SetupMp3Acm(SoundDecoder* decoder);
int SndConv_ConvertAcm(SoundDecoder* decoder);
int SndConv_SeekAcm(SoundDecoder* decoder, int64_t sample);
int64_t SndConv_GetDecodedSizeAcm(SoundDecoder* decoder);
int SndConv_CloseAcm(SoundDecoder* decoder);

int SndConv_SetupMp3DirectShow(SoundDecoder* decoder);
int SndConv_ConvertMp3DirectShow(SoundDecoder* decoder);
int SndConv_SeekMp3DirectShow(SoundDecoder* decoder, int64_t sample);
int SndConv_CloseMp3DirectShow(SoundDecoder* decoder);
int SndConv_SetupMediaFoundation(SoundDecoder* decoder);
int SndConv_ConvertMediaFoundation(SoundDecoder* decoder);
int SndConv_SeekMediaFoundation(SoundDecoder* decoder, int64_t sample);
int SndConv_CloseMediaFoundation(SoundDecoder* decoder);

}  // namespace VoDov
