// The debug window of test play: a small tool window beside the game window
// that shows the end of the debug text (game/base/DebugWindow.h) and saves
// the whole text to "DebugLog.txt" with its button.
#pragma once

#include <string>

namespace Platform {
struct HWND__;
}

// Opens the window beside the game window, clears the debug text and raises
// the open flag. Nothing happens while it is open already.
void CreateDebugWindow();
// Lowers the open flag and closes the window.
void DestroyDebugWindow();
// Once a frame: closes a window whose open flag an event command lowered and
// refreshes the text when it changed.
void UpdateDebugWindow();
// Puts the last 2000 bytes of the debug text into the window while it is
// open; always lowers the refresh flag.
void FillDebugList();
// Writes the whole debug text to "DebugLog.txt" in the game folder with
// CR LF line ends, opens it with the desktop's program and confirms on the
// game screen.
void SaveDebugLog();
// Writes text to fileName in the game folder, each LF as CR LF; a failure is
// reported in a message box (false).
bool WriteTextFile(const std::string& text, const std::string& fileName);

// The text the window shows now, in the data character set's code page.
const std::string& DebugWindowShownText();
Platform::HWND__* DebugWindowHandle();
// The window's control and message IDs as its procedure knows them.
inline constexpr unsigned DebugSaveButtonId = 1005;
