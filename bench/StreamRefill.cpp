// A stream sound's refills against libvorbisfile on the same work: 60 s of
// 44100 Hz stereo Ogg Vorbis, streamed through RefillStreamSound with the
// play cursor moved a step ahead before each refill, and decoded with ov_read
// into one flat buffer.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/AudioOut.h"
#include "tests/sound/WaveWriter.h"

namespace {

constexpr int Seconds = 60;
constexpr int Rate = 44100;

// Encoded once per run with oggenc from a tone with a little noise.
const std::vector<uint8_t>& TheOgg() {
    // Encoding runs once, on the first call, and both benchmarks make that call before their timed
    // loops.
    static const std::vector<uint8_t> ogg = [] {
        // The process id keeps the temporary files of simultaneous runs apart.
        std::string base = "/tmp/vodov_bench_refill_" + std::to_string(getpid());
        SoundFixture::WaveShape shape;
        shape.channels = 2;
        std::vector<int16_t> samples;
        std::mt19937 random(5);
        for (int i = 0; i < Seconds * Rate; ++i) {
            double t = static_cast<double>(i) / Rate;
            // Noise stays within -1000 to 1000, so the peak of 9000 fits 16 bits. It is added to
            // the left and subtracted from the right, which makes the channels differ in more than
            // their tone.
            int noise = static_cast<int>(random() % 2001) - 1000;
            samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * t) + noise));
            samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * t) - noise));
        }
        shape.data = SoundFixture::Pcm16(samples);
        std::vector<uint8_t> wave = SoundFixture::BuildWave(shape);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before oggenc reads it.
        std::ofstream(base + ".wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        std::string command = "oggenc -Q -o '" + base + ".ogg' '" + base + ".wav'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "oggenc failed\n");
            std::exit(1);
        }
        std::ifstream in(base + ".ogg", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::remove((base + ".wav").c_str());
        std::remove((base + ".ogg").c_str());
        return bytes;
    }();
    return ogg;
}

// Later calls return at once, because the benchmark function can be entered several times in one
// process. The device configuration is static, so the pointer handed over stays valid after the
// return.
void StartSound() {
    static bool started = false;
    if (started) return;
    started = true;
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    VoDov::InitializeSoundConverters();
    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    VoDov::StartSoundSystem();
}

// An iteration times the whole life of a stream: load, play, refill until the end, delete.
void RefillStream(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = TheOgg();
    StartSound();
    VoDov::SetSoundCreateMode(2);
    int64_t bytes = 0;
    for (auto _ : state) {
        int h = VoDov::LoadSoundFromImage(ogg.data(), static_cast<int>(ogg.size()), 1, -1);
        if (h == -1) {
            state.SkipWithError("load failed");
            // After SkipWithError the loop has to be left explicitly.
            break;
        }
        auto* s = reinterpret_cast<VoDov::SoundHandleData*>(VoDov::LookupHandle(h));
        VoDov::PlaySoundHandle(h, VoDov::SOUND_PLAY_BACK, 1);
        VoDov::SoundBufferData* ring = &s->buffers[0];
        const int32_t block = ring->bufferFormat.blockAlign;
        // The device: the cursor a step short of what was written.
        while (!s->ending) {
            // writePos is in bytes, the cursor in frames. Adding the ring length before the modulo
            // avoids a negative result: with a 44100-frame ring and 4-byte frames, writePos 40000
            // gives 4488, and writePos 0 wraps to 38588.
            int32_t cursor = (s->writePos / block - 5512 + ring->lengthSamples) % ring->lengthSamples;
            ring->playPos = cursor;
            ring->playStartPos = cursor;
            ring->startClockValid = 0;
            VoDov::RefillStreamSound(h, nullptr);
        }
        // Read before the handle is deleted, since s points into its data.
        bytes += s->totalSamples * block;
        VoDov::DeleteSoundHandle(h);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(RefillStream)->Unit(benchmark::kMillisecond);

struct Memory {
    const std::vector<uint8_t>* data;
    size_t at;
};

// Follows fread's contract for vorbisfile: it copies at most what is left, returns whole items and
// gives 0 at the end. Clamping want keeps at from passing the size, so the subtraction cannot
// wrap.
size_t ReadMemory(void* to, size_t size, size_t count, void* source) {
    auto* m = static_cast<Memory*>(source);
    size_t want = size * count;
    size_t left = m->data->size() - m->at;
    if (want > left) want = left;
    std::memcpy(to, m->data->data() + m->at, want);
    m->at += want;
    return size == 0 ? 0 : want / size;
}

void OvRead(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = TheOgg();
    int64_t bytes = 0;
    for (auto _ : state) {
        Memory m{&ogg, 0};
        OggVorbis_File file;
        // Without a seek callback vorbisfile treats the source as an unseekable stream and decodes
        // it front to back. Without a close callback the caller keeps ownership of the memory.
        ov_callbacks callbacks{ReadMemory, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&m, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        // The expected output is 60 x 44100 x 4 = 10584000 bytes. The extra 65536 leave room for
        // the read size, so the buffer normally never grows.
        std::vector<char> flat(static_cast<size_t>(Seconds) * Rate * 4 + 65536);
        size_t at = 0;
        int section = 0;
        for (;;) {
            long got = ov_read(&file, flat.data() + at, 4096, 0, 2, 1, &section);
            // 0 is the end of the stream and a negative value an error; both stop the decoding.
            if (got <= 0) break;
            at += static_cast<size_t>(got);
            // Keeps at least 4096 bytes free before the next read, the most that one call may
            // write.
            if (at + 4096 > flat.size()) flat.resize(flat.size() * 2);
        }
        benchmark::DoNotOptimize(flat.data());
        bytes += static_cast<int64_t>(at);
        ov_clear(&file);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(OvRead)->Unit(benchmark::kMillisecond);

}  // namespace
