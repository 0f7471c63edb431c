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
