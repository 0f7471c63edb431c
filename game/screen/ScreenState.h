// The game's saved screen and system record: most system values, the screen
// tone, the flash, two screen-filter sets, two screen captures used as
// picture sources, the font-slot faces and the state of the game's sound
// that a save must restore. One live instance runs the game; every save
// snapshot holds a copy.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/interpreter/Game_Interpreter.h"

struct SaveBuffer;

// One entry of the map-setting lists: a free-sized image drawn for one cell
// value in image-tile mode, filled by the map-setting tool command.
struct ImageTileEntry {
    std::string name;
    int32_t offsetX = 0, offsetY = 0;
    int32_t frames = 1;         // at least 1
    int32_t framesPerStep = 1;  // at least 1
    int32_t size = 0;           // w x 10,000 + h of the first frame, set by loading
};

// One screen-filter set: an HSB colour change and a gaussian blur, each
// moving from its origin to its target as its frames left run down.
struct ScreenFilterSet {
    int32_t target[3] = {};  // hue, saturation, brightness
    int32_t origin[3] = {};
    int32_t blurTarget = 0;
    int32_t blurOrigin = 0;
    int32_t colourLeft = 0, colourTotal = 0;
    int32_t blurLeft = 0, blurTotal = 0;
};

// The kind byte of the plain fade in the kept transition; 0x00-0xFE are the
// transition images 0-254.
inline constexpr uint8_t kKeptPlainFade = 0xFF;
inline constexpr int32_t kKeptImageLast = 254;
// The longest transition in frames: all that the settings command's own
// 16-bit field can hold, and the bound of one taken from a variable.
inline constexpr int32_t kTransitionFramesMax = 65535;

// A transition as LoadTransitionGraphic prepares it: the image entry (-1 the
// plain fade), its frames and its hold flag.
struct TransitionChoice {
    int32_t entry = -1;
    int32_t frames = 20;
    int32_t hold = 0;
};

struct ScreenState {
    ScreenState();
    ~ScreenState();
    ScreenState(const ScreenState& other);
    ScreenState& operator=(const ScreenState& other);

    float screenScale = 1.0f;  // draw factor of the frame-skip setting
    Game_Interpreter systemInterpreter;
    // The transition the last settings command prepared, so that a load
    // prepares it again: savedByte0 its kind (0xFF the plain fade, 0x00-0xFE
    // transition images 0-254), savedByte1 its hold flag (0 or 1), savedInt0
    // its frames (0..kTransitionFramesMax). A fresh state holds the plain
    // 20-frame fade. KeepTransition writes them, KeptTransition reads them.
    uint8_t savedByte0 = kKeptPlainFade, savedByte1 = 0;
    int32_t downloadState = 0;  // 29
    int32_t savedInt0 = 20;
    int32_t fpsCounter = 0;
    int32_t currentBgmEntry = -1, currentBgsEntry = -1;
    int32_t fpsValue = 0, titleValue = 0;  // 31, 32
    int32_t systemValue0 = 0;
    int32_t messageWindowX = -1, messageWindowY = -1;  // 1, 2
    int32_t systemValue3 = -1, systemValue4 = -1, systemValue17 = -1, systemValue18 = -1, systemValue19 = -1;
    int32_t systemValue7 = 0;
    // Tone per R, G, B in -255..255: shown now, target and origin of a change.
    int16_t toneCurrent[3] = {}, toneTarget[3] = {}, toneOrigin[3] = {};
    int16_t toneFramesLeft = -1, toneFramesTotal = -1;
    int16_t flashColor[3] = {};  // 0..510, 255 the colour at 100 %
    int16_t flashFramesLeft = -1, flashFramesTotal = -1;
    int32_t systemValue24 = 0;
    int32_t windowSizeSetting = 0;  // 33: the frame-skip setting 0..2
    int32_t defaultTextSize = 28;   // 8
    int32_t farViewGraph = -1, farViewScrollX = 0, farViewScrollY = 0;                          // 66-68
    int32_t fogGraph = -1, fogScrollX = 0, fogScrollY = 0, fogValue64 = 0, fogOpacity = 255;  // 61-65
    int16_t partyValue = 0;                                                                    // 36
    int32_t keyRepeatDelay = 16, keyRepeatInterval = 5;                                        // 15, 16
    int32_t saveValue25 = -1;
    uint8_t stopFlag = 0;
    int16_t pauseSignX = 0, pauseSignOffset = 0;  // 5, 6
    uint8_t interpreterFlag = 1;
    int16_t followerValue = 2;  // 37
    int32_t keyInputValue = 0;  // 39
    // Where the frame draws an open text entry, in game pixels (40, 41).
    int16_t windowValue40 = 0, windowValue41 = 0;
    int32_t messageSpeed = 120;        // 9
    int32_t systemValue11 = 1000000;   // 11
    int32_t messageOpenDelay = 1;      // 10
    uint8_t choiceFlag = 1;            // 14
    int32_t scrollValue = 0;
    int32_t textValue = 0;             // 21
    int32_t mouseConfirm = 0;          // 73
    int32_t commandValue1 = -1, commandValue2 = 20;
    uint8_t commandFlag = 0;
    std::vector<std::string> partyNames;
    std::vector<int32_t> partyMembers = std::vector<int32_t>(5, -1);  // 87-91
    int32_t choiceValue = 0, farViewValue = 0, fogValue = 0, keyInputValue59 = 0, keyInputValue60 = 0;  // 22, 59, 60
    int32_t keyAssign1 = 144, keyAssign2 = 145, keyAssign3 = 146, padAssign1 = 16, padAssign2 = 32, padAssign3 = 64;
    int32_t systemValue28 = 0;
    std::string systemString1, systemString2;
    int32_t bgmMasterVolume = 100, bgsMasterVolume = 100, seMasterVolume = 100;  // 100-102
    std::string nowPlayingBgmName, nowPlayingBgsName;
    int32_t nowPlayingBgmVolume = 0, nowPlayingBgmTempo = 0, nowPlayingBgmItem3 = 0;
    int32_t nowPlayingBgsVolume = 0, nowPlayingBgsTempo = 0, nowPlayingBgsItem3 = 0;
    // Far-view and fog images (system strings 30 and 31); the reload marks
    // ask the map drawing to load the named image again.
    std::string farViewImage, fogImage;
    bool farViewImageReload = false, fogImageReload = false;
    std::string savedString1, savedString2, savedString3;
    uint8_t mouseCursorVisible = 1;  // 74
    uint8_t followersVisible = 1;
    int32_t characterValue = 0;   // 49
    // The text entry's font (42): 0 plain, 1 antialiased, 2 edged, 3 both.
    int32_t screenValue42 = 1;
    int32_t moveRouteValue = 0;   // 50
    int32_t textValue2 = 10;      // 23
    int32_t tilesetValue = 0;     // 121
    int32_t pictureValue123 = 0, screenValue122 = 0, textValue125 = 5, mapValue127 = 0;
    int32_t animationValue129 = 100, animationValue130 = 100;
    int32_t scrollValue131 = 0, scrollValue132 = 0;
    uint8_t inputFlag134 = 1, inputFlag135 = 1;
    int32_t characterDepthValue = 1;  // 139
    int32_t filterWorkScreen = -1;
    int32_t filterActive = 0;
    int32_t filterModeMap = 0, filterModeScreen = 0;
    ScreenFilterSet filterSet1, filterSet2;
    int32_t captureImage1 = -1, captureImage2 = -1;
    int32_t captureGraph1 = -1, captureGraph2 = -1;
    int32_t captureRequest1 = 0, captureRequest2 = 0;
    int32_t capturedThisFrame2 = 0, capturedThisFrame1 = 0;
    int32_t mapEffectValue = 0;
    int32_t choiceOffsetX = -999, choiceOffsetY = -999;  // 26, 27
    std::string windowTitleExtra;
    // The map-setting lists (image tiles), entry n + 1 for setting n. Not
    // part of the save section: a return to the title or a load starts
    // them empty.
    std::vector<ImageTileEntry> mapImageTiles;
    // The face each font slot was last asked for; a save may name more
    // slots than there are, and a load and a re-save keep them all.
    std::vector<std::string> requestedFaces = std::vector<std::string>(5);
    std::string slotFourFace;
    std::array<int32_t, 5> faceFound{};
    int32_t messageLanguage = -1;

    // Stored values of the system-value table that the save section does
    // not carry: 71 and 72 (the last mouse position written), 75 (clock in
    // universal time), 83, 95-98 (sound channel volumes and speeds), 110
    // (start of play) and 120 (how play last went back to the title).
    int32_t mouseValue71 = 0, mouseValue72 = 0;
    int32_t universalTimeValue = 0;
    int32_t systemValue83 = 0;
    int32_t channelVolume[2] = {}, channelSpeed[2] = {};
    int32_t playTimeOrigin = 0;
    bool playTimeOriginSet = false;

    void SetDefaults();
    void SetToneDrawMode(bool additive, bool reset, int32_t* out = nullptr);
    void UpdateTone();
    void EnsureFilterScreen();
    void SetScreenFilter(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames);
    void ApplyScreenFilter(int32_t stage);
    // 1 when a capture was taken.
    int32_t CaptureScreen(int32_t slot);

    // The save section: written at the buffer's position (only counted in
    // its counting pass); read back from a save of format save.version.
    bool WriteToSave(SaveBuffer& save) const;
    bool ReadFromSave(SaveBuffer& save);
    // Cuts the texts to what the section keeps of them, as a read of it
    // gives them back.
    void KeepSavedTexts();
    // What a game load applies of a read section to the running program:
    // the pointer, the message language and an active filter's work screen.
    // version: the save's format, as ReadFromSave read it.
    void ApplyLoadedProgramSettings(int32_t version);

    // Records the settings command's transition for the save. An image past
    // kKeptImageLast has no byte of its own and is kept as the plain fade,
    // and so is any choice over no frames (no image shows in none).
    void KeepTransition(const TransitionChoice& choice);
    // The kept transition as a load prepares it. Fields out of the range
    // KeepTransition writes (a damaged or planted save) give the plain
    // 20-frame fade that holds nothing.
    TransitionChoice KeptTransition() const;
    // Stored system values at their fields, narrowed to each field's width.
    // False for an index no field of this record holds.
    bool ReadStoredValue(int32_t index, int32_t& value) const;
    bool WriteStoredValue(int32_t index, int32_t value);

private:
    void ApplyFilterSet(const ScreenFilterSet& set, int32_t mode);
};

extern ScreenState GameScreenState;

// The graph filter call of the screen filters (the library's by default),
// replaceable by tests: graph, filter code and up to four integer arguments.
using ScreenFilterCallFn = int (*)(int graph, int code, int a, int b, int c, int d);
extern ScreenFilterCallFn ScreenFilterCall;

// The save section's current format.
inline constexpr int16_t kScreenStateSaveFormat = 138;
