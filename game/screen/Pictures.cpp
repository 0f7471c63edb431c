// The picture list: lookup, save section, per-frame update, layer drawing,
// reloading after the graphics were lost, and the show ranges.
#include "game/screen/Pictures.h"

#include <algorithm>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/base/ErrorReport.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

PictureList GamePictures;


namespace {

bool IsKeyword(const std::string& name) { return !name.empty() && name[0] == '<'; }

void DeleteGraphs(const std::vector<int32_t>& graphs) {
    for (int32_t g : graphs) VoDov::DeleteGraphHandle(g);
}

}  // namespace

// ---- the list

void PictureList::Clear(bool withCache) {
    records.clear();
    indexedCount = 0;
    std::fill(std::begin(index), std::end(index), 0);
    spare = 0;
    if (!withCache) return;
    PictureGraphicCache& cache = GamePictureGraphicCache;
    for (size_t i = 0; i < cache.Size(); ++i) {
        // Capture graphs belong to the screen state.
        if (!IsKeyword(cache.names[i])) VoDov::DeleteGraphHandle(cache.baseGraphs[i]);
        DeleteGraphs(cache.patternGraphs[i]);
    }
    cache = PictureGraphicCache();
}

void PictureList::FindPictureIndex(int32_t number, int32_t& position) const {
    position = 0;
    for (int32_t j = 0; j < 31; ++j) {
        if (index[j] >= number) break;
        position = static_cast<int32_t>(int64_t{indexedCount} * (j + 1) / 32);
    }
    position = std::clamp(position, 0, static_cast<int32_t>(records.size()));
    while (position < static_cast<int32_t>(records.size()) && records[static_cast<size_t>(position)].number < number)
        ++position;
}

int32_t PictureList::FindPictureIndex(int32_t number) const {
    int32_t position = 0;
    FindPictureIndex(number, position);
    return position;
}

void PictureList::RebuildPictureIndex() {
    indexedCount = static_cast<int32_t>(records.size());
    if (indexedCount <= 0) return;
    for (int32_t j = 0; j < 31; ++j)
        index[j] = records[static_cast<size_t>(int64_t{indexedCount} * (j + 1) / 32)].number;
}

PictureRecord* PictureList::Find(int32_t number) {
    const int32_t at = FindPictureIndex(number);
    if (at >= static_cast<int32_t>(records.size()) || records[static_cast<size_t>(at)].number != number)
        return nullptr;
    return &records[static_cast<size_t>(at)];
}

const PictureRecord* PictureList::Find(int32_t number) const { return const_cast<PictureList*>(this)->Find(number); }

bool PictureList::ReadPictureListFromSave(SaveBuffer& save, bool loadGraphics) {
    int16_t count;
    if (!save.ReadInt16(count)) return false;
    if (count < 0) return false;
    // Each record takes some bytes: a count past them cannot be right.
    if (!save.CountFits(count, kSmallestPictureSection)) return false;
    records.resize(static_cast<size_t>(count));
    for (PictureRecord& p : records) ReadPictureFromSave(p, save, loadGraphics);
    records.erase(std::remove_if(records.begin(), records.end(), [](const PictureRecord& p) { return p.removed; }),
                  records.end());
    RebuildPictureIndex();
    return true;
}

bool WritePictureListToSave(const PictureList& pictures, SaveBuffer& save) {
    // The count is 16 bits: a longer list would be read back as a wrapped
    // count and the rest of the file taken for pictures, so it is not saved.
    if (pictures.records.size() > 32767) return false;
    save.WriteInt16(static_cast<int16_t>(pictures.records.size()));
    for (const PictureRecord& p : pictures.records) WritePictureToSave(p, save);
    return true;
}

bool ReadPictureListFromSave(PictureList& pictures, SaveBuffer& save, bool loadGraphics) {
    return pictures.ReadPictureListFromSave(save, loadGraphics);
}

// ---- per frame

void UpdatePictures() {
    std::vector<PictureRecord>& records = GamePictures.records;
    // Erased pictures leave in runs, so that many ending together cost one
    // move of the rest.
    size_t i = 0;
    size_t runStart = SIZE_MAX;
    while (i < records.size()) {
        ProcessPictureQueue(records[i]);
        const bool deletable = records[i].removed && records[i].queuedCommands.empty();
        if (deletable) {
            if (runStart == SIZE_MAX) runStart = i;
            ++i;
        } else if (runStart != SIZE_MAX) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(runStart),
                          records.begin() + static_cast<std::ptrdiff_t>(i));
            i = runStart + 1;
            runStart = SIZE_MAX;
        } else {
            ++i;
        }
    }
    if (runStart != SIZE_MAX) records.erase(records.begin() + static_cast<std::ptrdiff_t>(runStart), records.end());
    GamePictures.RebuildPictureIndex();
    ReleaseUnusedPictureGraphics();
}

namespace {

bool InLayer(int32_t number, int32_t layer) {
    switch (layer) {
    case -2: return number <= -100000;
    case -1: return number >= -99999 && number <= -1;
    case 0: return static_cast<uint32_t>(number) <= 99999u;
    case 1: return number >= 100000;
    default: return false;
    }
}

}  // namespace

void DrawPictureLayer(int32_t layer) {
    for (PictureRecord& p : GamePictures.records)
        if (InLayer(p.number, layer)) DrawPicture(p, true);
    if (GameMaskScreen.maskScreenOn != 0) VoDov::SetMaskScreenEnabled(0);
}

// ---- reloading

namespace {

// The cache entry a record shows: its name with the record's divisions as
// the key, or as the divisions the entry fell back to.
int32_t EntryFor(const std::string& name, int32_t across, int32_t down) {
    const PictureGraphicCache& cache = GamePictureGraphicCache;
    for (size_t i = 0; i < cache.Size(); ++i)
        if (cache.names[i] == name && cache.divisionX[i] == across && cache.divisionY[i] == down)
            return static_cast<int32_t>(i);
    for (size_t i = 0; i < cache.Size(); ++i)
        if (cache.names[i] == name && across == 1 && down == 1 && cache.patternGraphs[i].size() == 1)
            return static_cast<int32_t>(i);
    return -1;
}

// Makes entry k's cells anew on its graph, across x down of them.
void FillCells(size_t k, int32_t across, int32_t down) {
    PictureGraphicCache& cache = GamePictureGraphicCache;
    DeleteGraphs(cache.patternGraphs[k]);
    cache.patternGraphs[k].clear();
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(cache.baseGraphs[k], &w, &h);
    const int32_t cw = w / std::max(across, 1), ch = h / std::max(down, 1);
    cache.cellWidths[k] = cw;
    cache.cellHeights[k] = ch;
    for (int32_t row = 0; row < down; ++row)
        for (int32_t col = 0; col < across; ++col)
            cache.patternGraphs[k].push_back(VoDov::CreateSubGraph(col * cw, row * ch, cw, ch, cache.baseGraphs[k]));
}

// Whether entry k holds its key's cells (else it fell back to one).
bool Divided(size_t k) {
    const PictureGraphicCache& cache = GamePictureGraphicCache;
    return int64_t{cache.divisionX[k]} * cache.divisionY[k] == static_cast<int64_t>(cache.patternGraphs[k].size());
}

void RemakeCaptureGraph(int32_t image, int32_t& graph) {
    if (image == -1) return;
    VoDov::BASEIMAGE* base = VoDov::GetSoftImageBaseImage(image);
    if (base == nullptr) return;
    if (graph != -1 && VoDov::IsGraphHandleValid(graph)) VoDov::DeleteGraphHandle(graph);
    graph = VoDov::GraphFromBaseImage(base);
}

}  // namespace

void ReloadAllPictures(int32_t mode) {
    PictureGraphicCache& cache = GamePictureGraphicCache;
    // The captures' graphs first: the cache entries of the capture keywords
    // take them instead of reading a file of that name.
    RemakeCaptureGraph(GameScreenState.captureImage1, GameScreenState.captureGraph1);
    RemakeCaptureGraph(GameScreenState.captureImage2, GameScreenState.captureGraph2);
    for (size_t k = 0; k < cache.Size();) {
        const std::string& name = cache.names[k];
        if (IsKeyword(name)) {
            cache.baseGraphs[k] =
                name == "<MAP_SCREENSHOT>" ? GameScreenState.captureGraph1 : GameScreenState.captureGraph2;
            const bool divided = Divided(k);
            FillCells(k, divided ? cache.divisionX[k] : 1, divided ? cache.divisionY[k] : 1);
            ++k;
            continue;
        }
        // Files load again from their paths, where movies of every
        // container open. A file that is gone is not reported here: a full
        // reload hands it to the pictures' own loader below, which says so
        // once; a restore keeps the picture's graph as it is.
        const std::string path = DataFolderPath + name;
        const bool found = DataFileOpens(name);
        if (mode == 0) {
            if (found) VoDov::ReloadGraphFromFile(path.c_str(), cache.baseGraphs[k], 0);
            ++k;
            continue;
        }
        DeleteGraphs(cache.patternGraphs[k]);
        cache.patternGraphs[k].clear();
        VoDov::DeleteGraphHandle(cache.baseGraphs[k]);
        const int32_t graph = found ? VoDov::LoadGraphFromFile(path.c_str(), 0) : -1;
        if (graph == -1) {
            // Gone: the pictures' own reload below reports it again.
            cache.Erase(k);
            continue;
        }
        cache.baseGraphs[k] = graph;
        int w = 0, h = 0;
        VoDov::GetGraphDimensions(graph, &w, &h);
        const int32_t across = cache.divisionX[k], down = cache.divisionY[k];
        const bool divided = across >= 1 && down >= 1 && w >= across && h >= down && int64_t{across} * down < 10000;
        FillCells(k, divided ? across : 1, divided ? down : 1);
        ++k;
    }
    for (PictureRecord& p : GamePictures.records)
        if (p.movieTime >= 0) p.movieStatePending = 1;
    for (PictureRecord& p : GamePictures.records) {
        if (p.filteredGraph != -1 && mode == 0) continue;
        if (IsKeyword(p.sourceName)) {
            // Pictures showing a capture follow its new graph.
            if (p.isWindow || (p.sourceName != "<SCREENSHOT>" && p.sourceName != "<MAP_SCREENSHOT>")) continue;
            const int32_t k = EntryFor(p.sourceName, p.divisionX, p.divisionY);
            if (k < 0) continue;
            p.graph = cache.baseGraphs[static_cast<size_t>(k)];
            p.patternGraphs = cache.patternGraphs[static_cast<size_t>(k)];
        } else if (mode == 1 && !p.sourceName.empty() && !p.isString) {
            if (p.isWindow) {
                const int32_t w = p.divisionX, h = p.divisionY;
                LoadPictureGraphic(p, 3, 3, p.sourceName);
                p.divisionX = w;
                p.divisionY = h;
            } else {
                LoadPictureGraphic(p, p.divisionX, p.divisionY, p.sourceName);
            }
        } else {
            continue;
        }
        if (mode == 1 && !p.appliedFilters.empty()) {
            p.filteredGraph = -1;
            for (const std::vector<int32_t>& filter : p.appliedFilters) ApplyPictureFilter(p, filter);
        }
    }
    if (GameMaskScreen.maskScreenOn != 0) RebuildMaskScreen();
}

// ---- show ranges

namespace {

void StoreShowLocation(PictureRecord& p) {
    const Game_Interpreter* in = RunningInterpreter;
    if (in == nullptr) {
        std::fill(std::begin(p.shownAt), std::end(p.shownAt), -1);
        return;
    }
    p.shownAt[0] = in->mapId;
    p.shownAt[1] = in->eventId;
    p.shownAt[2] = in->commonEventId;
    p.shownAt[3] = in->currentCommandLine;
}

template <typename Show>
void ShowRange(int32_t first, int32_t last, Show show) {
    if (std::llabs(int64_t{last} - first) >= 10000)
        ShowErrorMessage(GetMessageText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！"
                                        "\u3000クラッシュの危険性があります！"),
                         std::to_string(first) + " - " + std::to_string(last), FormatCurrentEventLocation());
    PictureList& list = GamePictures;
    std::vector<PictureRecord>& records = list.records;
    const int32_t position = list.FindPictureIndex(first);
    const int64_t count = int64_t{last} - first + 1;
    // The numbers without a record get their places in one insert, so that
    // the records after the range move once rather than once per new
    // picture. Each new record is still made just before its show. A number
    // has its record when the next record not yet taken holds it (records
    // read from a save need not be in order).
    const size_t sizeBefore = records.size();
    std::vector<bool> made(static_cast<size_t>(std::max<int64_t>(count, 0)), false);
    size_t end = static_cast<size_t>(position);
    for (int64_t k = 0; k < count; ++k) {
        if (end < sizeBefore && records[end].number == first + k) ++end;
        else made[static_cast<size_t>(k)] = true;
    }
    const size_t missing = made.size() - (end - static_cast<size_t>(position));
    if (missing > 0) {
        const PictureRecord blank;
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(end), missing, blank);
        // The taken records to their numbers' places, from the back.
        size_t from = end;
        for (int64_t k = count - 1; k >= 0; --k) {
            const size_t at = static_cast<size_t>(position + k);
            if (made[static_cast<size_t>(k)]) {
                records[at].number = static_cast<int32_t>(first + k);
            } else if (--from != at) {
                records[at] = std::move(records[from]);
                records[from] = blank;
            }
        }
    }
    size_t inserted = 0;
    for (int64_t k = 0; k < count; ++k) {
        list.indexedCount = static_cast<int32_t>(sizeBefore + inserted);
        const size_t at = static_cast<size_t>(position + k);
        if (made[static_cast<size_t>(k)]) {
            records[at] = PictureRecord();
            records[at].number = static_cast<int32_t>(first + k);
            ++inserted;
        }
        show(records[at]);
        StoreShowLocation(records[at]);
    }
    list.RebuildPictureIndex();
}

}  // namespace

void ShowPictureRange(int32_t first, int32_t last, int32_t divisionsX, int32_t divisionsY, int32_t x, int32_t y,
                      int32_t pattern, int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX,
                      int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                      const std::string& sourceName, uint8_t windowFlag) {
    ShowRange(first, last, [&](PictureRecord& p) {
        ShowPicture(p, divisionsX, divisionsY, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor,
                    colour, delay, relative, windowFlag * 4, sourceName);
    });
}

void ShowPictureExRange(int32_t first, int32_t last, int32_t divisionsX, int32_t divisionsY, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4, int32_t pattern,
                        int32_t opacity, int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY,
                        int32_t angle, int32_t anchor, int32_t colour, int32_t delay, int32_t relative,
                        const std::string& sourceName) {
    ShowRange(first, last, [&](PictureRecord& p) {
        ShowPictureEx(p, divisionsX, divisionsY, x1, y1, x2, y2, x3, y3, x4, y4, pattern, opacity, blendWord, frames,
                      zoomX, zoomY, angle, anchor, colour, delay, relative, 5, sourceName);
    });
}

void ShowStringPictureRange(int32_t first, int32_t last, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                            int32_t blendWord, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                            int32_t anchor, int32_t colour, int32_t delay, int32_t relative, const std::string& text) {
    ShowRange(first, last, [&](PictureRecord& p) {
        ShowStringPicture(p, x, y, pattern, opacity, blendWord, frames, zoomX, zoomY, angle, anchor, colour, delay,
                          relative, text);
    });
}
