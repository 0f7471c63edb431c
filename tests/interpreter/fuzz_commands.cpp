// Command lists built from bytes, run for a few frames on a small map with
// common events, windows answered every frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/data/CommonEvent.h"
#include "game/data/MapData.h"
#include "game/interpreter/EventSteps.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/base/ShellState.h"
#include "game/data/SaveFile.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Shell.h"
#include "game/interpreter/CommandFiles.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/CommandCall.h"
#include "game/interpreter/CommandDebug.h"
#include "game/interpreter/EventStart.h"
#include "game/interpreter/PictureServices.h"
#include "game/save/SaveManager.h"
#include "game/screen/Pictures.h"
#include "game/base/DebugWindow.h"
#include "game/base/GameFiles.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// Codes the lists draw from (restart excluded: it replaces the process).
constexpr int32_t kCodes[] = {-1,  0,   101, 102, 103, 104, 105, 106, 107, 111, 112, 121, 122, 141, 160, 161,
                              162, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 201, 202, 210, 211,
                              212, 213, 230, 231, 250, 280, 300, 401, 402, 420, 421, 498, 499, 1000, 10001,
                              123, 124, 125, 126, 130, 140, 151, 220, 221, 222, 240, 241, 242, 251, 252,
                              150, 260, 270, 281, 290};

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    int32_t Int() {
        uint8_t kind = Byte();
        // Small literals, variable IDs of the common ranges, or raw values.
        switch (kind & 3) {
        case 0: return static_cast<int8_t>(Byte());
        case 1: return 2000000 + Byte();
        case 2: {
            static constexpr int32_t bases[] = {500000, 600100, 1100000, 1600000, 3000000, 8000000, 15000000, 9000000};
            return bases[(kind >> 2) & 7] + Byte();
        }
        default: {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
            return static_cast<int32_t>(v);
        }
        }
    }
};

std::vector<EventCommand> BuildList(Bytes& in) {
    std::vector<EventCommand> list;
    while (in.n > 0 && list.size() < 64) {
        EventCommand c;
        c.args = {kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])]};
        c.indent = static_cast<int8_t>(in.Byte() % 8 == 7 ? in.Byte() : in.Byte() % 4);
        uint8_t counts = in.Byte();
        for (int i = 0; i < (counts & 7); ++i) c.args.push_back(in.Int());
        for (int i = 0; i < ((counts >> 3) & 3); ++i) {
            size_t len = in.Byte() % 12;
            std::string s;
            for (size_t k = 0; k < len; ++k) s += static_cast<char>(in.Byte());
            c.strings.push_back(s);
        }
        if (c.args[0] == 201 && (counts & 0x80)) {
            MoveRoute route;
            route.extraSetting = in.Byte();
            for (int i = 0; i < 3; ++i) route.commands.push_back({static_cast<uint8_t>(in.Byte() % 60), {in.Int(), in.Int()}, {}});
            c.moveRoutes.push_back(route);
        }
        // A variable operation over a range touches every ID of it, up to two
        // thousand million, each with its own error when the ID is wrong: that
        // runs for minutes by design. A short range covers the same paths.
        if (c.args[0] == 121 && c.args.size() > 5 && (c.args[4] & 0x10000)) c.args[5] = std::min(c.args[5], 64);
        // Tool sub-code 14 restarts the process.
        if (c.args[0] == 10001 && c.args.size() > 1 && c.args[1] == 14) c.args[1] = 19;
        list.push_back(std::move(c));
    }
    if (!list.empty() && list.back().args[0] != -1 && (list.size() & 1)) list.push_back(EventCommand{{-1}, 0, {}, {}, {}, {}, {}});
    return list;
}

// The world every input starts from. Each input ends by putting it back,
// so that an input leaves the process holding as many blocks as it found:
// one that ends with more makes libFuzzer run it again and scan the whole
// heap for leaks. Pictures and the common events' records are part of it,
// so that no input works on what an earlier one left.
void ResetWorld() {
    GameScreenState.systemInterpreter = Game_Interpreter();
    CurrentMap = Game_Map();
    GamePlayer = Game_Player();
    GameVariables.reset();
    GameSystemState = SystemState();
    GameMessageWindow.Reset();
    GameChoiceWindow.Reset();
    ReservedCommonEvent = -1;
    GamePictures.Clear(false);
    // The records stay as the first set-up made them; only the lists of
    // commands change per input. The one command that changes records, the
    // import of a common-event file, appends them after the table's end, so
    // a table of another length goes back whole. (Comparing every record
    // instead, with its hundred-name lists, was a fifth of an empty input.)
    static const std::vector<CommonEvent> records = [] {
        std::vector<CommonEvent> table(3);
        for (size_t i = 0; i < table.size(); ++i) table[i].id = static_cast<int32_t>(i);
        table[1].returnSelfIndex = 5;
        table[2].startByte = 0x12;  // parallel while variable 0 >= 0
        return table;
    }();
    if (CommonEventTable.size() != records.size()) {
        CommonEventTable = records;
    } else {
        for (size_t i = 0; i < records.size(); ++i) CommonEventTable[i].commands = records[i].commands;
    }
    // The shares of the lists that calls made go with the lists.
    RefreshCommonEventLists();
    // What an input leaves behind in the session (the saves' snapshots, the
    // debug text) goes with it.
    GameSaveManager.Clear();
    DebugWindowText.clear();
    DebugWindowText.shrink_to_fit();
    // The records of calls the tests read grow with every picture or save
    // command, and the watch lists and imports with what an input names.
    std::vector<std::string>().swap(PictureCallLog);
    std::vector<std::string>().swap(SaveManagerCalls);
    PictureWatchList.clear();
    VariableWatchList.clear();
    ImportedCommonFiles.clear();
}

// Hooks and the game folder, once: the replay driver has no initialiser, so
// the first input calls this too.
bool Prepare() {
    // Event errors are many an input: kept from the log file and stderr.
    ErrorLogHook = [](const std::string&) {};
    // The save commands write no file (a full disk), so nothing lands in the
    // working folder and no save that would need the game's data is read back.
    SaveFreeSpace = [](const std::string&, uint64_t& bytes) {
        bytes = 0;
        return true;
    };
    // A report names every caller: with the lowered limit a chain of 500
    // nested calls reports at each level every frame, and those texts (not
    // the commands) would take the time. The error screen draws nothing here.
    CurrentEventLocationHook = nullptr;
    ErrorScreenHook = nullptr;
    // Every frame's work together (the map's update starts the count, the
    // parallel pages included) ends at this many steps. A list that loops
    // runs until the limit in every frame, so the limit sets the time such
    // inputs take; a thousand still builds a chain of 500 nested calls (two
    // steps a level) within the six frames, and the seed corpus grown by
    // fuzzing reaches the same code with it as with two thousand.
    EventStepLimit = 1000;
    // File commands work in a game folder of their own; no transfer starts
    // and no browser opens. It lies in the working folder rather than the
    // shared temporary folder: a name the player does not find is looked up
    // in any case at every level of its path, and a busy temporary folder
    // then costs a listing of it per miss. The working folder itself stays:
    // the fuzzer reads its corpus and writes its findings there.
    static const std::filesystem::path game =
        std::filesystem::current_path() / ("fuzz-commands-" + std::to_string(getpid()));
    std::filesystem::create_directories(game);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(game, ignored);
    });
    if (!SetGameFolderRoot(game.string())) return false;
    // As in play, the game folder is also where save folders are made (and
    // the folder cut from error lines): left empty, saves made theirs in the
    // working folder, named by the inputs.
    GameFolder = game.string() + "/";
    DownloadStarter = [](const DownloadRequest&, int32_t* token) {
        if (token != nullptr) *token = 0;
        return true;
    };
    Platform::SetShellOpenHandler([](const char*) { return 1; });
    ResetWorld();
    return true;
}

bool Prepared() {
    static const bool prepared = Prepare();
    return prepared;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Prepared();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Prepared()) return 0;
    Bytes in{data, size};
    std::vector<EventCommand> main = BuildList(in);
    std::vector<EventCommand> other = BuildList(in);

    CommonEventTable[0].commands = other;
    CommonEventTable[1].commands = main;
    CommonEventTable[2].commands = other;
    GameVariables = std::make_unique<Game_Variables>(nullptr);
    GameVariables->variableSets[0].assign(16, 0);
    GameVariables->stringVariables.assign(16, std::string());
    std::vector<MapEventData>& events = CurrentMap.data.events;
    events.resize(3);
    for (int32_t i = 0; i < 3; ++i) {
        events[static_cast<size_t>(i)].id = i;
        events[static_cast<size_t>(i)].pages[0].triggerType = static_cast<uint8_t>(i == 2 ? 2 : 0);
    }
    events[0].pages[0].commands = other;
    events[1].pages[0].commands = main;
    events[2].pages[0].commands = std::move(other);
    CurrentMap.mapId = 1;
    CurrentMap.SetupLoadedMap();
    Game_Interpreter& interpreter = GameScreenState.systemInterpreter;
    interpreter.Clear(true);
    interpreter.ownCommands = std::move(main);
    interpreter.StartOwnList(1, -1);
    for (int frame = 0; frame < 6 && GameSystemState.sceneState > 0; ++frame) {
        GameLoadedFlag = false;
        CurrentMap.Update();
        interpreter.Update();
        CurrentMap.UpdateParallelInterpreters();
        GameChoiceWindow.Update();
        GameMessageWindow.Update();
        if (GameChoiceWindow.open) {
            GameChoiceWindow.chosen = frame % 3;
            GameChoiceWindow.Reset();
        }
        if (GameMessageWindow.open) GameMessageWindow.Reset();
    }
    ResetWorld();
    return 0;
}
