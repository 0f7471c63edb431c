#include "Source/Library/Main/Windows/DxSoundWinDs.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Module.h"

namespace VoDov {

using namespace Platform;

namespace {

IDirectSound* Interface() { return static_cast<IDirectSound*>(SoundOutput.outputInterface); }

void ReleaseInterface() {
    if (IDirectSound* ds = Interface()) ds->Release();
    SoundOutput.outputInterface = nullptr;
}

const char16_t* OkNo(DWORD flags, DWORD bit) { return (flags & bit) != 0 ? u"OK" : u"NO"; }

}  // namespace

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
    HRESULT result = ds->Initialize(nullptr);
    if (result != S_OK) {
        LogWideText(u"初期化に失敗しました\n");
        LogFormatCp932("エラーコード %x", static_cast<unsigned>(result));
        ReleaseInterface();
        return -1;
    }
    LogWideText(u"成功\n");
    if (ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY) != S_OK) {
        LogWideText(u"DirectSoundの協調レベルの設定に失敗しました\n");
        ReleaseInterface();
        return -1;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | (o.useSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : 0);
    IDirectSoundBuffer* primary = nullptr;
    if (ds->CreateSoundBuffer(&desc, &primary, nullptr) != S_OK || primary == nullptr) {
        LogWideText(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        ReleaseInterface();
        return -1;
    }
    o.dsPrimaryBuffer = primary;
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    ds->GetCaps(&caps);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) != 0 ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) != 0 ? 16 : 8;
    format.nSamplesPerSec = std::min<DWORD>(caps.dwMaxSecondarySampleRate, 44100);
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (primary->SetFormat(&format) != S_OK)
        LogWideText(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    return 0;
}

int FinishDirectSound() {
    SoundOutputState& o = SoundOutput;
    IDirectSound* ds = Interface();
    if (ds == nullptr) return -1;
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    const DWORD place = o.useSoftwareBuffers ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC;
    desc.dwFlags = place | 0x180E0;
    desc.dwBufferBytes = 18000;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* silent = nullptr;
    if (ds->CreateSoundBuffer(&desc, &silent, nullptr) != S_OK || silent == nullptr) {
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
            if (part1 != nullptr) std::memset(part1, 0, size1);
            if (part2 != nullptr) std::memset(part2, 0, size2);
            silent->Unlock(part1, size1, part2, size2);
            silent->Play(0, 0, DSBPLAY_LOOPING);
        }
    }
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
    if (reinterpret_cast<uintptr_t>(o.outputInterface) > 1) ReleaseInterface();
    o.outputInterface = nullptr;
    LogWideText(u"DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

}  // namespace VoDov
