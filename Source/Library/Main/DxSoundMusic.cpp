// Music handles: MIDI music that the platform's MIDI output plays, the
// per-pass check of what still plays, and the current-music slot.
#include <cstring>

#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"

namespace VoDov {

namespace {

// The music the module plays as its current one: a Music handle or a stream
// Sound handle; -1 when none. Nothing in this program sets it.
int CurrentMusic = -1;

bool IsMusicHandleValue(int handle) {
    return handle >= 0 && ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) == HANDLEKIND_MUSIC;
}

MusicHandleData* MusicEntry(int handle) {
    if (!IsMusicHandleValue(handle)) return nullptr;
    return reinterpret_cast<MusicHandleData*>(LookupHandle(handle));
}

class MusicKindLock {
public:
    explicit MusicKindLock(int line) : lock_(&HandleKindTable[HANDLEKIND_MUSIC].lock) {
        EnterLock(lock_, __FILE__, line);
    }
    ~MusicKindLock() { LeaveLock(lock_); }
    MusicKindLock(const MusicKindLock&) = delete;
    MusicKindLock& operator=(const MusicKindLock&) = delete;

private:
    TracedCriticalSection* lock_;
};

int StopMusicRecord(MusicHandleData* m) {
    // A stop is final: the end notification must not replay it.
    SoundOutput.midiLoop = 0;
    StopMidiPlatform(m);
    m->playing = 0;
    m->started = 0;
    return 0;
}

}  // namespace

void InitMusicHandle(HandleRecordHeader* entry) { reinterpret_cast<MusicHandleData*>(entry)->volume = 255; }

int DeleteMusicHandleEntry(HandleRecordHeader* entry) {
    auto* m = reinterpret_cast<MusicHandleData*>(entry);
    if (m->playing) StopMusicRecord(m);
    ReleaseMidiSegment(m);
    if (m->midiData != nullptr) {
        std::memset(m->midiData, 0, static_cast<size_t>(m->midiSize));
        FreeTagged(m->midiData);
        m->midiData = nullptr;
        m->midiSize = 0;
    }
    return 0;
}

int ProcessMusicHandles() {
    if (!IsSoundSystemStarted()) return 0;
    MusicKindLock lock(__LINE__);
    HandleTypeRecord& record = HandleKindTable[HANDLEKIND_MUSIC];
    for (HandleListNode* node = record.listHead.next; node != nullptr && node != &record.listTail;
         node = node->next) {
        auto* m = static_cast<MusicHandleData*>(node->owner);
        if (m == nullptr || !m->playing) continue;
        if (CheckMusicPlayingDirectMusic(m) != 0) return -1;
    }
    return 0;
}

int IsMusicPlaying(int musicHandle) {
    if (!IsSoundSystemStarted()) return -1;
    // A stream sound used as the current music answers for itself.
    if (CurrentMusic != -1 && !IsMusicHandleValue(CurrentMusic)) return IsSoundPlaying(CurrentMusic);
    MusicHandleData* m = MusicEntry(musicHandle);
    if (m == nullptr) return -1;
    return IsMidiPlayingPlatform(m);
}

int StopMusicHandle(int musicHandle) {
    if (!IsSoundSystemStarted()) return -1;
    if (!IsMusicHandleValue(musicHandle)) {
        // Only the stream sound used as the current music is stopped and
        // deleted here; any other handle is no Music handle and stays.
        if (CurrentMusic == -1 || musicHandle != CurrentMusic) return -1;
        if (StopSoundHandle(musicHandle, nullptr) != 0) return -1;
        CurrentMusic = -1;
        return DeleteSoundHandle(musicHandle);
    }
    MusicHandleData* m = MusicEntry(musicHandle);
    if (m == nullptr) return -1;
    return StopMusicRecord(m);
}

int StopCurrentMusic() {
    if (CurrentMusic == -1) return 0;
    int music = CurrentMusic;
    CurrentMusic = -1;
    if (!IsMusicHandleValue(music)) {
        StopSoundHandle(music, nullptr);
        return DeleteSoundHandle(music);
    }
    if (MusicEntry(music) == nullptr) return 0;
    StopMusicHandle(music);
    return DeleteHandle(music);
}

}  // namespace VoDov
