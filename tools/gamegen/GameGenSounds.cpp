/*
 * Builds the sample game's audio in memory. The synthesizers return mono 16-bit samples, the
 * encoder turns such samples into a complete Ogg Vorbis stream, and the last function joins the
 * two and appends the results to the game's sounds. Samples do not carry their rate, so the
 * synthesizer and the encoder must be given the same one. The noise seed and the stream's serial
 * number are fixed, so no clock or random source affects the result.
 */
#include "tools/gamegen/GameGenSounds.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/gamegen/GameGen.h"
#include "MidiFixtures.h"

namespace gamegen {

std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int rate,
                                     const std::vector<std::string>& comments) {
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    // One channel at variable bit rate, quality 0.1. If the library refuses the rate, only the
    // info structure exists yet, so it alone is cleared and the empty vector reports the failure.
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string& c : comments) vorbis_comment_add(&comment, c.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    // A page points into buffers that the stream reuses, so its header and body are copied out
    // before the next page is requested.
    auto append = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, commentPacket, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebooks);
    // The three header packets must come first and in this order. The flush after them ends the
    // page early, because Vorbis audio has to begin on a fresh page.
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append(page);

    constexpr size_t kChunk = 1024;
    for (size_t at = 0;; at += kChunk) {
        // Past the last sample n becomes 0, which gives one extra round: 2048 samples take rounds
        // of 1024, 1024 and 0.
        const size_t n = at < samples.size() ? std::min(kChunk, samples.size() - at) : 0;
        if (n == 0) {
            // Zero samples mark the end of the stream. The block loop below must still run once
            // after this to drain what the encoder holds back, hence the break at the very bottom.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) buffer[0][i] = samples[at + i] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) append(page);
            }
        }
        if (n == 0) break;
    }
    while (ogg_stream_flush(&stream, &page) != 0) append(page);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    // Cleared last, because the analysis state refers to it.
    vorbis_info_clear(&info);
    return out;
}

std::vector<int16_t> SynthesizeTone(double frequency, double seconds, int rate, double amplitude) {
    const size_t count = static_cast<size_t>(seconds * rate);
    // At 22050 Hz a fade is 220 samples, about 10 ms. A very short tone fades over a quarter of
    // its length instead, so the two ramps cannot overlap.
    const size_t fade = std::min<size_t>(count / 4, static_cast<size_t>(rate / 100));
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        double gain = amplitude;
        if (fade > 0 && i < fade) gain *= static_cast<double>(i) / fade;
        if (fade > 0 && count - i <= fade) gain *= static_cast<double>(count - i) / fade;
        samples[i] = static_cast<int16_t>(32767 * gain * std::sin(2 * std::numbers::pi * frequency * i / rate));
    }
    return samples;
}

std::vector<int16_t> SynthesizeWind(double seconds, int rate) {
    const size_t count = static_cast<size_t>(seconds * rate);
    // Noise through a resonant band-pass whose centre and level follow slow
    // gusts; the gusts repeat a whole number of times in the loop.
    const size_t overlap = static_cast<size_t>(rate / 2);
    // A xorshift generator: the seed must not be zero, or every later state would be zero too. The
    // result lies between -1 and 1.
    uint32_t state = 0x2545F491u;
    auto white = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    };
    // Stays within 0 to 1. The modulo gives the extra tail the same gusts as the head it is
    // blended with.
    auto gust = [&](size_t i) {
        const double t = static_cast<double>(i % count) / static_cast<double>(count);
        return 0.5 + 0.3 * std::sin(2 * std::numbers::pi * 2 * t) + 0.2 * std::sin(2 * std::numbers::pi * 3 * t + 1.0);
    };
    std::vector<double> filtered(count + overlap);
    double low = 0, band = 0;
    for (size_t i = 0; i < filtered.size(); ++i) {
        // A state-variable filter: centre between 250 and 900 Hz, Q about 2.
        const double centre = 250.0 + 650.0 * gust(i);
        const double f = 2 * std::sin(std::numbers::pi * centre / rate);
        low += f * band;
        const double high = white() - low - 0.5 * band;
        band += f * high;
        filtered[i] = band * (0.35 + 0.65 * gust(i));
    }
    // The loop's seam: the sound's head fades into the tail that follows its
    // end (equal power, the two halves being unrelated noise), so the last
    // sample leads into the first as the filter would have gone on.
    std::vector<double> wind(filtered.begin(), filtered.begin() + static_cast<std::ptrdiff_t>(count));
    // At i = 0 the weights are 0 and 1, so wind[0] is filtered[count], the direct successor of the
    // last sample. The loop needs count to be at least overlap, that is, half a second of wind.
    for (size_t i = 0; i < overlap; ++i) {
        const double a = std::sin(0.5 * std::numbers::pi * static_cast<double>(i) / overlap);
        const double b = std::cos(0.5 * std::numbers::pi * static_cast<double>(i) / overlap);
        wind[i] = a * filtered[i] + b * filtered[count + i];
    }
    double peak = 0;
    for (double v : wind) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(std::lround(wind[i] / peak * 0.3 * 32767));
    return samples;
}

void AddSampleSounds(GameDescription& game) {
    constexpr int kRate = 22050;
    // The field music: a four-note phrase, looping back to its second note.
    std::vector<int16_t> field;
    for (double f : {392.0, 440.0, 494.0, 523.25}) {
        const std::vector<int16_t> note = SynthesizeTone(f, 0.5, kRate, 0.25);
        field.insert(field.end(), note.begin(), note.end());
    }
    // One note is 11025 samples, so the loop length is 44100 - 11025 = 33075. This must follow the
    // note length above. Each note fades at both ends, so the jump back does not click.
    const int loopStart = kRate / 2;
    const int loopLength = static_cast<int>(field.size()) - loopStart;
    game.sounds.push_back({"BGM/Field.ogg", EncodeOggVorbis(field, kRate,
                                                            {"TITLE=Field", "LOOPSTART=" + std::to_string(loopStart),
                                                             "LOOPLENGTH=" + std::to_string(loopLength)})});
    game.sounds.push_back({"BGS/Wind.ogg", EncodeOggVorbis(SynthesizeWind(3.0, kRate), kRate, {"TITLE=Wind"})});
    // The forest's music: a General MIDI song.
    game.sounds.push_back({"BGM/Forest.mid", MidiFix::FullVolumeSong()});
    game.sounds.push_back({"SE/Decide.ogg", EncodeOggVorbis(SynthesizeTone(880.0, 0.12, kRate), kRate, {})});
    game.sounds.push_back({"SE/Cancel.ogg", EncodeOggVorbis(SynthesizeTone(330.0, 0.15, kRate), kRate, {})});
    game.sounds.push_back({"SE/Cursor.ogg", EncodeOggVorbis(SynthesizeTone(1320.0, 0.05, kRate), kRate, {})});
}

}  // namespace gamegen
