/*
 * Lays out and draws coded message text, character by character, from the start on every call.
 * DrawMessageText resets the context's pen and style, then Pass::Run walks the working text and
 * hands characters, line breaks, ruby and images to their own methods, all sharing the pen, the
 * line height and the byte counts. With draw off the same walk measures, through EndLine. A
 * drawing walk aligns by widths already in the context, so aligned text has to be measured first.
 * How far a drawing walk gets depends on the shown count and on pending waits.
 */
#include "game/screen/MessageText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextContext.h"
#include "game/screen/TextResources.h"
#include "game/texts/MessageTable.h"

namespace {

// Lies outside what the line-spacing code can produce: its digits are held at 0 or more before
// 1000 is taken off, so an override is never below -1000.
constexpr int32_t kNoSpacingOverride = -1000000;

// A pen position in whole pixels. A text may be placed anywhere a variable
// reaches (a string picture far off the screen): positions are held within
// a billion pixels of the screen, far past any screen, and stay defined.
double HeldNearScreen(double v) {
    constexpr double kLimit = 1 << 30;
    if (!(v > -kLimit)) return -kLimit;  // NaN included
    return v > kLimit ? kLimit : v;
}
int ToPixel(double v) { return static_cast<int>(HeldNearScreen(v)); }
constexpr int32_t kRubyColour = 13;

// What one call reads of the game's settings.
struct Settings {
    int32_t version;       // basic-data version
    int32_t letterB;       // letter-spacing byte
    int32_t messageGap;    // message line-spacing byte
    int32_t choiceGap;     // choice line-spacing byte
    int32_t tileByte;      // tile-size byte
    int32_t m;             // screen magnification
    int32_t screenW, screenH, tile;
    int32_t frameStep;
    bool software;
    int32_t thickness;
    int32_t rubySize;
    int32_t choiceCount;
};

// Read as signed, so a stored 255 means -1 and spacing can be negative. An index past the end
// reads as 0.
int32_t SettingByte(size_t i) {
    return i < GameBasicData.settingBytes.size() ? static_cast<int8_t>(GameBasicData.settingBytes[i]) : 0;
}

Settings ReadSettings() {
    Settings s;
    s.version = GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
    s.letterB = SettingByte(10);
    s.messageGap = SettingByte(11);
    s.choiceGap = SettingByte(12);
    s.tileByte = SettingByte(0);
    s.m = std::max(WindowMagnification, 1);
    s.screenW = ScreenWidth;
    s.screenH = ScreenHeight;
    s.tile = GameTileSize;
    s.frameStep = std::max(FrameStep, 1);
    // Without a hardware back end every font caches in memory, so the
    // texture check would refuse every character.
    s.software = SoftModeFlag != 0 || VoDov::IsHardwareRendering() == 0;
    s.thickness = GameScreenState.textValue125;
    s.rubySize = GameScreenState.textValue2;
    s.choiceCount = GameSystemState.messages.choiceCount;
    return s;
}

// The drawing state of one call.
struct Pass {
    TextContext& c;
    const Settings& s;
    bool draw;
    double angle, sx, sy;
    // 0 is left, 1 centre and 2 right. AlignOffset uses the number directly as a count of half
    // gaps.
    int32_t alignment = 0;
    int32_t lineStartX = 0;
    int32_t letterSpacing = 0;
    int32_t spacingOverride = kNoSpacingOverride;
    int32_t imagePercent = 100;
    // Tallest item so far on the line, in unmagnified units. Shorter items are pushed down by the
    // difference, so that items share a bottom edge.
    int32_t lineMax = 0;
    // Counts over the whole text, not per line. Versions up to 202 use it to ignore line breaks
    // that come before the first item.
    int32_t itemsDrawn = 0;
    bool fastForward = false;
    int32_t smoothKind = 0;
    int32_t shadowOffset = 0;
    int32_t V = 2;
    // Twice the layout pixels per font unit, hence the division by 2 wherever it is used. At
    // magnification 2 it is 4, and size 20 makes a 40-pixel font; at text resolution 200 it is 2,
    // and the 20-pixel font is doubled by sx and sy when drawn.
    int32_t pf = 2;
    // The item being laid out, terminated for the library's text calls.
    char item[16] = {};
    int32_t itemBytes = 0;

    Pass(TextContext& context, const Settings& settings) : c(context), s(settings) {}

    int32_t FontPixels() const { return static_cast<int32_t>(int64_t{c.fontSize} * pf / 2); }
    // Has to run after a change of slot, size, edge or smoothing and before Font, which looks the
    // handle up by those same values.
    void EnsureFont() { GetFontHandle(c.fontSlot, FontPixels(), s.thickness, c.edgeSize, smoothKind); }
    int32_t Font() const { return GameTextResources.FontAt(c.fontSlot, c.edgeSize, smoothKind, FontPixels()); }
    // A line without a width entry counts as the widest one, which makes its alignment offset 0.
    int32_t RawWidth() const {
        const size_t l = static_cast<size_t>(std::max(c.line, 0));
        return l < c.lineRawWidths.size() ? c.lineRawWidths[l] : c.widestRawLine;
    }
    // With a widest line of 300 and this one 100 at scale 1, centre shifts by 100 and right by
    // 200.
    double AlignOffset() const {
        return std::trunc((c.widestRawLine - RawWidth()) * alignment * sx * 0.5);
    }
    // Cuts the item to 15 bytes so that the terminator always fits.
    void SetItem(const std::string& text, size_t start, size_t bytes) {
        itemBytes = static_cast<int32_t>(std::min(bytes, sizeof item - 1));
        std::memcpy(item, text.data() + start, static_cast<size_t>(itemBytes));
        item[itemBytes] = '\0';
    }
    void Run();
    void Character();
    void NewLine();
    void Ruby();
    void IconOrImage(bool icon, bool sharp, size_t argPos);
    // Draws the item at pen x with the vertical offset vo (font pixels).
    int DrawItem(int32_t penX, double vo, uint32_t colour, uint32_t edge);
    bool EndCall(size_t start);
    bool ReadAllowed();
};

// A numeric argument; digits past the text read as 0 (a block of a code
// without a fixed shape may be shorter than the code reads).
int32_t Digits(const std::string& t, size_t p, int32_t count) {
    int64_t v = 0;
    for (int32_t k = 0; k < count; ++k) {
        const size_t at = p + static_cast<size_t>(k);
        v = v * 64 + (at < t.size() ? static_cast<uint8_t>(t[at]) - 14 : 0);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 1 << 24));
}

// Byte count of the UTF-8 character at p, at least 1 and within the text.
size_t CharBytes(const std::string& t, size_t p) {
    int32_t n = VoDov::GetCharByteCount(VoDov::CharFormatUtf8, t.c_str() + p);
    if (n < 1) n = 1;
    return std::min(static_cast<size_t>(n), t.size() - p);
}

// Picks one of three library calls: rotated, plain at scale 1, or scaled. The pen is in unscaled
// layout pixels, so the last two differ in whether it is multiplied by the scale. The result is
// that of the main draw; the shadow's is dropped.
int Pass::DrawItem(int32_t penX, double vo, uint32_t colour, uint32_t edge) {
    const int32_t font = Font();
    const double al = AlignOffset();
    int result = 0;
    const auto once = [&](int dx, int dy, uint32_t fg, uint32_t eg) {
        if (angle != 0.0) {
            // The offset from the origin is turned as a whole, so the text rotates as one block
            // about its origin: at a quarter turn an item 100 pixels along the line lands 100
            // pixels below the origin.
            const double x = al + penX * sx, y = (vo + c.penY) * sy;
            const int X = ToPixel(c.originX + x * std::cos(angle) - y * std::sin(angle)) + dx;
            const int Y = ToPixel(c.originY + x * std::sin(angle) + y * std::cos(angle)) + dy;
            return VoDov::DrawTextRotated(X, Y, sx, sy, 0.0, 0.0, angle, fg, font, eg, 0, item);
        }
        if (sx == 1.0 && sy == 1.0) {
            const int X = ToPixel(c.originX + al + penX) + dx;
            const int Y = ToPixel(c.originY + c.penY + vo) + dy;
            return VoDov::DrawTextWithFontEx(X, Y, item, fg, font, eg);
        }
        return VoDov::DrawTextScaledF(static_cast<float>(HeldNearScreen(c.originX + al + penX * sx + dx)),
                                      static_cast<float>(HeldNearScreen(c.originY + (vo + c.penY) * sy + dy)), sx, sy, item,
                                      fg, font, eg, 0);
    };
    // The shadow goes first so that the item covers it. Its edge takes the shadow colour too, and
    // its offset is added after scaling and rotation.
    if (shadowOffset != 0) {
        const uint32_t sc = c.GetPaletteColor(c.shadowColour);
        once(shadowOffset, shadowOffset, sc, sc);
    }
    result = once(0, 0, colour, edge);
    return result;
}

// Places one item, drawn or only measured, and moves the pen past it. An item off the screen is
// not drawn but still advances the pen, whereas one the font cannot cache is reported and takes no
// width.
void Pass::Character() {
    lineMax = std::max(lineMax, c.fontSize);
    EnsureFont();
    ++itemsDrawn;
    const int32_t font = Font();
    if (draw) {
        bool skip = false;
        // The bounds test assumes upright text, so rotated items are always drawn. The margin of
        // the scaled font size plus two tiles keeps partly visible items.
        if (angle == 0.0) {
            const int32_t m = s.m;
            const int32_t W = s.screenW / m * m, H = s.screenH / m * m;
            const int32_t C = s.tile;
            const double y0 = c.originY + std::trunc((lineMax - c.fontSize + c.penY) * sy);
            const double x0 = c.originX + AlignOffset() + std::trunc(c.penX * sx);
            skip = y0 >= H || y0 <= -((std::trunc(c.fontSize * sy) + 2 * C) * m) ||
                   x0 <= -((std::trunc(c.fontSize * sx) + 2 * C) * m) || x0 >= W;
        }
        if (!s.software && (VoDov::IsFontCacheInTexture(font) == 0 || VoDov::IsFontHandleValid(font) == 0)) {
            ShowErrorMessage(FormatMessageText("次の文字がキャッシュできませんでした。サイズを小さくしてください =>\u3000文字「%s」 フォントサイズ %d",
                                               item, c.fontSize),
                             "", "");
            return;
        }
        if (!skip) {
            // With a line height of 40, size 20 and V 2 the item is lowered by 20 pixels, onto the
            // bottom of the taller one.
            const double vo = static_cast<double>(lineMax - c.fontSize) * V / 2;
            if (DrawItem(c.penX, vo, c.GetPaletteColor(c.colour), c.GetPaletteColor(c.edgeColour)) == -1)
                ShowErrorMessage("Can't Draw Message.", c.text, item);
        }
    }
    const int32_t extra = c.edgeSize != 0 && itemBytes == 1 && item[0] == ' ' ? 2 : 0;
    const int32_t u = std::min(itemBytes, 2);
    const int32_t w = std::max(VoDov::MeasureTextWidthWithFont(item, itemBytes, font, 0), 0);
    // Both spacings narrow the step when positive. The letter byte counts double for items of two
    // bytes or more: with pf 2 and a byte of 2, a one-byte character loses 1 pixel and a longer
    // one 2.
    c.penX += w + extra - (pf * letterSpacing) / 2 - (u * pf * s.letterB) / 4;
    if (!draw) c.EndLine(lineMax);
    // Choice texts hold one size per choice. Padding with 0 matters because NewLine adds no gap
    // after a line whose size is 0.
    if (c.choiceMode) c.lineSizes.resize(static_cast<size_t>(std::max(s.choiceCount, 0)), 0);
}

void Pass::NewLine() {
    c.penX = lineStartX;
    // Versions up to 202 do not move down until something has been laid out, though the line
    // number still goes up below.
    if (s.version > 202 || itemsDrawn != 0) {
        // A message line whose height was reset to 0 still takes the height of the current font.
        if (!c.choiceMode && lineMax == 0 && s.version > 202) lineMax = c.fontSize;
        c.penY += static_cast<int32_t>(int64_t{lineMax} * pf / 2);
    }
    const size_t l = static_cast<size_t>(std::max(c.line, 0));
    if (c.choiceMode && c.lineSizes.size() <= l) c.lineSizes.resize(l + 1, 0);
    if (l < c.lineSizes.size() && c.lineSizes[l] != 0) {
        const int32_t T = std::min(s.tileByte, 32);
        const int32_t L = c.choiceMode ? s.choiceGap : s.messageGap;
        // The gap shrinks with tiles below 32, and the two branches divide in a different order,
        // so they can round differently. For a gap of 5 with T 16 and pf 4, the override gives 20
        // / 2 * 16 / 32 = 5, the ordinary setting 80 / 32 = 2, then 2 * 4 / 2 = 4.
        const int64_t gap = spacingOverride != kNoSpacingOverride
                                ? (int64_t{pf} * spacingOverride) / 2 * T / 32
                                : (int64_t{L} * T) / 32 * pf / 2;
        c.penY += static_cast<int32_t>(gap);
    }
    ++c.line;
    lineMax = 0;
    if (!c.choiceMode) {
        // A message line is at least as tall as the font it starts with. Its size is written only
        // while measuring, so a drawing pass keeps the measured one.
        lineMax = c.fontSize;
        const size_t n = static_cast<size_t>(c.line);
        if (c.lineSizes.size() <= n) c.lineSizes.resize(n + 1, 0);
        if (!draw) c.lineSizes[n] = FontPixels();
    }
}

// Base text up to ",", then the ruby text up to "]" over it in colour 13;
// 0x00 reads as a backslash.
void Pass::Ruby() {
    const std::string& t = c.workText;
    lineMax = std::max(lineMax, c.fontSize);
    if (!draw) c.EndLine(lineMax);
    EnsureFont();
    const int32_t baseSize = c.fontSize, colour = c.colour;
    // From version 230 the base text is typed out character by character, and these extra bytes
    // let it start a little ahead of the shown count.
    if (s.version >= 230) c.codeBytes += 3;
    const int32_t baseStart = c.penX;
    int32_t baseBytes = 0;
    bool reachedComma = false;
    const double vo = static_cast<double>(lineMax - c.fontSize);
    while (static_cast<size_t>(c.readPos) < t.size()) {
        // Stops partway through the base text. Size and colour are still untouched here, and Run
        // then stops at its own check because the read position is already at the limit.
        if (s.version >= 230 && draw && c.readPos >= static_cast<int32_t>(c.shown) + c.codeBytes) return;
        const size_t p = static_cast<size_t>(c.readPos);
        const size_t n = CharBytes(t, p);
        c.readPos += static_cast<int32_t>(n);
        // A base character counts two shown units at most, as in plain text.
        if (n >= 2) c.codeBytes += static_cast<int32_t>(n) - 2;
        baseBytes += static_cast<int32_t>(n);
        if (t[p] == ',') {
            reachedComma = true;
            break;
        }
        SetItem(t, p, n);
        if (item[0] == '\0') item[0] = '\\';
        const int32_t font = Font();
        if (draw) DrawItem(c.penX, vo, c.GetPaletteColor(c.colour), c.GetPaletteColor(c.edgeColour));
        const int32_t w = std::max(VoDov::MeasureTextWidthWithFont(item, itemBytes, font, 0), 0);
        const int32_t u = std::min(itemBytes, 2);
        c.penX += std::max(0, w - (pf * letterSpacing) / 2 - (u * pf * s.letterB) / 4);
    }
    // Without a comma the base stays as plain text. The font size is changed only after this last
    // early return, so the restoring lines at the end are reached whenever it was.
    if (!reachedComma) return;
    const int32_t wB = c.penX - baseStart;
    c.fontSize = NormalizeFontSize(s.rubySize);
    EnsureFont();
    const int32_t rubyFont = Font();
    // The ruby text, up to "]".
    const size_t rubyStart = static_cast<size_t>(c.readPos);
    size_t rubyEnd = rubyStart;
    int32_t count = 0, wR = 0;
    while (rubyEnd < t.size() && t[rubyEnd] != ']') {
        const size_t n = CharBytes(t, rubyEnd);
        SetItem(t, rubyEnd, n);
        if (item[0] == '\0') item[0] = '\\';
        wR += std::max(VoDov::MeasureTextWidthWithFont(item, itemBytes, rubyFont, 0), 0);
        rubyEnd += n;
        ++count;
    }
    const size_t rubyBytes = rubyEnd - rubyStart;
    c.readPos = static_cast<int32_t>(std::min(rubyEnd + 1, t.size()));
    if (draw && count > 0) {
        c.colour = kRubyColour;
        // Lifts the ruby above the base: with line height 20, base 20, ruby size 10 and pf 2 it
        // starts at 20 - 10 - 20 = -10.
        const double dy = static_cast<double>(lineMax - (s.rubySize * pf) / 2 - baseSize);
        const uint32_t fg = c.GetPaletteColor(c.colour), eg = c.GetPaletteColor(c.edgeColour);
        // A ruby wider than its base overhangs both sides equally: over a base from 100 to 140, a
        // ruby 60 wide starts at 120 - 30 = 90. The pen stays at the end of the base, so following
        // text is not pushed away.
        if (wR > wB) {
            // One piece, centred on the base.
            int32_t x = (c.penX + baseStart) / 2 - wR / 2;
            for (size_t p = rubyStart; p < rubyEnd;) {
                const size_t n = CharBytes(t, p);
                SetItem(t, p, n);
                if (item[0] == '\0') item[0] = '\\';
                DrawItem(x, dy, fg, eg);
                x += std::max(VoDov::MeasureTextWidthWithFont(item, itemBytes, rubyFont, 0), 0);
                p += n;
            }
        } else {
            // A narrower ruby is spread out, each character centred in an equal share of the base:
            // three 10-pixel characters over a 60-pixel base start at 5, 25 and 45.
            int32_t i = 0;
            for (size_t p = rubyStart; p < rubyEnd; ++i) {
                const size_t n = CharBytes(t, p);
                SetItem(t, p, n);
                if (item[0] == '\0') item[0] = '\\';
                const int32_t wi = std::max(VoDov::MeasureTextWidthWithFont(item, itemBytes, rubyFont, 0), 0);
                const int32_t xi = baseStart + static_cast<int32_t>(static_cast<double>(i) / count * wB);
                DrawItem(xi + ((wB / count) - wi) / 2, dy, fg, eg);
                p += n;
            }
        }
    }
    // From version 230 the ruby text and its closing bracket cost no shown units. Older versions
    // lay the ruby out in one go, so the shown count is raised to at least the read position less
    // the base bytes, and those bytes leave codeBytes.
    if (s.version >= 230) {
        c.codeBytes += static_cast<int32_t>(rubyBytes) + 1;
    } else {
        if (draw && c.readPos - baseBytes > c.shown) c.shown = c.readPos - baseBytes;
        c.codeBytes -= baseBytes;
    }
    c.colour = colour;
    c.fontSize = baseSize;
    ++itemsDrawn;
    if (!draw) c.EndLine(lineMax);
}

// Run has already moved the read position past the code block, so an icon or image that cannot be
// found returns without touching the pen or the line height, and the text closes up.
void Pass::IconOrImage(bool icon, bool sharp, size_t argPos) {
    const std::string& t = c.workText;
    const size_t l = static_cast<size_t>(std::max(c.line, 0));
    // From here RawWidth finds an entry for this line instead of falling back to the widest.
    if (c.lineRawWidths.size() <= l) c.lineRawWidths.resize(l + 1, 0);
    int32_t graph = 0, w = 0, h = 0;
    if (icon) {
        // Numbers run to 9999; a larger one names no icon, not the last.
        const int32_t n = Digits(t, argPos, 3);
        const std::vector<int32_t>& icons = GameTextResources.iconGraphs;
        if (n > 9999 || static_cast<size_t>(n) >= icons.size() || icons[static_cast<size_t>(n)] <= 0) return;
        graph = icons[static_cast<size_t>(n)];
        w = static_cast<int32_t>(int64_t{GameTextResources.iconWidths[static_cast<size_t>(n)]} * imagePercent / 100);
        h = static_cast<int32_t>(int64_t{GameTextResources.iconHeights[static_cast<size_t>(n)]} * imagePercent / 100);
    } else {
        std::string name;
        // The name follows the block and ends at "]" or the end of the text. Its bytes are not
        // added to codeBytes, so the text after the image waits until the typewriter has spent
        // units on them.
        while (static_cast<size_t>(c.readPos) < t.size()) {
            const size_t p = static_cast<size_t>(c.readPos);
            const size_t n = CharBytes(t, p);
            c.readPos += static_cast<int32_t>(n);
            if (t[p] == ']') break;
            for (size_t k = 0; k < n; ++k) name += t[p + k] == '\0' ? '\\' : t[p + k];
        }
        // Needed before the load, because LoadGraphic also answers true for an empty name.
        if (name.empty()) return;
        name = RestoreTextEscapes(name);
        LoadGraphic(1, 1, 0, name);
        const auto it = GameGraphicCache.index.find(name);
        if (it == GameGraphicCache.index.end()) return;
        const std::vector<int32_t>& list = GameGraphicCache.handles[static_cast<size_t>(it->second)];
        // The whole image comes first in a cache entry; the cells after it are not used here.
        graph = list.empty() ? 0 : list[0];
        if (graph <= 0) return;
        VoDov::GetGraphDimensions(graph, &w, &h);
        w = static_cast<int32_t>(int64_t{w} * imagePercent / 100);
        h = static_cast<int32_t>(int64_t{h} * imagePercent / 100);
    }
    // Comes after the last early return, so the mode changed here is always set back at the end of
    // the method.
    if (draw && sharp) VoDov::SetDrawSamplingMode(0);
    lineMax = std::max(lineMax, h);
    if (draw) {
        const int32_t m = s.m, C = s.tile;
        bool skip = false;
        if (angle == 0.0) {
            const int32_t W = s.screenW / m * m, H = s.screenH / m * m;
            const double x0 = c.originX + std::trunc(c.penX * sx);
            const double y0 = c.originY + std::trunc((lineMax - h + c.penY) * sy);
            skip = x0 <= -((std::trunc(w * sx) + 2 * C) * m) || x0 >= W || y0 >= H ||
                   y0 <= -((std::trunc(h * sy) + 2 * C) * m);
        }
        if (!skip) {
            const double A = c.originX + AlignOffset();
            const int32_t F = pf;
            if (angle != 0.0) {
                const double dx = AlignOffset() + c.penX * sx;
                const double dy = TextResolution == 200 ? ((lineMax - 2.0 * h / V) * V / 2 + c.penY) * sy
                                                        : (lineMax - h + c.penY) * sy;
                const int X = ToPixel(c.originX + dx * std::cos(angle) - dy * std::sin(angle));
                const int Y = ToPixel(c.originY + dx * std::sin(angle) + dy * std::cos(angle));
                VoDov::DrawGraphRotatedScaledXY(X, Y, 0, 0, m * sx * imagePercent / 100, m * sy * imagePercent / 100,
                                                angle, graph, 1, 0, 0);
            } else if (TextResolution == 200) {
                // At resolution 200 the scale already doubles: a 24 by 24 icon at magnification 2,
                // with V 2 and sx and sy 2, covers 24 * 2 / 2 * 2 = 48 pixels each way.
                VoDov::DrawGraphStretched(ToPixel(A + c.penX * sx),
                                          ToPixel(c.originY + ((lineMax - 2 * h / V) * V / 2 + c.penY) * sy),
                                          ToPixel(A + (c.penX + (w * V) / m) * sx),
                                          ToPixel(c.originY + ((V * lineMax) / 2 + c.penY) * sy), graph, 1);
                lineMax = std::max(lineMax, h);
            } else {
                // The (F - 2) term supplies the height that magnification adds: for h 24 and F 4
                // the top is 24 above the line bottom and the lower edge 24 below it, 48 in all.
                VoDov::DrawGraphStretched(ToPixel(A + std::trunc(c.penX * sx)),
                                          ToPixel(c.originY + std::trunc((lineMax - h + c.penY) * sy)),
                                          ToPixel(A + std::trunc((F * w / 2 + c.penX) * sx)),
                                          ToPixel(c.originY + (((F - 2) * h) / 2 + c.penY + lineMax) * sy),
                                          graph, 1);
            }
        }
    }
    if (TextResolution == 200) w = (2 / s.m) * w;
    c.penX += (pf * w) / 2 - (pf * letterSpacing) / 2;
    ++itemsDrawn;
    if (!draw) c.EndLine(lineMax);
    // Back to the sampling the rest of the layer draws with.
    if (draw && sharp) VoDov::SetDrawSamplingMode(c.pointSampling == 1 ? 0 : UsualSamplingMode());
}

// waitPos is one past the position after the wait code, so the walk halts right at the next
// character for as long as waitFrames is 1 or more.
bool Pass::EndCall(size_t start) {
    return c.waitFrames >= 1 && static_cast<int64_t>(start) >= int64_t{c.waitPos} - 1;
}

// After reading one character: whether the typewriter has got to it.
bool Pass::ReadAllowed() {
    if (!draw) return true;
    if (fastForward) {
        c.shown = std::max(c.shown, static_cast<double>(c.readPos - c.codeBytes));
        return true;
    }
    return c.readPos <= static_cast<int64_t>(c.shown) + c.codeBytes;
}

// Each turn reads one character or code block. The order of the checks matters: a wait halts
// before anything is read, while a key wait is noticed only once a further character has been read
// past it, and neither gets as far as laying that character out.
void Pass::Run() {
    const std::string& t = c.workText;
    while (static_cast<size_t>(c.readPos) < t.size()) {
        const size_t start = static_cast<size_t>(c.readPos);
        if (EndCall(start)) return;
        const size_t n = CharBytes(t, start);
        c.readPos += static_cast<int32_t>(n);
        // A character of several bytes counts as two shown units: three bytes move the read
        // position by 3 and codeBytes by 1.
        if (n >= 2) c.codeBytes += static_cast<int32_t>(n) - 2;
        if (!ReadAllowed()) return;
        if (c.keyWaitPending && c.keyWaitPos < c.readPos) return;

        const uint8_t first = static_cast<uint8_t>(t[start]);
        if (first == 0x01) {
            const size_t block = CodeBlockSizeAt(t, start);
            const uint8_t code = start + 2 < t.size() ? static_cast<uint8_t>(t[start + 2]) : 0;
            // A block that is not well formed, and codes no block carries, are
            // laid out as ordinary items.
            if (block == 0 || code == 0 || code == 8 || code == 10 || code == 13 || code > 41) {
                const size_t end = std::min(start + 3, t.size());
                c.readPos = static_cast<int32_t>(end);
                // The three bytes count as a single shown unit.
                c.codeBytes += static_cast<int32_t>(end - start) - 1;
                SetItem(t, start, end - start);
                Character();
                continue;
            }
            // The header is skipped and discounted together, so a code costs no typing time. It
            // still runs only when a one-unit character in its place would have been shown.
            c.readPos = static_cast<int32_t>(start + 3);
            c.codeBytes += 3;
            const size_t arg = start + 3;
            const int32_t argBytes = static_cast<int32_t>(block) - 3;
            bool endLine = false;
            switch (code) {
            case TextCodeBackslash:
                item[0] = '\\', item[1] = '\0', itemBytes = 1;
                Character();
                break;
            case TextCodeColour:
                c.colour = std::min(Digits(t, arg, 3), 9999);
                // A colour past the palette becomes its last entry, or 0 when the palette is
                // empty.
                c.colour = std::min(c.colour, std::max(static_cast<int32_t>(c.palette.size()) - 1, 0));
                break;
            case TextCodeFontSize:
                c.fontSize = NormalizeFontSize(Digits(t, arg, 2));
                lineMax = std::max(lineMax, c.fontSize);
                break;
            // Sets the height outright, so unlike the font size codes it can also lower it.
            case TextCodeLineHeight: lineMax = Digits(t, arg, 2); break;
            case TextCodeEdgeOn: c.edgeSize = 1; break;
            case TextCodeEdgeOff: c.edgeSize = 0; break;
            // The byte 120 is neutral; 125 gives 5, which narrows each step by 5 pixels at pf 2.
            case TextCodeLetterSpacing: letterSpacing = static_cast<uint8_t>(t[arg]) - 120; break;
            // Ruby, icons and images move the read position themselves, so they skip the common
            // step after the switch.
            case TextCodeRuby: Ruby(); continue;
            case TextCodeFastOff: fastForward = false; break;
            case TextCodeSpeed: {
                int32_t v = Digits(t, arg, 3);
                if (v == 0 || v == 65535) v = GameScreenState.systemValue11;
                if (draw) c.speed = std::max(v, 1);
                ++itemsDrawn;
                break;
            }
            case TextCodeWait:
                // The whole text is walked again on each call, so the position test is what stops
                // a wait already served from starting over. Only a wait further along passes it.
                // The key wait below works the same way.
                if (draw && c.readPos > c.waitPos) c.waitPos = c.readPos + 1, c.waitFrames = 16;
                break;
            case TextCodeKeyWait:
                if (draw && c.readPos > c.keyWaitPos && !c.choiceMode) c.keyWaitPos = c.readPos, c.keyWaitPending = true;
                break;
            case TextCodeAutoClose:
                if (draw) c.autoClose = true;
                break;
            case TextCodeFontSlot:
                c.fontSlot = std::clamp(static_cast<int8_t>(t[arg]) - 14, 0, 3);
                break;
            case TextCodeLineSpacing: spacingOverride = Digits(t, arg, 2) - 1000; break;
            case TextCodeAlignLeft: alignment = 0; break;
            case TextCodeAlignCentre: alignment = 1; break;
            case TextCodeAlignRight: alignment = 2; break;
            case TextCodeIcon:
            case TextCodeIconSecond:
                c.readPos = static_cast<int32_t>(arg + 3);
                IconOrImage(true, code == TextCodeIconSecond, arg);
                continue;  // the digits count as shown units
            case TextCodeImage:
            case TextCodeImageSecond:
                c.readPos = static_cast<int32_t>(arg + static_cast<size_t>(argBytes));
                c.codeBytes += argBytes;
                IconOrImage(false, code == TextCodeImageSecond, arg);
                continue;
            // Positions are stored with 5000 added so that they can be negative: 5040 means 40. At
            // resolution 200 that becomes 20, because the drawing scale doubles it again.
            case TextCodeMoveX: c.penX += (Digits(t, arg, 2) - 5000) * 100 / TextResolution, endLine = true; break;
            case TextCodeMoveY: c.penY += (Digits(t, arg, 2) - 5000) * 100 / TextResolution, endLine = true; break;
            case TextCodeSmoothOn: smoothKind = 1; break;
            case TextCodeSmoothOff: smoothKind = 0; break;
            case 28:
            case TextCodePenX: c.penX = (Digits(t, arg, 2) - 5000) * 100 / TextResolution, endLine = true; break;
            case TextCodePenY:
                c.penY = (Digits(t, arg, 2) - 5000) * 100 / TextResolution, endLine = true;
                // Without this, items at the new height would still be lowered to match the
                // tallest item of the line just left.
                if (s.version >= 220) lineMax = 0;
                break;
            case TextCodeFastOn: fastForward = true; break;
            // A stored 0 gives -1, the value every call starts with.
            case TextCodeEdgeColour: c.edgeColour = std::min(Digits(t, arg, 3), 10000) - 1; break;
            case TextCodeEdgeWidth: c.edgeSize = std::min(Digits(t, arg, 2), 9); break;
            case TextCodeShadowColour: c.shadowColour = std::min(Digits(t, arg, 3), 10000) - 1; break;
            case TextCodeImageSize: imagePercent = std::min(Digits(t, arg, 3), 999); break;
            // Takes effect at the next line break; the current pen stays where it is.
            case TextCodeLineStartX: lineStartX = (Digits(t, arg, 2) - 5000) * 100 / TextResolution; break;
            case TextCodeFontSizeBy:
                c.fontSize = NormalizeFontSize(c.fontSize + Digits(t, arg, 2) - 5000);
                lineMax = std::max(lineMax, c.fontSize);
                break;
            case TextCodeShadowOn: shadowOffset = std::max(1, GameScreenState.textValue); break;
            case TextCodeShadowOff: shadowOffset = 0; break;
            default: break;
            }
            c.readPos = static_cast<int32_t>(arg + static_cast<size_t>(std::max(argBytes, 0)));
            c.codeBytes += std::max(argBytes, 0);
            if (endLine) {
                // In these versions a moved pen counts as an item, so that the next line break
                // moves down.
                if (s.version <= 202) ++itemsDrawn;
                if (!draw) c.EndLine(lineMax);
            }
            continue;
        }
        if (first == '\n') {
            NewLine();
            continue;
        }
        if (first == '\r') continue;
        SetItem(t, start, n);
        Character();
    }
}

// Entry n of system database type 12 becomes text colour n, its items 0 to 2 being the colour
// channels, with negatives read as 0.
void RebuildPalette(TextContext& c) {
    c.paletteDirty = false;
    for (int32_t slot : {0}) {
        for (int32_t edge : {0, 1})
            for (int32_t kindIndex : {0, 1})
                GameTextResources.fontHandleTable[static_cast<size_t>(TextResources::TableIndex(slot, edge, kindIndex))]
                    .resize(80, 0);
    }
    c.palette.clear();
    // A missing type, or one without the three colour items, gives no colours.
    const bool usable = SystemDatabase.types.size() > 12 && SystemDatabase.types[12].itemKinds.size() >= 3;
    const int32_t count = usable ? static_cast<int32_t>(SystemDatabase.types[12].entries.size()) : 0;
    for (int32_t n = 0; n < count; ++n) {
        const auto channel = [&](int32_t item) { return std::max(GetDatabaseNumber(SystemDatabase, 12, n, item), 0); };
        c.palette.push_back(VoDov::MakeScreenColorValue(channel(0), channel(1), channel(2)));
    }
}

}  // namespace

// Measurements, typing progress and waits live in the context and are reset only when the text
// changes. Pen, style and byte counts are set anew on each call because the walk starts from the
// first byte again.
void DrawMessageText(TextContext& c, bool draw, double angle, double scaleX, double scaleY) {
    if (c.text.empty()) return;
    const Settings s = ReadSettings();
    if (c.text != c.layoutKey || c.workText.empty()) {
        c.layoutKey = c.text;
        c.lineWidths.clear();
        c.lineTops.clear();
        c.lineSizes.clear();
        c.widestLine = c.widestRawLine = 0;
        if (c.showAll) {
            c.shown = 1000000.0;
        } else {
            c.shown = 0.0;
            c.shownBefore = 0.0;
        }
        c.workText = c.text;
        c.waitPos = c.waitFrames = c.keyWaitPos = c.codeBytes = 0;
        c.keyWaitPending = c.autoClose = false;
        const size_t p = c.workText.find(std::string("\x01\x06\x0C", 3));
        // When this code sequence occurs, speed is capped by how early it stands, but never below
        // 1: at byte 9 with a frame step of 2 the cap is 10 * 30 / 2 = 150.
        if (p != std::string::npos)
            c.speed = std::max(1.0, std::min(c.speed, static_cast<double>((int64_t{static_cast<int64_t>(p)} + 1) * 30 / s.frameStep)));
    }
    Pass pass(c, s);
    pass.draw = draw;
    pass.angle = s.version < 230 ? 0.0 : angle;
    const int32_t k = TextResolution / 100 >= 2 ? 2 : 1;
    pass.sy = k * scaleY;
    pass.sx = k * scaleX;
    if (c.paletteDirty) RebuildPalette(c);
    c.readPos = 0;
    c.colour = 0;
    c.fontSlot = 0;
    c.edgeSize = 0;
    c.fontSize = NormalizeFontSize(GameScreenState.defaultTextSize);
    c.edgeColour = c.shadowColour = -1;
    c.penX = c.penY = c.line = 0;
    c.codeBytes = 0;
    c.pixelFactor = TextResolution == 200 ? s.m : 2 * s.m;
    pass.pf = c.pixelFactor;
    pass.V = GameSystemState.oldDataFlag ? 2 : 2 * s.m;
    if (TextResolution == 200) pass.V /= 2;
    pass.smoothKind = std::clamp(GameTextResources.defaultKindIndex, 0, 1);
    pass.shadowOffset = GameScreenState.textValue;
    pass.EnsureFont();
    pass.Run();
}

// With draw off the typewriter and waits do not hold the walk back, so the full text is measured
// even while only part of it is showing.
void MeasureMessageText(TextContext& c, int32_t& width, int32_t& height) {
    DrawMessageText(c, false, 0.0, 1.0, 1.0);
    width = 0;
    height = 0;
    for (int32_t w : c.lineWidths) width = std::max(width, w);
    // The two lists can differ in length, so only lines with both a top and a size count. Height
    // is the lowest bottom edge, not a sum: tops 0 and 30 with sizes 20 and 24 give 54.
    const size_t lines = std::min(c.lineTops.size(), c.lineSizes.size());
    for (size_t i = 0; i < lines; ++i) height = std::max(height, c.lineTops[i] + c.lineSizes[i]);
}
