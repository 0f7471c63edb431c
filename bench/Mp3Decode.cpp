// A 60-second stereo MP3 at 44.1 kHz decoded whole: through the library's
// decoder (frame scan, the compression manager's MPEG decoder, the copy into
// one block) against libmpg123 decoding the same bytes directly in feed mode
// into a block of the same size. The MP3 is made once with lame; without it
// the benchmark reports an error and measures nothing.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"

namespace {

// Both benchmarks get their input from Mp3(), which builds a wave in memory, has the lame program
// encode it through a temporary directory and keeps the resulting bytes. That work runs once, at
// the first call and ahead of the timed loops; a failure on the way leaves the bytes empty, which
// each benchmark checks before it starts. Each pass then opens a fresh decoder, decodes the whole
// stream and closes it again, so setup and teardown count in the measured time.
constexpr int kRate = 44100, kSeconds = 60;

// Appends the low byte first whatever the host's byte order, as RIFF fields need: 44100 (0xAC44)
// becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// A two-tone stereo wave with a little high-frequency content, so that the
// encoder has real work in every band.
std::vector<uint8_t> ToneWave() {
    // Four bytes a frame are two channels of 16 bits: 2,646,000 frames give 10,584,000 bytes.
    const uint32_t frames = kRate * kSeconds, bytes = frames * 4;
    std::vector<uint8_t> w;
    w.reserve(44 + bytes);
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first eight bytes, hence 36 of the 44 header bytes plus the
    // samples.
    Put32(w, 36 + bytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(w, 16);
    Put16(w, 1), Put16(w, 2), Put32(w, kRate), Put32(w, kRate * 4), Put16(w, 4), Put16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put32(w, bytes);
    // Channel 0 carries 330 Hz and channel 1 550 Hz, both with 2900 Hz added. The peaks sum to at
    // most 12000, inside the 16-bit range, and the cast through int16_t keeps negative samples
    // defined.
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            Put16(w, static_cast<uint16_t>(static_cast<int16_t>(9000 * std::sin(2 * M_PI * (330 + 220 * c) * i / kRate) +
                                                                3000 * std::sin(2 * M_PI * 2900 * i / kRate))));
    return w;
}

const std::vector<uint8_t>& Mp3() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        if (std::system("command -v lame > /dev/null 2>&1") != 0) return out;
        char dir[] = "/tmp/mp3benchXXXXXX";
        if (mkdtemp(dir) == nullptr) return out;
        const std::string wave = std::string(dir) + "/tone.wav", mp3 = std::string(dir) + "/tone.mp3";
        const std::vector<uint8_t> w = ToneWave();
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before lame reads it.
        std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(w.data()),
                                                    static_cast<std::streamsize>(w.size()));
        const std::string command = "lame --quiet -t -b 128 '" + wave + "' '" + mp3 + "'";
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(mp3, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The directory goes last because it can only be removed once it is empty.
        std::remove(wave.c_str());
        std::remove(mp3.c_str());
        std::remove(dir);
        return out;
    }();
    return bytes;
}

void Start() {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the static keeps the setup to one run.
    static const bool started = [] {
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        return VoDov::InitializeSoundConverters() == 0;
    }();
    (void)started;
}

void Library(benchmark::State& state) {
    Start();
    const std::vector<uint8_t>& mp3 = Mp3();
    if (mp3.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    int64_t decoded = 0;
    for (auto _ : state) {
        VoDov::MemoryStreamRecord* memory = VoDov::CreateMemoryStream(mp3.data(), static_cast<int32_t>(mp3.size()));
        const auto stream = reinterpret_cast<VoDov::StreamHandle>(memory);
        VoDov::SoundDecoder decoder{};
        if (VoDov::OpenSoundDecoder(&decoder, VoDov::GetMemoryStreamFunctions(), stream, 0, 2, 0) != 0) {
            state.SkipWithError("the library did not open the MP3");
            VoDov::GetMemoryStreamFunctions()->Close(stream);
            return;
        }
        void* block = nullptr;
        VoDov::SoundWaveFormat format{};
        // SkipWithError only marks the run and does not leave the loop body, so the decoder and
        // the stream are still closed below.
        if (VoDov::DecodeWholeSound(&decoder, &format, &block, &decoded) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(block);
        VoDov::FreeTagged(block);
        VoDov::CloseSoundDecoder(&decoder);
        VoDov::GetMemoryStreamFunctions()->Close(stream);
    }
    state.SetBytesProcessed(state.iterations() * decoded);
}
BENCHMARK(Library)->Unit(benchmark::kMillisecond);

void Mpg123(benchmark::State& state) {
    const std::vector<uint8_t>& mp3 = Mp3();
    if (mp3.empty()) {
        state.SkipWithError("lame is not installed");
        return;
    }
    // One MiB beyond the 60 seconds leaves room for the padding that MP3 encoding adds to the
    // sound.
    std::vector<uint8_t> out(static_cast<size_t>(kRate) * kSeconds * 4 + (1 << 20));
    size_t total = 0;
    for (auto _ : state) {
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(h);
        // The whole file is fed at once, so a later request for more data means the end of the
        // input.
        mpg123_feed(h, mp3.data(), mp3.size());
        total = 0;
        for (;;) {
            size_t got = 0;
            const int r = mpg123_read(h, out.data() + total, out.size() - total, &got);
            total += got;
            // A new-format result comes before the audio and is no end. Bytes are added to the
            // total before this test, so those delivered with the final result count too.
            if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && got > 0)) continue;
            break;
        }
        benchmark::DoNotOptimize(out.data());
        mpg123_delete(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(Mpg123)->Unit(benchmark::kMillisecond);

}  // namespace
