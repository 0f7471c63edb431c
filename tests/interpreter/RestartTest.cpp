// Restart (1001): the program starts again with its own arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Harness.h"
#include "Source/Platform/Process.h"
#include "game/base/GameIni.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProbe = "restart-probe";
constexpr const char* kResult = "restart-result";

// A restarted test binary finds the probe in the folder the restart moved
// it to: it records its arguments and ends at once instead of testing.
const bool RestartedCopy = [] {
    if (!fs::exists(kProbe)) return false;
    std::ofstream out(kResult, std::ios::binary);
    for (const std::string& a : Platform::GetProgramArguments()) out << a << '\n';
    out.close();
    std::_Exit(0);
}();

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

using Restart = InterpreterTest;

TEST_F(Restart, StartsTheProgramAgainWithItsArgumentsAndStartZero) {
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "restart-game";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / kProbe) << "1";
    std::ofstream(folder / "Game.ini") << "Start=1\r\nFrameSkip=2\r\n";
    std::string arguments;
    for (const std::string& a : Platform::GetProgramArguments()) arguments += a + '\n';

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProgramFolder = folder.string() + "/";
        StartMain(CommandListBuilder().Add({1001}).Build());
        RunFrame();
        std::_Exit(3);  // not reached: the restart replaces or ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(folder / kResult), arguments);
    std::string ini = ReadFile(folder / "Game.ini");
    EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FrameSkip=2\r\n"), std::string::npos) << ini;
    fs::remove_all(folder);
    (void)RestartedCopy;
}

}  // namespace
