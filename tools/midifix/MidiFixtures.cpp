/*
 * Builds Standard MIDI files in memory. Events are gathered per track with absolute ticks, in
 * whatever order the caller adds them; the named event methods all end in Raw, which stamps each
 * event from one counter shared by the tracks. Bytes then sorts every track, turns ticks into
 * delta times and writes the chunks. The songs below are plain sequences of such calls, and
 * AllFixtures pairs three of them with the file names the tool writes.
 */
#include "MidiFixtures.h"

#include <algorithm>

namespace MidiFix {

namespace {

// Most significant byte first, as MIDI chunk lengths are stored: 6 becomes 00 00 00 06.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Seven bits a byte, highest group first, with the top bit set on every byte but the last. 480
// splits into the groups 60 and 03 (hex) and goes out as 83 60; 0 still gives one byte.
void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0 && n < 5);
    while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

}  // namespace

SongWriter::SongWriter(int format, int division) : format_(format), division_(division) {}

int SongWriter::AddTrack() {
    tracks_.emplace_back();
    return static_cast<int>(tracks_.size()) - 1;
}

// A track number that AddTrack did not return makes at() throw. The rising order number keeps
// events of the same tick in the order of the calls.
void SongWriter::Raw(int track, uint32_t tick, std::vector<uint8_t> bytes) {
    tracks_.at(static_cast<size_t>(track)).events.push_back({tick, order_++, std::move(bytes)});
}

// The tempo event holds 24 bits, high byte first: 500000 goes out as 07 A1 20.
void SongWriter::Tempo(int track, uint32_t tick, uint32_t us) {
    Raw(track, tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                      static_cast<uint8_t>(us)});
}

// Channels count from 0 and must stay below 16, since they share the status byte with the command.
void SongWriter::Program(int track, uint32_t tick, int channel, int program) {
    Raw(track, tick, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
}

void SongWriter::Controller(int track, uint32_t tick, int channel, int controller, int value) {
    Raw(track, tick, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                      static_cast<uint8_t>(value)});
}

void SongWriter::Note(int track, uint32_t tick, uint32_t length, int channel, int key, int velocity,
                      bool zeroVelocityOff) {
    // Both ends of the note are queued here, so its end comes before a later-added note that
    // starts on the same key and tick.
    Raw(track, tick, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
    if (zeroVelocityOff)
        Raw(track, tick + length, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), 0});
    else
        Raw(track, tick + length, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 64});
}

void SongWriter::EndAt(int track, uint32_t tick) { tracks_.at(static_cast<size_t>(track)).end = tick; }

std::vector<uint8_t> SongWriter::Bytes(bool runningStatus) const {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
    Put32(out, 6);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(format_));
    out.push_back(static_cast<uint8_t>(tracks_.size() >> 8));
    out.push_back(static_cast<uint8_t>(tracks_.size()));
    out.push_back(static_cast<uint8_t>(division_ >> 8));
    out.push_back(static_cast<uint8_t>(division_));
    for (const Track& track : tracks_) {
        // Sorting a copy leaves the song as it was, so more can be added and Bytes called again.
        std::vector<Event> events = track.events;
        // (tick, order) is unique: a plain sort keeps the order of adding.
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        uint32_t now = 0;
        uint8_t running = 0;
        for (const Event& e : events) {
            // Sorted ticks keep this from wrapping below zero: ticks 0, 440, 480 give deltas 0,
            // 440, 40.
            PutVarLen(body, e.tick - now);
            now = e.tick;
            size_t from = 0;
            const uint8_t status = e.bytes.empty() ? 0 : e.bytes[0];
            // Only channel messages, 0x80 to 0xEF, may drop a repeated status byte. A meta or
            // system exclusive event ends the run, so the next channel message writes its status
            // again.
            if (status >= 0x80 && status < 0xF0) {
                if (runningStatus && status == running) from = 1;
                running = status;
            } else {
                running = 0;
            }
            body.insert(body.end(), e.bytes.begin() + static_cast<std::ptrdiff_t>(from), e.bytes.end());
        }
        // An end set before the last event gives way to that event, which also keeps the
        // subtraction from wrapping.
        PutVarLen(body, std::max(track.end, now) - now);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The length counts the end-of-track event too, which is why the body is built first.
        Put32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

std::vector<uint8_t> FourBeats(int format, int program, int key) {
    SongWriter song(format, 480);
    const int tempoTrack = song.AddTrack();
    // In format 0 both names mean the one track.
    const int noteTrack = format == 0 ? tempoTrack : song.AddTrack();
    song.Tempo(tempoTrack, 0, 500000);
    song.Program(noteTrack, 0, 0, program);
    song.Note(noteTrack, 0, 1920, 0, key, 100);
    song.EndAt(noteTrack, 1920);
    return song.Bytes();
}

std::vector<uint8_t> FullVolumeSong() {
    SongWriter song(1, 480);
    const int tempo = song.AddTrack();
    song.Tempo(tempo, 0, 500000);
    const int piano = song.AddTrack(), strings = song.AddTrack(), bass = song.AddTrack(), drums = song.AddTrack();
    const int parts[4][2] = {{piano, 0}, {strings, 1}, {bass, 2}, {drums, 9}};
    for (const auto& [track, channel] : parts) {
        song.Controller(track, 0, channel, 7, 127);
        song.Controller(track, 0, channel, 11, 127);
    }
    // Added before the notes, so at tick 0 the instruments are chosen before anything sounds.
    song.Program(piano, 0, 0, 0);
    song.Program(strings, 0, 1, 48);
    song.Program(bass, 0, 2, 33);
    // C, F, G, C: a chord a beat on the piano, held chords on the strings.
    const int roots[4] = {60, 65, 67, 60};
    for (uint32_t bar = 0; bar < 2; ++bar)
        for (uint32_t beat = 0; beat < 4; ++beat) {
            const uint32_t tick = (bar * 4 + beat) * 480;
            // Each root lasts two beats: bar 1, beat 2 is beat 6 of the song, and 6 / 2 picks the
            // last C.
            const int root = roots[(bar * 4 + beat) / 2];
            for (int step : {0, 4, 7}) song.Note(piano, tick, 440, 0, root + step, 120);
            if (beat % 2 == 0)
                for (int step : {-12, -5, 0}) song.Note(strings, tick, 960, 1, root + step, 112);
            // Notes of 440 ticks leave a gap of 40 before the next beat, while the string chords
            // touch: key 60 ends and starts again at tick 960, in that order.
            song.Note(bass, tick, 440, 2, root - 24, 120);
            song.Note(drums, tick, 120, 9, beat % 2 == 0 ? 36 : 38, 127);
            song.Note(drums, tick + 240, 120, 9, 42, 112);
        }
    // 3840 ticks are eight beats of 480, where the last string chord ends.
    for (const auto& [track, channel] : parts) song.EndAt(track, 3840);
    return song.Bytes();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> AllFixtures() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    out.push_back({"four_beats_0.mid", FourBeats(0)});
    out.push_back({"four_beats_1.mid", FourBeats(1)});
    // A tempo change after two beats (120 then 60 beats per minute: 3000 ms),
    // notes ended by zero velocity, a drum track on channel 10.
    SongWriter changes(1, 96);
    const int t0 = changes.AddTrack();
    const int t1 = changes.AddTrack();
    const int t2 = changes.AddTrack();
    changes.Tempo(t0, 0, 500000);
    changes.Tempo(t0, 192, 1000000);
    // Added last but at tick 0, so it is written between the two tempo events.
    changes.Raw(t0, 0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'});
    changes.Program(t1, 0, 0, 0);
    changes.Controller(t1, 0, 0, 7, 100);
    for (uint32_t beat = 0; beat < 4; ++beat) changes.Note(t1, beat * 96, 90, 0, 60 + 2 * static_cast<int>(beat), 90, true);
    for (uint32_t beat = 0; beat < 4; ++beat) changes.Note(t2, beat * 96, 40, 9, 36, 110);
    changes.Raw(t2, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    // The last note ends at 288 + 90 = 378; this carries the track on to the full four beats.
    changes.EndAt(t1, 384);
    out.push_back({"tempo_change_1.mid", changes.Bytes()});
    return out;
}

}  // namespace MidiFix
