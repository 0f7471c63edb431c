#include "Source/Library/Main/Windows/DxSoundConvertWin.h"

#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/Module.h"

namespace VoDov {

namespace {

// The audio compression manager, looked up at start-up; absent here.
Platform::HMODULE AcmModule = nullptr;

}  // namespace

int InitializeSoundConvertersWin() {
    AcmModule = Platform::LoadLibraryA("msacm32.dll");
    return 0;
}

int TerminateSoundConvertersWin() {
    if (AcmModule != nullptr) Platform::FreeLibrary(AcmModule);
    AcmModule = nullptr;
    return 0;
}

int OpenPlatformSoundDecoder(SoundDecoder* decoder, int32_t disableBits) {
    if (decoder == nullptr) return -1;
    // Compressed WAVE and MP3 through the compression manager need its module,
    // which is absent; the filter graph and the media framework have no
    // counterpart. Each failed attempt leaves the stream at its start.
    if (!(disableBits & SOUND_DISABLE_ACM)) decoder->routines.Seek(decoder->stream, 0, 0);
    if (!(disableBits & SOUND_DISABLE_MF)) decoder->routines.Seek(decoder->stream, 0, 0);
    return -1;
}

int DecodePlatformSoundBlock(SoundDecoder*) { return -1; }
int SeekPlatformSoundDecoder(SoundDecoder*, int64_t) { return -1; }
int64_t GetPlatformDecodedSize(SoundDecoder*) { return 0; }
int ClosePlatformSoundDecoder(SoundDecoder*) { return 0; }

}  // namespace VoDov
