/*
 * Turns a standard MIDI file into a list of channel events stamped in microseconds, and plays such
 * songs in a loop through FluidSynth into the audio output's mix. Songs are parsed into a list
 * under the caller's ids; starting one takes a shared reference to it. From then on the audio
 * callback drives everything: it sends the events that are due, renders a small block, applies
 * gain and fade, resamples to the device rate and adds the result to the mix. The callback and the
 * control calls share one player behind one mutex. The device must be opened before a song can
 * start, but songs, tempo and volume may be set earlier.
 */
#include "Source/Platform/Midi.h"

#include "Source/Platform/AudioOut.h"

#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace Platform {

// ---- the song reader ----
namespace {

// A song may not hold more events than this (about 100 MB in memory), nor
// run longer than this many ticks.
constexpr size_t kMaxEvents = 4u << 20;
// With a 24-bit tempo, a tick count this large gives products of up to about 2^64, which is why
// the time arithmetic below uses 128 bits.
constexpr uint64_t kMaxTicks = uint64_t{1} << 40;

// A bounds-checked cursor over memory it does not own. Its readers all go through Take, and a Take
// that fails leaves the cursor where it was.
struct Bytes {
    const uint8_t* at;
    size_t left;

    bool Take(size_t n, const uint8_t** out) {
        if (n > left) return false;
        *out = at;
        at += n;
        left -= n;
        return true;
    }
    bool Byte(uint8_t* out) {
        const uint8_t* p = nullptr;
        if (!Take(1, &p)) return false;
        *out = *p;
        return true;
    }
    bool Skip(size_t n) {
        const uint8_t* p = nullptr;
        return Take(n, &p);
    }
    // A variable-length quantity of at most four bytes.
    bool VarLen(uint32_t* out) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!Byte(&b)) return false;
            // Seven bits per byte, high group first; a set top bit means more follow. 0x81 0x48
            // gives 1 * 128 + 72 = 200.
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        // The fourth byte still asked for another, so the quantity is malformed.
        return false;
    }
};

uint32_t BigEndian(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// A tempo in microseconds per quarter note, in force from its tick on. Tempos are gathered from
// the tracks that are read into one list, because they apply to the whole song.
struct TempoChange {
    uint64_t tick;
    uint32_t usPerQuarter;
};

struct TrackEvent {
    uint64_t tick;
    uint32_t order;  // track, then position within the track
    uint8_t status, data1, data2;
};

// One track's events; false when the track does not read.
bool ReadTrack(Bytes track, std::vector<TrackEvent>& events, std::vector<TempoChange>& tempos,
               uint64_t* endTick, uint32_t* order) {
    // Ticks are absolute from the start of the track; the file stores only the distance from the
    // previous event.
    uint64_t tick = 0;
    uint8_t running = 0;
    while (track.left > 0) {
        uint32_t delta = 0;
        if (!track.VarLen(&delta)) return false;
        tick += delta;
        if (tick > kMaxTicks) return false;
        uint8_t status = 0;
        if (track.left == 0) return false;
        if (track.at[0] & 0x80) {
            track.Byte(&status);
        } else {
            // A byte without its top bit is already data: the event reuses the last channel
            // status, and the byte stays unread for the loop below. After 90 3C 40, the bytes 00
            // 3E 40 are a delta of 0 and another 0x90 event. With no earlier status there is
            // nothing to reuse.
            if (running == 0) return false;
            status = running;
        }
        if (status < 0xF0) {
            running = status;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
            // channel messages two.
            const int count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            uint8_t data[2] = {0, 0};
            for (int i = 0; i < count; ++i)
                if (!track.Byte(&data[i]) || (data[i] & 0x80) != 0) return false;
            // The vector is shared by the tracks, so the limit holds for the song as a whole.
            if (events.size() >= kMaxEvents) return false;
            events.push_back({tick, (*order)++, status, data[0], data[1]});
        } else if (status == 0xF0 || status == 0xF7) {
            // System exclusive data is skipped and, like a meta event, ends running status, so the
            // next channel event must name its status.
            running = 0;
            uint32_t length = 0;
            if (!track.VarLen(&length) || !track.Skip(length)) return false;
        } else if (status == 0xFF) {
            running = 0;
            uint8_t type = 0;
            uint32_t length = 0;
            const uint8_t* body = nullptr;
            if (!track.Byte(&type) || !track.VarLen(&length) || !track.Take(length, &body)) return false;
            if (type == 0x51 && length == 3) {
                // Three bytes, high first: 07 A1 20 is 500000. A tempo of zero is ignored and the
                // earlier one stays in force.
                const uint32_t us = BigEndian(body, 3);
                if (us > 0) tempos.push_back({tick, us});
            } else if (type == 0x2F) {
                // End of track: bytes after it in the chunk are ignored. A track that simply runs
                // out of bytes between events is accepted too.
                break;
            }
        } else {
            return false;
        }
    }
    *endTick = std::max(*endTick, tick);
    return true;
}

// Limits a time to 0..2^62, so that an extreme tempo map gives a huge but valid time, not an
// overflowed one.
int64_t Saturate(__int128 v) {
    constexpr int64_t kLimit = int64_t{1} << 62;
    return v > kLimit ? kLimit : v < 0 ? 0 : static_cast<int64_t>(v);
}

}  // namespace

// Reads the header, gathers the tracks' events, sorts them and converts ticks to time. The result
// is built aside and moved into *song at the very end, so a failure leaves the caller's song as it
// was.
bool ReadMidiSong(const uint8_t* data, size_t size, MidiSong* song) {
    if (data == nullptr || song == nullptr) return false;
    Bytes file{data, size};
    const uint8_t* id = nullptr;
    const uint8_t* field = nullptr;
    if (!file.Take(4, &id) || std::memcmp(id, "MThd", 4) != 0 || !file.Take(4, &field)) return false;
    const uint32_t headerLength = BigEndian(field, 4);
    const uint8_t* header = nullptr;
    // A header longer than six bytes is accepted and its extra bytes are passed over.
    if (headerLength < 6 || !file.Take(headerLength, &header)) return false;
    const int format = static_cast<int>(BigEndian(header, 2));
    const uint32_t declaredTracks = BigEndian(header + 2, 2);
    const uint32_t division = BigEndian(header + 4, 2);
    if (format > 2 || declaredTracks == 0 || division == 0) return false;
    // The tracks of a format 2 file are independent sequences, so only the first one is read.
    const uint32_t wanted = format == 2 ? 1 : declaredTracks;

    // Microseconds per tick for time-code division, else per quarter note.
    double usPerTick = 0;
    if (division & 0x8000) {
        // Time-code division holds the negated frame rate in its high byte and ticks per frame in
        // its low byte. 0xE728 means 25 frames of 40 ticks, so a tick lasts 1000 microseconds.
        const int fps = -static_cast<int8_t>(division >> 8);
        const int perFrame = static_cast<int>(division & 0xFF);
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) return false;
        usPerTick = 1e6 / ((fps == 29 ? 29.97 : fps) * perFrame);
    }

    std::vector<TrackEvent> events;
    std::vector<TempoChange> tempos;
    uint64_t endTick = 0;
    uint32_t order = 0;
    uint32_t tracks = 0;
    // Eight bytes are needed for a chunk's id and length, so the two Takes below cannot fail. A
    // file with fewer tracks than it declares is still read, as long as it has one.
    while (tracks < wanted && file.left >= 8) {
        file.Take(4, &id);
        file.Take(4, &field);
        const uint32_t length = BigEndian(field, 4);
        const uint8_t* body = nullptr;
        if (!file.Take(length, &body)) return false;
        if (std::memcmp(id, "MTrk", 4) != 0) continue;  // chunks of other kinds are skipped
        if (!ReadTrack(Bytes{body, length}, events, tempos, &endTick, &order)) return false;
        ++tracks;
    }
    if (tracks == 0) return false;

    // The sort must be stable: events on the same tick keep their order within a track, and
    // earlier tracks go first.
    std::stable_sort(events.begin(), events.end(),
                     [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });

    // Ticks to microseconds through the tempo map.
    struct Segment {
        uint64_t tick;
        int64_t us;
        uint32_t tempo;
    };
    // The map opens at tick 0 with the MIDI default of 500000 microseconds per quarter note, so
    // any tick has a segment to belong to.
    std::vector<Segment> map{{0, 0, 500000}};
    if (!(division & 0x8000)) {
        for (const TempoChange& t : tempos) {
            Segment& last = map.back();
            if (t.tick == last.tick) {
                // Of several tempos on one tick the last wins; one at tick 0 replaces the default.
                last.tempo = t.usPerQuarter;
                continue;
            }
            // Time up to here at the tempo that ends here: at division 480 and tempo 500000, a
            // change at tick 960 falls at 960 * 500000 / 480 = 1000000 microseconds.
            const __int128 us = last.us + static_cast<__int128>(t.tick - last.tick) * last.tempo / division;
            map.push_back({t.tick, Saturate(us), t.usPerQuarter});
        }
    }
    // The segment in use. timeOf only moves it forward, so ticks must be asked for in ascending
    // order; the sorted events below ensure that.
    size_t segment = 0;
    auto timeOf = [&](uint64_t tick) -> int64_t {
        if (division & 0x8000) return Saturate(static_cast<__int128>(static_cast<double>(tick) * usPerTick));
        while (segment + 1 < map.size() && map[segment + 1].tick <= tick) ++segment;
        const Segment& s = map[segment];
        return Saturate(s.us + static_cast<__int128>(tick - s.tick) * s.tempo / division);
    };

    MidiSong out;
    out.format = format;
    out.division = division & 0x8000 ? 0 : static_cast<int>(division);
    out.trackCount = static_cast<int>(tracks);
    out.firstTempo = static_cast<int>(map.front().tempo);
    out.events.reserve(events.size());
    for (const TrackEvent& e : events) {
        out.events.push_back({e.tick, timeOf(e.tick), e.status, e.data1, e.data2});
        // A note-on with velocity 0 is a note-off and is not counted.
        if ((e.status & 0xF0) == 0x90 && e.data2 != 0) ++out.noteCount;
    }
    out.lengthTicks = endTick;
    // Starts again at the front, so the lookup of the end tick does not depend on where the events
    // left the cursor.
    segment = 0;
    // The length runs to the latest end of a track, so silence after the last note is part of the
    // loop.
    out.lengthUs = timeOf(endTick);
    *song = std::move(out);
    return true;
}

// ---- settings ----
namespace {

std::mutex settingMutex;
std::string soundFontOverride;
bool soundFontOverridden = false;

}  // namespace

// Null drops the override, and the lookup falls back to the environment variable and then to the
// built-in path.
void SetMidiSoundFontPath(const char* path) {
    std::lock_guard<std::mutex> guard(settingMutex);
    soundFontOverridden = path != nullptr;
    soundFontOverride = path != nullptr ? path : "";
}

std::string GetMidiSoundFontPath() {
    {
        std::lock_guard<std::mutex> guard(settingMutex);
        if (soundFontOverridden) return soundFontOverride;
    }
    const char* value = std::getenv("VODOV_SOUNDFONT");
    if (value != nullptr && value[0] != 0) return value;
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// Tells whether the path is a readable regular file. It does not load it, so opening the device
// can still fail on its contents.
bool MidiLibraryAvailable() {
    const std::string path = GetMidiSoundFontPath();
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

// ---- the player ----
namespace {

// Frames rendered at a time, and so the grain of event timing: 64 frames at 44100 Hz are about
// 1.45 ms.
constexpr int kBlock = 64;
// Songs shorter than this repeat at this period, so that a tiny song cannot
// make every block replay all its events.
constexpr int64_t kShortestLoopUs = 100000;
constexpr int kPercussionChannel = 9;

// The values are written as they are into the caller's status record, so they must not be
// renumbered.
enum PlayerState { kStopped = 0, kPlaying = 1, kPaused = 2 };

// The whole state of playback, to be touched only with the mutex held. The playing song has its
// own reference, apart from the list's, so removing or replacing a list entry cannot free it
// during rendering.
struct Player {
    std::mutex mutex;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    double synthRate = 44100;

    std::map<int, std::shared_ptr<const MidiSong>> list;
    std::shared_ptr<const MidiSong> song;
    int listId = 0;
    int state = kStopped;
    // Position in song time, which runs faster or slower than real time with the tempo factor.
    double positionUs = 0;
    // Index of the first event not yet sent in this pass.
    size_t next = 0;
    int loops = 0;
    int keyShift = 0;
    float tempo = 1.0f;
    int level = 0;
    float gain = 1.0f;
    // The fade: its gain now, its change per synthesizer frame, and whether
    // the song stops when it reaches 0.
    double fade = 1.0;
    double fadeStep = 0;
    bool stopAtSilence = false;

    // Rendered synthesizer frames waiting to be taken, and the resampler.
    float blockLeft[kBlock] = {}, blockRight[kBlock] = {};
    // Used at or above filled means the block is empty, so the first request renders one.
    int blockUsed = kBlock, blockFilled = 0;
    // A phase of 1 makes the resampler fetch a frame before it gives its first output.
    double phase = 1.0;
    float previous[2] = {0, 0}, current[2] = {0, 0};
};

Player& ThePlayer() {
    // Never destroyed: the device's thread may still render while the
    // program's static objects go away.
    static Player* player = new Player;
    return *player;
}

// Never zero, even for a song without length, so it can be used as a divisor.
int64_t LoopUs(const MidiSong& song) { return std::max(song.lengthUs, kShortestLoopUs); }

// With notes false only the channel's settings are passed on, which is how a start in mid-song
// catches up without sounding the notes it skips.
void SendEvent(Player& p, const MidiSongEvent& e, bool notes) {
    const int channel = e.status & 0x0F;
    const int kind = e.status & 0xF0;
    int key = e.data1;
    // Keys on the percussion channel select instruments, not pitches, so the shift leaves them
    // alone.
    if ((kind == 0x80 || kind == 0x90 || kind == 0xA0) && channel != kPercussionChannel) {
        key += p.keyShift;
        // A shifted key out of range is dropped. Its note-off is dropped by the same test, because
        // the shift only changes while no song is playing.
        if (key < 0 || key > 127) return;
    }
    switch (kind) {
    case 0x80:
        if (notes) fluid_synth_noteoff(p.synth, channel, key);
        break;
    case 0x90:
        if (!notes) break;
        if (e.data2 == 0) fluid_synth_noteoff(p.synth, channel, key);
        else fluid_synth_noteon(p.synth, channel, key, e.data2);
        break;
    case 0xA0: fluid_synth_key_pressure(p.synth, channel, key, e.data2); break;
    case 0xB0: fluid_synth_cc(p.synth, channel, e.data1, e.data2); break;
    case 0xC0: fluid_synth_program_change(p.synth, channel, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(p.synth, channel, e.data1); break;
    // Low seven bits first, then the high seven: 0x00 0x40 is 64 * 128 = 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(p.synth, channel, e.data1 | (e.data2 << 7)); break;
    default: break;
    }
}

void SilenceAll(Player& p) {
    if (p.synth == nullptr) return;
    fluid_synth_all_sounds_off(p.synth, -1);
    // The synthesizer lets voices go only while it renders: what it renders
    // now is dropped, so that nothing of them reaches the next song.
    float left[kBlock], right[kBlock];
    for (int i = 0; i < 2; ++i) fluid_synth_write_float(p.synth, kBlock, left, 0, 1, right, 0, 1);
}

// The caller holds the mutex, which is not recursive. Clears what belongs to the song and its
// fade; tempo, volume and key shift stay.
void StopLocked(Player& p) {
    SilenceAll(p);
    p.state = kStopped;
    p.song.reset();
    p.listId = 0;
    p.positionUs = 0;
    p.next = 0;
    p.loops = 0;
    p.fade = 1.0;
    p.fadeStep = 0;
    p.stopAtSilence = false;
}

// Renders `count` (<= kBlock) synthesizer frames of the playing song into
// the block, advancing the song by what was rendered.
void RenderBlock(Player& p, int count) {
    const MidiSong& song = *p.song;
    const int64_t loop = LoopUs(song);
    std::fill(p.blockLeft, p.blockLeft + kBlock, 0.0f);
    std::fill(p.blockRight, p.blockRight + kBlock, 0.0f);
    // Sends what is due at the block's start; events that fall later within the block are not sent
    // by this call.
    while (p.next < song.events.size() && song.events[p.next].timeUs <= p.positionUs)
        SendEvent(p, song.events[p.next++], true);
    fluid_synth_write_float(p.synth, count, p.blockLeft, 0, 1, p.blockRight, 0, 1);
    for (int i = 0; i < count; ++i) {
        const float g = p.gain * static_cast<float>(p.fade);
        p.blockLeft[i] *= g;
        p.blockRight[i] *= g;
        // The fade moves frame by frame, so that it makes no audible steps at block borders.
        if (p.fadeStep != 0) p.fade = std::clamp(p.fade + p.fadeStep, 0.0, 1.0);
    }
    // The tempo factor scales only the song clock, so events come sooner or later while pitch is
    // unchanged. At factor 2, 64 frames at 44100 Hz advance the song by about 2902 microseconds.
    p.positionUs += count * 1e6 / p.synthRate * p.tempo;
    if (p.positionUs >= static_cast<double>(loop)) {
        // Keeps the overshoot so that the loop does not drift: with a loop of 2000000, position
        // 2000900 becomes 900.
        p.positionUs = std::fmod(p.positionUs, static_cast<double>(loop));
        p.next = 0;
        ++p.loops;
        // Notes still held at the loop point are released, or they would sound on into the next
        // pass.
        if (p.synth != nullptr)
            for (int channel = 0; channel < 16; ++channel) fluid_synth_all_notes_off(p.synth, channel);
    }
    if (p.fadeStep > 0 && p.fade >= 1.0) p.fadeStep = 0;
    // Must stay last: stopping drops the player's reference and may destroy the song that the
    // local reference names.
    if (p.fadeStep < 0 && p.fade <= 0.0 && p.stopAtSilence) StopLocked(p);
}

// The next synthesizer frame; silence once the song stopped.
void NextFrame(Player& p, float* left, float* right) {
    if (p.blockUsed >= p.blockFilled) {
        if (p.state != kPlaying || !p.song) {
            *left = *right = 0.0f;
            return;
        }
        RenderBlock(p, kBlock);
        p.blockUsed = 0;
        p.blockFilled = kBlock;
    }
    *left = p.blockLeft[p.blockUsed];
    *right = p.blockRight[p.blockUsed];
    ++p.blockUsed;
}

// The caller holds the mutex. Adds to what the mix already contains, and leaves it untouched when
// nothing is playing.
void RenderLocked(Player& p, float* mix, unsigned frames, int channels, int rate) {
    if (p.synth == nullptr || p.state != kPlaying || !p.song || channels <= 0 || rate <= 0) return;
    // Synthesizer frames per device frame: 44100 / 48000 = 0.91875, so now and then an output
    // frame needs no new input frame.
    const double step = p.synthRate / rate;
    for (unsigned i = 0; i < frames; ++i) {
        float left = 0, right = 0;
        if (step == 1.0) {
            NextFrame(p, &left, &right);
        } else {
            // Linear interpolation between the synthesizer's frames when the
            // device runs at another rate.
            while (p.phase >= 1.0) {
                p.previous[0] = p.current[0];
                p.previous[1] = p.current[1];
                NextFrame(p, &p.current[0], &p.current[1]);
                p.phase -= 1.0;
            }
            const float t = static_cast<float>(p.phase);
            left = p.previous[0] + (p.current[0] - p.previous[0]) * t;
            right = p.previous[1] + (p.current[1] - p.previous[1]) * t;
            p.phase += step;
        }
        float* frame = mix + static_cast<size_t>(i) * static_cast<size_t>(channels);
        if (channels == 1) {
            // One channel gets the mean of both sides; with more than two, only the first two are
            // written.
            frame[0] += 0.5f * (left + right);
        } else {
            frame[0] += left;
            frame[1] += right;
        }
        // A finished fade-out may have stopped the song inside NextFrame; the rest of the mix
        // stays as it was.
        if (p.state != kPlaying) break;
    }
}

// The audio output's callback. It waits for the player's mutex, so slow work done under that mutex
// delays the sound.
void RenderSource(float* mix, UINT frames, WORD channels, DWORD rate, void*) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    RenderLocked(p, mix, frames, channels, static_cast<int>(rate));
}

float GainOfLevel(int level) {
    if (level <= -127) return 0.0f;
    if (level >= 0) return 1.0f;
    // A level step is half a decibel: -40 is -20 dB, a gain of 0.1.
    return static_cast<float>(std::pow(10.0, level * 0.5 / 20.0));
}

void QuietLog(int, const char*, void*) {}

void PutInt32(void* record, int index, int32_t value) {
    // Copied bytewise, since the caller's record need not be aligned; index counts four-byte
    // fields.
    std::memcpy(static_cast<uint8_t*>(record) + 4 * index, &value, 4);
}

int32_t ClampInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Builds the synthesizer without the mutex, because loading a sound font is slow, then takes it
// again to publish the result. Opening an already open device succeeds and changes nothing.
int GGS4OpenDevice(int, int) {
    Player& p = ThePlayer();
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        if (p.synth != nullptr) return MIDI_OK;
    }
    if (!MidiLibraryAvailable()) return MIDI_ERROR_SOUNDFONT;
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, QuietLog, nullptr);
    const DWORD streamRate = GetOpenAudioStreamRate();
    // Taking the open stream's rate lets rendering skip the resampler; with no usable rate, 44100
    // is used.
    const double rate = streamRate >= 8000 && streamRate <= 192000 ? streamRate : 44100;
    fluid_settings_t* settings = new_fluid_settings();
    if (settings == nullptr) return MIDI_ERROR_SOUNDFONT;
    fluid_settings_setnum(settings, "synth.sample-rate", rate);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    // FluidSynth's own locking is off, so once published the synthesizer may be called only with
    // the player's mutex held.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (synth == nullptr || fluid_synth_sfload(synth, GetMidiSoundFontPath().c_str(), 1) == FLUID_FAILED) {
        if (synth != nullptr) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return MIDI_ERROR_SOUNDFONT;
    }
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        // Another thread may have opened the device in the meantime; its synthesizer stays and
        // this one is discarded.
        if (p.synth != nullptr) {
            delete_fluid_synth(synth);
            delete_fluid_settings(settings);
            return MIDI_OK;
        }
        p.settings = settings;
        p.synth = synth;
        p.synthRate = rate;
    }
    // Registered with the mutex released, because the callback takes it.
    SetSecondAudioSource(RenderSource, nullptr);
    return MIDI_OK;
}

int GGS4Play(int, int listId, int startMs, int fadeInMs, int keyShift) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    if (p.synth == nullptr) return MIDI_ERROR_NO_DEVICE;
    auto found = p.list.find(listId);
    if (found == p.list.end()) return MIDI_ERROR_NO_SONG;
    StopLocked(p);
    // Clears programs, controllers and bends left by the previous song.
    fluid_synth_system_reset(p.synth);
    p.song = found->second;
    p.listId = listId;
    p.keyShift = std::clamp(keyShift, -24, 24);
    const MidiSong& song = *p.song;
    const int64_t loop = LoopUs(song);
    // A start beyond the end wraps: 12000 ms into a 10 s loop starts at 2 s. The product is taken
    // in 64 bits, as it can exceed 32.
    const int64_t startUs = startMs > 0 ? int64_t{startMs} * 1000 % loop : 0;
    // Programs, controllers and bends before the start take effect; notes do not.
    size_t i = 0;
    // Stops before events exactly at the start, which the first block then sends, notes included.
    for (; i < song.events.size() && song.events[i].timeUs < startUs; ++i) SendEvent(p, song.events[i], false);
    p.next = i;
    p.positionUs = static_cast<double>(startUs);
    // Marks the block empty, so that frames left from the previous song are not heard.
    p.blockUsed = p.blockFilled = kBlock;
    p.phase = 1.0;
    p.previous[0] = p.previous[1] = p.current[0] = p.current[1] = 0.0f;
    if (fadeInMs > 0) {
        p.fade = 0.0;
        // Change per synthesizer frame: 500 ms at 44100 Hz is 1 / 22050.
        p.fadeStep = 1.0 / (fadeInMs / 1000.0 * p.synthRate);
    }
    p.state = kPlaying;
    return MIDI_OK;
}

// Without a fade the song stops at once. With one the call returns immediately and the song counts
// as playing until rendering reaches silence. A paused song is not rendered, so it is stopped
// directly.
int GGS4Stop(int fadeOutMs) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    if (p.synth == nullptr) return MIDI_ERROR_NO_DEVICE;
    if (fadeOutMs > 0 && p.state == kPlaying) {
        // The slope is that of a full fade, starting from the present value: from 0.5 silence
        // comes in half the given time.
        p.fadeStep = -1.0 / (fadeOutMs / 1000.0 * p.synthRate);
        p.stopAtSilence = true;
        return MIDI_OK;
    }
    StopLocked(p);
    return MIDI_OK;
}

// Only the state changes. Rendering then returns early, so position, voices and any fade stay
// frozen until playback resumes.
int GGS4Pause() {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    if (p.synth == nullptr) return MIDI_ERROR_NO_DEVICE;
    if (p.state == kPlaying) p.state = kPaused;
    return MIDI_OK;
}

// Resumes a paused song where it was; it does not rewind, and in other states it does nothing.
int GGS4Restart() {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    if (p.synth == nullptr) return MIDI_ERROR_NO_DEVICE;
    if (p.state == kPaused) p.state = kPlaying;
    return MIDI_OK;
}

int GGS4SetMasterTempo(float factor) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    // NaN is tested first because clamp would let it through, and it would then spoil the position
    // for good.
    p.tempo = std::isnan(factor) ? 1.0f : std::clamp(factor, 0.01f, 100.0f);
    return MIDI_OK;
}

int GGS4SetMasterVolume(int level) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    p.level = std::clamp(level, -127, 0);
    p.gain = GainOfLevel(level);
    return MIDI_OK;
}

// Fills five 32-bit fields, hence the minimum of 20 bytes; the rest of the caller's record is
// zeroed. A stopped player reports zeros throughout.
int GGS4GetPlayerStatus(void* status, int size) {
    if (status == nullptr || size < 20) return MIDI_ERROR_ARGUMENT;
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    std::memset(status, 0, static_cast<size_t>(size));
    if (p.state == kStopped || !p.song) return MIDI_OK;
    // A song shorter than the minimum loop can be positioned past its own length, so the time is
    // capped.
    const int64_t us = std::min<int64_t>(static_cast<int64_t>(p.positionUs), p.song->lengthUs);
    // The tick of the position: the last event at or before it.
    uint64_t tick = 0;
    // The event before next is the last one passed; at the start of a pass there is none and the
    // tick is 0.
    if (p.next > 0 && p.next <= p.song->events.size()) tick = p.song->events[p.next - 1].tick;
    PutInt32(status, 0, p.state);
    PutInt32(status, 1, p.listId);
    PutInt32(status, 2, ClampInt32(us / 1000));
    PutInt32(status, 3, ClampInt32(static_cast<int64_t>(std::min<uint64_t>(tick, INT32_MAX))));
    PutInt32(status, 4, p.loops);
    return MIDI_OK;
}

int GGS4AddListFromMemory(const void* image, int size, int, int listId) {
    if (image == nullptr || size <= 0) return MIDI_ERROR_ARGUMENT;
    auto song = std::make_shared<MidiSong>();
    // Parsed before the mutex is taken, so a long song does not hold up the audio callback.
    if (!ReadMidiSong(static_cast<const uint8_t*>(image), static_cast<size_t>(size), song.get()))
        return MIDI_ERROR_BROKEN_SONG;
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    // An id in use gets the new song, which is heard from the next start; one already playing goes
    // on with the old data.
    p.list[listId] = std::move(song);
    return MIDI_OK;
}

int GGS4DeleteListItem(int listId) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    // A playing song keeps its own reference and plays on.
    return p.list.erase(listId) != 0 ? MIDI_OK : MIDI_ERROR_NO_SONG;
}

int GGS4ClearList() {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    p.list.clear();
    return MIDI_OK;
}

// Needs room for nine 32-bit fields. Eight are filled, and the ninth, like anything beyond it,
// stays zero.
int GGS4GetSmfInformation(void* information, int size, int listId) {
    if (information == nullptr || size < 36) return MIDI_ERROR_ARGUMENT;
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    auto found = p.list.find(listId);
    if (found == p.list.end()) return MIDI_ERROR_NO_SONG;
    const MidiSong& s = *found->second;
    std::memset(information, 0, static_cast<size_t>(size));
    PutInt32(information, 0, s.format);
    PutInt32(information, 1, ClampInt32(s.lengthUs / 1000));
    PutInt32(information, 2, ClampInt32(static_cast<int64_t>(std::min<uint64_t>(s.lengthTicks, INT32_MAX))));
    PutInt32(information, 3, s.division);
    PutInt32(information, 4, s.trackCount);
    PutInt32(information, 5, ClampInt32(static_cast<int64_t>(s.events.size())));
    PutInt32(information, 6, s.noteCount);
    PutInt32(information, 7, s.firstTempo);
    return MIDI_OK;
}

// A snapshot taken under the mutex, so its fields belong together. The key shift is that of the
// last start, even after a stop.
MidiPlayerState GetMidiPlayerState() {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    MidiPlayerState s;
    s.state = p.state;
    s.listId = p.listId;
    s.positionMs = p.song ? ClampInt32(std::min<int64_t>(static_cast<int64_t>(p.positionUs), p.song->lengthUs) / 1000) : 0;
    s.loops = p.loops;
    s.keyShift = p.keyShift;
    s.tempo = p.tempo;
    s.level = p.level;
    return s;
}

// Goes through the same rendering as the callback, so songs can be rendered without an audio
// device.
void RenderMidiForTest(float* mix, unsigned frames, int channels, int rate) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    RenderLocked(p, mix, frames, channels, rate);
}

// The callback is withdrawn first; one that still gets in afterwards finds no synthesizer and adds
// nothing.
void CloseMidiForTest() {
    SetSecondAudioSource(nullptr, nullptr);
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> guard(p.mutex);
    StopLocked(p);
    p.list.clear();
    // The synthesizer goes before the settings it was created from, and after StopLocked, which
    // still uses it.
    if (p.synth != nullptr) delete_fluid_synth(p.synth);
    if (p.settings != nullptr) delete_fluid_settings(p.settings);
    p.synth = nullptr;
    p.settings = nullptr;
    p.tempo = 1.0f;
    p.level = 0;
    p.gain = 1.0f;
    p.keyShift = 0;
}

}  // namespace Platform
