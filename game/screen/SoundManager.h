// The game's background music, ambient sound and sound effects.
// Minimal stand-in until the full sound manager lands: the per-channel
// settings that the system values change, and the names now playing.
#pragma once

#include <cstdint>
#include <string>

struct SoundManager {
    struct Channel {
        int32_t volumePercent = 100;
        int32_t speedPercent = 100;
        int32_t handle = -1;  // the playing sound, -1 none
        int32_t baseFrequency = 0;
        int32_t appliedVolume = 100;  // volume last handed to the playing sound
        int32_t appliedFrequency = 0;
    };
    // 0 background music, 1 background sound, 2 sound effects.
    Channel channels[3];
    std::string musicFileName;
    std::string ambientFileName;

    // Stores a channel's volume percentage and re-applies it, scaled by the
    // channel's scale percentage, to the playing sound.
    void SetChannelVolume(int channel, int32_t percent, int32_t scalePercent);
    // Stores a channel's speed percentage and changes the playing sound's
    // frequency to base frequency x percent / 100.
    void SetChannelSpeed(int channel, int32_t percent);
    // Per frame: fades and finished sounds.
    void Update() {}
    void FreeIdleSounds(int32_t) {}
};

// The live sound manager of the running game.
extern SoundManager GameSoundManager;
