// The game's background music (BGM), ambient sound (BGS) and sound effects
// (SE). Every sound is named by an entry of the system database (types 1, 2
// and 3); sounds played by file name go through the last ten entries of each
// type, the by-name slots. MIDI music plays through the optional MIDI
// library that the start-up loads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The media library's sound calls the manager makes. The defaults call the
// library; tests replace them with recording fakes.
struct SoundLibraryCalls {
    int (*setCreateMode)(int mode);
    int (*setCreateOption)(int flag);
    int (*loadFromImage)(const void* image, int size, int bufferCount, int sharedStream);
    int (*duplicate)(int handle, int bufferCount);
    int (*play)(int handle, int playType, int fromTop);
    int (*stop)(int handle);
    int (*isPlaying)(int handle);
    int (*setVolume255)(int level, int handle);
    int (*setFrequency)(int hz, int handle);
    int (*getFrequency)(int handle);
    int (*setPlayTimeMs)(int64_t ms, int handle);
    int (*setLoopPositionMs)(int64_t ms, int handle);
    int (*setLoopPositionSamples)(int64_t samples, int handle);
    int (*setLoopStartSamples)(int64_t samples, int handle);
    int (*deleteHandle)(int handle);
    int (*deleteAll)();
    int64_t (*playPositionMs)(int handle);
    int64_t (*lengthMs)(int handle);
};
SoundLibraryCalls DefaultSoundLibraryCalls();
extern SoundLibraryCalls SoundLibrary;

// The MIDI library's entry points; a null entry point is skipped. List IDs
// are BGM entry + 1.
struct MidiLibraryCalls {
    int (*openDevice)(int device, int flags) = nullptr;
    int (*play)(int option, int listId, int startMs, int fadeInMs, int keyShift) = nullptr;
    int (*stop)(int fadeOutMs) = nullptr;
    int (*pause)() = nullptr;
    int (*restart)() = nullptr;
    int (*setMasterTempo)(float factor) = nullptr;
    int (*setMasterVolume)(int level) = nullptr;
    int (*getPlayerStatus)(void* status, int size) = nullptr;
    int (*addListFromMemory)(const void* image, int size, int option, int listId) = nullptr;
    int (*deleteListItem)(int listId) = nullptr;
    int (*clearList)() = nullptr;
    int (*getSmfInformation)(void* information, int size, int listId) = nullptr;
};
// Filled by the start-up from the loaded library; empty without it.
extern MidiLibraryCalls MidiLibrary;

struct SoundManager {
    SoundManager();
    SoundManager(const SoundManager&) = default;
    SoundManager& operator=(const SoundManager&) = default;

    // Per kind: entry -> Sound handle (0 none).
    std::map<int32_t, int32_t> entryHandles[3];
    std::map<int32_t, int32_t> originalFrequency;
    std::map<int32_t, int64_t> loopBackSamples;
    std::map<int32_t, int64_t> loopTriggerSamples;
    int32_t previousBgm = 0, currentBgm = 0, previousBgs = 0, currentBgs = 0;
    int32_t bgmFadeLeft = -1, bgsFadeLeft = -1, bgmFadeTotal = -1, bgsFadeTotal = -1;
    int32_t bgmVolume = 100, bgsVolume = 100;
    int32_t bgmTempo = 100, bgsTempo = 100;
    int32_t bgmFadeOutFrom = 0, bgsFadeOutFrom = 0;
    int32_t bgmFadeInFrom = 0, bgsFadeInFrom = 0;
    // The sound-effect queue, one index across the four.
    std::vector<int32_t> seHandle, seDelay, seItem3, seChannel;
    std::vector<int32_t> bgmMidiFlag;
    bool bgmIsMidi = false;
    bool previousBgmWasMidi = false;
    int32_t loadedSeCount = 0;
    bool midiListsLoaded = false;
    int32_t midiListId = 0;
    std::vector<int32_t> orphanSeHandles;
    double volumeFactor = 2.5;

    int32_t ClearChannelTables();
    int32_t Reset();
    bool LoadSystemSound(int32_t kind, int32_t entry);
    bool ReleaseSound(int32_t kind, int32_t entry);
    void DiscardSound(int32_t kind, int32_t handle);

    // kind 0 BGM, 1 BGS, 2 SE; entry -1 stops (65535 is read as -1); fade in
    // frames (the delay for SE); start in ms; channel for SE only.
    void Play(int32_t kind, int32_t entry, int32_t fade, int32_t start, int32_t channel);
    void StopSE(int32_t channel);
    // Empties the sound-effect queue (a game load): nothing queued before
    // plays after it. The copies of effects that the queue owns (those of a
    // channel other than 0) are deleted with it.
    void ClearEffectQueue();
    void Update();
    int32_t FreeIdleSounds(bool all);
    void LoadSoundFile(int32_t kind, int32_t slot, const std::string& name);
    // Returns the slot entry, -10 when only the sound now playing changed
    // (or "INITIALIZE"), -1 for an unusable text.
    int32_t PlayByName(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo, int32_t start,
                       const std::string& text);
    void ChangeVolume(int32_t kind, int32_t volume);
    void ChangeTempo(int32_t kind, int32_t tempo);
    void ChangeMasterVolume(int32_t kind, int32_t master);
    void SetVolumeAtOnce(int32_t kind, int32_t volume);

    // While starts are held, Play leaves the music and ambient sound it
    // would start waiting, and SetVolumeAtOnce starts them at the level it
    // sets. The map starts its sounds so: the output mixes ahead of the
    // frames, and a sound started at 0 that the next Update raises would
    // lose its beginning and then jump to its level with a click.
    // EndHeldStarts starts whatever still waits, at the level Play gave it.
    void HoldStarts();
    void EndHeldStarts();
    struct HeldStart {
        int32_t handle = 0;  // Sound handle, or the MIDI list ID; 0 none
        int32_t startMs = 0;
        bool midi = false;
        int32_t key = 0;
    };
    bool holdingStarts = false;
    HeldStart heldStarts[2];

    // The MIDI-flag table read inside its bounds (0 outside) and grown on a write.
    int32_t MidiFlag(int32_t entry) const;
    void SetMidiFlag(int32_t entry, int32_t value);
    int32_t Handle(int32_t kind, int32_t entry) const;

private:
    // Starts a channel's sound from startMs (0: from the top), or holds it.
    void StartChannelSound(int32_t kind, int32_t handle, int32_t startMs);
    // Starts the held sound of a kind; atLevel: at the level SetVolumeAtOnce set.
    void StartHeld(int32_t kind, bool atLevel);
};

// Test seam: when set, every request made of the manager is appended as text
// ("Play 0 5 20 0 -1", "PlayByName 0 5 0 100 100 0 name", "Load 0 7",
// "Release 0 7", "FreeIdle 0", "SystemSE 3", "Reset") before it is carried out.
extern std::vector<std::string>* SoundRequestLog;

// The live sound manager of the running game.
extern SoundManager GameSoundManager;

// The two file caches: full path -> handle; 0 for BGM and BGS, 1 for SE.
extern std::map<std::string, int32_t> SoundFileCache[2];

// Registers the MIDI files of the authored BGM entries (live instance).
void LoadMidi();
// Plays SE entry `entry` when it names a file (the windows' sounds).
void PlaySystemSoundEffect(int32_t entry);
// Stores the loop tags of a sound file's image for the handle.
void ReadOggLoopTags(int32_t handle, const void* image, size_t size);
// The tags alone: "LOOPSTART=" and "LOOPLENGTH=" values (0 when absent).
// Ogg Vorbis files: anywhere in the whole comment packet, blanks after "="
// skipped; other files: tags that begin in the first 1000 bytes, the digits
// right after "=", read on to the file's end.
void FindLoopTags(const uint8_t* image, size_t size, int64_t* loopStart, int64_t* loopLength);
// The by-name text split: file name, then volume, tempo and item-3 lines.
// Returns the number of lines, 0 for an unusable text.
int32_t SplitByNameText(const std::string& text, std::string* name, int32_t* volume, int32_t* tempo, int32_t* item3);
// The first by-name slot of a type of `count` entries: ten before its end, or
// after its last entry when it has fewer than ten.
int32_t ByNameSlotStartFor(int32_t count);
// Stops the music, the ambient sound and the effects, and lets the manager
// send that on.
void StopGameSound();
// Deletes every sound handle and puts a fresh manager in place.
void ReplaceGameSoundManager();
// The by-name slot starts of the system state, from the system database.
void SetByNameSlotStarts();
// All three of the above, in that order.
void RestartGameSound();
// The reload after a saved game was applied or a test-play reload: music
// and ambient sound played by file name go back into the first by-name slot,
// then both channels start again.
void RestoreSoundsAfterReload();
// The interpreter's sound query (kind 3, items 1-6): the BGM and BGS entry
// numbers playing (-1 none, or not below the type's count), their playing
// positions and their lengths in ms (0 none); MIDI music answers from the
// MIDI library's records for `midiListId`.
int32_t SoundInformation(int32_t item);
// The files of the loaded sounds (names relative to the data folder).
std::vector<std::string> LoadedSoundFiles();
