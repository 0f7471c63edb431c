// The message and choice windows frame by frame: picking texts up, the
// reveal, waits, keys, the choice cursor and results, and the drawn frames.
#include "MessagesSupport.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/data/Database.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"

#include <gtest/gtest.h>

namespace {

using MessagesTest::Block;

// Plays the part of the interpreter for both windows: Message and Choices write a request into the
// shared exchange X(), with owner_ as the one waiting, and Frame lets the windows act on it. A
// test then reads the outcome from the windows' own fields, from X() and from owner_, whose
// branchState slot 3 receives the choice result. The windows and the exchange are global, so state
// left by one test reaches the next unless it is reset.
class Windows : public MessagesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        soundCalls.clear();
        // The log points into this fixture, so TearDown has to take it away again before
        // soundCalls is destroyed.
        SoundRequestLog = &soundCalls;
        // Counters a closed window keeps from an earlier test.
        GameChoiceWindow.openDelay = GameMessageWindow.openDelay = 0;
    }
    void TearDown() override {
        SoundRequestLog = nullptr;
        // The exchange may still hold messageOwner and choiceOwner pointers to owner_, which dies
        // with the fixture. A fresh exchange drops them along with unanswered requests.
        GameSystemState.messages = MessageExchange();
        Stage::TearDown();
    }
    std::vector<std::string> soundCalls;
    MessageExchange& X() { return GameSystemState.messages; }
    // Files the request without opening anything; a later Frame picks it up. waitingForMessage
    // stays true until the window closes, which is how the tests see that the owner was released.
    void Message(const std::string& text) {
        X().pendingMessage = text;
        X().messageOwnerKind = 1;
        X().messageOwner = &owner_;
        owner_.waitingForMessage = true;
    }
    // One choice per line of texts, where count includes the empty lines. A chosen line is
    // reported as its index plus 2, so the 0 put into slot 3 here means that no result has been
    // written. A cancel of -1 refuses the cancel key.
    void Choices(const std::string& texts, int32_t count, int32_t cancel = -1, int32_t flags = 0) {
        X().pendingChoices = texts;
        X().choiceCount = count;
        X().cancelResult = cancel;
        X().choiceKeyFlags = flags;
        X().choiceOwner = &owner_;
        X().choiceSlot = 3;
        owner_.branchState[3] = 0;
        owner_.waitingForMessage = true;
    }
    // The order matters: the choice window runs first, so a decision made there can close the
    // message below it within the same frame.
    void Frame() {
        GameChoiceWindow.Update();
        GameMessageWindow.Update();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Holds the key for exactly one frame and releases it, so that following frames don't see it
    // as pressed again.
    void Press(uint8_t GameInputState::*key) {
        CurrentInput.*key = 1;
        Frame();
        CurrentInput.*key = 0;
    }
    // Takes keypad directions: 8 moves the choice cursor up and 2 moves it down.
    void Direction(int32_t d) {
        CurrentInput.Direction4Pressed = d;
        Frame();
        CurrentInput.Direction4Pressed = 0;
    }
    void Draw() {
        ClearScreen();
        GameMessageWindow.Draw();
        GameChoiceWindow.Draw();
    }
    Game_Interpreter owner_;
};

TEST_F(Windows, MessageOpensAtTheDefaultOriginAndRevealsAtItsSpeed) {
    GameScreenState.messageOpenDelay = 0;
    GameScreenState.messageSpeed = 60;  // two units a frame
    Message("ABCDEFGHIJ");
    Frame();
    EXPECT_TRUE(GameMessageWindow.open);
    EXPECT_TRUE(X().windowShown);
    EXPECT_EQ(GameMessageWindow.text.originX, 16.0f);
    EXPECT_EQ(GameMessageWindow.text.originY, 304.0f);
    EXPECT_EQ(X().messageWindowOpen, 0);  // as of the frame's start
    // The opening frame reveals nothing. From here each frame adds two units: 2, 4, then 6 during
    // the key press below, then 8 and 10, which completes the ten letters.
    Frame();
    EXPECT_EQ(X().messageWindowOpen, 1);
    EXPECT_EQ(GameMessageWindow.text.shown, 2.0);
    Frame();
    EXPECT_EQ(GameMessageWindow.text.shown, 4.0);
    Draw();
    EXPECT_GT(Inked(16, 304, 640, 340), 0);
    Press(&GameInputState::ConfirmPressed);  // decide while revealing: nothing
    EXPECT_TRUE(GameMessageWindow.open);
    Frames(2);
    EXPECT_TRUE(X().messageFullyShown);
    EXPECT_TRUE(GameMessageWindow.pauseSignVisible);
    EXPECT_TRUE(owner_.waitingForMessage);
    // The cancel key closes a fully shown message too, which releases the owner and clears the
    // request.
    Press(&GameInputState::CancelPressed);
    EXPECT_FALSE(GameMessageWindow.open);
    EXPECT_FALSE(owner_.waitingForMessage);
    EXPECT_TRUE(X().pendingMessage.empty());
    EXPECT_EQ(X().messageOwnerKind, -1);
}

TEST_F(Windows, OpenDelayHoldsTheTextBack) {
    struct Case {
        int32_t delay;
        int inkFromUpdate;  // the first drawn frame has nothing revealed yet
    } cases[] = {{0, 2}, {5, 7}};
    // Ink is due at update delay + 2, so 2 for no delay and 7 for a delay of 5. The speed is high
    // enough to reveal the whole text at once, which leaves the delay as the one thing that shifts
    // the first ink.
    for (const Case& c : cases) {
        GameMessageWindow.Reset();
        GameScreenState.messageOpenDelay = c.delay;
        GameScreenState.messageSpeed = 100000;
        Message("WWW");
        for (int update = 1; update <= 7; ++update) {
            Frame();
            Draw();
            // Compares both ways: ink that comes too early fails just like ink that comes too
            // late.
            EXPECT_EQ(Inked(0, 280, 640, 340) > 0, update >= c.inkFromUpdate) << c.delay << " " << update;
        }
        EXPECT_TRUE(GameMessageWindow.positioned);
    }
}

TEST_F(Windows, KeyWaitAndAutoClose) {
    GameScreenState.messageOpenDelay = 0;
    GameScreenState.messageSpeed = 100000;
    Message("A" + Block(15) + "B");
    Frames(3);
    EXPECT_FALSE(GameMessageWindow.text.keyWaitPending);  // only drawing meets the code
    Draw();
    Frame();
    EXPECT_TRUE(GameMessageWindow.text.keyWaitPending);
    EXPECT_TRUE(GameMessageWindow.pauseSignVisible);
    // Lets the left mouse button end the wait. That press goes to the wait and does not close the
    // message, so the window is still open afterwards.
    GameScreenState.mouseConfirm = 1;
    Press(&GameInputState::MouseLeftPressed);
    EXPECT_FALSE(GameMessageWindow.text.keyWaitPending);
    EXPECT_TRUE(GameMessageWindow.open);

    GameMessageWindow.Reset();
    // No key is pressed in this part, so the closing can come from the code alone.
    Message("A" + Block(16));
    Frames(2);
    Draw();  // the draw meets the auto-close code
    Frame();
    EXPECT_FALSE(GameMessageWindow.open);
    EXPECT_FALSE(owner_.waitingForMessage);
}

TEST_F(Windows, CloseRequestClosesAMessageWithoutChoices) {
    GameScreenState.messageOpenDelay = 0;
    Message("ABC");
    Frame();
    X().closeMessageRequest = true;
    Frame();
    EXPECT_FALSE(GameMessageWindow.open);
    EXPECT_FALSE(X().closeMessageRequest);
}

TEST_F(Windows, ChoiceCursorWrapsAndSkipsEmptyLines) {
    GameScreenState.systemValue7 = 1;  // start on the empty line: moves on
    Choices("a\n\nc\nd\n", 4);
    Frame();
    EXPECT_TRUE(GameChoiceWindow.open);
    EXPECT_EQ(GameChoiceWindow.chosen, 2);
    EXPECT_EQ(GameScreenState.systemValue7, 0);  // consumed
    // The opening frame reports no choice yet; the cursor line is published after the opening
    // delay, which the five frames below cover.
    EXPECT_EQ(X().currentChoice, -1);
    Frames(5);
    EXPECT_EQ(X().currentChoice, 2);  // system value 20 follows the cursor
    Direction(8);
    EXPECT_EQ(GameChoiceWindow.chosen, 0);  // over the empty line
    Direction(8);
    EXPECT_EQ(GameChoiceWindow.chosen, 3);  // wraps
    EXPECT_EQ(X().currentChoice, 3);
    Direction(2);
    EXPECT_EQ(GameChoiceWindow.chosen, 0);
    // Three moves, three sounds: stepping over the empty line adds none, nor does opening the
    // window.
    EXPECT_EQ(soundCalls.size(), 3u);
    Press(&GameInputState::ConfirmPressed);
    EXPECT_EQ(owner_.branchState[3], 2);
    EXPECT_FALSE(owner_.waitingForMessage);
    EXPECT_FALSE(GameChoiceWindow.open);
    // A second choice without system value 7 starts on line 0.
    Choices("x\ny\n", 2);
    Frame();
    EXPECT_EQ(GameChoiceWindow.chosen, 0);
}

TEST_F(Windows, ChoiceResultsByKey) {
    struct Case {
        int32_t cancel, flags;
        // Null in the close cases, which must therefore never reach Press, since that would
        // dereference it.
        uint8_t GameInputState::*key;
        bool close;  // a close request instead of a key
        // 0 means nothing was written and the window still waits. Lines give index + 2, so a
        // cancel result of 1 writes 3, while 100 to 102 mark the sub key, the fourth key and a
        // close request, each when its flag bit (1, 2 or 4) is set.
        int32_t written;
    } cases[] = {
        {-1, 0, &GameInputState::CancelPressed, false, 0},  // cancel refused
        {1, 0, &GameInputState::CancelPressed, false, 3},
        {-1, 1, &GameInputState::SubPressed, false, 100},
        {-1, 2, &GameInputState::FourthPressed, false, 101},
        {-1, 0, &GameInputState::FourthPressed, false, 0},  // flag not set
        {-1, 4, nullptr, true, 102},
        {-1, 0, nullptr, true, 2},  // the current line
    };
    for (const Case& c : cases) {
        GameChoiceWindow.Reset();
        Choices("a\nb\n", 2, c.cancel, c.flags);
        // Keys count after the opening delay has run out, so the window gets five frames before
        // the input.
        Frames(5);
        ASSERT_TRUE(GameChoiceWindow.open);
        if (c.close) {
            X().closeChoicesRequest = true;
            Frame();
        } else {
            Press(c.key);
            }
        EXPECT_EQ(owner_.branchState[3], c.written) << c.cancel << " " << c.flags;
    }
}

TEST_F(Windows, ChoicesWithoutLinesCloseWithTheCancelResult) {
    // With no line to put the cursor on, the window closes in its first frame. The cancel result 1
    // is stored as the current choice and written as 1 + 2 = 3.
    Choices("\n\n", 2, 1);
    Frame();
    EXPECT_FALSE(GameChoiceWindow.open);
    EXPECT_EQ(owner_.branchState[3], 3);
    EXPECT_EQ(X().currentChoice, 1);
}

TEST_F(Windows, SkinFadesInAndTheCursorBlinks) {
    MessagesTest::WriteImage("skin.png", 24, 24, 0x202080);
    MessagesTest::WriteImage("cursor.png", 12, 12, 0x808080);
    SetWindowGraphic(1, "skin.png", 1);
    SetWindowGraphic(2, "cursor.png", 1);
    GameChoiceWindow.LoadWindowSkin();
    ASSERT_TRUE(GameChoiceWindow.skinLoaded);
    ASSERT_TRUE(GameChoiceWindow.cursorLoaded);
    EXPECT_EQ(GameChoiceWindow.skinCellWidth, 8);
    GameScreenState.choiceFlag = 1;
    // Fixes the start of the blink, so that the brightness values below are predictable.
    GameChoiceWindow.blinkPhase = 0;
    Choices("a\nb\n", 2);
    Frame();  // opens with a delay of 4
    EXPECT_EQ(GameChoiceWindow.blinkBrightness, 252);
    Frame();
    EXPECT_EQ(GameChoiceWindow.blinkBrightness, 249);
    std::vector<int32_t> alphas;
    for (int i = 0; i < 7; ++i) {
        Frame();
        alphas.push_back(GameChoiceWindow.fadeAlpha);
    }
    // The list starts at the third frame. The delay of 4 covers frames 2 to 5, then the alpha
    // rises by 64 a frame, and the fourth step is held at 255 instead of 256.
    EXPECT_EQ(alphas, (std::vector<int32_t>{0, 0, 0, 64, 128, 192, 255}));
    for (int i = 0; i < 140; ++i) {
        Frame();
        EXPECT_GE(GameChoiceWindow.blinkBrightness, 185);
        EXPECT_LE(GameChoiceWindow.blinkBrightness, 255);
    }
    Draw();
    EXPECT_GT(Inked(0, 0, 640, 480), 100);
}

TEST_F(Windows, ChoicesAfterAMessageWaitUntilItIsShown) {
    GameScreenState.messageOpenDelay = 0;
    GameScreenState.messageSpeed = 30;  // one unit a frame
    Message("ABCD");
    X().choiceFollowsMessage = true;
    Choices("yes\nno\n", 2);
    // After three frames two of the four letters are shown, so the choices have to stay back.
    Frames(3);
    EXPECT_FALSE(GameChoiceWindow.open);
    EXPECT_EQ(X().currentChoice, -1);
    Draw();
    EXPECT_EQ(Inked(0, 0, 640, 200), 0);  // nothing of the choices yet
    Frames(5);
    EXPECT_TRUE(X().messageFullyShown);
    EXPECT_FALSE(GameMessageWindow.pauseSignVisible);  // no sign before the choices
    Frames(2);
    EXPECT_TRUE(GameChoiceWindow.open);
    Frames(3);
    Direction(2);
    EXPECT_EQ(X().currentChoice, 1);
    Press(&GameInputState::ConfirmPressed);
    EXPECT_EQ(owner_.branchState[3], 3);
    EXPECT_FALSE(GameMessageWindow.open);  // closed in the same frame
    EXPECT_FALSE(X().windowShown);
}

TEST_F(Windows, ChoiceLineListsOfDifferentLengthsAreReadWhereBothHaveEntries) {
    // Only the first choice has an item: one line top, a size per choice.
    Choices("a\n\n\n", 3);
    Frames(5);
    ASSERT_TRUE(GameChoiceWindow.open);
    ASSERT_EQ(GameChoiceWindow.text.lineTops.size(), 1u);
    ASSERT_GE(GameChoiceWindow.text.lineSizes.size(), 3u);
    // Index 0 is the one entry that both lists share, so the height must come from it and not from
    // the last choice.
    EXPECT_EQ(GameChoiceWindow.boxHeight, GameChoiceWindow.text.lineTops[0] + GameChoiceWindow.text.lineSizes[0]);
    GameScreenState.mouseConfirm = 1;
    CurrentInput.MouseX = GameChoiceWindow.boxX + 20;
    // Puts the pointer far below the single line, where no line top exists to compare with.
    CurrentInput.MouseY = GameChoiceWindow.boxY + 200;
    Direction(2);  // the empty lines are skipped
    EXPECT_EQ(GameChoiceWindow.chosen, 0);
    // Choice 2 is valid by count but lies beyond lineTops, which has one entry. Drawing and
    // updating must cope with that, and confirming still writes 2 + 2 = 4.
    GameChoiceWindow.chosen = 2;  // as a close request might leave it
    Draw();
    Frame();
    Press(&GameInputState::ConfirmPressed);
    EXPECT_EQ(owner_.branchState[3], 4);
}

TEST_F(Windows, HugeFrameCountsFromTheDataStayInRange) {
    MessagesTest::WriteImage("pause.png", 8, 16, 0xC0C000);
    MessagesTest::WriteImage("cursor.png", 12, 12, 0x606060);
    // This is the largest int32_t, so adding even 1 to such a count would overflow.
    SetWindowGraphic(0, "pause.png", 2147483647);
    SetWindowGraphic(2, "cursor.png", 2147483647);
    GameMessageWindow.LoadPauseSign();
    GameChoiceWindow.LoadWindowSkin();
    ASSERT_TRUE(GameChoiceWindow.cursorLoaded);
    // Twelve pixel rows divided by the huge count round down to 0, a height the drawing below has
    // to live with.
    EXPECT_EQ(GameChoiceWindow.cursorCellHeight, 0);
    EXPECT_NE(LastErrorText.find("「縦分割数」を減らしてください"), std::string::npos);
    EXPECT_LE(GameChoiceWindow.cursorGraphs.size(), 1u + 3u * 12u);  // no more cells than pixels
    GameScreenState.messageOpenDelay = 0;
    Message("A");
    Choices("a\nb\n", 2);
    for (int i = 0; i < 12; ++i) {
        Frame();
        Draw();
    }
    EXPECT_GT(GameMessageWindow.pauseSignCounter, 5);
    EXPECT_GT(GameChoiceWindow.cursorCounter, 5);
}

TEST_F(Windows, DataWithoutWindowGraphicsOrColoursRunsWithoutThem) {
    SystemDatabase.types.resize(10);  // no window graphics, no colours
    // Clears errors of earlier tests, so the check at the end sees those raised from here on.
    LastErrorText.clear();
    GameMessageWindow.LoadPauseSign();
    GameChoiceWindow.LoadWindowSkin();
    EXPECT_FALSE(GameMessageWindow.pauseSignLoaded);
    EXPECT_FALSE(GameChoiceWindow.skinLoaded);
    EXPECT_FALSE(GameChoiceWindow.cursorLoaded);
    GameScreenState.messageOpenDelay = 0;
    Message("A");
    Frames(3);
    Draw();
    EXPECT_EQ(LastErrorText, "");
    EXPECT_TRUE(GameMessageWindow.text.palette.empty());
}

TEST_F(Windows, MessageAndChoicesFrameMatchesItsGolden) {
    MessagesTest::WriteImage("skin.png", 24, 24, 0x203060);
    MessagesTest::WriteImage("cursor.png", 12, 12, 0x606060);
    MessagesTest::WriteImage("pause.png", 8, 16, 0xC0C000);
    MessagesTest::WriteImage("BasicData/icon001.png", 16, 16, 0xFF8000);
    SetWindowGraphic(0, "pause.png", 2);
    SetWindowGraphic(1, "skin.png", 1);
    SetWindowGraphic(2, "cursor.png", 1);
    LoadIconList();
    GameMessageWindow.LoadPauseSign();
    GameChoiceWindow.LoadWindowSkin();
    GameScreenState.messageOpenDelay = 0;
    GameScreenState.messageSpeed = 100000;
    GameScreenState.choiceFlag = 0;
    Message("Gold: 42 " + Block(22, 1) + "\n" + Block(2, 1) + "red" + Block(2, 0) + " white");
    // Shows the message in full before the choices are requested.
    Frames(3);
    X().choiceFollowsMessage = true;
    Choices("first\nsecond\n", 2);
    Frames(6);
    Draw();
    // The pause sign and the cursor change with time, so the frame counts above are part of the
    // picture: altering them can alter the golden image.
    Graphics2Test::ExpectGolden(VoDov::SoftwareScreens.main, "message_and_choices");
}

}  // namespace
