/*
 * Carries out each sound-buffer operation on one of three back ends: XAudio2 voices, platform
 * buffers or the library's own software mixer. As a rule a buffer with a voiceCallback goes to its
 * voice, otherwise UsesPlatformBuffers decides, and what is left is handled here on the buffer's
 * own fields. Buffers playing under own mixing hang in a list in SoundOutput, guarded by the mixer
 * lock, and their volume, pan and 3D position are folded into one gain and one pan factor. On top
 * sit three beep buffers used as rings, which ProcessBeepBuffers has to keep topping up while they
 * play.
 */
#include "Source/Library/Main/Windows/DxSoundWin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSoundWinDs.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {

BeepBuffer BeepBuffers[3];

namespace {

// Holds the mixer lock for a scope and does nothing while that lock is not set up. The readiness
// flag is read again on the way out, so it must not change while a guard is alive, or entering and
// leaving would no longer pair up.
class MixerLock {
public:
    explicit MixerLock(int line) {
        if (SoundOutput.mixerLockReady) EnterLock(&SoundOutput.mixerLock, __FILE__, line);
    }
    ~MixerLock() {
        if (SoundOutput.mixerLockReady) LeaveLock(&SoundOutput.mixerLock);
    }
    MixerLock(const MixerLock&) = delete;
    MixerLock& operator=(const MixerLock&) = delete;
};

// Bytes per sample frame, with 0 answered as 1 so that the divisions by it below are defined.
int32_t BlockOf(const SoundBufferData* b) { return b->bufferFormat.blockAlign == 0 ? 1 : b->bufferFormat.blockAlign; }

// The inMixerList test makes a repeated call harmless; without it an unlinked node would be
// removed again. The caller holds the mixer lock, as SoundBufferStop does.
void LeaveMixerList(SoundBufferData* b) {
    if (!b->inMixerList) return;
    RemoveListNode(&b->mixerNode);
    b->inMixerList = 0;
}

// Hundredths of a decibel to a linear gain. A level above full (a volume
// setter given more than 255) amplifies: the mixer's limiter keeps the sum
// in range.
float GainOf(int32_t v) {
    if (v <= -10000) return 0.0f;
    // The largest level a setter can give would be an infinite gain, and a
    // silent sample times infinity is no number: such a gain stays finite.
    return static_cast<float>(std::min(std::pow(10.0, v / 2000.0), 1e30));
}

// The size of the factor is 1 minus the linear gain that lies |pan| hundredths of a decibel down:
// 602 gives 1 - 10^(-0.301), about 0.5, and -602 about -0.5.
float PanFactorOf(int32_t pan) {
    if (pan <= -10000) return -1.0f;
    if (pan >= 10000) return 1.0f;
    if (pan == 0) return 0.0f;
    double f = 1.0 - std::pow(10.0, -std::abs(pan) / 2000.0);
    return static_cast<float>(pan < 0 ? -f : f);
}

// Turns a linear gain back into hundredths of a decibel, held between -10000 and 0: 0.5 gives 20 *
// log10(0.5) * 100, cut to -602, and a product above 1 gives 0.
int32_t SideDb(float gain3D, double side) {
    double product = static_cast<double>(gain3D) * side;
    // A gain that is no number (a radius that is none) is no sound, as a
    // gain of 0 is: it must not become a level by conversion.
    double db = !(product > 0.0) ? static_cast<double>(std::numeric_limits<float>::lowest())
                                 : std::trunc(20.0 * std::log10(product) * 100.0);
    if (db < -10000.0) db = -10000.0;
    if (db > 0.0) db = 0.0;
    return HeldTrunc(db);
}

// The whole of the source's samples into the new platform buffer.
int CopyPlatformSamples(SoundBufferData* b, SoundBufferData* source) {
    const int32_t bytes = source->lengthSamples * BlockOf(source);
    if (bytes <= 0) return 0;
    void* from = nullptr;
    void* to = nullptr;
    int32_t fromLength = 0;
    int32_t toLength = 0;
    if (PlatformBufferLock(source, 0, bytes, &from, &fromLength, nullptr, nullptr) != 0) return -1;
    if (PlatformBufferLock(b, 0, bytes, &to, &toLength, nullptr, nullptr) != 0) {
        PlatformBufferUnlock(source, from, fromLength, nullptr, 0);
        return -1;
    }
    if (from != nullptr && to != nullptr) std::memcpy(to, from, static_cast<size_t>(std::min(fromLength, toLength)));
    PlatformBufferUnlock(b, to, toLength, nullptr, 0);
    PlatformBufferUnlock(source, from, fromLength, nullptr, 0);
    return 0;
}

}  // namespace

// ---- the output ----

int UsesPlatformBuffers() {
    return !SoundOutput.ownMixing && reinterpret_cast<uintptr_t>(SoundOutput.outputInterface) > 1 ? 1 : 0;
}

int SetupMixWorkBuffer(int32_t floatFlag, int32_t frameCount) {
    SoundOutput.workFloat = floatFlag;
    if (SoundOutput.workBuffer != nullptr) FreeTagged(SoundOutput.workBuffer);
    SoundOutput.workBuffer = nullptr;
    SoundOutput.workCapacity = 0;
    if (frameCount < 0) frameCount = 0;
    SoundOutput.workBuffer = AllocTaggedZeroed(static_cast<size_t>(frameCount) * 8, __FILE__, __LINE__);
    if (SoundOutput.workBuffer == nullptr) {
        LogWideText(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    SoundOutput.workCapacity = frameCount;
    return 0;
}

// ---- buffers ----

int SoundBufferInitialize(SoundBufferData* b, int32_t size, const SoundWaveFormat* format, SoundBufferData* source,
                          int32_t flagA, int32_t flagB, int32_t is3D) {
    // A valid buffer is refused, since what it holds would be lost. The storage must therefore be
    // zeroed before its first use, as CreateBeepBuffers does; random memory could pass for a valid
    // buffer.
    if (b == nullptr || b->valid) return -1;
    if (source == nullptr && (format == nullptr || format->blockAlign == 0 || size < 0)) return -1;
    if (source != nullptr && !source->valid) return -1;
    b->createFlagA = flagA;
    b->createFlagB = flagB;
    b->waveData = nullptr;
    b->is3D = is3D;
    const bool platform = UsesPlatformBuffers() != 0;
    const bool voice = XAudio2InUse();
    if (voice) {
        if (XAudio2BufferCreate(b, size, format, source, is3D) != 0) return -1;
    } else if (platform) {
        if (PlatformBufferCreate(b, size, format, source, is3D) != 0) return -1;
        // A copy has a platform buffer of its own: it takes the source's samples.
        if (source != nullptr && CopyPlatformSamples(b, source) != 0) {
            PlatformBufferRelease(b);
            return -1;
        }
    } else if (source != nullptr) {
        // Copies under own mixing share one counted block of samples: what is written through
        // SoundBufferLock into one is heard in the other.
        RetainWaveData(source->waveData);
        b->waveData = source->waveData;
    } else {
        b->waveData = AllocWaveData(size, 0);
        if (b->waveData == nullptr) return -1;
    }
    b->playing = 0;
    b->playPos = 0;
    b->playStartPos = 0;
    b->resamplePos = 0.0;
    b->resampling = 0;
    b->loop = 0;
    b->gain = 1.0f;
    b->panFactor = 0.0f;
    b->startClockValid = 0;
    b->startClock = 0;
    b->frequencyChanged = 0;
    b->inMixerList = 0;
    b->preDelay = 0;
    if (source != nullptr) {
        b->pan = source->pan;
        std::memcpy(b->volume, source->volume, sizeof b->volume);
        b->frequency = source->frequency;
        b->bufferFormat = source->bufferFormat;
        b->lengthSamples = source->lengthSamples;
    } else {
        b->pan = 0;
        std::memset(b->volume, 0, sizeof b->volume);
        b->frequency = -1;
        b->bufferFormat = *format;
        b->lengthSamples = size / format->blockAlign;
    }
    if (is3D) {
        b->params3DDirty = 1;
        if (source != nullptr && source->is3D) {
            std::memcpy(b->position3D, source->position3D, sizeof b->position3D);
            std::memcpy(b->velocity3D, source->velocity3D, sizeof b->velocity3D);
            std::memcpy(b->orientation3D, source->orientation3D, sizeof b->orientation3D);
            b->radius3D = source->radius3D;
        } else {
            std::memset(b->position3D, 0, sizeof b->position3D);
            std::memset(b->velocity3D, 0, sizeof b->velocity3D);
            std::memset(b->orientation3D, 0, sizeof b->orientation3D);
            b->radius3D = 14.0f;
        }
        if (source != nullptr && source->is3D) {
            b->emitter = source->emitter;
            b->gain3D = source->gain3D;
            b->balance3D = source->balance3D;
        } else {
            PlatformBufferInit3D(b);
            b->gain3D = 1.0f;
            b->balance3D = 0.0f;
        }
    }
    // Set before the refresh below, because SoundBufferRefreshVolume turns away a buffer that is
    // not valid.
    b->valid = 1;
    // A copy sounds at the source's volumes, pan and frequency: its voice
    // takes them, and under own mixing its gain and pan factor follow them.
    if (voice && source != nullptr) {
        XAudio2BufferRefreshVolume(b);
        XAudio2BufferSetFrequency(b, b->frequency);
    } else if (!platform && source != nullptr) {
        SoundBufferRefreshVolume(b);
    }
    return 0;
}

int DuplicateSoundBuffer(SoundBufferData* b, SoundBufferData* source, int32_t is3D) {
    if (source == nullptr || !source->valid) return -1;
    return SoundBufferInitialize(b, 0, &source->bufferFormat, source, source->createFlagA, source->createFlagB, is3D);
}

// The sound is stopped before its storage goes: under own mixing that takes the node off the
// mixer's list, and the samples may be released after it. valid is cleared last, as
// SoundBufferStop refuses a buffer without it.
int SoundBufferTerminate(SoundBufferData* b) {
    if (b == nullptr || !b->valid) return -1;
    if (b->voiceCallback != nullptr) {
        if (b->playing) XAudio2BufferStop(b, 0);
        XAudio2BufferRelease(b);
    } else {
        if (b->playing || PlatformBufferExists(b)) SoundBufferStop(b, 0);
        PlatformBufferRelease(b);
    }
    ReleaseWaveData(b->waveData);
    b->waveData = nullptr;
    b->valid = 0;
    return 0;
}

// Under own mixing this starts or resumes: a position inside the sound is kept, so a play after a
// stop goes on where it was.
int SoundBufferPlay(SoundBufferData* b, int32_t loop) {
    if (b == nullptr || !b->valid) return -1;
    b->loop = loop;
    if (b->voiceCallback != nullptr) return XAudio2BufferPlay(b);
    if (UsesPlatformBuffers()) return PlatformBufferPlay(b, loop);
    MixerLock lock(__LINE__);
    // A buffer that ended stands at its length: it plays again from the top.
    if (b->playStartPos >= b->lengthSamples || b->playStartPos < 0) {
        b->playStartPos = 0;
        b->playPos = 0;
        b->resamplePos = 0.0;
    }
    if (!b->inMixerList) {
        AddPlainListNode(SoundOutput.mixerTail.previous, &b->mixerNode, b);
        b->inMixerList = 1;
        int32_t rate = static_cast<int32_t>(b->bufferFormat.samplesPerSec);
        int32_t outRate = SoundOutput.outputRate > 0 ? SoundOutput.outputRate : 44100;
        // The point on the mixer's running clock, in samples of this sound, where its sample 0
        // would lie. With 96000 mixed frames at 48000 Hz, a rate of 44100 and a start at sample
        // 100 it is 88200 - 100 = 88100. The 128-bit product keeps a large frame count from
        // overflowing.
        b->startClock = static_cast<int64_t>(static_cast<__int128>(SoundOutput.mixedFrames) * rate / outRate) -
                        b->playStartPos;
        b->startClockValid = 1;
    }
    b->preDelay = 0;
    SoundOutput.playCounter += SoundOutput.playCounterStep;
    b->playing = 1;
    return 0;
}

int SoundBufferStop(SoundBufferData* b, int32_t stopEffect) {
    if (b == nullptr || !b->valid) return -1;
    if (b->voiceCallback != nullptr) return XAudio2BufferStop(b, stopEffect);
    if (UsesPlatformBuffers()) return PlatformBufferStop(b, stopEffect);
    MixerLock lock(__LINE__);
    LeaveMixerList(b);
    b->playing = 0;
    return 0;
}

int SoundBufferCheckPlay(SoundBufferData* b) {
    if (b == nullptr || !b->valid) return -1;
    if (b->voiceCallback == nullptr && UsesPlatformBuffers()) return IsSoundBufferPlaying(b);
    return b->playing;
}

int SoundBufferGetCurrentPosition(SoundBufferData* b, int32_t* playBytes, int32_t* writeBytes) {
    if (b == nullptr || !b->valid) return -1;
    if (UsesPlatformBuffers()) {
        // 2 passes the call on to the buffer's own fields; any other answer is final.
        // SoundBufferLock and SoundBufferGetFrequency treat it the same way.
        int result = PlatformBufferGetPosition(b, playBytes, writeBytes);
        if (result != 2) return result;
    }
    // The write position is the mixer's cursor, which runs ahead of the
    // device by what waits in its ring. A buffer playing at its own rate
    // since it started can tell what is heard from the device's clock.
    int64_t play = b->playPos;
    int64_t mixed = 0;
    // The clock sum supposes one steady rate since the buffer joined the list. A moved position
    // clears startClockValid and a set frequency raises frequencyChanged; then, as when the device
    // gives no clock, the mixer's cursor is reported.
    if (b->playing && b->startClockValid && !b->frequencyChanged && GetPlayedMixFrames(&mixed) == 0) {
        const int64_t rate = b->bufferFormat.samplesPerSec;
        const int64_t outRate = SoundOutput.outputRate > 0 ? SoundOutput.outputRate : 44100;
        // Continuing the example in SoundBufferPlay: 96480 frames heard give 88641, less 88100 is
        // sample 541, the start at 100 plus 441 for 10 ms.
        play = static_cast<int64_t>(static_cast<__int128>(mixed) * rate / outRate) - b->startClock;
        // Below 0 the device has not yet reached the sound's start. Past the end a looping sound
        // wraps, 30000 in 22050 samples being 7950, and any other is held at its length.
        if (play < 0) play = 0;
        else if (play >= b->lengthSamples) play = b->loop && b->lengthSamples > 0 ? play % b->lengthSamples : b->lengthSamples;
    }
    if (playBytes != nullptr) *playBytes = static_cast<int32_t>(play * BlockOf(b));
    if (writeBytes != nullptr) *writeBytes = b->playPos * BlockOf(b);
    return 0;
}

// Rounds down to a whole sample: byte 7 at a block of 4 is sample 1. A place at or past the end is
// refused, so an empty sound refuses every position.
int SoundBufferSetCurrentPosition(SoundBufferData* b, int32_t bytes) {
    if (b == nullptr || !b->valid || bytes < 0) return -1;
    int32_t sample = bytes / BlockOf(b);
    if (sample >= b->lengthSamples) return -1;
    if (b->voiceCallback != nullptr) return XAudio2BufferSetPosition(b, bytes);
    if (UsesPlatformBuffers()) return PlatformBufferSetPosition(b, bytes);
    MixerLock lock(__LINE__);
    b->playPos = sample;
    b->playStartPos = sample;
    b->resamplePos = sample;
    if (b->frequency == -1 || b->frequency == static_cast<int32_t>(b->bufferFormat.samplesPerSec)) b->resampling = 0;
    // startClock was worked out from the old position; until the buffer joins the list anew, its
    // position is read from the cursor.
    b->startClockValid = 0;
    return 0;
}

int SoundBufferLock(SoundBufferData* b, int32_t offset, int32_t length, void** region1, int32_t* length1,
                    void** region2, int32_t* length2) {
    if (b == nullptr || !b->valid || offset < 0 || length < 0) return -1;
    if (UsesPlatformBuffers()) {
        int result = PlatformBufferLock(b, offset, length, region1, length1, region2, length2);
        if (result != 2) return result;
    }
    if (b->waveData == nullptr) return -1;
    int32_t block = BlockOf(b);
    int32_t total = b->lengthSamples * block;
    if (offset > total) return -1;
    uint8_t* data = b->waveData->data;
    // Running over the end splits the range. In a mono 16-bit sound of 44100 bytes, 11024 bytes at
    // offset 40000 become 4100 bytes there and 6924 at the start; the second piece is held to the
    // size of the whole sound.
    if (offset / block + length / block > b->lengthSamples) {
        int32_t first = total - offset;
        int32_t rest = (length - first) / block * block;
        if (rest > total) rest = total;
        *region1 = data + offset;
        *length1 = first;
        if (region2 != nullptr) *region2 = data;
        if (length2 != nullptr) *length2 = rest;
    } else {
        *region1 = data + offset;
        *length1 = length;
        if (region2 != nullptr) *region2 = nullptr;
        if (length2 != nullptr) *length2 = 0;
    }
    return 0;
}

int SoundBufferUnlock(SoundBufferData* b, void* region1, int32_t length1, void* region2, int32_t length2) {
    if (b == nullptr || !b->valid) return -1;
    if (b->voiceCallback != nullptr) return XAudio2BufferUnlock(b, region1, length1, region2, length2);
    if (UsesPlatformBuffers()) return PlatformBufferUnlock(b, region1, length1, region2, length2);
    return 0;
}

int SoundBufferGetFrequency(SoundBufferData* b, int32_t* hz) {
    if (b == nullptr || !b->valid || hz == nullptr) return -1;
    if (UsesPlatformBuffers()) {
        int result = PlatformBufferGetFrequency(b, hz);
        if (result != 2) return result;
    }
    *hz = b->frequency > 0 ? b->frequency : static_cast<int32_t>(b->bufferFormat.samplesPerSec);
    return 0;
}

int SoundBufferSetFrequency(SoundBufferData* b, int32_t hz) {
    if (b == nullptr || !b->valid) return -1;
    b->frequency = hz == 0 ? -1 : hz;
    if (b->frequency > 0 && b->frequency != static_cast<int32_t>(b->bufferFormat.samplesPerSec)) {
        b->resampling = 1;
        b->resamplePos = b->playStartPos;
    } else if (std::fabs(b->resamplePos - b->playStartPos) < 0.0001) {
        // Back at its own rate a sound stops resampling if the fractional position lies on a whole
        // sample; at 100.5 against 100 it goes on, since dropping the half would shift the sound.
        b->resampling = 0;
    }
    b->frequencyChanged = 1;
    if (b->voiceCallback != nullptr) return XAudio2BufferSetFrequency(b, hz);
    if (UsesPlatformBuffers()) return PlatformBufferSetFrequency(b, hz);
    return 0;
}

int SoundBufferGetPan(SoundBufferData* b, int32_t* pan) {
    if (b == nullptr || !b->valid || pan == nullptr) return -1;
    *pan = b->pan;
    return 0;
}

int SoundBufferSetPan(SoundBufferData* b, int32_t pan) {
    if (b == nullptr || !b->valid) return -1;
    if (pan < -10000) pan = -10000;
    if (pan > 10000) pan = 10000;
    b->pan = pan;
    return SoundBufferRefreshVolume(b);
}

int SoundBufferGetVolume(SoundBufferData* b, int32_t channel, int32_t* volume) {
    if (b == nullptr || !b->valid || volume == nullptr || channel < 0) return -1;
    *volume = channel > 7 ? -1 : b->volume[channel];
    return 0;
}

int SoundBufferSetVolume(SoundBufferData* b, int32_t channel, int32_t volume) {
    if (b == nullptr || !b->valid || channel < 0 || channel > 7) return -1;
    b->volume[channel] = volume;
    return SoundBufferRefreshVolume(b);
}

int SoundBufferSetVolumeAll(SoundBufferData* b, int32_t volume) {
    if (b == nullptr || !b->valid) return -1;
    for (int32_t& v : b->volume) v = volume;
    return SoundBufferRefreshVolume(b);
}

// Under own mixing a plain sound uses channel 0's volume and the pan. A 3D sound first works out a
// left and a right level, then expresses the pair as one volume, that of the louder side, and one
// pan, because the result has to fit a single gain and pan factor.
int SoundBufferRefreshVolume(SoundBufferData* b) {
    if (b == nullptr || !b->valid) return -1;
    if (b->voiceCallback != nullptr) return XAudio2BufferRefreshVolume(b);
    if (UsesPlatformBuffers()) return PlatformBufferRefreshVolume(b);
    int32_t volume = b->volume[0];
    int32_t pan = b->pan;
    if (b->is3D) {
        double left = std::pow(10.0, b->volume[0] / 2000.0);
        double right = std::pow(10.0, b->volume[1] / 2000.0);
        if (b->balance3D < 0.0f) left *= 1.0 + b->balance3D;
        if (b->balance3D > 0.0f) right *= 1.0 - b->balance3D;
        int32_t leftDb = SideDb(b->gain3D, left);
        int32_t rightDb = SideDb(b->gain3D, right);
        int32_t leftScale = pan > 0 ? 10000 - pan : 10000;
        int32_t rightScale = pan < 0 ? 10000 + pan : 10000;
        // Shifting by 10000 makes silence 0 and full level 10000, so the pan can scale a side
        // toward silence: a pan of 5000 halves the left scale, and a full left side drops to 5000,
        // which is a level of -5000.
        int32_t leftPart = (leftDb + 10000) * leftScale / 10000;
        int32_t rightPart = (rightDb + 10000) * rightScale / 10000;
        // Parts of 9398 left and 10000 right give pan 10000 - 9398 = 602 and volume 0, hence gain
        // 1 and a pan factor near 0.5. The larger part is above 0, so neither division is by 0;
        // two silent sides go to the last branch.
        if (leftPart > rightPart) {
            pan = -10000 + static_cast<int32_t>(10000.0 * rightPart / leftPart);
            volume = leftPart - 10000;
        } else if (rightPart > leftPart) {
            pan = 10000 - static_cast<int32_t>(10000.0 * leftPart / rightPart);
            volume = rightPart - 10000;
        } else {
            pan = 0;
            volume = leftPart - 10000;
        }
    }
    b->gain = GainOf(volume);
    b->panFactor = PanFactorOf(pan);
    return 0;
}

namespace {

// The comparison is with the stored values, which stay put on a match, so small steps add up until
// one coordinate is 0.001 or more away and the change is taken.
bool Near3(const float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) >= 0.001f) return false;
    return true;
}

// A playing buffer is worked out at once; a stopped one is just marked and waits for a later
// SoundBufferRefresh3DParams call.
int After3DChange(SoundBufferData* b) {
    b->params3DDirty = 1;
    if (!b->valid || b->playing) SoundBufferRefresh3DParams(b, 0);
    return 0;
}

}  // namespace

int SoundBufferSet3DPosition(SoundBufferData* b, const float* position) {
    if (b == nullptr || position == nullptr) return -1;
    if (Near3(b->position3D, position)) return 0;
    std::memcpy(b->position3D, position, sizeof b->position3D);
    return After3DChange(b);
}

int SoundBufferSet3DVelocity(SoundBufferData* b, const float* velocity) {
    if (b == nullptr || velocity == nullptr) return -1;
    if (Near3(b->velocity3D, velocity)) return 0;
    std::memcpy(b->velocity3D, velocity, sizeof b->velocity3D);
    return After3DChange(b);
}

int SoundBufferSet3DRadius(SoundBufferData* b, float radius) {
    if (b == nullptr) return -1;
    if (std::fabs(b->radius3D - radius) < 0.001f) return 0;
    b->radius3D = radius;
    return After3DChange(b);
}

OwnListener SoundListener;

// Marks no buffer as changed: gains worked out with the former listener last until the buffer
// itself changes or is refreshed with force.
void ResetOwnListener() { SoundListener = OwnListener{}; }

int ApplyOwnLaw3D(SoundBufferData* b) {
    const OwnListener& l = SoundListener;
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = static_cast<double>(b->position3D[i]) - l.position[i];
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The floor keeps the division below defined for a sound exactly at the listener; its
    // direction is then all zeros.
    const double distance = std::max(length, 1e-13);
    const double radius = b->radius3D;
    // Falls in a straight line to 0 at the radius: distance 4 in a radius of 10 gives 0.6. A
    // radius of 0 takes the first branch, so nothing is divided by it.
    const double distanceFactor = distance > radius ? 0.0 : 1.0 - distance / radius;
    double u[3];
    for (int i = 0; i < 3; ++i) u[i] = d[i] / distance;
    const double facing = u[0] * l.front[0] + u[1] * l.front[1] + u[2] * l.front[2];
    // The cone is measured by its full opening, hence the 2: a sound 30 degrees off the front
    // counts as 60. Rounding can push the product just past 1, where acos has no answer, so it is
    // clamped.
    const double angle = 2.0 * std::acos(std::clamp(facing, -1.0, 1.0));
    double cone;
    if (angle < l.innerAngle) cone = l.innerVolume;
    else if (angle > l.outerAngle) cone = l.outerVolume;
    else cone = l.innerVolume + (l.outerVolume - l.innerVolume) * (angle - l.innerAngle) / (l.outerAngle - l.innerAngle);
    b->gain3D = static_cast<float>(cone * distanceFactor);
    const double side = u[0] * l.right[0] + u[1] * l.right[1] + u[2] * l.right[2];
    // Held to 0.8 so that the balance leaves each side at least 0.2 of its gain, even for a sound
    // right beside the listener.
    b->balance3D = static_cast<float>(std::clamp(side, -0.8, 0.8));
    return 0;
}

int SoundBufferRefresh3DParams(SoundBufferData* b, int32_t force) {
    if (b == nullptr || !b->valid || !b->is3D) return -1;
    if (!force && !b->params3DDirty) return 0;
    // A voice with the 3D calculation ready is positioned by it; otherwise
    // the library's own law turns the position into a gain and a balance,
    // which the volume then uses.
    if (b->voiceCallback != nullptr && SoundOutput.ready3D) {
        b->params3DDirty = 0;
        return XAudio2BufferRefresh3D(b);
    }
    ApplyOwnLaw3D(b);
    b->params3DDirty = 0;
    return SoundBufferRefreshVolume(b);
}

// ---- beep buffers ----

namespace {
// Half a second at the 44100 Hz set below.
constexpr int32_t BeepSamples = 22050;
}

int CreateBeepBuffers() {
    SoundWaveFormat format{1, 1, 44100, 88200, 2, 16, 0};
    for (BeepBuffer& beep : BeepBuffers) {
        if (beep.buffer.valid) {
            LogWideText(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
            return -1;
        }
        std::memset(&beep, 0, sizeof beep);
        if (SoundBufferInitialize(&beep.buffer, BeepSamples * 2, &format, nullptr, 1, 0, 0) != 0) {
            LogWideText(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
            return -1;
        }
        beep.buffer.frequency = -1;
    }
    return 0;
}

// Writes the next 5512 samples (11024 bytes, an eighth of a second) at writePos. toneIndex and
// writePos carry over between calls, so the tone goes on unbroken; without a tone table the ring
// gets silence. toneIndex is checked after the read, so whoever swaps the table keeps it inside
// the new length.
int FillBeepBuffer(int index) {
    if (index < 0 || index > 2) return -1;
    BeepBuffer& beep = BeepBuffers[index];
    void* r1 = nullptr;
    void* r2 = nullptr;
    int32_t l1 = 0;
    int32_t l2 = 0;
    if (SoundBufferLock(&beep.buffer, beep.writePos * 2, 11024, &r1, &l1, &r2, &l2) != 0) {
        LogWideText(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
        return -1;
    }
    for (int part = 0; part < 2; ++part) {
        auto* out = static_cast<int16_t*>(part == 0 ? r1 : r2);
        int32_t count = (part == 0 ? l1 : l2) / 2;
        for (int32_t i = 0; i < count && out != nullptr; ++i) {
            out[i] = (beep.toneTable != nullptr && beep.toneLength > 0) ? beep.toneTable[beep.toneIndex] : 0;
            if (++beep.toneIndex >= beep.toneLength) beep.toneIndex = 0;
            if (++beep.writePos > BeepSamples - 1) beep.writePos = 0;
        }
    }
    SoundBufferUnlock(&beep.buffer, r1, l1, r2, l2);
    return 0;
}

// Each call adds at most one piece per beep, so while one plays the calls have to come less than
// about 125 ms apart.
int ProcessBeepBuffers() {
    int32_t now = GetTickCountMs();
    for (int i = 0; i < 3; ++i) {
        BeepBuffer& beep = BeepBuffers[i];
        if (!beep.buffer.valid || SoundBufferCheckPlay(&beep.buffer) != 1) continue;
        int32_t playBytes = 0;
        if (SoundBufferGetCurrentPosition(&beep.buffer, &playBytes, nullptr) != 0) continue;
        int32_t p = playBytes / 2;
        // How far writing is ahead of playback, round the ring: writing at 1000 with playback at
        // 20000 gives 1000 - 20000 + 22050 = 3050, low enough for a refill.
        int32_t ahead = p >= beep.writePos ? beep.writePos - p + BeepSamples : beep.writePos - p;
        if (ahead <= 5512) FillBeepBuffer(i);
        // Due more than 15 ms after the stored time: set at 1000, it runs from 1016. A reading
        // below the stored time, as after the tick counter wraps, ends the wait too.
        if (beep.restoreVolume && (now - beep.restoreVolumeTime > 15 || now < beep.restoreVolumeTime)) {
            beep.restoreVolume = 0;
            SoundBufferSetVolume(&beep.buffer, 0, 0);
        }
        if (beep.delayedStop && (now - beep.delayedStopTime > 15 || now < beep.delayedStopTime)) {
            beep.delayedStop = 0;
            SoundBufferStop(&beep.buffer, 0);
        }
    }
    return 0;
}

// The tone table belongs to the beep and must come from the tagged allocator. The zeros left
// behind make a second call harmless and let CreateBeepBuffers run again.
int ReleaseBeepBuffers() {
    for (BeepBuffer& beep : BeepBuffers) {
        if (beep.buffer.valid) {
            SoundBufferStop(&beep.buffer, 0);
            SoundBufferTerminate(&beep.buffer);
        }
        if (beep.toneTable != nullptr) FreeTagged(beep.toneTable);
        std::memset(&beep, 0, sizeof beep);
    }
    return 0;
}

// No capture is ever started.
int EndSoundCapture() { return -1; }

}  // namespace VoDov
