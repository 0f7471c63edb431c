/*
 * Drives a DirectSound device and the sound buffers on it, keeping the interface, the primary
 * buffer and a silent looping buffer in the shared SoundOutput state. StartDirectSound has to
 * succeed first, since FinishDirectSound and buffer creation both work through the interface it
 * stores there. PlatformBufferCreate puts a DirectSound buffer into a SoundBufferData record, and
 * the later operations fetch it back from that record through BufferOf. Volumes and pans are in
 * hundredths of a decibel, with -10000 as silence and 0 as full level.
 */
#include "Source/Library/Main/Windows/DxSoundWinDs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Module.h"

namespace VoDov {

using namespace Platform;

namespace {

// The pointer can also hold the marker value 1, which InitializeSoundOutput stores for the WASAPI
// and null outputs. It is not filtered here, so callers that can run under those outputs must test
// for it before calling through the result.
IDirectSound* Interface() { return static_cast<IDirectSound*>(SoundOutput.outputInterface); }

// Clearing the pointer is what allows another start after a failure: InitializeSoundOutput refuses
// to run while it is set.
void ReleaseInterface() {
    if (IDirectSound* ds = Interface()) ds->Release();
    SoundOutput.outputInterface = nullptr;
}

const char16_t* OkNo(DWORD flags, DWORD bit) { return (flags & bit) != 0 ? u"OK" : u"NO"; }

// A null record and a record without a buffer both give null, so callers need only one test.
IDirectSoundBuffer* BufferOf(const SoundBufferData* b) {
    return b == nullptr ? nullptr : static_cast<IDirectSoundBuffer*>(b->platformBuffer);
}

// 20 log10(x); the most negative float for silence.
float GainToDecibels(float x) {
    // log10 has no finite value at or below zero. Multiplied by 100 in the volume code, this
    // result overflows to minus infinity, which ClampDb turns into -10000.
    if (x <= 0.0f) return std::numeric_limits<float>::lowest();
    return 20.0f * std::log10(x);
}

int32_t ClampDb(float db) {
    // The range is tested before the cast because converting minus infinity or a huge float to an
    // integer is undefined.
    if (db < -10000.0f) return -10000;
    if (db > 0.0f) return 0;
    return static_cast<int32_t>(db);
}

int32_t ClampDb(int32_t db) { return db < -10000 ? -10000 : (db > 0 ? 0 : db); }

}  // namespace

// Each failure up to the primary buffer leaves outputInterface null and returns -1.
int StartDirectSound() {
    SoundOutputState& o = SoundOutput;
    LogWideText(u"DirectSound の初期化を行います\n");
    LogWideText(u"DirectSound インターフェースの取得を行います....  ");
    void* made = nullptr;
    if (CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound, &made) != S_OK ||
        made == nullptr) {
        o.outputInterface = nullptr;
        LogWideText(u"DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    o.outputInterface = made;
    IDirectSound* ds = Interface();
    LogWideText(u"成功\n");
    LogWideText(u"引き続きインターフェースの初期化処理...  ");
    // An object made through CoCreateInstance is unusable until it is initialized; null selects
    // the default device.
    HRESULT result = ds->Initialize(nullptr);
    if (result != S_OK) {
        LogWideText(u"初期化に失敗しました\n");
        LogFormatCp932("エラーコード %x", static_cast<unsigned>(result));
        ReleaseInterface();
        return -1;
    }
    LogWideText(u"成功\n");
    // Priority level is needed for the SetFormat call on the primary buffer further down.
    if (ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY) != S_OK) {
        LogWideText(u"DirectSoundの協調レベルの設定に失敗しました\n");
        ReleaseInterface();
        return -1;
    }
    // Size and format stay zero because DirectSound accepts neither in the description of a
    // primary buffer.
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (o.useSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : 0);
    IDirectSoundBuffer* primary = nullptr;
    if (ds->CreateSoundBuffer(&desc, &primary, nullptr) != S_OK || primary == nullptr) {
        LogWideText(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        ReleaseInterface();
        return -1;
    }
    // The state owns this reference from here on, and TerminateDirectSound releases it.
    o.dsPrimaryBuffer = primary;
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    ds->GetCaps(&caps);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    // The best format the device reports, with the rate capped at 44100. A 16-bit stereo device
    // gets a block of 2 * 16 / 8 = 4 bytes and 44100 * 4 = 176400 bytes per second.
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
    format.nSamplesPerSec = std::min<DWORD>(caps.dwMaxSecondarySampleRate, 44100);
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    // A refused format is only logged; the start still counts as a success.
    if (primary->SetFormat(&format) != S_OK)
        LogWideText(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

int FinishDirectSound() {
    SoundOutputState& o = SoundOutput;
    IDirectSound* ds = Interface();
    // Only a missing interface gives -1. Trouble with the silent buffer or the library is logged
    // and the result stays 0.
    if (ds == nullptr) return -1;
    // Mono 16-bit at 22050 Hz: 2 bytes per frame and 44100 bytes per second, so the 18000 bytes
    // below last about 0.4 seconds per loop.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    const DWORD place = o.useSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    desc.dwFlags = place | 0x180E0;
    desc.dwBufferBytes = 18000;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* silent = nullptr;
    if (ds->CreateSoundBuffer(&desc, &silent, nullptr) != S_OK || silent == nullptr) {
        // The second attempt asks for fewer capabilities, for devices that refuse the first set.
        desc.dwFlags = place | 0xC0;
        if (ds->CreateSoundBuffer(&desc, &silent, nullptr) != S_OK) silent = nullptr;
    }
    if (silent == nullptr) {
        LogWideText(u"無音バッファの作成に失敗しました");
    } else {
        void* part1 = nullptr;
        void* part2 = nullptr;
        DWORD size1 = 0;
        DWORD size2 = 0;
        if (silent->Lock(0, 18000, &part1, &size1, &part2, &size2, 0) != S_OK) {
            LogWideText(u"無音バッファのロックに失敗しました");
            silent->Release();
            silent = nullptr;
        } else {
            // A new buffer's contents are not guaranteed to be silent. Zero is silence for 16-bit
            // samples; 8-bit samples would need 128.
            if (part1 != nullptr) std::memset(part1, 0, size1);
            if (part2 != nullptr) std::memset(part2, 0, size2);
            silent->Unlock(part1, size1, part2, size2);
            silent->Play(0, 0, DSBPLAY_LOOPING);
        }
    }
    // Null after any failure above, which TerminateDirectSound takes as nothing to release.
    o.dsSilentBuffer = silent;

    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    ds->GetCaps(&caps);
    IncreaseLogIndent();
    LogWideText(u"DirectSound デバイスを列挙します\n");
    HMODULE library = LoadLibraryA("DSound.DLL");
    if (library == nullptr) {
        LogWideText(u"DSOUND.DLL のロードに失敗しました\n");
    } else {
        // No enumeration entry is ever registered for the library.
        LogWideText(u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        FreeLibrary(library);
    }
    // Units are decimal: 44100 prints as 44.10 KHz, and a KB is 1000 bytes.
    LogFormatWide(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                  caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
    LogFormatWide(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n", caps.dwTotalHwMemBytes / 1000.0,
                  caps.dwFreeHwMemBytes / 1000.0);
    LogWideText(u"利用可能サンプリング精度\n");
    LogFormatWide(u"  Primary    16bit = %s  8bit = %s ", OkNo(caps.dwFlags, 8), OkNo(caps.dwFlags, 4));
    LogFormatWide(u"  Secondary  16bit = %s  8bit = %s \n", OkNo(caps.dwFlags, 0x800), OkNo(caps.dwFlags, 0x400));
    LogWideText(u"利用可能チャンネル\n");
    LogFormatWide(u"  Primary    MONO = %s   STEREO = %s ", OkNo(caps.dwFlags, 1), OkNo(caps.dwFlags, 2));
    LogFormatWide(u"  Secondary  MONO = %s   STEREO = %s \n", OkNo(caps.dwFlags, 0x100), OkNo(caps.dwFlags, 0x200));
    DecreaseLogIndent();
    return 0;
}

// Buffers go before the interface that made them. Each pointer is cleared, so a second call finds
// nothing to release.
int TerminateDirectSound() {
    SoundOutputState& o = SoundOutput;
    if (auto* primary = static_cast<IDirectSoundBuffer*>(o.dsPrimaryBuffer)) {
        primary->Stop();
        primary->Release();
    }
    o.dsPrimaryBuffer = nullptr;
    if (auto* silent = static_cast<IDirectSoundBuffer*>(o.dsSilentBuffer)) {
        silent->Stop();
        silent->Release();
    }
    o.dsSilentBuffer = nullptr;
    // Null and the marker 1 are not objects, and calling Release on the marker would crash.
    if (reinterpret_cast<uintptr_t>(o.outputInterface) > 1) ReleaseInterface();
    o.outputInterface = nullptr;
    LogWideText(u"DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

// ---- buffers ----

int PlatformBufferCreate(SoundBufferData* b, int32_t size, const SoundWaveFormat* format,
                         const SoundBufferData* source, int32_t) {
    IDirectSound* ds = Interface();
    // The old pointer is overwritten without a release, so the record must not own a buffer on
    // entry. Clearing comes before the first return, so a failed creation leaves no stale pointer
    // behind.
    b->platformBuffer = nullptr;
    b->reverbVoice = nullptr;
    b->reverbEffect = nullptr;
    b->voiceCallback = nullptr;
    if (ds == nullptr || reinterpret_cast<uintptr_t>(ds) == 1) return -1;
    WAVEFORMATEX wave{};
    // A source overrides both format and size; format may be null only when a source is given.
    const SoundWaveFormat& f = source != nullptr ? source->bufferFormat : *format;
    static_assert(sizeof wave == sizeof f);
    std::memcpy(&wave, &f, sizeof wave);
    // Only the source's size is taken, not its samples: 22050 samples of 4 bytes make 88200 bytes.
    DWORD bytes = source != nullptr ? static_cast<DWORD>(source->lengthSamples) * f.blockAlign
                                    : static_cast<DWORD>(size);
    const DWORD place = SoundOutput.useSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    desc.dwFlags = place | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                   DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &wave;
    IDirectSoundBuffer* made = nullptr;
    if (ds->CreateSoundBuffer(&desc, &made, nullptr) != S_OK || made == nullptr) {
        // Some devices refuse frequency control: pan and volume only.
        if (made != nullptr) made->Release();
        made = nullptr;
        // Global focus and the finer position reporting are dropped too, and frequency calls on
        // such a buffer fail.
        desc.dwFlags = place | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
        if (ds->CreateSoundBuffer(&desc, &made, nullptr) != S_OK || made == nullptr) {
            if (made != nullptr) made->Release();
            return -1;
        }
    }
    b->platformBuffer = made;
    return 0;
}

// A null record counts as having no buffer and gives 0, not -1.
int PlatformBufferExists(const SoundBufferData* b) { return BufferOf(b) != nullptr ? 1 : 0; }

int IsSoundBufferPlaying(SoundBufferData* b) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    DWORD status = 0;
    if (buffer == nullptr || buffer->GetStatus(&status) != S_OK) return -1;
    return (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
}

int PlatformBufferGetPosition(SoundBufferData* b, int32_t* playBytes, int32_t* writeBytes) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    DWORD play = 0;
    DWORD write = 0;
    if (buffer == nullptr || buffer->GetCurrentPosition(&play, &write) != S_OK) return -1;
    // Either pointer may be null, and neither target is written on failure.
    if (playBytes != nullptr) *playBytes = static_cast<int32_t>(play);
    if (writeBytes != nullptr) *writeBytes = static_cast<int32_t>(write);
    return 0;
}

int PlatformBufferGetFrequency(SoundBufferData* b, int32_t* hz) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    DWORD value = 0;
    // On failure the target is left alone; unlike the position pointers, hz must not be null.
    if (buffer == nullptr || buffer->GetFrequency(&value) != S_OK) return -1;
    *hz = static_cast<int32_t>(value);
    return 0;
}

int PlatformBufferLock(SoundBufferData* b, int32_t offset, int32_t length, void** region1, int32_t* length1,
                       void** region2, int32_t* length2) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    // Negative values are refused before the casts, which would turn -1 into 4294967295.
    if (buffer == nullptr || offset < 0 || length < 0) return -1;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD s1 = 0;
    DWORD s2 = 0;
    if (buffer->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(length), &p1, &s1, &p2, &s2, 0) != S_OK)
        return -1;
    *region1 = p1;
    *length1 = static_cast<int32_t>(s1);
    // The second region is used when the range wraps past the end: locking 300 bytes at offset 900
    // of a 1000-byte buffer gives 100 bytes, then 200 from the start. A caller passing null here
    // never learns of the wrapped part.
    if (region2 != nullptr) *region2 = p2;
    if (length2 != nullptr) *length2 = static_cast<int32_t>(s2);
    return 0;
}

// Expects the same pointers and lengths that PlatformBufferLock handed out.
int PlatformBufferUnlock(SoundBufferData* b, void* region1, int32_t length1, void* region2, int32_t length2) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr) return -1;
    return buffer->Unlock(region1, static_cast<DWORD>(length1), region2, static_cast<DWORD>(length2)) == S_OK ? 0
                                                                                                          : -1;
}

int PlatformBufferPlay(SoundBufferData* b, int32_t loop) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr) return -1;
    // Playback begins at the current position; rewinding takes a PlatformBufferSetPosition call
    // first.
    return buffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0) == S_OK ? 0 : -1;
}

int PlatformBufferStop(SoundBufferData* b, int32_t) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr) return -1;
    return buffer->Stop() == S_OK ? 0 : -1;
}

int PlatformBufferSetPosition(SoundBufferData* b, int32_t bytes) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr || bytes < 0) return -1;
    return buffer->SetCurrentPosition(static_cast<DWORD>(bytes)) == S_OK ? 0 : -1;
}

int PlatformBufferSetFrequency(SoundBufferData* b, int32_t hz) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr) return -1;
    // Negative rates are folded into 0, so they restore the buffer's own rate as well.
    return buffer->SetFrequency(hz > 0 ? static_cast<DWORD>(hz) : 0) == S_OK ? 0 : -1;
}

int PlatformBufferRefreshVolume(SoundBufferData* b) {
    IDirectSoundBuffer* buffer = BufferOf(b);
    if (buffer == nullptr) return -1;
    const int channels = std::min<int>(b->bufferFormat.channels, 8);
    // With three or more channels the first volume and the pan go straight to the device; the 3D
    // values play no part.
    if (channels >= 3) {
        if (buffer->SetVolume(ClampDb(b->volume[0])) != S_OK) return -1;
        return buffer->SetPan(b->pan) == S_OK ? 0 : -1;
    }
    int32_t vL = b->volume[0];
    int32_t vR = b->volume[0];
    if (b->is3D) {
        // Hundredths of a decibel become a linear factor: -2000 gives 10^-1 = 0.1.
        float g0 = std::pow(10.0f, static_cast<float>(b->volume[0]) / 2000.0f);
        float g1 = std::pow(10.0f, static_cast<float>(b->volume[1]) / 2000.0f);
        // A negative balance dims the first side and a positive one the second: -0.25 leaves the
        // first at 0.75. Past -1 or 1 the factor turns negative, which GainToDecibels treats as
        // silence.
        if (b->balance3D < 0.0f) g0 *= b->balance3D + 1.0f;
        if (b->balance3D > 0.0f) g1 *= 1.0f - b->balance3D;
        // Back to hundredths of a decibel: a factor of 0.1 with a 3D gain of 0.5 is 0.05, about
        // -26.02 dB, so -2602.
        vL = ClampDb(std::trunc(100.0f * GainToDecibels(g0 * b->gain3D)));
        vR = ClampDb(std::trunc(100.0f * GainToDecibels(g1 * b->gain3D)));
    }
    // Shifted to 0 for silence and 10000 for full, so that the pan can scale a side by
    // multiplication.
    const int32_t levelL = ClampDb(vL) + 10000;
    const int32_t levelR = ClampDb(vR) + 10000;
    const int32_t pan = b->pan;
    // The pan lowers only the side it points away from: -3000 keeps the left at 10000 and scales
    // the right by 7000. With pans from -10000 to 10000 the products below stay within 100000000,
    // which fits 32 bits.
    const int32_t rightScale = pan < 0 ? pan + 10000 : 10000;
    const int32_t leftScale = pan < 0 ? 10000 : 10000 - pan;
    const int32_t right = levelR * rightScale / 10000;
    const int32_t left = levelL * leftScale / 10000;
    // DirectSound can only attenuate, so the louder side sets the volume and the pan lowers the
    // other by their ratio. Volume -2000 with pan 5000 gives levels of 8000, then left 4000 and
    // right 8000, so pan 5000 and volume -2000. Equal sides, both silent included, skip the
    // divisions, so the divisor is never zero.
    int32_t outPan = 0;
    int32_t outVolume = left - 10000;
    if (right < left) {
        outPan = -(10000 - static_cast<int32_t>(10000.0f / static_cast<float>(left) * static_cast<float>(right)));
    } else if (left < right) {
        outPan = 10000 - static_cast<int32_t>(10000.0f / static_cast<float>(right) * static_cast<float>(left));
        outVolume = right - 10000;
    }
    if (buffer->SetPan(outPan) != S_OK) return -1;
    return buffer->SetVolume(outVolume) == S_OK ? 0 : -1;
}

// A null record or one without a buffer is accepted, and clearing the pointer makes a repeated
// release harmless.
int PlatformBufferRelease(SoundBufferData* b) {
    if (IDirectSoundBuffer* buffer = BufferOf(b)) buffer->Release();
    if (b != nullptr) b->platformBuffer = nullptr;
    return 0;
}

// Only voices have a reverb tail to wait for.
int PlatformBufferCycle(SoundBufferData* b) {
    // PlatformBufferCreate clears voiceCallback, so a record gets past this test only if the field
    // is set afterwards.
    return b != nullptr && b->voiceCallback != nullptr ? XAudio2BufferCycle(b) : -1;
}

}  // namespace VoDov
