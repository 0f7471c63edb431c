// Shared set-up of the save tests: a sample game in a scratch game folder,
// captured error messages, and a builder of save images at any version.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/data/SaveFile.h"
#include "game/screen/SystemState.h"
#include "tools/gamegen/GameGen.h"

inline std::vector<std::string>& ShownErrors() {
    static std::vector<std::string> errors;
    return errors;
}

inline void CaptureError(const std::string& a, const std::string& b, const std::string& c) {
    ShownErrors().push_back(a + "\n" + b + "\n" + c);
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each test gets a game folder holding the sample game's data, the game's
// state reset as at a new game, and a fresh save manager.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::string(VODOV_TEST_BINARY_DIR) + "/scratch/" + info->test_suite_name() + "." + info->name();
        for (char& c : folder)
            if (c == '/' && false) c = '_';
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        folder += "/";
        gamegen::GameDescription game = gamegen::SampleGame();
        ASSERT_TRUE(game.Write(folder + "Data/"));
        GameFolder = folder;
        ASSERT_TRUE(SetGameFolderRoot(folder));
        DataFolder = folder + "Data/";
        DataFolderPath = DataFolder;
        DataCharacterSet = 1;
        ConstructBasicDataDefaults();
        ASSERT_TRUE(LoadBasicData(DataFolder + "BasicData/Game.dat", false));
        CommonEventTable.clear();
        LoadCommonEvents("BasicData/CommonEvent.dat");
        LoadAllDatabases(false);
        GameSystemState = SystemState{};
        ResetLive();
        ShownErrors().clear();
        ErrorScreenHook = CaptureError;
        SaveClock = [] { return int64_t{1700000000}; };
        SaveFreeSpace = [](const std::string&, uint64_t& bytes) {
            bytes = FreeBytes();
            return true;
        };
        FreeBytes() = UINT64_MAX;
        ResetSaveManager();
        ReplayPlayback = false;
    }
    void TearDown() override {
        ErrorScreenHook = nullptr;
        SetGameFolderRoot("/");
    }

    static uint64_t& FreeBytes() {
        static uint64_t bytes = UINT64_MAX;
        return bytes;
    }

    // The live game as a new game starts it.
    static void ResetLive() {
        GameScreenState = ScreenState();
        CurrentMap = Game_Map();
        GamePlayer = Game_Player();
        GamePictures.Clear(false);
        VariableDatabase = Database();
        LoadDatabaseFiles(VariableDatabase, "BasicData/CDataBase");
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        CurrentMap.SetupEvents(0);
    }

    std::string Path(const std::string& name) const { return folder + name; }

    std::string folder;
};

// Writes a save body section by section at a chosen version and frames it
// with the real header, scrambling and checksum.
struct SaveImageBuilder {
    int16_t version = kSaveFormatVersion;
    bool utf8 = true;
    std::string title;
    uint32_t seconds = 1700000000;
    // Sections after the format version, up to and without the end marker.
    std::function<void(SaveBuffer&)> body;
    size_t trailing = 0;  // bytes after the end marker

    std::vector<uint8_t> Build() const {
        SaveBuffer save;
        save.version = version;
        save.bytes.assign(kSaveHeaderSize, 0);
        save.position = kSaveHeaderSize;
        save.WriteByte(kSaveMarker);
        save.WriteShortString(title);
        save.WriteInt16(version);
        if (body) body(save);
        save.WriteByte(kSaveMarker);
        save.bytes.resize(save.position);
        SealSaveImage(save, seconds);
        if (!utf8) save.bytes[6] = 0;
        save.bytes.resize(save.bytes.size() + trailing, 0);
        return save.bytes;
    }
};
