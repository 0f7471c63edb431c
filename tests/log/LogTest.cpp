/*
 * Drives the library's log through its calls and compares the bytes that reach Log.txt in the
 * working folder. The log's switch, indent and open file outlive a test, so the fixture resets the
 * switch, the environment variable and the file before each one. Written text is read back raw,
 * its time prefixes are masked, and the result is compared with golden files or literals. The
 * on-screen log is checked apart, with no graphics started.
 */
#include "Source/Library/Main/DxLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace VoDov;

namespace {

// Binary mode keeps the mark and the \r\n pairs as written. A file that can't be opened reads as
// an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The log with every line's time prefix (digits before ':' at a line start)
// replaced by "T", so runs compare byte for byte with the golden files.
std::string Normalised(const std::string& log) {
    std::string out;
    size_t at = 0;
    // The mark is copied first so that the scan begins at the first line's digits: mark +
    // "12:abc\r\n" becomes mark + "T:abc\r\n".
    if (log.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        out = log.substr(0, 3);
        at = 3;
    }
    bool lineStart = true;
    while (at < log.size()) {
        if (lineStart) {
            size_t digits = at;
            while (digits < log.size() && log[digits] >= '0' && log[digits] <= '9') ++digits;
            // Digits with no ':' after them are text and stay. Otherwise `at` moves to the ':',
            // which is then copied like any other character.
            if (digits > at && digits < log.size() && log[digits] == ':') {
                out += 'T';
                at = digits;
            }
        }
        // Only \r\n opens a new line here; a lone \n is copied as text, so a stray one still shows
        // up in the comparison.
        lineStart = log.compare(at, 2, "\r\n") == 0;
        if (lineStart) {
            out += "\r\n";
            at += 2;
        } else {
            out += log[at++];
        }
    }
    return out;
}

// Each test starts a fresh log in the test's working folder.
class LibraryLog : public ::testing::Test {
protected:
    // The log is ended before its file is removed, so the next write starts a new file instead of
    // going on with the old one.
    void SetUp() override {
        unsetenv("VODOV_DEBUG_OUTPUT");
        SetLogEnabled(1);
        EndLogFile();
        std::remove("Log.txt");
    }
    // Runs even when an ASSERT leaves the test early, so a switched-off log can't leak into later
    // tests.
    void TearDown() override {
        unsetenv("VODOV_DEBUG_OUTPUT");
        SetLogEnabled(1);
    }
};

struct GoldenCase {
    const char* name;
    std::function<void()> write;
};

// The sign picks the loop: -2 skips the first and decreases at i = 0 and -1.
void Indent(int levels) {
    for (int i = 0; i < levels; ++i) IncreaseLogIndent();
    for (int i = 0; i > levels; --i) DecreaseLogIndent();
}

}  // namespace

TEST_F(LibraryLog, MatchesGoldenFiles) {
    // Each name is also the golden file's name, so a new case needs golden/<name>.txt.
    const GoldenCase cases[] = {
        {"join", [] { LogRawWide(u"abc"), LogRawWide(u"def\n"); }},
        {"indent",
         [] {
             Indent(2);
             LogRawWide(u"a\nb\n");
             Indent(-2);
             LogRawWide(u"c\n");
         }},
        {"own_line_ends", [] { LogRawWide(u"a\r\nb\nc"), LogRawWide(u"d\n"); }},
        {"leading_lf", [] { LogRawWide(u"\nx\n"); }},
        {"utf8", [] { LogWideText(u"日本語 ok\n"); }},
        {"restart",
         [] {
             LogRawWide(u"first\n");
             EndLogFile();
             LogRawWide(u"second\n");
         }},
        {"formatted",
         [] {
             LogFormatWide(u"値:%d", 42);
             LogFormatCp932("n=%d", 7);
             LogCharText("narrow\n");
             LogPrintfWide(u"\tTotal size:%d(%.3fkb)", 5, 5 / 1024.0);
         }},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EndLogFile();
        std::remove("Log.txt");
        StartLogFile();
        c.write();
        const std::string expected = ReadFile(std::string(VODOV_TEST_SOURCE_DIR "/golden/") + c.name + ".txt");
        // Stops at a missing golden file, which would otherwise read as empty text.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Normalised(ReadFile("Log.txt")), expected);
    }
}

TEST_F(LibraryLog, StartWritesOnlyTheByteOrderMarkAndPrefixIsElapsedTime) {
    StartLogFile();
    EXPECT_EQ(ReadFile("Log.txt"), "\xEF\xBB\xBF");
    // A second start while started changes nothing.
    LogRawWide(u"x\n");
    StartLogFile();
    const std::string log = ReadFile("Log.txt");
    ASSERT_GT(log.size(), 4u);
    // Skips the three mark bytes; atoi stops at the ':' after the digits.
    const int elapsed = std::atoi(log.c_str() + 3);
    EXPECT_GE(elapsed, 0);
    EXPECT_LT(elapsed, 5000);
}

TEST_F(LibraryLog, SwitchedOffWritesNothingAndKeepsErrorResults) {
    SetLogEnabled(0);
    // Asks for debugger output too, so the empty stderr below shows that the switch overrides it.
    setenv("VODOV_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(StartLogFile(), 0);
    EXPECT_EQ(LogRawWide(u"quiet\n"), 0);
    EXPECT_EQ(LogErrorTextWide(0x1010001, u"failed\n"), -1);
    EXPECT_EQ(LogFormatWide(u"%d", 1), 0);
    EXPECT_EQ(WriteLogText("x\n"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(Exists("Log.txt"));
}

TEST_F(LibraryLog, DebuggerOutputGoesToStderrOnlyWhenAsked) {
    testing::internal::CaptureStderr();
    LogRawWide(u"silent\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("VODOV_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    LogRawWide(u"heard ✓\n");
    const std::string out = testing::internal::GetCapturedStderr();
    // The ':' ends the time prefix, whose digits vary from run to run.
    EXPECT_NE(out.find(":heard ✓\r\n"), std::string::npos) << out;

    setenv("VODOV_DEBUG_OUTPUT", "0", 1);
    testing::internal::CaptureStderr();
    LogRawWide(u"silent again\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LibraryLog, FolderIsFixedAtTheFirstWrite) {
    LogRawWide(u"here\n");
    mkdir("elsewhere", 0755);
    // A file left by an earlier run would look as if the log had moved.
    std::remove("elsewhere/Log.txt");
    ASSERT_EQ(chdir("elsewhere"), 0);
    LogRawWide(u"still here\n");
    EndLogFile();
    LogRawWide(u"restarted here\n");
    // Looked up before going back, since the name is relative to the current folder.
    const bool movedAway = Exists("Log.txt");
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_FALSE(movedAway);
    EXPECT_EQ(Normalised(ReadFile("Log.txt")), "\xEF\xBB\xBFT:restarted here\r\n");
}

TEST_F(LibraryLog, LongTextsAndDeepIndentAreWrittenWhole) {
    std::u16string text(3000, u'x');
    // The second \n makes an empty line, which gets neither prefix nor tabs.
    text += u"\n\n";
    StartLogFile();  // a start puts the indent back to 0
    for (int i = 0; i < 40; ++i) IncreaseLogIndent();
    LogRawWide(text.c_str());
    for (int i = 0; i < 45; ++i) DecreaseLogIndent();  // never below 0
    LogRawWide(u"flat\n");
    const std::string expected =
        "\xEF\xBB\xBFT:" + std::string(40, '\t') + std::string(3000, 'x') + "\r\n\r\nT:flat\r\n";
    EXPECT_EQ(Normalised(ReadFile("Log.txt")), expected);
}

TEST_F(LibraryLog, BuildLogFilePathJoinsFolderAndName) {
    StartLogFile();
    char16_t path[512];
    ASSERT_EQ(BuildLogFilePath(path, sizeof(path)), 0);
    const std::u16string built(path);
    // Eight is the length of "\Log.txt"; a shorter path would make the subtraction below wrap
    // round.
    ASSERT_GE(built.size(), 8u);
    EXPECT_EQ(built.substr(built.size() - 8), u"\\Log.txt");
    char16_t tiny[4];
    EXPECT_EQ(BuildLogFilePath(tiny, sizeof(tiny)), -1);
    // A failed call still leaves an empty string in the buffer.
    EXPECT_EQ(tiny[0], 0);
}

TEST(OnScreenLog, StaysInertWithoutGraphics) {
    EXPECT_EQ(CanDrawOnScreenLog(), 0);
    EXPECT_EQ(InitOnScreenLog(), -1);
    EXPECT_EQ(IsOnScreenLogShown(), 0);
    EXPECT_EQ(DrawOnScreenLog(), -1);
    EXPECT_EQ(EndOnScreenLog(), 0);
}

TEST_F(LibraryLog, PairsAcrossConversionPiecesStayWhole) {
    LogRawWide(u"start ");
    // Without a prefix (mid-line) the pair sits exactly on the 1024-unit piece edge.
    std::u16string text(1023, u'a');
    // The pair's halves are units 1023 and 1024, counted from 0, so they fall in different pieces;
    // the four UTF-8 bytes expected below need both together.
    text += u"\U0001F600\n";
    LogRawWide(text.c_str());
    EXPECT_EQ(Normalised(ReadFile("Log.txt")), "\xEF\xBB\xBFT:start " + std::string(1023, 'a') + "\xF0\x9F\x98\x80\r\n");
}
