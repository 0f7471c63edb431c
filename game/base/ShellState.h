// Runtime globals: the folders, the message language and the run state that
// the start-up sets and the data readers, the interpreter and the frame read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Platform/Base.h"

// Data folder relative to the game folder, ending in "/".
extern std::string DataFolder;
// Game folder joined with DataFolder.
extern std::string DataFolderPath;
// Index 0-6 of the game's character-set setting (at least 1 once the basic data is read).
extern int DataCharacterSet;
// Language of GetMessageText: 0 Japanese, 1 English (1 until the start-up
// sets it). Atomic: the download worker looks texts up while it changes.
extern std::atomic<int32_t> MessageLanguage;

// Locale names by data character set; the code page follows the ".".
// Entries 7 to 9 are empty: the system's narrow code page.
extern const char* const LocaleNameTable[10];

// The table's entry for a data character set; a set outside 0-9 (a damaged
// "Game.dat" can say 255) converts like the empty entries.
const char* LocaleNameOf(int characterSet);

// Locale name of the data character set ("jpn_jpn.932" ...).
const char* DataLocaleName();

// Run state of the shell, set by the start-up and the reset passes.
// 60 divided by the game's frame rate (1 at 60 frames a second).
extern int32_t FrameStep;
// Microsecond clock value at which the current frame began.
extern int64_t FrameStartTime;
// Set for the whole run in test play ("Test_Of_Main" on the command line).
extern bool TestPlayFlag;
// "FrameSkip" of Game.ini, 0 to 2 once a pass has clamped it, and its draw
// factor 1.0, 0.5 or 0.25.
extern int32_t FrameSkipSetting;
extern double FrameSkipDrawFactor;

// The raw command line, kept for restarting the program.
extern std::string CommandLineText;
// The program's folder, UTF-8, ending in "/" (empty until the start-up sets it).
extern std::string GameFolder;
// Archive extension with its dot (".yelt" unless the data list names another).
extern std::string ArchiveExtension;
// 32, or the basic data's tile size when it is 16, 32, 40 or 48.
extern int32_t GameTileSize;
extern int32_t WindowMagnification;
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
extern int32_t MidiEnabled;
// Bit 0: stop at position errors (test play with "Game_PosErrorStop.txt").
extern int32_t PositionErrorStopOption;
// Fonts added for this process and archives kept preloaded; both released at the end.
extern std::vector<std::u16string> PrivateFontList;
extern std::vector<std::string> PreloadedArchiveList;
// Raised while the game state is rebuilt; lowered at the start of the next frame.
extern bool RestartFlag;
// 1 while the frame draws the scene, 0 while it shows the frozen screen.
extern int32_t LiveScreenFlag;

// The monitor chosen at start-up, in desktop coordinates; the debug window
// stays on it.
extern Platform::RECT MonitorRect;
// The clipboard text found when the program started.
extern std::string StartupClipboardText;
// Millisecond-clock value of the shell's frame mark.
extern int32_t FrameMarkMs;
// How play last went back to the title (system value 120): 0 not since the
// program started, 1 by the reset key, 2 by the return-to-title command. It
// lives outside the game state so that the new game can read it.
extern int32_t ReturnToTitleCause;
// Text that replaces the game title in the window title when not empty, and
// the request to rebuild the title.
extern std::string WindowTitleText;
extern bool WindowTitleRefresh;
