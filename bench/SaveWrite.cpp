// A save of a large game state through the real save path (two passes,
// sealing, atomic replace with syncs) against a plain write, sync and rename
// of the same number of bytes into the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/base/GameFiles.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/data/SaveFile.h"

namespace {

// The lambda runs on the first call alone: it empties whatever an earlier run left in the folder,
// recreates it with its Save subfolder and points the game's paths at it. The returned path ends
// in a slash, so callers append names such as "Save/plain.tmp" directly.
const std::string& Folder() {
    static const std::string folder = [] {
        std::string f = std::filesystem::temp_directory_path().string() + "/save_bench/";
        std::filesystem::remove_all(f);
        std::filesystem::create_directories(f + "Save");
        GameFolder = f;
        SetGameFolderRoot(f);
        return f;
    }();
    return folder;
}

// A 100 x 100 map with 500 events, 1000 pictures and 100,000 variables.
void BuildLargeState() {
    static bool built = false;
    if (built) return;
    built = true;
    GameBasicData.texts.assign(13, std::string());
    GameBasicData.texts[0] = "Bench";
    CurrentMap.data.header.width = 100;
    CurrentMap.data.header.height = 100;
    for (auto& layer : CurrentMap.data.layers) layer.assign(100, std::vector<int32_t>(100, 7));
    CurrentMap.events.resize(500);
    for (int32_t i = 0; i < 500; ++i) CurrentMap.events[static_cast<size_t>(i)].id = i;
    GamePictures.records.resize(1000);
    for (size_t i = 0; i < GamePictures.size(); ++i) {
        // Each picture gets its own number and a distinct name, so record 7 holds
        // "Picture/p7.png".
        GamePictures[i].number = static_cast<int32_t>(i);
        GamePictures[i].sourceName = "Picture/p" + std::to_string(i) + ".png";
    }
    // The store has to exist before its first set can be filled on the next line.
    GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
    GameVariables->variableSets[0].assign(100000, 12345);
}

// Prepares everything the benchmarks share, in a fixed order: the folder first, then the state,
// then one real save whose file is measured. The static initializer does this once, so later calls
// just return the size. Slot 1 with the prefix "Save/Bench" ends up in "Save/Bench01.sav".
size_t ImageBytes() {
    static size_t bytes = [] {
        Folder();
        BuildLargeState();
        GameSaveManager.WriteSaveFile(1, true, "Save/Bench");
        return static_cast<size_t>(std::filesystem::file_size(Folder() + "Save/Bench01.sav"));
    }();
    return bytes;
}

void BM_SaveLargeState(benchmark::State& state) {
    // Called ahead of the loop so that building the state and the first save stay out of the
    // timing.
    const size_t bytes = ImageBytes();
    for (auto _ : state)
        if (!GameSaveManager.WriteSaveFile(1, true, "Save/Bench")) state.SkipWithError("save failed");
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveLargeState)->Unit(benchmark::kMillisecond);

// The image alone: snapshot, both passes and sealing, no file.
void BM_BuildImageOnly(benchmark::State& state) {
    // The size is not needed here; the call is made for the global state it fills, which TakeLive
    // then reads.
    ImageBytes();
    GameStateSnapshot snapshot;
    for (auto _ : state) {
        snapshot.TakeLive();
        SaveBuffer save;
        // The counting pass leaves position at the end of the image, and the second pass sizes
        // bytes from that before position is set back. Both passes must write the same fields, or
        // the buffer would not fit the data.
        for (bool counting : {true, false}) {
            if (!counting) save.bytes.assign(save.position, 0);
            // Both passes start past the header, so the sizing pass includes the header's room and
            // its bytes are still zero when SealSaveImage is called.
            save.position = kSaveHeaderSize;
            save.counting = counting;
            save.WriteByte(kSaveMarker);
            save.WriteShortString("Bench");
            save.WriteInt16(kSaveFormatVersion);
            snapshot.WriteSections(save);
            save.WriteByte(kSaveMarker);
        }
        SealSaveImage(save, 1);
        benchmark::DoNotOptimize(save.bytes.data());
    }
}
BENCHMARK(BM_BuildImageOnly)->Unit(benchmark::kMillisecond);

// The peer: the same number of bytes, written, synced and renamed.
void BM_PlainWriteSyncRename(benchmark::State& state) {
    const size_t bytes = ImageBytes();
    std::vector<uint8_t> data(bytes, 0x5A);
    const std::string temp = Folder() + "Save/plain.tmp", target = Folder() + "Save/plain.sav";
    for (auto _ : state) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The tests stop at the first failure, and a short write counts as one.
        if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
        // Both names are in one folder, so the rename swaps the file in without copying, replacing
        // the previous iteration's target.
        std::rename(temp.c_str(), target.c_str());
        // The fsync above covers the file's contents; the new name is an entry of the directory,
        // which needs its own sync.
        int dir = ::open((Folder() + "Save").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::fsync(dir);
        ::close(dir);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainWriteSyncRename)->Unit(benchmark::kMillisecond);

}  // namespace
