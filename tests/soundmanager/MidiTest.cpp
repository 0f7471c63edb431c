// The MIDI library: its song reader, its entry points and records, the
// module registry's answer with and without the soundfont, and the player
// rendered by hand (timed by the samples rendered, so every case is exact
// and needs no device).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MidiFixtures.h"
#include "MidiSignal.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Midi.h"
#include "Source/Platform/Module.h"
#include "tools/gamegen/GameGenSounds.h"

namespace MidiTest {

using namespace Platform;

namespace {

// Samples per second of the hand-rendered sound unless a test names another rate. It ties sample
// counts to time, so 4410 samples are 100 ms.
constexpr int kRate = 44100;

bool ReadBytes(const std::vector<uint8_t>& bytes, MidiSong* song) {
    return ReadMidiSong(bytes.data(), bytes.size(), song);
}

// Builds the 14-byte header chunk. Format and track count go into the low byte alone, so both must
// stay under 256. The division is big-endian: 480 becomes 01 E0, and 0xE728 keeps its high byte E7
// first.
std::vector<uint8_t> Header(int format, int tracks, int division) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
}

// Wraps event bytes in a track chunk. The length is written in two bytes, so a body must stay
// under 65536 bytes. No end-of-track event is added, which lets a test leave it out or put bytes
// after it.
std::vector<uint8_t> Track(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {'M', 'T', 'r', 'k', 0, 0, static_cast<uint8_t>(body.size() >> 8),
                                static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Takes the first part by value, so a track or header shared between cases is not changed by
// joining.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Four beats of 480 ticks make 1920 ticks, and at 500000 us a beat they last 2000000 us. The song
// is read once as format 0 with one track and once as format 1 with two; the timed result must be
// the same.
TEST(MidiSong, FourBeatsAt120LastTwoSecondsInEitherFormatAndWithOrWithoutRunningStatus) {
    for (int format : {0, 1}) {
        MidiSong song;
        ASSERT_TRUE(ReadBytes(MidiFix::FourBeats(format), &song)) << format;
        EXPECT_EQ(song.format, format);
        EXPECT_EQ(song.trackCount, format == 0 ? 1 : 2);
        EXPECT_EQ(song.division, 480);
        EXPECT_EQ(song.lengthTicks, 1920u);
        EXPECT_EQ(song.lengthUs, 2000000);
        EXPECT_EQ(song.noteCount, 1);
        // The list holds channel messages: a program change, a note-on and one more at the very
        // end. Tempo and end-of-track events are used by the reader but not listed.
        ASSERT_EQ(song.events.size(), 3u);
        EXPECT_EQ(song.events[0].status, 0xC0);
        EXPECT_EQ(song.events[1].status, 0x90);
        EXPECT_EQ(song.events[2].timeUs, 2000000);
    }
    MidiFix::SongWriter writer(0, 96);
    const int t = writer.AddTrack();
    // Four notes on beats of 96 ticks, each half a beat long, give eight events: a start and an
    // end for each.
    for (int i = 0; i < 4; ++i) writer.Note(t, static_cast<uint32_t>(96 * i), 48, 0, 60 + i, 80, true);
    MidiSong a, b;
    ASSERT_TRUE(ReadBytes(writer.Bytes(true), &a));
    ASSERT_TRUE(ReadBytes(writer.Bytes(false), &b));
    // The shorter form must really have left out repeated status bytes, or the comparison below
    // would compare two equal encodings.
    EXPECT_LT(writer.Bytes(true).size(), writer.Bytes(false).size());
    ASSERT_EQ(a.events.size(), 8u);
    for (size_t i = 0; i < a.events.size(); ++i) {
        EXPECT_EQ(a.events[i].tick, b.events[i].tick);
        EXPECT_EQ(a.events[i].status, b.events[i].status);
        EXPECT_EQ(a.events[i].data1, b.events[i].data1);
    }
}

TEST(MidiSong, TheTempoMapTimesEveryEventAcrossTracks) {
    MidiSong song;
    const auto fixtures = MidiFix::AllFixtures();
    ASSERT_TRUE(ReadBytes(fixtures[2].second, &song));
    // Two beats at 120, two at 60.
    EXPECT_EQ(song.lengthUs, 3000000);
    EXPECT_EQ(song.trackCount, 3);
    EXPECT_EQ(song.noteCount, 8);  // notes ended by velocity 0 are not notes
    int64_t last = 0;
    bool sawLastMelodyNote = false;
    // Events of several tracks are merged into one list by time. Equal times are allowed, since
    // tracks may have events on the same tick.
    for (const MidiSongEvent& e : song.events) {
        EXPECT_GE(e.timeUs, last);
        last = e.timeUs;
        if (e.status == 0x90 && e.data1 == 66 && e.data2 != 0) {
            // Tick 288 is the fourth beat at 96 ticks a beat. Two beats at 0.5 s and one at 1 s
            // put it at 2 s; a reader that kept the first tempo would say 1.5 s.
            EXPECT_EQ(e.tick, 288u);
            EXPECT_EQ(e.timeUs, 2000000);
            sawLastMelodyNote = true;
        }
    }
    EXPECT_TRUE(sawLastMelodyNote);
    // Time-code division: 25 frames of 40 ticks, one tick per millisecond;
    // tempo events do not count then.
    std::vector<uint8_t> smpte = Header(0, 1, 0xE728);
    // The division's high byte E7 is -25 as a signed byte and the low byte 0x28 is 40, so 25 * 40
    // = 1000 ticks a second. The tempo event asks for 1000000 us a beat. The delta 83 74 is 3 *
    // 128 + 116 = 500 ticks, so the note falls at 500 ms whatever the tempo says.
    smpte = Join(smpte, Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x83, 0x74, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
    ASSERT_TRUE(ReadBytes(smpte, &song));
    // A time-code song has no ticks per beat, and reports 0 instead.
    EXPECT_EQ(song.division, 0);
    ASSERT_EQ(song.events.size(), 1u);
    EXPECT_EQ(song.events[0].timeUs, 500000);
}

TEST(MidiSong, ChunksOfOtherKindsAreSkippedAndMissingTracksAreNotNeeded) {
    const std::vector<uint8_t> track = Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    MidiSong song;
    // A chunk of an unknown kind with a correct length of 2. The reader has to step over exactly
    // those two bytes to find the track behind it.
    std::vector<uint8_t> other = {'X', 'F', 'I', 'H', 0, 0, 0, 2, 1, 2};
    ASSERT_TRUE(ReadBytes(Join(Join(Header(1, 1, 96), other), track), &song));
    EXPECT_EQ(song.events.size(), 2u);
    // The header promises three tracks and the file has one. The song is accepted, and the count
    // is of tracks found, not of tracks promised.
    ASSERT_TRUE(ReadBytes(Join(Header(1, 3, 96), track), &song));
    EXPECT_EQ(song.trackCount, 1);
    // Events after the end of the track are not read.
    ASSERT_TRUE(ReadBytes(Join(Header(0, 1, 96), Track({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C})), &song));
    // The bytes after the end-of-track event are a note-on without its velocity. Reading on would
    // have refused the file as cut short, so success shows that the reader stopped.
    EXPECT_TRUE(song.events.empty());
}

// Each case is wrong in one respect, so that a refusal can be put down to it. The reader must
// return false and leave the caller's song as it was.
TEST(MidiSong, BrokenFilesAreRefusedWithNothingKept) {
    const std::vector<uint8_t> good = Join(Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // One byte less than the track's length field claims: eight declared, seven present.
    std::vector<uint8_t> cut = good;
    cut.pop_back();
    // The length field says 5 and five bytes do follow, so what is wrong is a header shorter than
    // the six bytes it needs, not a cut file.
    std::vector<uint8_t> shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0};
    // Some cases need decoding. 0xE928 has the high byte -23, which is not a time-code rate of the
    // standard (24, 25, 29 or 30). A delta time may take four bytes at most, and here the fourth
    // still announces a fifth. A meta event cancels running status, so the 0x3C after it has no
    // status to belong to.
    const Case cases[] = {
        {"empty", {}},
        {"another file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}},
        {"header alone", Header(0, 1, 96)},
        {"header of five bytes", shortHeader},
        {"header cut short", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}},
        {"format 3", Join(Header(3, 1, 96), Track({0x00, 0xFF, 0x2F, 0x00}))},
        {"division 0", Join(Header(0, 1, 0), Track({0x00, 0xFF, 0x2F, 0x00}))},
        {"no tracks declared", Join(Header(0, 0, 96), Track({0x00, 0xFF, 0x2F, 0x00}))},
        {"23 frames per second", Join(Header(0, 1, 0xE928), Track({0x00, 0xFF, 0x2F, 0x00}))},
        {"track past the end", cut},
        {"data without a status", Join(Header(0, 1, 96), Track({0x00, 0x3C, 0x40}))},
        {"status inside a message", Join(Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x90}))},
        {"message cut short", Join(Header(0, 1, 96), Track({0x00, 0x90, 0x3C}))},
        {"delta of five bytes", Join(Header(0, 1, 96), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 0x3C, 0x40}))},
        {"meta past the track", Join(Header(0, 1, 96), Track({0x00, 0xFF, 0x01, 0x10, 'a'}))},
        {"sysex past the track", Join(Header(0, 1, 96), Track({0x00, 0xF0, 0x7F, 0x01}))},
        {"system status", Join(Header(0, 1, 96), Track({0x00, 0xF2, 0x01, 0x01}))},
        {"running status after a meta", Join(Header(0, 1, 96), Track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00}))},
    };
    for (const Case& c : cases) {
        MidiSong song;
        // A format that the reader refuses in any file, so finding it again afterwards shows that
        // the failed read wrote nothing to it.
        song.format = 77;
        EXPECT_FALSE(ReadMidiSong(c.bytes.data(), c.bytes.size(), &song)) << c.what;
        EXPECT_EQ(song.format, 77) << c.what;
    }
    MidiSong song;
    // The intact file that some cases are derived from must be accepted, or their refusals would
    // prove nothing.
    EXPECT_TRUE(ReadBytes(good, &song));
}

// The library's calls take no handle: song list, player and soundfont path are shared by the whole
// process. Each test therefore ends by closing the library and going back to the default soundfont
// path. This also runs after a skipped set-up.
class MidiLibrary : public ::testing::Test {
protected:
    void TearDown() override {
        CloseMidiForTest();
        SetMidiSoundFontPath(nullptr);
    }
    // Stores a song under the given list number. Callers pass temporaries, which works because the
    // library copies the bytes.
    static int Add(int listId, const std::vector<uint8_t>& bytes) {
        return GGS4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, listId);
    }
};

// The refusals come first and need no soundfont, so they are checked on a machine without one too.
// The skip comes just before the part that needs the real file.
TEST_F(MidiLibrary, TheRegistryHasTheLibraryOnlyWhileTheSoundfontCanBeRead) {
    SetMidiSoundFontPath((std::string(VODOV_TEST_BINARY_DIR) + "/no-such-soundfont.sf2").c_str());
    EXPECT_FALSE(MidiLibraryAvailable());
    EXPECT_EQ(LoadLibraryA("GuruGuruSMF4.dll"), nullptr);
    SetMidiSoundFontPath(VODOV_TEST_BINARY_DIR);  // a folder is no soundfont
    EXPECT_EQ(LoadLibraryA("GuruGuruSMF4.dll"), nullptr);
    SetMidiSoundFontPath(nullptr);
    if (!MidiLibraryAvailable()) GTEST_SKIP() << "no soundfont at " << GetMidiSoundFontPath();
    // Spelled in another case than above: the name must match without regard to case.
    HMODULE library = LoadLibraryA("guruguruSMF4.DLL");
    ASSERT_NE(library, nullptr);
    for (const char* name : {"GGS4OpenDevice", "GGS4Play", "GGS4Stop", "GGS4Pause", "GGS4Restart",
                             "GGS4SetMasterTempo", "GGS4SetMasterVolume", "GGS4GetPlayerStatus",
                             "GGS4AddListFromMemory", "GGS4DeleteListItem", "GGS4ClearList", "GGS4GetSmfInformation"})
        EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
    // Entry points the program does not keep are absent.
    EXPECT_EQ(GetProcAddress(library, "GGS4CloseDevice"), nullptr);
    EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(MidiLibrary, ListsAndRecordsWorkWithoutTheDeviceAndRefuseWhatTheyCannotDo) {
    // Has to come while no device has been opened. The rest of the test needs none, since list and
    // records work on song data alone.
    EXPECT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_ERROR_NO_DEVICE);
    ASSERT_EQ(Add(3, MidiFix::FourBeats(1)), MIDI_OK);
    // The record is nine 32-bit values, 36 bytes, which is why a size of 35 is refused below.
    int32_t info[9] = {};
    ASSERT_EQ(GGS4GetSmfInformation(info, sizeof info, 3), MIDI_OK);
    // Milliseconds here, while the song reader counts microseconds. The next values are ticks,
    // ticks per beat and tracks, as the reader gives them for this song; the last one checked is
    // 500000 us a beat, which is 120 beats a minute.
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[1], 2000);
    EXPECT_EQ(info[2], 1920);
    EXPECT_EQ(info[3], 480);
    EXPECT_EQ(info[4], 2);
    EXPECT_EQ(info[7], 500000);
    EXPECT_EQ(GGS4GetSmfInformation(info, 35, 3), MIDI_ERROR_ARGUMENT);
    EXPECT_EQ(GGS4GetSmfInformation(nullptr, 36, 3), MIDI_ERROR_ARGUMENT);
    EXPECT_EQ(GGS4GetSmfInformation(info, sizeof info, 4), MIDI_ERROR_NO_SONG);
    // A song that does not read leaves the list as it was.
    const std::vector<uint8_t> broken = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    // The header announces six bytes and none follow. The add goes to number 3, which is in use,
    // so the 2000 ms read back below show that the old song was not dropped before the new one was
    // checked.
    EXPECT_EQ(Add(3, broken), MIDI_ERROR_BROKEN_SONG);
    EXPECT_EQ(GGS4AddListFromMemory(nullptr, 10, 1, 3), MIDI_ERROR_ARGUMENT);
    ASSERT_EQ(GGS4GetSmfInformation(info, sizeof info, 3), MIDI_OK);
    EXPECT_EQ(info[1], 2000);
    // The bytes were copied.
    std::vector<uint8_t> bytes = MidiFix::AllFixtures()[2].second;
    // Adding under a number in use replaces the song: the length goes from 2000 to 3000 ms. Wiping
    // the caller's bytes before asking shows that the list does not point into them.
    ASSERT_EQ(Add(3, bytes), MIDI_OK);
    std::fill(bytes.begin(), bytes.end(), 0);
    ASSERT_EQ(GGS4GetSmfInformation(info, sizeof info, 3), MIDI_OK);
    EXPECT_EQ(info[1], 3000);
    // Filled with nines so that the zeros expected below must have been written by the call. Five
    // values are 20 bytes, so 19 is refused.
    int32_t status[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(GGS4GetPlayerStatus(status, 19), MIDI_ERROR_ARGUMENT);
    ASSERT_EQ(GGS4GetPlayerStatus(status, sizeof status), MIDI_OK);
    for (int32_t v : status) EXPECT_EQ(v, 0);
    EXPECT_EQ(GGS4DeleteListItem(3), MIDI_OK);
    // A second delete finds nothing and says so, whereas clearing the list succeeds as a whole.
    EXPECT_EQ(GGS4DeleteListItem(3), MIDI_ERROR_NO_SONG);
    ASSERT_EQ(Add(5, MidiFix::FourBeats(0)), MIDI_OK);
    EXPECT_EQ(GGS4ClearList(), MIDI_OK);
    EXPECT_EQ(GGS4GetSmfInformation(info, sizeof info, 5), MIDI_ERROR_NO_SONG);
}

// The player with the synthesizer open, rendered by hand.
class MidiPlayer : public MidiLibrary {
protected:
    // Leaves a player that is open but not playing, with two songs listed: number 1 plays A4, and
    // number 2 plays key 57, the A an octave below. Level 0 is full volume. The songs must be
    // added here because the fixture's end closes the library after each test.
    void SetUp() override {
        if (!MidiLibraryAvailable()) GTEST_SKIP() << "no soundfont at " << GetMidiSoundFontPath();
        ASSERT_EQ(GGS4OpenDevice(-1, 0), MIDI_OK);
        ASSERT_EQ(GGS4OpenDevice(-1100, 0), MIDI_OK);
        ASSERT_EQ(Add(1, MidiFix::FourBeats(1)), MIDI_OK);
        ASSERT_EQ(Add(2, MidiFix::FourBeats(0, 79, 57)), MIDI_OK);
        GGS4SetMasterVolume(0);
    }
    // `ms` of sound, left channel.
    static std::vector<float> Render(int ms, int rate = kRate) {
        // The product is taken in 64 bits because 44100 * ms leaves the int range after about 48
        // s. The division rounds down: 150 ms at 22050 Hz is 3307 frames, not 3307.5.
        const unsigned frames = static_cast<unsigned>(int64_t{rate} * ms / 1000);
        // Starts at zero, so any other value found afterwards came from the synthesizer. Rendering
        // is also the player's clock: the song moves on by the frames asked for here, not by real
        // time.
        std::vector<float> mix(2 * frames, 0.0f);
        RenderMidiForTest(mix.data(), frames, 2, rate);
        std::vector<float> left(frames);
        for (unsigned i = 0; i < frames; ++i) left[i] = mix[2 * i];
        return left;
    }
    // Tests for exact zeros, without a threshold, so even a faint release or reverb tail counts as
    // sound.
    static bool Silent(const std::vector<float>& x) {
        for (float v : x)
            if (v != 0.0f) return false;
        return true;
    }
    static int Position() { return GetMidiPlayerState().positionMs; }
};

// The position is followed through one pass: 500 ms at factor 1 gives 500, another 500 ms at
// factor 2 adds 1000 and gives 1500, and 1000 ms at factor 1 reaches 2500, which is 500 after the
// loop at 2000.
TEST_F(MidiPlayer, ThePositionFollowsTheRenderedSamplesAndTheTempoFactorAndTheSongLoops) {
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    EXPECT_EQ(GetMidiPlayerState().state, 1);
    EXPECT_EQ(Position(), 0);
    std::vector<float> sound = Render(500);
    EXPECT_GT(miditest::Rms(sound), 0.001);
    EXPECT_NEAR(Position(), 500, 2);
    int32_t status[5] = {};
    ASSERT_EQ(GGS4GetPlayerStatus(status, sizeof status), MIDI_OK);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(status[2], Position());
    GGS4SetMasterTempo(2.0f);
    Render(500);
    EXPECT_NEAR(Position(), 1500, 3);
    GGS4SetMasterTempo(1.0f);
    Render(1000);  // past the end at 2000 ms: back to the start
    EXPECT_NEAR(Position(), 500, 4);
    EXPECT_EQ(GetMidiPlayerState().loops, 1);
    EXPECT_GT(miditest::Rms(Render(300)), 0.001) << "the note sounds again after the loop";
    // A start past the length is taken modulo the length.
    ASSERT_EQ(GGS4Play(1, 1, 5000, 0, 0), MIDI_OK);
    // 5000 modulo 2000. Nothing has been rendered since, so the position is exact and needs no
    // tolerance.
    EXPECT_EQ(Position(), 1000);
    EXPECT_EQ(GGS4Play(1, 9, 0, 0, 0), MIDI_ERROR_NO_SONG);
    EXPECT_EQ(GetMidiPlayerState().listId, 1) << "a refused play leaves the song playing";
    // Not a number is the song's own tempo; the factor is held to its range.
    GGS4SetMasterTempo(std::nanf(""));
    EXPECT_EQ(GetMidiPlayerState().tempo, 1.0f);
    GGS4SetMasterTempo(0.0f);
    // Zero would stop the song for good; the factor is held at a hundredth instead.
    EXPECT_EQ(GetMidiPlayerState().tempo, 0.01f);
    GGS4SetMasterTempo(1.0f);
}

TEST_F(MidiPlayer, PauseHoldsTheSongSilentAndRestartGoesOnFromThere) {
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    Render(400);
    ASSERT_EQ(GGS4Pause(), MIDI_OK);
    // Read after the pause; the 300 ms rendered next must be silent and must not move it.
    const int held = Position();
    EXPECT_TRUE(Silent(Render(300)));
    EXPECT_EQ(Position(), held);
    EXPECT_EQ(GetMidiPlayerState().state, 2);
    ASSERT_EQ(GGS4Restart(), MIDI_OK);
    EXPECT_GT(miditest::Rms(Render(200)), 0.001);
    EXPECT_NEAR(Position(), held + 200, 3);
    ASSERT_EQ(GGS4Stop(0), MIDI_OK);
    EXPECT_EQ(GetMidiPlayerState().state, 0);
    // A stop without a fade also cuts the sound that was still ringing, hence exact silence at
    // once.
    EXPECT_TRUE(Silent(Render(100)));
    int32_t status[5] = {1, 1, 1, 1, 1};
    GGS4GetPlayerStatus(status, sizeof status);
    EXPECT_EQ(status[2], 0);
    // With nothing paused the call still reports success, so its result does not tell whether a
    // song is playing.
    EXPECT_EQ(GGS4Restart(), MIDI_OK);
    EXPECT_EQ(GetMidiPlayerState().state, 0) << "restart does not start a stopped song";
}

TEST_F(MidiPlayer, MasterVolumeFollowsHalfDecibelStepsAndIsSilentAtMinus127) {
    struct Case {
        int level;
        double ratio;  // of the full level's loudness
    };
    // A level is half a decibel: -20 is -10 dB, a ratio of 0.316, and -40 is -20 dB, a ratio of
    // 0.1. Levels outside the range are held to its ends, so -500 is as silent as -127 and 20 is
    // no louder than 0.
    const Case cases[] = {{-20, std::pow(10.0, -10.0 / 20)}, {-40, 0.1}, {-127, 0.0}, {-500, 0.0}, {20, 1.0}};
    for (const Case& c : cases) {
        GGS4SetMasterVolume(0);
        ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
        // Measured anew for each case over the same first 300 ms as the quiet run, so that the
        // note's own decay drops out of the ratio.
        const double full = miditest::Rms(Render(300));
        ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
        GGS4SetMasterVolume(c.level);
        const std::vector<float> quiet = Render(300);
        if (c.ratio == 0.0) {
            EXPECT_TRUE(Silent(quiet)) << c.level;
            EXPECT_NEAR(Position(), 300, 2) << "the silent song goes on";
        } else {
            EXPECT_NEAR(miditest::Rms(quiet) / full, c.ratio, 0.1 * c.ratio) << c.level;
        }
    }
}

// A full-volume General MIDI song at the game's full BGM volume (level -12:
// volume 100 on the sound manager's scale) is about as loud as the sample's
// Ogg field music at that volume, which plays at its own level: within 6 dB.
TEST_F(MidiPlayer, AFullVolumeSongAtFullGameVolumeIsAsLoudAsOggMusic) {
    // Four tones of the sample game's generator stand in for the field music, so no Ogg file has
    // to be decoded. Dividing by 32768 brings the 16-bit samples to the float scale of the
    // rendered mix.
    std::vector<float> field;
    for (double f : {392.0, 440.0, 494.0, 523.25})
        for (int16_t v : gamegen::SynthesizeTone(f, 0.5, kRate, 0.25)) field.push_back(v / 32768.0f);
    const double ogg = miditest::Rms(field);
    ASSERT_EQ(Add(7, MidiFix::FullVolumeSong()), MIDI_OK);
    ASSERT_EQ(GGS4Play(1, 7, 0, 0, 0), MIDI_OK);
    // -12 half-decibel steps are -6 dB, about half the amplitude. The limits below are a factor of
    // two each way, which is 6 dB.
    GGS4SetMasterVolume(-12);
    const double midi = miditest::Rms(Render(4000));
    EXPECT_GT(midi, ogg / 2) << "MIDI " << midi << " against Ogg " << ogg;
    EXPECT_LT(midi, ogg * 2) << "MIDI " << midi << " against Ogg " << ogg;
}

TEST_F(MidiPlayer, KeyShiftTwelveDoublesThePitchAndTheShiftIsHeldToTwoOctaves) {
    // Gives the pitch in Hz, or 0 if no period was found. Lags of 20 to 250 samples cover about
    // 2205 down to 176 Hz, which holds all three octaves tested: periods near 50, 100 and 200
    // samples.
    auto pitch = [](int listId, int shift) {
        EXPECT_EQ(GGS4Play(1, listId, 0, 0, shift), MIDI_OK);
        Render(150);  // past the attack
        const double period = miditest::PeriodOf(Render(200), 20, 250);
        return period > 0 ? kRate / period : 0.0;
    };
    const double a4 = pitch(1, 0);
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.03);
    EXPECT_NEAR(pitch(1, 12) / a4, 2.0, 0.06);
    EXPECT_NEAR(pitch(1, -12) / a4, 0.5, 0.015);
    // Song 2 plays A3: twelve keys up it sounds as song 1.
    EXPECT_NEAR(pitch(2, 12) / a4, 1.0, 0.03);
    // The percussion channel keeps its keys (each key is another drum): the
    // snare shifted by 12 sounds as the snare, not as the drum 12 keys up.
    auto drums = [](int key) {
        MidiFix::SongWriter song(0, 480);
        const int t = song.AddTrack();
        song.Note(t, 0, 240, 9, key, 120);
        song.EndAt(t, 960);
        return song.Bytes();
    };
    ASSERT_EQ(Add(4, drums(38)), MIDI_OK);
    ASSERT_EQ(Add(5, drums(50)), MIDI_OK);
    auto play = [](int listId, int shift) {
        // The same song before each, so that each starts from the same tail.
        EXPECT_EQ(GGS4Play(1, 4, 0, 0, 0), MIDI_OK);
        Render(300);
        EXPECT_EQ(GGS4Play(1, listId, 0, 0, shift), MIDI_OK);
        return Render(300);
    };
    // The loudness of the difference relative to the first sound: 0 for equal sounds, about 1.4
    // for unrelated ones of the same loudness. The first sound must not be silent, which is
    // checked before the first use.
    auto apart = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> difference(a.size());
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) difference[i] = a[i] - b[i];
        return miditest::Rms(difference) / miditest::Rms(a);
    };
    const std::vector<float> snare = play(4, 0);
    EXPECT_GT(miditest::Rms(snare), 0.001);
    EXPECT_LT(apart(snare, play(4, 12)), 0.1);
    EXPECT_GT(apart(snare, play(5, 0)), 0.5);
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 40), MIDI_OK);
    // Two octaves are 24 keys; a larger shift is cut to that, not refused.
    EXPECT_EQ(GetMidiPlayerState().keyShift, 24);
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, -40), MIDI_OK);
    EXPECT_EQ(GetMidiPlayerState().keyShift, -24);
}

// The synthesizer keeps the rate it was opened at; a device at another rate
// gets its frames interpolated, at the same pitch and the same pace.
TEST_F(MidiPlayer, ADeviceAtAnotherRateHearsTheSamePitchAndPace) {
    for (int rate : {48000, 22050}) {
        ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
        Render(150, rate);
        // The period is in samples of the device's rate, about 109 at 48000 Hz and 50 at 22050 Hz,
        // so the pitch is worked out from that rate and not from kRate.
        const double period = miditest::PeriodOf(Render(200, rate), 10, 250);
        ASSERT_GT(period, 0) << rate;
        EXPECT_NEAR(rate / period, 440.0, 440.0 * 0.03) << rate;
        // 150 and 200 ms were rendered. Frames passed on without conversion would put the position
        // off by the ratio of the two rates.
        EXPECT_NEAR(Position(), 350, 3) << rate;
    }
    // Mono devices get both channels.
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    // One float per frame, 200 ms in all.
    std::vector<float> mono(kRate / 5, 0.0f);
    RenderMidiForTest(mono.data(), static_cast<unsigned>(mono.size()), 1, kRate);
    EXPECT_GT(miditest::Rms(mono), 0.001);
}

TEST_F(MidiPlayer, FadesRiseFromSilenceAndAFadedStopEndsTheSong) {
    ASSERT_EQ(GGS4Play(1, 1, 0, 100, 0), MIDI_OK);
    const std::vector<float> rise = Render(200);
    // The first 20 ms of a 100 ms fade, against everything from its end onwards.
    const std::vector<float> first(rise.begin(), rise.begin() + kRate / 50);
    const std::vector<float> after(rise.begin() + kRate / 10, rise.end());
    EXPECT_LT(miditest::Rms(first), 0.5 * miditest::Rms(after));
    ASSERT_EQ(GGS4Stop(100), MIDI_OK);
    // No frame has been rendered since the call, so the fade has not moved yet. The 150 ms below
    // outlast its 100 ms, after which the player stops by itself.
    EXPECT_EQ(GetMidiPlayerState().state, 1) << "the song plays on while it fades";
    Render(150);
    EXPECT_EQ(GetMidiPlayerState().state, 0);
    EXPECT_TRUE(Silent(Render(50)));
}

TEST_F(MidiPlayer, ANewSongStartsWithoutTheSoundOfTheOldOne) {
    MidiFix::SongWriter quiet(0, 480);
    // A song without a single note, so whatever is heard after it starts is left over from song 1.
    quiet.EndAt(quiet.AddTrack(), 960);
    ASSERT_EQ(Add(6, quiet.Bytes()), MIDI_OK);
    // Both ways of leaving the old song: replaced while it plays, and stopped beforehand.
    for (bool stopFirst : {false, true}) {
        ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
        EXPECT_GT(miditest::Rms(Render(300)), 0.001);
        if (stopFirst) {
            ASSERT_EQ(GGS4Stop(0), MIDI_OK);
        }
        ASSERT_EQ(GGS4Play(1, 6, 0, 0, 0), MIDI_OK);
        const std::vector<float> after = Render(50);
        float loudest = 0;
        for (float v : after) loudest = std::max(loudest, std::fabs(v));
        // Near silence is enough here, unlike the exact zeros asked for after a stop.
        EXPECT_LT(loudest, 1e-3f) << stopFirst;
    }
}

TEST_F(MidiPlayer, ADeletedSongPlaysOnUntilStopped) {
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    // Clearing the list takes the song's number away, not the song the player is holding. It
    // sounds on, but a new play by that number finds nothing.
    ASSERT_EQ(GGS4ClearList(), MIDI_OK);
    EXPECT_GT(miditest::Rms(Render(200)), 0.001);
    EXPECT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_ERROR_NO_SONG);
}

// The synthesizer as the audio output's second source: added to what the
// program sends, on the test device.
TEST_F(MidiPlayer, TheSynthesizerIsAddedAfterTheProgramsOwnMix) {
    const TestAudioDeviceConfig config;
    // Set before the client is activated, so that the default device is the test's own and gives
    // out frames when the test pulls them.
    SetTestAudioDevice(&config);
    IAudioClient* client = nullptr;
    ASSERT_EQ(ActivateDefaultAudioClient(&client), S_OK);
    WAVEFORMATEXTENSIBLE format{};
    ASSERT_EQ(client->GetMixFormat(&format), S_OK);
    // The buffer time is in units of 100 ns: 1000000 is 100 ms, or 4410 frames at 44100 Hz, just
    // what is written below in one go.
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000, 0, &format), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    // The program sends a constant 0.25 on both channels.
    const UINT frames = 4410;
    BYTE* data = nullptr;
    ASSERT_EQ(client->GetBuffer(frames, &data), S_OK);
    for (UINT i = 0; i < 2 * frames; ++i) {
        const float v = 0.25f;
        std::memcpy(data + 4 * i, &v, 4);
    }
    ASSERT_EQ(client->ReleaseBuffer(frames, 0), S_OK);
    std::vector<float> out(2 * frames);
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    // The result counts the frames that came from the program's own stream. The song is mixed into
    // them without adding to the count.
    ASSERT_EQ(TestAudioDevicePull(out.data(), frames), static_cast<int>(frames));
    std::vector<float> song(frames);
    // Taking the program's constant off again leaves the song alone.
    for (UINT i = 0; i < frames; ++i) song[i] = out[2 * i] - 0.25f;
    EXPECT_GT(miditest::Rms(song), 0.001);
    EXPECT_NEAR(Position(), 100, 2);
    ASSERT_EQ(GGS4Stop(0), MIDI_OK);
    // The program's frames are used up and the song has stopped, so the pull reports 0 and still
    // has to overwrite the 200 samples with silence.
    ASSERT_EQ(TestAudioDevicePull(out.data(), 100), 0);
    for (size_t i = 0; i < 200; ++i) ASSERT_EQ(out[i], 0.0f) << "nothing of the song after it stopped, " << i;
    client->Release();

    // A 16-bit stream gets the song in its own steps, held to the range.
    ASSERT_EQ(ActivateDefaultAudioClient(&client), S_OK);
    WAVEFORMATEXTENSIBLE shorts = format;
    // Rate and channels stay those of the mix format. The sizes must agree with the new sample
    // width: 2 channels of 2 bytes are 4 bytes a frame.
    shorts.wBitsPerSample = shorts.wValidBitsPerSample = 16;
    shorts.nBlockAlign = 4;
    shorts.nAvgBytesPerSec = shorts.nSamplesPerSec * 4;
    shorts.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 1000000, 0, &shorts), S_OK);
    ASSERT_EQ(client->Start(), S_OK);
    ASSERT_EQ(client->GetBuffer(frames, &data), S_OK);
    for (UINT i = 0; i < 2 * frames; ++i) {
        // Only 767 below the top of the 16-bit range, so the song's upward swings go past it and
        // have to be held there.
        const int16_t v = 32000;
        std::memcpy(data + 2 * i, &v, 2);
    }
    ASSERT_EQ(client->ReleaseBuffer(frames, 0), S_OK);
    ASSERT_EQ(GGS4Play(1, 1, 0, 0, 0), MIDI_OK);
    std::vector<int16_t> pulled(2 * frames);
    ASSERT_EQ(TestAudioDevicePull(pulled.data(), frames), static_cast<int>(frames));
    int above = 0, below = 0;
    for (int16_t v : pulled) {
        // Samples at exactly 32767 show the clamping, and samples under 32000 show that the song's
        // downward swings were added too.
        above += v == 32767;
        below += v < 32000;
    }
    EXPECT_GT(above, 100);
    EXPECT_GT(below, 100);
    client->Release();
    // The fixture's end does not take the test device away, so the test does it before config goes
    // out of scope.
    SetTestAudioDevice(nullptr);
}

}  // namespace

}  // namespace MidiTest
