// The library's start and end in this process: the refusal of a 24-bit
// setting without any shut-down, a second start that does nothing, the end
// order, and the fatal-error exit.
#include "Source/Library/Main/DxSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"

namespace {

std::string ReadLog() {
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LibraryStartDeathTest, FatalErrorEndsWithMinusOne) {
    EXPECT_EXIT(VoDov::FatalError(u"致命的なエラー"), testing::ExitedWithCode(255), "");
}

TEST(LibraryStart, StartRefusalRepeatAndShutDown) {
    VoDov::SetLogEnabled(1);
    // Before any start the end does nothing.
    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 0);

    // A configured depth of 24 is refused even in window mode, before the
    // window exists, and nothing is shut down.
    VoDov::SetScreenMode(640, 480, 24, 60);
    EXPECT_EQ(VoDov::StartLibrary(), -1);
    EXPECT_EQ(VoDov::LibraryStarted, 0);
    EXPECT_EQ(VoDov::LibraryStarting, 0);
    EXPECT_NE(ReadLog().find("ＶｏＤｏｖライブラリは２４ビットカラーモードに対応していません"), std::string::npos);

    VoDov::SetScreenMode(640, 480, 32, 60);
    ASSERT_EQ(VoDov::StartLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 1);
    EXPECT_EQ(VoDov::LibraryStarting, 0);
    EXPECT_EQ(VoDov::ComStarted, 1);
    EXPECT_EQ(VoDov::WindowsVersionCode, 268);
    EXPECT_GE(VoDov::LogicalProcessorCount, 1);
    std::string log = ReadLog();
    EXPECT_NE(log.find("ＶｏＤｏｖライブラリの初期化処理終了"), std::string::npos) << log;
    EXPECT_NE(log.find("ＯＳ  Linux"), std::string::npos) << log;

    // A second start returns at once without a log line.
    EXPECT_EQ(VoDov::StartLibrary(), 0);
    EXPECT_EQ(ReadLog(), log);

    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
    EXPECT_EQ(VoDov::LibraryStarted, 0);
    EXPECT_EQ(VoDov::ComStarted, 0);
    EXPECT_EQ(VoDov::ShutDownLibrary(), 0);
}

}  // namespace
