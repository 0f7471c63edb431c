/*
 * Defines the shared run-state variables with the values they hold until something sets them, and
 * looks up the locale name from which the text converters take their code page.
 */
#include "game/base/ShellState.h"

std::string DataFolder = "Data/";
std::string DataFolderPath = "Data/";
int DataCharacterSet = 1;
std::atomic<int32_t> MessageLanguage{1};

// Looked up at each call, so a changed DataCharacterSet counts from the next conversion on; its
// start value 1 gives "jpn_jpn.932".
const char* DataLocaleName() { return LocaleNameOf(DataCharacterSet); }

int32_t FrameStep = 1;
int64_t FrameStartTime = 0;
bool TestPlayFlag = false;
int32_t FrameSkipSetting = 0;
double FrameSkipDrawFactor = 1.0;
std::string CommandLineText;
std::string GameFolder;
std::string ArchiveExtension = ".yelt";
int32_t GameTileSize = 32;
int32_t WindowMagnification = 1;
int32_t ScreenWidth = 640;
int32_t ScreenHeight = 480;
int32_t MidiEnabled = 0;
int32_t PositionErrorStopOption = 0;
std::vector<std::u16string> PrivateFontList;
std::vector<std::string> PreloadedArchiveList;
bool RestartFlag = false;
int32_t LiveScreenFlag = 1;

Platform::RECT MonitorRect = {0, 0, 0, 0};
std::string StartupClipboardText;
int32_t FrameMarkMs = 0;
int32_t ReturnToTitleCause = 0;
std::string WindowTitleText;
bool WindowTitleRefresh = false;

const char* const LocaleNameTable[10] = {"jpn_jpn.932",  "jpn_jpn.932",  "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                                         "ENU_USA.1252", "DEU_DEU.1252", "",            "",            ""};

const char* LocaleNameOf(int characterSet) {
    // The range test keeps the index inside the ten entries: 5 gives "ENU_USA.1252", 255 an empty
    // name.
    return characterSet >= 0 && characterSet < 10 ? LocaleNameTable[characterSet] : "";
}
