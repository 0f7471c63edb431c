// The program's start-up, its reset loop and scene loop, and its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Start-up, then the reset loop and scene loop; -1 when the start-up is
// abandoned after a message box, else 0 when the scene loop ends.
int StartGame(const std::string& commandLine);
// The library's error code of a start refused because another copy of the
// program is running.
inline constexpr int32_t kSecondCopyErrorCode = 0x1010002;
// The library's error code of a start that could not make the window.
inline constexpr int32_t kWindowCreationErrorCode = 0x1010003;
// The library's error code of a start that a close request ended.
inline constexpr int32_t kStartClosedErrorCode = 0x1010005;
// After a failed library start: the box that tells the player to end the
// other running copy, shown only when that copy is why the start failed; a
// window that could not be made (a size the window system refuses) is shown
// in a box with the window system's reason; any other cause in a box that
// says the start failed, followed by the library's last error text.
void ReportLibraryStartFailure();
// Keeps the rectangle of the start-up's monitor in MonitorRect: the one under
// the mouse cursor, or monitor displayNumber - 1 when above 0 and present.
void StoreStartupMonitor(int displayNumber);
// Releases everything, writes Game.ini and ends the process with the exit
// code: 0 after a game that ran, non-zero after an abandoned start-up, so
// that a script can tell a failed start from a normal end.
[[noreturn]] void ShutDownGame(int exitCode = 0);
// Makes the game folder current and removes the fonts the start-up added.
void RemovePrivateFonts();

// Splits the command line into at most 50 whitespace-separated tokens of at
// most 255 characters each.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// What the command line asks for: test play and the data folder.
struct CommandLineOptions {
    bool testPlay = false;
    std::string dataFolder = "Data/";
    bool debugWindow = false;
};
// Examines the tokens from the first: stops at an empty one and after 40.
CommandLineOptions ParseCommandLine(const std::string& commandLine);
// The start-up's step after the library started: opens the debug window
// when the command line asked for it ("Use_Debug_Window") and the game runs
// in a window.
void OpenRequestedDebugWindow(const CommandLineOptions& options);
// The start-up's library settings that follow from the basic data just read:
// no separate alpha files, the sound volume curve of the game's editor
// version, running while inactive.
void ApplyBasicDataToLibrary();

// The start-up's screen from the basic data: tile size, window magnification
// (byte 32, or 2 for a 320 x 240 game with byte 21 set), screen size in
// screen pixels, the library's screen mode and scale filter (byte 18) and the
// frame step (byte 4). The input pass and the system values read the results.
void ApplyBasicDataToScreen(int desktopDepth);

// -1 neither the file nor the folder without the extension exists; 0 only the
// folder exists; -2 not an archive; 9 an archive of another format version;
// 10 a current archive; 11 one of the second key scheme; -3 an unknown scheme.
int GetArchiveFormatVersion(const std::string& path);

// Creates the MIDI player object when it is missing.
void EnsureMidiPlayer();
// Loads the optional MIDI library (once), fetches its entry points into
// `MidiLibrary` and opens its device; without it shows the message and turns
// MIDI off.
void LoadMidiLibrary();
// Test seam: forgets the loaded MIDI library and its entry points, so that
// the next load looks it up again.
void ForgetMidiLibraryForTest();

// Whether an archive of `size` bytes is preloaded within `budget`: not empty,
// below the budget and below 128 MiB, all compared as 64-bit sizes.
bool ArchiveFitsPreload(int64_t size, uint64_t budget);
// Archive preload of the start-up: the archive named after the data folder
// against the whole budget, else each archive in the data folder against
// what remains. Sizes are compared as 64-bit values.
void PreloadArchives();

// One reset pass and the scene loop until the end (exposed for tests).
void RunResetAndSceneLoop(bool firstPass);
