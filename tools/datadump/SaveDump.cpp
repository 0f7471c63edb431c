/*
 * Reads one save file with the game's own save reader and writes what it held as JSON.
 * DumpSaveFile points the game's globals at a data folder, loads the basic data, common events and
 * databases, and then has GameSaveManager read the save, normally from a private copy. On success
 * Snapshot joins the sections, taking values from the game state and from the marks the reader
 * made on its way through the file. On refusal the game's message, caught in Why, is turned into
 * one English reason. Globals, hooks and Why are shared, so calls must follow one another and not
 * overlap.
 */
#include "tools/datadump/SaveDump.h"

#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/DatabaseFile.h"
#include "game/save/SaveManager.h"
#include "tools/datadump/DataDump.h"

namespace datadump {
namespace {

// Lives in an unnamed namespace, as does the helper of the same name in DataDump.cpp, so the two
// do not clash at link time.
std::string Num(long long v) { return std::to_string(v); }

// Accepts whatever a range-based for can walk, not just vectors. That is why a flag marks the
// first element instead of an index: no size or subscript is asked of the container.
template <class T, class F>
std::string List(const T& list, F item) {
    std::string out = "[";
    bool first = true;
    for (const auto& x : list) {
        if (!first) out += ',';
        out += item(x);
        first = false;
    }
    return out + "]";
}

// The lambda's long long parameter takes integer elements of different widths, so -1, 0, 5 gives
// [-1,0,5] from bytes and ints alike. As this is a template, its bare name cannot be handed to
// List; the nested lists below wrap it in lambdas for that reason.
template <class T>
std::string Ints(const T& v) {
    return List(v, [](long long x) { return Num(x); });
}
std::string Texts(const std::vector<std::string>& v) { return List(v, Quote); }
// The shortest text that reads back as the same number, so that the dump
// can be compared with the file digit for digit.
template <class Number>
std::string Real(Number v) {
    // The shortest form of a double takes at most 24 characters, so the buffer has room to spare.
    // 0.1 comes out as 0.1, not as 0.10000000000000001, and 1.0 as plain 1.
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    // to_chars writes no terminating zero, so the end of the text has to come from r.ptr.
    return std::string(text, r.ptr);
}

// One JSON object, its fields in the order they are added.
class Object {
public:
    // The other adders end up here. It takes finished JSON, so text must be quoted before it
    // arrives, and it returns the object itself so that calls can be chained.
    Object& Field(const char* name, const std::string& json) {
        // The text starts as a lone brace, so a size above 1 means that a field came before and a
        // comma is due. Int("x", 3) followed by Flag("y", true) leaves {"x":3,"y":true, still
        // open.
        out_ += (out_.size() > 1 ? ",\"" : "\"") + std::string(name) + "\":" + json;
        return *this;
    }
    Object& Int(const char* name, long long v) { return Field(name, Num(v)); }
    Object& Text(const char* name, const std::string& v) { return Field(name, Quote(v)); }
    // Writes the JSON words true and false. A flag passed to Int comes out as a number instead, so
    // swapping the two changes the type that readers of the dump see.
    Object& Flag(const char* name, bool v) { return Field(name, v ? "true" : "false"); }
    // Closes a copy and leaves the object itself open; without fields the result is {}.
    std::string Json() const { return out_ + "}"; }

private:
    std::string out_ = "{";
};

// The character record in the order of the file, with the real position the
// reader derives from it: x and y in half tiles, realX and realY in quarter
// pixels.
std::string Character(const Game_Character& c) {
    // Serves map events, the player and followers alike: Map and Player hand over their richer
    // objects, and just the shared character part is written here. The two routes go through the
    // ToJson of the data dump, so a route looks the same in both kinds of dump.
    return Object()
        .Int("id", c.id)
        .Int("x", c.x)
        .Int("y", c.y)
        .Int("realX", c.realX)
        .Int("realY", c.realY)
        .Int("lift", c.lift)
        .Int("erased", c.erased)
        .Int("graphicNumber", c.graphicNumber)
        .Text("graphicName", c.graphicName)
        .Int("opacity", c.opacity)
        .Int("blendMode", c.blendMode)
        .Int("facing", c.facing)
        .Int("pattern", c.pattern)
        .Int("forcedRoute", c.forcedRoute)
        .Int("passThrough", c.passThrough)
        .Field("route", ToJson(c.route))
        .Field("savedRoute", ToJson(c.savedRoute))
        .Int("moveType", c.moveType)
        .Int("moveSpeed", c.moveSpeed)
        .Int("frequency", c.frequency)
        .Int("animationSpeed", c.animationSpeed)
        .Int("routeIndex", c.routeIndex)
        .Int("savedRouteIndex", c.savedRouteIndex)
        .Int("directionFix", c.directionFix)
        .Int("alwaysOnTop", c.alwaysOnTop)
        .Int("holdByte", c.holdByte)
        .Field("numberList", Ints(c.numberList))
        .Int("walkAnimation", c.walkAnimation)
        .Int("steppingAnimation", c.steppingAnimation)
        .Int("pulseColour", c.pulseColour)
        .Int("pulsePeriod", c.pulsePeriod)
        .Int("pulseCounter", c.pulseCounter)
        .Int("pulseMode", c.pulseMode)
        .Int("stepSize", c.stepSize)
        .Int("fadeTarget", c.fadeTarget)
        .Int("fadeDuration", c.fadeDuration)
        .Int("fadeRemaining", c.fadeRemaining)
        .Field("overlayGraphics", Texts(c.overlayGraphics))
        .Int("overlayIndex", c.overlayIndex)
        .Int("smoothingMode", c.smoothingMode)
        .Int("pixelOffsetX", c.pixelOffsetX)
        .Int("pixelOffsetY", c.pixelOffsetY)
        .Json();
}

std::string Map(const Game_Map& m, const SaveSectionMarks& marks) {
    const ZoomState& z = m.zoom;
    // Copies the first 31 names, so the list must hold at least that many. Anything behind them
    // stays out of the dump.
    const std::vector<std::string> autotiles(m.autotileImageNames.begin(), m.autotileImageNames.begin() + 31);
    // Two sources meet here: the map's state, and for layersSaved the marks of the save reader.
    // Width and height come from the header inside the map data, not from the layers, so they can
    // be compared with the lists that follow.
    return Object()
        .Int("mapId", m.mapId)
        .Int("displayX", m.displayX)
        .Int("displayY", m.displayY)
        .Int("width", m.data.header.width)
        .Int("height", m.data.header.height)
        .Flag("layersSaved", marks.layersSaved)
        .Field("layers", List(m.data.layers, [](const TileLayer& layer) {
                   // A layer is a list of columns and a column a list of numbers: layers[2][0][5]
                   // is the sixth number in the first column of the third layer.
                   return List(layer, [](const std::vector<int32_t>& column) { return Ints(column); });
               }))
        .Text("baseImageName", m.baseImageName)
        .Field("autotileImageNames", Texts(autotiles))
        .Field("chipAttributes", Ints(m.chipAttributes))
        .Field("events", List(m.events, [](const Game_Event& e) { return Character(e); }))
        .Field("zoom", Object()
                           .Int("targetX", z.targetX)
                           .Int("startX", z.startX)
                           .Int("targetY", z.targetY)
                           .Int("startY", z.startY)
                           .Int("targetZoom", z.targetZoom)
                           .Int("startZoom", z.startZoom)
                           .Int("duration", z.duration)
                           .Int("remaining", z.remaining)
                           .Int("currentX", z.currentX)
                           .Int("currentY", z.currentY)
                           .Int("currentZoom", z.currentZoom)
                           .Json())
        .Field("reserved", Ints(m.reserved))
        .Json();
}

std::string Variables(const GameStateSnapshot& s) {
    // The seed belongs to the snapshot itself; the rest comes from this store. One key differs
    // from its member: commonSelfVariables is written from commonSelfNumbers, next to
    // commonSelfStrings.
    const Game_Variables& v = s.variables;
    // The lambdas follow the depth of each store. mapSelfVariables is three deep, so two calls of
    // List go around Ints; variableSets and commonSelfVariables are two deep and need one. A store
    // that gains a level needs one more List here, or it will not compile.
    return "{\"seed\":" + Num(s.seed) +
           ",\"mapSelfVariables\":" + List(v.mapSelfVariables, [](const auto& events) { return List(events, [](const auto& x) { return Ints(x); }); }) +
           ",\"variableSets\":" + List(v.variableSets, [](const auto& x) { return Ints(x); }) +
           ",\"stringVariables\":" + List(v.stringVariables, Quote) +
           ",\"commonSelfVariables\":" + List(v.commonSelfNumbers, [](const auto& x) { return Ints(x); }) +
           ",\"commonSelfStrings\":" + List(v.commonSelfStrings, Texts) + "}";
}

std::string FilterSet(const ScreenFilterSet& f) {
    // Target and origin have three components each. The end pointer stands one past the last, so +
    // 3 covers indexes 0 to 2.
    return Object()
        .Field("target", Ints(std::vector<int32_t>(f.target, f.target + 3)))
        .Int("blurTarget", f.blurTarget)
        .Int("colourLeft", f.colourLeft)
        .Int("blurLeft", f.blurLeft)
        .Field("origin", Ints(std::vector<int32_t>(f.origin, f.origin + 3)))
        .Int("blurOrigin", f.blurOrigin)
        .Int("colourTotal", f.colourTotal)
        .Int("blurTotal", f.blurTotal)
        .Json();
}

// The screen-state section in the order of the file (the two filter sets
// each as one object), and the save-read result that the section's record
// carries beside it. The draw factor and the window-size setting are shown
// as the file holds them: a read passes over them. A field is named after
// what it holds where the game gives it one meaning; one that only events
// read and write is named after its system value (systemValueN is variable
// 9000000 + N). The transition settings kept with a save are shown as the
// kind (-1 the plain fade, else the transition image 0-254), the hold flag
// and the frames.
std::string Screen(const ScreenState& c, const SaveSectionMarks& marks) {
    // A pointer does not carry a length, so the three elements are picked by hand; the arrays
    // passed in must have at least three. A flash colour of 255, 0, 128 becomes [255,0,128].
    auto three = [](const int16_t* v) { return Ints(std::vector<int>{v[0], v[1], v[2]}); };
    // Where key and member differ, as with fogBlend and fogValue64, the key is the dump's own name
    // for the value. Renaming a member leaves the output alone; renaming a key or moving a line
    // changes what readers of the dump get. screenScale and windowSizeSetting have to come from
    // the marks, because the state read from the save does not keep them. The conditional for
    // transitionKind turns one stored value into -1 and passes the others on as plain numbers.
    return Object()
        .Int("transitionKind", c.savedByte0 == kKeptPlainFade ? -1 : int{c.savedByte0})
        .Int("transitionHold", c.savedByte1)
        .Int("downloadState", c.downloadState)
        .Int("transitionFrames", c.savedInt0)
        .Int("bgmEntry", c.currentBgmEntry)
        .Int("bgsEntry", c.currentBgsEntry)
        .Field("screenScale", Real(marks.screenScale))
        .Int("windowSizeSetting", marks.windowSizeSetting)
        .Int("messageFirstLineNumber", c.systemValue0)
        .Int("messageWindowX", c.messageWindowX)
        .Int("messageWindowY", c.messageWindowY)
        .Int("choiceCentreX", c.systemValue3)
        .Int("choiceTop", c.systemValue4)
        .Int("choiceDecideSound", c.systemValue17)
        .Int("choiceCursorSound", c.systemValue18)
        .Int("choiceCancelSound", c.systemValue19)
        .Int("choiceStartLine", c.systemValue7)
        .Field("toneCurrent", three(c.toneCurrent))
        .Field("toneTarget", three(c.toneTarget))
        .Field("toneOrigin", three(c.toneOrigin))
        .Int("toneFramesLeft", c.toneFramesLeft)
        .Int("toneFramesTotal", c.toneFramesTotal)
        .Field("flashColor", three(c.flashColor))
        .Int("flashFramesLeft", c.flashFramesLeft)
        .Int("flashFramesTotal", c.flashFramesTotal)
        .Int("defaultTextSize", c.defaultTextSize)
        .Int("farViewGraph", c.farViewGraph)
        .Int("farViewScrollX", c.farViewScrollX)
        .Int("farViewScrollY", c.farViewScrollY)
        .Int("fogGraph", c.fogGraph)
        .Int("fogScrollX", c.fogScrollX)
        .Int("fogScrollY", c.fogScrollY)
        .Int("fogBlend", c.fogValue64)
        .Int("fogOpacity", c.fogOpacity)
        .Int("eventsMoveWhileBusy", c.stopFlag)
        .Int("partyHeight", c.partyValue)
        .Int("keyRepeatDelay", c.keyRepeatDelay)
        .Int("keyRepeatInterval", c.keyRepeatInterval)
        .Int("pauseSignX", c.pauseSignX)
        .Int("pauseSignOffset", c.pauseSignOffset)
        .Int("textEntryX", c.windowValue40)
        .Int("textEntryY", c.windowValue41)
        .Int("messageSpeed", c.messageSpeed)
        .Int("defaultTextSpeed", c.systemValue11)
        .Int("messageOpenDelay", c.messageOpenDelay)
        .Int("choiceSkinMode", c.choiceFlag)
        .Int("scrollLocked", c.scrollValue)
        .Int("textShadowOffset", c.textValue)
        .Int("mouseConfirm", c.mouseConfirm)
        // Kept for the command dispatcher, which gives them no meaning an
        // event or the player could see: named by their slots.
        .Int("commandValue1", c.commandValue1)
        .Int("commandValue2", c.commandValue2)
        .Int("commandFlag", c.commandFlag)
        .Field("partyNames", Texts(c.partyNames))
        .Field("partyMembers", Ints(c.partyMembers))
        .Int("choiceCursorBlend", c.choiceValue)
        .Int("farViewScrollDivisor", c.farViewValue)
        .Int("fogValue", c.fogValue)
        .Int("keyWaitConfirmRepeats", c.keyInputValue59)
        .Int("keyWaitCancelRepeats", c.keyInputValue60)
        .Int("keyAssign1", c.keyAssign1)
        .Int("padAssign1", c.padAssign1)
        .Int("keyAssign2", c.keyAssign2)
        .Int("padAssign2", c.padAssign2)
        .Int("keyAssign3", c.keyAssign3)
        .Int("padAssign3", c.padAssign3)
        .Int("followerSpacing", c.followerValue)
        // Two texts that no event reaches (system strings 1 and 2 are the
        // key names, worked out when read) and one value that only events
        // use: the save keeps them, the dump names them by their slots.
        .Text("systemString1", c.systemString1)
        .Text("systemString2", c.systemString2)
        .Int("systemValue28", c.systemValue28)
        .Int("bgmMasterVolume", c.bgmMasterVolume)
        .Int("bgsMasterVolume", c.bgsMasterVolume)
        .Int("seMasterVolume", c.seMasterVolume)
        .Text("bgm", c.nowPlayingBgmName)
        .Int("bgmVolume", c.nowPlayingBgmVolume)
        .Int("bgmTempo", c.nowPlayingBgmTempo)
        .Int("bgmLoopStartOrKey", c.nowPlayingBgmItem3)
        .Text("bgs", c.nowPlayingBgsName)
        .Int("bgsVolume", c.nowPlayingBgsVolume)
        .Int("bgsTempo", c.nowPlayingBgsTempo)
        .Int("bgsLoopStartOrKey", c.nowPlayingBgsItem3)
        .Text("farViewImage", c.farViewImage)
        .Text("fogImage", c.fogImage)
        .Int("mouseCursorVisible", c.mouseCursorVisible)
        .Int("followersVisible", c.followersVisible)
        .Text("savedString1", c.savedString1)
        .Text("savedString3", c.savedString3)
        .Text("savedString2", c.savedString2)
        .Int("charactersShiftY", c.characterValue)
        .Int("textEntryFontStyle", c.screenValue42)
        .Int("routesRunWhileMoving", c.moveRouteValue)
        .Int("rubyTextSize", c.textValue2)
        .Int("extraTileImages", c.tilesetValue)
        .Int("pictureSampling", c.pictureValue123)
        .Int("fontThickness", c.textValue125)
        .Int("mapSmoothDrawing", c.screenValue122)
        .Int("mapLayersNotSaved", c.mapValue127)
        .Int("diagonalSpeedX", c.animationValue129)
        .Int("diagonalSpeedY", c.animationValue130)
        .Int("scrollCentreOffsetX", c.scrollValue131)
        .Int("scrollCentreOffsetY", c.scrollValue132)
        .Int("padHatUsable", c.inputFlag134)
        .Int("padStickUsable", c.inputFlag135)
        .Int("limitRowsAboveScreen", c.characterDepthValue)
        .Int("filterActive", c.filterActive)
        .Int("filterModeMap", c.filterModeMap)
        .Int("filterModeScreen", c.filterModeScreen)
        .Field("filterSet1", FilterSet(c.filterSet1))
        .Field("filterSet2", FilterSet(c.filterSet2))
        .Int("mapEffect", c.mapEffectValue)
        .Int("choiceOffsetX", c.choiceOffsetX)
        .Int("choiceOffsetY", c.choiceOffsetY)
        .Int("messageLanguage", c.messageLanguage)
        .Text("windowTitleExtra", c.windowTitleExtra)
        .Field("requestedFaces", Texts(c.requestedFaces))
        .Int("saveReadResult", c.systemValue24)
        .Json();
}

std::string Player(const Game_Player& p, const SaveSectionMarks& marks) {
    // Pairs the two coordinate histories into finished JSON such as [12,-3]. The List call below
    // returns these texts untouched: passing them through Quote would make strings of them.
    std::vector<std::string> slides;
    // Stops at the end of the shorter history, so five x values and four y values give four pairs
    // and no index leaves its list.
    for (size_t i = 0; i < p.slideHistoryX.size() && i < p.slideHistoryY.size(); ++i)
        slides.push_back(std::string(1, '[').append(Num(p.slideHistoryX[i])).append(1, ',').append(Num(p.slideHistoryY[i])).append(1, ']'));
    // followerCount is the number the save reader noted, while followers lists the characters now
    // in the player object; having both lets a reader of the dump compare them.
    return Object()
        .Field("character", Character(p))
        .Int("followerCount", marks.followerCount)
        .Field("followers", List(p.followers, [](const Game_Character& c) { return Character(c); }))
        .Int("trailFrozen", p.trailFrozen)
        .Int("movedThisFrame", p.movedThisFrame)
        .Field("moveHistory", Ints(p.moveHistory))
        .Field("slideHistory", List(slides, [](const std::string& pair) { return pair; }))
        .Json();
}

// A picture record in the order of the file. Positions, zooms and corners
// are stored as whole numbers.
std::string Picture(const PictureRecord& p) {
    // A corner array holds four doubles, copied into a vector because List cannot walk a bare
    // pointer. Real writes whole values without a decimal point: 320, not 320.0.
    auto reals = [](const double* v) { return List(std::vector<double>(v, v + 4), Real<double>); };
    // The casts of x and y cut off any fraction, whereas zooms and corners go through Real and
    // would show one. For shownAt and movedAt the range + 1 to + 4 covers elements 1, 2 and 3;
    // element 0 is left out of the dump.
    return Object()
        .Int("number", p.number)
        .Flag("erasing", p.erasing)
        .Flag("removed", p.removed)
        .Int("anchor", p.anchor)
        .Flag("isString", p.isString)
        .Flag("isWindow", p.isWindow)
        .Text("text", p.text.text)
        .Text("sourceName", p.sourceName)
        .Int("x", static_cast<int32_t>(p.x))
        .Int("y", static_cast<int32_t>(p.y))
        .Int("divisionX", p.divisionX)
        .Int("divisionY", p.divisionY)
        .Int("pattern", p.pattern)
        .Int("opacity", p.opacity)
        .Int("blend", p.blend)
        .Int("moveRemaining", p.moveRemaining)
        .Int("moveTotal", p.moveTotal)
        .Field("zoomX", Real(p.zoomX))
        .Field("zoomY", Real(p.zoomY))
        .Int("angle", p.angle)
        .Int("colourR", p.colourR)
        .Int("colourG", p.colourG)
        .Int("colourB", p.colourB)
        .Int("colourRFrom", p.colourRFrom)
        .Int("colourGFrom", p.colourGFrom)
        .Int("colourBFrom", p.colourBFrom)
        .Int("tone", p.tone)
        .Int("toneFrom", p.toneFrom)
        .Int("toneRemaining", p.toneRemaining)
        .Int("toneTotal", p.toneTotal)
        .Int("shiftX", p.shiftX)
        .Int("shiftY", p.shiftY)
        .Int("shiftXFrom", p.shiftXFrom)
        .Int("shiftYFrom", p.shiftYFrom)
        .Int("shiftRemaining", p.shiftRemaining)
        .Int("shiftTotal", p.shiftTotal)
        .Int("zoomPointX", p.zoomPointX)
        .Int("zoomPointXFrom", p.zoomPointXFrom)
        .Int("zoomPointY", p.zoomPointY)
        .Int("zoomPointYFrom", p.zoomPointYFrom)
        .Int("zoomPointRemaining", p.zoomPointRemaining)
        .Int("zoomPointTotal", p.zoomPointTotal)
        .Int("zoomPercent", p.zoomPercent)
        .Int("zoomPercentFrom", p.zoomPercentFrom)
        .Flag("onMap", p.onMap)
        .Flag("tileWindow", p.tileWindow)
        .Flag("freeForm", p.freeForm)
        .Field("cornerX", reals(p.cornerX))
        .Field("cornerY", reals(p.cornerY))
        .Int("blinkColour", p.blinkColour)
        .Int("blinkPeriod", p.blinkPeriod)
        .Int("blinkCounter", p.blinkCounter)
        .Int("blinkMode", p.blinkMode)
        .Int("swingX", p.swingX)
        .Int("swingY", p.swingY)
        .Int("swingCounter", p.swingCounter)
        .Int("swingPeriod", p.swingPeriod)
        .Int("swingPause", p.swingPause)
        .Int("animFirst", p.animFirst)
        .Int("animLast", p.animLast)
        .Int("animCounter", p.animCounter)
        .Int("animInterval", p.animInterval)
        .Int("animMode", p.animMode)
        .Int("animCurrent", p.animCurrent)
        .Field("shownAt", Ints(std::vector<int32_t>(p.shownAt + 1, p.shownAt + 4)))
        .Field("movedAt", Ints(std::vector<int32_t>(p.movedAt + 1, p.movedAt + 4)))
        .Int("shapeKind", p.shapeKind)
        .Int("shapeParam", p.shapeParam)
        .Int("shapeFilled", p.shapeFilled)
        .Int("pivotX", p.pivotX)
        .Int("pivotXFrom", p.pivotXFrom)
        .Int("pivotY", p.pivotY)
        .Int("pivotYFrom", p.pivotYFrom)
        .Int("pivotTotal", p.pivotTotal)
        .Int("pivotRemaining", p.pivotRemaining)
        .Int("scaleX", p.scaleX)
        .Int("scaleXFrom", p.scaleXFrom)
        .Int("scaleY", p.scaleY)
        .Int("scaleYFrom", p.scaleYFrom)
        .Int("scaleTotal", p.scaleTotal)
        .Int("scaleRemaining", p.scaleRemaining)
        .Int("angleAdd", p.angleAdd)
        .Int("angleAddFrom", p.angleAddFrom)
        .Int("angleAddTotal", p.angleAddTotal)
        .Int("angleAddRemaining", p.angleAddRemaining)
        .Int("pointSampling", p.pointSampling)
        .Int("opacityAdd", p.opacityAdd)
        .Int("opacityAddFrom", p.opacityAddFrom)
        .Int("opacityAddTotal", p.opacityAddTotal)
        .Int("opacityAddRemaining", p.opacityAddRemaining)
        .Int("movieTime", p.movieTime)
        .Int("moviePlaying", p.moviePlaying)
        .Int("movieLoop", p.movieLoop)
        .Int("movieVolume", p.movieVolume)
        .Int("movieSpeed", p.movieSpeed)
        .Field("appliedFilters", List(p.appliedFilters, [](const std::vector<int32_t>& f) { return Ints(f); }))
        .Int("maskMode", p.maskMode)
        .Int("captureSource", p.captureSource)
        .Int("cutEnabled", p.cutEnabled)
        .Int("cutX", p.cutX)
        .Int("cutWidth", p.cutWidth)
        .Int("cutY", p.cutY)
        .Int("cutHeight", p.cutHeight)
        .Json();
}

// The whole save in the order of the file.
std::string Snapshot(const GameStateSnapshot& s, const SaveManager::FrameReport& f) {
    // The frame report describes the file, with its header, checksum and marks, and the snapshot
    // holds the game state read from it. Both must come from the same read, or the counts would
    // not belong to the lists beside them.
    const SaveSectionMarks& marks = f.sections;
    // The outer brace is opened by hand here and closed in the return, with just the header built
    // by Object in between. That lets each part start on a line of its own, so a line-by-line
    // comparison of two dumps points at the part that differs.
    std::string out = "{\"header\":" + Object()
                                          .Text("title", f.title)
                                          .Int("formatVersion", f.version)
                                          .Int("textMark", f.textMark)
                                          .Flag("utf8", f.utf8)
                                          .Field("keys", Ints(std::vector<int>{f.keys[0], f.keys[1], f.keys[2]}))
                                          .Int("checksum", f.checksum)
                                          .Flag("checksumMatches", f.checksumMatches)
                                          .Int("trailingBytes", static_cast<long long>(f.trailingBytes))
                                          .Json();
    out += ",\n\"map\":" + Map(s.map, marks);
    out += ",\n\"screenState\":" + Screen(s.screen, marks);
    out += ",\n\"variableStore\":" + Variables(s);
    out += ",\n\"player\":" + Player(s.player, marks);
    // The number the reader noted stands beside the list of records, so the two can be checked
    // against each other.
    out += ",\n\"pictureCount\":" + Num(marks.pictureCount);
    out += ",\n\"pictures\":" + List(s.pictures.records, Picture);
    out += ",\n\"databaseMarker\":" + Num(marks.databaseMarker);
    out += ",\n\"typeCount\":" + Num(marks.typeCount);
    // Uses the writer of the data dump, so this database has the same keys and nesting as the one
    // dumped from the data folder, and the two can be compared.
    out += ",\n\"variableDatabase\":" + ToJson(s.variableDatabase);
    out += ",\n\"replayFlag\":" + Num(marks.replayFlag);
    out += ",\n\"replayRecord\":";
    // The choice hangs on the snapshot's replayFromFile, not on the replay flag written above.
    // Without a replay the key is still there and holds null.
    if (s.replayFromFile)
        out += "{\"codes\":" + Ints(s.replay.Codes) + ",\"values\":" + Ints(s.replay.Values) + "}";
    else
        out += "null";
    return out + "}\n";
}

// The first message of the current read, in the game's own words. TakeMessage fills it,
// DumpSaveFile clears it before the read, and it stays empty when the reader refuses a save in
// silence.
std::string Why;
void TakeMessage(const std::string& a, const std::string& b, const std::string& c) {
    // Keeps the first message and drops those after it, so that RefusalInEnglish judges by the
    // earliest report and not by one that follows from it.
    if (!Why.empty()) return;
    Why = a;
    // Adds the second and third text on lines of their own and skips empty ones: "A", "" and "C"
    // give "A", a line end and "C".
    for (const std::string* line : {&b, &c})
        if (!line->empty()) Why += "\n" + *line;
}

// What the game's message (or its silence) says of a refused save, in the
// tool's English: the game's own words speak of renames the dump does not
// do unless it acts as the game.
std::string RefusalInEnglish(const std::string& message, bool exists, bool asGame) {
    // Tested before the message, because for a missing file the branch for silence would otherwise
    // call it a foreign save.
    if (!exists) return "no such file";
    // The tests below look for fragments of the game's Japanese messages, and the first one found
    // decides. If the wording of such a message changes, its fragment has to change here too;
    // otherwise the refusal falls to the general reason at the end.
    std::string why;
    if (message.empty())
        why = "it is not a save of this game: the game passes over it without a message";
    else if (message.find("改竄") != std::string::npos)
        why = "its checksum does not match: it was changed or damaged";
    else if (message.find("異なるゲーム") != std::string::npos)
        why = "it is a save of another game (its title is not this game's)";
    else if (message.find("新しい実行ファイル") != std::string::npos)
        why = "it was written by a newer version of the game";
    else if (message.find("可変DB") != std::string::npos)
        why = "it holds no variable database";
    else
        why = "it is not a save, or a damaged one: its sections do not read whole";
    // The ending depends on the mode alone, so a refused copy gives, for example, "it holds no
    // variable database (it keeps its name)".
    return why + (asGame ? " (set aside under a new name, as the game does)" : " (it keeps its name)");
}

}  // namespace

// The order of the steps matters: folders first, then the game's data, then the hooks, and the
// save last. The save reader can refuse a save by its title, so the game's own data has to be
// loaded before it runs.
SaveDumpResult DumpSaveFile(const std::string& file, const std::string& dataFolder, bool asGame) {
    namespace fs = std::filesystem;
    // Handing this to the filesystem calls selects the forms that report a failure through it
    // instead of throwing.
    std::error_code error;
    // Made absolute so that parent_path yields a folder even for a bare file name; that of
    // "one.sav" alone would be empty, and GameFolder would become "/".
    const fs::path path = fs::absolute(file, error);
    // An empty folder name stands for the current folder. Normalising removes the dot that this
    // leaves: "/games/a/." becomes "/games/a/", and the next line adds a slash just where one is
    // missing.
    std::string data = fs::absolute(dataFolder.empty() ? "." : dataFolder, error).lexically_normal().string();
    if (data.empty() || data.back() != '/') data += '/';
    DataFolder = data;
    DataFolderPath = data;
    // Unless asked to act as the game, the reader works on a private copy, so
    // that neither a rename nor the error log touches the save's folder.
    std::string scratch;
    if (!asGame) {
        // mkdtemp requires the six X at the end and overwrites them in place with a unique ending.
        // The name must therefore sit in a string that can be written to, and it is valid as a
        // folder only after the call succeeds.
        std::string pattern = (fs::temp_directory_path(error) / "savedump-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            scratch = pattern;
            // The copy keeps its file name, because ReadSaveFile is given that bare name and has
            // to find it in the game folder set below.
            fs::copy_file(path, fs::path(scratch) / path.filename(), error);
        }
    }
    // The save's own folder is used when acting as the game, and also when no scratch folder could
    // be made. The slash is added here because neither path ends in one: "/saves/one.sav" gives
    // "/saves/".
    GameFolder = (scratch.empty() ? path.parent_path().string() : scratch) + "/";
    SetGameFolderRoot(GameFolder);
    ConstructBasicDataDefaults();
    LoadBasicData(DataFolder + "BasicData/Game.dat", false);
    // Emptied so that events from an earlier call do not linger when the load adds none.
    CommonEventTable.clear();
    LoadCommonEvents("BasicData/CommonEvent.dat");
    LoadAllDatabases(false);

    // Cleared after the data has been loaded and before the hook is in place, so Why can hold just
    // what the save reader says.
    Why.clear();
    // The game's message becomes the dump's own English line: it is neither
    // logged nor printed as the game would.
    ErrorLogHook = [](const std::string&) {};
    ErrorScreenHook = TakeMessage;
    // Comes before setAside is written, since a reset afterwards could undo the choice.
    ResetSaveManager();
    // Decides whether a refused save is renamed as in the game; the ending chosen in
    // RefusalInEnglish follows the same flag.
    GameSaveManager.setAside = asGame;
    const std::string name = path.filename().string();
    const bool read = GameSaveManager.ReadSaveFile(0, false, false, name);
    // The hooks come out straight after the read, so that later game code reports in its usual way
    // and no longer writes to Why.
    ErrorScreenHook = nullptr;
    ErrorLogHook = nullptr;
    // Stands before the result is looked at, so the private copy goes after a success and a
    // refusal alike. The state is in memory by now and does not need the file.
    if (!scratch.empty()) fs::remove_all(scratch, error);
    SaveDumpResult result;
    result.read = read;
    if (!read) {
        result.why = RefusalInEnglish(Why, fs::exists(path, error), asGame);
        // Even a refusal gives valid JSON. The plain reason stays in `why` for a caller that wants
        // to print one line, as the command-line tool does.
        result.json = "{\"refused\": true, \"why\": " + Quote(result.why) + "}\n";
        return result;
    }
    // The snapshot is looked up under the same bare name the reader was given, and only once the
    // read has succeeded.
    result.json = Snapshot(GameSaveManager.snapshots[name], GameSaveManager.lastFrame);
    return result;
}

}  // namespace datadump
