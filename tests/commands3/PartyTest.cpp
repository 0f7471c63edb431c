// The party command (270).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "game/interpreter/CommandParty.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"

namespace {

class Party : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        SavedPartyGraphics.clear();
        GameScreenState.followersVisible = 1;
    }
    void TearDown() override {
        SavedPartyGraphics.clear();
        GameScreenState.followersVisible = 1;
        InterpreterTest::TearDown();
    }
    static Game_Character& Member(int n) {
        return n == 1 ? static_cast<Game_Character&>(GamePlayer) : GamePlayer.followers[static_cast<size_t>(n - 2)];
    }
    void SetParty(const std::array<const char*, 6>& names) {
        for (int n = 1; n <= 6; ++n) Member(n).SetGraphic(names[static_cast<size_t>(n - 1)]);
    }
    std::string PartyText() const {
        std::string out;
        for (int n = 1; n <= 6; ++n) out += (n > 1 ? "," : "") + Member(n).graphicName;
        return out;
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build());
        RunFrame();
    }
};

TEST_F(Party, MemberOperations) {
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::string name;
        std::string party;
    };
    const Case cases[] = {
        {"remove 2", {270, 0, 2}, "", "A,,C,D,E,F"},
        {"set 3", {270, 2, 3}, "X", "A,B,X,D,E,F"},
        {"insert at 1", {270, 1, 1}, "X", "X,A,B,C,D,E"},
        {"insert at 6 only replaces 6", {270, 1, 6}, "X", "A,B,C,D,E,X"},
        {"remove by name, player too", {270, 3}, "A", ",B,C,D,E,F"},
        {"two backslashes become one", {270, 2, 2}, "a\\\\b", "A,a\\b,C,D,E,F"},
        {"escaped backslash block", {270, 2, 2}, std::string("a\x01\x02\x01" "b", 5), "A,a\\b,C,D,E,F"},
        {"member 0 refused", {270, 2, 0}, "X", "A,B,C,D,E,F"},
        {"member 7 refused", {270, 2, 7}, "X", "A,B,C,D,E,F"},
    };
    for (const Case& c : cases) {
        SetParty({"A", "B", "C", "D", "E", "F"});
        Run(c.args, {c.name});
        EXPECT_EQ(PartyText(), c.party) << c.what;
    }
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "キャラ操作エラー：「0」人目以下の値が指定されました");
    EXPECT_EQ(errors[1], "キャラ操作エラー：「7」人目以上の値が指定されました");
}

TEST_F(Party, NameFromStringVariable) {
    GameVariables->stringVariables[4] = "hero.png";
    SetParty({"A", "B", "C", "D", "E", "F"});
    Run({270, 2 | 0x100, 2, 3000004});
    EXPECT_EQ(PartyText(), "A,hero.png,C,D,E,F");
}

TEST_F(Party, PartyWideActions) {
    SetParty({"A", "", "B", "", "C", ""});
    Run({270, 4 | 0x00});
    EXPECT_EQ(PartyText(), "A,B,C,,,");
    Run({270, 4 | 0x70});
    EXPECT_EQ(SavedPartyGraphics, (std::vector<std::string>{"A", "B", "C", "", "", ""}));
    Run({270, 4 | 0x10});
    EXPECT_EQ(PartyText(), ",,,,,");
    Run({270, 4 | 0x00});  // nobody present: nothing happens
    EXPECT_EQ(PartyText(), ",,,,,");
    Run({270, 4 | 0x80});
    EXPECT_EQ(PartyText(), "A,B,C,,,");
    SavedPartyGraphics.clear();
    Run({270, 4 | 0x80});  // restore of an empty list empties everyone
    EXPECT_EQ(PartyText(), ",,,,,");
    Run({270, 4 | 0x50});
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Member(n).opacity, 0) << n;
    Run({270, 4 | 0x60});
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(Member(n).opacity, 255) << n;
    Run({270, 4 | 0x30});
    EXPECT_EQ(GamePlayer.trailFrozen, 1);
    Run({270, 4 | 0x40});
    EXPECT_EQ(GamePlayer.trailFrozen, 0);
    Run({270, 4 | 0xA0});
    EXPECT_FALSE(FollowersWalk());
    Run({270, 4 | 0x90});
    EXPECT_TRUE(FollowersWalk());
}

TEST_F(Party, EveryCallResetsTheFollowersPageByte) {
    GamePlayer.storedPageByte = 9;
    for (Game_Character& f : GamePlayer.followers) f.loadedHeight = 4;
    Run({270, 2, 0});  // refused member number: the reset still happens
    for (const Game_Character& f : GamePlayer.followers) {
        EXPECT_EQ(f.loadedHeight, -1);
        ASSERT_FALSE(f.heightByte.empty());
        EXPECT_EQ(f.heightByte[0], 9);
    }
}

}  // namespace
