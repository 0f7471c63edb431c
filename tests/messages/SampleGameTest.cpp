// The sample game's villager on the real windows, frame by frame: the coded
// message reveals at its speed, waits at the key-wait code with the pause
// sign, the choice opens once all is shown, and the second answer runs the
// second branch. Frames at set points are compared with reviewed pictures.
#include "MessagesSupport.h"

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxInputString.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"
#include "game/shell/TextInputField.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenNameEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class SampleGame : public MessagesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        GameChoiceWindow.openDelay = GameMessageWindow.openDelay = 0;
        ASSERT_TRUE(gamegen::SampleGame().Write(MessagesTest::DataFolderOfTests()));
        LoadAllDatabases(false);
        GameScreenState = ScreenState();
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameVariables->variableSets[0].assign(100, 0);
        GameVariables->stringVariables.assign(100, std::string());
        LoadIconList();
        GameMessageWindow.LoadPauseSign();
        GameChoiceWindow.LoadWindowSkin();
        soundCalls.clear();
        SoundRequestLog = &soundCalls;
    }
    std::vector<std::string> soundCalls;
    void TearDown() override {
        SoundRequestLog = nullptr;
        GameScreenState.systemInterpreter = Game_Interpreter();
        GameVariables.reset();
        GameSystemState.messages = MessageExchange();
        Stage::TearDown();
    }
    void Frame() {
        Main().Update();
        GameChoiceWindow.Update();
        GameMessageWindow.Update();
        ClearScreen();
        GameMessageWindow.Draw();
        GameChoiceWindow.Draw();
    }
    void Press(uint8_t GameInputState::*key) {
        CurrentInput.*key = 1;
        Frame();
        CurrentInput.*key = 0;
    }
    static Game_Interpreter& Main() { return GameScreenState.systemInterpreter; }
    static int32_t Var(int32_t n) { return GameVariables->GetVariable(2000000 + n); }
};

// Each map plays its music by name and the wind, the first row of the
// background-sound table, as its ambient sound: Ogg music in the village,
// MIDI music in the forest.
TEST_F(SampleGame, EachMapPlaysItsMusicAndTheWind) {
    const int32_t keep = CurrentMap.mapId;
    for (const auto& [mapId, music] : {std::pair{0, "BGM/Field.ogg"}, std::pair{1, "BGM/Forest.mid"}}) {
        soundCalls.clear();
        CurrentMap.mapId = mapId;
        CurrentMap.StartMapSound();
        ASSERT_EQ(soundCalls.size(), 3u) << mapId;
        EXPECT_EQ(soundCalls[0], std::string("PlayByName 0 5 0 100 100 0 ") + music);
        EXPECT_EQ(soundCalls[2], "Play 1 0 5 0 -1");
    }
    CurrentMap.mapId = keep;
    EXPECT_EQ(GetDatabaseString(SystemDatabase, 2, 0, 0), "BGS/Wind.ogg");
    EXPECT_EQ(GetDatabaseString(SystemDatabase, 0, 1, 0), "MapData/Map001.mps");
}

// The title choice's second answer loads slot 1; the menu's answers save to
// slot 1 and load it. (The load finds no save here: the game goes on.) The
// title sets the choices' sounds before it asks: its cursor and decide sound,
// and so do the menu's after it.
TEST_F(SampleGame, TheTitleContinuesAndTheMenuSavesAndLoads) {
    const gamegen::GameDescription game = gamegen::SampleGame();
    auto commonEvent = [&](const std::string& name) -> const CommonEvent* {
        for (const CommonEvent& e : game.commonEvents)
            if (e.name == name) return &e;
        return nullptr;
    };
    ReadSaveFileEntry = [](int32_t, bool, bool, const std::string&) { return false; };
    struct Case {
        const char* event;
        int downs;
        const char* call;
    };
    const Case cases[] = {{"Welcome", 1, "Read Save/SaveData01.sav 1 0"},
                          {"Menu", 1, "Read Save/SaveData01.sav 1 0"},
                          {"Menu", 0, "Write Save/SaveData01.sav 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + std::to_string(c.downs));
        const CommonEvent* e = commonEvent(c.event);
        ASSERT_NE(e, nullptr);
        SaveManagerCalls.clear();
        GameMessageWindow.Reset();
        GameChoiceWindow.Reset();
        GameVariables->SetVariable(2000004, 11);
        Main().Clear(true);
        Main().ownCommands = e->commands;
        Main().StartOwnList(-1, e->id);
        int frames = 0;
        while (!GameChoiceWindow.open && frames++ < 50) Frame();
        ASSERT_TRUE(GameChoiceWindow.open);
        for (int i = 0; i < 6; ++i) Frame();
        for (int i = 0; i < c.downs; ++i) {
            CurrentInput.Direction4Pressed = 2;
            Frame();
            CurrentInput.Direction4Pressed = 0;
            Frame();
        }
        Press(&GameInputState::ConfirmPressed);
        for (int i = 0; i < 5 && SaveManagerCalls.empty(); ++i) Frame();
        auto played = [&](const char* call) { return std::find(soundCalls.begin(), soundCalls.end(), call) != soundCalls.end(); };
        EXPECT_TRUE(played("SystemSE 0")) << "no decide sound";
        if (c.downs > 0) {
            EXPECT_TRUE(played("SystemSE 2")) << "no cursor sound";
        }
        soundCalls.clear();
        ASSERT_EQ(SaveManagerCalls.size(), 1u);
        EXPECT_EQ(SaveManagerCalls[0], c.call);
        if (std::string(c.event) == "Menu") {
            EXPECT_EQ(Var(4), 0) << "cleared before the save or load";
        }
    }
    ResetSaveManager();
    std::filesystem::remove_all("Save");
}

TEST_F(SampleGame, TheVillagerAsksAndTheSecondAnswerTakesTheSecondBranch) {
    gamegen::GameDescription game = gamegen::SampleGame();
    const std::vector<EventCommand>& talk = game.maps[0].second.events[0].pages[0].commands;
    Main().Clear(true);
    Main().ownCommands = talk;
    Main().StartOwnList(0, -1);
    GameVariables->SetVariable(2000001, 42);
    // The choices' decide, cursor and cancel sounds, as the title set them.
    for (const auto& [value, row] : {std::pair{9000017, 0}, std::pair{9000018, 2}, std::pair{9000019, 1}})
        GameVariables->SetVariable(value, row);
    MessageExchange& x = GameSystemState.messages;

    Frame();  // the message command opens the message and its choice
    ASSERT_TRUE(GameMessageWindow.open);
    EXPECT_TRUE(x.choiceFollowsMessage);
    EXPECT_EQ(GameScreenState.systemValue18, 2);
    Frame();  // the open delay of one frame
    EXPECT_EQ(GameMessageWindow.text.shown, 0.0);
    Frame();
    EXPECT_EQ(GameMessageWindow.text.shown, 4.0);  // speed 120 / 30 a frame
    int frames = 0;
    while (!GameMessageWindow.text.keyWaitPending && frames++ < 200) Frame();
    ASSERT_TRUE(GameMessageWindow.text.keyWaitPending);
    Frame();
    EXPECT_TRUE(GameMessageWindow.pauseSignVisible);
    EXPECT_FALSE(GameChoiceWindow.open);
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "sample_key_wait");
    const double held = GameMessageWindow.text.shown;
    Frame();
    EXPECT_EQ(GameMessageWindow.text.shown, held);  // no reveal while waiting

    Press(&GameInputState::ConfirmPressed);
    EXPECT_FALSE(GameMessageWindow.text.keyWaitPending);
    frames = 0;
    while (!GameChoiceWindow.open && frames++ < 200) Frame();
    ASSERT_TRUE(GameChoiceWindow.open);
    EXPECT_TRUE(x.messageFullyShown);
    EXPECT_FALSE(GameMessageWindow.pauseSignVisible);
    for (int i = 0; i < 6; ++i) Frame();
    EXPECT_EQ(x.currentChoice, 0);
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "sample_choice");

    CurrentInput.Direction4Pressed = 2;
    Frame();
    CurrentInput.Direction4Pressed = 0;
    EXPECT_EQ(x.currentChoice, 1);
    Press(&GameInputState::ConfirmPressed);
    EXPECT_EQ(Main().branchState[0], 3);
    EXPECT_FALSE(GameChoiceWindow.open);
    EXPECT_FALSE(GameMessageWindow.open);  // closed with its choice
    Frame();
    EXPECT_EQ(Var(2), 1);  // the second branch ran
    EXPECT_EQ(x.pendingMessage, "いいえ、ですね。");
    EXPECT_EQ(soundCalls,
              (std::vector<std::string>{"SystemSE 2", "SystemSE 0"}));  // cursor, then decide
}

// The voice in the bush asks the player's name: while the player types, the
// message window's picture stays up with a prompt in it, the field shows the
// text inside the window below the prompt in the entry colour of the sample
// (light on the dark window), and the answer greets the player by the name.
class SampleNameEntry : public SampleGame {
protected:
    // Through the question: the decide key until the entry opens.
    void OpenTheEntry() {
        const gamegen::GameDescription game = gamegen::SampleGame();
        const MapEventData* voice = nullptr;
        for (const MapEventData& e : game.maps[0].second.events)
            if (e.id == gamegen::kNameEntryEventId) voice = &e;
        ASSERT_NE(voice, nullptr);
        VoDov::StartCharInputBuffer();
        Main().Clear(true);
        Main().ownCommands = voice->pages[0].commands;
        Main().StartOwnList(voice->id, -1);
        for (int frames = 0; Main().textInputHandle == 0 && frames < 300; ++frames)
            Press(&GameInputState::ConfirmPressed);
        ASSERT_NE(Main().textInputHandle, 0);
        EXPECT_FALSE(GameMessageWindow.open);
    }
    static void Type(const std::u16string& text) {
        for (char16_t c : text) VoDov::QueueInputCharacter(c);
        VoDov::ProcessKeyInputEditing();
    }
    // The screen as the frame draws it: pictures under the windows, the
    // windows, the pictures above them, then the entry.
    void DrawAll() {
        ClearScreen();
        DrawPictureLayer(0);
        GameMessageWindow.Draw();
        GameChoiceWindow.Draw();
        DrawPictureLayer(1);
        DrawTextInputFields();
    }
    static uint32_t At(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }
    static int Brightness(uint32_t c) { return static_cast<int>((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)); }
};

TEST_F(SampleNameEntry, TheNameShowsInTheWindowBelowThePromptAsItIsTyped) {
    OpenTheEntry();
    Type(u"Mina");
    Frame();
    for (int i = 0; i < 3; ++i) UpdatePictures();
    DrawAll();
    // Type 12, entry 10 of the sample's system data: the text and the cursor.
    const uint32_t colour = 255 << 16 | 240 << 8 | 160;
    int left = 640, top = 480, right = -1, bottom = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (At(x, y) == colour) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    const int width = VoDov::MeasureTextWidthCore(u"Mina", 4, -1, VoDov::DEFAULT_FONT_HANDLE, 0);
    const int size = VoDov::GetFontHandleSize(VoDov::DEFAULT_FONT_HANDLE);
    EXPECT_EQ(size, GameScreenState.defaultTextSize);  // the game's text size
    const int x = gamegen::kNameEntryX, y = gamegen::kNameEntryY;
    EXPECT_LE(left, x + 3);
    EXPECT_GE(left, x);
    EXPECT_EQ(top, y);
    EXPECT_EQ(right, x + width + 1);
    EXPECT_EQ(bottom, y + size - 1);

    // Behind the entry, and around it, the window: dark and blue, far from
    // the entry's colour; the clear screen shows nowhere near the field.
    const uint32_t back = At(x + width + 12, y + size / 2);
    for (const auto& [px, py] : {std::pair{x - 8, y + size / 2}, std::pair{x + width + 12, y + size / 2},
                                 std::pair{x + width / 2, y - 6}, std::pair{x + width / 2, y + size + 6}}) {
        SCOPED_TRACE(std::to_string(px) + "," + std::to_string(py));
        const uint32_t c = At(px, py);
        EXPECT_EQ(c, back) << std::hex << c;
        EXPECT_GT(c & 255, c >> 16 & 255) << std::hex << c;  // blue over red
        EXPECT_GT(Brightness(colour) - Brightness(c), 400) << std::hex << c;
    }
    // The prompt: light text in the window between its top and the entry.
    int promptInk = 0;
    for (int py = gamegen::kNamePromptY; py < y - 4; ++py)
        for (int px = gamegen::kNamePromptX; px < 600; ++px)
            if (Brightness(At(px, py)) > 600) ++promptInk;
    EXPECT_GT(promptInk, 200);

    Type(std::u16string(1, 13));
    Frame();
    EXPECT_EQ(Main().textInputHandle, 0);
    EXPECT_EQ(GameVariables->GetStringVariable(gamegen::kNameVariable), "Mina");
    EXPECT_NE(GameSystemState.messages.pendingMessage.find("Minaさん"), std::string::npos)
        << GameSystemState.messages.pendingMessage;
    // The prompt is gone with the entry; the window stays for the greeting.
    for (int i = 0; i < 3; ++i) UpdatePictures();
    DrawAll();
    int promptLeft = 0;
    for (int py = gamegen::kNamePromptY; py < y - 4; ++py)
        for (int px = gamegen::kNamePromptX; px < 600; ++px)
            if (At(px, py) == 0xFFFFFF) ++promptLeft;
    EXPECT_EQ(promptLeft, 0);
}

// A full field (24 bytes: 24 letters) takes a further key by cutting its
// last character: the text keeps its first 23 letters and ends in the new
// one, and the greeting names the player so.
TEST_F(SampleNameEntry, AFullFieldMakesRoomByCuttingItsLastCharacter) {
    // The sample's data is UTF-8 and of a current editor version: the field
    // holds the event's 24 bytes as they stand.
    const int32_t utf8 = GameBasicData.utf8Flag, version = GameBasicData.numberSettings[15];
    GameBasicData.utf8Flag = 1;
    GameBasicData.numberSettings[15] = gamegen::SampleGame().basic.numberSettings[15];
    OpenTheEntry();
    GameBasicData.utf8Flag = utf8;
    GameBasicData.numberSettings[15] = version;
    const std::u16string full = u"abcdefghijklmnopqrstuvwx";
    ASSERT_EQ(full.size(), static_cast<size_t>(gamegen::kNameBytes));
    Type(full);
    char16_t shown[64] = {};
    ASSERT_EQ(VoDov::GetKeyInputTextWide(shown, 64, Main().textInputHandle), 0);
    EXPECT_EQ(std::u16string(shown), full);
    Type(u"Z");
    ASSERT_EQ(VoDov::GetKeyInputTextWide(shown, 64, Main().textInputHandle), 0);
    EXPECT_EQ(std::u16string(shown), full.substr(0, 23) + u"Z");
    Type(std::u16string(1, 13));
    Frame();
    EXPECT_EQ(GameVariables->GetStringVariable(gamegen::kNameVariable), "abcdefghijklmnopqrstuvwZ");
}

}  // namespace
