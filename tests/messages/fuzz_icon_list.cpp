// Reads icon list files from bytes: every line names a file beneath the data
// folder; none of them may escape it or break the list.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/screen/TextResources.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>
#include "tests/fuzz/FuzzScratch.h"

namespace {

// The list file, kept open for writing.
int listFile = -1;

// One icon the lists may name ("icon001.png", in any case), so that a list
// also reaches a successful load: a 24 x 24 picture of a few colours.
void WriteIcon(const std::string& path) {
    VoDov::BASEIMAGE image = {};
    if (VoDov::CreateXRGB8BaseImage(24, 24, &image) != 0) std::abort();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const uint32_t c = static_cast<uint32_t>(x * 10) << 16 | static_cast<uint32_t>(y * 10) << 8 | 0x40;
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &c, 4);
        }
    const int written = VoDov::WritePngFromBaseImage(std::u16string(path.begin(), path.end()).c_str(), &image, 1);
    VoDov::FreeImageBuffer(&image);
    if (written != 0) std::abort();
}

const std::string& RunGameFolder() {
    static const std::string folder = [] {
        // A folder of its own: runners working side by side in one folder
        // never share the list file. Every file the list names is first looked
        // for as an archive at each level of its path: a short path in
        // memory-backed storage, where there is one, keeps those probes few.
        const std::string& name = fuzz::ScratchFolder();
        const std::string game = name + "/";
        std::filesystem::create_directories(game + "Data/BasicData");
        WriteIcon(game + "Data/BasicData/icon001.png");
        // The list file exists from here on, and the folders are dated back:
        // the archive look-up keeps a missed name only for a folder last
        // changed over two seconds before, which would otherwise hold for
        // none of them during the run's first two seconds.
        listFile = ::open((game + "Data/BasicData/EncodedIconList.xxxxx").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (listFile == -1) std::abort();
        std::error_code ignored;
        const auto before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const std::string& level : {name, game + "Data", game + "Data/BasicData"})
            std::filesystem::last_write_time(level, before, ignored);
        // As in play outside test play: no log file, which every font reset of
        // a list load would otherwise open and append two lines to.
        VoDov::SetLogEnabled(0);
        // Lines naming files that are no pictures report each time: kept
        // from the error log file and stderr.
        ErrorLogHook = [](const std::string&) {};
        // Icons become graphs: a small software screen holds them.
        static Platform::DisplayEnvironment environment;
        Platform::DisplayInfo display;
        display.Bounds = {0, 0, 1920, 1080};
        display.WorkArea = display.Bounds;
        display.DpiX = display.DpiY = 96;
        display.BitsPerPixel = 32;
        display.Modes = {{160, 120, 32, 60}};
        display.RefreshRate = 60;
        display.Primary = true;
        display.Name = u"TEST";
        environment.Displays = {display};
        Platform::SetDisplayEnvironment(&environment);
        VoDov::ClearDisplayList();
        VoDov::StoreWindowModeFlag(1);
        VoDov::SetUseHardwareRendering(0);
        if (VoDov::SetScreenMode(160, 120, 32, 0) != 0 || VoDov::StartGraphicsSystem() != 0) std::abort();
        GameFolder = game;
        DataFolder = "Data/";
        DataFolderPath = game + "Data/";
        SetGameFolderRoot(game);
        return game;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunGameFolder();
    // The input becomes the whole list file, written through the open file
    // rather than a stream opened by name for every input.
    if (::ftruncate(listFile, 0) != 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = ::pwrite(listFile, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) std::abort();
        done += static_cast<size_t>(wrote);
    }
    LoadIconList();
    if (GameTextResources.iconGraphs.size() > 10000) __builtin_trap();
    return 0;
}

// The game folder is made before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RunGameFolder();
    return 0;
}
