/*
 * Runs ReadGameIni and WriteGameIni on a real Game.ini in a temporary folder that ProgramFolder
 * points to. The reader hands five values back through pointers and puts the rest into globals;
 * the writer takes the start and frame-skip values as arguments and the others from globals, so a
 * test can send settings round by reading, changing globals, writing and reading again. A message
 * box handler stands in for the player and records what the writer shows. The fixture puts the
 * handler and the kept settings back after a test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ShellTestSupport.h"
#include "Source/Platform/Window.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/shell/GameIniWriter.h"

namespace {

// The boxes the writer shows, answered at once: the last one's texts.
int boxes = 0;
std::u16string boxText, boxCaption;
// Returns at once with IDOK so that a box cannot stall the run. The counter and texts are globals
// that SetUp does not clear; a test that checks them resets them first.
int CountBox(const Platform::WCHAR* text, const Platform::WCHAR* caption, Platform::UINT) {
    ++boxes;
    boxText = text;
    boxCaption = caption;
    return Platform::IDOK;
}

class GameIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These tests read the messages in their Japanese source form,
        // whatever language a test before them chose.
        MessageLanguage = 0;
        char pattern[] = "/tmp/shell_ini_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ProgramFolder = folder_ + "/";
        Platform::SetMessageBoxHandler(CountBox);
    }
    void TearDown() override {
        Platform::SetMessageBoxHandler(nullptr);
        std::filesystem::remove_all(folder_);
        kept_.Restore();
    }

    // Binary mode keeps CR, LF and NUL bytes exactly as given. The temporary stream closes at the
    // end of the statement, so the text is on disk before a read follows.
    void WriteIni(const std::string& text) {
        std::ofstream(folder_ + "/Game.ini", std::ios::binary) << text;
    }
    std::string ReadIni() {
        std::ifstream in(folder_ + "/Game.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder_;
    // Constructed with the fixture, and so before SetUp assigns MessageLanguage and ProgramFolder;
    // TearDown restores from it last.
    ShellTest::KeptGameIni kept_;
};

// The first five fields are what ReadGameIni returns through its pointers; the others mirror
// globals it sets. The rows below fill this by position, so a field added or moved here shifts
// their meaning.
struct Values {
    int start, soft, window, sound, skip;
    const char* proxy;
    const char* port;
    int screenShot, f12, display, oldDx, clip, mainText;
};

struct ReadCase {
    const char* name;
    bool present;
    std::string file;
    Values want;
};

// Expected for any key the file lacks. Several defaults are not zero (window 1, sound 3,
// screenshot, F12 and clipboard 1), which tells a default apart from a value that was merely
// cleared.
constexpr Values kDefaults{0, 0, 1, 3, 0, "", "", 1, 1, 0, 0, 1, 0};

// A key that is present but has no digits reads as 0, not as its default: "SEandBGM=x" gives 0
// instead of 3. Some flags take a single character, so "ScreenShotFlag=10" gives 1 while
// "WindowModeFlag=10" gives 10. Start=4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits; it
// must stop at 2147483647. The NUL row passes its length, 7 + 1 + 11 = 19, because a plain literal
// would end at the NUL.
const ReadCase kReadCases[] = {
    {"absent file", false, "", kDefaults},
    {"empty file", true, "", kDefaults},
    {"only FrameSkip", true, "FrameSkip=2\r\n", {0, 0, 1, 3, 2, "", "", 1, 1, 0, 0, 1, 0}},
    {"spaces around equals", true, "SEandBGM = 2\r\n", {0, 0, 1, 2, 0, "", "", 1, 1, 0, 0, 1, 0}},
    {"read widths", true, "ScreenShotFlag=10\r\nWindowModeFlag=10\r\nStart=123\r\nSoftModeFlag=12\r\n",
     {123, 1, 10, 3, 0, "", "", 1, 1, 0, 0, 1, 0}},
    {"negative and junk", true, "WindowModeFlag=-1\r\nSEandBGM=x\r\nDisplay_Number=9\r\nClipBoard_Use=-\r\n",
     {0, 0, -1, 0, 0, "", "", 1, 1, 9, 0, 0, 0}},
    {"proxy CR LF", true, "Proxy=192.168.0.1\r\nProxyPort=8080\r\n", {0, 0, 1, 3, 0, "192.168.0.1", "8080", 1, 1, 0, 0, 1, 0}},
    {"proxy bare LF keeps last character", true, "Proxy=192.168.0.1\nProxyPort=8080\n",
     {0, 0, 1, 3, 0, "192.168.0.1", "8080", 1, 1, 0, 0, 1, 0}},
    {"last line without line end", true, "ProxyPort=8080\r\nProxy=192.168.0.1",
     {0, 0, 1, 3, 0, "192.168.0.1", "8080", 1, 1, 0, 0, 1, 0}},
    {"all on one line, first occurrence wins", true, "F12_Reset=0Old_DirectX_Use=1F12_Reset=1MainText_to_ClipBoard=1",
     {0, 0, 1, 3, 0, "", "", 1, 0, 0, 1, 1, 1}},
    {"text after NUL ignored", true, std::string("Start=1\0FrameSkip=2", 19), {1, 0, 1, 3, 0, "", "", 1, 1, 0, 0, 1, 0}},
    {"numbers beyond the int range read as its ends", true,
     "Start=4294967297\r\nWindowModeFlag=-9\r\nFrameSkip=-\r\n", {2147483647, 0, -9, 3, 0, "", "", 1, 1, 0, 0, 1, 0}},
    {"a number below the int range", true, "Start=-99999999999999999999\r\n",
     {-2147483647 - 1, 0, 1, 3, 0, "", "", 1, 1, 0, 0, 1, 0}},
};

TEST_F(GameIniTest, ReadCases) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by the rows, and a row with present false needs the file to be
        // really gone.
        std::filesystem::remove(folder_ + "/Game.ini");
        if (c.present) WriteIni(c.file);
        // Stale texts prove that the reader resets both strings even when the file is absent or
        // lacks the keys.
        ProxyText = "stale";
        ProxyPortText = "stale";
        Values got{};
        // The result is 1 for an absent file as well, so it does not tell whether there was
        // anything to read.
        EXPECT_EQ(ReadGameIni(&got.start, &got.soft, &got.window, &got.sound, &got.skip), 1);
        EXPECT_EQ(got.start, c.want.start);
        EXPECT_EQ(got.soft, c.want.soft);
        EXPECT_EQ(got.window, c.want.window);
        EXPECT_EQ(got.sound, c.want.sound);
        EXPECT_EQ(got.skip, c.want.skip);
        EXPECT_EQ(ProxyText, c.want.proxy);
        EXPECT_EQ(ProxyPortText, c.want.port);
        EXPECT_EQ(ScreenShotFlag, c.want.screenShot);
        EXPECT_EQ(F12ResetFlag, c.want.f12);
        EXPECT_EQ(DisplayNumber, c.want.display);
        EXPECT_EQ(OldDirectXUse, c.want.oldDx);
        EXPECT_EQ(ClipBoardUse, c.want.clip);
        EXPECT_EQ(MainTextToClipBoard, c.want.mainText);
    }
}

TEST_F(GameIniTest, WritesDefaultsWithCrLf) {
    int v[5];
    ReadGameIni(&v[0], &v[1], &v[2], &v[3], &v[4]);
    // The reader only hands these three back through pointers, while the writer takes them from
    // the globals; without the copies the written text would depend on what was there before.
    SoftModeFlag = v[1];
    WindowModeFlag = v[2];
    SoundPermission = v[3];
    ASSERT_TRUE(WriteGameIni(0, 0));
    EXPECT_EQ(ReadIni(),
              "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"
              "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=0\r\nProxy=\r\nProxyPort=\r\n"
              "ScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\nOld_DirectX_Use=0\r\nClipBoard_Use=1\r\n"
              "MainText_to_ClipBoard=0\r\n");
}

// Game.ini is the player's own file, readable like the saves beside it: mode
// 0644 less the umask, whatever the umask.
TEST_F(GameIniTest, WrittenWithTheModeOfASave) {
    // The three masks should give 0644, 0640 and 0600.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        std::filesystem::remove(folder_ + "/Game.ini");
        const mode_t before = umask(mask);
        const bool wrote = WriteGameIni(0, 0);
        // The umask belongs to the whole process, so it is put back before an assertion can leave
        // the test.
        umask(before);
        ASSERT_TRUE(wrote);
        struct stat st {};
        ASSERT_EQ(stat((folder_ + "/Game.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    }
}

TEST_F(GameIniTest, ProxySurvivesRepeatedStarts) {
    WriteIni("Proxy=proxy.example\r\nProxyPort=3128\r\nFrameSkip=1\r\n");
    // From the second round on the input is the writer's own output, so a character lost or added
    // in a round trip would show.
    for (int round = 0; round < 3; ++round) {
        int v[5];
        ReadGameIni(&v[0], &v[1], &v[2], &v[3], &v[4]);
        EXPECT_EQ(ProxyText, "proxy.example");
        EXPECT_EQ(ProxyPortText, "3128");
        EXPECT_EQ(v[4], 1);
        ASSERT_TRUE(WriteGameIni(0, v[4]));
    }
}

TEST_F(GameIniTest, InjectedProxyLineRefused) {
    WriteIni("ClipBoard_Use=0\r\nMainText_to_ClipBoard=0\r\n");
    int v[5];
    ReadGameIni(&v[0], &v[1], &v[2], &v[3], &v[4]);
    // The literal has 47 characters, and the length 48 takes in its closing NUL too, so NULs are
    // tested both inside and at the end.
    ProxyText = std::string("host\r\nClipBoard_Use=1\nMainText_to_ClipBoard=1\0x", 48);
    ProxyPortText = "80\rClipBoard_Use=1";
    ASSERT_TRUE(WriteGameIni(0, 0));
    ReadGameIni(&v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(ClipBoardUse, 0);
    EXPECT_EQ(MainTextToClipBoard, 0);
    // CR, LF, NUL and "=" are dropped. Dropping line ends alone would not do: the reader finds
    // keys in the middle of a line and the first occurrence wins, so "ClipBoard_Use=1" inside the
    // proxy value would beat the real key written further down.
    EXPECT_EQ(ProxyText, "hostClipBoard_Use1MainText_to_ClipBoard1x");
    EXPECT_EQ(ProxyPortText, "80ClipBoard_Use1");
}

TEST_F(GameIniTest, HugeProxyStaysBounded) {
    ProxyText = std::string(100000, 'a');
    ProxyPortText = std::string(100000, 'b');
    ASSERT_TRUE(WriteGameIni(0, 0));
    std::string text = ReadIni();
    // 200000 characters go in, yet the whole file must stay below 30020 bytes.
    EXPECT_LT(text.size(), 30000u + 20);
    // This is the last key written, so finding it shows that shortening the proxy texts did not
    // cut off the settings after them.
    EXPECT_NE(text.find("MainText_to_ClipBoard="), std::string::npos);
}

TEST_F(GameIniTest, FailedWriteReportsFalse) {
    // On Linux, writes to /dev/full fail for lack of space, so settings sent there cannot be
    // stored.
    std::filesystem::create_symlink("/dev/full", folder_ + "/Game.ini");
    EXPECT_FALSE(WriteGameIni(0, 0));
}

// A file that cannot be written: its folder is missing, the player made the
// file read-only (it keeps its text and its mode), or "Game.ini" is a link,
// to a file in the folder or to one elsewhere (the link and its file stay as
// they were). Each tells the player with the write error's box.
TEST_F(GameIniTest, UnwritableFileTellsPlayerAndReturnsFalse) {
    namespace fs = std::filesystem;
    // A sibling of folder_, which TearDown does not remove; the test deletes it itself.
    const std::string outside = folder_ + "_outside";
    enum Kind { NoFolder, ReadOnly, LinkInside, LinkOutside };
    const struct {
        const char* name;
        Kind kind;
    } rows[] = {{"no folder", NoFolder},
                {"read-only", ReadOnly},
                {"a link to a file in the folder", LinkInside},
                {"a link to a file outside the folder", LinkOutside}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(folder_);
        fs::remove_all(outside);
        fs::create_directories(folder_);
        fs::create_directories(outside);
        ProgramFolder = folder_ + (row.kind == NoFolder ? "/missing/" : "/");
        std::string target;  // the file a link names, which must keep its text
        if (row.kind == ReadOnly) {
            WriteIni("FrameSkip=2\r\n");
            // Replacing a file by renaming another over it needs write permission on the folder,
            // not on the file, so the read-only mode has to be respected by the writer itself.
            fs::permissions(folder_ + "/Game.ini",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else if (row.kind == LinkInside || row.kind == LinkOutside) {
            target = (row.kind == LinkInside ? folder_ : outside) + "/Settings.ini";
            std::ofstream(target, std::ios::binary) << "FrameSkip=2\r\n";
            fs::create_symlink(target, folder_ + "/Game.ini");
        }
        boxes = 0;
        boxText.clear();
        boxCaption.clear();
        EXPECT_FALSE(WriteGameIni(0, 0));
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(boxText, u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
        EXPECT_EQ(boxCaption, u"書き込みエラー");
        if (row.kind == ReadOnly) {
            EXPECT_EQ(ReadIni(), "FrameSkip=2\r\n");
            struct stat st {};
            ASSERT_EQ(stat((folder_ + "/Game.ini").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0444u);
        }
        if (!target.empty()) {
            EXPECT_TRUE(fs::is_symlink(folder_ + "/Game.ini"));
            EXPECT_EQ(fs::read_symlink(folder_ + "/Game.ini"), target);
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                      "FrameSkip=2\r\n");
            // Nothing else was left beside it.
            int entries = 0;
            // exists() follows links, so is_symlink() is needed to count a link whose target is
            // gone. Expected are the link and Settings.ini for the inside row, the link alone for
            // the outside one; a leftover temporary file would raise the count.
            for (const auto& entry : fs::directory_iterator(folder_)) entries += entry.is_symlink() || entry.exists();
            EXPECT_EQ(entries, row.kind == LinkInside ? 2 : 1);
        }
    }
    fs::remove_all(outside);
}

}  // namespace

// "Game.ini" shipped as a link to a file elsewhere: the file stays as it was
// and the settings are not written; a plain file is replaced whole through a
// new file beside it, which leaves nothing else behind.
TEST_F(GameIniTest, LinkedGameIniIsLeftAlone) {
    const std::string outside = folder_ + "_outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/victim.txt") << "keep";
    std::filesystem::create_symlink(outside + "/victim.txt", folder_ + "/Game.ini");
    EXPECT_FALSE(WriteGameIni(1, 0));
    std::filesystem::remove(folder_ + "/Game.ini");
    // This link dangles: opening it to create a file would make none.txt outside the folder.
    std::filesystem::create_symlink(outside + "/none.txt", folder_ + "/Game.ini");
    EXPECT_FALSE(WriteGameIni(1, 0));
    std::ifstream in(outside + "/victim.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
    EXPECT_FALSE(std::filesystem::exists(outside + "/none.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/Game.ini"));
    std::filesystem::remove_all(outside);

    // The link must go first, or WriteIni would write through it towards the deleted folder
    // instead of making a plain file.
    std::filesystem::remove(folder_ + "/Game.ini");
    WriteIni("old text");
    ASSERT_TRUE(WriteGameIni(1, 0));
    // rfind with position 0 can only match at the very start, so this is a prefix test: the new
    // text begins the file and "old text" no longer does.
    EXPECT_EQ(ReadIni().rfind("Start=1\r\n", 0), 0u);
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}
