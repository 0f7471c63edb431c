// Shell globals that the data readers use.
// Minimal stand-in until the full shell lands.
#pragma once

#include <cstdint>
#include <string>

// Data folder relative to the game folder, ending in "/".
extern std::string DataFolder;
// Game folder joined with DataFolder.
extern std::string DataFolderPath;
// Index 0-6 of the game's character-set setting (at least 1 once the basic data is read).
extern int DataCharacterSet;
// Language of GetMessageText: 0 Japanese, 1 English.
extern int MessageLanguage;

// Locale name of the data character set ("jpn_jpn.932" ...).
const char* DataLocaleName();

// Frame and run state that the event interpreter reads.
// 60 divided by the game's frame rate (1 at 60 frames a second).
extern int32_t FrameStep;
// Microsecond clock value at which the current frame began.
extern int64_t FrameStartTime;
// Raised while the game state is rebuilt; lowered at the start of the next frame.
extern bool RestartFlag;
// Set for the whole run in test play.
extern bool TestPlayFlag;
// 1 while the frame draws the scene, 0 while it shows the frozen screen.
extern int32_t LiveScreenFlag;

// The clipboard text found when the program started.
extern std::string StartupClipboardText;
// Millisecond-clock value of the shell's frame mark.
extern int32_t FrameMarkMs;
// The frame-rate counter's working slot.
extern int32_t FrameRateCounterSlot;
// Frame-skip setting (0 every frame, 1 every second, 2 every fourth) and its draw factor.
extern int32_t FrameSkipSetting;
extern double FrameSkipDrawFactor;
// Text that replaces the game title in the window title when not empty, and
// the request to rebuild the title.
extern std::string WindowTitleText;
extern bool WindowTitleRefresh;
