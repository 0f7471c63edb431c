// The sound output: selection at start-up, the shared-mode device stream and
// its feeder, device changes, the null device that keeps the mix going when
// no device can be had, the sound thread and the end of the output.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"
#include "Source/Library/Main/Windows/DxSoundWinAsio.h"
#include "Source/Library/Main/Windows/DxSoundWinDs.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Debug.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

namespace VoDov {

using namespace Platform;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Device changes: a new default render device for the console role asks for
// a re-open; while the mix runs into the null device an added device does too.
class NotificationClient final : public IMMNotificationClient {
public:
    HRESULT OnDeviceStateChanged(const WCHAR*, DWORD) override { return S_OK; }
    HRESULT OnDeviceAdded(const WCHAR*) override {
        if (SoundOutput.nullDevice.load()) SoundOutput.deviceChanged.store(1);
        return S_OK;
    }
    HRESULT OnDeviceRemoved(const WCHAR*) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const WCHAR*) override {
        if (flow == eRender && role == eConsole) SoundOutput.deviceChanged.store(1);
        return S_OK;
    }
    HRESULT OnPropertyValueChanged(const WCHAR*) override { return S_OK; }
};

WAVEFORMATEXTENSIBLE& OutputFormat() { return *reinterpret_cast<WAVEFORMATEXTENSIBLE*>(SoundOutput.outputFormat); }

void LogFormatLines(const WAVEFORMATEXTENSIBLE& f) {
    LogFormatWide(u"チャンネル数  　   : %d ch", f.nChannels);
    LogFormatWide(u"量子化ビット深度   : %d bit", f.wBitsPerSample);
    LogFormatWide(u"有効ビット深度　   : %d bit", f.wValidBitsPerSample);
    LogFormatWide(u"サンプリングレート : %d Hz", static_cast<int>(f.nSamplesPerSec));
    LogWideText(SoundOutput.outputFloat ? u"データ形式         : 浮動小数点型\n" : u"データ形式         : 整数型\n");
}

// One feed pass: the free part of the device's ring is mixed and queued.
// The feed thread runs it after each sleep; the device's own thread runs it
// too when it finds the ring short, since on a busy machine the feed thread
// can be kept off the processor for longer than the ring lasts (up to half a
// second has been seen) while the device's thread goes on taking frames.
// Passes run one at a time.
std::mutex feedPassMutex;

// A clock position in output frames.
int64_t DeviceFrames(uint64_t position, uint64_t frequency) {
    return static_cast<int64_t>(static_cast<unsigned __int128>(position) * static_cast<uint64_t>(SoundOutput.outputRate) /
                                frequency);
}

void FeedPass() {
    std::lock_guard<std::mutex> pass(feedPassMutex);
    SoundOutputState& o = SoundOutput;
    IAudioClient* client = o.audioClient;
    const WAVEFORMATEXTENSIBLE& f = OutputFormat();
    UINT queued = 0;
    uint64_t before = 0, after = 0, frequency = 0;
    const bool clocked = GetWasapiClock(&before, &frequency) == 0;
    if (client == nullptr || client->GetCurrentPadding(&queued) != S_OK || queued >= o.bufferFrames) return;
    // What this pass mixes plays right after the frames queued now, from the
    // clock's position on; the pair is exact only when the device took no
    // frame between the two clock reads.
    if (clocked && GetWasapiClock(&after, &frequency) == 0 && after == before && frequency > 0)
        o.clockLead.store(DeviceFrames(before, frequency) + queued - o.mixedFrames);
    UINT room = o.bufferFrames - queued;
    BYTE* data = nullptr;
    if (client->GetBuffer(room, &data) != S_OK) return;
    // Channels past the first two are never mixed: they must not play
    // whatever the buffer held before.
    std::memset(data, 0, static_cast<size_t>(room) * f.nBlockAlign);
    MixPlayingSounds(data, data + f.wBitsPerSample / 8, f.nBlockAlign, static_cast<int32_t>(room));
    client->ReleaseBuffer(room, 0);
}

void UnderrunFeedPass(void*) { FeedPass(); }

DWORD FeedThread(void*) {
    SoundOutputState& o = SoundOutput;
    DWORD wait = static_cast<DWORD>(o.bufferDuration / 20000);
    if (wait < 1) wait = 1;
    while (o.feedRunning.load()) {
        Sleep(wait);
        FeedPass();
    }
    return 0;
}

// The null device: mixes what the time since the last pass is worth and
// throws it away, so that positions, stream ends and effect ends go on.
DWORD NullDeviceThread(void*) {
    SoundOutputState& o = SoundOutput;
    const int32_t step = o.outputFloat ? 4 : (o.containerBits > 0 ? o.containerBits / 8 : 2);
    const int32_t rate = o.outputRate > 0 ? o.outputRate : 44100;
    const int32_t chunk = rate / 10;
    auto* scratch = static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(chunk) * step * 2, __FILE__, __LINE__));
    int64_t last = NowMs();
    int64_t owed = 0;  // frames x 1000
    while (o.feedRunning.load()) {
        Sleep(10);
        int64_t now = NowMs();
        owed += (now - last) * rate;
        last = now;
        int64_t frames = owed / 1000;
        owed -= frames * 1000;
        while (frames > 0 && scratch != nullptr) {
            int32_t n = frames > chunk ? chunk : static_cast<int32_t>(frames);
            MixPlayingSounds(scratch, scratch + step, 2 * step, n);
            frames -= n;
        }
    }
    if (scratch != nullptr) FreeTagged(scratch);
    return 0;
}

void StopFeed(void** thread) {
    if (*thread == nullptr) return;
    SoundOutput.feedRunning.store(0);
    WaitForSingleObject(*thread, INFINITE);
    CloseHandle(*thread);
    *thread = nullptr;
}

void StopNullDevice() {
    SoundOutputState& o = SoundOutput;
    StopFeed(&o.nullThread);
    if (o.nullClient != nullptr) {
        auto* client = static_cast<NotificationClient*>(o.nullClient);
        UnregisterEndpointNotificationCallback(client);
        delete client;
        o.nullClient = nullptr;
    }
    o.nullDevice.store(0);
}

void StartNullDevice() {
    SoundOutputState& o = SoundOutput;
    o.ownMixing = 1;
    o.wasapiFailed = 0;
    o.deviceRunning = 1;
    if (o.workBuffer == nullptr) SetupMixWorkBuffer(o.outputFloat, o.outputRate / 10);
    auto* client = new NotificationClient;
    RegisterEndpointNotificationCallback(client);
    o.nullClient = client;
    o.nullDevice.store(1);
    o.feedRunning.store(1);
    o.nullThread = CreateThread(nullptr, 0, NullDeviceThread, nullptr, 0, nullptr);
    if (o.nullThread != nullptr) SetThreadPriority(o.nullThread, 15);
}

class ScopedKindLock {
public:
    ScopedKindLock(int kind, int line) : lock_(&HandleKindTable[kind].lock) { EnterLock(lock_, __FILE__, line); }
    ~ScopedKindLock() { LeaveLock(lock_); }
    ScopedKindLock(const ScopedKindLock&) = delete;
    ScopedKindLock& operator=(const ScopedKindLock&) = delete;

private:
    TracedCriticalSection* lock_;
};

// The last start of the shared-mode stream failed because no device could be
// had at all: none is there, the sound server is down, or the audio driver
// asked for does not exist. Other failures leave it clear.
bool wasapiFoundNoDevice = false;

void EnsureMixerLock() {
    if (!SoundOutput.mixerLockReady) {
        InitPlainListHead(&SoundOutput.mixerHead, &SoundOutput.mixerTail);
        InitLock(&SoundOutput.mixerLock);
        SoundOutput.mixerLockReady = 1;
    }
}

}  // namespace

// ---- WASAPI ----

int InitializeWasapi() {
    SoundOutputState& o = SoundOutput;
    const int32_t exclusive = o.wasapiExclusive;
    o.ownMixing = 1;
    wasapiFoundNoDevice = false;
    EnsureMixerLock();
    LogWideText(u"WASAPI の初期化を行います\n");
    IncreaseLogIndent();
    auto fail = [&](const char16_t* text) {
        if (text != nullptr) LogWideText(text);
        if (o.audioClient != nullptr) o.audioClient->Release();
        o.audioClient = nullptr;
        if (o.notificationClient != nullptr) {
            auto* client = static_cast<NotificationClient*>(o.notificationClient);
            UnregisterEndpointNotificationCallback(client);
            delete client;
            o.notificationClient = nullptr;
        }
        if (exclusive) {
            LogWideText(u"排他モードでの初期化に失敗したので共有モードでの初期化を試行します\n");
            o.wasapiExclusive = 0;
        } else {
            o.wasapiFailed = 1;
            o.ownMixing = 0;
        }
        DecreaseLogIndent();
        return -1;
    };

    auto* notify = new NotificationClient;
    o.notificationClient = notify;
    RegisterEndpointNotificationCallback(notify);

    char16_t name[256];
    IAudioClient* client = nullptr;
    if (ActivateDefaultAudioClient(&client) != S_OK || client == nullptr) {
        wasapiFoundNoDevice = true;
        return fail(u"IMMDevice の取得に失敗しました\n");
    }
    o.audioClient = client;
    if (GetDefaultAudioEndpointName(name, 256) == S_OK) LogFormatWide(u"デバイス名 : %s", name);

    LONGLONG defaultPeriod = 0;
    LONGLONG minimumPeriod = 0;
    client->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
    o.defaultPeriod = defaultPeriod;
    o.minimumPeriod = minimumPeriod;
    LogFormatWide(u"デフォルト遅延時間 : %.3f ms", defaultPeriod / 10000.0);
    LogFormatWide(u"最小遅延時間       : %.3f ms", minimumPeriod / 10000.0);
    o.bufferDuration = defaultPeriod;
    LogFormatWide(u"遅延時間           : %.3f ms", o.bufferDuration / 10000.0);

    // Exclusive mode is never granted here: the device is shared.
    if (exclusive) return fail(u"WASAPI の排他モードがサポートするフォーマットが見つかりませんでした\n");
    WAVEFORMATEXTENSIBLE mix{};
    if (client->GetMixFormat(&mix) != S_OK)
        return fail(u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n");
    OutputFormat() = mix;
    o.outputFloat = mix.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? 1 : 0;
    o.outputRate = static_cast<int32_t>(mix.nSamplesPerSec);
    o.containerBits = mix.wBitsPerSample;
    o.validBits = mix.wValidBitsPerSample;
    LogFormatLines(mix);

    HRESULT result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, o.bufferDuration, 0, &mix);
    if (result != S_OK) {
        LogFormatWide(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", static_cast<uint32_t>(result));
        wasapiFoundNoDevice = result == AUDCLNT_E_DEVICE_INVALIDATED || result == E_NOTFOUND;
        return fail(nullptr);
    }
    UINT frames = 0;
    BYTE* data = nullptr;
    if (client->GetBufferSize(&frames) != S_OK || client->GetBuffer(frames, &data) != S_OK)
        return fail(u"オーディオレンダラーの取得に失敗しました\n");
    std::memset(data, 0, static_cast<size_t>(frames) * mix.nBlockAlign);
    client->ReleaseBuffer(frames, 0);
    o.bufferFrames = frames;

    if (SetupMixWorkBuffer(o.outputFloat, static_cast<int32_t>(frames)) != 0)
        return fail(u"自前ミキシング作業用バッファの確保に失敗しました\n");

    o.feedRunning.store(1);
    o.feedThread = CreateThread(nullptr, 0, FeedThread, nullptr, 0, nullptr);
    if (o.feedThread == nullptr) {
        o.feedRunning.store(0);
        return fail(u"オーディオ再生用スレッドの作成に失敗しました\n");
    }
    SetThreadPriority(o.feedThread, 15);
    client->SetUnderrunFeed(&UnderrunFeedPass, nullptr);
    client->Start();
    o.deviceRunning = client->IsSelfClocked() ? 1 : 0;
    LogWideText(u"動作モード         : 共有モード\n");
    DecreaseLogIndent();
    LogWideText(u"WASAPI の初期化は正常に終了しました\n");
    return 0;
}

int TerminateWasapi() {
    SoundOutputState& o = SoundOutput;
    if (o.audioClient != nullptr) o.audioClient->SetUnderrunFeed(nullptr, nullptr);
    StopFeed(&o.feedThread);
    StopNullDevice();
    if (o.audioClient != nullptr) o.audioClient->Release();
    o.audioClient = nullptr;
    o.clockLead.store(INT64_MIN);
    if (o.notificationClient != nullptr) {
        auto* client = static_cast<NotificationClient*>(o.notificationClient);
        UnregisterEndpointNotificationCallback(client);
        delete client;
        o.notificationClient = nullptr;
    }
    o.deviceRunning = 0;
    return 0;
}

int ReopenWasapiIfNeeded() {
    SoundOutputState& o = SoundOutput;
    if (o.outputInterface != reinterpret_cast<void*>(1) || o.useAsio) return 0;
    if (o.deviceChanged.exchange(0) == 0) return 0;
    TerminateWasapi();
    // A failed re-open leaves own mixing to the null device: sounds go on
    // playing out of hearing, and every later device event tries again.
    if (InitializeWasapi() != 0) StartNullDevice();
    return 0;
}

int GetWasapiClock(uint64_t* position, uint64_t* frequency) {
    IAudioClient* client = SoundOutput.audioClient;
    if (client == nullptr) return -1;
    ULONGLONG f = 0;
    ULONGLONG p = 0;
    if (client->GetClock(&f, &p) != S_OK) return -1;
    if (frequency != nullptr) *frequency = f;
    if (position != nullptr) *position = p;
    return 0;
}

int GetPlayedMixFrames(int64_t* frames) {
    const int64_t lead = SoundOutput.clockLead.load();
    uint64_t position = 0, frequency = 0;
    if (lead == INT64_MIN || GetWasapiClock(&position, &frequency) != 0 || frequency == 0) return -1;
    // Never past what was mixed: a device reopened since the last pass
    // counts from 0 again.
    *frames = std::clamp<int64_t>(DeviceFrames(position, frequency) - lead, 0, SoundOutput.mixedFrames);
    return 0;
}

// ---- outputs that never come up here ----

namespace {

// {5a508685-a254-4fba-9b82-9a24b00306af} and {8bcf1f58-9fe7-4583-8ac6-e2adc465c8bb}.
constexpr CLSID CLSID_XAudio2_7 = {0x5a508685, 0xa254, 0x4fba, {0x9b, 0x82, 0x9a, 0x24, 0xb0, 0x03, 0x06, 0xaf}};
constexpr IID IID_IXAudio2_7 = {0x8bcf1f58, 0x9fe7, 0x4583, {0x8a, 0xc6, 0xe2, 0xad, 0xc4, 0x65, 0xc8, 0xbb}};

// Neither "XAudio2_8.dll" nor the older class exists: the start logs its
// way to the failure and the selection goes on.
int StartXAudio2() {
    LogWideText(u"XAudio2 の初期化を行います\n");
    IncreaseLogIndent();
    int result = -1;
    if (HMODULE module = LoadLibraryA("XAudio2_8.dll")) {
        LogWideText(u"XAudio2_8.dll を使用します\n");
        LogWideText(u"XAudio2 インターフェースの取得と初期化を行います....  ");
        LogWideText(u"初期化に失敗しました\n");
        FreeLibrary(module);
    } else {
        LogWideText(u"XAudio2 インターフェースの取得を行います....  ");
        void* made = nullptr;
        if (CoCreateInstance(CLSID_XAudio2_7, nullptr, CLSCTX_ALL, IID_IXAudio2_7, &made) != S_OK || made == nullptr)
            LogWideText(u"XAudio2インターフェースの取得に失敗しました\n");
    }
    DecreaseLogIndent();
    return result;
}

}  // namespace

// ---- selection ----

int IsSoundOutputReady() { return SoundOutput.outputInterface != nullptr ? 1 : 0; }

int InitializeSoundOutput() {
    SoundOutputState& o = SoundOutput;
    EnsureWinAPITable();
    if (o.outputInterface != nullptr) return -1;
    if (o.outputRate <= 0) o.outputRate = 44100;
    o.containerBits = 16;
    o.validBits = 16;
    o.outputFloat = 0;
    o.deviceRunning = 0;
    EnsureMixerLock();
    for (;;) {
        if (o.midiOutputMode < 0 || o.midiOutputMode > 2) break;
        if (o.midiOutputMode != 0) {
            // No DirectMusic exists here: its loader cannot be created.
            LogWideText(u"DirectSound8 の初期化を行います\n");
            LogWideText(u"DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
            LogWideText(u"前バージョンでの初期化処理に移ります\n");
            o.midiOutputMode = 0;
            continue;
        }
        if (o.useAsio) {
            if (StartAsio() == 0) break;
            o.useAsio = 0;
            o.ownMixing = 0;
            continue;
        }
        if (!o.wasapiFailed) {
            if (InitializeWasapi() == 0) {
                o.outputInterface = reinterpret_cast<void*>(1);
                break;
            }
            continue;
        }
        if (o.useXAudio2) {
            if (StartXAudio2() == 0) break;
            o.useXAudio2 = 0;
            continue;
        }
        if (StartDirectSound() != 0) {
            // A machine without a device that can be opened plays on
            // silently: the mix is taken at the device's pace, so positions,
            // stream ends and fades go on, and a device added later is taken
            // up. Any other failure leaves the sound system stopped.
            if (!wasapiFoundNoDevice) return -1;
            LogWideText(u"サウンドデバイスを開けなかったので音を出さずに動作します\n");
            // Whoever started the program from a terminal reads the system
            // sound libraries' own complaints there: one line says what the
            // program makes of them.
            Platform::WriteErrorOutput(u"サウンドデバイスを開けなかったので音を出さずに動作します\n");
            StartNullDevice();
            o.outputInterface = reinterpret_cast<void*>(1);
        }
        break;
    }
    if (!o.useAsio && o.wasapiFailed && o.outputInterface != nullptr) FinishDirectSound();
    ResetOwnListener();
    ResetVoiceListener();
    return 0;
}


// ---- the sound thread ----

namespace {

DWORD SoundThreadProc(void*) {
    SoundOutputState& o = SoundOutput;
    while (o.soundThreadState.load() != 1 && IsSoundSystemStarted()) {
        {
            ScopedKindLock sound(HANDLEKIND_SOUND, __LINE__);
            ProcessStreamSounds();
            ProcessSoundBufferCycles();
        }
        {
            ScopedKindLock soft(HANDLEKIND_SOFTSOUND, __LINE__);
            ProcessSoftSoundPlayers();
        }
        Sleep(10);
    }
    o.soundThreadState.store(2);
    return 0;
}

}  // namespace

int IsSoundThreadRunning() { return SoundOutput.soundThread != nullptr ? 1 : 0; }

int StartSoundThread() {
    SoundOutputState& o = SoundOutput;
    EnsureWinAPITable();
    o.soundThread = nullptr;
    if (LogicalProcessorCount > 1) {
        o.soundThreadState.store(0);
        DWORD id = 0;
        o.soundThread = CreateThread(nullptr, 0, SoundThreadProc, nullptr, CREATE_SUSPENDED, &id);
        o.soundThreadId = id;
        if (o.soundThread != nullptr) {
            SetThreadPriority(o.soundThread, 15);
            ResumeThread(o.soundThread);
        }
    }
    if (!o.useAsio && o.wasapiFailed && o.outputInterface != nullptr)
        LogWideText(u"DirectSound の初期化は正常に終了しました\n");
    return 0;
}

int StopSoundThread() {
    SoundOutputState& o = SoundOutput;
    EnsureWinAPITable();
    if (o.soundThread == nullptr) return 0;
    o.soundThreadState.store(1);
    // Messages keep flowing while the thread finishes its pass; the thread is
    // joined in any case, since what it uses is freed next.
    while (o.soundThreadState.load() == 1) {
        if (PumpMessages() != 0) break;
        Sleep(2);
    }
    WaitForSingleObject(o.soundThread, INFINITE);
    CloseHandle(o.soundThread);
    o.soundThread = nullptr;
    return 0;
}

// ---- MIDI through the media control interface ----

int ProcessMidiNotify() {
    SoundOutputState& o = SoundOutput;
    // The media control interface is absent here: the commands go nowhere,
    // the flags follow what they would have done.
    if (o.midiLoop == 1) {
        o.midiPlaying = 1;
    } else if (o.midiPlaying == 1) {
        o.midiPlaying = 0;
    }
    return 0;
}

namespace {

IDirectMusicPerformance8* Performance() { return static_cast<IDirectMusicPerformance8*>(SoundOutput.dmPerformance); }

bool DirectMusicMode() { return SoundOutput.midiOutputMode == 1 || SoundOutput.midiOutputMode == 2; }

}  // namespace

int StopMidiPlatform(MusicHandleData* music) {
    SoundOutputState& o = SoundOutput;
    EnsureWinAPITable();
    if (o.midiOutputMode == 0) {
        // The caller has cleared the loop flag: the device closes.
        ProcessMidiNotify();
        for (int i = 0; i < 5; ++i) PumpMessages();
    } else if (DirectMusicMode() && Performance() != nullptr && music != nullptr && music->segment != nullptr) {
        Performance()->StopEx(music->segment, 0, 0);
    }
    if (o.midiTempWritten) {
        DeleteFileW(o.midiTempPath);
        o.midiTempWritten = 0;
    }
    return 0;
}

int IsMidiPlayingPlatform(MusicHandleData* music) {
    if (SoundOutput.midiOutputMode == 0) return SoundOutput.midiPlaying;
    if (DirectMusicMode()) return music != nullptr ? music->playing : -1;
    return -1;
}

int CheckMusicPlayingDirectMusic(MusicHandleData* music) {
    IDirectMusicPerformance8* performance = Performance();
    if (!DirectMusicMode() || performance == nullptr || music == nullptr || music->segment == nullptr) return 0;
    const bool playing = performance->IsPlaying(static_cast<IDirectMusicSegment8*>(music->segment), nullptr) == S_OK;
    // A segment counts as playing from its start until the performance
    // first reports it stopped.
    if (music->started) {
        music->playing = playing ? 1 : 0;
    } else if (playing) {
        music->started = 1;
    }
    return 0;
}

int ReleaseMidiSegment(MusicHandleData* music) {
    if (music == nullptr || music->segment == nullptr) return 0;
    auto* segment = static_cast<IDirectMusicSegment8*>(music->segment);
    if (IDirectMusicPerformance8* performance = Performance()) segment->Unload(performance);
    if (auto* loader = static_cast<IDirectMusicLoader8*>(SoundOutput.dmLoader)) loader->ReleaseObjectByUnknown(segment);
    segment->Release();
    music->segment = nullptr;
    return 0;
}

// ---- the end ----

int TerminateSoundOutput() {
    SoundOutputState& o = SoundOutput;
    EnsureWinAPITable();
    if (o.midiTempPath[0] != 0) {
        DeleteFileW(o.midiTempPath);
        o.midiTempPath[0] = 0;
        o.midiTempWritten = 0;
    }
    if (o.midiOutputMode == 0) {
        o.midiHandle = -1;
    } else if (DirectMusicMode()) {
        if (IDirectMusicPerformance8* performance = Performance()) {
            performance->StopEx(nullptr, 0, 0);
            performance->CloseDown();
            performance->Release();
        }
        o.dmPerformance = nullptr;
        if (auto* loader = static_cast<IDirectMusicLoader8*>(o.dmLoader)) loader->Release();
        o.dmLoader = nullptr;
    }
    if (o.asioDriver != nullptr) {
        TerminateAsio();
    } else if (!o.wasapiFailed) {
        TerminateWasapi();
    } else if (o.outputInterface != nullptr) {
        TerminateDirectSound();
    }
    o.outputInterface = nullptr;
    o.wasapiFailed = 0;
    o.ownMixing = 0;
    o.deviceRunning = 0;
    if (o.mixerLockReady) {
        DeleteLock(&o.mixerLock);
        o.mixerLockReady = 0;
    }
    return 0;
}

}  // namespace VoDov
