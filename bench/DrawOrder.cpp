// Building and walking the character draw order of a 500 x 500 map with 1,000
// events, against std::stable_sort of the same codes by row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/shell/FrameUpdate.h"

namespace {

// Times the game's own CharacterDrawOrder against a general sort on one fixed set of characters.
// Both sides visit every code in draw order and add the codes up, so that the walk counts and
// cannot be optimised away. The characters are made before timing; building the order, or filling
// and sorting the rows, is inside it.
constexpr int32_t kTile = 32;
constexpr int32_t kMapRows = 500;
constexpr int32_t kEvents = 1000;

std::vector<DrawOrderCharacter> Characters() {
    std::vector<DrawOrderCharacter> out;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < kEvents; ++i) {
        seed = seed * 214013 + 2531011;
        // Spreads the events over the map's 500 * 32 = 16000 pixels; event 0 gets 10162. The fixed
        // seed gives both benchmarks the same set.
        const int32_t z = static_cast<int32_t>((seed >> 8) % (kMapRows * kTile));
        out.push_back({i, static_cast<int32_t>(i % 3), z, kTile, false});
    }
    out.push_back({kDrawPlayer, 1, 240, 0, true});
    return out;
}

DrawOrderLayout Layout() {
    DrawOrderLayout l;
    l.tileSize = kTile;
    l.rowHeight = DrawOrderRowHeight(kTile);
    l.screenHeight = 480;
    l.mapHeight = kMapRows;
    return l;
}

void BM_DrawOrderBuildAndWalk(benchmark::State& state) {
    const std::vector<DrawOrderCharacter> characters = Characters();
    CharacterDrawOrder order;
    for (auto _ : state) {
        order.Build(Layout(), characters);
        int64_t sum = 0;
        for (int32_t code = order.Next(0); code != kDrawEnd; code = order.Next(0)) sum += code;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DrawOrderBuildAndWalk);

void BM_StableSortByRow(benchmark::State& state) {
    const std::vector<DrawOrderCharacter> characters = Characters();
    const int32_t rowHeight = DrawOrderRowHeight(kTile);
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (auto _ : state) {
        rows.clear();
        // The list outweighs any row, as rows stay below 16000: list 2, row 317 gives 2000317.
        // Equal keys keep their input order.
        for (const DrawOrderCharacter& c : characters) rows.emplace_back(c.list * 1000000 + c.screenZ / rowHeight, c.code);
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        int64_t sum = 0;
        for (const auto& r : rows) sum += r.second;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StableSortByRow);

}  // namespace
