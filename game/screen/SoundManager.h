// The game's background music, ambient sound and sound effects.
// Minimal stand-in until the full sound manager lands: the per-channel
// settings that the system values change, and the names now playing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SoundManager {
    struct Channel {
        int32_t volumePercent = 100;
        int32_t speedPercent = 100;
        int32_t handle = -1;  // the playing sound, -1 none
        int32_t baseFrequency = 0;
        int32_t appliedVolume = 100;  // volume last handed to the playing sound
        int32_t appliedFrequency = 0;
        // The map's remembered volume and the volume change it starts.
        int32_t entryVolume = 100;
        int32_t previousVolume = 0;
        int32_t changeCounter = 0;
        int32_t changeActive = 0;
        int32_t nowPlayingVolume = 0;
        int32_t currentVolume = 100;
    };
    // 0 background music, 1 background sound, 2 sound effects.
    Channel channels[3];
    std::string musicFileName;
    std::string ambientFileName;
    // Volume the last by-name call took.
    int32_t byNameVolume = 100;
    // Calls of Play, PlayByName and Reset as text, in order (the stand-in
    // plays nothing).
    std::vector<std::string> calls;
    // What the next PlayByName returns (a slot entry, -10 or -1).
    int32_t byNameResult = -1;

    // Starts (entry 0 and up), stops (-1) or changes a channel.
    void Play(int32_t kind, int32_t entry, int32_t fade, int32_t start, int32_t channel);
    // Prepares a slot for a sound named by its file; returns the slot entry,
    // -10 when the name only changed the sound now playing, or -1.
    int32_t PlayByName(int32_t kind, int32_t fade, int32_t item3, int32_t volume, int32_t tempo, int32_t start,
                       const std::string& name);
    // Back to the state after construction, keeping the call record.
    void Reset();

    // Stores a channel's volume percentage and re-applies it, scaled by the
    // channel's scale percentage, to the playing sound.
    void SetChannelVolume(int channel, int32_t percent, int32_t scalePercent);
    // Stores a channel's speed percentage and changes the playing sound's
    // frequency to base frequency x percent / 100.
    void SetChannelSpeed(int channel, int32_t percent);
    // Per frame: fades and finished sounds.
    void Update() {}
    void FreeIdleSounds(int32_t) { ++idleFrees; }
    // Keeps a sound of the kind's table in the cache, or lets it go.
    void LoadSystemSound(int32_t kind, int32_t entry);
    void ReleaseSound(int32_t kind, int32_t entry);
    int32_t idleFrees = 0;
};

// The live sound manager of the running game.
extern SoundManager GameSoundManager;

// Plays sound-effect entry `entry` of the system data (the windows' cursor,
// decide and cancel sounds). Stand-in: recorded as "SystemSE <entry>".
void PlaySystemSoundEffect(int32_t entry);
