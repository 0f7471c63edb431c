// What the shell tests share: a scratch game folder for each test, and the
// library's window system as they run it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"

namespace ShellTest {

// Makes an empty game folder named after the running test, with STEM before
// the name, makes it the current folder and the game's, and gives back the
// folder that was current.
inline std::filesystem::path EnterTestGameFolder(const std::string& stem) {
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    GameFolder = std::string(VODOV_TEST_BINARY_DIR) + "/" + stem +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    DataFolder = "Data/";
    DataFolderPath = GameFolder + DataFolder;
    fs::remove_all(GameFolder);
    fs::create_directories(GameFolder);
    fs::current_path(GameFolder);
    SetGameFolderRoot(GameFolder);
    return previous;
}

// The library's window system: a real window on a 1281 x 1081 display,
// running while inactive, its caption a class name of this process's own so
// that parallel test processes never meet.

inline std::u16string WindowClassName(const std::string& stem) {
    const std::string narrow = "VoDov" + stem + std::to_string(getpid());
    return std::u16string(narrow.begin(), narrow.end());
}

// Call with the graphics system ended and the display list set; the caller
// starts its screen afterwards.
inline int StartTestWindowSystem(const std::u16string& className) {
    VoDov::SetWindowStyleKind(0);
    VoDov::SetWindowSizeChangeMode(0, 1);
    VoDov::SetRunWhileInactive(1);
    VoDov::SetWindowCaptionWide(className.c_str());
    VoDov::SetWindowScaleRate(1, 1);
    VoDov::ClearLibraryEndRequest();
    return VoDov::StartWindowSystem();
}

inline void StopTestWindowSystem(const std::u16string& className) {
    VoDov::EndGraphicsSystem();
    VoDov::StopWindowSystem();
    Platform::MSG message;
    while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
    }
    VoDov::SetWindowScaleRate(1, 1);
    VoDov::SetWindowStyleKind(0);
    VoDov::SetRunWhileInactive(0);
    char path[4096];
    if (Platform::GetInstanceLockPath(className.c_str(), path, sizeof path)) unlink(path);
}

}  // namespace ShellTest
