// The sample game's sounds, synthesized and encoded as Ogg Vorbis.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamegen {

struct GameDescription;

// Encodes mono 16-bit samples at `rate` as Ogg Vorbis with the given comments
// ("LOOPSTART=22050"); empty on failure.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int rate,
                                     const std::vector<std::string>& comments);
// A tone of `frequency` Hz for `seconds`, with short fades at both ends.
std::vector<int16_t> SynthesizeTone(double frequency, double seconds, int rate, double amplitude = 0.3);
// Wind for `seconds`: band-passed noise in slow gusts that loops without a
// seam (the last sample leads into the first).
std::vector<int16_t> SynthesizeWind(double seconds, int rate);
// Adds "BGM/Field.ogg" (loop tags), "BGS/Wind.ogg", "SE/Decide.ogg",
// "SE/Cancel.ogg" and "SE/Cursor.ogg" to the game's files.
void AddSampleSounds(GameDescription& game);

}  // namespace gamegen
