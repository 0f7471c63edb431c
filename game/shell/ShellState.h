// Shell globals that the data readers use.
// Minimal stand-in until the full shell lands.
#pragma once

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
