// Headless fixture for the event interpreter: a fresh variable store, map,
// windows and system state per test, a recording of shown errors (read back
// from the error log), a fake clock and RunFrame() in the frame's order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/data/CommonEvent.h"
#include "game/data/MapData.h"
#include "game/interpreter/Game_Interpreter.h"
#include "tools/gamegen/CommandListBuilder.h"

// A file's bytes as they stand on disk, to compare what a command wrote; empty
// when there is no such file.
std::string ReadDisk(const std::filesystem::path& path);

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Common events 0..n-1 with these lists (start type 0: called only).
    void SetCommonEvents(const std::vector<std::vector<EventCommand>>& lists);
    // Map mapId with one event per list (IDs 0..n-1, one page each).
    void SetMapEvents(int32_t mapId, const std::vector<std::vector<EventCommand>>& lists);
    // Starts the main interpreter on a list as a map event would.
    void StartMain(const std::vector<EventCommand>& list, int32_t eventId = -1, int32_t commonEventId = -1);

    Game_Interpreter& Main();
    // One frame: map update (step counter, refresh, events, characters), the
    // main interpreter, the parallel interpreters, then the windows.
    void RunFrame();
    void RunFrames(int n);
    // One frame with the decide key, or a direction (8 up, 2 down), pressed.
    void PressDecide();
    void PressDirection(int32_t direction);

    // Normal variable n (ID 2000000 + n) and string variable n (3000000 + n).
    int32_t Var(int32_t n);
    void SetVar(int32_t n, int32_t value);
    std::string Str(int32_t n);

    // First lines of the errors shown since SetUp, in order.
    std::vector<std::string> Errors() const;
    // Every shown error as "line1|line2|line3".
    std::vector<std::string> ErrorEntries() const;
};

// A data version for routes (number setting 15).
void SetDataVersion(int32_t version);
