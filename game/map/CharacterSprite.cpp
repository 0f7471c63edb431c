// One map character on the screen: its chip (or tileset tile), shadow and
// overlays, the pattern of its direction and step, half-hiding ground, the
// colour effect and the map zoom.
#include <algorithm>
#include <cmath>

#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/data/Database.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawInternal.h"
#include "game/map/MapDrawing.h"
#include "game/map/StepMath.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/texts/MessageTable.h"

using namespace map_draw;
using map_math::Narrow;

namespace {

// Turns one character record into a picture on the screen. Place first has LoadChip bring the
// cached images in line with the record, then works out pattern, position, opacity and
// half-hiding, and last hands over to Draw. The image, pattern and size fields carry results
// between these steps, so Draw relies on what Place has just set. Values flow back as well:
// pattern size, column count, chosen cell and a link to the sprite are stored in the record. Blend
// and brightness are shared drawing state, so their order around the draw calls matters.
int32_t Patterns() { return Setting(7); }

// Rounds towards minus infinity, where plain division cuts towards zero: -7 / 2 gives -3 with
// remainder -1, the signs differ, so q drops to -4. The divisor must not be zero.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Channel offsets of a colour word (bytes stored + 100) at strength k / 1000.
void ColourOffsets(int32_t word, int64_t k, double base[3], double out[3]) {
    // A stored byte of 100 is neutral. With k = 500 a byte of 200 gives 100 * 500 / 1000 = 50 and,
    // times 2.55, floors to 127; a byte of 50 gives -25 and then -64. base lets a second effect
    // build on the result of a first.
    for (int i = 0; i < 3; ++i) {
        const int64_t channel = (word >> (16 - 8 * i)) & 0xFF;
        out[i] = std::floor(static_cast<double>(FloorDiv(k * (channel - 100), 1000)) * 2.55 + base[i]);
    }
}

// The byte is read as signed, so a stored 255 becomes -1, the number for which LoadChip looks up
// no shadow.
int32_t ShadowNumber(const Game_Character& c) {
    return c.heightByte.empty() ? 0 : static_cast<int8_t>(c.heightByte[0]);
}

// The flags of earlier frames keep the walking columns in use for a moment after movement ends, so
// a short gap between two steps does not flash the standing pattern.
bool CharacterMoving(const Game_Character& c) { return c.moving || c.movingOneFrameAgo || c.movingTwoFramesAgo; }

bool ReloadRequested() { return GameSystemState.spriteReloadRequest != 0; }

// The cache entry's column count (1 when unknown).
int32_t EntryColumns(int32_t entry) {
    // An entry of -1 or a stored count below 1 also gives 1, so callers may divide by the result.
    const auto& columns = GameGraphicCache.columns;
    return entry >= 0 && static_cast<size_t>(entry) < columns.size() ? std::max(columns[static_cast<size_t>(entry)], 1)
                                                                      : 1;
}

}  // namespace

// Construction already loads and draws once, so the drawing state must be ready by then.
CharacterSprite::CharacterSprite(Game_Character* c) : character(c) { Update(); }

// The Undrawn tag picks the variant that loads and places the sprite but issues no draw call.
CharacterSprite::CharacterSprite(Game_Character* c, Undrawn) : character(c) { Place(false); }

// Loads overlay slot i; LoadChip must have sized the overlay arrays and set the base pattern size
// before. False comes back only when a multi-pattern sheet fails to load, which also sets
// loadFailed and stops the whole sprite. An empty name, a failed single image and a sheet of the
// wrong size leave the slot at -1 and return true.
bool CharacterSprite::LoadOverlay(size_t i) {
    Game_Character& c = *character;
    const std::string name = i < c.overlayGraphics.size() ? c.overlayGraphics[i] : std::string();
    overlayNames[i] = name;
    overlayImages[i] = -1;
    if (name.empty()) return true;
    int32_t w = 0, h = 0;
    if (patternMode == -1) {
        const int32_t entry = LoadEntry(1, 1, 0, name);
        if (entry == -1) return true;
        GraphSize((*Handles(entry))[0], w, h);
        overlayImages[i] = entry;
        overlayHalfWidths[i] = w / 2, overlayHeights[i] = h, overlayWidths[i] = w, overlayPatternHeights[i] = h;
        return true;
    }
    const int32_t entry = LoadEntry(columns, 4, 0, name);
    if (entry == -1) {
        loadFailed = 1;
        return false;
    }
    GraphSize((*Handles(entry))[0], w, h);
    const int32_t cols = std::max(columns, 1);
    overlayImages[i] = entry;
    overlayHalfWidths[i] = (w / cols) / 2, overlayHeights[i] = h / 4, overlayWidths[i] = w / cols;
    overlayPatternHeights[i] = h / 4;
    // Draw uses one pattern number for the chip and its overlays, so the sheets must share a grid.
    // With 6 columns and a base pattern of 32 x 48 the overlay has to be 192 x 192. A mismatch is
    // reported and the name is erased from the record.
    if (int64_t{cols} * patternWidth != w || int64_t{4} * patternHeight != h) {
        ShowErrorMessage(FormatMessageText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)", w, h,
                                           Narrow(int64_t{cols} * patternWidth), Narrow(int64_t{4} * patternHeight)),
                         name, FormatCurrentEventLocation());
        if (i < c.overlayGraphics.size()) c.overlayGraphics[i].clear();
        overlayImages[i] = -1;
    }
    return true;
}

void CharacterSprite::LoadChip() {
    if (character == nullptr) return;
    Game_Character& c = *character;
    const int32_t p = Patterns();
    const int32_t t = TileSize();
    bool reloaded = false;
    const int32_t modeBefore = patternMode;
    // The names and numbers kept from the last load decide whether anything is loaded again. They
    // are stored before loading, so a chip that failed is not tried again each frame, only after a
    // change or a reload request. chipKind counts only without a tile, since the tile branch
    // leaves patternMode alone.
    if (ReloadRequested() || tileGraphic != c.graphicNumber || fileName != c.graphicName ||
        (c.graphicNumber < 0 && patternMode != c.chipKind)) {
        reloaded = true;
        tileGraphic = c.graphicNumber;
        fileName = c.graphicName;
        loadFailed = 0;
        if (tileGraphic >= 0) {
            image = LoadEntry(t, t, 1, CurrentMap.baseImageName);
            // Handle 0 of an entry is the whole image and the cells start at 1, so tile 0 is
            // pattern 1.
            pattern = tileGraphic + 1;
            patternWidth = patternHeight = chipHeight = t;
            halfWidth = t / 2;
            columns = 1;
        } else {
            patternMode = 0;
            // Columns for both direction blocks, cardinal and diagonal. With 3 patterns the kinds
            // 0, 1 and 2 give 6, 8 and 12; without eight directions they are halved to 3, 4 and 6.
            // Kind -1 is a single picture.
            columns = 2 * p;
            image = shadowImage = -1;
            if (!fileName.empty()) {
                patternMode = c.chipKind;
                switch (patternMode) {
                case -1: columns = 1; break;
                case 1: columns = 2 * p + 2; break;
                case 2: columns = 4 * p; break;
                default: columns = 2 * p; break;
                }
                if (patternMode >= 0 && !c.eightDirections) columns /= 2;
                // A pattern setting of 0 would otherwise lead to a division by zero below.
                columns = std::max(columns, 1);
                const int32_t entry = patternMode >= 0 ? LoadEntry(columns, 4, 0, fileName) : LoadEntry(1, 1, 0, fileName);
                if (entry == -1) {
                    loadFailed = 1;
                    return;
                }
                image = entry;
                int32_t w = 0, h = 0;
                GraphSize((*Handles(entry))[0], w, h);
                patternWidth = patternMode >= 0 ? w / columns : w;
                patternHeight = patternMode >= 0 ? h / 4 : h;
                halfWidth = patternWidth / 2;
                chipHeight = patternHeight;
            }
        }
    }
    c.patternWidth = patternWidth, c.patternHeight = patternHeight;
    // Shadow.
    const int32_t shadow = ShadowNumber(c);
    // The shadow has its own trigger, because its number can change while the chip stays the same.
    // Any case that yields no name, such as number -1 or shadows switched off, leaves shadowImage
    // at -1.
    if (reloaded || (c.loadedHeight != shadow && !c.graphicName.empty())) {
        c.loadedHeight = static_cast<int16_t>(shadow);
        shadowColumns = std::max(c.eightDirections ? 2 * p : p, 1);
        shadowImage = -1;
        std::string name;
        if (shadow != -1 && Setting(5) == 1) GetDatabaseString(SystemDatabase, 9, shadow, 0, &name);
        if (!name.empty()) {
            shadowImage = LoadEntry(shadowColumns, 4, 0, name);
            if (shadowImage != -1) {
                int32_t w = 0, h = 0;
                GraphSize((*Handles(shadowImage))[0], w, h);
                shadowHeight = h / 4;
                shadowHalfWidth = (w / shadowColumns) / 2;
            }
        }
    }
    // Overlays.
    if (c.overlaysChanged) {
        const size_t count = c.overlayGraphics.size();
        // Slots may be kept only if the pattern mode and the slot count are unchanged and no
        // reload was asked for; then just the slots with a new name are loaded. Otherwise all
        // arrays are rebuilt empty.
        const bool partial = modeBefore == patternMode && !ReloadRequested() && count == overlayImages.size();
        if (!partial) {
            overlayImages.assign(count, -1);
            overlayNames.assign(count, std::string());
            overlayHalfWidths.assign(count, 0), overlayHeights.assign(count, 0);
            overlayWidths.assign(count, 0), overlayPatternHeights.assign(count, 0);
        }
        for (size_t i = 0; i < count; ++i) {
            if (partial && overlayNames[i] == c.overlayGraphics[i]) continue;
            if (!LoadOverlay(i)) return;
        }
        c.overlaysChanged = 0;
    }
}

void CharacterSprite::Update() { Place(true); }

// Brings the sprite up to date and, if draw is set, puts it on the screen. A failed load ends it
// before the record is touched further; with draw false the fields are still filled in but blend
// and mask stay as they were.
void CharacterSprite::Place(bool draw) {
    LoadChip();
    if (character == nullptr || loadFailed) return;
    Game_Character& c = *character;
    c.spriteLink = this;
    if (draw && GameMaskScreen.maskScreenOn) MapGraphics.setMaskScreen(c.maskFlag == 1 ? 1 : 0);
    const int32_t p = Patterns();
    // Pattern.
    if (tileGraphic < 0 && patternMode >= 0 && !fileName.empty()) {
        // Facing uses the number pad: 2, 4, 6, 8 give rows 0 to 3, and so do 1, 3, 7, 9, whose
        // patterns lie in the right half of the sheet. Without eight directions the integer
        // division sends 1 and 3 to row 0, 7 to row 2 and 9 to row 3.
        const int32_t d = c.facing, a = c.pattern;
        const bool moving = CharacterMoving(c);
        const int32_t cs = shadowColumns;
        const bool diagonal = (d == 1 || d == 3 || d == 7 || d == 9) && c.eightDirections;
        int64_t r, base, shadowBase;
        if (!diagonal) {
            r = (d - 2) / 2;
            base = r * columns, shadowBase = r * cs;
        } else {
            r = d < 5 ? (d - 1) / 2 : (d - 3) / 2;
            base = r * columns + columns / 2, shadowBase = r * cs + cs / 2;
        }
        shadowPattern = Narrow(shadowBase + a + 1);
        int64_t chosen;
        // Kind 1 has a standing column before the walking ones: with 8 columns and facing 6, base
        // is 16, so standing gives 17 and walking with a = 1 gives 19. Kind 2 has a standing block
        // and then a walking block: with 12 columns and facing 4, a = 0 gives 13 at rest and 16 in
        // motion.
        switch (patternMode) {
        case 1: chosen = base + (moving ? a + 2 : 1); break;
        case 2: chosen = base + (moving ? (diagonal ? columns / 4 : p) : 0) + a + 1; break;
        default: chosen = base + a + 1; break;
        }
        pattern = Narrow(chosen);
        // A cell number set in the record overrides direction and step, but only if the loaded
        // image has that cell.
        if (c.overlayIndex >= 1 && c.overlayIndex < HandleCount(image)) pattern = c.overlayIndex;
    } else if (tileGraphic < 0 && patternMode == -1) {
        pattern = 1;
    }
    c.spriteColumns = columns;
    c.spriteCell = pattern;
    // Position, depth and opacity.
    screenX = Narrow(int64_t{c.ScreenX(true)} + CurrentMap.shakeOffsetX);
    screenY = Narrow(int64_t{c.ScreenY(true)} + CurrentMap.shakeOffsetY);
    // ScreenZ leaves out jump and lift, so this is the ground line on which the shadow stays while
    // the character is in the air.
    screenZ = Narrow(int64_t{c.ScreenZ()} + CurrentMap.shakeOffsetY);
    depth = c.alwaysOnTop ? 999 : 0;
    // The fade offset is added after the cap and the sum is clamped: 255 with an offset of -55
    // gives 200.
    opacity = static_cast<int32_t>(
        std::clamp<int64_t>(std::min<int64_t>(c.opacity, 255 - SoftModeFlag) + c.FadeOffset(), 0, 255));
    blendType = c.blendMode;
    // An invisible character ends here, after pattern and position are set, so those remain
    // current for other users.
    if (opacity == 0) return;
    halfHidden = false;
    if (CurrentMap.Width() > 0 && CurrentMap.Height() > 0) {
        const auto& attributes = CurrentMap.chipAttributes;
        auto attribute = [&](int32_t chip) -> int32_t {
            if (chip < 0 || attributes.empty()) return 0;
            return attributes[std::min(static_cast<size_t>(chip), attributes.size() - 1)];
        };
        // x and y count half tiles, so x and x + 1 on row y + 1 are the two halves under the
        // character's feet. Both must carry the 0x40 bit on the same layer; one alone hides
        // nothing. A jumping or lifted character is shown whole.
        for (int32_t l = 2; l >= 0; --l) {
            const int32_t y = Narrow(int64_t{c.y} + 1), x2 = Narrow(int64_t{c.x} + 1);
            if ((attribute(CurrentMap.TileAt(c.x, y, l)) & 0x40) && (attribute(CurrentMap.TileAt(x2, y, l)) & 0x40)) {
                halfHidden = c.jumpCounter == 0 && c.lift < 1;
                break;
            }
        }
    }
    if (!draw) return;
    // The blend set here applies to the first thing drawn, which for a half-hidden character is
    // the lower part: opacity 255 becomes 85. Draw raises it again for the upper part.
    const int32_t q = halfHidden ? opacity / 3 : opacity;
    switch (blendType) {
    case 0:
        if (opacity == 255 && !halfHidden) MapGraphics.setBlend(0, 255);
        else MapGraphics.setBlend(1, q);
        break;
    case 1: MapGraphics.setBlend(2, q); break;
    case 2: MapGraphics.setBlend(3, q); break;
    case 3: MapGraphics.setBlend(11, q); break;
    default: break;
    }
    if (image == -1 && overlayImages.empty()) return;
    Draw();
}

// Expects Place to have set the blend. x is the horizontal middle and y the bottom edge of the
// picture, so images reach halfWidth to both sides and their height upwards. Zoom is applied
// first, then the screen scale s through sc.
void CharacterSprite::Draw() {
    Game_Character& c = *character;
    const int32_t t = TileSize(), z = Zoom(), s = Scale();
    const int32_t cx = ZoomX(), cy = ZoomY();
    const std::vector<int32_t>* chip = Handles(image);
    const bool chipDrawn = chip != nullptr && pattern >= 1 && static_cast<size_t>(pattern) < chip->size();
    auto zoom = [z](int64_t v) { return Narrow(v * z / 100); };
    const int32_t x = ZoomPoint(screenX, cx, z), zBase = ZoomPoint(screenZ, cy, z);
    int32_t y = ZoomPoint(screenY, cy, z), ground = zBase;
    const int32_t hw = zoom(halfWidth), height = zoom(chipHeight), pw = zoom(patternWidth), ph = zoom(patternHeight);
    // Skips characters well outside the view; the tile-sized margins keep those that still reach
    // in from the edge.
    if (int64_t{x} + pw < -t || int64_t{x} - pw > int64_t{DrawWidth()} + t || ground < -4 * int64_t{t} ||
        int64_t{y} - ph > int64_t{DrawHeight()} + t)
        return;
    // The game may lift or lower every character on screen (system value 49).
    const int32_t verticalOffset = GameScreenState.characterValue;
    y = Narrow(int64_t{y} + verticalOffset), ground = Narrow(int64_t{ground} + verticalOffset);
    auto sc = [s](int64_t v) { return Narrow(v * s); };
    // Shadow.
    if (shadowImage != -1 && Setting(5) == 1) {
        const std::vector<int32_t>* shadow = Handles(shadowImage);
        if (shadow != nullptr && shadow->size() > 1) {
            // A shadow sheet with fewer cells than the pattern asks for falls back to its last
            // cell.
            const int32_t sp = std::clamp<int32_t>(shadowPattern, 1, static_cast<int32_t>(shadow->size()) - 1);
            const int32_t shw = zoom(shadowHalfWidth), sh = zoom(shadowHeight);
            const int32_t h = std::max(c.lift, 0);
            // The shadow shrinks towards its middle as the character rises. With shw = 16 and a
            // lift of 40, dx is min(12, 10) = 10 and dy is min(8, 5) = 5, so the width falls from
            // 32 to 12. The limits keep it from turning inside out sideways.
            const int32_t dx = std::min(4 * shw / 5, h / 4), dy = std::min(shw / 2, h / 8);
            MapGraphics.drawStretched(sc(int64_t{x} - shw + dx), sc(int64_t{ground} - sh + dy), sc(int64_t{x} + shw - dx),
                                      sc(int64_t{ground} - dy), (*shadow)[static_cast<size_t>(sp)], 1);
        }
    }
    // Colour effect.
    const bool flashing = c.flashRemaining > 0, pulsing = c.pulsePeriod > 0;
    const bool coloured = flashing || pulsing;
    int32_t offsets[3] = {0, 0, 0};
    if (coloured) {
        const int64_t k1 = flashing ? int64_t{c.flashRemaining} * 1000 / std::max(c.flashDuration, 1) : 0;
        double zero[3] = {0, 0, 0}, c1[3] = {0, 0, 0}, out[3] = {0, 0, 0};
        // 0x646464 holds 100 in each channel and so adds nothing. The flash result c1 is the base
        // of the pulse, which makes the two effects add up.
        ColourOffsets(flashing ? c.flashColour : 0x646464, k1, zero, c1);
        const int64_t u = c.pulsePeriod, w = c.pulseCounter;
        int64_t k2 = k1;
        // Mode 0 falls from 1000 to 0 and climbs back over two periods; mode 1 falls and then
        // jumps back. With a period of 60 and the counter at 15 both give 750. Other modes keep
        // the flash strength.
        if (c.pulseMode == 0) k2 = std::llabs(w - u) * 1000 / std::max<int64_t>(u, 1);
        else if (c.pulseMode == 1) k2 = (u - w) * 1000 / std::max<int64_t>(u, 1);
        ColourOffsets(pulsing ? c.pulseColour : 0x646464, k2, c1, out);
        for (int i = 0; i < 3; ++i) offsets[i] = static_cast<int32_t>(std::clamp(out[i], -100000.0, 100000.0));
        // Brightness ends at 255, so this pass shows only darkening: an offset of -80 gives 175,
        // but +80 still gives 255. The second pass below deals with the rest.
        MapGraphics.setBright(std::clamp(255 + offsets[0], 0, 255), std::clamp(255 + offsets[1], 0, 255),
                              std::clamp(255 + offsets[2], 0, 255));
    }
    const int32_t zoomedHalfTile = Narrow(int64_t{t} * z / 200);
    // Whole patterns of the chip and the overlays.
    auto drawWhole = [&]() {
        auto one = [&](const std::vector<int32_t>* handles, int32_t halfW, int32_t h) {
            if (handles == nullptr || pattern < 1 || static_cast<size_t>(pattern) >= handles->size()) return;
            const int32_t g = (*handles)[static_cast<size_t>(pattern)];
            if (s == 1 && z == 100) MapGraphics.drawAt(x - halfW, y - h, g, 1);
            else MapGraphics.drawStretched(sc(int64_t{x} - halfW), sc(int64_t{y} - h), sc(int64_t{x} + halfW), sc(y), g, 1);
        };
        if (chipDrawn) one(chip, hw, height);
        for (size_t i = 0; i < overlayImages.size(); ++i)
            one(Handles(overlayImages[i]), zoom(overlayHalfWidths[i]), zoom(overlayHeights[i]));
    };
    // The lower T / 2 rows (lower) or the rest (upper) of one image's pattern.
    auto part = [&](int32_t entry, int32_t patternW, int32_t patternH, int32_t halfW, int32_t h, bool lower) {
        const std::vector<int32_t>* handles = Handles(entry);
        if (handles == nullptr || handles->empty() || pattern < 1 || static_cast<size_t>(pattern) >= handles->size())
            return;
        // The entry's own column count is needed here, because for a tileset tile the field
        // columns is 1 while the pattern number runs over the whole tileset.
        const int32_t cols = EntryColumns(entry);
        const int64_t col = (pattern - 1) % cols, row = (pattern - 1) / cols;
        const int32_t half = t / 2;
        const int32_t sx = Narrow(patternW * col);
        // Pattern 9 with 6 columns is column 2, row 1. At height 48 and tile size 32 the lower
        // part is 16 rows from 96 - 16 = 80, the upper part 32 rows from 48.
        const int32_t sy = Narrow(lower ? (row + 1) * patternH - half : row * patternH);
        const int32_t sh = lower ? half : patternH - half;
        // A pattern no taller than half a tile has no upper part.
        if (sh <= 0 || patternW <= 0) return;
        const int32_t whole = (*handles)[0];
        if (s == 1 && z == 100) {
            MapGraphics.drawRegion(x - halfW, lower ? y - half : y - h, sx, sy, patternW, sh, whole, 1);
            return;
        }
        // Stretching needs a handle of its own for the cut-out. It lives for this one draw and
        // must be deleted below, or handles would pile up every frame.
        const int32_t sub = MapGraphics.createSubGraph(sx, sy, patternW, sh, whole);
        if (sub == -1) return;
        if (lower)
            MapGraphics.drawStretched(sc(int64_t{x} - halfW), sc(int64_t{y} - zoomedHalfTile), sc(int64_t{x} + halfW),
                                      sc(y), sub, 1);
        else
            MapGraphics.drawStretched(sc(int64_t{x} - halfW), sc(int64_t{y} - h), sc(int64_t{x} + halfW),
                                      sc(int64_t{y} - zoomedHalfTile), sub, 1);
        MapGraphics.deleteGraph(sub);
    };
    auto parts = [&](bool lower) {
        if (chipDrawn) part(image, patternWidth, patternHeight, hw, height, lower);
        for (size_t i = 0; i < overlayImages.size(); ++i)
            part(overlayImages[i], overlayWidths[i], overlayPatternHeights[i], zoom(overlayHalfWidths[i]),
                 zoom(overlayHeights[i]), lower);
    };
    auto fullBlend = [&](int32_t value) {
        switch (blendType) {
        case 0: MapGraphics.setBlend(value == 255 ? 0 : 1, value); break;
        case 1: MapGraphics.setBlend(2, value); break;
        case 2: MapGraphics.setBlend(3, value); break;
        case 3: MapGraphics.setBlend(11, value); break;
        default: break;
        }
    };
    if (!halfHidden) {
        drawWhole();
    } else {
        // The lower part has to come first, while the reduced blend from Place is still active.
        parts(true);
        fullBlend(opacity);
        parts(false);
    }
    if (!coloured) return;
    // Only positive offsets count now: +80 becomes brightness 80 and -80 becomes 0. The same
    // images are drawn again over the first pass with blend mode 2.
    MapGraphics.setBright(std::clamp(offsets[0], 0, 255), std::clamp(offsets[1], 0, 255), std::clamp(offsets[2], 0, 255));
    if (!halfHidden) {
        MapGraphics.setBlend(2, 255);
        drawWhole();
    } else {
        MapGraphics.setBlend(2, 255);
        parts(true);
        MapGraphics.setBlend(2, opacity);
        parts(false);
    }
    const ScreenState& st = GameScreenState;
    auto level = [](int32_t v) { return v <= 0 ? std::clamp(255 + v, 0, 255) : 255; };
    // Brightness goes back to the screen tone, or whatever is drawn next would keep this
    // character's tint. A tone of -55 gives 200; positive tones give 255.
    MapGraphics.setBright(level(st.toneCurrent[0]), level(st.toneCurrent[1]), level(st.toneCurrent[2]));
}
