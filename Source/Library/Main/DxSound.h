// Sound handles: loading sound files into playable sounds (decoded PCM copied
// into up to ten output buffers), playing, stopping, volume, pan, frequency,
// positions, duplicates, the pause while the window is inactive, the module's
// start and end, and the software mixer that sums the playing buffers.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"

namespace VoDov {

inline constexpr int SOUND_BUFFER_MAX = 10;
inline constexpr int SOUND_HANDLE_MAX = 32768;
inline constexpr int SOFTSOUND_HANDLE_MAX = 8192;
inline constexpr int MUSIC_HANDLE_MAX = 256;

// Play types.
inline constexpr int SOUND_PLAY_WAIT = 0;
inline constexpr int SOUND_PLAY_BACK = 1;
inline constexpr int SOUND_PLAY_LOOP = 3;

// Where a stream part's data comes from.
enum StreamSourceKind : int32_t {
    STREAMSOURCE_DECODED = 0,  // PCM decoded in advance, held as a WAVE image
    STREAMSOURCE_MEMIMAGE = 2,  // file image held in memory, decoded while playing
    STREAMSOURCE_FILE = 3,      // file streamed from storage
};

inline constexpr int STREAM_PART_MAX = 3;
inline constexpr int32_t STREAM_NOT_FILLED = -800;

struct StreamSoundPart {
    int32_t repeatCount;  // low byte: plays after the first; 255 = endlessly from the loop-back position
    int32_t sourceKind;
    void* image;  // owned; null for a file streamed from storage
    int32_t imageSize;
    StreamRoutines routines;
    StreamHandle stream;
    int64_t loopBackSample;
    int64_t loopTriggerSample;  // -1 none
    SoundDecoder decoder;
};

struct SoundHandleData {
    HandleRecordHeader head;
    HandleListNode list3DNode;
    int32_t is3D;
    int32_t inPlayList;
    HandleListNode playListNode;
    int32_t inDeleteAfterPlay;
    HandleListNode deleteAfterPlayNode;
    int32_t keep;
    int32_t bufferCount;
    int32_t pausedByDeactivation[SOUND_BUFFER_MAX];
    int32_t playingWhenPaused[SOUND_BUFFER_MAX];
    SoundBufferData buffers[SOUND_BUFFER_MAX];
    SoundWaveFormat format;
    int32_t isStream;
    int32_t streamPlayType;
    // Stream state: one ring buffer refilled ahead of the play cursor from up
    // to three parts.
    int32_t sharedSource;  // the stream sound whose ring this one plays through, -1 own
    int32_t sharerCount;
    int32_t currentUser;  // the stream sound holding this one's ring, -1 none
    int32_t deletePending;
    int32_t ringSize;
    int32_t writePos;  // STREAM_NOT_FILLED before the first fill
    int32_t validStart;
    StreamSoundPart parts[STREAM_PART_MAX + 1];
    uint8_t partLoaderOpened[STREAM_PART_MAX + 1];
    int32_t partCount;
    int32_t currentPart;
    int32_t partPlays;
    int64_t decodedInPart;
    int32_t fromFile;
    int64_t totalSamples;
    int64_t playedBytes;
    uint32_t lastCursor;
    uint8_t refillActive;
    uint8_t ending;
    uint8_t loopPending;
    uint8_t reachedEnd;
    int64_t loopPlayedBytes;
    int32_t stopAtPartEnd;
    uint32_t endWritePos;
    uint32_t endCursor;
    int32_t loopWritePos;
    int32_t inStreamList;
    HandleListNode streamNode;
    int32_t pcmSize;
    void* pcmData;
    int32_t* pcmRefCount;
    int32_t bufferFilled[SOUND_BUFFER_MAX];
    int32_t reverbOn;
    uint8_t reverbParams[52];
    int32_t currentBuffer;
    int32_t volume[8];
    int32_t volume255[8];
    int32_t pan;
    int32_t frequency;
    float position3D[3];
    float radius3D;
    float velocity3D[3];
    int32_t pitchScaleOn;
    float pitchScale;
    uint8_t overrideVolumeSet[8];
    uint8_t overridePanSet;
    uint8_t overrideFrequencySet;
    uint8_t overridePosition3DSet;
    uint8_t overrideRadius3DSet;
    uint8_t overrideVelocity3DSet;
    int32_t overrideVolume[8];
    int32_t overridePan;
    int32_t overrideFrequency;
    float overridePosition3D[3];
    float overrideRadius3D;
    float overrideVelocity3D[3];
};

struct SoundLoadParams {
    int32_t keep;
    int32_t is3D;
    int32_t createMode;
    int32_t pitchChange;
    float pitchRate;
    int32_t timeStretch;
    float timeStretchRate;
    int64_t loopBackMs;
    int64_t loopBackSamples;
    int64_t loopTriggerMs;
    int64_t loopTriggerSamples;
    int32_t createOption;
    int32_t decoderDisable;
    int32_t oggBytesPerSample;
    int32_t oggReaderVariant;
};

// The module settings read into every load.
struct SoundModuleSettings {
    int32_t createMode;
    int32_t createOption;
    int32_t is3D;
    int32_t pitchChange;
    float pitchRate;
    int32_t timeStretch;
    float timeStretchRate;
    int64_t loopBackMs;
    int64_t loopBackSamples;
    int64_t loopTriggerMs;
    int64_t loopTriggerSamples;
    int32_t decoderDisable;
    int32_t oggBytesPerSample;
    int32_t oggReaderVariant;
    int32_t volumeCurve;
};
extern SoundModuleSettings SoundSettings;

// Module tables built at start-up.
extern int16_t* SoundSineTable;           // 65536 entries
extern int16_t SoundTable8To16[256];      // 257 i - 32768

int StartSoundSystem();
int StopSoundSystem();
int IsSoundSystemStarted();

int SetSoundCreateMode(int mode);
int GetSoundCreateMode();
int SetSoundCreateOption(int flag);
int SetSoundVolumeCurve(int flag);
int FillSoundLoadParams(SoundLoadParams* params);

int LoadSoundFileBase(const SoundLoadParams* params, const char16_t* path, int bufferCount, int sharedStreamHandle,
                      int asyncFlag, void* handleSlot);
int LoadSoundImageBase(const SoundLoadParams* params, int createNew, int handle, const void* image, int imageSize,
                       int bufferCount, int sharedStreamHandle, int asyncFlag, void* handleSlot);
int LoadSoundFromImage(const void* image, int imageSize, int bufferCount, int sharedStreamHandle);
int LoadBgmSound(const char* path);
int DuplicateSoundHandle(int handle, int bufferCount);
int CreateSoundHandleEntry(int is3D, int keep, int* lostFlag);

int PlaySoundHandle(int handle, int playType, int fromTop);
int StopSoundHandle(int handle, int* mode);
int IsSoundPlaying(int handle);
int SetSoundVolume255(int level, int handle);
int SetSoundVolumeHundredthDb(int level, int handle);
int GetSoundChannelVolume(int channel, int handle);
int SetSoundPan(int pan, int handle);
int GetSoundPan(int handle);
int SetSoundFrequency(int hz, int handle);
int GetSoundFrequency(int handle);
int SetSoundPlayPositionBytes(int64_t bytes, int handle);
int SetSoundPlayTimeMs(int64_t ms, int handle);
int64_t GetSoundPlayPositionBytes(int handle);
int64_t GetSoundPlayPositionMs(int handle);
int64_t GetSoundTotalSamples(int handle);
int64_t GetSoundLengthMs(int handle);
int DeleteSoundHandle(int handle);
int DeleteAllSoundHandles();
int PauseAllSounds(int flag);

int64_t MsToSamples(int32_t rate, int64_t ms);
int64_t SamplesToMs(int32_t rate, int64_t samples);

// The buffer set-up of a play: 0 ready, 1 already playing and left alone, -1.
int StartNextSoundBuffer(SoundHandleData* sound, int fromTop);

// Sums every playing buffer into the two channel destinations: frame n of the
// first channel at dest1 + n x step bytes, of the second at dest2 + n x step.
int MixPlayingSounds(void* dest1, void* dest2, int32_t step, int32_t frameCount);

// Per-tick passes.
int ProcessStreamSounds();
int ProcessSoftSoundPlayers();
int ProcessSoundBufferCycles();
int DeleteEndedSounds();
int ProcessMusicHandles();
int PauseSoftSoundPlayers(int flag);

// Music (MIDI output) and the current music.
int IsMusicPlaying(int musicHandle);
int StopMusicHandle(int musicHandle);
int StopCurrentMusic();

// Stream sounds.
int AddStreamSoundFile(SoundLoadParams* params, const char16_t* path, int repeatCount, int handle, int sourceKind,
                       int sharedStreamHandle, void* asyncContext);
int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, int imageSize, int repeatCount,
                           int handle, int sourceKind, int sharedStreamHandle, void* asyncContext);
int AddSreamSound(SoundLoadParams* params, const StreamRoutines* routines, StreamHandle stream,
                  int repeatCount, int handle, int sourceKind, int* streamReleasable, int sharedStreamHandle,
                  void* asyncContext);
int StartStreamSound(int handle, void* asyncContext);
int PlayStreamSound(int handle, int playType, int fromTop);
// Mode 1 ends the loop and stops at the end of the data; anything else stops now.
int StopStreamSound(int handle, int mode);
int IsStreamSoundPlaying(int handle);
int RefillStreamSound(int handle, void* asyncContext);
int UpdateStreamPlayedPosition(int handle, int64_t cursor, void* asyncContext);
int64_t GetStreamPlayedBytes(int handle);
int64_t GetStreamPlayPositionMs(int handle);
int SetStreamPlayPositionBytes(int64_t bytes, int handle);
int SetStreamPlayTimeMs(int64_t ms, int handle);
// Both out values are tracked blocks; 0 or -1.
int ReadStreamToMemory(const StreamRoutines* routines, StreamHandle stream, void** image, int32_t* size);
int MakeWaveFileImage(void** image, int32_t* size, const void* format, int32_t formatSize, const void* data,
                      int32_t dataSize);

// Loop points.
int SetSoundLoopSamples(int64_t loopBack, int64_t loopTrigger, int handle, void* asyncContext);
int SetSoundLoopMs(int64_t loopBack, int64_t loopTrigger, int handle, void* asyncContext);
int SetSoundLoopPositionSamples(int64_t sample, int handle);
int SetSoundLoopPositionMs(int64_t ms, int handle);
int SetSoundLoopStartSamples(int64_t sample, int handle);
int MakeLoopTextFileName(const char16_t* soundPath, char16_t* buffer, int bufferBytes);
int ReadLoopPointTags(const char16_t* path, int64_t* start, int64_t* end);
// The text reader alone, over the bytes of a loop-point file.
int ParseLoopPointText(const void* bytes, int64_t size, int64_t* start, int64_t* end);
int ConvertToStreamSound(int handle);

// The decoders start and end with the library (DxSoundConvert).
int InitializeSoundConverters();
int TerminateSoundConverters();

}  // namespace VoDov
