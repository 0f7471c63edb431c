/*
 * Checks how loop points are read from text and how the name of the text file holding them is
 * built. A table of byte images goes straight to the parser, so encodings and malformed input are
 * covered without touching the disk. The file name and the absent file are tested apart from the
 * parser, with no sound device needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Source/Library/Main/DxSound.h"

using namespace VoDov;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Puts the byte order mark first, then widens each character with a zero byte, before it for big
// endian and after it for little endian. This holds for ASCII input only.
std::vector<uint8_t> Utf16(const std::string& ascii, bool bigEndian) {
    std::vector<uint8_t> v = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char c : ascii) {
        if (bigEndian) v.push_back(0);
        v.push_back(static_cast<uint8_t>(c));
        if (!bigEndian) v.push_back(0);
    }
    return v;
}

TEST(LoopPointText, ReadsStartAndEndOrLength) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
        int64_t start, end;
    };
    const std::string kanji = "\x83\x8B\x81\x5B\x83\x76 ";  // "loop" in code page 932, then a blank
    // Results are start and end, so a length is added to the start: 1000 and 5000 give 6000. The
    // start must come first and lie below the end; an earlier capital L, as in "Loop:", makes the
    // parse fail.
    const Case cases[] = {
        {"length", Bytes("LOOPSTART=1000\nLOOPLENGTH=5000\n"), 0, 1000, 6000},
        {"end after blank", Bytes("LOOPSTART=1000 LOOPEND=6000\n"), 0, 1000, 6000},
        {"end first", Bytes("LOOPEND=6000\nLOOPSTART=1000\n"), -1, -1, -1},
        {"equal", Bytes("LOOPSTART=6000\nLOOPEND=6000\n"), -1, -1, -1},
        {"no last line break", Bytes("LOOPSTART=1000\r\nLOOPEND=6000"), 0, 1000, 6000},
        {"utf-8 with mark", Bytes("\xEF\xBB\xBFLOOPSTART=1000\nLOOPLENGTH=5000"), 0, 1000, 6000},
        {"utf-8 text", Bytes("# \xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x97\nLOOPSTART = 12\nLOOPEND = +34\n"), 0, 12, 34},
        {"utf-16 le", Utf16("LOOPSTART=1000\r\nLOOPLENGTH=5000\r\n", false), 0, 1000, 6000},
        {"utf-16 be", Utf16("LOOPSTART=1000\r\nLOOPLENGTH=5000", true), 0, 1000, 6000},
        {"code page 932", Bytes(kanji + "LOOPSTART=1000\nLOOPEND=6000\n"), 0, 1000, 6000},
        {"other word", Bytes("LOOPSTART=1000\nLENGTH=6000\n"), -1, -1, -1},
        {"no equals", Bytes("LOOPSTART=1000\nLOOPEND 6000\n"), -1, -1, -1},
        {"first L elsewhere", Bytes("Loop: LOOPSTART=1000\nLOOPEND=6000\n"), -1, -1, -1},
        {"no second value", Bytes("LOOPSTART=1000\n"), -1, -1, -1},
        {"two bytes", Bytes("L="), -1, -1, -1},
        {"text past 480 bytes", Bytes(std::string(600, ' ') + "LOOPSTART=1\nLOOPEND=2\n"), -1, -1, -1},
    };
    for (const Case& c : cases) {
        // Neither 7 is an expected result, so a failed parse must itself store -1 in both.
        int64_t start = 7;
        int64_t end = 7;
        EXPECT_EQ(ParseLoopPointText(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), &start, &end), c.result)
            << c.name;
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST(LoopPointText, FileNameAndMissingFile) {
    struct Case {
        const char16_t* path;
        const char16_t* expected;
    };
    // Only the last dot of the name starts the extension: c.d.wav keeps c.d.
    const Case cases[] = {{u"bgm/Title.ogg", u"bgm/Title_loop.txt"},
                          {u"bgm/Title", u"bgm/Title_loop.txt"},
                          {u"a.b/c.d.wav", u"a.b/c.d_loop.txt"}};
    for (const Case& c : cases) {
        char16_t buffer[1536];
        EXPECT_EQ(MakeLoopTextFileName(c.path, buffer, sizeof buffer), 0);
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.expected));
    }
    // The size is passed in bytes, 16 here, which leaves room for seven characters and the
    // terminator.
    char16_t small[8];
    MakeLoopTextFileName(u"bgm/Title.ogg", small, sizeof small);
    EXPECT_EQ(std::u16string(small), u"bgm/Tit");
    int64_t start = 0;
    int64_t end = 0;
    EXPECT_EQ(ReadLoopPointTags(u"no/such/file_loop.txt", &start, &end), -1);
    EXPECT_EQ(start, -1);
}

}  // namespace
