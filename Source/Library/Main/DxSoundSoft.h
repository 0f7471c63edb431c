// Soft sounds: wave data in memory that the library computes on sample by
// sample (the pitch and stretch path of loads), and soft-sound players that
// play a queue of wave data through a small output buffer.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxRingBuffer.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"

namespace VoDov {

struct SoundLoadParams;
struct ASyncLoadRecord;

struct SoftSoundData {
    HandleRecordHeader head;
    int32_t isPlayer;
    SoundWaveFormat format;
    int64_t lengthSamples;
    void* wave;  // lengthSamples x block size bytes (data records)
    // Players only.
    int32_t queuedSamples;
    RingBuffer queue;
    int32_t paused;
    int32_t wasPlaying;
    SoundBufferData outBuffer;
    int32_t outSize;      // bytes
    int32_t outWritePos;  // bytes
    int32_t dryPos;       // ring offset where queued data ran out, -1 none
    int32_t dryCursor;
    int32_t ranDry;
    int32_t startLead;  // bytes
    int32_t feedLead;   // bytes
    int32_t started;
    HandleListNode playerNode;
};

// The delete routine of the SoftSound handle kind.
int DeleteSoftSoundHandleEntry(HandleRecordHeader* entry);

int MakeSoftSound(int channels, int bits, int rate, int64_t length, int isFloat);
int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t length, int isFloat,
                        int formatSource, int asyncFlag);
int MakeSoftSoundBase(int handle, int isPlayer, int channels, int bits, int rate, int64_t length, int isFloat,
                      int formatSource);
int CreateSoftSoundPlayer(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t length);
int LoadSoftSoundFile(const SoundLoadParams* params, const char16_t* path, const void* image, int imageSize,
                      int asyncFlag);
int LoadSoftSoundBase(const SoundLoadParams* params, int handle, const char16_t* path, const void* image,
                      int imageSize);
// The loader jobs of the two above when their asynchronous flag is set; a
// job that fails deletes its handle.
void MakeSoftSoundJob(ASyncLoadRecord* record);
void LoadSoftSoundJob(ASyncLoadRecord* record);
int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
int64_t GetSoftSoundSampleCount(int handle);
int ConvertSoftSoundFloatToInt(int source, int destination);
int ConvertSoftSoundIntToFloat(int source, int destination);
int CopySoftSoundSamples(int source, int destination);
int ResampleSoftSound(int source, int destination);
// Pitch change and time stretch of a decoded sound; 0 or an error code -1..-7.
int ProcessSoundThroughSoftSound(int soundHandle, const SoundLoadParams* params, int decoded, int bufferCount,
                                 void* context);
int DeleteSoftSound(int handle);
// The same sound at the destination's length and the source's pitch.
int StretchSoftSoundData(int source, int destination);

// The record of a SoftSound handle, or null; waits while a loader job still
// sets the handle up.
SoftSoundData* SoftSoundRecordOf(int handle);

}  // namespace VoDov
