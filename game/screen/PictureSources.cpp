// Picture sources: files, movies, screen captures, cut rectangles, window
// skins and shapes, shared between pictures through the picture cache.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/PictureInternal.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/texts/MessageTable.h"

namespace {

int PlainPlay(int graph, int) { return VoDov::IsGraphHandleValid(graph) ? 0 : -1; }
int PlainSeek(int, int) { return 0; }
int PlainPause(int) { return 0; }
int PlainSpeed(int, double) { return 0; }
int PlainVolume(int, int) { return 0; }
int PlainTime(int) { return -1; }
int PlainState(int) { return 0; }
int PlainLength(int) { return -1; }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The movie volume for a master volume in percent: hundredths of a decibel
// on a cubic curve.
int32_t MovieVolume(int32_t percent) { return PictureDetail::CubedMovieVolume(percent); }

struct CacheEntry {
    int32_t graph;
    const std::vector<int32_t>* cells;
    int32_t cellWidth, cellHeight, usedX, usedY;
};

CacheEntry EntryAt(size_t i, int32_t across, int32_t down) {
    const PictureGraphicCache& cache = GamePictureGraphicCache;
    const bool divided = int64_t{across} * down == static_cast<int64_t>(cache.patternGraphs[i].size());
    return {cache.baseGraphs[i], &cache.patternGraphs[i], cache.cellWidths[i], cache.cellHeights[i],
            divided ? across : 1, divided ? down : 1};
}

// The report of a file of the data folder that could not be read or
// decoded: the message text `wanted` formatted with the file's path. A show of
// a range reports the same file once for each of its numbers, so the text
// last made is used again while its format and path are those it was made
// from.
const std::string& FileErrorText(const char* wanted, const std::string& name) {
    thread_local std::string format, path, text;
    thread_local bool made = false;
    const size_t folder = DataFolderPath.size();
    const bool samePath = path.size() == folder + name.size() && path.compare(0, folder, DataFolderPath) == 0 &&
                          path.compare(folder, std::string::npos, name) == 0;
    if (!made || !samePath || format != wanted) {
        path = DataFolderPath + name;
        format = wanted;
        text = MessageTextDetail::Format(format.c_str(), path.c_str());
        made = true;
    }
    return text;
}

// Loads a file of the data folder as a graph; reports why it cannot.
int32_t LoadFileGraph(const std::string& name) {
    bool found = false;
    const int32_t graph = GraphFromDataFile(name, found);
    if (!found) {
        PictureDetail::ReportPictureError(GetMessageText("【ピクチャ表示】ファイル読み込みエラー"),
                                          FileErrorText(GetMessageText("%s が見つかりません"), name));
        return -1;
    }
    if (graph == -1)
        PictureDetail::ReportPictureError(
            GetMessageText("【ピクチャ表示】ファイル読み込みエラー"),
            FileErrorText(GetMessageText("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                          name));
    return graph;
}

// The divisions a graph takes: 1 x 1 (with a message) when the image is
// smaller than the cells asked for.
void CheckDivisions(int32_t graph, int32_t& across, int32_t& down, int& w, int& h) {
    w = h = 0;
    VoDov::GetGraphDimensions(graph, &w, &h);
    across = std::max(across, 1);
    down = std::max(down, 1);
    // A count past what the show lets through would make thousands of graphs.
    if (w < across || h < down || int64_t{across} * down >= 10000) {
        PictureDetail::ReportPictureError(
            FormatMessageText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d", across, down,
                              w, h),
            "");
        across = down = 1;
    }
}

void MakeCells(std::vector<int32_t>& cells, int32_t graph, int32_t across, int32_t down, int32_t cw, int32_t ch) {
    for (int32_t row = 0; row < down; ++row)
        for (int32_t col = 0; col < across; ++col)
            cells.push_back(VoDov::CreateSubGraph(col * cw, row * ch, cw, ch, graph));
}

void TakeSource(PictureRecord& p, int32_t graph, const std::vector<int32_t>& cells, int32_t cw, int32_t ch,
                int32_t across, int32_t down) {
    p.graph = graph;
    p.patternGraphs = cells;
    p.cellWidthFrom = p.cellWidth;
    p.cellHeightFrom = p.cellHeight;
    p.cellWidth = cw;
    p.cellHeight = ch;
    p.shapeKind = -1;
    p.shapeFilled = 1;
    p.divisionX = across;
    p.divisionY = down;
}

// The number after `from` in text up to `to` (0 when it is not a number).
int32_t NumberBetween(const std::string& text, size_t& at, const char* to) {
    const size_t end = text.find(to, at);
    const std::string digits = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + std::strlen(to);
    char* stop = nullptr;
    const long long v = std::strtoll(digits.c_str(), &stop, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Matches a window picture's shape keyword; false when none matches.
bool MatchShape(PictureRecord& p, const std::string& name) {
    const bool frame = name.find("FRAME") != std::string::npos;
    auto shape = [&](int32_t kind, bool outline) {
        p.shapeKind = kind;
        p.shapeFilled = outline && frame ? 0 : 1;
        return true;
    };
    if (StartsWith(name, "<SQUARE>")) return shape(0, true);
    if (StartsWith(name, "<LINE>")) return shape(1, false);
    if (StartsWith(name, "<CIRCLE>")) return shape(2, true);
    if (StartsWith(name, "<TRI-")) {
        static const char* const directions[] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
        bool known = false;
        for (int32_t d = 0; d < 4 && !known; ++d) {
            known = name.compare(5, std::strlen(directions[d]), directions[d]) == 0;
            if (known) p.shapeParam = d + 1;
        }
        // An unknown direction keeps the triangle's previous one.
        if (!known)
            PictureDetail::ReportPictureError(
                GetMessageText("[ピクチャ表示] <TRI-\?\?\?>で入力可能な\?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name);
        return shape(3, true);
    }
    for (int32_t kind : {4, 5}) {
        if (!StartsWith(name, kind == 4 ? "<GRADX-" : "<GRADY-") || name.size() != 15) continue;
        // "<GRADX-" ddd "-" ddd ">"
        bool digits = name[10] == '-' && name[14] == '>';
        for (size_t i : {7u, 8u, 9u, 11u, 12u, 13u}) digits = digits && name[i] >= '0' && name[i] <= '9';
        if (!digits) continue;
        p.shapeParam = std::atoi((name.substr(7, 3) + name.substr(11, 3)).c_str());
        return shape(kind, false);
    }
    return false;
}

}  // namespace

namespace {

// The media library's movie graphs: a graph without a movie accepts every
// call and reports 0.
int GraphPlay(int graph, int playType) { return VoDov::PlayGraphMovie(graph, playType, 0); }
int GraphPause(int graph) { return VoDov::PauseGraphMovie(graph, 0); }
int GraphVolume(int graph, int volume) { return VoDov::SetGraphMovieVolume(volume, graph); }
// Frame duration (microseconds, 1 when it reports none) times frame count.
int GraphLength(int graph) {
    int64_t frameTime = VoDov::GetGraphMovieFrameTime(graph);
    if (frameTime <= 0) frameTime = 1;
    const int64_t length = frameTime * VoDov::GetGraphMovieFrameInfo(graph) / 1000;
    return static_cast<int>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

}  // namespace

PictureMovieCalls PictureMovies = {GraphPlay,   VoDov::SeekGraphMovie,   GraphPause,
                                   VoDov::SetGraphMovieSpeed, GraphVolume, VoDov::GetGraphMovieTimeMs,
                                   VoDov::IsGraphMoviePlaying, GraphLength};

void UseGraphMoviePictureCalls() {
    PictureMovies = {GraphPlay,   VoDov::SeekGraphMovie,   GraphPause,
                     VoDov::SetGraphMovieSpeed, GraphVolume, VoDov::GetGraphMovieTimeMs,
                     VoDov::IsGraphMoviePlaying, GraphLength};
}

void UsePlainPictureMovieCalls() {
    PictureMovies = {PlainPlay,   PlainSeek, PlainPause, PlainSpeed,
                     PlainVolume, PlainTime, PlainState, PlainLength};
}

namespace PictureDetail {

int32_t CubedMovieVolume(int64_t percent) {
    const double d = 100.0 - static_cast<double>(percent);
    return static_cast<int32_t>(std::clamp(10000.0 - std::trunc(d * d * d / 100), -2147483648.0, 2147483647.0));
}

int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void Unqueue(const std::string& name) {
    GamePictureReleaseQueue.names.erase(name);
    GamePictureReleaseQueue.queuedBy.erase(name);
}

void QueueForRelease(const std::string& name, int32_t number) {
    GamePictureReleaseQueue.names.insert(name);
    if (number == -1)
        GamePictureReleaseQueue.queuedBy.erase(name);
    else
        GamePictureReleaseQueue.queuedBy[name] = number;
}

void ReportPictureError(const std::string& line1, const std::string& line2) {
    ShowErrorMessage(line1, line2, FormatCurrentEventLocation());
}

bool LoadShownSource(PictureRecord& p, int32_t across, int32_t down, const std::string& given, bool window,
                     int32_t width, int32_t height, std::string& shownName) {
    std::string name = given;
    shownName = name;
    if (window) {
        if (name.empty() || name[0] != '<') {
            if (!LoadPictureGraphic(p, 3, 3, name)) {
                p.removed = true;
                return false;
            }
        } else if (!MatchShape(p, name)) {
            ReportPictureError(GetMessageText("[ピクチャ表示]対応する図形モードがありません\u3000＞\u3000") +
                                   std::string("FileName"),
                               GetMessageText("選択例一覧=>[<SQUARE><LINE><TRI-\?\?>(\?\?=UP/DOWN/LEFT/RIGHT) "
                                              "<CIRCLE><GRADX-999-000><GRADY-911-119>]"));
            p.removed = true;
            return false;
        }
        p.divisionX = width;
        p.divisionY = height;
        return true;
    }
    if (StartsWith(name, "<CUT/X") && name.size() >= 14) {
        size_t at = 6;
        p.cutX = NumberBetween(name, at, "-");
        p.cutWidth = static_cast<int32_t>(std::clamp<int64_t>(int64_t{NumberBetween(name, at, "/Y")} - p.cutX,
                                                              INT32_MIN, INT32_MAX));
        p.cutY = NumberBetween(name, at, "-");
        p.cutHeight = static_cast<int32_t>(std::clamp<int64_t>(int64_t{NumberBetween(name, at, ">")} - p.cutY,
                                                               INT32_MIN, INT32_MAX));
        p.cutEnabled = 1;
        const size_t close = name.find('>');
        name = close == std::string::npos ? std::string() : name.substr(close + 1);
        shownName = name;
    }
    if (StartsWith(name, "<SCREENSHOT>")) {
        p.captureSource = 2;
        // Every show takes the screen as it is now; shows in the same frame
        // share that one capture.
        GameScreenState.captureRequest2 = 1;
        if (GameScreenState.CaptureScreen(2) == 1) ReloadGraphicFile("<SCREENSHOT>");
    } else if (name == "<MAP_SCREENSHOT>") {
        // The map as it stands now: the next drawn frame takes the map layer
        // again and hands it to every picture that shows it; until then the
        // picture shows the last one taken.
        GameScreenState.captureRequest1 = 1;
    }
    if (!LoadPictureGraphic(p, across, down, name)) {
        p.removed = true;
        return false;
    }
    if (p.cutEnabled != 0) {
        // The cut stays inside the image and at least a pixel wide: ends given
        // in reverse would leave a negative size that no draw can show.
        p.cutX = std::clamp(p.cutX, 0, std::max(p.cellWidth - 1, 0));
        p.cutY = std::clamp(p.cutY, 0, std::max(p.cellHeight - 1, 0));
        p.cutWidth = std::clamp(p.cutWidth, 1, std::max(p.cellWidth - p.cutX, 1));
        p.cutHeight = std::clamp(p.cutHeight, 1, std::max(p.cellHeight - p.cutY, 1));
        p.cellWidth = std::min(p.cellWidth, p.cutWidth);
        p.cellHeight = std::min(p.cellHeight, p.cutHeight);
    }
    return true;
}

}  // namespace PictureDetail

bool LoadPictureGraphic(PictureRecord& p, int32_t across, int32_t down, const std::string& name) {
    PictureGraphicCache& cache = GamePictureGraphicCache;
    for (size_t i = 0; i < cache.Size(); ++i) {
        if (cache.names[i] != name || cache.divisionX[i] != across || cache.divisionY[i] != down) continue;
        const CacheEntry e = EntryAt(i, across, down);
        TakeSource(p, e.graph, *e.cells, e.cellWidth, e.cellHeight, e.usedX, e.usedY);
        return true;
    }
    int32_t graph = -1;
    if (!name.empty() && name[0] == '<') {
        // Capture graphs belong to the screen state; the cache only shares them.
        if (name == "<SCREENSHOT>")
            graph = GameScreenState.captureGraph2;
        else if (name == "<MAP_SCREENSHOT>")
            graph = GameScreenState.captureGraph1;
        if (graph == -1 || !VoDov::IsGraphHandleValid(graph)) return false;
    } else {
        graph = LoadFileGraph(name);
        if (graph == -1) return false;
        p.isMovie = IsMovieFileName(name.c_str()) ? 1 : 0;
    }
    cache.names.push_back(name);
    cache.divisionX.push_back(across);
    cache.divisionY.push_back(down);
    cache.baseGraphs.push_back(graph);
    cache.patternGraphs.emplace_back();
    cache.cellWidths.push_back(0);
    cache.cellHeights.push_back(0);
    const size_t entry = cache.Size() - 1;

    const int32_t loop =
        name.size() > 5 && (name.find("_loop.") != std::string::npos || name.find("_LOOP.") != std::string::npos)
            ? 1
            : 0;
    // The first play sets the play type: the second finds the movie playing.
    const int playType = PictureDetail::MoviePlayType(loop);
    p.movieLoop = -1;
    if (PictureMovies.play(graph, playType) != -1) {
        PictureMovies.seek(graph, 0);
        PictureMovies.play(graph, playType);
        PictureMovies.setVolume(graph, MovieVolume(GameScreenState.bgmMasterVolume));
        p.movieLoop = loop;
        p.movieTime = 0;
        p.moviePlaying = 1;
        p.movieVolume = 100;
        p.movieSpeed = 100;
    }

    int w = 0, h = 0;
    int32_t usedX = across, usedY = down;
    CheckDivisions(graph, usedX, usedY, w, h);
    const int32_t cw = w / usedX, ch = h / usedY;
    cache.cellWidths[entry] = cw;
    cache.cellHeights[entry] = ch;
    MakeCells(cache.patternGraphs[entry], graph, usedX, usedY, cw, ch);
    TakeSource(p, graph, cache.patternGraphs[entry], cw, ch, usedX, usedY);
    return true;
}

bool LoadPrivatePictureGraphic(PictureRecord& p, int32_t across, int32_t down, const std::string& name) {
    const int32_t graph = LoadFileGraph(name);
    if (graph == -1) return false;
    int w = 0, h = 0;
    int32_t usedX = across, usedY = down;
    CheckDivisions(graph, usedX, usedY, w, h);
    const int32_t cw = w / usedX, ch = h / usedY;
    std::vector<int32_t> cells;
    MakeCells(cells, graph, usedX, usedY, cw, ch);
    TakeSource(p, graph, cells, cw, ch, usedX, usedY);
    return true;
}
