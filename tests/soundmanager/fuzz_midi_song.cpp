// The MIDI library's song reader on untrusted bytes: it reads or refuses,
// and what it reads is in time order within the song's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Source/Platform/Midi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Platform::MidiSong song;
    if (!Platform::ReadMidiSong(data, size, &song)) return 0;
    int64_t last = 0;
    for (const Platform::MidiSongEvent& e : song.events) {
        if (e.timeUs < last || e.tick > song.lengthTicks || e.timeUs > song.lengthUs) std::abort();
        if (e.status < 0x80 || e.status >= 0xF0 || e.data1 >= 0x80 || e.data2 >= 0x80) std::abort();
        last = e.timeUs;
    }
    // The library's own entry with its records.
    if (Platform::GGS4AddListFromMemory(data, static_cast<int>(size), 1, 7) != Platform::MIDI_OK) std::abort();
    int32_t information[9] = {};
    if (Platform::GGS4GetSmfInformation(information, sizeof information, 7) != Platform::MIDI_OK) std::abort();
    Platform::GGS4DeleteListItem(7);
    return 0;
}
