// The platform decoders (compressed WAVE and MP3 through the audio compression
// manager, MP3 through the filter graph, the media framework). None of their
// modules is present here: they start, and every open fails, so the framework
// reports that no decoder accepted the stream.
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

}  // namespace VoDov
