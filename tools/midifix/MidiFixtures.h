// Standard MIDI files for tests: a small writer of format 0 and 1 songs and
// the songs the MIDI tests play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MidiFix {

class SongWriter {
public:
    // Format 0 takes one track, format 1 any number; `division` is ticks per
    // quarter note.
    SongWriter(int format, int division);
    int AddTrack();
    void Tempo(int track, uint32_t tick, uint32_t usPerQuarter);
    void Program(int track, uint32_t tick, int channel, int program);
    void Controller(int track, uint32_t tick, int channel, int controller, int value);
    // A note on at `tick` and its note off `length` ticks later (a note on of
    // velocity 0 when `zeroVelocityOff`).
    void Note(int track, uint32_t tick, uint32_t length, int channel, int key, int velocity,
              bool zeroVelocityOff = false);
    // Any event's bytes after its delta time (status byte included).
    void Raw(int track, uint32_t tick, std::vector<uint8_t> bytes);
    // The end-of-track event's tick; without it the track ends at its last event.
    void EndAt(int track, uint32_t tick);
    // The file; with `runningStatus` repeated status bytes are left out.
    std::vector<uint8_t> Bytes(bool runningStatus = true) const;

private:
    struct Event {
        uint32_t tick;
        uint32_t order;
        std::vector<uint8_t> bytes;
    };
    struct Track {
        std::vector<Event> events;
        uint32_t end = 0;
    };
    int format_, division_;
    uint32_t order_ = 0;
    std::vector<Track> tracks_;
};

// One note of `program` held for four beats at 120 beats per minute (2000 ms,
// 480 ticks per beat), in format 0 or 1 (tempo and note in separate tracks).
std::vector<uint8_t> FourBeats(int format, int program = 79, int key = 69);
// A short General MIDI song at full volume: piano chords, strings, a bass
// line and drums, every channel at full volume and expression, notes at
// velocity 112 and more, two bars at 120 beats per minute (4000 ms).
std::vector<uint8_t> FullVolumeSong();
// The files midifix writes: name and bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> AllFixtures();

}  // namespace MidiFix
