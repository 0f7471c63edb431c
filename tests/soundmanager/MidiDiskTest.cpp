// The sound manager over the real library and the real MIDI library, to a
// device: under SDL's "disk" driver the device writes what it plays to a
// file, which the tests read back. Run by the CTest entry soundmanager_disk;
// skipped under the ordinary entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MidiFixtures.h"
#include "MidiSignal.h"
#include "SoundManagerSupport.h"
#include "tests/support/SoundCapture.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Midi.h"
#include "game/shell/GameStart.h"

namespace soundtest {
namespace {

constexpr int kRate = 44100;
constexpr size_t kFrameBytes = 8;  // two float channels

const char* DiskFile() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver == nullptr || std::strcmp(driver, "disk") != 0) return nullptr;
    return std::getenv("SDL_DISKAUDIOFILE");
}

std::vector<std::u16string> Boxes;

class DiskSound : public SoundFixture {
protected:
    void SetUp() override {
        if (DiskFile() == nullptr) GTEST_SKIP() << "runs under SDL's disk driver (CTest soundmanager_disk)";
        SoundFixture::SetUp();
        Boxes.clear();
        Platform::SetMessageBoxHandler([](const char16_t* text, const char16_t*, Platform::UINT) {
            Boxes.push_back(text);
            return Platform::IDOK;
        });
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        Platform::SetTestAudioDevice(nullptr);
        Platform::SetFallbackAudioFormat(kRate, 2);
        SoundLibrary = DefaultSoundLibraryCalls();
        MidiLibrary = MidiLibraryCalls();
        ForgetMidiLibraryForTest();
        Platform::CloseMidiForTest();
        gamegen::GameDescription sample = gamegen::SampleGame();
        for (const auto& file : sample.sounds)
            if (file.name == "BGM/Field.ogg") WriteFile(file.name, std::string(file.bytes.begin(), file.bytes.end()));
        const std::vector<uint8_t> song = MidiFix::FourBeats(1);
        WriteFile("BGM/Beats.mid", std::string(song.begin(), song.end()));
        BuildDatabase({{"BGM/Field.ogg"}, {"BGM/Beats.mid"}, {"BGM/Beats.mid", 100, 100, 12}}, {}, {}, 10);
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        VoDov::StopSoundSystem();
        ForgetMidiLibraryForTest();
        Platform::CloseMidiForTest();
        Platform::SetMidiSoundFontPath(nullptr);
        EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
        Platform::SetFallbackAudioFormat(0, 0);
        SoundFixture::TearDown();
    }
    // The start-up's order: the sound system, the MIDI library, a fresh
    // manager with its MIDI files registered.
    void StartSound(bool midi) {
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
        if (midi) {
            MidiEnabled = 1;
            LoadMidiLibrary();
        }
        RestartGameSound();
        LoadMidi();
    }
    static int64_t FileFrames() {
        std::error_code error;
        const auto size = std::filesystem::file_size(DiskFile(), error);
        return error ? 0 : static_cast<int64_t>(size / kFrameBytes);
    }
    // Runs frames (the stream pass every 5 ms, an update every 16 ms) until
    // `done` holds, for at most a minute.
    static bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto nextUpdate = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            VoDov::ProcessStreamSounds();
            if (std::chrono::steady_clock::now() >= nextUpdate) {
                GameSoundManager.Update();
                nextUpdate += std::chrono::milliseconds(16);
            }
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Closes the device and gives the left channel of what it wrote.
    static std::vector<float> StopAndRead() {
        VoDov::StopSoundSystem();
        std::ifstream in(DiskFile(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<float> left(bytes.size() / kFrameBytes);
        for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], &bytes[kFrameBytes * i], 4);
        return left;
    }
    static std::vector<float> Audible(const std::vector<float>& x) {
        std::vector<float> out;
        for (float v : x)
            if (v != 0.0f) out.push_back(v);
        return out;
    }
    bool started = false;
};

// The field music loops back to LOOPSTART when it reaches LOOPSTART +
// LOOPLENGTH (samples of its 22050 Hz): after its first two seconds the sound
// repeats every 1.5 s, not every 2 s.
TEST_F(DiskSound, TheSampleGamesFieldMusicLoopsAtItsTags) {
    StartSound(false);
    GameSoundManager.Play(0, 0, 0, 0, -1);
    ASSERT_NE(GameSoundManager.currentBgm, 0);
    GameSoundManager.Update();
    GameSoundManager.Update();
    const int64_t from = FileFrames();
    ASSERT_TRUE(RunUntil([&] { return FileFrames() > from + 5 * kRate; }));
    // Silent frames left out: the start, and gaps if the machine was slow.
    const std::vector<float> played = Audible(StopAndRead());
    const size_t loopOut = 1.5 * kRate, triggerOut = 2 * kRate;
    const size_t block = kRate / 10;
    ASSERT_GT(played.size(), triggerOut + loopOut + 2 * block);
    // A block of the second pass through the loop is found again, sample for
    // sample, one loop length (less what fell silent) earlier; never at the
    // length of the whole music.
    auto matchesAt = [&](size_t at, size_t lag) {
        for (size_t i = 0; i < block; ++i)
            if (played[at + i] != played[at - lag + i]) return false;
        return true;
    };
    const size_t at = triggerOut + loopOut / 2;
    size_t found = 0;
    for (size_t lag = loopOut - kRate / 10; lag <= loopOut && found == 0; ++lag)
        if (matchesAt(at, lag)) found = lag;
    EXPECT_NE(found, 0u) << "no repeat one loop length back";
    bool wholeMusic = false;
    for (size_t lag = triggerOut - kRate / 10; lag <= triggerOut && at >= lag && !wholeMusic; ++lag)
        wholeMusic = matchesAt(at, lag);
    EXPECT_FALSE(wholeMusic);
}

// On a busy machine the first music is written whole from its first sample:
// the field music's first note fades in over its first 10 ms and lasts half a
// second, and the output never runs dry in between: a starved feed would write
// runs of exact silence (whole device periods) into the music.
TEST_F(DiskSound, TheFirstMusicIsWrittenWholeFromItsFirstSampleOnABusyMachine) {
    soundcapture::BusyCores busy;
    StartSound(false);
    GameSoundManager.Play(0, 0, 0, 0, -1);
    const int64_t from = FileFrames();
    const bool ran = RunUntil([&] { return FileFrames() > from + 3 * kRate; });
    const size_t fed = static_cast<size_t>(FileFrames());  // written while the feed ran
    busy.Stop();
    ASSERT_TRUE(ran);
    const std::vector<float> written = StopAndRead();
    // Runs of at least 32 silent frames in the music's first 2.5 s that were
    // written while the feed ran (the music has no such silence of its own).
    size_t audible = 0;
    while (audible < written.size() && written[audible] == 0.0f) ++audible;
    std::vector<std::pair<size_t, size_t>> gaps;  // (offset from the start, frames)
    const size_t window = std::min({written.size(), fed, audible + 5 * kRate / 2});
    for (size_t i = audible; i < window;) {
        size_t run = 0;
        while (i + run < window && written[i + run] == 0.0f) ++run;
        if (run >= 32) gaps.emplace_back(i - audible, run);
        i += run + 1;
    }
    ASSERT_GE(window, audible + 2 * kRate);
    std::string listed;
    for (const auto& [at, frames] : gaps)
        listed += " " + std::to_string(frames) + " frames at " + std::to_string(at * 1000 / kRate) + " ms;";
    EXPECT_TRUE(gaps.empty()) << "the output ran dry:" << listed;
    std::vector<float> played;
    for (size_t i = 0; i < written.size();) {
        size_t run = 0;
        while (i + run < written.size() && written[i + run] == 0.0f) ++run;
        if (run >= 32 || (played.empty() && run > 0)) {
            i += run;
            continue;
        }
        for (size_t k = 0; k <= run && i + k < written.size(); ++k) played.push_back(written[i + k]);
        i += run + 1;
    }
    soundcapture::ExpectFieldMusicWholeFromTheStart(played, kRate);
}

// The sample game's wind as the village plays it (a 3 s loop of 22050 Hz
// played at 44100 Hz): noise, not tones (nothing repeats 10 to 40 ms later),
// and where it returns to its start it is as loud as around it, without a
// step larger than its own.
TEST_F(DiskSound, TheSampleGamesWindIsNoiseThatLoopsWithoutASeam) {
    for (const auto& file : gamegen::SampleGame().sounds)
        if (file.name == "BGS/Wind.ogg") WriteFile(file.name, std::string(file.bytes.begin(), file.bytes.end()));
    BuildDatabase({{"BGM/Field.ogg"}}, {{"BGS/Wind.ogg", 100}}, {}, 10);
    StartSound(false);
    GameSoundManager.Play(1, 0, 0, 0, -1);
    ASSERT_NE(GameSoundManager.currentBgs, 0);
    const size_t loop = 3 * kRate;
    const int64_t from = FileFrames();
    ASSERT_TRUE(RunUntil([&] { return FileFrames() > from + static_cast<int64_t>(loop + kRate / 2); }));
    const std::vector<float> written = StopAndRead();
    size_t first = 0;
    while (first < written.size() && written[first] == 0.0f) ++first;
    const size_t seam = first + loop;
    ASSERT_GT(written.size(), seam + kRate / 4);
    auto rms = [&](size_t at, size_t half) {
        double sum = 0;
        for (size_t i = at - half; i < at + half; ++i) sum += double(written[i]) * written[i];
        return std::sqrt(sum / double(2 * half));
    };
    const double around = rms(seam, kRate / 5);
    ASSERT_GT(around, 0.01) << "the wind is too quiet to hear";
    EXPECT_GT(rms(seam, kRate / 200) / around, 0.5) << "a notch where the loop returns";
    double largestStep = 0, seamStep = 0;
    for (size_t i = seam - kRate / 5; i < seam + kRate / 5; ++i) {
        const double step = std::fabs(double(written[i]) - written[i - 1]);
        if (i + 2 >= seam && i <= seam + 2) seamStep = std::max(seamStep, step);
        else largestStep = std::max(largestStep, step);
    }
    EXPECT_LE(seamStep, largestStep) << "a click where the loop returns";
    // Normalised autocorrelation over a second of the wind.
    const size_t start = first + kRate / 2, length = kRate;
    double energy = 0;
    for (size_t i = start; i < start + length; ++i) energy += double(written[i]) * written[i];
    double repeat = 0;
    size_t repeatLag = 0;
    for (size_t lag = kRate / 100; lag <= kRate / 25; ++lag) {
        double sum = 0;
        for (size_t i = start; i < start + length; ++i) sum += double(written[i]) * written[i + lag];
        if (sum / energy > repeat) repeat = sum / energy, repeatLag = lag;
    }
    EXPECT_LT(repeat, 0.5) << "repeats after " << repeatLag * 1000.0 / kRate << " ms: a tone, not wind";
}

// A MIDI BGM through the library: it sounds, reports its position and length,
// pauses silent at volume 0 and sounds again when the volume rises.
TEST_F(DiskSound, AMidiBgmSoundsReportsPositionAndLengthAndIsSilentWhilePausedAtVolumeZero) {
    if (!Platform::MidiLibraryAvailable()) GTEST_SKIP() << "no soundfont";
    StartSound(true);
    ASSERT_EQ(MidiEnabled, 1);
    ASSERT_TRUE(Boxes.empty());
    GameSoundManager.Play(0, 1, 0, 0, -1);
    ASSERT_TRUE(GameSoundManager.bgmIsMidi);
    EXPECT_EQ(GameSoundManager.midiListId, 2);
    EXPECT_EQ(SoundInformation(1), 1);
    EXPECT_EQ(SoundInformation(5), 2000);
    ASSERT_TRUE(RunUntil([] { return SoundInformation(3) >= 600; }));
    EXPECT_LT(SoundInformation(3), 2000);
    // Volume 0: the manager pauses the song; its position stays.
    GameSoundManager.ChangeVolume(0, 0);
    ASSERT_TRUE(RunUntil([] { return GameSystemState.midiPaused; }));
    const int32_t held = SoundInformation(3);
    const int64_t pausedAt = FileFrames();
    ASSERT_TRUE(RunUntil([&] { return FileFrames() > pausedAt + kRate; }));
    EXPECT_EQ(SoundInformation(3), held);
    const std::vector<float> played = StopAndRead();
    ASSERT_GT(played.size(), static_cast<size_t>(kRate));
    const std::vector<float> tail(played.end() - kRate / 2, played.end());
    for (size_t i = 0; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0.0f) << "sound while paused, frame " << i;
    EXPECT_GT(Audible(played).size(), static_cast<size_t>(kRate / 4));
    EXPECT_GT(miditest::Rms(Audible(played)), 0.001);
}

// Key shift 12 (item 3 of the BGM entry) doubles the pitch.
TEST_F(DiskSound, AMidiBgmWithKeyShiftTwelveSoundsAnOctaveHigher) {
    if (!Platform::MidiLibraryAvailable()) GTEST_SKIP() << "no soundfont";
    auto pitch = [&](int entry) {
        StartSound(true);
        GameSoundManager.Play(0, entry, 0, 0, -1);
        EXPECT_TRUE(RunUntil([] { return SoundInformation(3) >= 700; }));
        const std::vector<float> played = Audible(StopAndRead());
        // 200 ms from 150 ms into the note.
        if (played.size() < static_cast<size_t>(kRate / 2)) return 0.0;
        const std::vector<float> part(played.begin() + kRate * 15 / 100, played.begin() + kRate * 35 / 100);
        const double period = miditest::PeriodOf(part, 20, 250);
        return period > 0 ? kRate / period : 0.0;
    };
    const double plain = pitch(1);
    EXPECT_NEAR(plain, 440.0, 440.0 * 0.03);
    const double shifted = pitch(2);
    EXPECT_NEAR(shifted / plain, 2.0, 0.06);
}

// Without the soundfont the library does not load: the start-up's message,
// which names the soundfont it looked for and the setting that gives one,
// MIDI off, and the MIDI entries play nothing while the rest still works.
TEST_F(DiskSound, WithoutTheSoundfontTheGameRunsWithTheMessageAndSilentMidiEntries) {
    Platform::SetMidiSoundFontPath((folder + "missing.sf2").c_str());
    StartSound(true);
    EXPECT_EQ(MidiEnabled, 0);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find(u"GuruGuruSMF4.dll"), std::u16string::npos);
    // After the system's own text: what is missing and how to give it.
    EXPECT_NE(Boxes[0].find(u"missing.sf2"), std::u16string::npos);
    EXPECT_NE(Boxes[0].find(u"VODOV_SOUNDFONT"), std::u16string::npos);
    EXPECT_EQ(MidiLibrary.play, nullptr);
    GameSoundManager.Play(0, 1, 0, 0, -1);
    EXPECT_FALSE(GameSoundManager.bgmIsMidi);
    EXPECT_EQ(SoundInformation(3), 0);
    EXPECT_EQ(SoundInformation(5), 0);
    const int64_t from = FileFrames();
    ASSERT_TRUE(RunUntil([&] { return FileFrames() > from + kRate / 2; }));
    EXPECT_TRUE(Audible(StopAndRead()).empty());
    // The ordinary music still plays.
    StartSound(false);
    GameSoundManager.Play(0, 0, 0, 0, -1);
    const int64_t again = FileFrames();
    ASSERT_TRUE(RunUntil([&] { return FileFrames() > again + kRate / 2; }));
    EXPECT_FALSE(Audible(StopAndRead()).empty());
}

}  // namespace
}  // namespace soundtest
