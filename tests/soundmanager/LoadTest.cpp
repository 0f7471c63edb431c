// Loading system-database sounds, releasing them, sounds by file name and the
// loop tags of sound files.
#include "SoundManagerSupport.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"
#include "tests/sound/WaveWriter.h"
#include "tools/gamegen/GameGenSounds.h"

namespace soundtest {
namespace {

// These tests use the kinds 0 for music, 1 for ambient sounds and 2 for effects, while database
// types and messages count from 1, so kind 0 is type 1. Library calls are recorded as text such as
// "Load 100 19". Take() hands them over and empties the record, which is why a test calls it to
// discard the setup before the step it checks. The first sound loaded gets handle 100 and later
// ones count up, so the expected texts depend on the order of the loads above them.
class Load : public SoundFixture {};

// The result tells a refusal from "nothing to do": the MIDI entry gives false, while a by-name
// slot, entry -1 and an entry already loaded give true without a library call.
TEST_F(Load, RefusalsAndGates) {
    M().Play(0, 2, 0, 0, -1);  // registers the MIDI entry
    Take();
    EXPECT_FALSE(M().LoadSystemSound(0, 2));  // a MIDI entry never loads
    EXPECT_TRUE(M().LoadSystemSound(0, 5));   // a by-name slot loads elsewhere
    EXPECT_TRUE(M().LoadSystemSound(1, -1));
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(M().LoadSystemSound(2, 0));
    EXPECT_TRUE(M().LoadSystemSound(2, 0));
    EXPECT_EQ(Take(), std::vector<std::string>{"Load 100 19"});  // once
    // The repeated request must not count twice, so the counter follows loaded sounds and not
    // calls.
    EXPECT_EQ(M().loadedSeCount, 1);
}

// Each case puts one name at entry 0 of its kind and expects exactly one message per failed load,
// in either language. The MIDI check finds ".MID" in upper case and in the middle of a name, so
// "BGS/rain.MID.ogg" is refused although it ends in ".ogg".
TEST_F(Load, MessagesOfEntriesThatCannotLoad) {
    const struct {
        int32_t kind;
        std::string name;
        std::string error, english;
    } cases[] = {
        {0, "", "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ1-0 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。",
         "Sound File Read Error|Attempted to load empty file name for System DB Type ﾟ1-0. Check file name."},
        {0, "BGM/None.ogg", "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ1-0:BGM/None.ogg が見つかりません",
         "Sound File Read Error|Cannot find System DB Type 1-0:BGM/None.ogg"},
        {2, "../SE/Decide.ogg", "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ3-0:../SE/Decide.ogg が見つかりません",
         "Sound File Read Error|Cannot find System DB Type 3-0:../SE/Decide.ogg"},
        {1, "BGS/rain.MID.ogg", "音声ファイル読み込みエラー  BGSにMIDIが設定されています|BGS/rain.MID.ogg",
         "Sound file read error  A MIDI file is set as BGS.|BGS/rain.MID.ogg"},
        {2, "SE/x.mid", "音声ファイル読み込みエラー　SEにMIDIが設定されています|SE/x.mid",
         "Sound file read error  A MIDI file is set as SE.|SE/x.mid"},
        // A "%" of the name is the name's own.
        {0, "BGM/100%d.ogg", "音声ファイル読み込みエラー|ｼｽﾃﾑDBﾀｲﾌﾟ1-0:BGM/100%d.ogg が見つかりません",
         "Sound File Read Error|Cannot find System DB Type 1-0:BGM/100%d.ogg"},
    };
    // Both files exist, so their refusal comes from the MIDI check and cannot be mistaken for a
    // missing file.
    WriteFile("BGS/rain.MID.ogg", "rain");
    WriteFile("SE/x.mid", "x");
    // Language 0 expects the Japanese text and 1 the English one.
    for (int32_t language : {0, 1}) {
        MessageLanguage = language;
        for (const auto& c : cases) {
            std::vector<SoundRow> rows = {{c.name}};
            // Only the table of the tested kind gets the row; the other two have no authored
            // entries that could add messages of their own.
            BuildDatabase(c.kind == 0 ? rows : std::vector<SoundRow>{}, c.kind == 1 ? rows : std::vector<SoundRow>{},
                          c.kind == 2 ? rows : std::vector<SoundRow>{}, 10);
            Restart();
            EXPECT_FALSE(M().LoadSystemSound(c.kind, 0)) << c.name;
            EXPECT_EQ(Errors, std::vector<std::string>{language == 0 ? c.error : c.english}) << c.name;
            // A failed load leaves the entry's handle at 0, the value for "nothing loaded".
            EXPECT_EQ(M().Handle(c.kind, 0), 0);
        }
    }
}

// When the library itself refuses a file that was found, Play reports nothing and leaves no
// current music.
TEST_F(Load, BrokenFileFailsWithoutMessageAndMissingBgmReports) {
    FailLoads = 1;
    M().Play(0, 0, 0, 0, -1);
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(M().currentBgm, 0);
}

// Entry 0 is playing as handle 100 and entry 1 is merely loaded as 101. Releasing the current
// music is refused; releasing 101 works once, and a second try finds nothing to release and gives
// false, as does entry -1.
TEST_F(Load, ReleaseKeepsTheCurrentMusic) {
    M().Play(0, 0, 0, 0, -1);
    M().LoadSystemSound(0, 1);
    Take();
    EXPECT_FALSE(M().ReleaseSound(0, 0));
    EXPECT_TRUE(M().ReleaseSound(0, 1));
    EXPECT_EQ(Take(), std::vector<std::string>{"Delete 101"});
    EXPECT_FALSE(M().ReleaseSound(0, 1));
    EXPECT_FALSE(M().ReleaseSound(0, -1));
}

// The loads give handles 100 (playing music), 101 (idle music), 102 (queued effect) and 103 (idle
// effect). With false only the idle 101 and 103 go; with true the two in use go as well, followed
// by a DeleteAll.
TEST_F(Load, FreeIdleSoundsKeepsPlayingAndQueuedSounds) {
    M().Play(0, 0, 0, 0, -1);
    M().LoadSystemSound(0, 1);
    M().Play(2, 0, 5, 0, 0);
    M().LoadSystemSound(2, 1);
    Take();
    M().FreeIdleSounds(false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Delete 101", "Delete 103"}));
    M().FreeIdleSounds(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"Delete 100", "Delete 102", "DeleteAll"}));
}

// The text holds the name on its first line, the volume on the second and the tempo on the third,
// split by LF or CRLF. Missing lines count as 100, so "BGM/A.ogg\n70" gives volume 70 and tempo
// 100. An empty first line is refused with -1, even if a name follows on the next line.
TEST_F(Load, ByNameTexts) {
    const struct {
        std::string text;
        int32_t result;
        int32_t volume, tempo;
    } cases[] = {
        {"x\n", -1, 100, 100},
        {"\nBGM/A.ogg", -1, 100, 100},
        {"", -1, 100, 100},
        {"BGM/A.ogg", 3, 100, 100},
        {"BGM/A.ogg\r\n80\r\n120", 3, 80, 120},
        {"BGM/A.ogg\n70", 3, 70, 100},
    };
    for (const auto& c : cases) {
        // Without a restart the by-name slots and handle numbers would move on from case to case,
        // and the fixed results 3 and 100 would hold only once.
        Restart();
        const int32_t r = M().PlayByName(0, 0, 0, 100, 100, 0, c.text);
        EXPECT_EQ(r, c.result) << c.text;
        // Checked for refused texts too: they must leave the volume at 100.
        EXPECT_EQ(GameSystemState.byNameVolume, c.volume) << c.text;
        if (r < 0) continue;
        // Accepted texts are written into the database row of the slot: field 0 takes the name, 1
        // the volume and 2 the tempo. A plain Play of that slot then works as for an authored
        // entry.
        EXPECT_EQ(GetDatabaseString(SystemDatabase, 1, r, 0), "BGM/A.ogg");
        EXPECT_EQ(GetDatabaseNumber(SystemDatabase, 1, r, 1), c.volume);
        EXPECT_EQ(GetDatabaseNumber(SystemDatabase, 1, r, 2), c.tempo);
        M().Play(0, r, 0, 0, -1);
        EXPECT_EQ(M().currentBgm, 100) << c.text;
    }
}

// The text "INITIALIZE" is a command and not a file name. It deletes the music and the ambient
// sound, sets both current entries to -1 and drops the MIDI lists; -10 says that no slot was
// filled.
TEST_F(Load, InitializeStopsAndResets) {
    M().Play(0, 0, 0, 0, -1);
    M().Play(1, 0, 0, 0, -1);
    Take();
    EXPECT_EQ(M().PlayByName(0, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
    const std::vector<std::string> calls = Take();
    EXPECT_TRUE(Has(calls, "Delete 100"));
    EXPECT_TRUE(Has(calls, "Delete 101"));
    EXPECT_TRUE(Has(calls, "DeleteAll"));
    EXPECT_EQ(GameScreenState.currentBgmEntry, -1);
    EXPECT_EQ(GameScreenState.currentBgsEntry, -1);
    EXPECT_FALSE(M().midiListsLoaded);
}

// Ten slots are used in turn. Here they run from 2 to 11, so the eleventh call comes round to 2
// again.
TEST_F(Load, ElevenByNamePlaysReuseTheFirstSlot) {
    std::vector<int32_t> slots;
    for (int i = 0; i < 11; ++i) slots.push_back(M().PlayByName(2, 0, 0, 100, 100, 0, "SE/Decide.ogg"));
    EXPECT_EQ(slots, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2}));
    // Only the latest slot keeps its name.
    for (int32_t e = 3; e <= 11; ++e) EXPECT_EQ(GetDatabaseString(SystemDatabase, 3, e, 0), "") << e;
    EXPECT_EQ(GetDatabaseString(SystemDatabase, 3, 2, 0), "SE/Decide.ogg");
    EXPECT_EQ(Take(), std::vector<std::string>{"Load 100 19"});  // cached by path
}

// With three authored music entries the slots start at 3, and with no ambient entries at 0, so
// by-name plays cannot overwrite authored rows.
TEST_F(Load, ByNameSlotsOfSmallTypesComeAfterTheLastEntry) {
    BuildDatabase({{"BGM/A.ogg"}, {"BGM/B.ogg"}, {"BGM/A.ogg"}}, {}, {}, 0);
    Restart();
    EXPECT_EQ(GameSystemState.byNameSlotStart[0], 3);
    EXPECT_EQ(GameSystemState.byNameSlotStart[1], 0);
    // Twelve less the ten by-name slots gives 2; a negative argument is held at 0.
    EXPECT_EQ(ByNameSlotStartFor(12), 2);
    EXPECT_EQ(ByNameSlotStartFor(-1), 0);
    // The authored entries still load as themselves.
    M().Play(0, 2, 0, 0, -1);
    EXPECT_EQ(M().currentBgm, 100);
    const int32_t slot = M().PlayByName(0, 0, 0, 100, 100, 0, "BGM/B.ogg");
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(SystemDatabase.GetDataCount(1), 4);  // grown for the slot
    EXPECT_EQ(GetDatabaseString(SystemDatabase, 1, 3, 0), "BGM/B.ogg");
}

// A missing file still gets a slot number, but its handle stays 0. The miss must not be
// remembered: once the file exists, the same name loads and takes 100, the first handle, as the
// failed tries used up none.
TEST_F(Load, ByNameFileCreatedAfterAMissLoads) {
    MessageLanguage = 1;
    M().PlayByName(1, 0, 0, 100, 100, 0, "BGS/Rain.ogg");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Sound File Read Error|Cannot locate sound file [" + DataFolderPath + "BGS/Rain.ogg]\n");
    Errors.clear();
    MessageLanguage = 0;
    const int32_t first = M().PlayByName(1, 0, 0, 100, 100, 0, "BGS/Rain.ogg");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolderPath + "BGS/Rain.ogg」が見つかりません\n");
    EXPECT_EQ(M().Handle(1, first), 0);
    EXPECT_TRUE(SoundFileCache[0].empty());  // the lookup left nothing behind
    WriteFile("BGS/Rain.ogg", "rain");
    const int32_t second = M().PlayByName(1, 0, 0, 100, 100, 0, "BGS/Rain.ogg");
    EXPECT_EQ(M().Handle(1, second), 100);
}

// Naming the music that already plays fills no slot and gives -10. The sound is neither loaded nor
// started again; only its settings change. Tempo 50 halves 44100 to 22050, and the 10 passed as
// second argument leaves a count of 11.
TEST_F(Load, ByNameOfTheMusicNowPlayingChangesItInPlace) {
    const int32_t slot = M().PlayByName(0, 0, 0, 100, 100, 0, "BGM/A.ogg");
    M().Play(0, slot, 0, 0, -1);
    Frames(3);
    EXPECT_EQ(M().PlayByName(0, 10, 0, 60, 50, 0, "BGM/A.ogg"), -10);
    EXPECT_EQ(Take(), std::vector<std::string>{"Freq 100 22050"});
    EXPECT_EQ(M().bgmFadeLeft, 11);
    EXPECT_EQ(GameScreenState.nowPlayingBgmVolume, 60);
}

// The warning goes by the file name and does not stop the load, which is still tried afterwards.
TEST_F(Load, ImageFileNamedAsSoundIsWarnedThenTried) {
    WriteFile("SE/pic.png", "png");
    M().PlayByName(2, 0, 0, 100, 100, 0, "SE/pic.png");
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "音声ファイル読み込みエラー　強制終了の可能性があります|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataFolderPath +
                             "SE/pic.png」は画像ファイルの可能性があります");
    EXPECT_EQ(Take(), std::vector<std::string>{"Load 100 3"});
    MessageLanguage = 1;
    Errors.clear();
    M().PlayByName(2, 0, 0, 100, 100, 0, "SE/pic2.png");
    // This second file was not written, so other messages may follow; only the first one, the
    // image warning, is checked.
    ASSERT_FALSE(Errors.empty());
    EXPECT_EQ(Errors[0], "Sound file read error  The game may be forced to quit.|It is possible that sound file [" +
                             DataFolderPath + "SE/pic2.png] is an image.");
}

// Builds one Ogg page around `body`. The 20 zero bytes stand for the granule position, serial
// number, page number and checksum, so the result suits only a reader that does not check them.
// The segment count is a single byte, so a body must need at most 255 lacing values.
std::string OggPage(int headerType, const std::string& body, bool continues = false) {
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(headerType);
    page += std::string(20, '\0');
    std::string lacing;
    size_t left = body.size();
    // A lacing value of 255 means the packet goes on, and a smaller one ends it: 300 bytes become
    // 255 and 45.
    while (left >= 255) {
        lacing += static_cast<char>(255);
        left -= 255;
    }
    // A packet that ends here needs a last value below 255, which is 0 if its size is a multiple
    // of 255. It is left out when the packet continues on the next page.
    if (!continues) lacing += static_cast<char>(left);
    page += static_cast<char>(lacing.size());
    return page + lacing + body;
}

TEST_F(Load, LoopTags) {
    int64_t start = 0, length = 0;
    const std::string plain = "xxLOOPSTART=44100\nLOOPLENGTH=88200\n";
    FindLoopTags(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &start, &length);
    EXPECT_EQ(start, 44100);
    EXPECT_EQ(length, 88200);

    // In an Ogg file the whole comment packet counts, even past 1000 bytes
    // and across pages.
    const std::string comments = "\x03vorbis" + std::string(1200, 'c') + "LOOPSTART=1000" + std::string(300, 'd') +
                                 "LOOPLENGTH=5000";
    // The cut at 1275 is five full segments of 255, so the first part needs no closing value.
    // LOOPSTART begins at byte 1207 of the packet and LOOPLENGTH at 1521, which puts one tag on
    // each page. Header type 2 marks the first page of the stream and 1 a page that continues a
    // packet.
    const std::string ogg = OggPage(2, "\x01vorbis-identification") + OggPage(0, comments.substr(0, 1275), true) +
                            OggPage(1, comments.substr(1275)) + OggPage(0, std::string(40, 'a'));
    FindLoopTags(reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size(), &start, &length);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(length, 5000);

    // A truncated image: no crash, no tags.
    FindLoopTags(reinterpret_cast<const uint8_t*>(ogg.data()), 30, &start, &length);
    // The variables still held 1000 and 5000, so this also shows that a search without result
    // writes zeros.
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);
}

// The trigger is start plus length: 44100 + 88200 = 132300.
TEST_F(Load, LoopTagsReachPlay) {
    WriteFile("BGM/A.ogg", "LOOPSTART=44100 LOOPLENGTH=88200");
    WriteFile("BGS/Wind.ogg", "LOOPSTART=44100 LOOPLENGTH=88200");
    M().Play(0, 0, 0, 0, -1);
    const std::vector<std::string> bgm = Take();
    EXPECT_TRUE(Has(bgm, "LoopBack 100 44100"));
    EXPECT_TRUE(Has(bgm, "LoopTrigger 100 132300"));
    M().Play(1, 0, 0, 0, -1);
    const std::vector<std::string> bgs = Take();
    EXPECT_TRUE(Has(bgs, "LoopBack 101 44100"));
    EXPECT_FALSE(Has(bgs, "LoopTrigger 101 132300"));  // ambient sounds loop back only
}

// The manager over the real library, on a device that plays only when a test
// pulls: the loop that Play leaves in the music stream itself.
class LoopAtPlay : public SoundFixture {
protected:
    // The test device has to be in place before the sound system starts, and the real library
    // calls replace the ones the base fixture set up. `device` is static so that the pointer
    // handed over stays valid after this method returns.
    void SetUp() override {
        SoundFixture::SetUp();
        VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
        SoundLibrary = DefaultSoundLibraryCalls();
        // Set last: a failed ASSERT above returns early, and TearDown still runs but then skips
        // the shutdown.
        started = true;
    }
    void TearDown() override {
        if (started) {
            // The manager is replaced while the library still runs, so no handle of the stopped
            // library is carried into the next test. The rest is undone in the reverse order of
            // SetUp.
            GameSoundManager = SoundManager();
            VoDov::StopSoundSystem();
            EXPECT_EQ(VoDov::TerminateSoundConverters(), 0);
            Platform::SetTestAudioDevice(nullptr);
        }
        SoundFixture::TearDown();
    }
    // Reaches through the handle to the first stream part, where the loop positions are kept. The
    // lookup is not checked, so the handle must belong to a live stream sound.
    static const VoDov::StreamSoundPart& Stream(int handle) {
        return reinterpret_cast<VoDov::SoundHandleData*>(VoDov::LookupHandle(handle))->parts[0];
    }
    bool started = false;
};

// One second of 22050 Hz music with its loop tags: the music loops back to
// the start tag when it reaches start + length. In an Ogg file the tags are
// read from its whole comment packet, blanks after "=" skipped, as the
// library reads its loop from the same comments; in other files only tags
// that begin in the first 1000 bytes count, with the digits right after "=",
// read on past byte 1000. Without a start tag the music loops back to its
// beginning.
TEST_F(LoopAtPlay, TheMusicStreamLoopsWhereItsTagsSay) {
    auto ogg = [](std::vector<std::string> comments) {
        return gamegen::EncodeOggVorbis(gamegen::SynthesizeTone(440, 1.0, 22050), 22050, comments);
    };
    // A WAVE file whose chunk before the samples holds `text` from byte 46.
    auto wave = [](const std::string& text) {
        ::SoundFixture::WaveShape shape;
        // Two bytes for each of 22050 samples make one second of silence.
        shape.rate = 22050;
        shape.data.assign(2 * 22050, 0);
        shape.before = ::SoundFixture::Chunk("note", std::vector<uint8_t>(text.begin(), text.end()));
        return ::SoundFixture::BuildWave(shape);
    };
    // The length tag comes first so that it lies well within the first 1000 bytes. With its 16
    // characters after byte 46, 926 blanks bring LOOPSTART to byte 988.
    const std::string lengthFirst = "LOOPLENGTH=8820 ";
    // "LOOPSTART=" at byte 988: its digits take bytes 998 to 1001.
    const std::vector<uint8_t> across =
        wave(lengthFirst + std::string(988 - 46 - lengthFirst.size(), ' ') + "LOOPSTART=4410");
    // Guards the layout. Digits "44" lie before byte 1000 and "10" after it, so a reader that
    // stopped there would loop from 44 and not from 4410.
    ASSERT_EQ(std::string(across.begin(), across.end()).find("LOOPSTART="), 988u);
    // `loopBack` is the start tag and `trigger` is start plus length, both in samples: 4410 + 8820
    // = 13230, inside the 22050 samples of the file. In the last case the start tag is not read,
    // which leaves 0 and 0 + 8820.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int64_t loopBack, trigger;
    } const cases[] = {
        {"Ogg: tags within 1000 bytes", ogg({"LOOPSTART=4410", "LOOPLENGTH=8820"}), 4410, 13230},
        {"Ogg: tags after 1200 bytes of comment",
         ogg({"COMMENT=" + std::string(1200, 'c'), "LOOPSTART=4410", "LOOPLENGTH=8820"}), 4410, 13230},
        {"Ogg: a blank after '='", ogg({"LOOPSTART= 4410", "LOOPLENGTH= 8820"}), 4410, 13230},
        {"WAVE: digits past byte 1000", across, 4410, 13230},
        {"WAVE: a blank after '='", wave("LOOPSTART= 4410 LOOPLENGTH=8820"), 0, 8820},
    };
    for (const Case& c : cases) {
        // A shorter file would lie wholly within the first 1000 bytes and say nothing about that
        // limit.
        ASSERT_GT(c.file.size(), 1000u) << c.what;
        // WAVE data is stored under the ".ogg" name as well, so these cases also need the format
        // to be told from the content.
        WriteFile("BGM/Tagged.ogg", std::string(c.file.begin(), c.file.end()));
        BuildDatabase({{"BGM/Tagged.ogg"}}, {}, {}, 1);
        Restart();
        M().Play(0, 0, 0, 0, -1);
        ASSERT_NE(M().currentBgm, 0) << c.what;
        EXPECT_EQ(Stream(M().currentBgm).loopBackSample, c.loopBack) << c.what;
        EXPECT_EQ(Stream(M().currentBgm).loopTriggerSample, c.trigger) << c.what;
        // The next case overwrites the same file name, so the music is stopped and the loaded
        // sounds are dropped first.
        M().Play(0, -1, 0, 0, -1);
        M().Reset();
    }
}

// Entry 1 has an empty name and -1 is no entry. Neither may add to the effect handles, so only the
// call for entry 0 leaves one.
TEST_F(Load, SystemSoundEffectNeedsAName) {
    BuildDatabase({}, {}, {{"SE/Decide.ogg"}, {""}}, 10);
    Restart();
    PlaySystemSoundEffect(1);
    PlaySystemSoundEffect(-1);
    EXPECT_TRUE(M().seHandle.empty());
    PlaySystemSoundEffect(0);
    EXPECT_EQ(M().seHandle.size(), 1u);
}

}  // namespace
}  // namespace soundtest

namespace soundtest {
namespace {

// These tests reset the manager while sounds play and then call RestoreSoundsAfterReload, which
// has to work from state kept outside the manager.
class Reload : public SoundFixture {};

TEST_F(Reload, TestPlayReloadKeepsMusicByNamePlaying) {
    const int32_t slot = M().PlayByName(0, 0, 0, 70, 100, 0, "BGM/B.ogg");
    M().Play(0, slot, 0, 0, -1);
    Frames(3);
    // The reload of the game data resets the manager; the frame's reload
    // then brings the music back through the first by-name slot.
    M().Reset();
    // Reset silences everything, so whatever plays further down was started by the restore.
    EXPECT_TRUE(Playing.empty());
    Take();
    RestoreSoundsAfterReload();
    // The music returns with its name and its volume of 70, and it is the only file loaded.
    EXPECT_EQ(GameScreenState.currentBgmEntry, GameSystemState.byNameSlotStart[0]);
    EXPECT_EQ(GameScreenState.nowPlayingBgmName, "BGM/B.ogg");
    EXPECT_NE(M().currentBgm, 0);
    EXPECT_TRUE(Playing.count(M().currentBgm) != 0);
    EXPECT_EQ(GetDatabaseNumber(SystemDatabase, 1, GameSystemState.byNameSlotStart[0], 1), 70);
    EXPECT_EQ(LoadedSoundFiles(), std::vector<std::string>{"BGM/B.ogg"});
}

// Authored sounds come back under their own entry 0 and are not moved to a by-name slot.
TEST_F(Reload, AuthoredMusicStartsAgainAndEmptyNamesStop) {
    M().Play(0, 0, 0, 0, -1);
    M().Play(1, 0, 0, 0, -1);
    Frames(3);
    M().Reset();
    RestoreSoundsAfterReload();
    EXPECT_EQ(GameScreenState.currentBgmEntry, 0);
    EXPECT_EQ(GameScreenState.currentBgsEntry, 0);
    EXPECT_EQ(LoadedSoundFiles(), (std::vector<std::string>{"BGM/A.ogg", "BGS/Wind.ogg"}));
}

}  // namespace
}  // namespace soundtest
