// A generated game's sound tables with the library's sound calls and the MIDI
// library's calls recorded by fakes.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "tools/gamegen/GameGen.h"

namespace soundtest {

// What the fakes saw, in order.
inline std::vector<std::string> Calls;
// One string per report, the first two texts joined by "|"; the hook in SetUp drops the third.
// Restart empties the list, so check it before restarting.
inline std::vector<std::string> Errors;
// The handles that count as sounding. play adds to the set, and stop, deleteHandle and deleteAll
// remove from it; a test erases a handle itself to act out a sound that has ended.
inline std::set<int> Playing;
// Loads and duplicates draw from the same counter, so a number in an expected string tells when
// its handle was made.
inline int NextHandle = 100;
// How many of the next loads fail. A failed load takes no handle number and notes nothing. Restart
// leaves this count as it is; SetUp resets it.
inline int FailLoads = 0;

inline void Note(const std::string& line) { Calls.push_back(line); }
inline std::string N(int64_t v) { return std::to_string(v); }

// Whether the fakes saw the call.
inline bool Has(const std::vector<std::string>& calls, const std::string& line) {
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// The lambdas capture nothing and keep their state in the globals above, so the table can be
// copied freely. The position and length queries get no fake here; a fixture that needs them sets
// them after SetUp.
inline SoundLibraryCalls FakeLibrary() {
    SoundLibraryCalls c{};
    c.setCreateMode = [](int) { return 0; };
    c.setCreateOption = [](int) { return 0; };
    // The bytes are ignored and only their size is noted, which is why the sound files can hold
    // plain text.
    c.loadFromImage = [](const void*, int size, int, int) {
        if (FailLoads > 0) {
            --FailLoads;
            return -1;
        }
        const int h = NextHandle++;
        Note("Load " + N(h) + " " + N(size));
        return h;
    };
    c.duplicate = [](int handle, int) {
        const int h = NextHandle++;
        Note("Dup " + N(handle) + " " + N(h));
        return h;
    };
    // Playing a handle that is already in the set changes nothing there, but the call is still
    // noted.
    c.play = [](int handle, int type, int fromTop) {
        Playing.insert(handle);
        Note("Play " + N(handle) + " " + N(type) + " " + N(fromTop));
        return 0;
    };
    c.stop = [](int handle) {
        // Stopping a silent handle leaves no trace in Calls. An expected "Stop" therefore also
        // proves that the sound was still playing.
        if (Playing.erase(handle) != 0) Note("Stop " + N(handle));
        return 0;
    };
    c.isPlaying = [](int handle) { return Playing.count(handle) != 0 ? 1 : 0; };
    // The notes put the handle first, although the library takes the value first in this and the
    // following setters.
    c.setVolume255 = [](int level, int handle) {
        Note("Vol " + N(handle) + " " + N(level));
        return 0;
    };
    c.setFrequency = [](int hz, int handle) {
        Note("Freq " + N(handle) + " " + N(hz));
        return 0;
    };
    // With one fixed rate the tempo results are easy to check: 150 percent gives 66150 and 50
    // percent gives 22050.
    c.getFrequency = [](int) { return 44100; };
    c.setPlayTimeMs = [](int64_t ms, int handle) {
        Note("Time " + N(handle) + " " + N(ms));
        return 0;
    };
    c.setLoopPositionMs = [](int64_t ms, int handle) {
        Note("LoopMs " + N(handle) + " " + N(ms));
        return 0;
    };
    c.setLoopPositionSamples = [](int64_t samples, int handle) {
        Note("LoopBack " + N(handle) + " " + N(samples));
        return 0;
    };
    c.setLoopStartSamples = [](int64_t samples, int handle) {
        Note("LoopTrigger " + N(handle) + " " + N(samples));
        return 0;
    };
    // A sound deleted while it plays leaves Playing without a "Stop" note, so tests can tell the
    // two ways of ending apart.
    c.deleteHandle = [](int handle) {
        Playing.erase(handle);
        Note("Delete " + N(handle));
        return 0;
    };
    c.deleteAll = [] {
        Playing.clear();
        Note("DeleteAll");
        return 0;
    };
    return c;
}

// The status and song information queries are not set here; tests of those add their own after
// SetUp.
inline MidiLibraryCalls FakeMidi() {
    MidiLibraryCalls m;
    m.play = [](int option, int list, int start, int fade, int key) {
        Note("Midi.Play " + N(option) + " " + N(list) + " " + N(start) + " " + N(fade) + " " + N(key));
        return 0;
    };
    m.stop = [](int fade) {
        Note("Midi.Stop " + N(fade));
        return 0;
    };
    m.pause = [] {
        Note("Midi.Pause");
        return 0;
    };
    m.restart = [] {
        Note("Midi.Restart");
        return 0;
    };
    m.setMasterTempo = [](float t) {
        // The factor is noted as a rounded percentage, so 1.0 becomes 100.5 and is cut to 100;
        // this keeps float noise out of the strings.
        Note("Midi.Tempo " + N(static_cast<int64_t>(t * 100 + 0.5f)));
        return 0;
    };
    m.setMasterVolume = [](int level) {
        Note("Midi.Volume " + N(level));
        return 0;
    };
    m.addListFromMemory = [](const void*, int size, int option, int list) {
        Note("Midi.Add " + N(size) + " " + N(option) + " " + N(list));
        return 0;
    };
    m.deleteListItem = [](int list) {
        Note("Midi.Delete " + N(list));
        return 0;
    };
    return m;
}

// Answers at once, so that a message box cannot hold up the test run.
inline int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

// One row of a sound type; the defaults let a test give the name alone. item3 goes into the loop
// position column, which MIDI music reads as its key shift.
struct SoundRow {
    std::string name;
    int32_t volume = 100, tempo = 100, item3 = 0;
};

// Puts the game's globals into a known state for each test: a folder with small files, the sound
// tables, the fake libraries and a fresh manager. The globals outlive the fixture, so whatever
// SetUp or a test replaces must be put back in TearDown or set anew here.
class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per process: the CTest entries of this binary run in parallel.
        folder = std::string(VODOV_TEST_BINARY_DIR) + "/soundmanager-work-" + std::to_string(getpid()) + "/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "Data/BGM");
        std::filesystem::create_directories(folder + "Data/BGS");
        std::filesystem::create_directories(folder + "Data/SE");
        GameFolder = folder;
        DataFolder = "Data/";
        DataFolderPath = folder + "Data/";
        SetGameFolderRoot(folder);
        Platform::SetMessageBoxHandler(QuietBox);
        // The defaults come first, since SetVersion then writes into the settings they build.
        ConstructBasicDataDefaults();
        SetVersion(250);
        FrameStep = 1;
        SoundPermission = 3;
        MidiEnabled = 1;
        Calls.clear();
        Errors.clear();
        Playing.clear();
        NextHandle = 100;
        FailLoads = 0;
        MessageLanguage = 0;  // the messages in their Japanese source form
        SoundLibrary = FakeLibrary();
        MidiLibrary = FakeMidi();
        ErrorScreenHook = [](const std::string& a, const std::string& b, const std::string&) {
            Errors.push_back(a + "|" + b);
        };
        GameScreenState = ScreenState();
        GameSystemState = SystemState();
        // Music entries are 0 A, 1 B and 2 the MIDI song; ambient entry 0 has volume 80; effect
        // entry 1 has volume 50 and tempo 150. Ten empty by-name rows follow in each type.
        BuildDatabase({{"BGM/A.ogg"}, {"BGM/B.ogg"}, {"BGM/Song.mid"}}, {{"BGS/Wind.ogg", 80}},
                      {{"SE/Decide.ogg"}, {"SE/Cursor.ogg", 50, 150}}, 10);
        for (const char* f : {"BGM/A.ogg", "BGM/B.ogg", "BGS/Wind.ogg", "SE/Decide.ogg", "SE/Cursor.ogg"})
            WriteFile(f, "sound " + std::string(f));
        WriteFile("BGM/Song.mid", "MThd");
        // This comes last because it needs the tables, the files and the fakes in place.
        Restart();
    }
    void TearDown() override {
        SoundLibrary = DefaultSoundLibraryCalls();
        MidiLibrary = MidiLibraryCalls();
        ErrorScreenHook = nullptr;
        GameSoundManager = SoundManager();
        SystemDatabase = Database();
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(folder, ignored);
    }
    static void SetVersion(int v) {
        // The version is number setting 15, so the list needs at least 16 elements before it is
        // written.
        if (GameBasicData.numberSettings.size() <= 15) GameBasicData.numberSettings.resize(16);
        GameBasicData.numberSettings[15] = static_cast<int16_t>(v);
    }
    // Types 1-3 get the rows, then `slots` empty by-name rows each.
    void BuildDatabase(const std::vector<SoundRow>& bgm, const std::vector<SoundRow>& bgs,
                       const std::vector<SoundRow>& se, int slots) {
        SystemDatabase = Database();
        const std::vector<std::pair<std::string, int>> items = {
            {"ファイル名", 2}, {"音量", 1}, {"テンポ", 1}, {"ループ位置", 1}};
        // This type only takes up number 0, so that the sound types become 1 to 3.
        gamegen::AddDatabaseType(SystemDatabase, "マップ設定", {{"名前", 2}});
        for (int t = 1; t <= 3; ++t) {
            gamegen::AddDatabaseType(SystemDatabase, "音", items);
            const std::vector<SoundRow>& rows = t == 1 ? bgm : t == 2 ? bgs : se;
            for (const SoundRow& r : rows)
                gamegen::AddDatabaseRow(SystemDatabase, t, r.name, {r.volume, r.tempo, r.item3}, {r.name});
            for (int i = 0; i < slots; ++i) gamegen::AddDatabaseRow(SystemDatabase, t, "", {0, 0, 0}, {""});
        }
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(DataFolderPath + name).parent_path());
        gamegen::WriteFileBytes(DataFolderPath + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    // A fresh manager as the start-up puts it in place, its MIDI files
    // registered as the first Play does.
    void Restart() {
        // The restart and LoadMidi may make calls of their own. Clearing the lists and the counter
        // afterwards lets a test start with no calls and handle 100.
        RestartGameSound();
        LoadMidi();
        Calls.clear();
        Errors.clear();
        NextHandle = 100;
    }
    static SoundManager& M() { return GameSoundManager; }
    static std::vector<std::string> Take() {
        std::vector<std::string> out = std::move(Calls);
        // A moved-from vector has no specified content, so it is emptied explicitly.
        Calls.clear();
        return out;
    }
    // The calls of the next frames' updates.
    static std::vector<std::string> Frames(int n) {
        // Calls noted before the frames are returned along with theirs. A test that compares the
        // whole list has to Take first.
        for (int i = 0; i < n; ++i) GameSoundManager.Update();
        return Take();
    }
    std::string folder;
};

}  // namespace soundtest
