/*
 * Keeps the screen-wide settings of a game and works on them frame by frame: a colour tone, a
 * flash countdown, two filter sets and two screen captures. A tone or filter change is held as
 * origin, target and frames left; UpdateTone counts these down and the shown value is interpolated
 * between the two ends. With filters on, ApplyScreenFilter redirects drawing to a work graph
 * (stage 0), filters what is drawn so far (stage 1), then filters the whole and puts it on the
 * back screen (stage 2), so the stages must run in that order. ReadStoredValue and
 * WriteStoredValue reach the fields by number through one shared table. A graph or soft image
 * handle of -1 means there is none yet.
 */
#include "game/screen/ScreenState.h"

#include <algorithm>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"

ScreenState GameScreenState;

namespace {

// The Gauss filter takes two values and the others four, so c and d are dropped for Gauss;
// ApplyFilterSet passes zeros in those places.
int LibraryFilterCall(int graph, int code, int a, int b, int c, int d) {
    if (code == static_cast<int>(VoDov::GraphFilterType::Gauss)) return VoDov::ApplyGraphFilter(graph, code, {a, b});
    return VoDov::ApplyGraphFilter(graph, code, {a, b, c, d});
}

constexpr int kFilterGauss = 1;
constexpr int kFilterHsb = 5;
constexpr int kBackScreen = -2;

// Saturates instead of wrapping: 3000000000 becomes 2147483647. The explicit template argument is
// needed because the two bounds are plain ints and would not deduce the same type as v.
int32_t Clamp32(__int128 v) { return static_cast<int32_t>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX)); }

// target + (origin - target) x scale x left / total, total below 1 counting
// as 1. Values come from variables and saves: wide enough for any of them,
// clamped to 32 bits.
__int128 Interpolated(int32_t target, int32_t origin, int32_t left, int32_t total, int32_t scale) {
    // Multiplies before dividing so that the scale keeps its precision. With target 100, origin 0,
    // 5 of 10 frames left and scale 1 this gives 100 + (-100 x 5 / 10) = 50; with target 0, origin
    // 5, 1 of 3 left and scale 100 it gives 166 hundredths. At 0 frames left the result is exactly
    // the target.
    return __int128{target} * scale + (__int128{origin} - target) * left * scale / std::max(1, total);
}

int32_t Shown(int32_t target, int32_t origin, int32_t left, int32_t total) {
    // The plain, unscaled value of a change in progress. It is used both to display a change and
    // to find where a new change has to start.
    return Clamp32(Interpolated(target, origin, left, total, 1));
}

int32_t DataVersion() {
    // Reads entry 15 as unsigned 16 bits, so a stored negative number counts as a large version. A
    // settings list of 15 entries or fewer gives 0, which SetDefaults treats as older than 230.
    return GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
}

}  // namespace

// Every filter of ApplyFilterSet goes through this pointer, so another function can take the
// library's place. It is called without a check and must not be null.
ScreenFilterCallFn ScreenFilterCall = LibraryFilterCall;

// Sizes are derived from ScreenWidth, WindowMagnification and GameTileSize as they stand at
// construction; a later change to these does not reach the record until SetDefaults runs again.
ScreenState::ScreenState() { SetDefaults(); }

// The soft images are owned by this record alone, which is why assignment must not copy their
// handles.
ScreenState::~ScreenState() {
    if (captureImage1 != -1) VoDov::DeleteSoftImage(captureImage1);
    if (captureImage2 != -1) VoDov::DeleteSoftImage(captureImage2);
}

// A copy takes everything but the captures: their soft images belong to the
// record that made them (its destructor deletes them), so each record keeps
// its own.
ScreenState::ScreenState(const ScreenState& other) { *this = other; }

// The fields are listed by hand, so a field added to the class must be added here too, or a copy
// silently keeps its old value. filterWorkScreen is copied as a handle number: both records then
// draw into the same graph.
ScreenState& ScreenState::operator=(const ScreenState& other) {
    if (this == &other) return *this;
    // This record's own capture handles are set aside here and put back at the end. Taking those
    // of the other record would have two destructors delete one soft image and would lose track of
    // the images held here.
    const int32_t images[2] = {captureImage1, captureImage2};
    const int32_t graphs[2] = {captureGraph1, captureGraph2};
    // Every field but the interpreter and the captures copies member-wise.
    screenScale = other.screenScale;
    systemInterpreter = other.systemInterpreter;
    savedByte0 = other.savedByte0, savedByte1 = other.savedByte1;
    downloadState = other.downloadState, savedInt0 = other.savedInt0, fpsCounter = other.fpsCounter;
    currentBgmEntry = other.currentBgmEntry, currentBgsEntry = other.currentBgsEntry;
    fpsValue = other.fpsValue, titleValue = other.titleValue, systemValue0 = other.systemValue0;
    messageWindowX = other.messageWindowX, messageWindowY = other.messageWindowY;
    systemValue3 = other.systemValue3, systemValue4 = other.systemValue4, systemValue17 = other.systemValue17;
    systemValue18 = other.systemValue18, systemValue19 = other.systemValue19, systemValue7 = other.systemValue7;
    std::copy_n(other.toneCurrent, 3, toneCurrent);
    std::copy_n(other.toneTarget, 3, toneTarget);
    std::copy_n(other.toneOrigin, 3, toneOrigin);
    toneFramesLeft = other.toneFramesLeft, toneFramesTotal = other.toneFramesTotal;
    std::copy_n(other.flashColor, 3, flashColor);
    flashFramesLeft = other.flashFramesLeft, flashFramesTotal = other.flashFramesTotal;
    systemValue24 = other.systemValue24, windowSizeSetting = other.windowSizeSetting;
    defaultTextSize = other.defaultTextSize;
    farViewGraph = other.farViewGraph, farViewScrollX = other.farViewScrollX, farViewScrollY = other.farViewScrollY;
    fogGraph = other.fogGraph, fogScrollX = other.fogScrollX, fogScrollY = other.fogScrollY;
    fogValue64 = other.fogValue64, fogOpacity = other.fogOpacity, partyValue = other.partyValue;
    keyRepeatDelay = other.keyRepeatDelay, keyRepeatInterval = other.keyRepeatInterval;
    saveValue25 = other.saveValue25, stopFlag = other.stopFlag;
    pauseSignX = other.pauseSignX, pauseSignOffset = other.pauseSignOffset;
    interpreterFlag = other.interpreterFlag, followerValue = other.followerValue, keyInputValue = other.keyInputValue;
    windowValue40 = other.windowValue40, windowValue41 = other.windowValue41;
    messageSpeed = other.messageSpeed, systemValue11 = other.systemValue11;
    messageOpenDelay = other.messageOpenDelay, choiceFlag = other.choiceFlag, scrollValue = other.scrollValue;
    textValue = other.textValue, mouseConfirm = other.mouseConfirm;
    commandValue1 = other.commandValue1, commandValue2 = other.commandValue2, commandFlag = other.commandFlag;
    partyNames = other.partyNames, partyMembers = other.partyMembers;
    choiceValue = other.choiceValue, farViewValue = other.farViewValue, fogValue = other.fogValue;
    keyInputValue59 = other.keyInputValue59, keyInputValue60 = other.keyInputValue60;
    keyAssign1 = other.keyAssign1, keyAssign2 = other.keyAssign2, keyAssign3 = other.keyAssign3;
    padAssign1 = other.padAssign1, padAssign2 = other.padAssign2, padAssign3 = other.padAssign3;
    systemValue28 = other.systemValue28, systemString1 = other.systemString1, systemString2 = other.systemString2;
    bgmMasterVolume = other.bgmMasterVolume, bgsMasterVolume = other.bgsMasterVolume;
    seMasterVolume = other.seMasterVolume;
    nowPlayingBgmName = other.nowPlayingBgmName, nowPlayingBgsName = other.nowPlayingBgsName;
    nowPlayingBgmVolume = other.nowPlayingBgmVolume, nowPlayingBgmTempo = other.nowPlayingBgmTempo;
    nowPlayingBgmItem3 = other.nowPlayingBgmItem3, nowPlayingBgsVolume = other.nowPlayingBgsVolume;
    nowPlayingBgsTempo = other.nowPlayingBgsTempo, nowPlayingBgsItem3 = other.nowPlayingBgsItem3;
    farViewImage = other.farViewImage, fogImage = other.fogImage;
    farViewImageReload = other.farViewImageReload, fogImageReload = other.fogImageReload;
    savedString1 = other.savedString1, savedString2 = other.savedString2, savedString3 = other.savedString3;
    mouseCursorVisible = other.mouseCursorVisible, followersVisible = other.followersVisible;
    characterValue = other.characterValue, screenValue42 = other.screenValue42;
    moveRouteValue = other.moveRouteValue, textValue2 = other.textValue2, tilesetValue = other.tilesetValue;
    pictureValue123 = other.pictureValue123, screenValue122 = other.screenValue122;
    textValue125 = other.textValue125, mapValue127 = other.mapValue127;
    animationValue129 = other.animationValue129, animationValue130 = other.animationValue130;
    scrollValue131 = other.scrollValue131, scrollValue132 = other.scrollValue132;
    inputFlag134 = other.inputFlag134, inputFlag135 = other.inputFlag135;
    characterDepthValue = other.characterDepthValue;
    filterWorkScreen = other.filterWorkScreen, filterActive = other.filterActive;
    filterModeMap = other.filterModeMap, filterModeScreen = other.filterModeScreen;
    filterSet1 = other.filterSet1, filterSet2 = other.filterSet2;
    captureRequest1 = other.captureRequest1, captureRequest2 = other.captureRequest2;
    capturedThisFrame1 = other.capturedThisFrame1, capturedThisFrame2 = other.capturedThisFrame2;
    mapEffectValue = other.mapEffectValue;
    choiceOffsetX = other.choiceOffsetX, choiceOffsetY = other.choiceOffsetY;
    windowTitleExtra = other.windowTitleExtra, requestedFaces = other.requestedFaces;
    mapImageTiles = other.mapImageTiles;
    slotFourFace = other.slotFourFace, faceFound = other.faceFound, messageLanguage = other.messageLanguage;
    mouseValue71 = other.mouseValue71, mouseValue72 = other.mouseValue72;
    universalTimeValue = other.universalTimeValue, systemValue83 = other.systemValue83;
    std::copy_n(other.channelVolume, 2, channelVolume);
    std::copy_n(other.channelSpeed, 2, channelSpeed);
    playTimeOrigin = other.playTimeOrigin, playTimeOriginSet = other.playTimeOriginSet;
    captureImage1 = images[0], captureImage2 = images[1];
    captureGraph1 = graphs[0], captureGraph2 = graphs[1];
    return *this;
}

void ScreenState::SetDefaults() {
    // Magnification counts as at least 1 to avoid a division by zero. The text sizes below go by
    // the unmagnified width: a screen of 1280 at magnification 2 has w = 640 and so gets size 22,
    // not 28.
    const int32_t m = std::max(WindowMagnification, 1);
    const int32_t w = ScreenWidth / m;
    const int32_t t = GameTileSize;
    defaultTextSize = w < 640 ? 12 : w < 800 ? 22 : 28;
    systemValue28 = 0;
    bgmMasterVolume = bgsMasterVolume = seMasterVolume = 100;
    textValue2 = w < 640 ? 5 : 10;
    characterValue = 0;
    pauseSignX = static_cast<int16_t>(t * 10);
    // The fraction is cut off, not rounded: tiles of 16 give 68 from 68.8 here, 75 from 75.2 for
    // windowValue40 and 200 for windowValue41.
    pauseSignOffset = static_cast<int16_t>(t * 4.3);
    windowValue40 = static_cast<int16_t>(t * 4.7);
    windowValue41 = static_cast<int16_t>(t * 12.5);
    screenScale = 1.0f;
    windowSizeSetting = FrameSkipSetting;
    const int32_t setting = std::clamp(FrameSkipSetting, 0, 2);
    FrameSkipSetting = setting;
    GameScreenState.windowSizeSetting = setting;
    GameScreenState.screenScale = setting == 0 ? 1.0f : setting == 1 ? 0.5f : 0.25f;
    pictureValue123 = 0;
    textValue125 = 5;
    screenValue122 = 0;
    animationValue129 = animationValue130 = 100;
    // Kind -1 returns before the work graph is made, so the constructor can run this without
    // creating any graph. It leaves the two modes alone, which is why they are cleared on the next
    // line.
    SetScreenFilter(-1, 0, 0, 0, 0);
    filterModeMap = filterModeScreen = 0;
    // Data older than version 230 gets -999 for both offsets. Newer data gets 14 divided by the
    // magnification in whole numbers: 14 at 1, 7 at 2, 4 at 3.
    choiceOffsetX = choiceOffsetY = DataVersion() < 230 ? -999 : 14 / m;
    messageLanguage = -1;
    windowTitleExtra.clear();
    requestedFaces.assign(5, std::string());
    faceFound.fill(0);
}

// A tone is drawn in two parts, because draw brightness can only darken: the negative channels
// lower the brightness of what is drawn afterwards, and the additive call lays the positive
// channels over the finished screen. reset wins over additive and restores full brightness. out is
// filled only by a darkening call that sets the brightness, so the caller must give it starting
// values.
void ScreenState::SetToneDrawMode(bool additive, bool reset, int32_t* out) {
    if (reset) {
        VoDov::SetDrawBrightRGB(255, 255, 255);
        return;
    }
    const int32_t r = toneCurrent[0], g = toneCurrent[1], b = toneCurrent[2];
    if (additive) {
        // The blend state is set before the early return and is not restored here, so it stays in
        // force for whatever the caller draws next. Brightness goes back to full first, or the
        // darkening part would dim the rectangle as well.
        VoDov::SetDrawBlendState(2, 255);
        VoDov::SetDrawBrightRGB(255, 255, 255);
        if (r <= 0 && g <= 0 && b <= 0) return;
        // Negative channels are clamped to 0 and add nothing: a tone of 80, -50, 0 adds 80 to red
        // alone, and its green is left to the darkening call.
        VoDov::DrawRectangle(0, 0, ScreenWidth, ScreenHeight,
                             VoDov::MakeScreenColorValue(std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                                                         std::clamp(b, 0, 255)),
                             1);
        return;
    }
    // With all three channels above 0 there is nothing to darken; the brightness stays as it was
    // and out is not written.
    if (r > 0 && g > 0 && b > 0) return;
    // A channel of -100 gives brightness 155, -255 or lower gives 0, and 0 or above gives the full
    // 255.
    auto level = [](int32_t c) { return c <= 0 ? std::max(0, 255 + c) : 255; };
    VoDov::SetDrawBrightRGB(level(r), level(g), level(b));
    if (out != nullptr) out[0] = level(r), out[1] = level(g), out[2] = level(b);
}

// Meant for one call per frame: it moves the tone, the flash and the filter counters on and lets
// CaptureScreen take a new picture.
void ScreenState::UpdateTone() {
    // The value is computed before the count goes down, and a count of 0 still gets one pass so
    // that the tone lands exactly on its target. Only then does it become -1, which means at rest.
    // With 1 frame left and a FrameStep of 2 the count stops at 0 first, so that last pass is not
    // skipped.
    if (toneFramesLeft >= 0) {
        // A total below 1 (a save, or a colour command of -1 frames) counts as 1.
        for (int i = 0; i < 3; ++i)
            toneCurrent[i] = static_cast<int16_t>(Shown(toneTarget[i], toneOrigin[i], toneFramesLeft, toneFramesTotal));
        toneFramesLeft = static_cast<int16_t>(toneFramesLeft == 0 ? -1 : std::max(0, toneFramesLeft - FrameStep));
    }
    // The count may step past 0, for example from 1 to -1 with a FrameStep of 2; anything at or
    // below 0 is no longer counted down.
    if (flashFramesLeft > 0) flashFramesLeft = static_cast<int16_t>(std::max(-32768, flashFramesLeft - FrameStep));
    // Filter counters go down by 1 per call whatever FrameStep is, and stand still while filters
    // are off.
    if (filterActive == 1) {
        for (ScreenFilterSet* set : {&filterSet1, &filterSet2}) {
            // Counts from a save may be any value: the lowest one stays 0.
            set->colourLeft = set->colourLeft > 0 ? set->colourLeft - 1 : 0;
            set->blurLeft = set->blurLeft > 0 ? set->blurLeft - 1 : 0;
        }
    }
    // Ends the once-per-frame limit of CaptureScreen, so a request made after this frame's capture
    // is honoured in the next one.
    capturedThisFrame1 = capturedThisFrame2 = 0;
}

void ScreenState::EnsureFilterScreen() {
    // The graph is made once, at the screen size of that moment, and is kept when filters are
    // switched off, so switching them on again reuses it.
    if (filterWorkScreen == -1) filterWorkScreen = VoDov::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
}

// Kinds 1 to 3 change the set applied at stage 1, kinds 6 to 8 the one applied at stage 2. Colour
// kinds take three values and also choose the mode; blur kinds use only a. Kind -1 drops both sets
// at once and sends drawing back to the back screen from the next stage 0.
void ScreenState::SetScreenFilter(int32_t kind, int32_t a, int32_t b, int32_t c, int32_t frames) {
    auto colour = [&](ScreenFilterSet& set) {
        // The value shown right now becomes the new origin, so a change that interrupts another
        // starts without a jump: halfway from 0 to 100 the new one starts at 50. This must come
        // before the target and the counters are overwritten, since it is computed from the old
        // ones.
        for (int i = 0; i < 3; ++i) set.origin[i] = Shown(set.target[i], set.origin[i], set.colourLeft, set.colourTotal);
        set.target[0] = a, set.target[1] = b, set.target[2] = c;
        set.colourLeft = set.colourTotal = frames;
    };
    auto blur = [&](ScreenFilterSet& set) {
        set.blurOrigin = Shown(set.blurTarget, set.blurOrigin, set.blurLeft, set.blurTotal);
        set.blurTarget = a;
        set.blurLeft = set.blurTotal = frames;
    };
    switch (kind) {
    case 1: case 2: colour(filterSet1), filterModeMap = kind == 2 ? 1 : 0; break;
    case 3: blur(filterSet1); break;
    case 6: case 7: colour(filterSet2), filterModeScreen = kind == 7 ? 1 : 0; break;
    case 8: blur(filterSet2); break;
    case -1:
        filterActive = 0;
        filterSet1 = filterSet2 = ScreenFilterSet();
        return;
    default: break;
    }
    // The graph has to exist before filterActive is set, because stage 0 then draws into it.
    EnsureFilterScreen();
    filterActive = 1;
}

// Filters the work graph in place, colour first and then blur. A change given 0 frames has both
// counters equal and takes the second branch, which skips a target of zero because it would alter
// nothing. A change over 10 frames enters the first branch once UpdateTone has lowered it to 9 of
// 10, and stays there when it ends at 0 of 10, where the interpolation yields the target.
void ScreenState::ApplyFilterSet(const ScreenFilterSet& set, int32_t mode) {
    if (set.colourLeft != set.colourTotal) {
        int32_t v[3];
        for (int i = 0; i < 3; ++i) v[i] = Shown(set.target[i], set.origin[i], set.colourLeft, set.colourTotal);
        ScreenFilterCall(filterWorkScreen, kFilterHsb, mode, v[0], v[1], v[2]);
    } else if (set.colourLeft <= 0 && (set.target[0] != 0 || set.target[1] != 0 || set.target[2] != 0)) {
        ScreenFilterCall(filterWorkScreen, kFilterHsb, mode, set.target[0], set.target[1], set.target[2]);
    }
    if (set.blurLeft != set.blurTotal) {
        // Strengths are hundredths: 64-bit, capped at 1600 while changing.
        const int32_t strength =
            Clamp32(std::min<__int128>(1600, Interpolated(set.blurTarget, set.blurOrigin, set.blurLeft, set.blurTotal, 100)));
        ScreenFilterCall(filterWorkScreen, kFilterGauss, strength <= 800 ? 8 : 16, strength, 0, 0);
    } else if (set.blurLeft <= 0 && set.blurTarget != 0) {
        // The same split as above in whole units: a target of 8 gives width 8 and strength 800, a
        // target of 10 gives width 16 and strength 1000.
        ScreenFilterCall(filterWorkScreen, kFilterGauss, set.blurTarget <= 8 ? 8 : 16,
                         Clamp32(__int128{set.blurTarget} * 100), 0, 0);
    }
}

void ScreenState::ApplyScreenFilter(int32_t stage) {
    switch (stage) {
    // Must run before anything of the frame is drawn: what went to the back screen earlier is not
    // filtered, and stage 2 draws the work graph over it.
    case 0: VoDov::SetDrawTargetScreen(filterActive != 0 ? filterWorkScreen : kBackScreen); break;
    case 1:
        // Only what is already on the work graph is affected, so things drawn between this stage
        // and stage 2 escape the first set but not the second.
        if (filterActive == 1) ApplyFilterSet(filterSet1, filterModeMap);
        break;
    case 2:
        if (filterActive != 1) break;
        ApplyFilterSet(filterSet2, filterModeScreen);
        // The target must be the back screen before the work graph is drawn, or the graph would be
        // drawn onto itself and the frame would never reach the back screen.
        VoDov::SetDrawTargetScreen(kBackScreen);
        VoDov::DrawGraphAt(0, 0, filterWorkScreen, 0);
        break;
    default: break;
    }
}

// Returns 1 when a new capture was taken and 0 otherwise. The graph handle is replaced by each
// capture, so callers should read the field again and not keep the number.
int32_t ScreenState::CaptureScreen(int32_t slot) {
    auto take = [](int32_t& image, int32_t& graph, int32_t& request, int32_t& taken) {
        // The first capture of a slot needs no request, since there is no graph to show yet. After
        // that it takes a request of 1, and at most one capture is made between two UpdateTone
        // calls.
        if (graph != -1 && (request != 1 || taken != 0)) return 0;
        // The soft image is created once, reused for later captures and kept after the graph is
        // made, because slot 99 rebuilds the graph from it.
        if (image == -1) image = VoDov::CreateSoftImage(ScreenWidth, ScreenHeight);
        VoDov::CaptureScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, image);
        // The old graph has to be deleted before its handle is overwritten, or nothing could
        // release it any more.
        if (graph != -1) VoDov::DeleteGraphHandle(graph);
        graph = VoDov::GraphFromSoftImageHandle(image);
        request = 0;
        taken = 1;
        return 1;
    };
    switch (slot) {
    case 1: return take(captureImage1, captureGraph1, captureRequest1, capturedThisFrame1);
    case 2: return take(captureImage2, captureGraph2, captureRequest2, capturedThisFrame2);
    case 99:
        // The old graphs went with the device.
        for (auto [image, graph] : {std::pair{captureImage1, &captureGraph1}, std::pair{captureImage2, &captureGraph2}})
            if (image != -1) *graph = VoDov::GraphFromSoftImageHandle(image);
        return 0;
    default: return 0;
    }
}

namespace {

enum class Width { Int32, Int16, Uint8 };
// The width tells the readers and writers how many bytes lie behind the untyped pointer; a 32-bit
// write through the address of a 16-bit field would overwrite its neighbour.
struct FieldRef {
    Width width;
    void* field;
};

}  // namespace

// The field of each stored system value.
static bool StoredField(ScreenState& s, int32_t index, FieldRef& out) {
    auto i32 = [&](int32_t& f) { out = {Width::Int32, &f}; return true; };
    auto i16 = [&](int16_t& f) { out = {Width::Int16, &f}; return true; };
    auto u8 = [&](uint8_t& f) { out = {Width::Uint8, &f}; return true; };
    switch (index) {
    case 0: return i32(s.systemValue0);
    case 1: return i32(s.messageWindowX);
    case 2: return i32(s.messageWindowY);
    case 3: return i32(s.systemValue3);
    case 4: return i32(s.systemValue4);
    case 5: return i16(s.pauseSignX);
    case 6: return i16(s.pauseSignOffset);
    case 7: return i32(s.systemValue7);
    case 8: return i32(s.defaultTextSize);
    case 9: return i32(s.messageSpeed);
    case 10: return i32(s.messageOpenDelay);
    case 11: return i32(s.systemValue11);
    case 14: return u8(s.choiceFlag);
    case 15: return i32(s.keyRepeatDelay);
    case 16: return i32(s.keyRepeatInterval);
    case 17: return i32(s.systemValue17);
    case 18: return i32(s.systemValue18);
    case 19: return i32(s.systemValue19);
    case 21: return i32(s.textValue);
    case 22: return i32(s.choiceValue);
    case 23: return i32(s.textValue2);
    case 24: return i32(s.systemValue24);
    case 25: return i32(s.saveValue25);
    case 26: return i32(s.choiceOffsetX);
    case 27: return i32(s.choiceOffsetY);
    case 28: return i32(s.systemValue28);
    case 29: return i32(s.downloadState);
    case 31: return i32(s.fpsValue);
    case 32: return i32(s.titleValue);
    case 33: return i32(s.windowSizeSetting);
    case 36: return i16(s.partyValue);
    case 37: return i16(s.followerValue);
    case 40: return i16(s.windowValue40);
    case 41: return i16(s.windowValue41);
    case 42: return i32(s.screenValue42);
    case 49: return i32(s.characterValue);
    case 50: return i32(s.moveRouteValue);
    case 59: return i32(s.keyInputValue59);
    case 60: return i32(s.keyInputValue60);
    case 61: return i32(s.fogGraph);
    case 62: return i32(s.fogScrollX);
    case 63: return i32(s.fogScrollY);
    case 64: return i32(s.fogValue64);
    case 65: return i32(s.fogOpacity);
    case 66: return i32(s.farViewGraph);
    case 67: return i32(s.farViewScrollX);
    case 68: return i32(s.farViewScrollY);
    case 71: return i32(s.mouseValue71);
    case 72: return i32(s.mouseValue72);
    case 73: return i32(s.mouseConfirm);
    case 75: return i32(s.universalTimeValue);
    case 83: return i32(s.systemValue83);
    case 95: return i32(s.channelVolume[0]);
    case 96: return i32(s.channelSpeed[0]);
    case 97: return i32(s.channelVolume[1]);
    case 98: return i32(s.channelSpeed[1]);
    case 100: return i32(s.bgmMasterVolume);
    case 101: return i32(s.bgsMasterVolume);
    case 102: return i32(s.seMasterVolume);
    case 110: return i32(s.playTimeOrigin);
    case 121: return i32(s.tilesetValue);
    case 122: return i32(s.screenValue122);
    case 123: return i32(s.pictureValue123);
    case 125: return i32(s.textValue125);
    case 127: return i32(s.mapValue127);
    case 129: return i32(s.animationValue129);
    case 130: return i32(s.animationValue130);
    case 131: return i32(s.scrollValue131);
    case 132: return i32(s.scrollValue132);
    case 134: return u8(s.inputFlag134);
    case 135: return u8(s.inputFlag135);
    case 139: return i32(s.characterDepthValue);
    default: break;
    }
    // Numbers 87 to 91 stand for party positions 0 to 4 and exist only as far as the list reaches:
    // 89 needs at least three members. The address points into the vector, so it must be used
    // before the list changes size.
    if (index >= 87 && index <= 91 && s.partyMembers.size() > static_cast<size_t>(index - 87))
        return i32(s.partyMembers[static_cast<size_t>(index - 87)]);
    return false;
}

bool ScreenState::ReadStoredValue(int32_t index, int32_t& value) const {
    FieldRef f{};
    // The cast only lets the shared table accept a const record; nothing is written through the
    // pointer here. For an unknown number value keeps what the caller put in it.
    if (!StoredField(const_cast<ScreenState&>(*this), index, f)) return false;
    switch (f.width) {
    case Width::Int32: value = *static_cast<int32_t*>(f.field); break;
    case Width::Int16: value = *static_cast<int16_t*>(f.field); break;
    case Width::Uint8: value = *static_cast<uint8_t*>(f.field); break;
    }
    return true;
}

// Stores the number and nothing more: values derived from it do not follow, so writing 33 changes
// windowSizeSetting but not screenScale.
bool ScreenState::WriteStoredValue(int32_t index, int32_t value) {
    FieldRef f{};
    if (!StoredField(*this, index, f)) return false;
    switch (f.width) {
    case Width::Int32: *static_cast<int32_t*>(f.field) = value; break;
    // Narrow fields keep only the low bits: 40000 is stored as -25536 here, and 300 as 44 in an
    // 8-bit field. A later read returns the shortened value.
    case Width::Int16: *static_cast<int16_t*>(f.field) = static_cast<int16_t>(value); break;
    case Width::Uint8: *static_cast<uint8_t*>(f.field) = static_cast<uint8_t>(value); break;
    }
    return true;
}
