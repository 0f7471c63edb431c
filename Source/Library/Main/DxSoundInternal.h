// What the sound modules share among themselves: record lookup, the kind
// lock, the stream list and the buffer creation of a load.
#pragma once

#include "Source/Library/Main/DxSound.h"

namespace VoDov {

// The record of a Sound handle, or null; the waited form first runs a load
// still queued for it.
SoundHandleData* SoundRecordOf(int handle);
SoundHandleData* SoundRecordWaited(int handle);
// The whole file in a tracked block (FreeTagged), or null.
void* LoadSoundFileImage(const char16_t* path, int64_t* size);
// A decoded or streamed load into an existing handle, on the caller's thread.
int LoadSoundImageIntoHandle(const SoundLoadParams* params, int handle, const void* image, int imageSize,
                             int bufferCount, int sharedStreamHandle, void* context);

// The "Sound" kind lock, held for a scope.
class SoundKindLock {
public:
    explicit SoundKindLock(int line) : lock_(&HandleKindTable[HANDLEKIND_SOUND].lock) {
        EnterLock(lock_, __FILE__, line);
    }
    ~SoundKindLock() { LeaveLock(lock_); }
    SoundKindLock(const SoundKindLock&) = delete;
    SoundKindLock& operator=(const SoundKindLock&) = delete;

private:
    TracedCriticalSection* lock_;
};

class ScopedLock {
public:
    ScopedLock(TracedCriticalSection* lock, int line) : lock_(lock) { EnterLock(lock_, __FILE__, line); }
    ~ScopedLock() { LeaveLock(lock_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    TracedCriticalSection* lock_;
};

// A Music handle: MIDI music played by the platform's MIDI output.
struct MusicHandleData {
    HandleRecordHeader head;
    int32_t volume;   // 0..255, 255 when made
    int32_t playing;  // the MIDI output plays it
    int32_t started;  // DirectMusic: the segment has been seen playing
    void* segment;    // DirectMusic segment, null when none
    void* midiData;   // the MIDI file image, null when none
    int32_t midiSize;
};
void InitMusicHandle(HandleRecordHeader* entry);
int DeleteMusicHandleEntry(HandleRecordHeader* entry);

extern TracedCriticalSection StreamListLock;
extern HandleListNode StreamListHead, StreamListTail;

int CreateSoundBuffers(SoundHandleData* sound, const SoundWaveFormat* format, int32_t size, int count,
                       SoundBufferData* shareFrom);
// Volumes, pan, frequency and 3D settings of the sound (one-shot overrides
// first) onto one of its buffers.
void ApplySoundSettingsToBuffer(SoundHandleData* sound, SoundBufferData* buffer);
void EnterSoundPlayList(SoundHandleData* sound, int handle);
// A new Sound handle entry with the given handle value (or another when
// that slot is taken).
int CreateSoundHandleEntryAt(int requested, int is3D, int keep);
// Stream positioning without waiting for a load still queued for the handle.
int SetStreamPlayPositionBase(int64_t bytes, int handle);
// A stream sound leaves the source whose ring it plays through; a source
// deleted meanwhile goes with its last sharer.
void DetachFromSharedSource(SoundHandleData* sound, int handle);
// Stream parts and the list entry, when the record is deleted.
void ReleaseStreamState(SoundHandleData* sound, int handle);
// The ring a stream sound plays through (its own or its source's), or null;
// *heldByOther tells whether another stream sound holds it now.
SoundBufferData* StreamRingFor(SoundHandleData* sound, bool* heldByOther);

}  // namespace VoDov
