// The records of the sound-buffer layer and the state of the sound output,
// with the shared sample blocks of software mixing: what every output half
// (the buffer layer itself, the voice output) reads and writes.
#pragma once

#include <atomic>
#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxThread.h"

namespace Platform {
class IAudioClient;
}

namespace VoDov {

#pragma pack(push, 2)
// The 18-byte wave format record.
struct SoundWaveFormat {
    uint16_t formatTag;  // 1 = integer PCM, 3 = IEEE float
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};
#pragma pack(pop)
static_assert(sizeof(SoundWaveFormat) == 18);

// The samples of one buffer under software mixing, shared by reference count.
struct WaveDataBlock {
    uint8_t* data;   // first 16-byte boundary at least 16 bytes into the block
    uint8_t* data2;  // second area or null
    int32_t size;    // bytes of data
    int32_t refCount;
};

WaveDataBlock* AllocWaveData(int32_t size, int32_t withSecondArea);
void RetainWaveData(WaveDataBlock* block);
void ReleaseWaveData(WaveDataBlock* block);

// The positioning of a sound under the voice output's 3D calculation: its
// cone, orientation, radii, channel layout and distance curves.
struct SoundEmitter3D {
    float coneInnerAngle, coneOuterAngle, coneInnerVolume, coneOuterVolume;
    float coneInnerLowPass, coneOuterLowPass, coneInnerReverb, coneOuterReverb;
    float front[3], top[3], position[3], velocity[3];
    float innerRadius, innerRadiusAngle;
    int32_t channelCount;
    float channelRadius;
    float azimuths[8];
    float volumeCurve[2][2];     // (distance, level) points
    float lowFrequencyCurve[3][2];
    float reverbCurve[3][2];
    float curveDistanceScaler, dopplerScaler;
};

struct SoundBufferData {
    int32_t valid;
    int32_t pan;          // -10000 left .. 10000 right
    int32_t volume[8];    // hundredths of a decibel per output channel
    int32_t frequency;    // Hz, -1 = own rate
    int32_t frequencyChanged;
    int32_t lengthSamples;
    SoundWaveFormat bufferFormat;
    int32_t createFlagA;  // always 1
    int32_t createFlagB;  // ring buffers of streams and soft-sound players
    WaveDataBlock* waveData;
    int32_t playing;
    int32_t playPos;        // samples
    int32_t playStartPos;   // the mixer's cursor, samples
    double resamplePos;     // fractional position while resampling
    int32_t resampling;
    int32_t loop;
    float panFactor;  // -1 .. 1
    float gain;       // linear
    int32_t startClockValid;
    int64_t startClock;
    int32_t inMixerList;
    PlainListNode mixerNode;
    int32_t preDelay;  // frames the mixer waits before playing
    int32_t is3D;
    float position3D[3];
    float orientation3D[6];
    float velocity3D[3];
    float radius3D;
    int32_t params3DDirty;
    float gain3D;
    float balance3D;  // -1 .. 1
    // The platform half, under outputs with voices of their own: the
    // DirectSound buffer, the reverb voice and effect, the voice callback.
    void* platformBuffer;
    void* reverbVoice;
    void* reverbEffect;
    void* voiceCallback;
    // Under the voice output: the reverb settings of the submix, the voice's
    // channels (two for a mono sound played through a stereo area), the
    // reverb-off state (0 none, 1 just played, 2 waiting) with its start time,
    // and the emitter.
    uint8_t reverbParameters[56];
    int32_t voiceChannels;
    int32_t reverbOffState;
    int32_t reverbOffTime;
    SoundEmitter3D emitter;
};

// The global record of the sound output.
struct SoundOutputState {
    int32_t ownMixing;      // the library mixes every buffer itself
    int32_t deviceRunning;  // a device pulls mixed frames (none here yet)
    int32_t outputRate;     // Hz
    int32_t containerBits;  // bits per output sample in memory
    int32_t validBits;      // 16, 24 or 32
    int32_t outputFloat;
    // The mixer's work buffer: frames of two 32-bit values, float when workFloat.
    void* workBuffer;
    int32_t workCapacity;  // frames
    int32_t workFloat;
    // A work buffer never grows beyond this many frames (0: no limit); the mixer
    // then mixes in slices of the capacity it has. Tests set it to see that path.
    int32_t workGrowthLimit;
    int32_t limiterActive;
    float clipGain;
    int32_t limiterCounter;
    int32_t releaseLength;  // frames
    int64_t mixedFrames;
    int32_t playCounter;
    int32_t playCounterStep;
    PlainListNode mixerHead;
    PlainListNode mixerTail;
    TracedCriticalSection mixerLock;
    int32_t mixerLockReady;

    // Output selection: settings (all off in this program) and what came up.
    int32_t midiOutputMode;
    int32_t useAsio;
    int32_t useXAudio2;
    int32_t wasapiExclusive;
    int32_t useSoftwareBuffers;
    int32_t wasapiFailed;
    // The DirectSound interface, the marker 1 while the library mixes itself,
    // or null.
    void* outputInterface;
    void* dsPrimaryBuffer;
    void* dsSilentBuffer;
    uint8_t outputFormat[40];  // the extensible wave format of the device

    // The shared-mode device stream and its feeder.
    Platform::IAudioClient* audioClient;
    void* notificationClient;
    void* feedThread;
    std::atomic<int32_t> feedRunning;
    int64_t bufferDuration;  // 100-ns units
    int64_t defaultPeriod;
    int64_t minimumPeriod;
    uint32_t bufferFrames;
    // The device clock (in output frames) less the mixer's frame count at
    // the same point of the stream: the frames the device played that no
    // mix made (its silent first fill, silence while the ring ran dry).
    // Measured at each feed pass; INT64_MIN until the first one.
    std::atomic<int64_t> clockLead{INT64_MIN};
    std::atomic<int32_t> deviceChanged;
    // After a failed re-open the mix goes on into nothing at the output rate
    // until a later device event brings a device back.
    std::atomic<int32_t> nullDevice;
    void* nullThread;
    void* nullClient;

    // The voice output (it never starts here; tests put fakes in): the
    // interface and its version (8 or 7), the mastering voice and its
    // channels, the maker of reverb effects, the 3D-ready flag and the reverb
    // presets converted at its start.
    void* xaudio2;
    int32_t xaudio2Version;
    void* masteringVoice;
    uint32_t masterChannelMask;
    int32_t masterChannels;
    int (*createReverbEffect)(void** effect);
    // The 3D calculation's entry point and instance.
    void* x3dCalculate;
    uint8_t x3dInstance[20];
    int32_t ready3D;
    uint8_t reverbPresets[30][56];

    // ASIO: the driver, the two output channels' half-buffers (filled in by
    // the driver) and the buffer size used, in frames.
    void* asioDriver;
    void* asioBuffers[2][2];
    int32_t asioBufferSize;

    // The sound thread: state 0 running, 1 stop requested, 2 ended.
    void* soundThread;
    uint32_t soundThreadId;
    std::atomic<int32_t> soundThreadState;

    // DirectMusic, kept only under MIDI output modes 1 and 2.
    void* dmPerformance;
    void* dmLoader;

    // MIDI through the media control interface.
    uint32_t mciDeviceId;
    int32_t midiLoop;
    int32_t midiPlaying;
    int32_t midiHandle;
    int32_t midiTempWritten;
    char16_t midiTempPath[260];
};
extern SoundOutputState SoundOutput;

}  // namespace VoDov
