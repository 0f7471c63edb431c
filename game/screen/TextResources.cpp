/*
 * Makes and caches the fonts that texts are drawn with, settles their faces and sizes, and loads
 * the icons. GetFontHandle only fills the table in GameTextResources; the handle is then read with
 * FontAt. ClearFontHandleCache empties the table after a face change, an icon load, many creations
 * or a failed creation, so a handle must not be kept across calls that can lead there.
 */
#include "game/screen/TextResources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxFontWin.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"

TextResources GameTextResources;
int32_t TextResolution = 100;

namespace {

constexpr int32_t kFirstFontText = 3;  // basic-data texts 3-6 name the slots' fonts
constexpr int32_t kCreationsBeforeClear = 50;
constexpr int32_t kClearedListSize = 500;

// v as n zeros; a list already that long is cleared in place, which costs
// far less than an element-wise fill (the font table is cleared by every icon
// list load and face change).
void ZeroFill(std::vector<int32_t>& v, size_t n) {
    if (v.size() == n) std::memset(v.data(), 0, n * sizeof(int32_t));
    else v.assign(n, 0);
}

// Data too short to hold entry 15 counts as version 0, which NormalizeFontSize treats as old.
int32_t DataVersion() { return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0; }

std::string DataFontName(int32_t slot) {
    const size_t text = static_cast<size_t>(kFirstFontText + slot);
    return text < GameBasicData.texts.size() ? GameBasicData.texts[text] : std::string();
}

std::vector<int32_t>& ListFor(int32_t slot, int32_t edge, int32_t kindIndex, int32_t size) {
    // Slot 2, edge 3 and kind index 1 give list 2 * 20 + 3 * 2 + 1 = 47. The list grows to hold
    // the size, so the caller can index it directly.
    std::vector<int32_t>& list = GameTextResources.fontHandleTable[static_cast<size_t>(
        TextResources::TableIndex(slot, edge, kindIndex))];
    if (list.size() <= static_cast<size_t>(size)) list.resize(static_cast<size_t>(size) + 1, 0);
    return list;
}

int32_t CreateSlotFont(int32_t slot, int32_t size, int32_t thickness, int32_t fontKind, int32_t edge) {
    const std::string& face = slot == 4 ? GameScreenState.slotFourFace
                                        : GameTextResources.slotFaces[static_cast<size_t>(slot)];
    // There are four character sets for five slots: slot 4 shares that of slot 3.
    const int32_t charSet = GameTextResources.slotCharSets[static_cast<size_t>(std::min(slot, 3))];
    return VoDov::CreateFontToHandle(face.c_str(), size, thickness, fontKind, charSet, edge, 0, -1);
}

}  // namespace

int32_t TextResources::FontAt(int32_t slot, int32_t edge, int32_t kindIndex, int32_t size) const {
    // These limits keep the list index within 0 to 99, as 4 * 20 + 9 * 2 + 1 = 99. Unlike
    // GetFontHandle, which clamps, a value out of range yields 0 here.
    if (slot < 0 || slot > 4 || edge < 0 || edge > 9 || kindIndex < 0 || kindIndex > 1 || size < 0) return 0;
    const std::vector<int32_t>& list = fontHandleTable[static_cast<size_t>(TableIndex(slot, edge, kindIndex))];
    return static_cast<size_t>(size) < list.size() ? list[static_cast<size_t>(size)] : 0;
}

void GetFontHandle(int32_t slot, int32_t size, int32_t thickness, int32_t edge, int32_t kind) {
    TextResources& r = GameTextResources;
    slot = std::clamp(slot, 0, 4);
    edge = std::clamp(edge, 0, 9);
    size = std::max(size, 0);
    VoDov::SetFontTextureCacheUse(1);
    VoDov::SetFontCacheCharCount(250);
    std::array<int32_t, 2> kinds = r.defaultKinds;
    int32_t kindIndex = r.defaultKindIndex;
    if (kind == 0) kinds = {0, 1}, kindIndex = 0;
    else if (kind == 1) kinds = {34, 35}, kindIndex = 1;
    kindIndex = std::clamp(kindIndex, 0, 1);
    // This test comes before the lookup: after 51 creations the next request clears the table,
    // even if its font is already there.
    if (r.creationCount > kCreationsBeforeClear) ClearFontHandleCache();
    // A negative entry left by a failed creation also returns here, so that font is not tried
    // again until the table is cleared.
    if (ListFor(slot, edge, kindIndex, size)[static_cast<size_t>(size)] != 0) return;

    // The kind depends on the edge, but the table entry uses kindIndex, which is the same for both
    // kinds of a pair.
    const int32_t fontKind = edge == 0 ? kinds[0] : kinds[1];
    int32_t handle = CreateSlotFont(slot, size, thickness, fontKind, edge);
    ListFor(slot, edge, kindIndex, size)[static_cast<size_t>(size)] = handle;
    if (handle <= 0) {
        // Often the library's limit of live fonts: a clear makes room.
        ClearFontHandleCache();
        handle = CreateSlotFont(slot, size, thickness, fontKind, edge);
        // The clear cut the lists back to 500 entries, so the list is fetched again: size 600
        // needs it regrown.
        ListFor(slot, edge, kindIndex, size)[static_cast<size_t>(size)] = handle;
    }
    if (handle <= 0) {
        const std::string failed = slot == 4 ? GameScreenState.slotFourFace : r.slotFaces[static_cast<size_t>(slot)];
        ShowErrorMessage(failed, "This font was not generable.", "");
        // The slot itself takes the default face, so later requests for other sizes use it too.
        if (slot == 4) GameScreenState.slotFourFace = r.defaultFace;
        else r.slotFaces[static_cast<size_t>(slot)] = r.defaultFace;
        handle = CreateSlotFont(slot, size, thickness, fontKind, edge);
        ListFor(slot, edge, kindIndex, size)[static_cast<size_t>(size)] = handle;
    }
    ++r.creationCount;
}

void ClearFontHandleCache() {
    // The library's fonts and the table entries must go together; a number left in the table would
    // name a deleted font.
    VoDov::ResetFonts();
    GameTextResources.creationCount = 0;
    for (std::vector<int32_t>& list : GameTextResources.fontHandleTable) ZeroFill(list, kClearedListSize);
    ++GameTextResources.clearCount;
}

bool SetFontSlotFace(int32_t slot, const std::string& face) {
    if (slot < 0 || slot > 4) return true;  // a save may name more slots than there are
    ScreenState& s = GameScreenState;
    const size_t i = static_cast<size_t>(slot);
    if (s.requestedFaces.size() <= i) s.requestedFaces.resize(i + 1);
    // The requested name is kept even when another face ends up in use.
    s.requestedFaces[i] = face;
    // Slots 0 to 3 keep their face in the text resources, slot 4 in the screen state.
    std::string& target = slot == 4 ? s.slotFourFace : GameTextResources.slotFaces[i];
    if (!face.empty() && VoDov::IsFontFaceAvailable(face.c_str(), 7) != 0) {
        s.faceFound[i] = 1;
        target = face;
    } else {
        // The mark is 1 for a face found, -1 for one named but not installed, and 0 when no name
        // was given.
        s.faceFound[i] = -1;
        // As at start-up, a slot the basic data leaves unnamed takes the
        // default face.
        target = slot == 4 ? std::string() : DataFontName(slot);
        if (target.empty()) target = GameTextResources.defaultFace;
        if (face.empty()) s.faceFound[i] = 0;
    }
    // Table entries are keyed by slot, not by face, so without this clear the slot would go on
    // using fonts of its former face.
    ClearFontHandleCache();
    return true;
}

int32_t NormalizeFontSize(int32_t n) {
    const int32_t m = std::max(WindowMagnification, 1);
    const bool oldData = DataVersion() < 220;
    const bool oldPlatform = GameSystemState.osVersion.dwPlatformId < 2;
    if (m < 2) {
        int32_t bound = 4;
        if (oldData) n = std::min(n, 128), bound = 7;
        // The lower bound depends on the data version: a request for 5 becomes 7 with old data and
        // stays 5 otherwise.
        n = std::max(n, bound);
        // The bounds come first, so this table sees sizes already in range. Sizes it does not list
        // pass unchanged.
        if (oldPlatform) {
            switch (n) {
            case 8: n = 7; break;
            case 10: case 11: n = 9; break;
            case 13: n = 12; break;
            case 18: n = 17; break;
            case 22: n = 21; break;
            case 26: n = 25; break;
            default: break;
            }
        }
        return std::min(n, 128);
    }
    if (oldData) n = std::min(n, 80);
    n = std::max(n, 2);
    if (oldPlatform) {
        switch (n) {
        case 4: n = 3; break;
        case 5: n = 6; break;
        case 9: n = 8; break;
        case 11: n = 10; break;
        case 13: n = 12; break;
        default: break;
        }
    }
    // The upper limit shrinks with the magnification, so the magnified size stays within 128:
    // factor 2 allows 64, factor 3 allows 42.
    return std::min(n, 128 / m);
}

namespace {

// The decimal number of up to `digits` bytes after the first four of name
// (the digits after "icon"), stopping at the first non-digit; 0 for none.
int32_t IconNumber(const std::string& name, size_t digits) {
    int32_t n = 0;
    bool any = false;
    for (size_t i = 4; i < name.size() && i < 4 + digits; ++i) {
        const char c = name[i];
        // Stopping here lets a three-digit name be read with four digits allowed: "icon012.png"
        // ends at the dot and gives 12.
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        any = true;
    }
    return any ? n : 0;
}

bool MatchesIconPattern(const std::string& name, size_t digits) {
    // The exact length, 11 or 12 characters, keeps the indexes below in range and lets a name
    // match only one of the two digit counts.
    if (name.size() != 4 + digits + 4) return false;
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    const char* head = "icon";
    for (size_t i = 0; i < 4; ++i)
        if (lower(name[i]) != head[i]) return false;
    const char* tail = ".png";
    for (size_t i = 0; i < 4; ++i)
        if (lower(name[4 + digits + i]) != tail[i]) return false;
    return true;
}

}  // namespace

void LoadIconList() {
    TextResources& r = GameTextResources;
    ClearFontHandleCache();
    // The graphs are deleted before the list is emptied, because the list holds their handles.
    for (int32_t g : r.iconGraphs)
        if (g > 0) VoDov::DeleteGraphHandle(g);
    r.iconGraphs.clear();
    ZeroFill(r.iconWidths, 10000);
    ZeroFill(r.iconHeights, 10000);

    std::vector<std::pair<std::string, int32_t>> pairs;
    std::string list;
    if (ReadDataFile("BasicData/EncodedIconList.xxxxx", list)) {
        // Dropping carriage returns lets both kinds of line ending work, and no path ends in a
        // stray character.
        list.erase(std::remove(list.begin(), list.end(), '\r'), list.end());
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find('\n', start);
            if (end == std::string::npos) end = list.size();
            const std::string line = list.substr(start, end - start);
            // IconNumber skips the first four characters, so shorter lines, blank ones included,
            // are left out.
            if (line.size() >= 4) pairs.emplace_back("BasicData/" + line, IconNumber(line, 4));
            start = end + 1;
        }
    } else {
        // The folder is listed by its path; the current folder never changes.
        std::vector<std::string> names;
        if (ListGameFolder(DataFolder + "BasicData", names) == GameFolderListing::Listed) {
            // Three-digit names are queued first, so where "icon012.png" and "icon0012.png" both
            // exist, the four-digit file is loaded later and wins number 12.
            for (size_t digits : {size_t{3}, size_t{4}})
                for (const std::string& name : names)
                    if (MatchesIconPattern(name, digits)) pairs.emplace_back("BasicData/" + name, IconNumber(name, digits));
        }
    }
    for (const auto& [path, number] : pairs) {
        // The width and height lists have 10000 entries, so this range protects the writes below.
        if (number < 0 || number > 9999) continue;
        const int32_t g = LoadDivGraphic(1, 1, nullptr, true, path);
        // An image that fails to load leaves its number as it was, including an icon loaded
        // earlier under it.
        if (g == -1) continue;
        if (r.iconGraphs.size() <= static_cast<size_t>(number)) r.iconGraphs.resize(static_cast<size_t>(number) + 1, 0);
        const size_t n = static_cast<size_t>(number);
        // With a repeated number the last image stays, and the earlier graph is freed before its
        // handle is overwritten.
        if (r.iconGraphs[n] > 0) VoDov::DeleteGraphHandle(r.iconGraphs[n]);
        r.iconGraphs[n] = g;
        VoDov::GetGraphDimensions(g, &r.iconWidths[n], &r.iconHeights[n]);
    }
}
