// Fuzz target: save file bytes, read as a plain read and as a game load of
// the sample game. Nothing may crash, and a read that fails leaves the
// running game as it was.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "Source/Platform/Window.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/SaveManager.h"
#include "tools/gamegen/GameGen.h"

namespace {

int NoBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }
void NoError(const std::string&, const std::string&, const std::string&) {}

std::string Folder() {
    static const std::string folder = [] {
        // A save is written and read twice per input, and every file the
        // player opens is first looked for as an archive at each level of its
        // path: a short path in memory-backed storage, where there is one.
        std::string f = std::filesystem::current_path().string() + "/game/";
        std::string shm = "/dev/shm/fuzz-save-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(shm.data()) != nullptr) {
            f = shm + "/";
            static const std::string made = shm;
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            });
        }
        std::filesystem::remove_all(f);
        gamegen::SampleGame().Write(f + "Data/");
        GameFolder = f;
        SetGameFolderRoot(f);
        DataFolder = f + "Data/";
        DataFolderPath = DataFolder;
        Platform::SetMessageBoxHandler(NoBox);
        ErrorScreenHook = NoError;
        // A damaged save reports every input: kept from the log file.
        ErrorLogHook = [](const std::string&) {};
        ConstructBasicDataDefaults();
        LoadBasicData(DataFolder + "BasicData/Game.dat", false);
        LoadCommonEvents("BasicData/CommonEvent.dat");
        LoadAllDatabases(false);
        return f;
    }();
    return folder;
}

void ResetLive() {
    GameScreenState = ScreenState();
    CurrentMap = Game_Map();
    GamePlayer = Game_Player();
    GamePictures.Clear(false);
    // Read once: the files never change, and a copy costs far less.
    static const Database variables = [] {
        Database d;
        LoadDatabaseFiles(d, "BasicData/CDataBase");
        return d;
    }();
    VariableDatabase = variables;
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
}

}  // namespace

// The sample game is written and read before the first input, where no input
// time limit runs yet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder();
    for (bool intoGame : {false, true}) {
        std::filesystem::remove_all(folder + "Save");
        std::filesystem::create_directories(folder + "Save");
        {
            std::ofstream out(folder + "Save/f.sav", std::ios::binary);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        ResetLive();
        GameVariables->stringVariables = {"live"};
        ResetSaveManager();
        const bool read = GameSaveManager.ReadSaveFile(0, intoGame, false, "Save/f.sav");
        if (!read && (GameVariables->stringVariables != std::vector<std::string>{"live"})) std::abort();
    }
    return 0;
}
