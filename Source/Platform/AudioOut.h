// The audio output: the default render device in shared mode, fed through a
// ring of device frames that the device drains at its own pace, and the
// notifications of device changes. A test device can stand in for the real
// one: it drains only when a test pulls frames, and can refuse to open or
// vanish.
#pragma once

#include "Source/Platform/Base.h"
#include "Source/Platform/Com.h"

namespace Platform {

#pragma pack(push, 2)
struct WAVEFORMATEXTENSIBLE {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010,
                                                  {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010,
                                                         {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

enum EDataFlow : int { eRender = 0, eCapture = 1 };
enum ERole : int { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum AUDCLNT_SHAREMODE : int { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = static_cast<HRESULT>(0x88890001u);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x88890002u);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = static_cast<HRESULT>(0x88890004u);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = static_cast<HRESULT>(0x88890008u);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = static_cast<HRESULT>(0x88890006u);
inline constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = static_cast<HRESULT>(0x8889000Eu);
inline constexpr HRESULT AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED = static_cast<HRESULT>(0x88890019u);
inline constexpr HRESULT E_NOTFOUND = static_cast<HRESULT>(0x80070490u);

// Receives device changes. The calls arrive on whatever thread saw the change
// (the event pump for the real device, the test's thread for the test device).
class IMMNotificationClient {
public:
    virtual HRESULT OnDeviceStateChanged(const WCHAR* deviceId, DWORD newState) = 0;
    virtual HRESULT OnDeviceAdded(const WCHAR* deviceId) = 0;
    virtual HRESULT OnDeviceRemoved(const WCHAR* deviceId) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const WCHAR* deviceId) = 0;
    virtual HRESULT OnPropertyValueChanged(const WCHAR* deviceId) = 0;

protected:
    ~IMMNotificationClient() = default;
};

HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client);
HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client);

// One render stream on the default output device.
class IAudioClient {
public:
    // Default 10 ms, minimum 3 ms, in 100-ns units.
    virtual HRESULT GetDevicePeriod(LONGLONG* defaultPeriod, LONGLONG* minimumPeriod) = 0;
    // The device's own rate and channel count in 32-bit float.
    virtual HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) = 0;
    // Shared mode accepts the mix format only; exclusive mode is refused.
    virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEXTENSIBLE* format) = 0;
    virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, LONGLONG duration, LONGLONG periodicity,
                               const WAVEFORMATEXTENSIBLE* format) = 0;
    virtual HRESULT GetBufferSize(UINT* frames) = 0;
    virtual HRESULT GetCurrentPadding(UINT* frames) = 0;
    virtual HRESULT GetBuffer(UINT frames, BYTE** data) = 0;
    virtual HRESULT ReleaseBuffer(UINT frames, DWORD flags) = 0;
    virtual HRESULT Start() = 0;
    // The clock: frames the device has played since the start, at the rate.
    virtual HRESULT GetClock(ULONGLONG* frequency, ULONGLONG* position) = 0;
    // True when the device drains the ring by itself (a real device).
    virtual bool IsSelfClocked() const = 0;
    // A feed pass that a self-clocked device runs on its own thread when the
    // ring holds fewer frames than it is about to take: `feed` queues frames
    // through GetCurrentPadding, GetBuffer and ReleaseBuffer as a feed thread
    // does. A feed thread kept off the processor then costs no silence as long
    // as the device's thread runs. Null removes it; the change returns only
    // once no call of the previous pass is running.
    using UnderrunFeed = void (*)(void* user);
    virtual HRESULT SetUnderrunFeed(UnderrunFeed feed, void* user) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IAudioClient() = default;
};

// The default render device: its name and a new stream on it. Fails with
// E_NOTFOUND when no output device exists.
HRESULT GetDefaultAudioEndpointName(WCHAR* buffer, int units);
HRESULT ActivateDefaultAudioClient(IAudioClient** client);

// Called by the window layer's event pump for SDL's audio device events.
void NotifyAudioDeviceRemoved(unsigned int deviceId);
void NotifyAudioDeviceAdded();

// The format the real device is taken to have when the driver does not tell
// its own: 48000 Hz stereo unless a test (under SDL's "disk" driver) sets
// another.
void SetFallbackAudioFormat(DWORD rate, WORD channels);

// A second source mixed into the device after the program's own frames, as a
// system mixer adds other programs' sound. `render` adds `frames` frames of
// interleaved float samples (`channels` per frame, at `rate`) into `mix`; it
// runs on the device's thread (the test's thread for the test device) and only
// while a started stream plays. One source at a time; null removes it. The
// change returns only once no call of the previous source is running.
using AudioSourceRender = void (*)(float* mix, UINT frames, WORD channels, DWORD rate, void* user);
void SetSecondAudioSource(AudioSourceRender render, void* user);
// The rate of the open stream (the test device's, else the real one's); 0
// without an open stream.
DWORD GetOpenAudioStreamRate();

// ---- the test device ----
struct TestAudioDeviceConfig {
    DWORD rate = 44100;
    WORD channels = 2;
    bool refuseOpen = false;
};
// Replaces the real device (null restores it). Streams already open stay
// where they are.
void SetTestAudioDevice(const TestAudioDeviceConfig* config);
// Drains `frames` frames from the open stream into `dest` (frames x block
// align bytes, silence where the ring ran dry); the frames taken from the
// ring, or -1 without an open stream.
int TestAudioDevicePull(void* dest, UINT frames);
// The device goes away: the open stream fails from now on and the clients
// hear a default-device change for render and console.
void TestAudioDeviceVanish();
// A device comes (back): opening works again and the clients hear an added
// device.
void TestAudioDeviceAdd();
// Changes the refusal of later opens.
void TestAudioDeviceRefuse(bool refuse);

// ---- DirectSound ----
// No DirectSound exists here: its class is not registered unless a test
// registers one (RegisterTestClass), and these interfaces are what the
// library calls on it.
inline constexpr CLSID CLSID_DirectSound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
inline constexpr IID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr DWORD DSBCAPS_STATIC = 0x2;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
inline constexpr DWORD DSBPLAY_LOOPING = 0x1;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x1;
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x1;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x4;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

#pragma pack(push, 2)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

class IDirectSoundBuffer {
public:
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* size1, void** part2, DWORD* size2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(void* part1, DWORD size1, void* part2, DWORD size2) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT SetCurrentPosition(DWORD bytes) = 0;
    virtual HRESULT GetFrequency(DWORD* hz) = 0;
    // 0 returns to the buffer's own rate.
    virtual HRESULT SetFrequency(DWORD hz) = 0;
    // Hundredths of a decibel, -10000..0; pan -10000 left .. 10000 right.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

class IDirectSound {
public:
    virtual HRESULT Initialize(const GUID* device) = 0;
    virtual HRESULT SetCooperativeLevel(void* window, DWORD level) = 0;
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectSound() = default;
};

// ---- DirectMusic ----
// Absent as well: no class is registered. The library keeps a performance
// and a loader only when a MIDI output mode asks for them, and calls these.
class IDirectMusicSegment8;

class IDirectMusicPerformance8 {
public:
    // S_OK while the segment plays, S_FALSE when it does not.
    virtual HRESULT IsPlaying(IDirectMusicSegment8* segment, void* state) = 0;
    // A null segment stops everything.
    virtual HRESULT StopEx(void* objectToStop, LONGLONG stopTime, DWORD flags) = 0;
    virtual HRESULT CloseDown() = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectMusicPerformance8() = default;
};

class IDirectMusicSegment8 {
public:
    virtual HRESULT Unload(IDirectMusicPerformance8* performance) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectMusicSegment8() = default;
};

class IDirectMusicLoader8 {
public:
    virtual HRESULT ReleaseObjectByUnknown(void* object) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectMusicLoader8() = default;
};

}  // namespace Platform
