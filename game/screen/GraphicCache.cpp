/*
 * Loads image files from the data folder, cuts them into cells and keeps the graph handles.
 * LoadGraphic fills a cache by name, ReLoadGraphic reads its files again and ClearGraphicCache
 * empties it, while LoadDivGraphic caches nothing and hands its graphs to the caller. A second
 * cache, for pictures, loses entries here in two ways: ReleaseUnusedPictureGraphics drops queued
 * names that no other picture uses, and ReloadGraphicFile drops one name and then loads the
 * pictures that carry it again.
 */
#include "game/screen/GraphicCache.h"

#include <algorithm>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/screen/Pictures.h"
#include "game/texts/MessageTable.h"

GraphicCache GameGraphicCache;
PictureGraphicCache GamePictureGraphicCache;
PictureReleaseQueue GamePictureReleaseQueue;

// The lists are parallel, one index being one entry, so they must be erased together. The graphs
// are not deleted here; callers do that first, while the handles can still be found. Later entries
// move down by one, so the calling loops do not advance after an erase.
void PictureGraphicCache::Erase(size_t i) {
    const auto at = [i](auto& list) { list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); };
    at(names), at(divisionX), at(divisionY), at(patternGraphs), at(baseGraphs), at(cellWidths), at(cellHeights);
}

namespace {

// The largest file read whole as an image (larger files fail like broken ones).
constexpr int64_t kMaxImageFileBytes = int64_t{1} << 30;

std::string FullPath(const std::string& name) { return DataFolderPath + name; }

// Missing also covers a name that IsSafeGamePath rejects; Failed is a file that opened but was too
// large or could not be read in full.
enum class ReadResult { Read, Missing, Failed };

// The open file read to its end in growing steps: the same bytes as asking
// for its size first, without opening the file (and looking it up in the
// archives) a second time for that size. A file longer than the cap fails.
bool ReadToEnd(int handle, std::string& bytes) {
    constexpr int64_t kFirstStep = int64_t{64} << 10;
    int64_t have = 0, room = kFirstStep;
    for (;;) {
        bytes.resize(static_cast<size_t>(room));
        // A read shorter than asked marks the end. A file of 100 KiB gives 64 KiB, then 36 of the
        // next 64, and the loop ends; one of exactly 64 KiB needs a second read that gives 0.
        const int64_t want = room - have;
        const int64_t got = VoDov::ReadFileData(bytes.data() + have, want, handle);
        if (got < 0 || got > want) return false;
        have += got;
        if (got < want || have > kMaxImageFileBytes) break;
        // One byte past the cap is enough to tell a file that is too long from one that just fits.
        room = std::min(room * 2, kMaxImageFileBytes + 1);
    }
    bytes.resize(static_cast<size_t>(have));
    return have <= kMaxImageFileBytes;
}

ReadResult ReadWhole(const std::string& name, std::string& bytes) {
    if (!IsSafeGamePath(name.c_str())) return ReadResult::Missing;
    const std::string path = FullPath(name);
    const int handle = VoDov::OpenFileForRead(path.c_str(), 0);
    if (handle == 0 || handle == -1) return ReadResult::Missing;
    bool ok;
    if (VoDov::IsAsyncLoadEnabled() == 0) {
        ok = ReadToEnd(handle, bytes);
    } else {
        // A queued read reports no length: the size comes from the name.
        const int64_t size = VoDov::GetFileSizeByName(path.c_str());
        ok = size >= 0 && size <= kMaxImageFileBytes;
        if (ok) {
            bytes.assign(static_cast<size_t>(size), '\0');
            ok = VoDov::ReadFileData(bytes.data(), size, handle) == size;
        }
    }
    VoDov::DeleteHandle(handle);
    return ok ? ReadResult::Read : ReadResult::Failed;
}

int32_t GraphFromBytes(const std::string& bytes) {
    return VoDov::GraphFromImageMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
}

// Appends one graph per cell, row by row; at least one cell each way, and
// no more cells than the image has pixels (counts come from the data).
void AppendCells(std::vector<int32_t>& list, int32_t whole, int32_t columns, int32_t rows) {
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(whole, &w, &h);
    // The inner max keeps the upper bound at 1 or more, which clamp needs. Division rounds down:
    // 100 by 50 pixels in 3 columns and 2 rows give six cells of 33 by 25, and the last pixel
    // column is in none.
    columns = std::clamp(columns, 1, std::max(w, 1));
    rows = std::clamp(rows, 1, std::max(h, 1));
    const int32_t cw = w / columns, ch = h / rows;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) list.push_back(VoDov::CreateSubGraph(c * cw, r * ch, cw, ch, whole));
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
}

bool IsKeywordName(const std::string& name) { return !name.empty() && name[0] == '<'; }

void DeleteGraphs(const std::vector<int32_t>& graphs) {
    for (int32_t g : graphs) VoDov::DeleteGraphHandle(g);
}

}  // namespace

bool ReadDataFile(const std::string& name, std::string& bytes) { return ReadWhole(name, bytes) == ReadResult::Read; }

bool DataFileOpens(const std::string& name) {
    if (!IsSafeGamePath(name.c_str())) return false;
    const int handle = VoDov::OpenFileForRead(FullPath(name).c_str(), 0);
    if (handle == 0 || handle == -1) return false;
    VoDov::DeleteHandle(handle);
    return true;
}

// The found flag tells two failures apart: -1 with false is a file that could not be opened or
// read, -1 with true is one that did not become a graph.
int32_t GraphFromDataFile(const std::string& name, bool& found) {
    // In test play an image is read whole first, so that the author can
    // replace the file while the game runs. Movies play from their path:
    // only there can the platform open every container it knows.
    if (TestPlayFlag && !IsMovieFileName(name.c_str())) {
        std::string bytes;
        found = ReadDataFile(name, bytes);
        return found ? GraphFromBytes(bytes) : -1;
    }
    found = DataFileOpens(name);
    return found ? VoDov::LoadGraphFromFile(FullPath(name).c_str(), 0) : -1;
}

// In mode 1, a and b are the cell size in pixels, otherwise the numbers of columns and rows. A
// name already cached returns true and keeps the division of its first load, whatever is asked
// now. A failed load stores nothing, so the next call tries the file again.
bool LoadGraphic(int32_t a, int32_t b, int32_t mode, const std::string& name) {
    GraphicCache& cache = GameGraphicCache;
    if (name.empty() || cache.index.count(name) != 0) return true;
    std::string bytes;
    if (ReadWhole(name, bytes) != ReadResult::Read) {
        ShowErrorMessage(GetMessageText("■LoadGraphic error:以下のファイルが見つかりません"),
                         FormatMessageText("■エラー:「%s」が見つかりません\n", FullPath(name).c_str()),
                         GetMessageText("ファイル読み込みエラー\u3000※このままプレイを続行すると強制終了の恐れがあります"));
        return false;
    }
    const int32_t whole = GraphFromBytes(bytes);
    if (whole == -1) {
        if (IsMovieFileName(name.c_str()))
            ShowErrorMessage(GetMessageText("■LoadGraphic error:動画ファイルは読み込めません"), name, "");
        else
            ShowErrorMessage(GetMessageText("【アクセスエラー】ファイルにアクセスできませんでした。 "),
                             GetMessageText("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                             name);
        return false;
    }
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(whole, &w, &h);
    int32_t columns = std::max(a, 1), rows = std::max(b, 1);
    // An image of 320 by 240 with cells of 32 by 48 gives 10 columns and 5 rows; a cell larger
    // than the image gives 1.
    if (mode == 1) columns = std::max(w / columns, 1), rows = std::max(h / rows, 1);
    // Taken before the pushes below, while the size is still the index of the new entry; handles,
    // columns and rows must grow together.
    cache.index[name] = static_cast<int32_t>(cache.handles.size());
    cache.columns.push_back(columns);
    cache.rows.push_back(rows);
    std::vector<int32_t> list{whole};
    AppendCells(list, whole, columns, rows);
    cache.handles.push_back(std::move(list));
    return true;
}

// Mode 1 makes new graphs, so handles copied from the cache earlier are dead afterwards; other
// modes load the image into the old handle. A file that cannot be read is reported and keeps its
// old graphs, and the result is still true.
bool ReLoadGraphic(int32_t mode) {
    GraphicCache& cache = GameGraphicCache;
    for (const auto& [name, entry] : cache.index) {
        if (name.empty()) continue;
        std::vector<int32_t>& list = cache.handles[static_cast<size_t>(entry)];
        std::string bytes;
        if (ReadWhole(name, bytes) != ReadResult::Read) {
            ShowErrorMessage(FormatMessageText("■ReLoadGraphic error:ファイル %s が見つかりません\n%s",
                                               FullPath(name).c_str(), name.c_str()),
                             GetMessageText("ファイル読み込みエラー"), "");
            continue;
        }
        if (mode == 1) {
            DeleteGraphs(list);
            list.clear();
            const int32_t whole = GraphFromBytes(bytes);
            // The entry stays with an empty list, which the other modes skip and a later mode 1
            // can fill again.
            if (whole == -1) continue;
            list.push_back(whole);
            AppendCells(list, whole, cache.columns[static_cast<size_t>(entry)], cache.rows[static_cast<size_t>(entry)]);
        } else if (!list.empty()) {
            VoDov::ReloadGraphFromMemory(bytes.data(), bytes.size(), list[0], nullptr, 0, 1, 0);
        }
    }
    return true;
}

bool ClearGraphicCache() {
    GraphicCache& cache = GameGraphicCache;
    for (const std::vector<int32_t>& list : cache.handles) DeleteGraphs(list);
    cache = GraphicCache();
    return true;
}

// Nothing here keeps the graphs, so the caller has to delete them. The cells list gets the whole
// image first, so 3 columns and 2 rows give seven handles; it is left untouched when both counts
// are 1. The quiet flag holds back only the message for an unreadable file.
int32_t LoadDivGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* cells, bool quiet,
                       const std::string& name) {
    if (name.empty()) return -1;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    std::string bytes;
    if (ReadWhole(name, bytes) != ReadResult::Read) {
        if (!quiet)
            ShowErrorMessage(FormatMessageText("■ファイル %s (分割 %d,%d)が見つかりません\n", FullPath(name).c_str(),
                                               columns, rows),
                             GetMessageText("ファイル読み込みエラー"), "");
        return -1;
    }
    const int32_t whole = GraphFromBytes(bytes);
    if (whole == -1) {
        ShowErrorMessage(FormatMessageText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。", name.c_str()), "",
                         FormatCurrentEventLocation());
        return -1;
    }
    if (cells != nullptr && (columns > 1 || rows > 1)) {
        cells->clear();
        cells->push_back(whole);
        AppendCells(*cells, whole, columns, rows);
    }
    return whole;
}

void ReleaseUnusedPictureGraphics() {
    PictureReleaseQueue& queue = GamePictureReleaseQueue;
    PictureGraphicCache& cache = GamePictureGraphicCache;
    for (const std::string& name : queue.names) {
        const auto by = queue.queuedBy.find(name);
        const bool hasQueuer = by != queue.queuedBy.end();
        // The picture that queued the name does not count as a user, even if it still carries it.
        // Queued by picture 5, the graphs go while 5 alone has the name and stay when picture 8
        // has it too.
        const bool inUse =
            std::any_of(GamePictures.records.begin(), GamePictures.records.end(), [&](const PictureRecord& p) {
                return !(hasQueuer && p.number == by->second) && p.sourceName == name;
            });
        if (inUse) continue;
        for (size_t i = 0; i < cache.Size();) {
            if (cache.names[i] != name) {
                ++i;
                continue;
            }
            // Capture graphs belong to the screen state.
            if (!IsKeywordName(name)) VoDov::DeleteGraphHandle(cache.baseGraphs[i]);
            DeleteGraphs(cache.patternGraphs[i]);
            cache.Erase(i);
        }
    }
    // Names still in use leave the queue too and must be queued again to be released later.
    queue = PictureReleaseQueue();
}

void ReloadGraphicFile(const std::string& name) {
    const std::string upper = Upper(name);
    PictureGraphicCache& cache = GamePictureGraphicCache;
    for (size_t i = 0; i < cache.Size();) {
        if (Upper(cache.names[i]) != upper) {
            ++i;
            continue;
        }
        DeleteGraphs(cache.patternGraphs[i]);
        if (!IsKeywordName(cache.names[i])) VoDov::DeleteGraphHandle(cache.baseGraphs[i]);
        cache.Erase(i);
    }
    for (PictureRecord& p : GamePictures.records) {
        if (Upper(p.sourceName) != upper) continue;
        if (p.filteredGraph != -1) {
            DeleteGraphs(p.patternGraphs);
            p.patternGraphs.clear();
            VoDov::DeleteGraphHandle(p.filteredGraph);
        }
        // A window is loaded as 3 by 3, so its own division is kept aside and put back.
        if (p.isWindow) {
            const int32_t x = p.divisionX, y = p.divisionY;
            LoadPictureGraphic(p, 3, 3, p.sourceName);
            p.divisionX = x, p.divisionY = y;
        } else {
            LoadPictureGraphic(p, p.divisionX, p.divisionY, p.sourceName);
        }
        // The old number still marks the picture as filtered, although its graph was deleted
        // above. It is cleared before the kept filters are applied again in their order.
        if (p.filteredGraph != -1) {
            p.filteredGraph = -1;
            for (const std::vector<int32_t>& filter : p.appliedFilters) ApplyPictureFilter(p, filter);
        }
    }
}

// A string picture gives its text in place of a file name, and an unknown number gives a fixed
// mark, not an empty string.
std::string GetPictureFileName(int32_t number) {
    if (const PictureRecord* p = GamePictures.Find(number)) return p->isString ? p->text.text : p->sourceName;
    return "<<NotFound>>";
}
