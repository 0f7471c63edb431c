// The string operation command: operations, tokens, files and refusals.
#include <filesystem>
#include <fstream>
#include <string>

#include "../interpreter/Harness.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Tileset.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/PictureRecord.h"
#include "game/screen/Pictures.h"

namespace {

using StringOperation = InterpreterTest;

constexpr int32_t kStr = 3000000;
constexpr int32_t kVar = 2000000;

// Writes the bytes unchanged, without line end conversion, and makes missing folders first because
// a stream does not. A bare name such as "present.txt" has an empty parent path, for which "." is
// used. The file is closed when the statement ends and can be read at once.
void WriteDisk(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Wraps command 122. The third value of the command holds the options: the lowest digit says where
// the source comes from, 0x10 makes the target indirect, and the higher digits pick the operation.
class StringFixture : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The tests' literals are UTF-8 bytes, so both character set settings are put in place
        // before a command runs.
        GameBasicData.utf8Flag = 1;
        DataCharacterSet = 1;
        GameFolder.clear();
    }
    // Runs one code-122 command and returns string variable n.
    std::string Run(int32_t options, const std::string& source, int32_t target = 1,
                    std::vector<std::string> extra = {}, int32_t arg3 = 0, int32_t arg4 = 0) {
        // The source goes first in the string list and any extra strings follow, such as the
        // replacement text of operation 0x900.
        std::vector<std::string> strings{source};
        strings.insert(strings.end(), extra.begin(), extra.end());
        StartMain(CommandListBuilder().Add({122, kStr + target, options, arg3, arg4}, strings).Build());
        RunFrame();
        // An operation that leaves its target alone returns the old text here, so callers put a
        // known text such as "keep" there first.
        return Str(target);
    }
    void SetStr(int32_t n, const std::string& text) { GameVariables->stringVariables[n] = text; }
};

TEST_F(StringFixture, OperationsOnLiteralSourceAndTarget) {
    struct Case {
        int32_t op;
        const char* target;
        const char* source;
        const char* replacement;
        const char* expected;
    };
    // Removal (0x800) repeats until nothing matches: "aabb" becomes "ab" and then "". Replacement
    // (0x900) does not look again at what it inserted, so "aaa" with "a" to "aa" stops at six
    // letters. An empty search text removes nothing in 0x800 but counts as not found in 0xB00. The
    // literal "a\x01\x02\x01" "b" is split because b would otherwise be read as a further hex
    // digit of the escape.
    const Case cases[] = {
        {0x000, "old", "abc", "", "abc"},
        {0x100, "x", "y", "", "xy"},
        {0xF00, "x", "y", "", "xy"},
        {0x200, "old", "a\r\nb\nc", "", "a"},
        {0x200, "old", "single", "", "single"},
        {0x800, "aabb", "ab", "", ""},
        {0x800, "abc", "", "", "abc"},
        {0x900, "aaa", "a", "aa", "aaaaaa"},
        {0xA00, "key=val", "=", "", "key"},
        {0xB00, "key=val", "=", "", "val"},
        {0xA00, "key=val", "#", "", "<<NotFound>>"},
        {0xB00, "key=val", "", "", "<<NotFound>>"},
        {0xC00, "old", "c", "", "c"},
        {0x40000, "old", "a\x01\x02\x01" "b", "", "ab"},
        {0x40200, "old", "z", "", "z"},
    };
    for (const Case& c : cases) {
        SetUp();
        SetStr(1, c.target);
        EXPECT_EQ(Run(c.op, c.source, 1, {c.replacement}), c.expected) << std::hex << c.op << " " << c.target;
    }
}

TEST_F(StringFixture, CutsWriteTheRestBackToTheSource) {
    struct Case {
        int32_t op;
        const char* source;
        const char* taken;
        const char* rest;
    };
    // 0x300 cuts the first line, 0x400 the first character and 0x40100 the last one. A character
    // is cut whole: three bytes for a kana, and \x01\x02\x01 as one unit. Cutting a line also
    // turns the remaining CR LF pairs into LF, so "a\r\nb\r\nc" leaves "b\nc".
    const Case cases[] = {
        {0x300, "a\r\nb\r\nc", "a", "b\nc"},
        {0x300, "only", "only", ""},
        {0x400, "", "", ""},
        {0x400, "\xE3\x81\x82\xE3\x81\x84", "\xE3\x81\x82", "\xE3\x81\x84"},
        {0x400, "\x01\x02\x01xy", "\x01\x02\x01", "xy"},
        {0x40100, "abc", "c", "ab"},
        {0x40100, "a\xE3\x81\x82", "\xE3\x81\x82", "a"},
    };
    for (const Case& c : cases) {
        // Kind 1 names the source string directly in the third argument. Kind 2 names variable 5,
        // whose value 3000002 leads to the same string 2, so both must cut the same text.
        for (int kind : {1, 2}) {
            SetUp();
            SetStr(2, c.source);
            SetVar(5, kStr + 2);
            int32_t arg3 = kind == 1 ? kStr + 2 : kVar + 5;
            EXPECT_EQ(Run(c.op | kind, "", 1, {}, arg3), c.taken) << std::hex << c.op << " kind " << kind;
            EXPECT_EQ(Str(2), c.rest) << std::hex << c.op << " kind " << kind;
        }
    }
}

TEST_F(StringFixture, IntegerTargetTakesTheLeadingNumber) {
    for (auto [text, number] : {std::pair{"12abc", 12}, {"abc", 0}, {"-7", -7}}) {
        SetUp();
        // A start value of 99 shows that "abc" really stores 0 rather than leaving the variable
        // alone.
        SetVar(3, 99);
        StartMain(CommandListBuilder().Add({122, kVar + 3, 0, 0}, {text}).Build());
        RunFrame();
        EXPECT_EQ(Var(3), number) << text;
    }
}

// With option 0x10 the value of variable 4, 3000006, is taken as the target, so string 6 gets the
// text and variable 4 keeps its number.
TEST_F(StringFixture, IndirectTargetNamesTheRealTarget) {
    SetVar(4, kStr + 6);
    StartMain(CommandListBuilder().Add({122, kVar + 4, 0x10, 0}, {"there"}).Build());
    RunFrame();
    EXPECT_EQ(Str(6), "there");
    EXPECT_EQ(Var(4), kStr + 6);
}

TEST_F(StringFixture, TokensAnswerFromTheGameState) {
    // The game's list still names the first tileset's image after a change:
    // the token reads the map's own copy.
    TilesetList.assign(1, Tileset{});
    TilesetList[0].imageNames[0] = "MapChip/base.png";
    CurrentMap.tilesets.assign(2, Tileset{});
    CurrentMap.tilesets[0].imageNames[0] = "MapChip/base.png";
    // The game's list has just one entry, so this name can be found only in the map's copy.
    CurrentMap.tilesets[1].imageNames[0] = "MapChip/second.png";
    CurrentMap.tilesets[1].imageNames[31] = "MapChip/last.png";
    // The id a name gives is its index in this table, here 2.
    CommonEventTable.resize(3);
    CommonEventTable[2].name = "Shop";
    // Nine events give ids 0 to 8, so 9 and 77 in the cases below have no event.
    SetMapEvents(1, std::vector<std::vector<EventCommand>>(9));
    // A copied event keeps its name: the later of two "Door"s is found.
    CurrentMap.data.events[3].name = "Door";
    CurrentMap.data.events[8].name = "Door";
    CurrentMap.SetupLoadedMap();
    // Event 0 shows tile 5; event 1 a graphic with two overlays, the first
    // left empty; event 2 a graphic alone.
    CurrentMap.events[0].graphicNumber = 5;
    CurrentMap.events[1].SetGraphic("CharaChip/Hero.png");
    CurrentMap.events[1].SetOverlayGraphics("Over/Hat.png", 2);
    CurrentMap.events[2].SetGraphic("CharaChip/Cat.png");
    PictureRecord text, image, gone;
    text.number = 3;
    text.isString = true;
    text.text.text = "Hello";
    image.number = 7;
    image.sourceName = "Picture/Sun.png";
    gone.number = 9;
    gone.sourceName = "Picture/Moon.png";
    // The record stays in the list but is marked as removed, and its token must answer as for
    // picture 4, which has no record.
    gone.removed = true;
    GamePictures.Clear(false);
    for (PictureRecord* p : {&text, &image, &gone}) GamePictures.records.push_back(std::move(*p));
    // The records were pushed straight into the list, so the index has to be rebuilt before
    // pictures are looked up by number.
    GamePictures.RebuildPictureIndex();
    WriteDisk("present.txt", "here");
    struct Case {
        const char* source;
        const char* expected;
    };
    // Tileset images are numbered 0 to 31, so 32 and -1 are not found. Tile 5 answers as 37, which
    // is 32 more. The empty line between Hero.png and Hat.png is the empty first overlay. The
    // width 4 is 2 for "ab" plus 2 for the wide kana, with nothing for the line break. An unknown
    // token gives the same answer as a missing file.
    const Case cases[] = {
        {"<<GET_TILE_FILENAME>>0", "MapChip/base.png"},
        {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
        {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>Shop", "2"},
        {"<<GET_COMMONEVENT_ID_FROM_NAME>>None", "<<NotFound>>"},
        {"<<GET_SOUNDTIME>>Sound/None.ogg", "-1"},
        {"<<GET_FILE_EXIST>>present.txt", "1"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>ev2", "2"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>ev9", "<<NotFound>>"},
        {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", "8"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>1", "ev1"},
        {"<<GET_MAPEVENT_NAME_FROM_ID>>77", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>9", "<<NotFound>>"},
        {"<<GET_MAPEV_FILENAME>>0", "<TILE>37"},
        {"<<GET_MAPEV_FILENAME>>1", "CharaChip/Hero.png\n\nOver/Hat.png"},
        {"<<GET_MAPEV_FILENAME>>2", "CharaChip/Cat.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>3", "Hello"},
        {"<<GET_FILENAME_FROM_PICTURE>>7", "Picture/Sun.png"},
        {"<<GET_FILENAME_FROM_PICTURE>>9", "<<NotFound>>"},
        {"<<GET_FILENAME_FROM_PICTURE>>4", "<<NotFound>>"},
        {"<<GET_STRING_WIDTH_COUNT>>ab\r\n\xE3\x81\x82", "4"},
        {"<<GET_FILE_EXIST>>no_such_file.txt", "0"},
        {"<<UNKNOWN>>", "<NoFile>"},
    };
    for (const Case& c : cases) {
        SetStr(1, "before");
        EXPECT_EQ(Run(0x500, c.source), c.expected) << c.source;
    }
    // Change the tileset to the second one, then ask again.
    const Case afterChange[] = {
        {"<<GET_TILE_FILENAME>>0", "MapChip/second.png"},
        {"<<GET_TILE_FILENAME>>31", "MapChip/last.png"},
    };
    for (const Case& c : afterChange) {
        // Command 241 makes tileset 1 the current one. Repeating it for the second row selects the
        // same tileset again.
        StartMain(CommandListBuilder().Add({241, 1}).Build());
        RunFrame();
        SetStr(1, "before");
        EXPECT_EQ(Run(0x500, c.source), c.expected) << c.source;
    }
    // The picture list is global and the file lies in the shared work folder, so both are cleared
    // for the tests that follow.
    GamePictures.Clear(false);
    std::filesystem::remove("present.txt");
}

TEST_F(StringFixture, TextFilesReadWithTheirCodePageRules) {
    WriteDisk("cmds2/bom.txt", "\xEF\xBB\xBFutf8 \xE3\x81\x82");
    WriteDisk("cmds2/sjis.txt", "\x82\xA0" "x");  // code page 932 "あx"
    // The length 8 is needed, since a string built from the bare literal would end at the zero
    // byte and "rest" would never reach the disk.
    WriteDisk("cmds2/zero.txt", std::string("cut\0rest", 8));
    WriteDisk("cmds2/plain.txt", "caf\xC3\xA9");
    struct Case {
        const char* name;
        int32_t arg4;
        const char* expected;
    };
    // The byte order mark is dropped, and the bytes 82 A0 come back as UTF-8 whichever value the
    // fourth argument has. Text stops at a zero byte, which leaves "cut". A backslash in the name
    // works as a folder separator.
    const Case cases[] = {
        {"cmds2/bom.txt", 0, "utf8 \xE3\x81\x82"},
        {"cmds2/bom.txt", 1, "utf8 \xE3\x81\x82"},
        {"cmds2/sjis.txt", 0, "\xE3\x81\x82x"},
        {"cmds2/sjis.txt", 1, "\xE3\x81\x82x"},
        {"cmds2/zero.txt", 0, "cut"},
        {"cmds2/plain.txt", 0, "caf\xC3\xA9"},
        {"cmds2\\plain.txt", 0, "caf\xC3\xA9"},
        {"cmds2/missing.txt", 0, "<NoFile>"},
    };
    for (const Case& c : cases) {
        SetStr(1, "");
        EXPECT_EQ(Run(0x500, c.name, 1, {}, 0, c.arg4), c.expected) << c.name << " " << c.arg4;
    }
    EXPECT_EQ(Run(0x500, "<<GET_FILE_EXIST>>cmds2/plain.txt"), "1");
    // 0xE00 gives the file as Base64: the five bytes of "café" make eight characters, the last one
    // padding.
    EXPECT_EQ(Run(0xE00, "cmds2/plain.txt"), "Y2Fmw6k=");
    EXPECT_EQ(Run(0xE00, "cmds2/missing.txt"), "<NoFile>");

    // An empty name is a file that cannot be opened, in test play too: the
    // text target gets "<NoFile>", an integer target 0, and no box is shown.
    for (bool testPlay : {false, true}) {
        for (int32_t op : {0x500, 0xE00}) {
            SetUp();
            TestPlayFlag = testPlay;
            SetStr(1, "before");
            EXPECT_EQ(Run(op, ""), "<NoFile>") << std::hex << op << " test play " << testPlay;
            // The 7 makes sure that the 0 expected below was written by the command.
            SetVar(1, 7);
            StartMain(CommandListBuilder().Add({122, kVar + 1, op}, {""}).Build());
            RunFrame();
            EXPECT_EQ(Var(1), 0) << std::hex << op << " test play " << testPlay;
            EXPECT_TRUE(ErrorEntries().empty()) << std::hex << op << " test play " << testPlay;
        }
    }
    // The loop ends with the flag on, and it is global, so it is switched off for later tests.
    TestPlayFlag = false;
}

TEST_F(StringFixture, WrittenTextHasCrLfAndTheTargetKeepsItsText) {
    // Starting without the folder shows that the write creates "cmds2w/sub" by itself.
    std::filesystem::remove_all("cmds2w");
    SetStr(1, "line1\nline2");
    // For 0x600 the roles are turned round: the source names the file and the target holds the
    // text to write.
    EXPECT_EQ(Run(0x600, "cmds2w/sub/out.txt"), "line1\nline2");
    EXPECT_EQ(ReadDisk("cmds2w/sub/out.txt"), "line1\r\nline2");
    EXPECT_TRUE(Errors().empty());

    // A refused name writes nothing, but the folders on its path are made
    // first, as for any write.
    struct Refused {
        const char* name;
        const char* folder;
    };
    // The folder name is matched without regard to case, and after a backslash as well as a slash.
    for (const Refused& r : {Refused{"cmds2w/BasicData/x.dat", "cmds2w/BasicData"},
                             Refused{"cmds2w/a/basicdata\\y.project", "cmds2w/a/basicdata"}}) {
        SetUp();
        SetStr(1, "data");
        Run(0x600, r.name);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(r.name))) << r.name;
        EXPECT_TRUE(std::filesystem::is_directory(r.folder)) << r.name;
        ASSERT_EQ(Errors().size(), 1u) << r.name;
    }
    // An empty name: the author's notice in test play, the write's own
    // failure for a player.
    struct Empty {
        bool testPlay;
        const char* shown;
    };
    for (const Empty& e : {Empty{true, "[文字列操作] テスト専用エラー:書き込み先が空欄です。"},
                           Empty{false, "【テキスト出力】 ファイルを出力できませんでした。|フォルダが存在しないか"}}) {
        SetUp();
        TestPlayFlag = e.testPlay;
        Run(0x600, "");
        ASSERT_EQ(ErrorEntries().size(), 1u) << e.testPlay;
        // Just the start of the notice is compared, so the wording after it is free to differ.
        EXPECT_TRUE(ErrorEntries()[0].starts_with(e.shown)) << ErrorEntries()[0];
    }
}

TEST_F(StringFixture, FolderListIsSortedWithoutDotEntries) {
    std::filesystem::remove_all("cmds2l");
    for (const char* name : {"b.txt", "A.txt", "c.txt"}) WriteDisk(std::filesystem::path("cmds2l") / name, "x");
    std::filesystem::create_directories("cmds2l/Dir");
    // Plain byte order would put "Dir" before "b.txt"; here it has to come last.
    EXPECT_EQ(Run(0x700, "cmds2l"), "A.txt\nb.txt\nc.txt\nDir");
    // A name that is a file gets an error text as its result, while the missing folder below
    // leaves the target alone and reports an error instead.
    EXPECT_EQ(Run(0x700, "cmds2l/b.txt"), "<<ERROR>>");
    SetStr(1, "keep");
    EXPECT_EQ(Run(0x700, "cmds2l/nothing"), "keep");
    EXPECT_EQ(Errors().size(), 1u);
}

// A folder list from "/" lists nothing: the author is told in test play, and
// the text is stored as it was given.
TEST_F(StringFixture, FolderListFromTheRootKeepsItsText) {
    for (bool testPlay : {true, false}) {
        SetUp();
        TestPlayFlag = testPlay;
        SetStr(1, "keep");
        // The result replaces "keep", so the given text was stored and the target was not merely
        // left as it was.
        EXPECT_EQ(Run(0x700, "/Data"), "/Data") << testPlay;
        if (testPlay) {
            ASSERT_EQ(ErrorEntries().size(), 1u);
            EXPECT_TRUE(ErrorEntries()[0].starts_with(
                "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では|先頭に「/」を入れても機能しません。"))
                << ErrorEntries()[0];
        } else {
            EXPECT_TRUE(ErrorEntries().empty());
        }
    }
}

TEST_F(StringFixture, PathsOutsideTheGameFolderAreRefused) {
    // A sentinel outside the work folder whose text must never arrive.
    std::filesystem::path outside = std::filesystem::current_path().parent_path() / "cmds2-sentinel.txt";
    WriteDisk(outside, "SECRET");
    const std::string up = "../" + outside.filename().string();
    const std::string paths[] = {outside.string(), up, "a/./b", "C:/x", "\\x", "/etc/passwd"};
    struct Op {
        int32_t options;
        std::string prefix;
    };
    // Each way of reaching the disk for reading is tried: text, Base64, the two file tokens and
    // the folder list.
    const Op ops[] = {{0x500, ""}, {0xE00, ""}, {0x500, "<<GET_FILE_EXIST>>"}, {0x500, "<<GET_SOUNDTIME>>"},
                      {0x700, ""}};
    for (const Op& op : ops) {
        for (const std::string& path : paths) {
            SetUp();
            TestPlayFlag = true;
            SetStr(1, "keep");
            std::string result = Run(op.options, op.prefix + path);
            // A folder list from "/" stores the text it was given, unread.
            const bool fromRoot = op.options == 0x700 && path.starts_with('/');
            // These are the answers of a refused read: the old text, 0 for the existence token, -1
            // for the sound time and "<NoFile>" for file contents. The list also covers 0xE00,
            // whose Base64 output would not contain the word SECRET.
            EXPECT_TRUE(result == "keep" || result == "0" || result == "-1" || result == "<NoFile>" ||
                        (fromRoot && result == path))
                << std::hex << op.options << " " << op.prefix << path << " -> " << result;
            EXPECT_EQ(result.find("SECRET"), std::string::npos);
        }
    }
    for (const std::string& path : paths) {
        SetUp();
        SetStr(1, "written");
        // The suffix gives each write a new name beside the sentinel, so a file found there
        // afterwards can only come from this command.
        Run(0x600, path + ".out");
        EXPECT_FALSE(std::filesystem::exists(path + ".out")) << path;
    }
    EXPECT_EQ(ReadDisk(outside), "SECRET");
}

// A name entry left open when the game goes back to the title (or loads a
// save) is given back with the interpreter it belonged to: the next game's
// entry opens, and the other interpreters do not wait on it for good.
TEST_F(StringFixture, AnEntryOpenWhenTheInterpreterIsReplacedLetsTheNextOneOpen) {
    // Source kind 3 opens a text entry and holds the list at that command. The 121 after it would
    // change variable 1, so a 0 there means that the entry is still pending.
    const auto entry = CommandListBuilder().Add({122, kStr + 1, 3, 10}, {""}).Add({121, kVar + 1, 1, 0, 0xC}).Build();
    StartMain(entry);
    RunFrames(2);
    // System value 39 reads 1 while an entry is open and -1 once it has been given back.
    ASSERT_EQ(GameVariables->GetVariable(9000039), 1) << "the first entry did not open";
    // As the title return's fresh screen state replaces the main interpreter.
    GameScreenState.systemInterpreter = Game_Interpreter();
    EXPECT_EQ(GameVariables->GetVariable(9000039), -1);
    StartMain(entry);
    RunFrames(2);
    EXPECT_EQ(GameVariables->GetVariable(9000039), 1) << "the next entry waits on the one given up";
    EXPECT_NE(Main().textInputHandle, 0);
    EXPECT_EQ(Var(1), 0);  // still being typed
}

TEST_F(StringFixture, TextEntryWaitsWhileAnotherIsOpen) {
    // Marks an entry as open that this interpreter does not own, so command 122 has to wait
    // without touching string 1.
    TextEntryOpen = 1;
    SetStr(1, "keep");
    StartMain(CommandListBuilder().Add({122, kStr + 1, 3, 10}, {""}).Add({121, kVar + 1, 1, 0, 0xC}).Build());
    RunFrames(2);
    EXPECT_EQ(Str(1), "keep");
    EXPECT_EQ(Var(1), 0);
    // The flag is global, and left at 1 it would hold up entries in later tests.
    TextEntryOpen = 0;
}

}  // namespace
