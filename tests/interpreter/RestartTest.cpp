// Restart (1001): the program starts again with its own arguments.
#include <gtest/gtest.h>

#include "Harness.h"
#include "RestartCheck.h"
#include "game/base/ShellState.h"

namespace {

constexpr const char* kProbe = "restart-probe";
constexpr const char* kResult = "restart-result";
const bool RestartedCopy = restart_check::RecordIfRestarted(kProbe, kResult);

using Restart = InterpreterTest;

TEST_F(Restart, StartsTheProgramAgainWithItsArgumentsAndStartZero) {
    const restart_check::Outcome o = restart_check::RunRestart(
        std::filesystem::path(VODOV_TEST_BINARY_DIR) / "restart-game", kProbe, kResult,
        "Start=1\r\nFrameSkip=2\r\n", [this] {
            FrameSkipSetting = 1;  // changed while the game ran
            StartMain(CommandListBuilder().Add({1001}).Build());
            RunFrame();
        });
    ASSERT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.arguments, o.expectedArguments);
    EXPECT_NE(o.ini.find("Start=0\r\n"), std::string::npos) << o.ini;
    // The frame skip the game ran with, not the one the file held.
    EXPECT_NE(o.ini.find("FrameSkip=1\r\n"), std::string::npos) << o.ini;
    (void)RestartedCopy;
}

}  // namespace
