// The player's settings in "Game.ini" beside the program.
#pragma once

#include <string>

// Folder of the program, UTF-8, ending in "/"; "Game.ini" lives here.
extern std::string ProgramFolder;

// Values the writer takes from the running shell.
extern int SoftModeFlag;
extern int WindowModeFlag;
extern int SoundPermission;

// Values kept straight from the file.
extern std::string ProxyText;
extern std::string ProxyPortText;
extern int ScreenShotFlag;
extern int F12ResetFlag;
extern int DisplayNumber;
extern int OldDirectXUse;
extern int ClipBoardUse;
extern int MainTextToClipBoard;

// The file's text as the reader takes it (at most its first 5000 bytes;
// empty when it cannot be read).
std::string ReadGameIniText();
// Reads the file (defaults for missing keys or a missing file); always 1.
int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundPermission, int* frameSkip);
// The writer is the shell's (game/shell/GameIniWriter.h): it tells the player
// in the message language when the file cannot be written.
