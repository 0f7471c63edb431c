/*
 * Picks the text faces, character set and font kind from the loaded basic data and stores them in
 * the global text resources, passing the default face on to the drawing library as well. Slot
 * faces are read first, then a default face is chosen from a candidate list, and slots left empty
 * take that default. It reads GameBasicData, so that must be filled beforehand.
 */
#include "game/shell/Language.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Library/Main/DxFont.h"
#include "game/data/BasicData.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"

namespace {

constexpr int CharacterSetByte = 17;
constexpr int FontKindByte = 14;
constexpr int FirstFontText = 3;
constexpr int32_t CharSetKindUtf8 = 7;

// Candidate faces by character-set code, best first; the last one is taken
// untested, so a machine without any of them still names a face.
struct Candidates {
    const char* const* Faces;
    int Count;
};

// The arrays are static, so the returned pointer stays valid after the call. Each count is written
// by hand and must match its array. Codes of 1 and below, negatives included, give the Japanese
// list; codes above 7 give no candidates.
Candidates CandidatesFor(int code) {
    static const char* const japanese[] = {"Meiryo", "MS UI Gothic"};
    static const char* const korean[] = {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"};
    static const char* const traditional[] = {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體",
                                              "Microsoft JhengHei"};
    static const char* const simplified[] = {"Microsoft YaHei", "黑体", "SimHei",     "KaiTi",    "楷体",
                                             "SimSun",          "宋体", "SimSun-ExtB", "中易宋体", "Microsoft YaHei"};
    static const char* const english[] = {"Arial", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"};
    static const char* const western[] = {"Segoe UI", "Times New Roman", "MS Serif", "Arial"};
    if (code <= 1) return {japanese, 2};
    switch (code) {
    case 2: return {korean, 4};
    case 3: return {traditional, 5};
    case 4: return {simplified, 10};
    case 5: return {english, 6};
    case 6:
    case 7: return {western, 4};
    default: return {nullptr, 0};
    }
}

// A settings block too short to hold the byte yields the fallback; a negative index is not checked
// for.
int SettingByte(int index, int fallback) {
    const std::vector<int8_t>& bytes = GameBasicData.settingBytes;
    return index < static_cast<int>(bytes.size()) ? bytes[index] : fallback;
}

}  // namespace

void SelectFonts() {
    TextResources& fonts = GameTextResources;
    const std::vector<std::string>& texts = GameBasicData.texts;
    for (int slot = 0; slot < 4; ++slot) {
        const size_t text = static_cast<size_t>(FirstFontText + slot);
        fonts.slotFaces[static_cast<size_t>(slot)] = text < texts.size() ? texts[text] : std::string();
    }
    VoDov::SetDefaultFontSize(10);
    VoDov::SetDefaultFontThickness(5);

    // The remainder drops the hundreds: 103 gives 3, the traditional list, while -1 stays -1 and
    // gives the Japanese one.
    const int code = SettingByte(CharacterSetByte, 1) % 100;  // signed byte: 255 reads -1
    const Candidates candidates = CandidatesFor(code);
    // With no candidates, defaultFace keeps its earlier value, and the lines below still use it.
    if (candidates.Count > 0) {
        int i = 0;
        while (i + 1 < candidates.Count && VoDov::IsFontFaceAvailable(candidates.Faces[i], -1) == 0) ++i;
        fonts.defaultFace = candidates.Faces[i];
    }

    fonts.codePage = 65001;
    GameScreenState.slotFourFace = fonts.defaultFace;
    VoDov::SetDefaultFontName(fonts.defaultFace.c_str(), CharSetKindUtf8);
    for (size_t slot = 0; slot < 4; ++slot) {
        if (fonts.slotFaces[slot].empty()) fonts.slotFaces[slot] = fonts.defaultFace;
        fonts.slotCharSets[slot] = CharSetKindUtf8;
    }

    // Set before the switch so that a 200 from an earlier call does not outlive a change of kind.
    TextResolution = 100;
    switch (SettingByte(FontKindByte, 0)) {
    case 0:
        fonts.defaultKinds = {34, 35};  // antialiased, 8 x 8, without and with edge
        fonts.defaultKindIndex = 1;
        break;
    case 1:
        fonts.defaultKinds = {0, 1};
        fonts.defaultKindIndex = 0;
        break;
    case 2:
        // Fonts at half size, drawn at double scale.
        fonts.defaultKinds = {0, 1};
        fonts.defaultKindIndex = 0;
        TextResolution = 200;
        break;
    default: break;
    }
    ClearFontHandleCache();
}
