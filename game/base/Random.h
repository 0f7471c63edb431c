// The game's random generator with its one global seed, and the input replay
// record that reproduces a run from that seed and the inputs of every pass.
#pragma once

#include <cstdint>
#include <vector>

struct SaveBuffer;

// Mode 0 steps the generator, mode 2 sets the seed to value, any other mode
// reads it. Returns the seed after the operation; a seed of 0 is replaced by
// the tick count.
uint32_t Random(int32_t mode, uint32_t value);

// Input byte of one pass: the bits of up, down, left, right, confirm, cancel,
// sub and the fourth button.
enum : uint8_t {
    ReplayUp = 0x01,
    ReplayDown = 0x02,
    ReplayLeft = 0x04,
    ReplayRight = 0x08,
    ReplayConfirm = 0x10,
    ReplayCancel = 0x20,
    ReplaySub = 0x40,
    ReplayFourth = 0x80,
};

// Entry codes: 1 to 249 a run of passes holding values[i]; 250 the seed at the
// start of the record; 251 a seed check; 0 and 252 to 255 nothing.
constexpr uint8_t ReplaySeedMarker = 250;
constexpr uint8_t ReplaySeedCheck = 251;
constexpr int32_t ReplayLongestRun = 240;

struct ReplayState {
    uint8_t LastInput = 0;
    int32_t RunCount = 0;
    std::vector<uint8_t> Codes;
    std::vector<int32_t> Values;
    int32_t PlaybackPosition = 0;
    uint32_t PlaybackFrames = 0;

    // An empty record holding the seed marker with the current seed.
    ReplayState();

    // Counts one pass with the input byte, appending a run when the input
    // changes or a run reaches its longest.
    void Record(uint8_t input);
    // Reads the record's save section; true when read or absent, false when
    // the buffer ends early (its overrun flag is then raised).
    bool ReadFromSave(SaveBuffer& buffer);
    // Writes the section with the record (flag 1, count, entries): only a
    // record read from a save is written back.
    void WriteToSave(SaveBuffer& buffer) const;
    // Writes the section as the save writer does: a record is never saved.
    static void WriteAbsentToSave(std::vector<uint8_t>& out) { out.push_back(0); }

    void Append(uint8_t code, int32_t value) {
        Codes.push_back(code);
        Values.push_back(value);
    }
};

// The record being recorded or played, and the two flags that steer playback.
extern ReplayState CurrentReplay;
extern bool ReplayPlayback;
extern bool ReplayPlaybackStopped;

// Appends the pending run of the current record (when there is one).
void FlushReplayRun();
// Takes the next pass's inputs from the current record (all 0 past its end,
// which also stops the playback).
void PlayReplayFrame(uint8_t* up, uint8_t* down, uint8_t* left, uint8_t* right, uint8_t* confirm,
                     uint8_t* cancel, uint8_t* sub, uint8_t* fourth);
// One pass of the reset loop: a new record without playback, else the
// recorded seed is restored.
void StartReplayPass();
