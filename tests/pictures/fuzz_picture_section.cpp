// Reads picture-list sections from bytes: the first byte picks the save
// format version (96 to 138), the rest is the section. Each input is read
// into a snapshot's list (no graphics) and into the running game's list
// (graphics loaded from an empty data folder), then updated and drawn once.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/GameFiles.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

bool StartScreen() {
    static Platform::DisplayEnvironment environment;
    environment.Displays = {Graphics2Test::MakeDisplay(1920, 1080, 32, 60, {{640, 480, 32, 60}})};
    Platform::SetDisplayEnvironment(&environment);
    VoDov::ClearDisplayList();
    VoDov::StoreWindowModeFlag(1);
    VoDov::SetUseHardwareRendering(0);
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    if (VoDov::SetScreenMode(640, 480, 32, 0) != 0 || VoDov::StartGraphicsSystem() != 0) return false;
    VoDov::StartSoftImageSystem();
    const std::string folder = std::filesystem::current_path().string() + "/game/";
    std::filesystem::create_directories(folder + "Data");
    GameFolder = folder;
    DataFolder = "Data/";
    DataFolderPath = folder + "Data/";
    SetGameFolderRoot(folder);
    ConstructBasicDataDefaults();
    GameScreenState = ScreenState();
    GameTextResources.defaultFace = "IPAexGothic";
    GameTextResources.slotFaces = {"IPAexGothic", "IPAexGothic", "IPAexGothic", "IPAexGothic"};
    GameTextResources.defaultKinds = {0, 1};
    GameTextResources.defaultKindIndex = 0;
    // Pictures whose files are missing report every input: kept from the
    // log file.
    ErrorLogHook = [](const std::string&) {};
    ClearFontHandleCache();
    WindowMagnification = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    FrameStep = 1;
    return true;
}

bool Started() {
    static const bool started = StartScreen();
    return started;
}

}  // namespace

// The screen and the fonts start before the first input, where no input
// time limit runs yet (the font catalogue takes seconds on a busy machine).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Started() || size == 0) return 0;
    const int16_t version = static_cast<int16_t>(96 + data[0] % 43);
    for (bool game : {false, true}) {
        SaveBuffer save;
        save.bytes.assign(data + 1, data + size);
        save.version = version;
        PictureList snapshot;
        PictureList& list = game ? GamePictures : snapshot;
        ReadPictureListFromSave(list, save, game);
        if (game) {
            UpdatePictures();
            for (int32_t layer : {-2, -1, 0, 1}) DrawPictureLayer(layer);
            GamePictures.Clear(true);
        }
    }
    return 0;
}
