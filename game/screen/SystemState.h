// The scene state and the transition state of the game screen.
// Minimal stand-in until the full system state lands.
#pragma once

#include <cstdint>
#include <string>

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

// The part of the operating-system version query that the fonts read.
struct OsVersionInfo {
    uint32_t dwPlatformId = 2;
};

struct SystemState {
    MessageExchange messages;
    OsVersionInfo osVersion;
    // Game data of version 202 or lower: the text renderer's old vertical factor.
    bool oldDataFlag = false;
    // 1 while the game runs, 0 back to the title, -1 end of the program.
    int32_t sceneState = 1;
    bool transitionDrawing = false;
    bool transitionRunning = false;
    bool screenCaptured = false;
    bool transitionHoldsEvents = false;
    bool transferWaitsForTransition = false;
    int32_t chosenKind = 0;
    int32_t chosenDuration = 0;
    // Rule images of the chosen and the running transition (-1 none).
    int32_t chosenRuleImage = -1;
    int32_t runningRuleImage = -1;
    int32_t runningKind = -1;
    int32_t runningTotal = -1;
    // Raised by a transition's start: its first drawn frame captures the
    // screen it fades from and starts the count.
    bool capturePending = false;
    // Counts of screen captures into the two work images (no graphics yet).
    int32_t firstImageCaptures = 0;
    int32_t secondImageCaptures = 0;

    // Selects the next transition's kind and stores its duration and hold flag.
    void LoadTransitionGraphic(int32_t kind, int32_t duration, int32_t hold);
    // Frame requests and transfer target (map ID, x and y in half tiles).
    uint8_t reloadRequest = 0;
    uint8_t pendingTransfer = 0;
    int32_t transferMapId = 0;
    int32_t transferX = 0;
    int32_t transferY = 0;
    int32_t transferDirection = 2;  // the player's facing kept through the transfer
    // Counter and frames left of the running transition, lowered by the
    // frame step each frame, never below -10.
    int32_t transitionCountdown[2] = {0, 0};
    uint8_t holdPicture = 0;
    uint8_t transitionOnly = 0;
    uint8_t spriteReloadRequest = 0;
    uint8_t passageRebuildRequest = 0;
    uint8_t clearScreenRequest = 0;
    // Per drawn frame: starts the running transition, draws it (with the
    // screen's graphics) or, once its frames are spent, ends it.
    void DrawTransition();
    void RemakeTransitionScreens() {}
    // -1 re-applies the current confinement.
    void ClipMouseCursor(int32_t) {}
    // True while an interpreter must wait for the running transition.
    bool HoldsEvents() const {
        return transitionRunning && (transitionHoldsEvents || transferWaitsForTransition);
    }
};

extern SystemState GameSystemState;
// The last transition settings of command 160 (applied again after a load).
struct TransitionSettings {
    int32_t kind = 0;
    int32_t duration = 0;
    int32_t hold = 0;
};
extern TransitionSettings CurrentTransitionSettings;
