// The DirectSound output, reached only when the shared device cannot start,
// and the platform half of the buffer operations under it.
#pragma once

#include <cstdint>

namespace VoDov {

struct SoundBufferData;
struct SoundWaveFormat;

// 0 when the interface, its level and the primary buffer are up, else -1.
int StartDirectSound();
// The silent buffer that keeps the device running and the device log.
int FinishDirectSound();
int TerminateDirectSound();

// Buffer operations: 0 done, -1 failure (also without a platform buffer).
int PlatformBufferCreate(SoundBufferData* buffer, int32_t size, const SoundWaveFormat* format,
                         const SoundBufferData* source, int32_t is3D);
int PlatformBufferExists(const SoundBufferData* buffer);
// 1 playing, 0 not, -1 without buffer or on failure.
int IsSoundBufferPlaying(SoundBufferData* buffer);
int PlatformBufferGetPosition(SoundBufferData* buffer, int32_t* playBytes, int32_t* writeBytes);
int PlatformBufferGetFrequency(SoundBufferData* buffer, int32_t* hz);
int PlatformBufferLock(SoundBufferData* buffer, int32_t offset, int32_t length, void** region1, int32_t* length1,
                       void** region2, int32_t* length2);
int PlatformBufferUnlock(SoundBufferData* buffer, void* region1, int32_t length1, void* region2, int32_t length2);
int PlatformBufferPlay(SoundBufferData* buffer, int32_t loop);
int PlatformBufferStop(SoundBufferData* buffer, int32_t reverbOff);
int PlatformBufferSetPosition(SoundBufferData* buffer, int32_t bytes);
// 0 returns to the buffer's own rate.
int PlatformBufferSetFrequency(SoundBufferData* buffer, int32_t hz);
// The buffer's volumes, pan and 3D gain and balance as one volume and pan.
int PlatformBufferRefreshVolume(SoundBufferData* buffer);
int PlatformBufferRelease(SoundBufferData* buffer);
// Nothing to do under DirectSound: -1.
int PlatformBufferCycle(SoundBufferData* buffer);

}  // namespace VoDov
