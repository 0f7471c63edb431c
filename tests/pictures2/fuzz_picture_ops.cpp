// Runs picture operations from bytes on a small software screen: each step
// takes an operation byte and its values (numbers, ranges and names from
// the bytes), and every few steps a frame updates and draws every layer.
// No step may fail the sanitizers, and no frame may take long.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>
#include "tests/fuzz/FuzzScratch.h"

namespace {

void WritePicture(const std::string& path, int w, int h) {
    VoDov::BASEIMAGE image = {};
    if (VoDov::CreateXRGB8BaseImage(w, h, &image) != 0) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = static_cast<uint32_t>(x * 8) << 16 | static_cast<uint32_t>(y * 8) << 8 | 0x80;
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &c, 4);
        }
    VoDov::WritePngFromBaseImage(std::u16string(path.begin(), path.end()).c_str(), &image, 1);
    VoDov::FreeImageBuffer(&image);
}

bool StartScreen() {
    static Platform::DisplayEnvironment environment;
    environment.Displays = {Graphics2Test::MakeDisplay(1920, 1080, 32, 60, {{160, 120, 32, 60}})};
    Platform::SetDisplayEnvironment(&environment);
    VoDov::ClearDisplayList();
    VoDov::StoreWindowModeFlag(1);
    VoDov::SetUseHardwareRendering(0);
    // Filters copy a picture by drawing into an image, and leaving the front
    // screen (the draw target here) presents it: nothing is shown, so no
    // present waits for a vertical blank.
    VoDov::SetWaitForVSync(0);
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    if (VoDov::SetScreenMode(160, 120, 32, 0) != 0 || VoDov::StartGraphicsSystem() != 0) return false;
    VoDov::StartSoftImageSystem();
    // Every picture shown opens its file, first looked for as an archive at
    // each level of its path: a short path in memory-backed storage, where
    // there is one, keeps those probes few.
    const std::string folder = fuzz::ScratchFolder() + "/";
    std::filesystem::create_directories(folder + "Data/Picture");
    WritePicture(folder + "Data/Picture/a.png", 16, 16);
    WritePicture(folder + "Data/Picture/skin.png", 24, 24);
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
    // log file, and shown on an error screen that keeps nothing (as the
    // game's has it, not gathered into a last error text).
    ErrorLogHook = [](const std::string&) {};
    ErrorScreenHook = [](const std::string&, const std::string&, const std::string&) {};
    CurrentMap = Game_Map{};
    ClearFontHandleCache();
    WindowMagnification = 1;
    ScreenWidth = 160;
    ScreenHeight = 120;
    return true;
}

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Small values mostly, the sentinels and extremes now and then.
    int32_t value() {
        const uint8_t kind = byte();
        switch (kind % 8) {
        case 0: return kPictureKeep;
        case 1: {
            int32_t v = 0;
            for (int i = 0; i < 4; ++i) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | byte());
            return v;
        }
        case 2: return kPictureKeepColour | byte();
        default: return static_cast<int8_t>(byte()) * (kind % 8 == 3 ? 40 : 1);
        }
    }
    std::string name() {
        static const char* const names[] = {"Picture/a.png", "Picture/skin.png", "<SCREENSHOT>", "<MAP_SCREENSHOT>",
                                            "<CUT/X2-9/Y1-30>Picture/a.png", "<SQUARE>FRAME", "<TRI-UP>",
                                            "<GRADY-911-119>", "<CIRCLE>", "<LINE>", "../x.png", "Picture/none.png"};
        const uint8_t b = byte();
        if (b < 200) return names[b % (sizeof names / sizeof names[0])];
        std::string s;
        for (uint8_t n = byte() % 24; n > 0 && more(); --n) s += static_cast<char>(byte());
        return s;
    }
    // A range of at most 64 numbers around the layers' bounds.
    void range(int32_t& first, int32_t& last) {
        static const int32_t bases[] = {0, 1, -1, 99999, 100000, -99999, -100000, 50};
        first = bases[byte() % 8] + static_cast<int8_t>(byte());
        last = first + static_cast<int32_t>(byte() % 64) - 8;
    }
};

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
    if (!Started()) return 0;
    Reader in{data, size};
    FrameStep = 1 + in.byte() % 2;
    // A map of 1 to 40 tiles each way, looping by the input's length, so
    // that map-linked pictures wrap; read without taking bytes. Pictures
    // only read the map, and of it only these fields and the scroll.
    CurrentMap.loopHorizontal = (size & 1) != 0;
    CurrentMap.loopVertical = (size & 2) != 0;
    CurrentMap.data.header.width = 1 + (size > 0 ? data[0] % 40 : 0);
    CurrentMap.data.header.height = 1 + (size > 1 ? data[1] % 40 : 0);
    int steps = 0;
    while (in.more() && steps < 400) {
        ++steps;
        const uint8_t op = in.byte();
        int32_t first = 0, last = 0;
        in.range(first, last);
        int32_t v[24];
        for (int32_t& x : v) x = in.value();
        PictureRecord* one = GamePictures.Find(first);
        switch (op % 10) {
        // A show does the same for every number of its range (a missing file
        // is looked for and reported each time): sixteen of them still make
        // lists long enough for the list's index, with the copies below.
        case 0:
            last = std::min(last, first + 15);
            ShowPictureRange(first, last, v[0] % 8, v[1] % 8, v[2], v[3], v[4], v[5], v[6], v[7] % 64, v[8], v[9],
                             v[10], v[11], v[12], v[13] % 8, v[14], in.name(), static_cast<uint8_t>(v[15] & 1));
            break;
        case 1:
            last = std::min(last, first + 15);
            ShowPictureExRange(first, last, v[0] % 8, v[1] % 8, v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                               v[10], v[11], v[12], v[13] % 64, v[14], v[15], v[16], v[17], v[18], v[19] % 8, v[20],
                               in.name());
            break;
        case 2:
            // Every string picture lays out and draws its text character by
            // character, each frame: a few of them reach all that a range of
            // dozens does (the range code is the others' too).
            last = std::min(last, first + 3);
            ShowStringPictureRange(first, last, v[0], v[1], v[2], v[3], v[4], v[5] % 64, v[6], v[7], v[8], v[9],
                                   v[10], v[11] % 8, v[12], in.name());
            break;
        case 3:
            if (one != nullptr)
                MovePicture(*one, v[0], v[1], v[2], v[3], v[4], v[5] % 64, v[6], v[7], v[8], v[9], v[10] % 8, v[11]);
            break;
        case 4:
            if (one != nullptr)
                MovePictureEx(*one, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11] % 64,
                              v[12], v[13], v[14], v[15], v[16] % 8, v[17]);
            break;
        case 5:
            if (one != nullptr) ErasePicture(*one, v[0] % 64, v[1] % 8, v[2]);
            break;
        case 6: ApplyPictureEffectRange(first, last, in.byte() % 30, v[0], v[1], v[2], v[3] % 128); break;
        case 7: ApplyPictureEffectRange(first, last, in.byte() % 2 == 0 ? 15 : 16, v[0] % 128, 0, 0, 0); break;
        case 8:
            if (one != nullptr) GetPictureInfo(*one, in.byte() % 25);
            break;
        default: {
            const auto start = std::chrono::steady_clock::now();
            CurrentMap.displayX = steps * 37 - 2000;
            CurrentMap.displayY = steps * 23 - 1000;
            UpdatePictures();
            for (int32_t layer : {-2, -1, 0, 1}) DrawPictureLayer(layer);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) __builtin_trap();
            break;
        }
        }
    }
    // The input ends as it began: names queued for release that outlived it
    // would count as blocks it left behind, and libFuzzer would run it again
    // and scan the heap for leaks.
    GamePictures.Clear(true);
    GamePictureReleaseQueue = PictureReleaseQueue();
    CurrentMap.displayX = CurrentMap.displayY = 0;
    return 0;
}
