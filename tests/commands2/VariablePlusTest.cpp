// The variable operation plus command: kinds, operators, limit and targets.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/base/InputState.h"
#include "game/map/Game_Map.h"
#include "game/screen/Pictures.h"

namespace {

using VariablePlus = InterpreterTest;

constexpr int32_t kVar = 2000000;

// 124 with target normal variable n and the option word.
std::vector<int32_t> PlusCmd(int32_t n, int32_t options, int32_t a3 = 0, int32_t a4 = 0) {
    return {124, kVar + n, options, a3, a4};
}

TEST_F(VariablePlus, CharacterPositionsWrapIntoTheMap) {
    struct Case {
        int32_t halfX;
        int32_t width;
        int32_t tileX;
        int32_t halfTileX;
    };
    const Case cases[] = {{7, 20, 3, 7}, {-1, 20, 19, 39}, {45, 20, 2, 5}, {7, 0, -1, -1}};
    for (const Case& c : cases) {
        SetUp();
        SetMapEvents(1, {{}});
        CurrentMap.data.header.width = c.width;
        GamePlayer.x = c.halfX;
        StartMain(CommandListBuilder()
                      .Add(PlusCmd(1, 0x1000, -2, 0))
                      .Add(PlusCmd(2, 0x1000, -2, 2))
                      .Add(PlusCmd(3, 0x1000, -2, 10))
                      .Build());
        RunFrame();
        EXPECT_EQ(Var(1), c.tileX) << c.halfX << " on " << c.width;
        EXPECT_EQ(Var(2), c.halfTileX) << c.halfX << " on " << c.width;
        EXPECT_EQ(Var(3), -2);
    }
}

TEST_F(VariablePlus, OperatorsUseSixtyFourBitsAndTheClamps) {
    struct Case {
        int32_t options;  // operator and limit bits; kind 3 item 15 (map width) gives v
        int32_t cur;
        int32_t width;
        int32_t expected;
    };
    const Case cases[] = {
        {0x3000, 5, 20, 20},
        {0x3100, 5, 20, 25},
        {0x3200, 5, 20, -15},
        {0x3300, 100000, 100000, 2000000000},
        {0x3301, 100000, 100000, 999999},
        {0x3400, 9, 0, 9},
        {0x3400, INT32_MIN, -1, 2000000000},
        {0x3500, -7, 4, -3},
        {0x3600, 5, 20, 20},
        {0x3700, 5, 20, 5},
        {0x3800, 5, INT32_MIN, 2000000000},
        {0x3900, 5, 20, 5},
        {0x5000, 5, 20, 5},
    };
    for (const Case& c : cases) {
        SetUp();
        CurrentMap.data.header.width = c.width;
        SetVar(1, c.cur);
        CurrentMap.refreshFlag = false;
        StartMain(CommandListBuilder().Add(PlusCmd(1, c.options, 15)).Build());
        RunFrame();
        EXPECT_EQ(Var(1), c.expected) << std::hex << c.options << std::dec << " cur " << c.cur;
    }
}

TEST_F(VariablePlus, IndirectTargetAndUntouchedKinds) {
    SetVar(1, 5);
    CurrentMap.data.header.height = 13;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x3010, 16)).Build());
    RunFrame();
    EXPECT_EQ(Var(5), 13);
    EXPECT_EQ(Var(1), 5);

    SetUp();
    SetVar(1, 7);
    CurrentMap.refreshFlag = false;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x5000, 0)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), 7);
    EXPECT_FALSE(CurrentMap.refreshFlag);
}

// A shown picture's information by its number (read through a variable
// here); a number with no picture gives 0 for "shown" and -1 otherwise.
TEST_F(VariablePlus, PictureInformationOfAShownPicture) {
    for (int32_t n : {3, 7}) {
        PictureRecord r;
        r.number = n;
        r.pattern = n * 10;
        r.opacity = r.opacityFrom = 128;
        GamePictures.records.push_back(r);
    }
    GamePictures.RebuildPictureIndex();
    SetVar(20, 7);
    StartMain(CommandListBuilder()
                  .Add(PlusCmd(1, 0x4000, kVar + 20, 4))
                  .Add(PlusCmd(2, 0x4000, 3, 5))
                  .Add(PlusCmd(3, 0x4000, 3, 9))
                  .Add(PlusCmd(4, 0x4000, 5, 9))
                  .Add(PlusCmd(5, 0x4000, 5, 4))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 70);
    EXPECT_EQ(Var(2), 128);
    EXPECT_EQ(Var(3), 1);
    EXPECT_EQ(Var(4), 0);
    EXPECT_EQ(Var(5), -1);
    GamePictures.Clear(false);
}

TEST_F(VariablePlus, PicturesEventsAndMouse) {
    SetMapEvents(1, {{}, {}});
    CurrentMap.events[1].x = 6;
    CurrentMap.events[1].y = 8;
    CurrentInput.MouseLeft = 1;
    CurrentInput.MouseLeftPressed = 1;
    StartMain(CommandListBuilder()
                  .Add(PlusCmd(1, 0x4000, 3, 9))
                  .Add(PlusCmd(2, 0x4000, 3, 2))
                  .Add(PlusCmd(3, 0x2000 | (1 << 16), 3, 4))
                  .Add(PlusCmd(4, 0x2020 | (1 << 16), 6, 8))
                  .Add(PlusCmd(5, 0x2000 | (1 << 16), 9, 9))
                  .Add(PlusCmd(6, 0x3000, 7))
                  .Build());
    RunFrame();
    EXPECT_EQ(Var(1), 0);
    EXPECT_EQ(Var(2), -1);
    EXPECT_EQ(Var(3), CurrentMap.events[1].id);
    EXPECT_EQ(Var(4), CurrentMap.events[1].id);
    EXPECT_EQ(Var(5), -1);
    EXPECT_EQ(Var(6), 2);

    // An event whose erase has started is never found, even while it fades.
    SetUp();
    SetMapEvents(1, {{}});
    CurrentMap.events[0].x = 2;
    CurrentMap.events[0].y = 2;
    CurrentMap.events[0].eraseDuration = 30;
    CurrentInput.MouseLeftPressed = 0;
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x2000 | (1 << 16), 1, 1)).Build());
    RunFrame();
    EXPECT_EQ(Var(1), -1);
    CurrentInput = GameInputState{};
}

TEST_F(VariablePlus, MemoryFiguresInMebibytes) {
    StartMain(CommandListBuilder().Add(PlusCmd(1, 0x3000, 22)).Add(PlusCmd(2, 0x3000, 23)).Build());
    RunFrame();
    // The kernel's own available figure, read around the command.
    auto available = [] {
        std::ifstream file("/proc/meminfo");
        for (std::string line; std::getline(file, line);)
            if (line.rfind("MemAvailable:", 0) == 0) return std::stoll(line.substr(13)) / 1024;
        return -1LL;
    };
    const long long before = available();
    EXPECT_GT(Var(1), 0);
    EXPECT_GT(Var(2), 0);
    // Other programs move the figure a little between the two reads.
    EXPECT_NEAR(Var(2), before, 256 + before / 20);
}

}  // namespace
