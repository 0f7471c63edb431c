// The game's run-time system record that is not saved: message and choice
// window working state, the screen transition and its two work images, mouse
// confinement and the operating-system version.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Platform/Base.h"
#include "Source/Platform/System.h"

struct Game_Interpreter;

// Where the interpreter's message, choice and window commands hand texts to
// the message and choice windows and get their results back.
struct MessageExchange {
    std::string pendingMessage;  // expanded message waiting or shown; empty = none
    int32_t messageOwnerKind = -1;  // 1: messageOwner waits; -1 nobody
    Game_Interpreter* messageOwner = nullptr;
    std::string pendingChoices;  // expanded choice texts, one line each
    Game_Interpreter* choiceOwner = nullptr;
    int32_t choiceSlot = -1;  // branch-state entry of choiceOwner for the result
    int32_t choiceCount = 0;
    int32_t cancelResult = -1;  // -1: cancel refused
    int32_t choiceKeyFlags = 0;  // bits: extra key 1 (98), extra key 2 (99), close request (100)
    bool choiceFollowsMessage = false;
    bool choiceDecided = false;
    bool closeMessageRequest = false;
    bool closeChoicesRequest = false;
    bool windowShown = false;
    bool messageFullyShown = false;
    int32_t messageWindowOpen = 0;  // system value 12
    int32_t currentChoice = -1;     // system value 20
    // The last message and the texts of choices 1-10 (system strings 25, 40-49).
    std::string lastMessage;
    std::string choiceTexts[10];
};

struct SystemState {
    SystemState();
    SystemState(const SystemState&) = default;
    SystemState& operator=(const SystemState&) = default;

    MessageExchange messages;
    // The operating-system version the fonts read (its platform id).
    Platform::OSVERSIONINFOA osVersion{};
    // Game data of version 202 or lower: the text renderer's old vertical factor.
    uint8_t oldDataFlag = 0;
    // 1 while the game runs, 0 back to the title, -1 end of the program.
    int32_t sceneState = 1;

    // The prepared transition: a plain fade, or the rule image loaded from
    // transitionRuleFile; its length and whether interpreters wait for it.
    std::string transitionRuleFile;
    uint8_t transitionPlainFade = 1;
    uint8_t transitionWaitFlag = 0;
    int32_t transitionCounter = 20;
    int32_t transitionFrames = 20;
    int32_t transitionRuleGraph = 0;
    // Work image 1 receives the screen a transition fades from; work image 2
    // is the interpreter's and the frame code's.
    int32_t transitionScreen = 0;
    uint8_t transitionCapturePending = 0;
    int32_t secondWorkScreen = 0;
    uint8_t transitionActive = 0;
    // Set while the screen captured for a coming transition waits for it.
    uint8_t transitionStartFlag = 0;
    // The running transition: kind 0 rule image, else plain fade, -1 none.
    int32_t transitionKind = -1;
    int32_t transitionRunningRule = -1;
    int32_t transitionFramesLeft = -1;
    int32_t transitionFramesTotal = -1;
    bool transitionDrawing = false;
    // Raised by a transfer whose transition holds events; lowered when the
    // running transition ends.
    bool transferWaitsForTransition = false;
    // Mouse confinement: wanted (the system key toggles it) and permitted by
    // the game (system value 69).
    int32_t mouseConfineOn = 1;
    int32_t mouseConfinePermitted = 0;

    // Frame requests and transfer target (map ID, x and y in half tiles).
    uint8_t reloadRequest = 0;
    uint8_t pendingTransfer = 0;
    int32_t transferMapId = 0;
    int32_t transferX = 0;
    int32_t transferY = 0;
    int32_t transferDirection = 2;  // the player's facing kept through the transfer
    uint8_t holdPicture = 0;
    uint8_t transitionOnly = 0;
    uint8_t spriteReloadRequest = 0;
    uint8_t passageRebuildRequest = 0;
    uint8_t clearScreenRequest = 0;

    // Working values of the sound manager: the first by-name slot of each
    // sound type and the next slot to use, the item-1 volumes of the current
    // BGM and BGS, the volume the last by-name play took, and whether the
    // MIDI song is paused because its volume is 0.
    int32_t byNameSlotStart[3] = {-11, -11, -11};
    int32_t byNameSlotPos[3] = {};
    int32_t bgmEntryVolume = 100, bgsEntryVolume = 100;
    int32_t byNameVolume = 100;
    bool midiPaused = false;

    // Recreates the two work images at the screen's size, rounded down to a
    // multiple of the magnification.
    void RemakeTransitionScreens();
    // Prepares the next transition: entry of the transition images (-2 reloads
    // the prepared rule image, below 0 a plain fade), its frames and wait flag.
    void LoadTransitionGraphic(int32_t entry, int32_t frames, int32_t flag);
    // Per drawn frame: draws the running transition, starts it (capturing the
    // screen) or, once its frames are spent, ends it.
    void DrawTransition();
    // -1 keeps the wanted state, else 0 or 1 sets it; confines the cursor to
    // the window's client area while wanted and permitted in a window.
    void ClipMouseCursor(int32_t mode);
    // True while an interpreter must wait for the running transition.
    bool HoldsEvents() const {
        return transitionActive != 0 && (transitionWaitFlag != 0 || transferWaitsForTransition);
    }
};

extern SystemState GameSystemState;

// The cursor confinement call (the platform's by default), replaceable by
// tests: a rectangle in screen coordinates, or null to release.
using ClipCursorFn = int (*)(const Platform::RECT* area);
extern ClipCursorFn ClipCursorCall;
// The game window's client origin in screen coordinates; false without a
// window. Replaceable by tests like the call above.
using ClientOriginFn = bool (*)(Platform::POINT* origin);
extern ClientOriginFn ClientOriginCall;
