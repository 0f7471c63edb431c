// The optional MIDI library: a software synthesizer over a General MIDI
// soundfont, found through the module registry as "GuruGuruSMF4.dll". Songs
// (Standard MIDI files, formats 0 and 1) are registered from memory under
// list IDs; one plays at a time, looping. The synthesizer renders as the
// audio output's second source, and the player is timed by the samples it
// renders, so a song's position never runs ahead of what was heard.
//
// Without a readable soundfont the library does not exist: LoadLibrary
// answers null and the program runs without MIDI.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// ---- the entry points (return 0 on success, a negative error otherwise) ----
inline constexpr int MIDI_OK = 0;
inline constexpr int MIDI_ERROR_NO_DEVICE = -1;    // the synthesizer is not open
inline constexpr int MIDI_ERROR_NO_SONG = -2;      // no song under that list ID
inline constexpr int MIDI_ERROR_BROKEN_SONG = -3;  // the bytes are no song we can read
inline constexpr int MIDI_ERROR_ARGUMENT = -4;     // a null record or one too small
inline constexpr int MIDI_ERROR_SOUNDFONT = -5;    // the soundfont could not be loaded

// Opens the synthesizer; every device number opens the same one (the window
// argument is not used).
int GGS4OpenDevice(int device, int window);
// Plays the song of `listId` from `startMs` (taken modulo its length), fading
// in over `fadeInMs`, every key but the percussion channel's shifted by
// `keyShift` (-24..24, clamped). The option word is not used. The song loops.
int GGS4Play(int option, int listId, int startMs, int fadeInMs, int keyShift);
// Stops the song, at once or fading out over `fadeOutMs`.
int GGS4Stop(int fadeOutMs);
// Pause holds the song where it is, silent; Restart goes on from there.
int GGS4Pause();
int GGS4Restart();
// The song's speed as a factor of its own tempo (clamped to 0.01..100; not a
// number is 1).
int GGS4SetMasterTempo(float factor);
// The output level in steps of 0.5 dB: 0 is full, -20 is -10 dB, -127 and
// below is silent; levels above 0 are full.
int GGS4SetMasterVolume(int level);
// Fills a record of at least 20 bytes, five int32: state (0 stopped,
// 1 playing, 2 paused), list ID (0 when stopped), position in ms within the
// song, position in ticks, times the song has looped.
int GGS4GetPlayerStatus(void* status, int size);
// Reads the song and keeps it under `listId`, replacing what was there. The
// bytes are copied. A song that does not read leaves the list as it was.
int GGS4AddListFromMemory(const void* image, int size, int option, int listId);
int GGS4DeleteListItem(int listId);
int GGS4ClearList();
// Fills a record of at least 36 bytes, nine int32: format, length in ms,
// length in ticks, ticks per quarter note (0 for time-code division), track
// count, event count, note count, tempo at the start in microseconds per
// quarter note, 0.
int GGS4GetSmfInformation(void* information, int size, int listId);

// ---- settings ----
// The soundfont file: VODOV_SOUNDFONT from the environment, else Debian's
// General MIDI soundfont. A test may set another (null returns to that).
void SetMidiSoundFontPath(const char* path);
std::string GetMidiSoundFontPath();
// True when the soundfont can be read: the library exists.
bool MidiLibraryAvailable();

// ---- the song reader ----
struct MidiSongEvent {
    uint64_t tick = 0;
    int64_t timeUs = 0;  // from the start of the song, by the tempo map
    uint8_t status = 0;  // a channel message's status byte
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

struct MidiSong {
    int format = 0;
    int division = 0;  // ticks per quarter note; 0 for time-code division
    int trackCount = 0;
    int noteCount = 0;
    int firstTempo = 500000;  // microseconds per quarter note at tick 0
    uint64_t lengthTicks = 0;
    int64_t lengthUs = 0;
    // The channel messages of every track in time order (equal times keep
    // track order, then the order within the track).
    std::vector<MidiSongEvent> events;
};

// Reads a Standard MIDI file. Every chunk and event is checked against the
// bytes; false for anything that does not fit (nothing is kept then).
bool ReadMidiSong(const uint8_t* data, size_t size, MidiSong* song);

// ---- test seams ----
// The state of the player as the status record gives it, without a record.
struct MidiPlayerState {
    int state = 0;
    int listId = 0;
    int positionMs = 0;
    int loops = 0;
    int keyShift = 0;
    float tempo = 1.0f;
    int level = 0;
};
MidiPlayerState GetMidiPlayerState();
// Renders `frames` frames at `rate` into `mix` as the audio output would.
void RenderMidiForTest(float* mix, unsigned frames, int channels, int rate);
// Closes the synthesizer and forgets every song (the next open starts afresh).
void CloseMidiForTest();

}  // namespace Platform
