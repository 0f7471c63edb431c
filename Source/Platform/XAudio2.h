// The voice-based audio interface: the shapes the sound output calls. Its
// library and class do not exist here ("XAudio2_8.dll" is not in the module
// registry and the older class is not registered), so only tests' fakes stand
// behind them.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// Gives the sound output its vocabulary as plain structs and pure virtual classes. IXAudio2 makes
// source and submix voices, and their send lists name the voices they feed. A source voice takes
// buffers and reports their progress through the callback given at its creation. Separately, an
// X3DAudioCalculateFunc turns a listener and an emitter into DSP settings, whose matrix and
// Doppler factor suit SetOutputMatrix and SetFrequencyRatio.
struct WAVEFORMATEX;
class IXAudio2Voice;

// AudioBytes counts bytes, but the play and loop fields count sample frames: 4000 bytes of 16-bit
// stereo are 1000 frames. The samples are not copied, so pAudioData must stay valid until
// OnBufferEnd.
struct XAUDIO2_BUFFER {
    UINT Flags;
    UINT AudioBytes;
    const BYTE* pAudioData;
    UINT PlayBegin;
    UINT PlayLength;
    UINT LoopBegin;
    UINT LoopLength;
    UINT LoopCount;
    // Comes back as the context of the buffer and loop callbacks, which is how a receiver tells
    // one buffer from another.
    void* pContext;
};

inline constexpr int LowPassFilter = 0;
struct XAUDIO2_FILTER_PARAMETERS {
    int Type;
    // Not hertz but 2 * sin(pi * cutoff / rate): 8000 Hz at a rate of 48000 gives 2 * sin(pi / 6)
    // = 1.0, the upper limit.
    float Frequency;
    float OneOverQ;
};

// A send needs this flag before SetOutputFilterParameters can work on its destination.
inline constexpr UINT XAUDIO2_SEND_USEFILTER = 0x80;
struct XAUDIO2_SEND_DESCRIPTOR {
    UINT Flags;
    IXAudio2Voice* pOutputVoice;
};
struct XAUDIO2_VOICE_SENDS {
    // Zero entries mean no output at all, whereas a null list pointer at voice creation means the
    // default output.
    UINT SendCount;
    XAUDIO2_SEND_DESCRIPTOR* pSends;
};
struct XAUDIO2_EFFECT_DESCRIPTOR {
    void* pEffect;
    BOOL InitialState;
    UINT OutputChannels;
};
struct XAUDIO2_EFFECT_CHAIN {
    UINT EffectCount;
    XAUDIO2_EFFECT_DESCRIPTOR* pEffectDescriptors;
};

// A reverb effect object, held by the submix voice's effect chain.
class IXAudio2Effect {
public:
    virtual DWORD Release() = 0;

protected:
    // Protected and not virtual, so deleting through the interface does not compile; holders must
    // call Release.
    ~IXAudio2Effect() = default;
};

// These run on the audio engine's own thread, so an implementation must return quickly and guard
// whatever it shares.
class IXAudio2VoiceCallback {
public:
    virtual void OnVoiceProcessingPassStart(UINT bytesRequired) = 0;
    virtual void OnVoiceProcessingPassEnd() = 0;
    virtual void OnStreamEnd() = 0;
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;
    virtual void OnLoopEnd(void* context) = 0;
    virtual void OnVoiceError(void* context, HRESULT error) = 0;

protected:
    ~IXAudio2VoiceCallback() = default;
};

class IXAudio2Voice {
public:
    virtual HRESULT EnableEffect(UINT index, UINT operationSet) = 0;
    virtual HRESULT DisableEffect(UINT index, UINT operationSet) = 0;
    virtual HRESULT SetEffectParameters(UINT index, const void* parameters, UINT size, UINT operationSet) = 0;
    virtual HRESULT SetOutputFilterParameters(IXAudio2Voice* destination, const XAUDIO2_FILTER_PARAMETERS* filter,
                                              UINT operationSet) = 0;
    virtual HRESULT SetChannelVolumes(UINT channels, const float* volumes, UINT operationSet) = 0;
    // Holds sourceChannels * destinationChannels levels, with source s to destination d at s +
    // sourceChannels * d. Stereo into six channels takes 12 floats, and source 1 to destination 3
    // is at 1 + 2 * 3 = 7.
    virtual HRESULT SetOutputMatrix(IXAudio2Voice* destination, UINT sourceChannels, UINT destinationChannels,
                                    const float* matrix, UINT operationSet) = 0;
    virtual void DestroyVoice() = 0;

protected:
    ~IXAudio2Voice() = default;
};

class IXAudio2SourceVoice : public IXAudio2Voice {
public:
    virtual HRESULT Start(UINT flags, UINT operationSet) = 0;
    virtual HRESULT Stop(UINT flags, UINT operationSet) = 0;
    virtual HRESULT SubmitSourceBuffer(const XAUDIO2_BUFFER* buffer, const void* bufferWma) = 0;
    // A running voice keeps the buffer it is playing, so Stop must come first to empty the queue.
    virtual HRESULT FlushSourceBuffers() = 0;
    // Limited by the maxFrequencyRatio passed to CreateSourceVoice.
    virtual HRESULT SetFrequencyRatio(float ratio, UINT operationSet) = 0;

protected:
    ~IXAudio2SourceVoice() = default;
};

class IXAudio2SubmixVoice : public IXAudio2Voice {
protected:
    ~IXAudio2SubmixVoice() = default;
};

class IXAudio2 {
public:
    virtual HRESULT CreateSourceVoice(IXAudio2SourceVoice** voice, const WAVEFORMATEX* format, UINT flags,
                                      float maxFrequencyRatio, IXAudio2VoiceCallback* callback,
                                      const XAUDIO2_VOICE_SENDS* sends, const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual HRESULT CreateSubmixVoice(IXAudio2SubmixVoice** voice, UINT channels, UINT rate, UINT flags,
                                      UINT processingStage, const XAUDIO2_VOICE_SENDS* sends,
                                      const XAUDIO2_EFFECT_CHAIN* effects) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IXAudio2() = default;
};

// ---- 3D positioning of voices ----------------------------------------------

struct X3DAUDIO_VECTOR {
    float x, y, z;
};
struct X3DAUDIO_CONE {
    float InnerAngle, OuterAngle, InnerVolume, OuterVolume, InnerLPF, OuterLPF, InnerReverb, OuterReverb;
};
struct X3DAUDIO_DISTANCE_CURVE_POINT {
    // Distance runs from 0 to 1 and is scaled by the emitter's CurveDistanceScaler: with a scaler
    // of 50, a point at 0.5 applies 25 units away.
    float Distance, DSPSetting;
};
struct X3DAUDIO_DISTANCE_CURVE {
    X3DAUDIO_DISTANCE_CURVE_POINT* pPoints;
    UINT PointCount;
};
struct X3DAUDIO_LISTENER {
    X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
    X3DAUDIO_CONE* pCone;
};
struct X3DAUDIO_EMITTER {
    X3DAUDIO_CONE* pCone;
    X3DAUDIO_VECTOR OrientFront, OrientTop, Position, Velocity;
    float InnerRadius, InnerRadiusAngle;
    UINT ChannelCount;
    float ChannelRadius;
    float* pChannelAzimuths;
    X3DAUDIO_DISTANCE_CURVE *pVolumeCurve, *pLFECurve, *pLPFDirectCurve, *pLPFReverbCurve, *pReverbCurve;
    float CurveDistanceScaler, DopplerScaler;
};
struct X3DAUDIO_DSP_SETTINGS {
    // Supplied by the caller with room for SrcChannelCount * DstChannelCount floats.
    float* pMatrixCoefficients;
    float* pDelayTimes;
    UINT SrcChannelCount, DstChannelCount;
    float LPFDirectCoefficient, LPFReverbCoefficient, ReverbLevel, DopplerFactor;
    float EmitterToListenerAngle, EmitterToListenerDistance, EmitterVelocityComponent, ListenerVelocityComponent;
};
inline constexpr UINT X3DAUDIO_CALCULATE_MATRIX = 0x1;
inline constexpr UINT X3DAUDIO_CALCULATE_DOPPLER = 0x20;
inline constexpr UINT X3DAUDIO_CALCULATE_LPF_DIRECT = 0x4;
inline constexpr UINT X3DAUDIO_CALCULATE_LPF_REVERB = 0x8;
inline constexpr UINT X3DAUDIO_CALCULATE_REVERB = 0x10;
inline constexpr UINT X3DAUDIO_CALCULATE_REDIRECT_TO_LFE = 0x20000;
inline constexpr UINT SPEAKER_LOW_FREQUENCY = 0x8;
using X3DAudioCalculateFunc = void (*)(const BYTE* instance, const X3DAUDIO_LISTENER* listener,
                                       const X3DAUDIO_EMITTER* emitter, UINT flags, X3DAUDIO_DSP_SETTINGS* settings);

}  // namespace Platform
