// The sweep over the sound positions and loops and the stream seeks: 64-bit
// sample, millisecond and byte positions at the ends of their range, on a
// decoded sound and a stream sound of 4410 samples at 44100 Hz, and on a
// memory stream and a file. Each call is read back where a caller reads it:
// both sounds' play positions, play states and loop points, and the place a
// seek lands on; a handle that names no sound is refused and moves nothing.
#include "../sound/WaveWriter.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Platform/AudioOut.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <fstream>

using namespace VoDov;
using namespace LimitsTest;

namespace SoundSweepEntries {

constexpr int64_t kSamples = 4410;  // 100 ms
constexpr int64_t kRate = 44100, kBlock = 2;  // mono, 16-bit
int Sound_ = -1;
int Stream_ = -1;
std::vector<uint8_t> Wave_;
MemoryStreamRecord* Memory_ = nullptr;
StreamHandle File_ = 0;
const uint8_t kBytes[100] = {};

int Int(int64_t v) { return static_cast<int>(v); }

// What a caller reads of a sound: where it plays, whether it plays, and its
// loop points (a decoded sound has none: loop-back 0, no trigger, no repeat;
// a loop point set on it makes it a stream sound).
struct SoundState {
    int64_t position = 0;
    int32_t playing = 0;
    int32_t stream = 0;
    int64_t loopBack = 0;
    int64_t loopTrigger = -1;
    int32_t repeat = 0;
    bool operator==(const SoundState&) const = default;
};
using States = std::array<SoundState, 2>;  // the decoded sound, the stream sound

SoundState StateOf(int handle) {
    SoundState s;
    s.position = GetSoundPlayPositionBytes(handle);
    s.playing = IsSoundPlaying(handle);
    const auto* record = reinterpret_cast<const SoundHandleData*>(LookupHandle(handle));
    if (record != nullptr && record->isStream) {
        s.stream = 1;
        s.loopBack = record->parts[0].loopBackSample;
        s.loopTrigger = record->parts[0].loopTriggerSample;
        s.repeat = record->parts[0].repeatCount;
    }
    return s;
}
States Now() { return {StateOf(Sound_), StateOf(Stream_)}; }
States Before_;

std::string Show(const SoundState& s) {
    return "{at " + std::to_string(s.position) + ", playing " + std::to_string(s.playing) + ", stream " +
           std::to_string(s.stream) + ", loop " + std::to_string(s.loopBack) + ".." + std::to_string(s.loopTrigger) +
           " x" + std::to_string(s.repeat) + "}";
}

// The result the rule gives, and both sounds as the rule leaves them.
std::string Expect(int64_t want, int64_t got, const States& after) {
    std::string why = Want(want, got);
    const States now = Now();
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != after[i])
            why += std::string(why.empty() ? "" : "; ") + (i == 0 ? "the decoded sound" : "the stream sound") +
                   " stands " + Show(now[i]) + ", not " + Show(after[i]);
    return why;
}
// A call that must leave both sounds as they stood.
std::string Unchanged(int64_t want, int64_t got) { return Expect(want, got, Before_); }

// A time in ms as samples: the product in 128 bits, held in the 64-bit range.
int64_t Samples(int64_t ms) { return HeldWide64(static_cast<__int128>(ms) * kRate / 1000); }
// A play position lies inside the sound: one at or past its end is refused,
// and so is one before its start.
bool InSound(int64_t sample) { return sample >= 0 && sample < kSamples; }

// The loop setters' rule: a point at or past the sound's end, or below 0
// other than -1, is refused; -1 clears it (a sound with no loop has none to
// clear); any other point sets it, the loop-back with an endless repeat. A
// decoded sound first becomes a stream sound at the place it stood, stopped
// until its next play.
void MakeStream(SoundState& s) {
    if (!s.stream) s.playing = 0;
    s.stream = 1;
}
bool SetLoopBack(SoundState& s, int64_t sample) {
    if (sample == -1) {
        if (s.stream) s.loopBack = 0, s.repeat = 0;
        return true;
    }
    if (!InSound(sample)) return false;
    MakeStream(s);
    s.loopBack = sample;
    s.repeat = 255;
    return true;
}
bool SetLoopTrigger(SoundState& s, int64_t sample) {
    if (sample == -1) {
        if (s.stream) s.loopTrigger = -1;
        return true;
    }
    if (!InSound(sample)) return false;
    MakeStream(s);
    s.loopTrigger = sample;
    return true;
}
// A milliseconds point as samples; -1 stays -1.
int64_t MsPoint(int64_t ms) { return ms == -1 ? -1 : Samples(ms); }

// Both points: the loop must run forwards; the loop-back is set first and
// stays set when the trigger is then refused.
// The samples pair is compared as given; the caller of a milliseconds pair
// has compared the milliseconds.
std::string LoopPair(size_t k, int64_t back, int64_t trigger, int64_t got, bool compared = false) {
    States after = Before_;
    int64_t want = -1;
    if ((compared || back < trigger) && SetLoopBack(after[k], back)) want = SetLoopTrigger(after[k], trigger) ? 0 : -1;
    return Expect(want, got, after);
}

// A setter of the sound at index k with its value; any handle that names no
// sound is refused and leaves both sounds as they stood.
using Setter = std::function<int(int64_t value, int handle)>;
using Rule = std::function<bool(SoundState& s, int64_t value)>;

std::vector<Entry> MakeSoundEntries() {
    std::vector<Entry> e;
    int* handles[2] = {&Sound_, &Stream_};
    for (size_t k = 0; k < 2; ++k) {
        int* handle = handles[k];
        const std::string kind = k == 0 ? "_decoded" : "_stream";
        e.push_back({"SetSoundLoopSamples" + kind, {100, 2000}, true,
                     [handle](const Args& a) { return SetSoundLoopSamples(a[0], a[1], *handle, nullptr); },
                     [k](const Args& a, int64_t got) { return LoopPair(k, a[0], a[1], got); }, Target::None,
                     nullptr});
        e.push_back({"SetSoundLoopMs" + kind, {5, 50}, true,
                     [handle](const Args& a) { return SetSoundLoopMs(a[0], a[1], *handle, nullptr); },
                     [k](const Args& a, int64_t got) {
                         // The points are compared as given, then each taken to samples.
                         return a[0] >= a[1] ? Unchanged(-1, got) : LoopPair(k, MsPoint(a[0]), MsPoint(a[1]), got, true);
                     },
                     Target::None, nullptr});
        struct One {
            const char* name;
            int64_t normal;
            Setter call;
            Rule rule;
        };
        const One ones[] = {
            {"SetSoundLoopPositionSamples", 100, SetSoundLoopPositionSamples, SetLoopBack},
            {"SetSoundLoopStartSamples", 2000, SetSoundLoopStartSamples, SetLoopTrigger},
            {"SetSoundLoopPositionMs", 5, SetSoundLoopPositionMs,
             [](SoundState& s, int64_t ms) { return SetLoopBack(s, MsPoint(ms)); }},
            // A position lands on whole samples; at or past the end, or
            // before the start, it is refused.
            {"SetSoundPlayPositionBytes", 401, SetSoundPlayPositionBytes,
             [](SoundState& s, int64_t bytes) {
                 if (bytes < 0 || !InSound(bytes / kBlock)) return false;
                 s.position = bytes / kBlock * kBlock;
                 return true;
             }},
            {"SetSoundPlayTimeMs", 10, SetSoundPlayTimeMs,
             [](SoundState& s, int64_t ms) {
                 if (!InSound(Samples(ms))) return false;
                 s.position = Samples(ms) * kBlock;
                 return true;
             }},
        };
        for (const One& one : ones) {
            Setter call = one.call;
            Rule rule = one.rule;
            e.push_back({one.name + kind, {one.normal}, true,
                         [handle, call](const Args& a) { return call(a[0], *handle); },
                         [k, rule](const Args& a, int64_t got) {
                             States after = Before_;
                             const bool accepted = rule(after[k], a[0]);
                             return Expect(accepted ? 0 : -1, got, accepted ? after : Before_);
                         },
                         Target::None, nullptr});
        }
    }
    // The stream's own positioning, on the stream sound.
    e.push_back({"SetStreamPlayPositionBytes", {401}, true,
                 [](const Args& a) { return SetStreamPlayPositionBytes(a[0], Stream_); },
                 [](const Args& a, int64_t got) {
                     States after = Before_;
                     if (a[0] < 0 || !InSound(a[0] / kBlock)) return Unchanged(-1, got);
                     after[1].position = a[0] / kBlock * kBlock;
                     return Expect(0, got, after);
                 },
                 Target::None, nullptr});
    e.push_back({"SetStreamPlayTimeMs", {10}, true, [](const Args& a) { return SetStreamPlayTimeMs(a[0], Stream_); },
                 [](const Args& a, int64_t got) {
                     States after = Before_;
                     if (!InSound(Samples(a[0]))) return Unchanged(-1, got);
                     after[1].position = Samples(a[0]) * kBlock;
                     return Expect(0, got, after);
                 },
                 Target::None, nullptr});
    // Each setter's handle at every end of the int range: none names a live
    // sound.
    const std::vector<std::pair<const char*, std::function<int(int)>>> byHandle = {
        {"SetSoundLoopSamples_handle", [](int h) { return SetSoundLoopSamples(100, 2000, h, nullptr); }},
        {"SetSoundLoopMs_handle", [](int h) { return SetSoundLoopMs(5, 50, h, nullptr); }},
        {"SetSoundLoopPositionSamples_handle", [](int h) { return SetSoundLoopPositionSamples(100, h); }},
        {"SetSoundLoopStartSamples_handle", [](int h) { return SetSoundLoopStartSamples(2000, h); }},
        {"SetSoundLoopPositionMs_handle", [](int h) { return SetSoundLoopPositionMs(5, h); }},
        {"SetSoundPlayPositionBytes_handle", [](int h) { return SetSoundPlayPositionBytes(400, h); }},
        {"SetSoundPlayTimeMs_handle", [](int h) { return SetSoundPlayTimeMs(10, h); }},
        {"SetStreamPlayPositionBytes_handle", [](int h) { return SetStreamPlayPositionBytes(400, h); }},
        {"SetStreamPlayTimeMs_handle", [](int h) { return SetStreamPlayTimeMs(10, h); }},
    };
    for (const auto& [name, call] : byHandle) {
        auto set = call;
        e.push_back({name, {0}, false, [set](const Args& a) { return set(Int(a[0])); },
                     [](const Args& a, int64_t got) {
                         if (a[0] == Sound_ || a[0] == Stream_) return std::string("sweeps a live handle");
                         return Unchanged(-1, got);
                     },
                     Target::None, nullptr});
    }
    // The conversions: the product in 128 bits, truncated toward 0 and held
    // in the 64-bit range; milliseconds at a rate of 0 are 0.
    e.push_back({"MsToSamples", {44100, 10}, true, [](const Args& a) { return MsToSamples(Int(a[0]), a[1]); },
                 [](const Args& a, int64_t got) {
                     return Unchanged(HeldWide64(static_cast<__int128>(a[1]) * Int(a[0]) / 1000), got);
                 },
                 Target::None, nullptr});
    e.push_back({"SamplesToMs", {44100, 441}, true, [](const Args& a) { return SamplesToMs(Int(a[0]), a[1]); },
                 [](const Args& a, int64_t got) {
                     const int rate = Int(a[0]);
                     return Unchanged(rate == 0 ? 0 : HeldWide64(static_cast<__int128>(a[1]) * 1000 / rate), got);
                 },
                 Target::None, nullptr});
    // A seek lands on base + offset (worked out in 128 bits) held to the
    // data's 100 bytes, from a stream standing at 50: in a memory image an
    // unknown origin lands at 0; a file refuses it and stays where it was.
    auto landing = [](int64_t offset, int origin) -> int64_t {
        const __int128 base = origin == 0 ? 0 : origin == 1 ? 50 : 100;
        const __int128 at = base + offset;
        return static_cast<int64_t>(at < 0 ? 0 : at > 100 ? 100 : at);
    };
    for (int origin : {0, 1, 2}) {
        e.push_back({"MemoryStreamSeek_" + std::to_string(origin), {10}, true,
                     [origin](const Args& a) {
                         const StreamHandle stream = reinterpret_cast<StreamHandle>(Memory_);
                         GetMemoryStreamFunctions()->Seek(stream, 50, 0);
                         if (GetMemoryStreamFunctions()->Seek(stream, a[0], origin) != 0) return int64_t{-1};
                         return GetMemoryStreamFunctions()->Tell(stream);
                     },
                     [origin, landing](const Args& a, int64_t got) { return Unchanged(landing(a[0], origin), got); },
                     Target::None, nullptr});
        e.push_back({"SeekStreamFile_" + std::to_string(origin), {10}, true,
                     [origin](const Args& a) {
                         SeekStreamFile(File_, 50, 0);
                         if (SeekStreamFile(File_, a[0], origin) != 0) return int64_t{-1};
                         return TellStreamFile(File_);
                     },
                     [origin, landing](const Args& a, int64_t got) { return Unchanged(landing(a[0], origin), got); },
                     Target::None, nullptr});
    }
    e.push_back({"MemoryStreamSeek_origin", {0}, false,
                 [](const Args& a) {
                     const StreamHandle stream = reinterpret_cast<StreamHandle>(Memory_);
                     GetMemoryStreamFunctions()->Seek(stream, 50, 0);
                     if (GetMemoryStreamFunctions()->Seek(stream, 10, Int(a[0])) != 0) return int64_t{-1};
                     return GetMemoryStreamFunctions()->Tell(stream);
                 },
                 [landing](const Args& a, int64_t got) {
                     return Unchanged(a[0] >= 0 && a[0] <= 2 ? landing(10, Int(a[0])) : 0, got);
                 },
                 Target::None, nullptr});
    e.push_back({"SeekStreamFile_origin", {0}, false,
                 [](const Args& a) {
                     SeekStreamFile(File_, 50, 0);
                     const int r = SeekStreamFile(File_, 10, Int(a[0]));
                     const int64_t at = TellStreamFile(File_);
                     return r != 0 ? (at == 50 ? int64_t{-1} : -2) : at;
                 },
                 [landing](const Args& a, int64_t got) {
                     return Unchanged(a[0] >= 0 && a[0] <= 2 ? landing(10, Int(a[0])) : -1, got);
                 },
                 Target::None, nullptr});
    // A stream handle that no open gave is refused; the open file stays put.
    e.push_back({"SeekStreamFile_stream", {0}, true,
                 [](const Args& a) {
                     SeekStreamFile(File_, 50, 0);
                     const int r = SeekStreamFile(static_cast<StreamHandle>(a[0]), 10, 0);
                     return TellStreamFile(File_) == 50 ? int64_t{r} : -2;
                 },
                 [](const Args& a, int64_t got) {
                     if (static_cast<StreamHandle>(a[0]) == File_) return std::string("sweeps the live stream");
                     return Unchanged(-1, got);
                 },
                 Target::None, nullptr});
    return e;
}

const std::vector<Entry>& SoundEntries() {
    static const std::vector<Entry> entries = MakeSoundEntries();
    return entries;
}

int LoadDecoded() {
    SetSoundCreateMode(0);
    return LoadSoundFromImage(Wave_.data(), static_cast<int>(Wave_.size()), 1, -1);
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
        Wave_ = SoundFixture::BuildWave(shape);
        Sound_ = LoadDecoded();
        SetSoundCreateMode(2);
        Stream_ = LoadSoundFromImage(Wave_.data(), static_cast<int>(Wave_.size()), 1, -1);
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
            // Each call starts from a decoded sound (a loop point set before
            // made it a stream), a stream sound without loop points, both
            // playing from their start.
            const auto* record = reinterpret_cast<const SoundHandleData*>(LookupHandle(Sound_));
            if (record == nullptr || record->isStream) {
                DeleteSoundHandle(Sound_);
                Sound_ = LoadDecoded();
            }
            SetSoundLoopPositionSamples(-1, Stream_);
            SetSoundLoopStartSamples(-1, Stream_);
            PlaySoundHandle(Sound_, SOUND_PLAY_BACK, 1);
            PlaySoundHandle(Stream_, SOUND_PLAY_BACK, 1);
            Before_ = Now();
            return e.expect(args, e.call(args));
        });
        EXPECT_EQ(failures, 0) << entry.name;
    }
}

}  // namespace

namespace {

// The loop-point file name in a buffer of any size: as much of the name as
// fits before its end mark; a buffer of fewer than 2 bytes (any size below
// 0 included) holds no end mark and is refused, untouched.
TEST(SoundLoopTextName, FitsTheBufferItIsGiven) {
    const std::u16string name = u"bgm/title_loop.txt";
    for (int64_t bytes : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4},
                          int64_t{10}, int64_t{37}, int64_t{38}, int64_t{64}}) {
        SCOPED_TRACE(bytes);
        char16_t buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int r = MakeLoopTextFileName(u"bgm/title.ogg", buffer, static_cast<int>(bytes));
        if (bytes < 2) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(buffer[0], u'#');
            continue;
        }
        EXPECT_EQ(r, 0);
        const size_t units = std::min<size_t>(static_cast<size_t>(bytes / 2 - 1), name.size());
        EXPECT_EQ(std::u16string(buffer), name.substr(0, units));
        EXPECT_EQ(buffer[units + 1], u'#') << "nothing is written past the end mark";
    }
}

}  // namespace
