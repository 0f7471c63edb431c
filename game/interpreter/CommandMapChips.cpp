// Chip setting (240), tileset change (241) and map chip setting (242): the
// current map's tileset and tiles change without loading another map.
#include "game/interpreter/CommandMapChips.h"

#include <algorithm>
#include <cstdint>

#include "game/data/BasicData.h"
#include "game/data/Tileset.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/SystemState.h"

namespace {

// Version of the editor that made the data (number setting 15).
int32_t DataVersion() {
    // A settings list too short for this entry counts as version 0, which CommandChip treats as
    // older than 230.
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

int32_t SystemValue(int32_t index) { return GameVariables ? GameVariables->GetSystemValue(index) : 0; }

// A chip number of the command: one written in the command is converted;
// one from a variable skips the 16 slots older editors did not count.
int32_t CommandChip(Game_Interpreter& in, int32_t stored) {
    int32_t c = in.ReadVariable(stored);
    // Stored values from 1000000 up are the ones read through a variable; smaller ones are the
    // chip number itself.
    if (stored < 1000000) return ConvertChipNumber(c);
    // In data of version 220, 20 becomes 36 while 5 stays 5. From version 230 on, both stay as
    // they are.
    if (DataVersion() < 230 && c >= 16) c += 16;
    return c;
}

// Digit of one quarter from its vertical, horizontal and diagonal neighbour.
int32_t QuarterDigit(bool vertical, bool horizontal, bool diagonal) {
    // The diagonal matters only when both sides join: 0 is neither side, 1 vertical only, 2
    // horizontal only, 3 both without the diagonal, 4 all three.
    if (!vertical && !horizontal) return 0;
    if (!horizontal) return 1;
    if (!vertical) return 2;
    return diagonal ? 4 : 3;
}

// The cell of a layer, or null where the layer holds none.
int32_t* Cell(TileLayer& layer, int32_t x, int32_t y) {
    // Layers are indexed by x first. Negative values are refused before the casts, which would
    // turn them into huge indices, and each column's own length is checked.
    if (x < 0 || y < 0 || static_cast<size_t>(x) >= layer.size()) return nullptr;
    std::vector<int32_t>& column = layer[static_cast<size_t>(x)];
    return static_cast<size_t>(y) < column.size() ? &column[static_cast<size_t>(y)] : nullptr;
}

}  // namespace

int32_t ComputeAutotileShape(const uint8_t flags[9]) {
    const bool upLeft = flags[0], up = flags[1], upRight = flags[2], left = flags[3], right = flags[5];
    const bool downLeft = flags[6], down = flags[7], downRight = flags[8];
    // If only up, left and up-left join, the quarters are 4, 1, 2 and 0, so the code is 4120. With
    // every neighbour joined it is 4444.
    return 1000 * QuarterDigit(up, left, upLeft) + 100 * QuarterDigit(up, right, upRight) +
           10 * QuarterDigit(down, left, downLeft) + QuarterDigit(down, right, downRight);
}

bool Game_Interpreter::CommandChangeChipSetting() {
    Game_Map& map = CurrentMap;
    const int32_t stored = Argument(1);
    // This value stands for no chip: it puts back the whole attribute table, undoing all single
    // changes since the tileset was set.
    if (stored == -1000000) {
        map.chipAttributes = map.initialChipAttributes;
    } else {
        int32_t c = CommandChip(*this, stored);
        if (SystemValue(121) == 1) c += 1;
        if (c >= 0 && static_cast<size_t>(c) < map.chipAttributes.size())
            map.chipAttributes[static_cast<size_t>(c)] = Argument(2);
    }
    // Requested even when the chip number was out of range and nothing changed.
    GameSystemState.passageRebuildRequest = 1;
    return true;
}

bool Game_Interpreter::CommandChangeTileset() {
    Game_Map& map = CurrentMap;
    const int32_t t = ReadVariable(Argument(1));
    // An unknown tileset number leaves the map as it is and raises none of the requests below.
    if (t < 0 || static_cast<size_t>(t) >= map.tilesets.size()) return true;
    map.tileset = map.tilesets[static_cast<size_t>(t)];
    const std::vector<std::string>& images = map.tileset.imageNames;
    map.baseImageName = images.empty() ? std::string() : images[0];
    // Image 0 is the base image and images 1 to 31 are the autotiles. Missing entries are blanked
    // so that no name of the previous tileset remains.
    for (size_t i = 0; i < 31; ++i) map.autotileImageNames[i] = i + 1 < images.size() ? images[i + 1] : std::string();
    map.chipAttributes = map.tileset.chipFlags;
    // The restore copy must follow the new tileset, or a later chip setting reset would bring back
    // the old tileset's attributes.
    map.initialChipAttributes = map.chipAttributes;
    map.terrainTags = map.tileset.chipTags;
    GameSystemState.spriteReloadRequest = 1;
    if (SystemValue(121) == 1) TileImageRebuildFlag = 1;
    GameSystemState.passageRebuildRequest = 1;
    return true;
}

// Works in two passes: fill the rectangle, then reshape autotiles along its edge. The fill has to
// be complete first, because a shape depends on the chip numbers of all eight neighbours.
bool Game_Interpreter::CommandSetMapChips() {
    Game_Map& map = CurrentMap;
    const int32_t layerNumber = ReadVariable(Argument(1));
    const int32_t x = ReadVariable(Argument(2));
    const int32_t y = ReadVariable(Argument(3));
    const int32_t width = ReadVariable(Argument(4));
    const int32_t height = ReadVariable(Argument(5));
    const int32_t chip = CommandChip(*this, Argument(6));
    const int32_t mapWidth = map.Width(), mapHeight = map.Height();
    // The starting cell must lie on the map, whereas a rectangle that runs past the right or
    // bottom edge is merely clipped below.
    if (layerNumber < 1 || layerNumber > 3 || chip < 0 || static_cast<size_t>(chip) >= map.chipAttributes.size() ||
        x < 0 || x >= mapWidth || y < 0 || y >= mapHeight)
        return true;
    TileLayer& layer = map.data.layers[static_cast<size_t>(layerNumber - 1)];
    const int32_t w = std::min(width, mapWidth - x), h = std::min(height, mapHeight - y);
    // Chips below 32 are autotiles, stored as (chip + 1) * 100000 plus the fully joined shape
    // 4444: chip 3 becomes 404444. Others are stored less 32, so chip 40 becomes 8.
    const int32_t value = chip < 32 ? chip * 100000 + 104444 : chip - 32;
    for (int32_t cx = x; cx < x + w; ++cx)
        for (int32_t cy = y; cy < y + h; ++cy)
            if (int32_t* cell = Cell(layer, cx, cy)) *cell = value;

    // Autotiles on the rectangle's border and the ring around it take the
    // shape their neighbours give them; cells beyond the map join.
    const int64_t right = std::min<int64_t>(mapWidth, int64_t{x} + w + 1);
    const int64_t bottom = std::min<int64_t>(mapHeight, int64_t{y} + h + 1);
    for (int32_t cx = std::max(x - 1, 0); cx < right; ++cx)
        for (int32_t cy = std::max(y - 1, 0); cy < bottom; ++cy) {
            // Cells strictly inside have only filled neighbours, so the 4444 written above already
            // fits. For x = 10 and width 5, columns 11 to 13 are skipped in the inner rows.
            if (x < cx && int64_t{cx} < int64_t{x} + w - 1 && y < cy && int64_t{cy} < int64_t{y} + h - 1) continue;
            int32_t* cell = Cell(layer, cx, cy);
            if (cell == nullptr) continue;
            const int32_t n = *cell / 100000;
            // Plain chips give 0 and the first autotile gives 1; neither is reshaped.
            if (n < 2) continue;
            uint8_t flags[9];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = cx + dx, ny = cy + dy;
                    bool joins = true;
                    if (nx >= 0 && nx < mapWidth && ny >= 0 && ny < mapHeight) {
                        const int32_t* other = Cell(layer, nx, ny);
                        // Only the number above the shape digits is compared. Reshaping keeps that
                        // number, so the order in which cells are visited does not affect the
                        // result. A cell the layer lacks within the map does not join.
                        joins = other != nullptr && *other / 100000 == n && *other >= 0;
                    }
                    flags[(dy + 1) * 3 + dx + 1] = joins ? 1 : 0;
                }
            *cell = n * 100000 + ComputeAutotileShape(flags);
        }
    if (map.ChipMode() == 1) TileImageRebuildFlag = 1;
    return true;
}

void RegisterMapChipCommands() {
    using C = EventCommandCode;
    RegisterCommandHandler(static_cast<int32_t>(C::ChipSetting), &Game_Interpreter::CommandChangeChipSetting,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::ChangeTileset), &Game_Interpreter::CommandChangeTileset,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::SetMapChips), &Game_Interpreter::CommandSetMapChips,
                           CommandAfter::ReturnResult);
}
