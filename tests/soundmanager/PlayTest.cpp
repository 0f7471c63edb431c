// Playing, fades, the sound-effect queue, volume and tempo changes and MIDI.
#include "SoundManagerSupport.h"

namespace soundtest {
namespace {

// The tests drive the manager through Play, ChangeVolume and similar calls, let Frames run its
// updates and compare the calls the fakes wrote down. Play takes the kind of sound (0 music, 1
// ambient, 2 effects), the entry or -1 to stop, the fade or, for effects, the delay in frames, the
// start position and the effect channel. Handles count up from 100 in the order sounds are
// created, so reordering calls in a test changes the numbers in its expected strings.
class Play : public SoundFixture {};

TEST_F(Play, CrossFadeTakesSixtyOneFramesThenReleasesTheOldMusic) {
    // Without a fade the music starts at its volume (100 x 2.5), not at 0.
    M().Play(0, 0, 0, 0, -1);
    // The outer parentheses keep the preprocessor from splitting the braced list at its commas. 15
    // is the length of the file's text, "sound BGM/A.ogg".
    EXPECT_EQ(Take(), (std::vector<std::string>{"Load 100 15", "LoopMs 100 0", "Freq 100 44100",
                                                "Vol 100 250", "Play 100 3 1"}));
    Frames(3);
    M().Play(0, 1, 60, 0, -1);
    EXPECT_TRUE(Has(Take(), "Play 101 3 1"));
    // First update: the old music at its level, the new one silent.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 100 250", "Vol 101 0"}));
    // These 60 updates lie between the silent first one and the last, so a fade of 60 takes 62
    // updates and the old music has to live through the first 61.
    std::vector<std::string> middle = Frames(60);
    EXPECT_FALSE(Has(middle, "Delete 100"));
    EXPECT_TRUE(Has(middle, "Vol 101 125"));  // half way
    // The last: the new music at its target, the old one silent and released.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 100 0", "Vol 101 250", "Stop 100", "Delete 100"}));
    EXPECT_EQ(M().bgmFadeLeft, -1);
    EXPECT_EQ(GameScreenState.nowPlayingBgmName, "BGM/B.ogg");
}

TEST_F(Play, TheCurrentEntryAgainKeepsPlayingOrJumps) {
    M().Play(0, 0, 0, 0, -1);
    Frames(3);
    M().Play(0, 0, 0, 0, -1);
    EXPECT_TRUE(Take().empty());
    M().Play(0, 0, 0, 5000, -1);
    // The final 0 asks the library not to start from the top, which would throw away the position
    // set just before.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Stop 100", "Time 100 5000", "Play 100 3 0"}));
    // The ambient sound never restarts, even with a start position.
    M().Play(1, 0, 0, 0, -1);
    Take();
    M().Play(1, 0, 0, 3000, -1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(Play, StoppingWithoutAndWithFade) {
    M().Play(0, 0, 0, 0, -1);
    Frames(3);
    M().Play(0, -1, 0, 0, -1);
    // Without a fade the handle is deleted with no Stop ahead of it; the fake would have noted
    // one, since 100 is still in Playing.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Delete 100"}));
    EXPECT_EQ(GameScreenState.currentBgmEntry, -1);
    EXPECT_TRUE(GameScreenState.nowPlayingBgmName.empty());

    M().Play(0, 1, 0, 0, -1);
    Frames(3);
    M().Play(0, -1, 60, 0, -1);
    EXPECT_TRUE(Take().empty());
    // The fade out sends its first level in the next update, still the full 100 x 2.5, and the
    // release comes with the 62nd.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 101 250"}));
    Frames(60);
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 101 0", "Stop 101", "Delete 101"}));
}

TEST_F(Play, NegativeFadesActAsNoFade) {
    for (int32_t fade : {-1, -2}) {
        Restart();
        M().Play(0, 0, fade, 0, -1);
        // The negative count is stored as a total of 1, so the fade is over almost at once.
        EXPECT_EQ(M().bgmFadeTotal, 1) << fade;
        // The new music reaches its level in the next frame.
        EXPECT_TRUE(Has(Frames(2), "Vol 100 250")) << fade;
        M().Play(1, 0, fade, 0, -1);
        EXPECT_EQ(M().bgsFadeTotal, 1) << fade;
    }
}

TEST_F(Play, SoundEffectsQueueDelayAndDuplicate) {
    M().Play(2, 0, 30, 0, -1);
    // Channel -1 plays a duplicate.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Load 100 19", "Dup 100 101", "Vol 101 250", "Freq 101 44100"}));
    // A delay of n lets n updates pass and starts the effect in update n + 1, here the 31st.
    std::vector<std::string> waiting = Frames(30);
    EXPECT_FALSE(Has(waiting, "Play 101 1 1"));
    EXPECT_TRUE(Has(Frames(1), "Play 101 1 1"));
    Playing.erase(101);  // it ended
    EXPECT_TRUE(Has(Frames(1), "Delete 101"));
    EXPECT_TRUE(M().seHandle.empty());
    EXPECT_EQ(M().Handle(2, 0), 100);  // the entry's own sound stays cached
}

TEST_F(Play, SoundEffectVolumeAndTempo) {
    GameScreenState.seMasterVolume = 80;
    // Channel 0 uses the entry's own handle, so no Dup appears and 100 itself is played.
    M().Play(2, 1, 0, 0, 0);
    // Item 1 50 x master 80 = 40, level 100; tempo 150 of 44100.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Load 100 19", "Vol 100 100", "Freq 100 66150"}));
    GameScreenState.seMasterVolume = 0;
    // With the master volume at 0 the request is dropped before it reaches the queue. The one
    // handle in seHandle is left from the first call.
    M().Play(2, 1, 0, 0, 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(M().seHandle.size(), 1u);
}

TEST_F(Play, StopSEByChannel) {
    // Channels 3 and 4 get the duplicates 101 and 102 of the cached sound 100.
    M().Play(2, 0, 0, 0, 3);
    M().Play(2, 0, 0, 0, 4);
    Frames(1);
    M().Play(2, -1, 0, 0, 3);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Stop 101", "Delete 101"}));
    ASSERT_EQ(M().seChannel, std::vector<int32_t>{4});
    // A delayed stop request of every channel.
    M().Play(2, -1, 2, 0, -1);
    // For an effect stop the third argument is a delay too: with 2, two updates pass and the third
    // one stops.
    Frames(2);
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Stop 102", "Delete 102"}));
    EXPECT_TRUE(M().seHandle.empty());
}

TEST_F(Play, StopSEAllStopsCachedAndOrphanedEffects) {
    M().Play(2, 0, 0, 0, 0);
    Frames(1);
    // PlayByName returns the slot that took the name, and Play then accepts that number as an
    // entry.
    const int32_t slot = M().PlayByName(2, 0, 0, 100, 100, 0, "SE/Cursor.ogg");
    M().Play(2, slot, 0, 0, 0);
    Frames(1);
    // The fake notes a Stop only for a handle in Playing, so 999 has to be put there by hand for
    // its stop to show.
    Playing.insert(999);
    M().orphanSeHandles.push_back(999);
    Take();
    M().StopSE(-1);
    const std::vector<std::string> calls = Take();
    EXPECT_TRUE(Has(calls, "Stop 100"));
    EXPECT_TRUE(Has(calls, "Stop 101"));
    EXPECT_TRUE(Has(calls, "Stop 999"));
    EXPECT_TRUE(M().orphanSeHandles.empty());
}

TEST_F(Play, FailedEffectIsDroppedNotQueuedAsStop) {
    M().Play(2, 0, 5, 0, 0);
    Frames(1);
    // The failed load must leave the queue at one element. The waiting effect then starts in
    // update 1 + 4 + 1 = 6, as its delay of 5 asks.
    FailLoads = 1;
    M().Play(2, 1, 0, 0, 7);  // fails to load
    EXPECT_EQ(M().seHandle.size(), 1u);
    Frames(4);
    // The waiting effect still sounds.
    EXPECT_TRUE(Has(Frames(1), "Play 100 1 1"));
}

TEST_F(Play, DelayedRepeatOfAChannelZeroEffectKeepsItsSound) {
    M().Play(2, 0, 0, 0, 0);
    // Both requests share handle 100, as channel 0 makes no duplicate. When the first one ends,
    // the cleanup has to leave the handle alone, or the second would have nothing to play in
    // update 1 + 1 + 9 = 11.
    M().Play(2, 0, 10, 0, 0);
    Frames(1);
    Playing.erase(100);
    const std::vector<std::string> first = Frames(1);
    EXPECT_FALSE(Has(first, "Delete 100"));
    EXPECT_EQ(M().Handle(2, 0), 100);
    EXPECT_TRUE(Has(Frames(9), "Play 100 1 1"));
}

TEST_F(Play, AmbientLevelOneWithSoundEffectMasterZero) {
    BuildDatabase({{"BGM/A.ogg"}}, {{"BGS/Wind.ogg", 1}}, {{"SE/Decide.ogg"}}, 10);
    Restart();
    GameScreenState.bgsMasterVolume = 50;
    GameScreenState.seMasterVolume = 0;
    M().Play(1, 0, 0, 0, -1);
    // 1 x 50 / 100 is 0.5, which is held at 1 instead of falling to silence. At the output 1 x 2.5
    // = 2.5 goes out as 2.
    EXPECT_EQ(M().bgsVolume, 1);
    M().Play(2, 0, 0, 0, -1);
    EXPECT_TRUE(M().seHandle.empty());
    Take();
    EXPECT_TRUE(Has(Frames(2), "Vol 100 2"));
}

TEST_F(Play, VolumeFactorFollowsTheDataVersion) {
    // The boundary lies between 210 and 211: a volume of 100 goes out as 100 x 1 before it and as
    // 100 x 2.5 after it.
    const struct {
        int version;
        std::string level;
    } cases[] = {{200, "Vol 100 100"}, {210, "Vol 100 100"}, {211, "Vol 100 250"}};
    for (const auto& c : cases) {
        SetVersion(c.version);
        Restart();
        M().Play(0, 0, 0, 0, -1);
        Take();
        EXPECT_TRUE(Has(Frames(2), c.level)) << c.version;
    }
}

TEST_F(Play, ChangeVolumeGlidesOverThreeFrames) {
    SetVersion(200);
    M().Play(0, 0, 0, 0, -1);
    Frames(3);
    M().ChangeVolume(0, 50);
    EXPECT_EQ(GameScreenState.nowPlayingBgmVolume, 50);
    // The new volume is recorded at once, but the first update still sends the old level and the
    // fourth reaches 50. Version 200 makes level and volume the same number.
    EXPECT_EQ(Frames(4), (std::vector<std::string>{"Vol 100 100", "Vol 100 82", "Vol 100 66", "Vol 100 50"}));
}

TEST_F(Play, ChangeMasterVolumeAppliesAtTheNextUpdate) {
    SetVersion(200);
    BuildDatabase({{"BGM/A.ogg", 80}}, {}, {}, 10);
    Restart();
    M().Play(0, 0, 0, 0, -1);
    Frames(3);
    M().ChangeMasterVolume(0, 50);
    // 80 x 50 / 100 = 40, sent whole in one update without the glide that ChangeVolume makes.
    EXPECT_EQ(M().bgmVolume, 40);
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 100 40"}));
}

TEST_F(Play, SetVolumeAtOnceCutsTheFade) {
    SetVersion(200);
    M().Play(0, 0, 0, 0, -1);
    Frames(3);
    M().Play(0, 1, 5, 0, -1);
    // Left alone, the fade of 5 would need several more updates. Setting the volume ends it, so a
    // single update brings the new music to its level and releases the old.
    M().SetVolumeAtOnce(0, GameSystemState.bgmEntryVolume);
    Take();
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Vol 100 0", "Vol 101 100", "Stop 100", "Delete 100"}));
}

TEST_F(Play, ChangeTempoScalesTheOriginalRate) {
    M().Play(0, 0, 0, 0, -1);
    Take();
    M().ChangeTempo(0, 50);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Freq 100 22050"}));
    EXPECT_EQ(M().bgmTempo, 50);
}

TEST_F(Play, MidiMusicPlaysThroughTheLibrary) {
    M().Play(0, 2, 0, 0, -1);
    // Entry 2 has the list id 3, one more than its number. The song starts at the silent -127 and
    // the updates raise it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"Midi.Volume -127", "Midi.Tempo 100",
                                                "Midi.Play 1 3 0 0 0"}));
    EXPECT_TRUE(M().bgmIsMidi);
    EXPECT_EQ(M().midiListId, 3);
    // Rising from silence, then at 100: (100 - 110) x 1.27.
    EXPECT_EQ(Frames(2), (std::vector<std::string>{"Midi.Volume -125", "Midi.Volume -12"}));
    // Volume 0 pauses, a rise resumes.
    M().ChangeVolume(0, 0);
    Frames(3);
    // The pause comes in the fourth update, when the glide has reached 0, and takes the place of a
    // volume call.
    EXPECT_EQ(Frames(1), (std::vector<std::string>{"Midi.Pause"}));
    EXPECT_TRUE(GameSystemState.midiPaused);
    M().ChangeVolume(0, 100);
    EXPECT_TRUE(Has(Frames(1), "Midi.Restart"));
    // Back to an ordinary file: the song stops.
    M().Play(0, 0, 0, 0, -1);
    EXPECT_TRUE(Has(Frames(2), "Midi.Stop 0"));
}

TEST_F(Play, MidiKeyShiftIsClamped) {
    BuildDatabase({{"BGM/Song.mid", 100, 100, 40}}, {}, {}, 10);
    Restart();
    M().Play(0, 0, 0, 1500, -1);
    // The key shift is the row's fourth value: 40 is limited to 24, while the start position 1500
    // passes unchanged.
    EXPECT_TRUE(Has(Take(), "Midi.Play 1 1 1500 0 24"));
}

// A message as the game shows it in one language.
struct InLanguage {
    int32_t language;
    const char* error;
};

TEST_F(Play, MissingMidiFileIsReportedOnceAndStaysSilent) {
    const InLanguage cases[] = {
        {0, "MIDI読み込みエラー|[初期化]MIDIファイル Type1-0:BGM/Gone.mid が見つかりません\n"},
        {1, "MIDI Read Error|[Initialize] Cannot locate MIDI file type 1-0:BGM/Gone.mid \n"},
    };
    for (const auto& c : cases) {
        MessageLanguage = c.language;
        BuildDatabase({{"BGM/Gone.mid"}}, {}, {}, 10);
        // Restart is not used here, because it runs LoadMidi and then clears Errors, which would
        // wipe a report made there. This way the report has to come out of Play.
        RestartGameSound();
        Errors.clear();
        Calls.clear();
        M().Play(0, 0, 0, 0, -1);
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0], c.error);
        EXPECT_EQ(M().MidiFlag(0), -1);
        EXPECT_TRUE(Take().empty());
    }
}

// Music at a by-name slot that holds no sound yet has nothing to play.
TEST_F(Play, MusicWithoutSoundDataIsReportedInTheGamesLanguage) {
    const InLanguage cases[] = {
        {0, "サウンドデータを正常に読み込めませんでした|"},
        {1, "The sound data could not be read correctly.|"},
    };
    for (const auto& c : cases) {
        MessageLanguage = c.language;
        Restart();
        Errors.clear();
        // BuildDatabase adds the by-name rows with empty names, so the entry exists but has no
        // sound behind it.
        M().Play(0, GameSystemState.byNameSlotStart[0], 0, 0, -1);
        EXPECT_EQ(Errors, std::vector<std::string>{c.error});
        EXPECT_EQ(GameScreenState.currentBgmEntry, -1);
    }
}

TEST_F(Play, MidiFlagOutsideItsTableReadsZeroAndGrowsOnWrite) {
    EXPECT_EQ(M().MidiFlag(500), 0);
    EXPECT_EQ(M().MidiFlag(-5), 0);
    M().Play(0, 500, 0, 0, -1);  // no such entry: nothing loads, nothing breaks
    EXPECT_EQ(GameScreenState.currentBgmEntry, -1);
    M().SetMidiFlag(500, 1);
    EXPECT_EQ(M().MidiFlag(500), 1);
    // Index 500 needs at least 501 elements; growing further is accepted as well.
    EXPECT_GE(M().bgmMidiFlag.size(), 501u);
}

TEST_F(Play, ChannelsSwitchedOffOnlyRecordTheEntry) {
    // With 1 the music makes no calls, with 2 the effects make none; the fixture's 3 lets both
    // sound.
    SoundPermission = 1;
    M().Play(0, 1, 0, 0, -1);
    EXPECT_EQ(GameScreenState.currentBgmEntry, 1);
    EXPECT_TRUE(Take().empty());
    // Loading reports success although the empty call list shows that nothing was loaded.
    EXPECT_TRUE(M().LoadSystemSound(0, 0));
    SoundPermission = 2;
    M().Play(2, 0, 0, 0, -1);
    EXPECT_TRUE(M().seHandle.empty());
    EXPECT_TRUE(M().LoadSystemSound(2, 0));
    EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace soundtest
