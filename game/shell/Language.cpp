#include "game/shell/Language.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Library/Main/DxFont.h"
#include "game/data/BasicData.h"
#include "game/screen/FontSlots.h"
#include "game/screen/GameFontCache.h"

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

int SettingByte(int index, int fallback) {
    const std::vector<int8_t>& bytes = GameBasicData.settingBytes;
    return index < static_cast<int>(bytes.size()) ? bytes[index] : fallback;
}

}  // namespace

void SelectFonts() {
    GameFontCache& fonts = GameFonts;
    const std::vector<std::string>& texts = GameBasicData.texts;
    for (int slot = 0; slot < 4; ++slot) {
        const size_t text = static_cast<size_t>(FirstFontText + slot);
        fonts.SlotFaces[slot] = text < texts.size() ? texts[text] : std::string();
    }
    VoDov::SetDefaultFontSize(10);
    VoDov::SetDefaultFontThickness(5);

    const int code = SettingByte(CharacterSetByte, 1) % 100;  // signed byte: 255 reads -1
    const Candidates candidates = CandidatesFor(code);
    if (candidates.Count > 0) {
        int i = 0;
        while (i + 1 < candidates.Count && VoDov::IsFontFaceAvailable(candidates.Faces[i], -1) == 0) ++i;
        fonts.DefaultFace = candidates.Faces[i];
    }

    fonts.TextCodePage = 65001;
    fonts.DefaultFaceCopy = fonts.DefaultFace;
    VoDov::SetDefaultFontName(fonts.DefaultFace.c_str(), CharSetKindUtf8);
    for (int slot = 0; slot < 4; ++slot) {
        if (fonts.SlotFaces[slot].empty()) fonts.SlotFaces[slot] = fonts.DefaultFace;
        fonts.SlotCharSetKind[slot] = CharSetKindUtf8;
    }
    ClearFontHandleCache();

    fonts.FontScale = 100;
    switch (SettingByte(FontKindByte, 0)) {
    case 0:
        fonts.PlainFontKind = 34;  // antialiased, 8 x 8
        fonts.EdgedFontKind = 35;  // antialiased with edge, 8 x 8
        fonts.Antialias = 1;
        break;
    case 1:
        fonts.PlainFontKind = 0;
        fonts.EdgedFontKind = 1;
        fonts.Antialias = 0;
        break;
    case 2:
        fonts.PlainFontKind = 0;
        fonts.EdgedFontKind = 1;
        fonts.FontScale = 200;
        break;
    default: break;
    }
}
