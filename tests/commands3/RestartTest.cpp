// Tool sub-code 14: the program starts again with its own arguments.
#include <gtest/gtest.h>

#include "../interpreter/Harness.h"
#include "../interpreter/RestartCheck.h"
#include "game/base/ShellState.h"

namespace {

constexpr const char* kProbe = "tool-restart-probe";
constexpr const char* kResult = "tool-restart-result";
const bool RestartedCopy = restart_check::RecordIfRestarted(kProbe, kResult);

using ToolRestart = InterpreterTest;

TEST_F(ToolRestart, SubCodeFourteenStartsTheProgramAgain) {
    const restart_check::Outcome o = restart_check::RunRestart(
        std::filesystem::path(VODOV_TEST_BINARY_DIR) / "tool-restart-game", kProbe, kResult,
        "Start=1\r\nFrameSkip=1\r\n", [this] {
            FrameSkipSetting = 2;  // changed while the game ran
            StartMain(CommandListBuilder().Add({10001, 14}).Build());
            RunFrame();
        });
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.arguments, o.expectedArguments);
    EXPECT_NE(o.ini.find("Start=0\r\n"), std::string::npos) << o.ini;
    EXPECT_NE(o.ini.find("FrameSkip=2\r\n"), std::string::npos) << o.ini;
    (void)RestartedCopy;
}

}  // namespace
