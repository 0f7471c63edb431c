/*
 * Puts the interpreter's global state into a known condition for each test and plays frames by
 * hand. SetUp rebuilds the globals and installs a clock that moves only when a frame runs or
 * something sleeps, so timing is repeatable. Tests then load common or map events, start a list on
 * the main interpreter and call RunFrame, which updates map, player, interpreters and windows in a
 * fixed order. Errors are read back from the log file on disk, which SetUp deletes first.
 */
#include "Harness.h"

#include "game/base/InputState.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Source/Platform/Time.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/base/DebugWindow.h"
#include "game/base/ShellState.h"

namespace {

// These tests read the messages in their Japanese source form.
const bool kJapaneseMessages = [] {
    // Runs while the program's statics are initialised, before any test. SetUp leaves the language
    // alone, so it holds for the whole run.
    MessageLanguage = 0;
    return true;
}();

class FakeClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now; }
    // Returns at once and only moves the time on: 1 ms is 10000 units of 100 ns.
    void Sleep(Platform::DWORD milliseconds) override { now += static_cast<int64_t>(milliseconds) * 10000; }
    int64_t now = 1000000000;
};

FakeClock Clock;
constexpr const char* kErrorLog = "Game_ErrorLog.txt";

}  // namespace

// Binary mode keeps the CR LF pairs that ErrorEntries searches for. A file that cannot be opened
// gives an empty string.
std::string ReadDisk(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void SetDataVersion(int32_t version) {
    // The version sits at index 15, so the table needs at least 16 entries; a longer one keeps its
    // size.
    if (GameBasicData.numberSettings.size() < 16) GameBasicData.numberSettings.resize(16);
    GameBasicData.numberSettings[15] = static_cast<int16_t>(version);
}

// Also called by tests in the middle of their body to start a new round, so it must work on state
// that is already in use.
void InterpreterTest::SetUp() {
    // A folder of this binary's own: other tests of the folder write error logs too.
    static const bool entered = [] {
        std::filesystem::path folder = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "interpreter-work";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        return true;
    }();
    (void)entered;
    std::remove(kErrorLog);
    Platform::SetClockSource(&Clock);
    ConstructBasicDataDefaults();
    CommonEventTable.clear();
    CurrentMap = Game_Map();
    GamePlayer = Game_Player();
    GameMessageWindow.Reset();
    GameChoiceWindow.Reset();
    GameSystemState = SystemState();
    EventStepCounter = 0;
    LastEventLocation = {};
    GameLoadedFlag = false;
    ReservedCommonEvent = -1;
    FrameStep = 1;
    RestartFlag = false;
    TestPlayFlag = false;
    DebugWindowOpen = 0;
    CharactersHalted = false;
    GameVariables = std::make_unique<Game_Variables>(nullptr);
    // Gives the normal variables 0 to 99 a place; the string variables get the same range.
    GameVariables->variableSets[0].assign(100, 0);
    GameVariables->stringVariables.assign(100, std::string());
    GameScreenState.systemInterpreter = Game_Interpreter();
    Main().Clear(true);
}

void InterpreterTest::TearDown() {
    GameScreenState.systemInterpreter = Game_Interpreter();
    CurrentMap = Game_Map();
    GameVariables.reset();
    Platform::SetClockSource(nullptr);
}

// Each event's ID is its index in the lists, and each gets 100 self numbers and 5 self strings.
// The main interpreter is cleared at the end, so call this before StartMain.
void InterpreterTest::SetCommonEvents(const std::vector<std::vector<EventCommand>>& lists) {
    CommonEventTable.clear();
    for (size_t i = 0; i < lists.size(); ++i) {
        CommonEvent e;
        e.id = static_cast<int32_t>(i);
        e.name = "ce" + std::to_string(i);
        e.startByte = 0;
        e.commands = lists[i];
        CommonEventTable.push_back(std::move(e));
    }
    GameVariables->commonSelfNumbers.assign(CommonEventTable.size(), std::vector<int32_t>(100, 0));
    GameVariables->commonSelfStrings.assign(CommonEventTable.size(), std::vector<std::string>(5));
    Main().Clear(true);
}

// Each list becomes the first page of the event whose ID is its index. SetupLoadedMap must come
// last, as it works on the data and map ID assigned before it.
void InterpreterTest::SetMapEvents(int32_t mapId, const std::vector<std::vector<EventCommand>>& lists) {
    MapData data;
    for (size_t i = 0; i < lists.size(); ++i) {
        MapEventData e;
        e.id = static_cast<int32_t>(i);
        e.name = "ev" + std::to_string(i);
        e.pages[0].commands = lists[i];
        data.events.push_back(std::move(e));
    }
    CurrentMap.data = std::move(data);
    CurrentMap.mapId = mapId;
    CurrentMap.SetupLoadedMap();
}

// Only prepares the list; its commands run with the next RunFrame or Update.
void InterpreterTest::StartMain(const std::vector<EventCommand>& list, int32_t eventId, int32_t commonEventId) {
    Main().ownCommands = list;
    Main().StartOwnList(eventId, commonEventId);
}

Game_Interpreter& InterpreterTest::Main() { return GameScreenState.systemInterpreter; }

void InterpreterTest::RunFrame() {
    GameLoadedFlag = false;
    RestartFlag = false;
    // One frame is 16.65 ms in 100 ns units. Dividing by 10 gives the microseconds FrameStartTime
    // is kept in.
    Clock.now += 166500;
    FrameStartTime = Clock.now / 10;
    CurrentMap.Update();
    GamePlayer.Update(false, true);
    Main().Update();
    CurrentMap.UpdateParallelInterpreters();
    // The windows come after the interpreters, so input they handle in this frame reaches the main
    // interpreter in the next.
    GameChoiceWindow.Update();
    GameMessageWindow.Update();
}

void InterpreterTest::PressDecide() {
    // The key counts as pressed for exactly one frame; left set, it would confirm again in the
    // next.
    CurrentInput.ConfirmPressed = 1;
    RunFrame();
    CurrentInput.ConfirmPressed = 0;
}

void InterpreterTest::PressDirection(int32_t direction) {
    CurrentInput.Direction4Pressed = direction;
    RunFrame();
    CurrentInput.Direction4Pressed = 0;
}

void InterpreterTest::RunFrames(int n) {
    for (int i = 0; i < n; ++i) RunFrame();
}

int32_t InterpreterTest::Var(int32_t n) { return GameVariables->GetVariable(2000000 + n); }
void InterpreterTest::SetVar(int32_t n, int32_t value) { GameVariables->SetVariable(2000000 + n, value); }
std::string InterpreterTest::Str(int32_t n) { return GameVariables->GetStringVariable(3000000 + n); }

// Returns one string per log entry, oldest first, with its three lines joined by '|'. Without a
// log file the result is empty.
std::vector<std::string> InterpreterTest::ErrorEntries() const {
    std::vector<std::string> entries;
    std::string log = ReadDisk(kErrorLog);
    const std::string end = "--------------------\r\n";
    size_t start = 0;
    // An entry counts only when its closing dash line is found; text after the last one is
    // ignored.
    for (size_t at; (at = log.find(end, start)) != std::string::npos; start = at + end.size()) {
        std::string entry = log.substr(start, at - start);
        // Three lines, each ended by CR LF.
        std::string joined;
        size_t p = 0;
        for (int line = 0; line < 3; ++line) {
            size_t e = entry.find("\r\n", p);
            if (e == std::string::npos) e = entry.size();
            joined += (line ? "|" : "") + entry.substr(p, e - p);
            p = e + 2;
        }
        entries.push_back(joined);
    }
    return entries;
}

std::vector<std::string> InterpreterTest::Errors() const {
    std::vector<std::string> first;
    // Keeps the part before the first '|', the message itself, without the detail lines.
    for (const std::string& e : ErrorEntries()) first.push_back(e.substr(0, e.find('|')));
    return first;
}
