#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/shell/ErrorScreen.h"

namespace fs = std::filesystem;

namespace {

class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shell_errlog_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = fs::current_path();
        fs::current_path(folder_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(folder_);
    }
    std::string Log() {
        std::ifstream in(folder_ + "/Game_ErrorLog.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_;
    fs::path old_;
};

TEST_F(ErrorLogTest, EntriesAppendWithCrLf) {
    EXPECT_TRUE(AppendErrorLog("first"));
    ShowErrorMessage("", "two\nlines", "");
    EXPECT_EQ(Log(), "first\r\n\r\ntwo\nlines\r\n\r\n--------------------\r\n");
    EXPECT_EQ(LastErrorText, "\ntwo\nlines\n");
}

TEST_F(ErrorLogTest, UnopenableLogIsSkippedNotDeleted) {
    // A folder in the log's place cannot be opened for writing, also by root.
    fs::create_directory(folder_ + "/Game_ErrorLog.txt");
    std::ofstream(folder_ + "/Game_ErrorLog.txt/inside") << "x";
    EXPECT_FALSE(AppendErrorLog("lost"));
    EXPECT_TRUE(fs::exists(folder_ + "/Game_ErrorLog.txt/inside"));
}

}  // namespace

#include "game/interpreter/Game_Interpreter.h"

namespace {

TEST(EventLocation, Pieces) {
    Game_Interpreter common, both, map;
    common.commonEventId = 40;
    common.currentLine = 7;
    both.eventId = 12;
    both.commonEventId = 40;
    both.currentLine = 7;
    map.eventId = 12;
    map.currentLine = 7;
    EXPECT_EQ(FormatEventLocation(&common, true), "Common40 line7");
    EXPECT_EQ(FormatEventLocation(&both, true), "Ev12 Common40 line7");
    EXPECT_EQ(FormatEventLocation(&map, true), "Ev12  line7");
    EXPECT_EQ(FormatEventLocation(nullptr, false), "");
}

TEST(EventLocation, ChainBothWays) {
    Game_Interpreter outer;
    outer.eventId = 3;
    outer.currentLine = 5;
    outer.child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& middle = *outer.child;
    middle.commonEventId = 1;
    middle.currentLine = 2;
    middle.parent = &outer;
    middle.child = std::make_unique<Game_Interpreter>();
    Game_Interpreter& inner = *middle.child;
    inner.commonEventId = 9;
    inner.currentLine = 0;
    inner.parent = &middle;
    // A line index is one less while the interpreter waits on a child.
    EXPECT_EQ(FormatEventLocation(&inner, true), "Common9 line0 <- \r\nCommon1 line1 <- \r\nEv3  line4");
    EXPECT_EQ(FormatEventLocation(&inner, false), "Ev3  line4 -> \r\nCommon1 line1 -> \r\nCommon9 line0");
    EXPECT_EQ(FormatEventLocation(&middle, false), FormatEventLocation(&inner, false));
}

}  // namespace
