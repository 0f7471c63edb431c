// The shell's text, path and window helpers.
#include "game/base/TextHelpers.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A converter hands back a reference into a ring of ten slots, one ring for each converter and
// thread. The first call plus the nine in the loop fill ten, so the first result is still whole.
// The calls of the other converter show that they use up none of these slots. Code that needs a
// result for longer has to copy it.
TEST(TextRings, ResultStaysValidForTenMoreCallsOfTheSameConverter) {
    const std::u16string& first = Utf8ToWide("first");
    const char* number = IntToTextRing(-5);
    EXPECT_STREQ(number, "-5");
    for (int i = 0; i < 9; ++i) {
        Utf8ToWide("other");
        IntToTextRing(i);
        WideToUtf8(u"other converter");
    }
    EXPECT_EQ(first, u"first");
    EXPECT_STREQ(number, "-5");
    // Another thread has rings of its own.
    std::thread([] {
        // Twenty calls would go twice round a ring of ten, so a ring shared between threads would
        // have lost "first" here.
        for (int i = 0; i < 20; ++i) Utf8ToWide("worker");
    }).join();
    EXPECT_EQ(first, u"first");
    // The eleventh call of each converter on this thread takes the oldest slot again. The old
    // reference and the old pointer then show the new text, which proves that they point into the
    // ring and are no copies.
    Utf8ToWide("eleventh");
    IntToTextRing(99);
    EXPECT_EQ(first, u"eleventh");
    EXPECT_STREQ(number, "99");
}

TEST(TextConversion, CodePagesComeFromTheLocaleName) {
    // Three characters of two bytes each. In UTF-8 each takes three bytes, hence the length of 9
    // below.
    const std::string sjis = "\x83\x65\x83\x58\x83\x67";  // テスト
    int32_t length = -1;
    EXPECT_EQ(CodePageToUtf8(sjis, "jpn_jpn.932", &length), "テスト");
    EXPECT_EQ(length, 9);
    // The length still holds 9 from the call before, so the 0 shows that an empty text writes it
    // too.
    EXPECT_EQ(CodePageToUtf8("", "jpn_jpn.932", &length), "");
    EXPECT_EQ(length, 0);
    // Without "." the narrow code page of the system: UTF-8 here.
    EXPECT_EQ(CodePageToUtf8("テスト", "jpn_jpn"), "テスト");
    EXPECT_EQ(CodePageToUtf8("テスト", ""), "テスト");
    EXPECT_EQ(CodePageToUtf8("caf\xE9", "ENU_USA.1252"), "café");
    EXPECT_EQ(Utf8ToCodePage("テスト", "jpn_jpn.932"), sjis);
    EXPECT_EQ(Utf8ToCodePage("한", "KOR_KOR.949"), "\xC7\xD1");
    EXPECT_EQ(LocaleCodePageToWide("\x83\x65", "jpn_jpn.932"), u"テ");
    EXPECT_EQ(WideToUtf8(u"テスト"), "テスト");
    // What the target cannot hold becomes "?", a byte that starts no
    // character U+FFFD; the rest of the text is kept.
    EXPECT_EQ(Utf8ToCodePage("aéb", "jpn_jpn.932"), "a?b");
    // The literal is split because "\xFFb" would be read as one hexadecimal escape.
    EXPECT_EQ(Utf8ToWide("a\xFF" "b"), u"a\uFFFDb");
    // 0x83 opens a two-byte character in code page 932. With the text ending there, the lone byte
    // turns into one U+FFFD.
    EXPECT_EQ(CodePageToUtf8("a\x83", "jpn_jpn.932"), "a\uFFFD");
    // A text stops at its first zero.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), u"ab");
}

// A mark in front of other text is dropped, while a text that is nothing but the mark is converted
// like any other character.
TEST(TextConversion, ByteOrderMarkIsDroppedFromLongerTexts) {
    EXPECT_EQ(WideToLocaleCodePage(u"\uFEFFab", "jpn_jpn.932"), "ab");
    // U+FFFE is the mark with its two bytes swapped, and it is dropped in the same way.
    EXPECT_EQ(WideToLocaleCodePage(u"\uFFFEab", "jpn_jpn.932"), "ab");
    EXPECT_EQ(WideToLocaleCodePage(u"\uFEFF", ""), "\xEF\xBB\xBF");
    // One unit that is no mark must come through, so the rule may not simply cut the first unit of
    // a text.
    EXPECT_EQ(WideToLocaleCodePage(u"テ", "jpn_jpn.932"), "\x83\x65");
}

// Text outside a block is converted from the code page and the block's bytes are copied raw. In
// the first case 83 65 becomes テ. The block is 01 03 83 65, its length byte counting itself and
// the two bytes after it, and conversion starts again at 83 58, which becomes ス.
TEST(TextConversion, CodeBlocksAreKeptBetweenConvertedRuns) {
    const char* jpn = "jpn_jpn.932";
    struct Case {
        std::string text, expected;
    } cases[] = {
        // 01 03 xx yy stays as it is, even where xx yy would read as a character.
        {std::string("\x83\x65\x01\x03\x83\x65\x83\x58"), std::string("テ\x01\x03\x83\x65ス")},
        // A length byte above 15: the whole text is one run.
        {std::string("\x83\x65\x01\x10\x83\x65"), std::string("テ\x01\x10テ")},
        // A block cut short by the end is copied up to the end, never past it.
        {std::string("\x83\x65\x01\x0F\x41"), std::string("テ\x01\x0F\x41")},
        {std::string("\x83\x65\x01"), std::string("テ\x01")},
        {std::string("\x83\x65"), std::string("テ")},
        {std::string(), std::string()},
    };
    for (const Case& c : cases) EXPECT_EQ(CodePageToUtf8KeepingCodes(c.text, jpn), c.expected);
}

TEST(TextEncoding, Base64AndUrlForm) {
    const struct {
        const char* in;
        const char* out;
    } base64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    // One byte left over gives two "=" signs and two bytes give one, so the output length is a
    // multiple of four.
    for (const auto& c : base64) EXPECT_EQ(EncodeBase64(c.in, std::strlen(c.in)), c.out);
    // The 24 bits split into the values 62, 63, 60 and 0, written "+", "/", "8" and "A". The zero
    // byte counts as data because the length is passed in.
    const unsigned char bytes[] = {0xFB, 0xFF, 0x00};
    EXPECT_EQ(EncodeBase64(bytes, 3), "+/8A");
    // "&" and "=" pass through unescaped, so the function suits a whole list of fields. A value
    // that holds one of these signs itself would be split by the receiver.
    EXPECT_EQ(EncodeUrlForm("a b&c=ä"), "a+b&c=%C3%A4");
    EXPECT_EQ(EncodeUrlForm("*-._~/?"), "*-._%7E%2F%3F");
}

// Each "a" of the source is replaced once, so three become six. Scanning the inserted text again
// would find new matches without end. An empty search text matches nothing.
TEST(TextEditing, ReplaceAllNeverRescansItsReplacement) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("abcabc", "bc", "X"), "aXaX");
    EXPECT_EQ(ReplaceAll("abc", "", "X"), "abc");
    EXPECT_EQ(ReplaceAll("abc", "zz", "X"), "abc");
}

TEST(TextChecks, Utf8Validity) {
    // The valid rows sit on the limits: C2 80 is U+0080, ED 9F BF is U+D7FF just below the
    // surrogates, and F4 8F BF BF is U+10FFFF. The refused ones are overlong forms, the surrogate
    // U+D800, U+110000, sequences that are cut short, stray continuation bytes and a five-byte
    // form.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},         {"abc", true},          {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true}, {"\xED\x9F\xBF", true}, {"\xC2\x80", true},
        {"\xC0\x80", false},  {"\xC0\xAE", false},  {"\xE0\x80\xAF", false}, {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xC3", false},    {"\xC3\x41", false},    {"\x80", false},    {"\xE6\xBC", false},
        {"\xF8\x80\x80\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
    EXPECT_FALSE(IsValidUtf8(nullptr));
}

TEST(TextChecks, SafeGamePaths) {
    // Neighbouring rows fix the rule. "..a" and ".hidden" may begin with dots, but "a..b", a lone
    // "." or ".." and a closing "/." are refused. The backslash separates like "/", and a path
    // must be relative, not empty and valid UTF-8.
    const struct {
        const char* path;
        bool safe;
    } cases[] = {
        {"Save/a.txt", true}, {"..a", true},       {"Data\\BGM\\a.ogg", true}, {".hidden", true},
        {"C:/x", false},      {"../x", false},     {"a/./b", false},           {"%TEMP%", false},
        {"\\\\server\\x", false}, {"//server/x", false}, {"..", false},       {"a..b", false},
        {"a/../b", false},    {".\\x", false},     {"/etc/passwd", false},     {"\\x", false},
        {"a/.", false},       {"a\\.", false},     {".", false},               {"", false},
        // Overlong forms of "." and "/" decode to the levels the rule refuses.
        {"\xC0.\xC0.\xC0\xAFx.common", false}, {"\xC0\xAE\xC0\xAE/x", false}, {"a\xE0\x80\xAF..", false},
        {"\xE6\xBC", false}, {"洞窟/宝箱.png", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeGamePath(c.path), c.safe) << c.path;
    EXPECT_FALSE(IsSafeGamePath(nullptr));
}

TEST(TextChecks, MovieFileNames) {
    // Letter case does not matter but the dot does: "clipmp4" and "mp4" end in the right letters
    // and still fail, while ".mp4" passes with no name before it.
    const struct {
        const char* name;
        bool movie;
    } cases[] = {{"clip.MpG", true}, {"a.avi", true}, {"op.OGV", true}, {".mp4", true},
                 {"clip.mp3", false}, {"mp4", false}, {"clipmp4", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(IsMovieFileName(c.name), c.movie) << c.name;
}

TEST(TextChecks, DisplayWidth) {
    // Width goes by units, not by characters. In "a\nb" the "a" counts 1 and the line feed with
    // "b" forms a unit that counts 2, which makes 3.
    const struct {
        const char* text;
        int32_t width;
    } cases[] = {
        {"", 0},
        {"ab", 2},
        {"漢", 2},
        {"\xEF\xBD\xB1", 1},        // half-width katakana
        {"\xEF\xBC\xA1", 1},        // full-width forms block counts one too
        {"a\nb", 3},                // the line feed joins the unit of b
        {"\xC3\xA9", 2},
        {"a\xE6\xBC", 1},           // cut short: counts nothing
        {"a\n", 1},                 // trailing control byte: nothing
        {"\x80\x80x", 2},           // stray continuation bytes join the next unit
    };
    for (const auto& c : cases) EXPECT_EQ(CountTextWidth(c.text), c.width) << c.text;
}

// The last case can be traced by hand: the backslash is stored as 01 02 01, giving 01 02 01 02 01.
// Read from the left, the first three bytes become a backslash and 02 01 is left over.
TEST(TextChecks, StoredBackslashCodesBecomeBackslashes) {
    EXPECT_EQ(RestoreBackslashes("a\\b"), "a\\b");
    EXPECT_EQ(RestoreBackslashes("a\x01\x02\x01" "b"), "a\\b");
    // A backslash right after 01 02 joins them into a stored code first.
    EXPECT_EQ(RestoreBackslashes("\x01\x02\\"), "\\\x02\x01");
}

TEST(WindowHelpers, MaximiseAndRestoreAreRecorded) {
    WindowMaximisedFlag = 0;
    EXPECT_EQ(WindowStateHook(nullptr, Platform::WM_SYSCOMMAND, 0xF030, 0), 0);
    EXPECT_EQ(WindowMaximisedFlag, 1);
    // The restore code arrives under another message here, so the flag has to stay set. Only
    // WM_SYSCOMMAND may change it.
    WindowStateHook(nullptr, Platform::WM_SIZE, 0xF120, 0);
    EXPECT_EQ(WindowMaximisedFlag, 1);
    WindowStateHook(nullptr, Platform::WM_SYSCOMMAND, 0xF120, 0);
    EXPECT_EQ(WindowMaximisedFlag, 0);

    Platform::RECT rects[2] = {};
    // The list starts empty with room for two, and three monitors are offered. The third must not
    // be stored, as it would land behind the array, yet the callback still returns 1.
    MonitorList list{rects, 0, 2};
    const Platform::RECT monitors[3] = {{0, 0, 640, 480}, {640, 0, 1280, 480}, {0, 480, 640, 960}};
    for (const Platform::RECT& r : monitors)
        EXPECT_EQ(CollectMonitorRects(nullptr, nullptr, &r, reinterpret_cast<intptr_t>(&list)), 1);
    EXPECT_EQ(list.Count, 2);
    EXPECT_EQ(rects[1].left, 640);
}

TEST(WindowHelpers, ProgramFolderAndEmptyClipboardText) {
    const std::string folder = GetExeFolderUtf8();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // This relies on the test program being built under this name, in the folder it runs from.
    EXPECT_TRUE(fs::exists(folder + "test_texthelpers"));
    EXPECT_EQ(GetExeFolderA(), folder);
    EXPECT_EQ(WideToUtf8(GetExeFolderW()), folder);
    EXPECT_FALSE(CopyTextToClipboard(""));
}

// A file that cannot be opened gives an empty text, so a missing file shows up as a failed
// comparison. Links are followed.
std::string ReadAll(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is on disk before the next step.
void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Each test gets a fresh tree with a source folder and an "outside" folder that no move may
// change. The destination is not created here, because one test checks that a refused move does
// not create it.
class FolderMove : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's folders.
        root = fs::temp_directory_path() / ("texthelpers_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "src" / "sub");
        fs::create_directories(root / "outside");
        WriteAll(root / "outside" / "secret.txt", "secret");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// Files and folders move; names with a leading dot, links and special files
// stay where they are and nothing outside is touched.
TEST_F(FolderMove, MovesFilesAndFoldersOnly) {
    WriteAll(root / "src" / "a.txt", "new");
    WriteAll(root / "src" / "sub" / "b.txt", "b");
    WriteAll(root / "src" / ".hidden", "h");
    fs::create_symlink(root / "outside" / "secret.txt", root / "src" / "link.txt");
    fs::create_directory_symlink(root / "outside", root / "src" / "linkdir");
    // Opening a pipe for reading waits for a writer, so a move that tried to copy its contents
    // could hang here.
    ASSERT_EQ(::mkfifo((root / "src" / "pipe").c_str(), 0600), 0);
    fs::create_directories(root / "dst");
    WriteAll(root / "dst" / "a.txt", "old");

    ASSERT_TRUE(MoveFolderContents((root / "src").c_str(), (root / "dst").c_str()));
    EXPECT_EQ(ReadAll(root / "dst" / "a.txt"), "new");
    EXPECT_EQ(ReadAll(root / "dst" / "sub" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(root / "src" / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "src" / "sub"));
    EXPECT_TRUE(fs::exists(root / "src" / ".hidden"));
    EXPECT_FALSE(fs::exists(root / "dst" / ".hidden"));
    EXPECT_TRUE(fs::is_symlink(root / "src" / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "src" / "linkdir"));
    // symlink_status looks at the entry itself. A plain exists would follow a link and miss one
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst" / "link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst" / "linkdir")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dst" / "pipe")));
    EXPECT_EQ(ReadAll(root / "outside" / "secret.txt"), "secret");
    EXPECT_TRUE(fs::exists(root / "src"));
}

// A link waiting in the destination under a moved file's name is replaced,
// never written through.
TEST_F(FolderMove, NeverWritesThroughALinkInTheDestination) {
    WriteAll(root / "src" / "x.txt", "payload");
    fs::create_directories(root / "dst");
    fs::create_symlink(root / "outside" / "secret.txt", root / "dst" / "x.txt");
    EXPECT_TRUE(MoveFolderContents((root / "src").c_str(), (root / "dst").c_str()));
    EXPECT_EQ(ReadAll(root / "outside" / "secret.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(root / "dst" / "x.txt"));
    EXPECT_EQ(ReadAll(root / "dst" / "x.txt"), "payload");
}

TEST_F(FolderMove, RefusesMissingAndSameFolders) {
    WriteAll(root / "src" / "a.txt", "a");
    // Differs from the source only in letter case and the closing slash, and has to be refused as
    // the same folder.
    const std::string upper = (root / "SRC").string() + "/";
    EXPECT_FALSE(MoveFolderContents((root / "src").c_str(), upper.c_str()));
    EXPECT_FALSE(MoveFolderContents((root / "src").c_str(), (root / "src/").c_str()));
    EXPECT_TRUE(fs::exists(root / "src" / "a.txt"));
    EXPECT_FALSE(MoveFolderContents((root / "missing").c_str(), (root / "dst").c_str()));
    // A missing source must be noticed before the destination is created.
    EXPECT_FALSE(fs::exists(root / "dst"));
    EXPECT_FALSE(MoveFolderContents(nullptr, (root / "dst").c_str()));
    EXPECT_FALSE(MoveFolderContents((root / "src").c_str(), ""));
}

}  // namespace
