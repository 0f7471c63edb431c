// The tileset's images, the draw priority of every chip and the three tile
// passes over the map, in normal and in image-tile mode.
#include <algorithm>
#include <mutex>
#include <utility>

#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawInternal.h"
#include "game/map/MapDrawing.h"
#include "game/map/StepMath.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

using namespace map_draw;
using map_math::Narrow;

namespace {

constexpr int32_t kGrid = TileGrid::kSize;
// A range of this many cells or more on one axis is cut down by ZoomAxis, which bounds the drawing
// work at a very small zoom.
constexpr int32_t kRangeCap = 150;

// Remainder with the sign of the divisor made non-negative.
int32_t Mod(int64_t v, int64_t m) {
    // A map without area gives 0 here instead of a division by zero. Looping maps rely on the wrap
    // of negative cells: column -1 on a map 20 wide becomes 19.
    if (m <= 0) return 0;
    int64_t r = v % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

// Reads one cell and gives 0 for a place outside the stored data. The column's own length is
// checked, so columns of unequal length do no harm. Zero is an ordinary base chip to the callers,
// not a mark for an empty cell.
int32_t RawTile(int32_t layer, int32_t x, int32_t y) {
    const TileLayer& l = CurrentMap.data.layers[static_cast<size_t>(layer)];
    if (x < 0 || static_cast<size_t>(x) >= l.size()) return 0;
    const std::vector<int32_t>& column = l[static_cast<size_t>(x)];
    return y < 0 || static_cast<size_t>(y) >= column.size() ? 0 : column[static_cast<size_t>(y)];
}

// An index outside the table has priority 0, so such a chip is drawn in pass 0. The 64-bit index
// lets callers add their offsets without overflow.
uint8_t PriorityAt(const std::vector<uint8_t>& table, int64_t k) {
    return k >= 0 && static_cast<uint64_t>(k) < table.size() ? table[static_cast<size_t>(k)] : 0;
}

// Draws graph at (x, y) with the given size, zoomed and scaled when needed.
void DrawCell(int32_t x, int32_t y, int32_t size, int32_t graph) {
    const int32_t s = Scale(), z = Zoom();
    if (s == 1 && z == 100) {
        MapGraphics.drawAt(x, y, graph, 1);
        return;
    }
    // Both edges of a cell are mapped separately rather than adding a zoomed size to the left
    // edge. The right edge of one cell therefore goes through the same calculation as the left
    // edge of its neighbour, and rounding opens no gap between them.
    const int64_t sx = int64_t{ZoomX()} * s, sy = int64_t{ZoomY()} * s;
    MapGraphics.drawStretched(ZoomPoint(int64_t{x} * s, sx, z), ZoomPoint(int64_t{y} * s, sy, z),
                              ZoomPoint((int64_t{x} + size) * s, sx, z), ZoomPoint((int64_t{y} + size) * s, sy, z),
                              graph, 1);
}

// One axis of the visible range (zoom form).
void ZoomAxis(int32_t t, int32_t z, int32_t c, int32_t screen, int32_t before, int32_t& lo, int32_t& hi) {
    // Needs t and z above 0, which both draw methods check first. Below 100 percent the margins
    // grow: z = 50 gives m = 2 and k = 6. With t = 32, c = 320 and screen = before = 640, a is -10
    // - 2 = -12 and b is 30 + 6 = 36, and the next test raises b to 39.
    const int64_t zc = std::min(z, 100);
    const int64_t m = 100 / zc, k = 300 / zc;
    int64_t a = ((int64_t{z} - 100) * c / t) / z - m;
    int64_t b = (c + (int64_t{screen} - c) * 100 / z) / t + k;
    // Adds m + 1 cells when the zoomed far edge does not pass the screen by at least 32 pixels.
    // The product of three values may exceed 64 bits, hence the wider type.
    if (int64_t{before} - static_cast<int64_t>((static_cast<__int128>(t) * z * b) / 100) + 32 >= 1) b += m + 1;
    if (b - a >= kRangeCap) {
        // An oversized range keeps its middle: -50 to 150 has its middle at 50 and becomes -25 to
        // 125, then 124 by the limit below. Counting the end cell, that is 150 cells.
        const int64_t mid = (a + b) / 2;
        a = mid - 75, b = mid + 75;
    }
    b = std::min(b, a + kRangeCap - 1);
    lo = Narrow(a), hi = Narrow(b);
}

// Fills the shared visible range in cells relative to the view's origin; x1 and y1 are exclusive
// for the full passes. gx and gy are added to a column or row to get its place in the progress
// grids.
void ComputeRange(bool imageMode) {
    TileVisibleRange& v = MapVisibleRange;
    const int32_t t = TileSize(), sw = DrawWidth(), sh = DrawHeight();
    if (!imageMode && RangeMode() == 0) {
        v.x0 = v.y0 = -1;
        v.gx = 1, v.gy = 2;
        // Rounds up and adds one cell for a partly scrolled tile. With t = 16 and a width of 640
        // this gives 41, and since 640 - 656 + 32 is 16, the next test makes it 42; with t = 32 it
        // stays at 21.
        v.x1 = (sw + t - 1) / t + 1;
        if (sw - v.x1 * t + 32 >= 1) ++v.x1;
        v.y1 = (sh + t - 1) / t + 1;
        if (sh - v.y1 * t + 32 >= 1) ++v.y1;
        return;
    }
    const int32_t z = Zoom();
    ZoomAxis(t, z, ZoomX(), sw, ScreenWidth, v.x0, v.x1);
    ZoomAxis(t, z, ZoomY(), sh, ScreenHeight, v.y0, v.y1);
    // An image tile is drawn at its own size from its cell's corner, so one that starts above the
    // screen can still reach down into it. This must come before gy is derived from y0.
    if (imageMode) v.y0 -= 10;
    // Columns start at grid column 0 wherever the zoom point lies.
    v.gx = -v.x0;
    // With y0 = -1 the offset is 2, so that row lands in grid row 1; with y0 = -12 it is 12 and
    // the first row lands in grid row 0. A sum of row and gy thus never falls below 0 within the
    // range.
    v.gy = std::max(-v.y0, 2);
}

bool RowInMap(int32_t ty, int32_t r) {
    const int64_t y = int64_t{ty} + r;
    return CurrentMap.loopVertical || (y >= 0 && y < CurrentMap.Height());
}

}  // namespace

namespace {

constexpr size_t kGridCells = size_t{TileGrid::kSize} * TileGrid::kSize;

// Storage of grids that have gone, every cell at its start value: enough for
// the scene's tileset and the one that replaces it. Plain data, so that it
// outlives every grid that may still give storage back at exit.
struct SpareGrid {
    // A slot with null cells is free. Otherwise it owns the block, and each cell in the block
    // holds fill.
    int32_t* cells;
    int32_t fill;
};
constinit SpareGrid spareGrids[6] = {};
std::mutex spareGridsLock;

// Hands over ownership of a block filled with fill. A spare block with the same fill needs no
// refilling, since the pool holds only blocks already reset; allocation and filling happen outside
// the lock.
int32_t* TakeGridCells(int32_t fill) {
    {
        std::lock_guard<std::mutex> hold(spareGridsLock);
        for (SpareGrid& spare : spareGrids)
            if (spare.cells != nullptr && spare.fill == fill) return std::exchange(spare.cells, nullptr);
    }
    int32_t* cells = new int32_t[kGridCells];
    std::fill_n(cells, kGridCells, fill);
    return cells;
}

// Takes ownership of the block. The caller must have put each cell back to fill, because
// TakeGridCells hands it out again without looking. When all six slots are taken, the block is
// freed.
void GiveGridCells(int32_t* cells, int32_t fill) {
    {
        std::lock_guard<std::mutex> hold(spareGridsLock);
        for (SpareGrid& spare : spareGrids)
            if (spare.cells == nullptr) {
                spare = {cells, fill};
                return;
            }
    }
    delete[] cells;
}

}  // namespace

TileGrid::TileGrid(int32_t fill) : cells_(TakeGridCells(fill)), fill_(fill) {}

// Starts from a clean block and copies only the rows between low_ and high_, as the others still
// hold the fill value. Copying a moved-from grid gives a usable empty one.
TileGrid::TileGrid(const TileGrid& other) : TileGrid(other.fill_) {
    if (other.cells_ == nullptr || other.low_ > other.high_) return;
    low_ = other.low_, high_ = other.high_;
    const size_t first = static_cast<size_t>(low_) * kSize, count = static_cast<size_t>(high_ - low_ + 1) * kSize;
    std::copy_n(other.cells_ + first, count, cells_ + first);
}

TileGrid::TileGrid(TileGrid&& other) noexcept
    : cells_(std::exchange(other.cells_, nullptr)), fill_(other.fill_), low_(other.low_), high_(other.high_) {
    // The empty range keeps Reset and the copy constructor away from the null cells of the
    // moved-from grid.
    other.low_ = kSize, other.high_ = -1;
}

// The argument is already a copy or a moved grid, so swapping is enough, also for self-assignment.
// The old block leaves with its own fill and row range, which the argument's destructor needs to
// reset it properly.
TileGrid& TileGrid::operator=(TileGrid other) noexcept {
    std::swap(cells_, other.cells_);
    std::swap(fill_, other.fill_);
    std::swap(low_, other.low_);
    std::swap(high_, other.high_);
    return *this;
}

TileGrid::~TileGrid() {
    if (cells_ == nullptr) return;
    // The block must be back at its fill value before it enters the pool, and this needs the row
    // range that Write recorded.
    Reset();
    GiveGridCells(cells_, fill_);
}

// Gives a row for writing and widens the touched range, even if nothing is then written. Cells
// changed by another way would escape Reset and keep old values. The row must lie in 0 to kSize -
// 1; it is not checked here.
int32_t* TileGrid::Write(int32_t row) {
    low_ = std::min(low_, row), high_ = std::max(high_, row);
    return cells_ + static_cast<size_t>(row) * kSize;
}

void TileGrid::Reset() {
    if (low_ <= high_)
        std::fill(cells_ + static_cast<size_t>(low_) * kSize, cells_ + static_cast<size_t>(high_ + 1) * kSize, fill_);
    // An empty range is kSize to -1, so that the next Write sets both ends to its own row through
    // min and max.
    low_ = kSize, high_ = -1;
}

// Sets the autotile arrays before loading, because LoadImages leaves them untouched in image-tile
// mode while GetTileInfo still reads the frame counts.
TilesetGraphics::TilesetGraphics() {
    std::fill(std::begin(autotileImages), std::end(autotileImages), -1);
    std::fill(std::begin(autotileFrames), std::end(autotileFrames), 0);
    std::fill(std::begin(autotilePresent), std::end(autotilePresent), 0);
    priorities.assign(CurrentMap.chipAttributes.size(), 0);
    BuildDrawPriorities();
}

// Loads the graphics for the current chip mode. In normal mode handle 0 of an entry is the whole
// image, used to measure it, and the pieces start at 1. A wrong size is reported, but loading goes
// on.
void TilesetGraphics::LoadImages() {
    const int32_t t = TileSize();
    if (CurrentMap.ChipMode() != 1) {
        // The name is kept so that DrawLayers can tell when the map has changed its tileset and
        // load again.
        baseImageName = CurrentMap.baseImageName;
        for (int i = 0; i < 31; ++i) autotileNames[i] = CurrentMap.autotileImageNames[static_cast<size_t>(i)];
        baseImage = -1;
        if (!baseImageName.empty()) {
            baseImage = LoadEntry(t, t, 1, baseImageName);
            int32_t w = 0, h = 0;
            if (baseImage != -1) GraphSize((*Handles(baseImage))[0], w, h);
            if (baseImage != -1 && w != 8 * t)
                ShowErrorMessage(
                    FormatMessageText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル", 8 * t, w),
                    GetMessageText("このままでは強制終了の可能性があります。"),
                    GetMessageText("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
        for (int i = 0; i < 31; ++i) {
            autotilePresent[i] = autotileNames[i].empty() ? 0 : 1;
            autotileImages[i] = -1;
            autotileFrames[i] = 0;
            if (!autotilePresent[i]) continue;
            // Autotiles are cut into quarters of a tile, since each corner of a cell chooses its
            // own shape. The image holds five shapes below each other and one animation frame per
            // tile of width: 96 pixels at t = 32 are 3 frames.
            autotileImages[i] = LoadEntry(t / 2, t / 2, 1, autotileNames[i]);
            if (autotileImages[i] == -1) continue;
            int32_t w = 0, h = 0;
            GraphSize((*Handles(autotileImages[i]))[0], w, h);
            autotileFrames[i] = t > 0 ? w / t : 0;
            if (w < t || h < 5 * t)
                ShowErrorMessage(FormatMessageText("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)",
                                                   autotileNames[i].c_str(), w, h, t, 5 * t),
                                 GetMessageText("このままでは強制終了の可能性があります。"),
                                 GetMessageText("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
        return;
    }
    const size_t n = GameScreenState.mapImageTiles.size();
    imageFirstHandles.assign(n, 0);
    imageFrameHandles.assign(n, {});
    for (size_t k = 0; k < n; ++k) {
        ImageTileEntry& e = GameScreenState.mapImageTiles[k];
        // Both counts are raised to at least 1 in the screen state itself, before frames is used
        // to cut the image.
        e.frames = std::max(e.frames, 1);
        e.framesPerStep = std::max(e.framesPerStep, 1);
        if (e.name.empty()) continue;
        const int32_t entry = LoadEntry(1, e.frames, 0, e.name);
        const std::vector<int32_t>* h = Handles(entry);
        if (h == nullptr || h->empty()) continue;
        // A first handle left at 0 marks an entry without an image, which DrawImageRow skips. The
        // frame handles are stored without the whole image, so frame 0 is at index 0.
        imageFirstHandles[k] = (*h)[0];
        imageFrameHandles[k].assign(h->begin() + 1, h->end());
        int32_t w = 0, fh = 0;
        if (h->size() > 1) GraphSize((*h)[1], w, fh);
        // Width and height share one number: a frame of 64 x 96 is stored as 640096, and
        // DrawImageRow takes it apart again with 10000.
        e.size = Narrow(int64_t{w} * 10000 + fh);
    }
}

// Reloads the images and turns chip attributes into the first pass that may draw each chip. Bit
// 0x10 is tested first, so 0x110 gives 2 and not 1. In normal mode autotiles use the indices up to
// 31 and base chip n uses n + 32.
void TilesetGraphics::BuildDrawPriorities() {
    LoadImages();
    const std::vector<int32_t>& attributes = CurrentMap.chipAttributes;
    if (priorities.size() < attributes.size()) priorities.resize(attributes.size(), 0);
    for (size_t c = 0; c < attributes.size(); ++c)
        priorities[c] = (attributes[c] & 0x10) ? 2 : (attributes[c] & 0x100) ? 1 : 0;
}

// Passes 0 and 2 walk the visible rows, while pass 1 draws the one map row given, so that other
// things can be drawn between rows. Pass 0 must run first in a frame: it applies the shake to the
// origin in place and clears the progress that the later passes continue from.
void TilesetGraphics::DrawLayers(int32_t pass, int32_t row) {
    if (GameMaskScreen.maskScreenOn) {
        if (MapLayersMasked == 0 || MapLayersMasked == -1) MapGraphics.setMaskScreen(0);
        else if (MapLayersMasked == 1) MapGraphics.setMaskScreen(1);
    }
    if (CurrentMap.ChipMode() == 1) {
        DrawImageLayers(pass, row);
        return;
    }
    // The comparison stands after the image-tile branch, so a changed base name causes a reload in
    // normal mode only.
    if (baseImageName != CurrentMap.baseImageName) BuildDrawPriorities();
    if (Zoom() <= 0) return;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height(), t = TileSize();
    // A map of no area has no tiles to draw.
    if (w < 1 || h < 1 || t <= 0) return;
    const int32_t n = HandleCount(baseImage);
    CurrentTilesetGraphics = this;
    const int64_t mapHeight = int64_t{h} * t;
    if (pass == 0) {
        // Brings the origin into the map's height before the shake is taken off: -100 on a map 640
        // pixels high becomes 540. The shake can make it negative again.
        int64_t y = originY;
        if (y < 0) y += mapHeight;
        y %= mapHeight;
        originX = Narrow(int64_t{originX} - CurrentMap.shakeOffsetX);
        originY = Narrow(y - CurrentMap.shakeOffsetY);
        layerProgress.Reset();
    } else {
        originY = static_cast<int32_t>(originY % mapHeight);
    }
    // One animation step lasts 20 counts: a counter of 50 gives step 2.
    animationStep = CurrentMap.frameCounter / 20;
    MapGraphics.setBlend(0, 255);
    // The range is worked out only while x0 holds the unset mark. After a change of zoom or screen
    // size the mark has to be put back, or the old range stays in use.
    if (MapVisibleRange.x0 == kRangeUnset) ComputeRange(false);
    const TileVisibleRange& v = MapVisibleRange;
    if (v.y0 >= v.y1) return;
    // Division cuts toward zero, so a slightly negative origin keeps tile 0 with a negative
    // remainder: -10 at t = 32 gives tx = 0 and rx = -10. Column 0 then starts at 10, and column
    // -1 at -22 fills the gap.
    const int32_t tx = originX / t, ty = originY / t, rx = originX % t, ry = originY % t;
    if (pass == 1) {
        int32_t tyRow = ty;
        if (originY < 0 && int64_t{originY} + CurrentMap.shakeOffsetY < 0)
            tyRow = static_cast<int32_t>((originY + mapHeight) / t);
        const int64_t r = int64_t{row} - tyRow;
        // Row y1 itself is accepted here, one row more than the full passes draw.
        if (r > v.y1 || !RowInMap(ty, static_cast<int32_t>(r)) || r + v.gy < 0 || r + v.gy >= kGrid) return;
        DrawRow(pass, static_cast<int32_t>(r), tx, ty, rx, ry, n);
        return;
    }
    for (int32_t r = v.y0; r < v.y1; ++r) {
        if (!RowInMap(ty, r)) continue;
        // Rows only rise, so once one lies past the grid the rest do too, and the loop can end.
        if (r + v.gy < 0 || r + v.gy >= kGrid) break;
        DrawRow(pass, r, tx, ty, rx, ry, n);
    }
}

// Draws what is due in this pass for one row. Each cell's progress holds the last layer dealt
// with, so a later pass goes on at the next layer and draws none twice.
void TilesetGraphics::DrawRow(int32_t pass, int32_t r, int32_t tx, int32_t ty, int32_t rx, int32_t ry,
                              int32_t handleCount) {
    const TileVisibleRange& v = MapVisibleRange;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height(), t = TileSize();
    const std::vector<int32_t>* base = Handles(baseImage);
    const int32_t y = Narrow(int64_t{r} * t - ry);
    const int32_t mapY = Mod(int64_t{ty} + r, h);
    int32_t* progressRow = layerProgress.Write(r + v.gy);
    for (int32_t c = v.x0; c < v.x1; ++c) {
        const int32_t gc = c + v.gx;
        if (gc < 0 || gc >= kGrid) continue;
        int32_t& progress = progressRow[gc];
        if (!CurrentMap.loopHorizontal && (int64_t{tx} + c < 0 || int64_t{tx} + c >= w)) continue;
        const int32_t mapX = Mod(int64_t{tx} + c, w);
        const int32_t x = Narrow(int64_t{c} * t - rx);
        for (int32_t l = progress + 1; l <= 2; ++l) {
            const int32_t value = RawTile(l, mapX, mapY);
            if (value >= 100000) {
                // The part above 100000 names the autotile and the last four digits its corner
                // shapes: 203140 is k = 1, image slot 0, with corners 3, 1, 4 and 0. A value of
                // 100000 gives k = 0 and shows nothing.
                const int32_t k = value / 100000 - 1;
                // Stops the cell instead of skipping the layer. If layer 1 waits for pass 2, layer
                // 2 waits with it even at priority 0; drawn now, it would end up underneath layer
                // 1.
                if (PriorityAt(priorities, k) > pass) break;
                if (k == 0 || k > 31 || !autotilePresent[k - 1]) continue;
                // Set before the image is looked up, so a tile without a usable image also counts
                // as dealt with.
                progress = l;
                const int32_t entry = autotileImages[k - 1];
                const int32_t frames = autotileFrames[k - 1];
                const std::vector<int32_t>* quarters = Handles(entry);
                // An image narrower than a tile has no frame to show.
                if (quarters == nullptr || frames <= 0) continue;
                const int32_t a = animationStep % frames;
                const int32_t digits[4] = {(value % 100000) / 1000 % 10, value % 1000 / 100, value % 100 / 10,
                                           value % 10};
                // The corners run top left, top right, bottom left, bottom right; the low bit of q
                // is the column and the high bit the row.
                for (int q = 0; q < 4; ++q) {
                    const int32_t d = digits[q], qx = q & 1, qy = q >> 1;
                    if (d > 4) continue;
                    // Each shape takes two rows of quarters, and each row has two quarters per
                    // frame. Shape 3, lower left, frame 1 of 3 gives (6 + 1) * 6 + 2 + 0 + 1 = 45.
                    // The final 1 steps over the whole image, and an image too short for the index
                    // leaves the corner undrawn.
                    const int64_t handle = (int64_t{2} * d + qy) * 2 * frames + 2 * a + qx + 1;
                    if (handle >= static_cast<int64_t>(quarters->size())) continue;
                    DrawCell(x + qx * (t / 2), y + qy * (t / 2), t / 2, (*quarters)[static_cast<size_t>(handle)]);
                }
                continue;
            }
            if (value < 0) {
                // The message names the unwrapped cell, so on a looping map its coordinates may
                // lie outside the map.
                ShowErrorMessage(GetMessageText("【エラー】"),
                                 GetMessageText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                                 FormatMessageText("\u3000=>\u3000タイルID %d \u3000座標(レイヤー%d X:%d Y:%d)", value, l + 1,
                                                   Narrow(int64_t{tx} + c), Narrow(int64_t{ty} + r)));
                MapDrawExit(1);
                return;
            }
            // The value is at least 0 here, so a count of 0 or 1 skips each base chip before base
            // is dereferenced.
            if (value + 1 >= handleCount) continue;
            if (PriorityAt(priorities, int64_t{value} + 32) > pass) break;
            progress = l;
            DrawCell(x, y, t, (*base)[static_cast<size_t>(value) + 1]);
        }
    }
}

// Stores for each visible column the next one worth drawing, working from right to left. With 6
// columns of which 2 and 5 hold tiles, the line reads 2, 2, 2, 5, 5, 5; columns after the last
// tile hold the length, which ends the row.
void TilesetGraphics::BuildSkipGrid(int32_t tx, int32_t ty) {
    const TileVisibleRange& v = MapVisibleRange;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height();
    const int32_t length = std::clamp(v.x1 - v.x0, 0, kGrid);
    // Through row y1: the character pass draws that row too.
    for (int32_t r = v.y0; r <= v.y1; ++r) {
        const int32_t gr = r + v.gy;
        if (gr < 0 || gr >= kGrid) continue;
        int32_t* line = imageSkip.Write(gr);
        const int32_t mapY = Mod(int64_t{ty} + r, h);
        int32_t next = length;
        for (int32_t i = length - 1; i >= 0; --i) {
            const int32_t mapX = Mod(int64_t{tx} + v.x0 + i, w);
            bool empty = true;
            for (int32_t l = 0; l < 3 && empty; ++l) {
                const int32_t value = RawTile(l, mapX, mapY);
                // A column is empty only if all three layers hold values from 100000 to 199999.
                // Zero is a base chip and counts as filled.
                empty = value >= 100000 && value < 200000;
            }
            if (!empty) next = i;
            line[i] = next;  // the first non-empty column at or after i
        }
    }
    skipKey_[0] = tx, skipKey_[1] = ty, skipKey_[2] = v.x0, skipKey_[3] = v.x1, skipKey_[4] = v.y0, skipKey_[5] = v.y1;
}

// The image-tile counterpart of the normal passes, with the same order of calls and its own
// progress grid. Pass 0 must also come first because it brings the skip grid up to date for the
// rows drawn later.
void TilesetGraphics::DrawImageLayers(int32_t pass, int32_t row) {
    if (Zoom() <= 0) return;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height(), t = TileSize();
    if (w < 1 || h < 1 || t <= 0) return;
    CurrentTilesetGraphics = this;
    if (pass == 0) {
        originX = Narrow(int64_t{originX} - CurrentMap.shakeOffsetX);
        originY = Narrow(int64_t{originY} - CurrentMap.shakeOffsetY);
        imageProgress.Reset();
    }
    animationStep = CurrentMap.frameCounter / 20;
    MapGraphics.setBlend(0, 255);
    if (MapVisibleRange.x0 == kRangeUnset) ComputeRange(true);
    const TileVisibleRange& v = MapVisibleRange;
    if (v.y0 >= v.y1) return;
    const int32_t tx = originX / t, ty = originY / t, rx = originX % t, ry = originY % t;
    if (pass == 0) {
        const int32_t key[6] = {tx, ty, v.x0, v.x1, v.y0, v.y1};
        // The key covers the view's tile position and range but no tile values. A change to the
        // map's tiles under an unmoved view therefore needs the flag raised, or new tiles may be
        // skipped.
        if (TileImageRebuildFlag || !std::equal(key, key + 6, skipKey_)) BuildSkipGrid(tx, ty);
        TileImageRebuildFlag = 0;
    }
    if (pass == 1) {
        int32_t tyRow = ty;
        if (originY < 0 && int64_t{originY} + CurrentMap.shakeOffsetY < 0)
            tyRow = static_cast<int32_t>((int64_t{originY} + int64_t{h} * t) / t);
        const int64_t r = int64_t{row} - tyRow;
        if (r > v.y1 || !RowInMap(ty, static_cast<int32_t>(r)) || r + v.gy < 0 || r + v.gy >= kGrid) return;
        DrawImageRow(pass, static_cast<int32_t>(r), tx, ty, rx, ry);
        return;
    }
    for (int32_t r = v.y0; r < v.y1; ++r) {
        if (!RowInMap(ty, r)) continue;
        if (r + v.gy < 0 || r + v.gy >= kGrid) break;
        DrawImageRow(pass, r, tx, ty, rx, ry);
    }
}

void TilesetGraphics::DrawImageRow(int32_t pass, int32_t r, int32_t tx, int32_t ty, int32_t rx, int32_t ry) {
    const TileVisibleRange& v = MapVisibleRange;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height(), t = TileSize();
    const int32_t s = Scale(), z = Zoom();
    const int32_t length = std::clamp(v.x1 - v.x0, 0, kGrid);
    const int32_t gr = r + v.gy;
    // The skip line is indexed from the left end of the range, not by grid column, and must have
    // been built for this same view.
    const int32_t* skip = imageSkip.Read(gr);
    int32_t* progressRow = imageProgress.Write(gr);
    const int32_t mapY = Mod(int64_t{ty} + r, h);
    const int64_t count = static_cast<int64_t>(imageFirstHandles.size());
    // Each step moves right, whatever the grid holds.
    for (int32_t i = skip[0]; i < length; i = i + 1 < length ? std::max(skip[i + 1], i + 1) : length) {
        const int32_t c = v.x0 + i;
        const int32_t gc = c + v.gx;
        if (gc < 0 || gc >= kGrid) continue;
        int32_t& progress = progressRow[gc];
        const int32_t mapX = Mod(int64_t{tx} + c, w);
        for (int32_t l = progress + 1; l <= 2; ++l) {
            const int32_t value = RawTile(l, mapX, mapY);
            if (value == 100000 || value == 104444) continue;
            // Autotile values map to their leading number and base chips follow from 33: 300000 is
            // entry 3 and chip 0 is entry 33.
            const int64_t k = value >= 100000 ? value / 100000 : int64_t{value} + 33;
            // A negative image index names no image.
            if (k < 0 || k >= count || imageFirstHandles[static_cast<size_t>(k)] == 0) continue;
            if (PriorityAt(priorities, k + 1) > pass) break;
            progress = l;
            const ImageTileEntry& e = GameScreenState.mapImageTiles[static_cast<size_t>(k)];
            const std::vector<int32_t>& frames = imageFrameHandles[static_cast<size_t>(k)];
            if (frames.empty()) continue;
            // With 8 counts per step and 4 frames, a counter of 50 gives 6 % 4 = 2. The lower
            // limits keep both divisors above zero, and the next test covers an image that has
            // fewer handles than frames.
            const int32_t f = (CurrentMap.frameCounter / std::max(e.framesPerStep, 1)) % std::max(e.frames, 1);
            if (static_cast<size_t>(f) >= frames.size()) continue;
            const int64_t px = int64_t{c} * t - rx, py = int64_t{r} * t - ry;
            if (s == 1 && z == 100) {
                MapGraphics.drawAt(Narrow(e.offsetX + px), Narrow(e.offsetY + py), frames[static_cast<size_t>(f)], 1);
                continue;
            }
            const double fw = e.size / 10000, fh = e.size % 10000;
            // Moves a point away from or toward the zoom centre, which itself stays in place: at z
            // = 150 with the centre at 300, the point 100 goes to 0.
            auto map = [z](double p, double sc) { return p + (p - sc) * (z - 100) / 100.0; };
            const double sx = double{1} * ZoomX() * s, sy = double{1} * ZoomY() * s;
            MapGraphics.drawStretchedF(static_cast<float>(map(e.offsetX + px * s, sx)),
                                       static_cast<float>(map(e.offsetY + py * s, sy)),
                                       static_cast<float>(map(e.offsetX + (px + fw) * s, sx)),
                                       static_cast<float>(map(e.offsetY + (py + fh) * s, sy)),
                                       frames[static_cast<size_t>(f)], 1);
        }
    }
}

// Answers questions about one quarter of a cell, with x and y counted in half tiles: x = 5 is
// column 2, right half. Positions wrap around the map on both axes. Kind 5 returns the chip as
// given, and other kinds outside 0 to 4 return themselves.
int32_t TilesetGraphics::GetTileInfo(int32_t kind, int32_t chip, int32_t x, int32_t y, int32_t layer,
                                     int32_t flag) const {
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height();
    if (kind == 5) return chip;
    if (kind < 0 || kind > 4) return kind;
    if (layer < 0 || layer > 2) return -1;
    int32_t value = 0;
    if (w > 0 && h > 0) value = RawTile(layer, Mod(x, 2 * int64_t{w}) / 2, Mod(y, 2 * int64_t{h}) / 2);
    const int32_t k = value / 100000 - 1;
    // Base chips and the empty autotile have 0 frames, which the cases below treat as not
    // animated.
    const int32_t frames = value >= 100000 && k >= 1 && k <= 31 ? autotileFrames[k - 1] : 0;
    const int32_t qx = Mod(x, 2), qy = Mod(y, 2);
    // Picks the corner's digit by the same order DrawRow uses: for 203140 the upper right corner
    // gives 3140 / 100 % 10 = 1.
    const int32_t digit = (value % 10000) / (qy == 0 ? (qx == 0 ? 1000 : 100) : (qx == 0 ? 10 : 1)) % 10;
    switch (kind) {
    // Shapes are reported counting from 1. Without the flag all four come at once: 3140 becomes
    // 4251.
    case 0: return flag ? digit + 1 : value % 10000 + 1111;
    case 1: return animationStep % std::max(frames, 1) + 1;
    case 2: return frames;
    case 3:
        if (!flag || frames <= 0) return -1;
        // The same formula as in DrawRow, so the result is the index of the quarter's handle,
        // using the animation step set by the latest draw.
        return Narrow((int64_t{2} * digit + qy) * 2 * frames + 2 * (animationStep % frames) + qx + 1);
    // The length of a whole animation in counter units, matching the 20 counts per step: 3 frames
    // give 60.
    default: return Narrow(int64_t{frames} * 20);
    }
}
