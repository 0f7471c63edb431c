// Fuzz target: save file bytes, read as a game load of the sample game and,
// where that takes a path of its own, as a plain read. Nothing may crash, a
// plain read never touches the running game, and a load that fails leaves it
// as it was.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Source/Platform/Window.h"
#include "tests/fuzz/FuzzScratch.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/map/Game_Map.h"
#include "tools/gamegen/GameGen.h"

namespace {

int NoBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }
void NoError(const std::string&, const std::string&, const std::string&) {}

std::string Folder() {
    static const std::string folder = [] {
        // A save is written and read twice per input, and every file the
        // player opens is first looked for as an archive at each level of its
        // path: a short path in memory-backed storage, where there is one.
        const std::string f = fuzz::ScratchFolder() + "/";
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
    GameVariables->stringVariables = {"live"};
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Puts the input's bytes in place as the save folder's only file. The folder
// is made once rather than per input: making it afresh also changed the game
// folder's times, which cost the file layer a fresh listing of that folder.
void PutSave(const std::string& folder, const uint8_t* data, size_t size) {
    const std::string save = folder + "Save/f.sav";
    const int fd = ::open(save.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// After a read: nothing but the input's file in the folder, under its own
// name when the input is read again. A read renames the file aside at most,
// under the first name it tries (the folder holds nothing else), so naming it
// back restores the folder; anything else is cleared out.
void TakeBackSave(const std::string& folder, const uint8_t* data, size_t size, bool again) {
    const std::string save = folder + "Save/f.sav";
    if (Exists(save)) return;
    for (const char* suffix : {".broken", ".anotherGame"})
        if (::rename((save + suffix).c_str(), save.c_str()) == 0) return;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "Save", ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    if (again) PutSave(folder, data, size);
}

// The save just read, written again under another name: each text a read
// of the written save gives from memory is what a fresh read of its file
// gives, as the writer cut it.
void WriteAgain(const std::string& folder) {
    const std::string again = SaveFileName(0, "Save/g.sav");
    GameSaveManager.snapshots[again] = GameSaveManager.snapshots[SaveFileName(0, "Save/f.sav")];
    if (GameSaveManager.WriteSaveFile(0, false, "Save/g.sav")) {
        constexpr int32_t kTexts[] = {3000000, 3000001, 3000002, 9900030, 9900031};
        std::vector<std::string> cached;
        for (int32_t id : kTexts) cached.push_back(GameSaveManager.ReadSaveSlotString(0, id, "Save/g.sav"));
        SaveManager fresh;
        for (size_t i = 0; i < cached.size(); ++i)
            if (fresh.ReadSaveSlotString(0, kTexts[i], "Save/g.sav") != cached[i]) std::abort();
    }
    std::error_code ignored;
    std::filesystem::remove(folder + "Save/g.sav", ignored);
}

// The sample game is written and read, and the save folder made, before the
// first input, where no input time limit runs yet. One save of the game on
// its first map is written and loaded there too, so that what a first load
// fills once (pictures, fonts, listings) is in place before the inputs: else
// the first inputs that load would end holding more blocks than they began
// with, each costing a rerun and a scan of the heap. The replay driver of the
// test build calls no initializer: its first input starts it.
const std::string& Start() {
    static const std::string folder = [] {
        std::string f = Folder();
        std::filesystem::create_directories(f + "Save");
        ResetLive();
        CurrentMap.SetupEvents(0);
        if (!GameSaveManager.WriteSaveFile(0, true, "Save/f.sav") ||
            !GameSaveManager.ReadSaveFile(0, true, false, "Save/f.sav"))
            std::abort();
        std::filesystem::remove(f + "Save/f.sav");
        ResetLive();
        ResetSaveManager();
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

// Each input starts from the state the one before it ended in: the sample
// game live, an empty save manager, the save folder holding one file. An
// input that ended holding more blocks than it began with would cost a rerun
// and a scan of the whole heap for leaks, so everything it made goes before
// it ends.
//
// The game load comes first. A plain read differs from it only once the file
// has passed every check (the snapshot keeps what a load would apply, and a
// file without variable database is refused only by a load), so it follows
// only a load that succeeded or kept the file in place; a file the load set
// aside as broken or of another game would take the very same path again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Start();
    PutSave(folder, data, size);
    const bool loaded = GameSaveManager.ReadSaveFile(0, true, false, "Save/f.sav");
    if (!loaded && GameVariables->stringVariables != std::vector<std::string>{"live"}) std::abort();
    ResetSaveManager();
    const bool kept = Exists(folder + "Save/f.sav");
    if (loaded || kept) {
        TakeBackSave(folder, data, size, true);
        const StringVariableList game = GameVariables->stringVariables;
        GameSaveManager.ReadSaveFile(0, false, false, "Save/f.sav");
        if (!(GameVariables->stringVariables == game)) std::abort();
        if (GameSaveManager.Valid(SaveFileName(0, "Save/f.sav"))) WriteAgain(folder);
        ResetSaveManager();
    }
    TakeBackSave(folder, data, size, false);
    if (loaded) ResetLive();
    return 0;
}
