// The far view and the fog: one image each, wrapped around the screen at an
// offset that moves with its own speed and, by a parallax divisor, with the
// map and the screen shake.
#include <algorithm>
#include <cctype>
#include <climits>

#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/data/Database.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawInternal.h"
#include "game/map/MapDrawing.h"
#include "game/map/StepMath.h"
#include "game/texts/MessageTable.h"

using namespace map_draw;
using map_math::Narrow;

namespace {

// The number at the start of s as atoi reads it, clamped into 32 bits.
int32_t LeadingNumber(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t v = 0;
    // Held at 2^32 after each digit, so a long run of digits cannot overflow 64 bits yet stays too
    // large for 32 and is clamped. "12abc" gives 12, and text without leading digits gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{1} << 32);
    return Narrow(negative ? -v : v);
}

// Keeps the result at 0 or above for a negative v; m must be positive.
int32_t Remainder(int64_t v, int64_t m) {
    const int64_t r = v % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

}  // namespace

void ScrollLayer::Reset() {
    loadedNumber = -1;
    image = -1;
    width = height = 0;
    scrollX = scrollY = 0;
    offsetX = offsetY = 0;
    if (fog_) *FogSettings().divisor = 0;
}

// The number selects the source: -1 is no image, -2 takes the file name from the layer's text, and
// others name an item of type 13 in the system database, which also supplies the speeds.
void ScrollLayer::LoadByNumber() {
    const LayerSettings set = fog_ ? FogSettings() : FarViewSettings();
    const int32_t n = *set.number;
    scrollX = scrollY = offsetX = offsetY = 0;
    image = -1;
    if (n == -1) {
        set.text->clear();
    } else {
        std::string s;
        if (n == -2) {
            s = RestoreTextEscapes(*set.text);
        } else {
            GetDatabaseString(SystemDatabase, 13, n, 0, &s);
            *set.speedX = GetDatabaseNumber(SystemDatabase, 13, n, 1);
            *set.speedY = GetDatabaseNumber(SystemDatabase, 13, n, 2);
            // The divisor is read only if the type has a fourth field; otherwise the current one
            // stays.
            const auto& types = SystemDatabase.types;
            if (types.size() > 13 && types[13].itemKinds.size() >= 4)
                *set.divisor = GetDatabaseNumber(SystemDatabase, 13, n, 3);
        }
        if (!s.empty()) {
            const int32_t entry = LoadEntry(1, 1, 0, s);
            if (entry == -1) {
                ShowErrorMessage(fog_ ? FormatMessageText("フォグ画像%d番に変更されましたが、画像がありません！", n)
                                      : FormatMessageText("遠景画像%d番に変更されましたが、画像がありません！", n),
                                 s, "");
                set.text->clear();
                // Recorded even though the image is missing, so Draw does not try again and report
                // the error on each frame.
                loadedNumber = n;
                return;
            }
            image = entry;
            GraphSize((*Handles(entry))[0], width, height);
            *set.text = s;
        }
    }
    loadedNumber = n;
    if (n != -1 && image != -1) UpdateScroll();
}

std::string TakeLayerText(const LayerSettings& set, bool fog) {
    std::string text = *set.text;
    std::string name;
    if (text.find('\n') != std::string::npos) {
        // The far view drops every carriage return; the fog keeps one before
        // a line feed as part of what precedes it.
        if (!fog) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        // The lines are name, horizontal speed, vertical speed and divisor. A name followed by 8,
        // -4 and 2 sets speeds 8 and -4 and divisor 2; settings whose lines are absent keep their
        // values.
        const size_t p1 = text.find('\n');
        const size_t p2 = text.find('\n', p1 + 1);
        const size_t p3 = p2 == std::string::npos ? std::string::npos : text.find('\n', p2 + 1);
        name = RestoreTextEscapes(text.substr(0, p1));
        *set.text = name;
        if (p2 == std::string::npos) {
            *set.speedX = LeadingNumber(text.substr(p1 + 1));
        } else {
            *set.speedX = LeadingNumber(text.substr(p1 + 1, p2 - p1 - 1));
            if (p3 == std::string::npos) {
                *set.speedY = LeadingNumber(text.substr(p2 + 1));
            } else {
                *set.speedY = LeadingNumber(text.substr(p2 + 1, p3 - p2 - 1));
                *set.divisor = std::clamp(LeadingNumber(text.substr(p3 + 1)), -999, 999);
            }
        }
    } else {
        // Text without a line feed is just a name, and the stored text and settings stay as they
        // are.
        name = RestoreTextEscapes(text);
    }
    return name;
}

// Settles the settings without loading an image: -2 makes LoadByNumber take the name from the
// text, -1 stands for no image.
void TakeLayerTextIntoSave(const LayerSettings& set, bool fog) {
    *set.number = TakeLayerText(set, fog).empty() ? -1 : -2;
}

void ScrollLayer::LoadFromText() {
    const LayerSettings set = fog_ ? FogSettings() : FarViewSettings();
    *set.textChanged = false;
    const std::string name = TakeLayerText(set, fog_);
    if (name.empty()) {
        *set.number = -1;
        // If loadedNumber is not already -1, the next Draw finds it different and LoadByNumber
        // clears the layer.
        return;
    }
    const int32_t entry = LoadEntry(1, 1, 0, name);
    if (entry == -1) {
        ShowErrorMessage(fog_ ? GetMessageText("フォグ画像が変更されましたが、以下の画像はありません！")
                              : GetMessageText("遠景画像が変更されましたが、以下の画像はありません！"),
                         name, "");
        image = -1;
        return;
    }
    image = entry;
    GraphSize((*Handles(entry))[0], width, height);
    const int32_t sw = DrawWidth(), sh = DrawHeight();
    // A small image is reported but still used. Draw lays out a single image's worth of pieces, so
    // part of the screen would stay uncovered.
    if (width < sw || height < sh)
        ShowErrorMessage(
            fog_ ? FormatMessageText("変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)",
                                     width, height, sw, sh)
                 : FormatMessageText("変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)",
                                     width, height, sw, sh),
            name, GetMessageText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    scrollX = scrollY = offsetX = offsetY = 0;
    *set.number = -2;
    // Matches the number just set; otherwise the next Draw would load the same image again through
    // LoadByNumber.
    loadedNumber = -2;
}

void ScrollLayer::UpdateScroll() {
    const LayerSettings set = fog_ ? FogSettings() : FarViewSettings();
    if (*set.number == -1 || image == -1) return;
    // The remainders below would divide by zero.
    if (width <= 0 || height <= 0) {
        offsetX = offsetY = 0;
        return;
    }
    const int64_t f = Step();
    const int64_t w8 = int64_t{8} * width, h8 = int64_t{8} * height;
    // Step() divides the fog's speed but multiplies the far view's: with speed 8 and a step of 2
    // the fog moves 4 and the far view 16.
    const int64_t dx = fog_ ? *set.speedX / f : f * *set.speedX;
    const int64_t dy = fog_ ? *set.speedY / f : f * *set.speedY;
    int64_t sx = int64_t{scrollX} + dx + w8, sy = int64_t{scrollY} + dy + h8;
    const int32_t d = *set.divisor;
    // displayX is in quarter pixels and offsets are in eighths, hence the 2. With divisor 1 a
    // display of 40, or 10 pixels, shifts the image 80 eighths the other way, keeping pace with
    // the map; divisor 2 halves that, and 0 turns it off.
    const int64_t px = d != 0 ? -2 * int64_t{CurrentMap.displayX} / d : 0;
    const int64_t py = d != 0 ? -2 * int64_t{CurrentMap.displayY} / d : 0;
    const int64_t u = sx + px + CurrentMap.shakeOffsetX + w8;
    offsetX = Remainder(u, w8);
    // Takes the same whole image widths off the stored scroll as off u, leaving parallax and shake
    // out of it. At width 100, w8 is 800: sx 808 gives u 1608 and offset 8, and sx becomes -792.
    // It stays bounded however long the layer scrolls.
    if (u > w8) sx = sx - u + offsetX;
    const int64_t v = sy + py + CurrentMap.shakeOffsetY + h8;
    offsetY = Remainder(v, h8);
    if (v > h8) sy = sy - v + offsetY;
    scrollX = Narrow(sx);
    scrollY = Narrow(sy);
}

void ScrollLayer::Draw() {
    const LayerSettings set = fog_ ? FogSettings() : FarViewSettings();
    // The number is checked before the text, so when both have changed the text has the last word.
    if (loadedNumber != *set.number) LoadByNumber();
    if (*set.textChanged) LoadFromText();
    if (*set.number == -1 || image == -1) return;
    const std::vector<int32_t>* handles = Handles(image);
    if (handles == nullptr || handles->empty()) return;
    const int32_t l = SoftModeFlag;
    if (!fog_) {
        if (l == 0) MapGraphics.setBlend(0, 255);
        else if (l == 1) MapGraphics.setBlend(1, 254);
    } else {
        // Fog opacity is capped at 255 minus the soft mode value and never falls below 0.
        const int32_t q = std::max(0, std::min(*set.opacity, 255 - l));
        const int32_t type = *set.blend;
        MapGraphics.setBlend(type <= 0 ? 1 : type == 1 ? 2 : type == 2 ? 3 : 4, q);
    }
    const int32_t trans = fog_ ? 1 : 0;
    const int32_t graph = (*handles)[0];
    const int32_t w = width, h = height;
    const int32_t z = Zoom(), s = Scale();
    int32_t ox = offsetX / 8, oy = offsetY / 8;
    // Zoom is a percentage and scale a factor, so a product of 100 means pixels are drawn one to
    // one and no stretching is needed.
    if (int64_t{z} * s == 100) {
        // Each row holds source x, y, width and height, then the screen position. The image is cut
        // at the offset: at width 320 and ox 100, columns 0 to 219 go to 100 and columns 220 to
        // 319 to 0.
        const int32_t pieces[4][6] = {{0, 0, w - ox, h - oy, ox, oy},
                                      {w - ox, h - oy, ox, oy, 0, 0},
                                      {w - ox, 0, ox, h - oy, 0, oy},
                                      {0, h - oy, w - ox, oy, ox, 0}};
        for (const auto& p : pieces)
            if (p[2] > 0 && p[3] > 0) MapGraphics.drawRegion(p[4], p[5], p[0], p[1], p[2], p[3], graph, trans);
        return;
    }
    // Below 8 eighths ox is 0 and the wrapped strip is skipped, yet at scale 2 an offset of 6
    // already puts xb at 1. Rounding up gives the strip a pixel to fill that gap. UpdateScroll
    // recomputes the offset from scrollX, so the change does not build up.
    if (offsetX >= 4 && offsetX <= 7) offsetX = 8;
    if (offsetY >= 4 && offsetY <= 7) offsetY = 8;
    ox = offsetX / 8, oy = offsetY / 8;
    // Zoom, point and scale come from saved state: 128-bit products.
    using Wide = __int128;
    const Wide cx = ZoomX(), cy = ZoomY(), zz = Wide{z} - 100;
    auto narrow = [](Wide v) { return static_cast<int32_t>(std::clamp<Wide>(v, INT32_MIN, INT32_MAX)); };
    // Edges move away from the zoom point: at zoom 200, scale 1, point 160 and width 320, xa is
    // -160 and xc is 480. Neighbouring pieces share xb and yb, so rounding leaves no seam between
    // them.
    const int32_t xa = narrow(-((zz * cx * s) / 100)), ya = narrow(-((zz * cy * s) / 100));
    const int32_t xb = narrow(((ox - cx) * zz * s) / 100 + (Wide{offsetX} * s) / 8);
    const int32_t yb = narrow(((oy - cy) * zz * s) / 100 + (Wide{offsetY} * s) / 8);
    const int32_t xc = narrow(((w - cx) * zz * s) / 100 + Wide{w} * s);
    const int32_t yc = narrow(((h - cy) * zz * s) / 100 + Wide{h} * s);
    const int32_t pieces[4][8] = {{0, 0, w - ox, h - oy, xb, yb, xc, yc},
                                  {w - ox, h - oy, ox, oy, xa, ya, xb, yb},
                                  {w - ox, 0, ox, h - oy, xa, yb, xb, yc},
                                  {0, h - oy, w - ox, oy, xb, ya, xc, yb}};
    // Sub-graphs made for this one draw, deleted after the loop so they do not pile up. -1 marks a
    // piece that was empty or could not be created.
    int32_t subs[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const auto& p = pieces[i];
        if (p[2] <= 0 || p[3] <= 0) continue;
        subs[i] = MapGraphics.createSubGraph(p[0], p[1], p[2], p[3], graph);
        if (subs[i] != -1) MapGraphics.drawStretched(p[4], p[5], p[6], p[7], subs[i], trans);
    }
    for (int32_t sub : subs)
        if (sub != -1) MapGraphics.deleteGraph(sub);
}
