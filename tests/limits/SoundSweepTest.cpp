// The sweep over the sound positions and loops and the stream seeks: 64-bit
// sample, millisecond and byte positions at the ends of their range, on a
// decoded sound and a stream sound of 4410 samples at 44100 Hz, and on a
// memory stream.
#include "../sound/WaveWriter.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/AudioOut.h"

#include <fstream>

using namespace VoDov;
using namespace LimitsTest;

namespace SoundSweepEntries {

constexpr int64_t kSamples = 4410;  // 100 ms
int Sound_ = -1;
int Stream_ = -1;
MemoryStreamRecord* Memory_ = nullptr;
StreamHandle File_ = 0;
const uint8_t kBytes[100] = {};

int Int(int64_t v) { return static_cast<int>(v); }

std::string Any(const Args&, int64_t) { return ""; }

constexpr int64_t kRate = 44100, kBlock = 2;  // mono, 16-bit

// A time in ms as samples: the product in 128 bits, held in the 64-bit range.
int64_t Samples(int64_t ms) { return HeldWide64(static_cast<__int128>(ms) * kRate / 1000); }
// A play position lies inside the sound: one at or past its end is refused,
// and so is one before its start.
bool InSound(int64_t sample) { return sample >= 0 && sample < kSamples; }
// A loop point: -1 clears it; any other value must be a position inside.
bool LoopPoint(int64_t sample) { return sample == -1 || InSound(sample); }
bool LoopPointMs(int64_t ms) { return ms == -1 || InSound(Samples(ms)); }
std::string Accepted(bool accepted, int64_t got) { return Want(accepted ? 0 : -1, got); }

std::vector<Entry> MakeSoundEntries() {
    std::vector<Entry> e;
    for (auto [kind, handle] : {std::pair{"decoded", &Sound_}, {"stream", &Stream_}}) {
        const std::string k = kind;
        e.push_back({"SetSoundLoopSamples_" + k, {100, 2000}, true,
                     [handle = handle](const Args& a) { return SetSoundLoopSamples(a[0], a[1], *handle, nullptr); },
                     [](const Args& a, int64_t got) {
                         // The loop must run forwards, both points inside the sound.
                         return Accepted(a[0] < a[1] && LoopPoint(a[0]) && LoopPoint(a[1]), got);
                     },
                     Target::None, nullptr});
        e.push_back({"SetSoundLoopMs_" + k, {5, 50}, true,
                     [handle = handle](const Args& a) { return SetSoundLoopMs(a[0], a[1], *handle, nullptr); },
                     [](const Args& a, int64_t got) {
                         return Accepted(a[0] < a[1] && LoopPointMs(a[0]) && LoopPointMs(a[1]), got);
                     },
                     Target::None, nullptr});
        e.push_back({"SetSoundLoopPositionSamples_" + k, {100}, true,
                     [handle = handle](const Args& a) { return SetSoundLoopPositionSamples(a[0], *handle); },
                     [](const Args& a, int64_t got) { return Accepted(LoopPoint(a[0]), got); }, Target::None,
                     nullptr});
        e.push_back({"SetSoundLoopStartSamples_" + k, {2000}, true,
                     [handle = handle](const Args& a) { return SetSoundLoopStartSamples(a[0], *handle); },
                     [](const Args& a, int64_t got) { return Accepted(LoopPoint(a[0]), got); }, Target::None,
                     nullptr});
        e.push_back({"SetSoundLoopPositionMs_" + k, {5}, true,
                     [handle = handle](const Args& a) { return SetSoundLoopPositionMs(a[0], *handle); },
                     [](const Args& a, int64_t got) { return Accepted(LoopPointMs(a[0]), got); }, Target::None,
                     nullptr});
        e.push_back({"SetSoundPlayPositionBytes_" + k, {400}, true,
                     [handle = handle](const Args& a) { return SetSoundPlayPositionBytes(a[0], *handle); },
                     [](const Args& a, int64_t got) { return Accepted(a[0] >= 0 && InSound(a[0] / kBlock), got); },
                     Target::None, nullptr});
        e.push_back({"SetSoundPlayTimeMs_" + k, {10}, true,
                     [handle = handle](const Args& a) { return SetSoundPlayTimeMs(a[0], *handle); },
                     [](const Args& a, int64_t got) { return Accepted(InSound(Samples(a[0])), got); }, Target::None,
                     nullptr});
    }
    e.push_back({"SetStreamPlayPositionBytes", {400}, true,
                 [](const Args& a) { return SetStreamPlayPositionBytes(a[0], Stream_); },
                 [](const Args& a, int64_t got) { return Accepted(a[0] >= 0 && InSound(a[0] / kBlock), got); },
                 Target::None, nullptr});
    e.push_back({"SetStreamPlayTimeMs", {10}, true, [](const Args& a) { return SetStreamPlayTimeMs(a[0], Stream_); },
                 [](const Args& a, int64_t got) { return Accepted(InSound(Samples(a[0])), got); }, Target::None,
                 nullptr});
    e.push_back({"MsToSamples", {44100, 10}, true, [](const Args& a) { return MsToSamples(Int(a[0]), a[1]); }, Any,
                 Target::None, nullptr});
    e.push_back({"SamplesToMs", {44100, 441}, true, [](const Args& a) { return SamplesToMs(Int(a[0]), a[1]); }, Any,
                 Target::None, nullptr});
    // A seek lands inside the data, whatever the offset and its origin: in
    // a memory image and in a file on disk.
    for (int origin : {0, 1, 2}) {
        e.push_back({"MemoryStreamSeek_" + std::to_string(origin), {10}, true,
                     [origin](const Args& a) {
                         const StreamHandle stream = reinterpret_cast<StreamHandle>(Memory_);
                         GetMemoryStreamFunctions()->Seek(stream, 50, 0);
                         if (GetMemoryStreamFunctions()->Seek(stream, a[0], origin) != 0) return int64_t{-1};
                         return GetMemoryStreamFunctions()->Tell(stream);
                     },
                     [](const Args&, int64_t got) {
                         return got >= 0 && got <= 100 ? "" : "lands at " + std::to_string(got);
                     },
                     Target::None, nullptr});
        e.push_back({"SeekStreamFile_" + std::to_string(origin), {10}, true,
                     [origin](const Args& a) {
                         SeekStreamFile(File_, 50, 0);
                         if (SeekStreamFile(File_, a[0], origin) != 0) return int64_t{-1};
                         return TellStreamFile(File_);
                     },
                     [](const Args&, int64_t got) {
                         return got >= 0 && got <= 100 ? "" : "lands at " + std::to_string(got);
                     },
                     Target::None, nullptr});
    }
    return e;
}

const std::vector<Entry>& SoundEntries() {
    static const std::vector<Entry> entries = MakeSoundEntries();
    return entries;
}

}  // namespace SoundSweepEntries

namespace {

using namespace SoundSweepEntries;

class SoundSweep : public ::testing::Test {
protected:
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        ASSERT_EQ(InitializeSoundConverters(), 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(StartSoundSystem(), 0);
        SoundFixture::WaveShape shape;
        shape.channels = 1;
        shape.rate = 44100;
        shape.data = SoundFixture::Pcm16(std::vector<int16_t>(kSamples, 1000));
        const std::vector<uint8_t> wave = SoundFixture::BuildWave(shape);
        Sound_ = LoadSoundFromImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
        SetSoundCreateMode(2);
        Stream_ = LoadSoundFromImage(wave.data(), static_cast<int>(wave.size()), 1, -1);
        SetSoundCreateMode(0);
        ASSERT_NE(Sound_, -1);
        ASSERT_NE(Stream_, -1);
        Memory_ = CreateMemoryStream(kBytes, sizeof kBytes);
        ASSERT_NE(Memory_, nullptr);
        std::ofstream("seek.bin", std::ios::binary).write(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
        File_ = OpenStreamFile(u"seek.bin", 0, 0, 0);
        ASSERT_NE(File_, StreamHandle{0});
    }
    void TearDown() override {
        if (Memory_ != nullptr) GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(Memory_));
        if (File_ != 0) CloseStreamFile(File_);
        DeleteSoundHandle(Sound_);
        DeleteSoundHandle(Stream_);
        EXPECT_EQ(StopSoundSystem(), 0);
        EXPECT_EQ(TerminateSoundConverters(), 0);
    }
};

TEST_F(SoundSweep, EveryArgumentOfEveryFunctionAtTheEndsOfItsRange) {
    for (const Entry& entry : SoundEntries()) {
        const int failures = Sweep(entry, [](const Entry& e, const Args& args) {
            // Each call starts from the sound playing from its start.
            PlaySoundHandle(Sound_, SOUND_PLAY_BACK, 1);
            PlaySoundHandle(Stream_, SOUND_PLAY_BACK, 1);
            const int64_t before[2] = {GetSoundPlayPositionBytes(Sound_), GetSoundPlayPositionBytes(Stream_)};
            const int64_t got = e.call(args);
            const std::string why = e.expect(args, got);
            // A refused call leaves both sounds where they stood.
            if (why.empty() && got == -1 &&
                (GetSoundPlayPositionBytes(Sound_) != before[0] || GetSoundPlayPositionBytes(Stream_) != before[1]))
                return std::string("is refused but moves the play position");
            return why;
        });
        EXPECT_EQ(failures, 0) << entry.name;
    }
}

}  // namespace
