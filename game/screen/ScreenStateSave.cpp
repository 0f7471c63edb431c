// The screen state's save section: a fixed prefix of numbers, then lists and
// texts that entered the format one version at a time.
#include <algorithm>

#include "Source/Library/Main/DxNoCoverage.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/CodedText.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

namespace {

// str16 holds at most 32766 bytes and the zero.
constexpr size_t kShortTextMax = 32766;

// The longest start of text within limit bytes that ends between two
// characters and outside every code block.
std::string CutAtBoundary(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t i = 0;
    while (i < text.size()) {
        size_t step = CodeBlockSizeAt(text, i);
        if (step == 0) {
            step = 1;
            while (i + step < text.size() && (static_cast<uint8_t>(text[i + step]) & 0xC0) == 0x80) ++step;
        }
        if (i + step > limit) break;
        i += step;
    }
    return text.substr(0, i);
}

void WriteText32(SaveBuffer& save, const std::string& text) {
    save.WriteInt32(static_cast<int32_t>(std::min<size_t>(text.size() + 1, INT32_MAX)));
    save.WriteBytes(text.c_str(), text.size() + 1);
}

void WriteText16(SaveBuffer& save, const std::string& text) {
    const std::string cut = CutAtBoundary(text, kShortTextMax);
    save.WriteInt16(static_cast<int16_t>(cut.size() + 1));
    save.WriteBytes(cut.c_str(), cut.size() + 1);
}

bool Broken(SaveBuffer& save) {
    save.overrun = true;
    return false;
}

// n bytes of text (the zero included); a negative length or one past the
// buffer is a broken save.
bool TakeText(SaveBuffer& save, int64_t n, std::string& text) {
    if (n < 0 || static_cast<uint64_t>(n) > save.Remaining()) return Broken(save);
    const char* p = reinterpret_cast<const char*>(save.bytes.data() + save.position);
    std::string raw(p, static_cast<size_t>(n));
    save.position += static_cast<size_t>(n);
    const size_t zero = raw.find('\0');
    if (zero != std::string::npos) raw.resize(zero);
    text = save.utf8 ? std::move(raw) : CodePageToUtf8KeepingCodes(raw, DataLocaleName());
    return true;
}

bool ReadText32(SaveBuffer& save, std::string& text) {
    int32_t n;
    return save.ReadInt32(n) && TakeText(save, n, text);
}

bool ReadText16(SaveBuffer& save, std::string& text) {
    int16_t n;
    return save.ReadInt16(n) && TakeText(save, n, text);
}

// A count of elements of at least `smallest` bytes each: negative, or more
// than the bytes left can hold, is a broken save.
bool ReadCount(SaveBuffer& save, size_t smallest, int32_t& count) {
    if (!save.ReadInt32(count)) return false;
    if (count < 0 || static_cast<uint64_t>(count) * smallest > save.Remaining()) return Broken(save);
    return true;
}

// A by-name slot cannot be restored by entry. The slots start where the
// sound manager put them at start-up: a type of fewer than ten entries has
// its slots after its authored sounds, and a by-name sound that grew the
// type since does not move them.
int32_t SavedSoundEntry(int32_t entry, int32_t kind) {
    return entry >= std::max(0, GameSystemState.byNameSlotStart[kind]) ? -3 : entry;
}

bool Read(SaveBuffer& s, int32_t& v) { return s.ReadInt32(v); }
bool Read(SaveBuffer& s, int16_t& v) { return s.ReadInt16(v); }
bool Read(SaveBuffer& s, uint8_t& v) { return s.ReadByte(v); }

template <typename... T>
bool ReadAll(SaveBuffer& s, T&... fields) {
    return (Read(s, fields) && ...);
}

}  // namespace

void ScreenState::ApplyLoadedProgramSettings(int32_t version) {
    // A section older than the pointer field leaves the pointer as it is.
    if (version >= 109) VoDov::SetMouseCursorVisible(mouseCursorVisible != 0 ? 1 : 0);
    if (messageLanguage != -1) MessageLanguage = messageLanguage > 0 ? 1 : 0;
    if (filterActive != 0 && filterWorkScreen == -1) EnsureFilterScreen();
}

void ScreenState::KeepTransition(const TransitionChoice& choice) {
    savedInt0 = std::clamp(choice.frames, 0, kTransitionFramesMax);
    // No rule image shows over no frames, so an instant cut is kept with the
    // plain-fade kind: the all-zero triple then only ever comes from a save
    // written before the settings were kept.
    const bool image = choice.entry >= 0 && choice.entry <= kKeptImageLast && savedInt0 > 0;
    savedByte0 = image ? static_cast<uint8_t>(choice.entry) : kKeptPlainFade;
    savedByte1 = choice.hold != 0 ? 1 : 0;
}

TransitionChoice ScreenState::KeptTransition() const {
    // Every kind byte names a choice; the hold byte and the frames can lie
    // outside what the command writes, and then the whole triple is suspect.
    if (savedByte1 > 1 || savedInt0 < 0 || savedInt0 > kTransitionFramesMax) return TransitionChoice{};
    return {savedByte0 == kKeptPlainFade ? -1 : int32_t{savedByte0}, savedInt0, savedByte1};
}

void ScreenState::KeepSavedTexts() {
    // WriteText16 keeps a cut of the short texts, WriteText32 the others whole.
    for (std::string* text : {&systemString1, &systemString2, &nowPlayingBgmName, &nowPlayingBgsName, &farViewImage,
                              &fogImage, &savedString1, &savedString2, &savedString3})
        KeepAsRead(*text, text->size() > kShortTextMax ? CutAtBoundary(*text, kShortTextMax).size() : text->size());
    for (std::string& name : partyNames) KeepAsRead(name, name.size());
    KeepAsRead(windowTitleExtra, windowTitleExtra.size());
    for (std::string& face : requestedFaces) KeepAsRead(face, face.size());
}

DX_NO_COVERAGE bool ScreenState::WriteToSave(SaveBuffer& save) const {
    save.WriteByte(savedByte0);
    save.WriteByte(savedByte1);
    save.WriteInt32(downloadState);
    save.WriteInt32(savedInt0);
    save.WriteInt32(SavedSoundEntry(currentBgmEntry, 0));
    save.WriteInt32(SavedSoundEntry(currentBgsEntry, 1));
    save.WriteBytes(&screenScale, 4);
    save.WriteInt32(windowSizeSetting);
    for (int32_t v : {systemValue0, messageWindowX, messageWindowY, systemValue3, systemValue4, systemValue17,
                      systemValue18, systemValue19, systemValue7})
        save.WriteInt32(v);
    for (const int16_t* tone : {toneCurrent, toneTarget, toneOrigin})
        for (int i = 0; i < 3; ++i) save.WriteInt16(tone[i]);
    save.WriteInt16(toneFramesLeft);
    save.WriteInt16(toneFramesTotal);
    for (int i = 0; i < 3; ++i) save.WriteInt16(flashColor[i]);
    save.WriteInt16(flashFramesLeft);
    save.WriteInt16(flashFramesTotal);
    for (int32_t v : {defaultTextSize, farViewGraph, farViewScrollX, farViewScrollY, fogGraph, fogScrollX, fogScrollY,
                      fogValue64, fogOpacity})
        save.WriteInt32(v);
    save.WriteByte(stopFlag);
    save.WriteInt16(partyValue);
    save.WriteInt32(keyRepeatDelay);
    save.WriteInt32(keyRepeatInterval);
    for (int16_t v : {pauseSignX, pauseSignOffset, windowValue40, windowValue41}) save.WriteInt16(v);
    save.WriteInt32(messageSpeed);
    save.WriteInt32(systemValue11);
    save.WriteInt32(messageOpenDelay);
    save.WriteByte(choiceFlag);
    for (int32_t v : {scrollValue, textValue, mouseConfirm, commandValue1, commandValue2}) save.WriteInt32(v);
    save.WriteByte(commandFlag);
    save.WriteInt32(static_cast<int32_t>(partyNames.size()));
    for (const std::string& name : partyNames) WriteText32(save, name);
    save.WriteInt32(static_cast<int32_t>(partyMembers.size()));
    for (int32_t v : partyMembers) save.WriteInt32(v);
    for (int32_t v : {choiceValue, farViewValue, fogValue, keyInputValue59, keyInputValue60, keyAssign1, padAssign1,
                      keyAssign2, padAssign2, keyAssign3, padAssign3})
        save.WriteInt32(v);
    save.WriteInt16(followerValue);
    WriteText16(save, systemString1);
    WriteText16(save, systemString2);
    for (int32_t v : {systemValue28, bgmMasterVolume, bgsMasterVolume, seMasterVolume}) save.WriteInt32(v);
    WriteText16(save, nowPlayingBgmName);
    for (int32_t v : {nowPlayingBgmVolume, nowPlayingBgmTempo, nowPlayingBgmItem3}) save.WriteInt32(v);
    WriteText16(save, nowPlayingBgsName);
    for (int32_t v : {nowPlayingBgsVolume, nowPlayingBgsTempo, nowPlayingBgsItem3}) save.WriteInt32(v);
    WriteText16(save, farViewImage);
    WriteText16(save, fogImage);
    save.WriteByte(mouseCursorVisible);
    save.WriteByte(followersVisible);
    WriteText16(save, savedString1);
    WriteText16(save, savedString3);
    WriteText16(save, savedString2);
    for (int32_t v : {characterValue, screenValue42, moveRouteValue, textValue2, tilesetValue, pictureValue123,
                      textValue125, screenValue122, mapValue127, animationValue129, animationValue130, scrollValue131,
                      scrollValue132})
        save.WriteInt32(v);
    save.WriteByte(inputFlag134);
    save.WriteByte(inputFlag135);
    for (int32_t v : {characterDepthValue, filterActive, filterModeMap, filterModeScreen}) save.WriteInt32(v);
    for (const ScreenFilterSet* set : {&filterSet1, &filterSet2})
        for (int32_t v : {set->target[0], set->target[1], set->target[2], set->blurTarget, set->colourLeft,
                          set->blurLeft})
            save.WriteInt32(v);
    for (const ScreenFilterSet* set : {&filterSet1, &filterSet2})
        for (int32_t v : {set->origin[0], set->origin[1], set->origin[2], set->blurOrigin, set->colourTotal,
                          set->blurTotal})
            save.WriteInt32(v);
    for (int32_t v : {mapEffectValue, choiceOffsetX, choiceOffsetY, messageLanguage}) save.WriteInt32(v);
    WriteText32(save, windowTitleExtra);
    save.WriteInt32(static_cast<int32_t>(requestedFaces.size()));
    for (const std::string& face : requestedFaces) WriteText32(save, face);
    return true;
}

// Reading only fills this record: a save read into a snapshot must leave the
// running program alone. The settings that act on the program (the pointer,
// the message language, the filter work screen) are applied by the game
// load, ApplyLoadedProgramSettings.
bool ScreenState::ReadFromSave(SaveBuffer& save) {
    SaveBuffer& s = save;
    const int32_t v = save.version;
    int32_t skipped = 0;
    if (!ReadAll(s, savedByte0, savedByte1, downloadState, savedInt0, currentBgmEntry, currentBgsEntry, skipped,
                 skipped, systemValue0, messageWindowX, messageWindowY, systemValue3, systemValue4, systemValue17,
                 systemValue18, systemValue19, systemValue7))
        return false;
    for (int16_t* tone : {toneCurrent, toneTarget, toneOrigin})
        if (!ReadAll(s, tone[0], tone[1], tone[2])) return false;
    if (!ReadAll(s, toneFramesLeft, toneFramesTotal, flashColor[0], flashColor[1], flashColor[2], flashFramesLeft,
                 flashFramesTotal, defaultTextSize, farViewGraph, farViewScrollX, farViewScrollY, fogGraph, fogScrollX,
                 fogScrollY, fogValue64, fogOpacity, stopFlag, partyValue, keyRepeatDelay, keyRepeatInterval,
                 pauseSignX, pauseSignOffset, windowValue40, windowValue41, messageSpeed, systemValue11,
                 messageOpenDelay, choiceFlag))
        return false;
    if (v <= 96 && !Read(s, skipped)) return false;
    if (!Read(s, scrollValue)) return false;
    if (v >= 98 && !ReadAll(s, textValue, mouseConfirm)) return false;
    if (v >= 100) {
        int32_t n = 0;
        if (!ReadAll(s, commandValue1, commandValue2, commandFlag) || !ReadCount(s, 4, n)) return false;
        if (partyNames.size() < static_cast<size_t>(n)) partyNames.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            if (!ReadText32(s, partyNames[static_cast<size_t>(i)])) return false;
        if (!ReadCount(s, 4, n)) return false;
        if (partyMembers.size() < static_cast<size_t>(n)) partyMembers.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            if (!Read(s, partyMembers[static_cast<size_t>(i)])) return false;
        if (!ReadAll(s, choiceValue, farViewValue, fogValue, keyInputValue59, keyInputValue60)) return false;
    }
    if (v >= 101 && !ReadAll(s, keyAssign1, padAssign1, keyAssign2, padAssign2, keyAssign3, padAssign3)) return false;
    if (v >= 102 && !Read(s, followerValue)) return false;
    if (v >= 103 && !(ReadText16(s, systemString1) && ReadText16(s, systemString2))) return false;
    if (v >= 104 && !Read(s, systemValue28)) return false;
    if (v >= 106 && !ReadAll(s, bgmMasterVolume, bgsMasterVolume, seMasterVolume)) return false;
    if (v >= 108 &&
        !(ReadText16(s, nowPlayingBgmName) && ReadAll(s, nowPlayingBgmVolume, nowPlayingBgmTempo, nowPlayingBgmItem3) &&
          ReadText16(s, nowPlayingBgsName) && ReadAll(s, nowPlayingBgsVolume, nowPlayingBgsTempo, nowPlayingBgsItem3)))
        return false;
    const bool upgrade = v < 125;
    if (v >= 109) {
        if (!(ReadText16(s, farViewImage) && ReadText16(s, fogImage) && Read(s, mouseCursorVisible))) return false;
        if (upgrade) farViewImage = UpgradeTextCodes(farViewImage), fogImage = UpgradeTextCodes(fogImage);
    }
    if (v >= 110 && !Read(s, followersVisible)) return false;
    if (v >= 119) {
        if (!(ReadText16(s, savedString1) && ReadText16(s, savedString3) && ReadText16(s, savedString2))) return false;
        if (upgrade)
            for (std::string* text : {&savedString1, &savedString2, &savedString3}) *text = UpgradeTextCodes(*text);
    }
    if (v >= 121 && !Read(s, characterValue)) return false;
    if (v >= 122 && !Read(s, screenValue42)) return false;
    if (v >= 124 && !Read(s, moveRouteValue)) return false;
    if (v >= 126 && !Read(s, textValue2)) return false;
    if (v >= 128 && !Read(s, tilesetValue)) return false;
    if (v >= 129 && !ReadAll(s, pictureValue123, textValue125)) return false;
    if (v >= 130 && !Read(s, screenValue122)) return false;
    if (v >= 131 && !Read(s, mapValue127)) return false;
    if (v >= 132 && !ReadAll(s, animationValue129, animationValue130, scrollValue131, scrollValue132)) return false;
    if (v >= 134 && !Read(s, inputFlag134)) return false;
    if (v >= 136 && !Read(s, inputFlag135)) return false;
    if (v >= 137) {
        if (!ReadAll(s, characterDepthValue, filterActive, filterModeMap, filterModeScreen)) return false;
        for (ScreenFilterSet* set : {&filterSet1, &filterSet2})
            if (!ReadAll(s, set->target[0], set->target[1], set->target[2], set->blurTarget, set->colourLeft,
                         set->blurLeft))
                return false;
        for (ScreenFilterSet* set : {&filterSet1, &filterSet2})
            if (!ReadAll(s, set->origin[0], set->origin[1], set->origin[2], set->blurOrigin, set->colourTotal,
                         set->blurTotal))
                return false;
    }
    if (v >= 138) {
        if (!ReadAll(s, mapEffectValue, choiceOffsetX, choiceOffsetY, messageLanguage)) return false;
        int32_t k = 0;
        if (!ReadText32(s, windowTitleExtra) || !ReadCount(s, 4, k)) return false;
        // Names past the five font slots are kept too, so that a re-save
        // writes every one the file held.
        if (requestedFaces.size() < static_cast<size_t>(k)) requestedFaces.resize(static_cast<size_t>(k));
        for (int32_t i = 0; i < k; ++i)
            if (!ReadText32(s, requestedFaces[static_cast<size_t>(i)])) return false;
    }
    return true;
}
