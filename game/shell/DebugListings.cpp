/*
 * Draws two full-screen text lists over the halted game during test play and runs a key loop of
 * its own until the player leaves them. Each list first builds a layout of positioned texts from
 * the game's data, then draws it, flips the screen and polls input, so the layout functions
 * themselves draw nothing. The variable list walks forward through its pages, while the picture
 * list lays out one page anew at each page turn. The horizontal offset, the remembered page and
 * the replaceable poll live in file-level state that outlasts a call. A nonzero result from the
 * window messages ends either loop and sets sceneState to -1.
 */
#include "game/shell/DebugListings.h"

#include <algorithm>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/base/CodedText.h"
#include "game/base/TextHelpers.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/Input.h"
#include "game/texts/MessageTable.h"

namespace {

// Also the smallest page width, since columnLimit is a multiple of it and at least one column.
constexpr int32_t ColumnWidth = 320;
constexpr int32_t LineHeight = 10;
// Pixels the variable list is shifted to the left. It outlasts a call, so ShowVariableList(false)
// goes on from the last value.
int32_t HorizontalOffset = 0;
// Zero-based page the picture list opens on. It may lie past the end of a list that has since
// shrunk, because LayoutPictureList clamps it.
int32_t PicturePage = 0;
void (*InputPoll)() = nullptr;

// A replaced poll has to refresh CurrentInput itself: UpdateInput is then not called, and both key
// loops read their keys from there.
void PollInput() {
    if (InputPoll != nullptr)
        InputPoll();
    else
        UpdateInput();
}

// The pause between two polls of a key loop (none with a replaced poll).
void PauseBetweenPolls() {
    if (InputPoll == nullptr) VoDov::WaitMilliseconds(16);
}

// Both lists draw with the default font as the error screen does.
void SetListingFont() {
    VoDov::SetDrawBrightRGB(255, 255, 255);
    VoDov::SetDefaultFontNameW(GetMessageTextW(u"Meiryo"), -1);
    VoDov::SetDefaultFontSize(11);
    VoDov::SetDefaultFontKind(2);
    VoDov::SetDefaultFontThickness(5);
}

// The text is passed through "%s" instead of serving as the format, because names and string
// variables may hold percent signs that would be read as conversions.
void DrawTexts(const std::vector<ListingText>& texts) {
    for (const ListingText& t : texts)
        VoDov::DrawFormattedText(t.x, t.y, VoDov::MakeScreenColorValue(t.r, t.g, t.b), "%s", t.text.c_str());
}

int32_t CountOf(int32_t type) { return SystemDatabase.GetDataCount(type); }

std::string NameOf(int32_t type, int32_t data) { return GetDatabaseDataName(SystemDatabase, type, data, 0); }

// The first 32 bytes of a string variable (a character may be cut).
std::string Cut32(const std::string& text) { return text.substr(0, 32); }

// Hands out positions for the variable list: down a column, then the next column to the right,
// then a new page. x_ and y_ are the next free spot before the offset is taken off, so the breaks
// fall in the same places whatever the offset. Header has to come first, while the first page is
// current, and Finish last, to close the count of the final page.
class Placer {
public:
    Placer(VariableListLayout& layout, int32_t height, int32_t offset)
        : layout_(layout), height_(height), offset_(offset) {
        layout_.pages.emplace_back();
        // With a height of 18 or less no title fits below the head line, so placing starts at the
        // top of the second column.
        if (height - 8 <= 10) {
            x_ = ColumnWidth;
            y_ = 0;
        }
    }

    void Header(const std::string& text) { Add(-offset_, 0, 255, 255, 255, text); }

    void Title(const std::string& text) {
        if (y_ >= height_ - 8) NextColumn();
        Add(x_ - offset_, y_, 255, 255, 111, text);
        y_ += LineHeight;
    }

    void Entry(const std::string& text) {
        // The 28 pixels kept free hold entries clear of the progress bar. At height 480 the first
        // column has a title at y 10 and 44 entries from 20 to 450; a column that starts with an
        // entry at y 0 holds 46.
        if (y_ >= height_ - 28) NextColumn();
        // The column step above can push x_ to the limit, so this test has to follow it. The full
        // page and the new one get the same count, which makes their sections of the progress bar
        // meet without a gap.
        if (x_ >= layout_.columnLimit) {
            layout_.pages.back().shownAfter = shown_;
            layout_.pages.emplace_back();
            layout_.pages.back().shownBefore = shown_;
            x_ = 0;
            y_ = 0;
        }
        Add(x_ - offset_, y_, 255, 255, 255, text);
        // Stored without the offset and overwritten by each entry, so it ends as the column of the
        // last entry on the last page.
        layout_.lastColumnX = x_;
        // Titles are not counted, in line with layout.total, which sums entries only.
        ++shown_;
        y_ += LineHeight;
    }

    void Finish() { layout_.pages.back().shownAfter = shown_; }

private:
    void NextColumn() {
        x_ += ColumnWidth;
        y_ = 0;
    }
    void Add(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, const std::string& text) {
        layout_.pages.back().texts.push_back({x, y, r, g, b, text});
    }

    VariableListLayout& layout_;
    int32_t height_, offset_;
    int32_t x_ = 0, y_ = 10;
    int32_t shown_ = 0;
};

// Both lists call this before a page's texts. The blend state goes back to 0 and 255 at once, so
// the texts are not drawn with it.
void ClearPage() {
    VoDov::SetDrawBlendState(1, 190);
    VoDov::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, VoDov::MakeScreenColorValue(0, 0, 0), 1);
    VoDov::SetDrawBlendState(0, 255);
}

void DrawProgress(const VariableListLayout& layout, const ListingPage& page) {
    // With nothing to list the total is 0, which would divide by zero below.
    const int32_t total = std::max(layout.total, 1);
    VoDov::SetDrawBlendState(1, 190);
    VoDov::DrawRectangle(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, VoDov::MakeScreenColorValue(225, 225, 255),
                         0);
    // Multiplying before dividing keeps the integer result from collapsing to 0. At width 640 with
    // 200 entries, a page that takes the count from 44 to 88 is filled from 630 * 44 / 200 + 5 =
    // 143 to 630 * 88 / 200 + 5 = 282.
    VoDov::DrawRectangle((ScreenWidth - 10) * page.shownBefore / total + 5, ScreenHeight - 10,
                         (ScreenWidth - 10) * page.shownAfter / total + 5, ScreenHeight,
                         VoDov::MakeScreenColorValue(125, 125, 255), 1);
    VoDov::SetDrawBlendState(0, 255);
}

// Confirm or a left click, or either held for more than 30 polls (the count
// runs on from page to page). false when the program should end.
bool WaitForContinue(int32_t& held) {
    for (;;) {
        if (VoDov::ProcessWindowMessages() != 0) {
            GameSystemState.sceneState = -1;
            return false;
        }
        PollInput();
        const GameInputState& in = CurrentInput;
        if (in.ConfirmPressed || in.MouseLeftPressed) return true;
        if (in.Confirm || in.MouseLeft) {
            // True on the 31st poll with the key down, about half a second at 16 ms a poll. The
            // count is not reset here, so while the key stays down each later page passes after a
            // single poll.
            if (++held > 30) return true;
        } else {
            held = 0;
        }
        PauseBetweenPolls();
    }
}

}  // namespace

VariableListLayout LayoutVariableList(int32_t screenWidth, int32_t screenHeight, int32_t magnification,
                                      int32_t offset) {
    VariableListLayout layout;
    // A magnification of 0 would divide by zero in the next line.
    const int32_t scale = std::max(magnification, 1);
    // The width is rounded down to a multiple of the scale and then to whole columns, with 20
    // pixels of leeway. At scale 1, 640 gives 660 / 320 = 2 columns and a limit of 640, 800 also
    // gives 2, and 940 already gives 3.
    layout.columnLimit = std::max(ColumnWidth, ((screenWidth / scale) * scale + 20) / ColumnWidth * ColumnWidth);
    // Without GameVariables there are no sets; the other three groups are still listed, with 0 or
    // empty text as their values.
    const size_t sets = GameVariables ? GameVariables->variableSets.size() : 0;
    // The data count of type 14 + s decides how many rows set s gets. This sum has to cover the
    // same types as the loops below, or the progress bar would not end at its right edge.
    for (size_t s = 0; s < sets; ++s) layout.total += CountOf(14 + static_cast<int32_t>(s));
    layout.total += CountOf(4) + CountOf(6) + CountOf(5);

    Placer place(layout, screenHeight, offset);
    const Game_Interpreter& main = GameScreenState.systemInterpreter;
    place.Header(FormatMessageText("Ev%d CommonEv%d %d行", main.eventId, main.commonEventId, main.currentLine));
    auto read = [](int32_t id) { return GameVariables ? GameVariables->GetVariable(id) : 0; };
    auto readText = [](int32_t id) { return GameVariables ? GameVariables->GetStringVariable(id) : std::string(); };

    place.Title(GetMessageText("■通常変数-----"));
    for (size_t s = 0; s < sets; ++s) {
        const int32_t type = 14 + static_cast<int32_t>(s);
        // Variable numbers combine set and index: variable 5 of set 1 is 2000000 + 100000 + 5 =
        // 2100005. The string, system and system string groups below count from 3000000, 9000000
        // and 9900000.
        for (int32_t j = 0; j < CountOf(type); ++j)
            place.Entry(FormatMessageText("■V%d-%.2i:%5d(%s)", static_cast<int32_t>(s), j,
                                          read(2000000 + 100000 * static_cast<int32_t>(s) + j),
                                          NameOf(type, j).c_str()));
    }
    place.Title(GetMessageText("■文字列変数---"));
    for (int32_t j = 0; j < CountOf(4); ++j)
        place.Entry(FormatMessageText("●S%.2i:%s(%s)", j, Cut32(readText(3000000 + j)).c_str(), NameOf(4, j).c_str()));
    place.Title(GetMessageText("■ｼｽﾃﾑ変数-----"));
    for (int32_t j = 0; j < CountOf(6); ++j)
        place.Entry(FormatMessageText("★Sys%.2i:%5d(%s)", j, read(9000000 + j), NameOf(6, j).c_str()));
    place.Title(GetMessageText("■ｼｽﾃﾑ文字列(読み取り専用)---"));
    for (int32_t j = 0; j < CountOf(5); ++j)
        place.Entry(FormatMessageText("※SysS%.2i:%s(%s)", j, Cut32(readText(9900000 + j)).c_str(), NameOf(5, j).c_str()));
    place.Finish();
    return layout;
}

// One call is one pass over all pages at one offset; if the offset can still move, the function
// calls itself for the next pass. A false from WaitForContinue leaves the loop and also rules out
// a further pass.
void ShowVariableList(bool resetOffset) {
    if (!TestPlayFlag) return;
    if (resetOffset) HorizontalOffset = 0;
    SetListingFont();
    const VariableListLayout layout = LayoutVariableList(ScreenWidth, ScreenHeight, WindowMagnification, HorizontalOffset);
    int32_t held = 0;
    bool going = true;
    for (const ListingPage& page : layout.pages) {
        ClearPage();
        DrawTexts(page.texts);
        DrawProgress(layout, page);
        VoDov::FlipScreen();
        if (!(going = WaitForContinue(held))) break;
    }
    if (going && HorizontalOffset <= layout.lastColumnX - ScreenHeight) {
        // The new offset is either larger by columnLimit, which is at least 320, or already past
        // lastColumnX, so the test above fails in the end and the recursion stops.
        HorizontalOffset = std::min(layout.lastColumnX + 6 * GameTileSize * WindowMagnification,
                                    layout.columnLimit + HorizontalOffset);
        ShowVariableList(false);
        // The innermost call has put the default font size back, so the outer ones return without
        // doing it.
        return;
    }
    VoDov::SetDefaultFontSize(GameScreenState.defaultTextSize);
}

// ---- picture detail list

namespace {

// Page size, text rows and separator lines of the picture list all derive from this, so layout and
// drawing have to use the same value.
int32_t PictureLineHeight() { return GameTileSize == 16 && WindowMagnification == 1 ? 9 : 10; }

int32_t PicturesPerPage(int32_t screenHeight, int32_t f) { return std::max((screenHeight - 2 * f - 28) / (4 * f), 1); }

// A value part of the way from start to target: the motion's remaining
// frames over its total frames (at least 1).
double Between(double start, double target, const PictureRecord& p) {
    const int32_t total = std::max(p.moveTotal, 1);
    const int32_t left = std::clamp(p.moveRemaining, 0, total);
    // With start 0, target 100 and 3 of 10 frames left this is 100 + (0 - 100) * 3 / 10 = 70. With
    // no frames left it is exactly the target.
    return target + (start - target) * left / total;
}

// Drops the fraction toward zero, so -1.5 becomes -1.
int32_t Whole(double value) { return static_cast<int32_t>(value); }

// The anchor value is the index, so the order of the names matters. A value outside 0 to 6 leaves
// the brackets in the line empty.
const char* AnchorName(int32_t anchor) {
    static const char* const names[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
    return anchor >= 0 && anchor < 7 ? GetMessageText(names[anchor]) : "";
}

// " Map1 Ev2 コモン3 / 4行 " with the parts that are not -1.
// place: map, map event, common event, line.
std::string PlaceText(const int32_t (&place)[4], const char* eventLabel) {
    std::string text;
    // The map number depends on the event entry, not on its own: without a map event neither is
    // written, and a common event stands alone.
    if (place[1] != -1) text += std::string(" Map") + IntToTextRing(place[0]);
    if (place[1] != -1) text += std::string(eventLabel) + IntToTextRing(place[1]);
    if (place[2] != -1) text += std::string(GetMessageText(" コモン")) + IntToTextRing(place[2]);
    if (place[3] != -1) text += std::string(" / ") + IntToTextRing(place[3]) + GetMessageText("行 ");
    return text;
}

// The map's scroll in pixels when the picture moves with the map.
int32_t ScrollX(const PictureRecord& p) { return p.onMap ? CurrentMap.displayX / 4 : 0; }
int32_t ScrollY(const PictureRecord& p) { return p.onMap ? CurrentMap.displayY / 4 : 0; }

void AddText(std::vector<ListingText>& texts, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b, std::string text) {
    texts.push_back({x, y, r, g, b, std::move(text)});
}

std::string FirstLine(const PictureRecord& p) {
    // A free-form picture is described by its four moving corners in place of a position and size.
    // Their order is upper left, upper right, lower left, lower right, which DrawPreview relies on
    // too.
    if (p.freeForm) {
        int32_t c[4][2];
        for (int i = 0; i < 4; ++i) {
            c[i][0] = Whole(Between(p.cornerXFrom[i], p.cornerX[i], p));
            c[i][1] = Whole(Between(p.cornerYFrom[i], p.cornerY[i], p));
        }
        return FormatMessageText("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s", p.number, c[0][0],
                                 c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1],
                                 GetMessageText("自由変形:"), p.sourceName.c_str());
    }
    std::string label, source;
    int32_t width = p.cellWidth, height = p.cellHeight;
    if (p.isString) {
        label = GetMessageText("文字列:");
        // The cut comes last, so it counts 150 bytes of the converted text.
        source = RestoreTextEscapes(CodedTextToPlain(p.text.text)).substr(0, 150);
    } else if (p.isWindow) {
        label = GetMessageText("ウィンドウ:");
        source = p.sourceName;
        // A window's size follows its present zoom in percent: a division of 200 at zoom 150 gives
        // 300. Strings and files report their cell size without the zoom.
        width = Whole(p.divisionX * Between(p.zoomXFrom, p.zoomX, p) / 100);
        height = Whole(p.divisionY * Between(p.zoomYFrom, p.zoomY, p) / 100);
    } else {
        label = GetMessageText("ファイル:");
        source = p.sourceName;
    }
    // For a picture that moves with the map the scroll is taken off, which turns a map position
    // into a screen position; for the others ScrollX and ScrollY give 0.
    const int32_t x = Whole(Between(p.xFrom, p.x, p)) - ScrollX(p) + p.mapWrapX;
    const int32_t y = Whole(Between(p.yFrom, p.y, p)) - ScrollY(p) + p.mapWrapY;
    return FormatMessageText("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s", p.number, x, y, AnchorName(p.anchor),
                             width, height, label.c_str(), source.c_str());
}

// The preview boxes beside a record: the screen in small, the picture in it.
void DrawPreview(const PictureRecord& p, int32_t y) {
    // Brings the screen height down to about 30 pixels: 480 at magnification 1 gives a divisor of
    // 16, so y 240 lands 15 pixels down. The bound of 1 avoids a division by zero on very low
    // screens.
    const int32_t scale = std::max(ScreenHeight / 30 / std::max(WindowMagnification, 1), 1);
    const uint32_t grey = VoDov::MakeScreenColorValue(155, 155, 155);
    const uint32_t outline = VoDov::MakeScreenColorValue(255, 105, 105);
    if (p.freeForm) {
        VoDov::DrawRectangle(549, y - 1, 591, y + 31, grey, 0);
        int32_t c[4][2];
        for (int i = 0; i < 4; ++i) {
            c[i][0] = Whole(Between(p.cornerXFrom[i], p.cornerX[i], p)) / scale + 550;
            c[i][1] = Whole(Between(p.cornerYFrom[i], p.cornerY[i], p)) / scale + y;
        }
        const uint32_t fill = VoDov::MakeScreenColorValue(105, 55, 55);
        // The two triangles share the diagonal from upper right to lower left and together cover
        // the shape.
        VoDov::DrawTriangleShape(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], fill, 1);
        VoDov::DrawTriangleShape(c[1][0], c[1][1], c[3][0], c[3][1], c[2][0], c[2][1], fill, 1);
        // Goes round the outline. Joining the corners in plain number order would draw both
        // diagonals and miss the left and right sides.
        static constexpr int kEdges[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
        for (const auto& e : kEdges)
            VoDov::DrawLineSegment(c[e[0]][0], c[e[0]][1], c[e[1]][0], c[e[1]][1], outline);
        return;
    }
    const int32_t x0 = ScreenWidth > 800 ? 630 : 500;
    // The frame keeps the screen's proportions at a height of 30: 640 by 480 gives 640 * 30 / 480
    // = 40 pixels of width, plus one on each side.
    VoDov::DrawRectangle(x0 - 1, y - 1, x0 + ScreenWidth * 30 / std::max(ScreenHeight, 1) + 1, y + 31, grey, 0);
    // drawnBox is ordered left, right, top, bottom, so its first two values are not a corner.
    const int32_t left = Whole(p.drawnBox[0]) / scale + x0, top = Whole(p.drawnBox[2]) / scale + y;
    const int32_t right = Whole(p.drawnBox[1]) / scale + x0, bottom = Whole(p.drawnBox[3]) / scale + y;
    VoDov::SetDrawBlendState(1, 120);
    VoDov::DrawRectangle(left, top, right, bottom, VoDov::MakeScreenColorValue(205, 105, 105), 1);
    VoDov::SetDrawBlendState(0, 255);
    VoDov::DrawRectangle(left, top, right, bottom, outline, 0);
}

void DrawScrollBar(const PictureListPage& page) {
    // Widths from 641 to 799 get no scroll bar.
    int32_t x1 = 0, bottom = 0;
    if (ScreenWidth <= 640) {
        x1 = 620;
        bottom = 475;
    } else if (ScreenWidth >= 800) {
        x1 = 780;
        bottom = ScreenHeight - 5;
    } else {
        return;
    }
    const int32_t span = bottom - 5;
    const int32_t listed = std::max(page.listed, 1);
    const int32_t drawn = static_cast<int32_t>(page.previews.size());
    VoDov::SetDrawBlendState(1, 190);
    VoDov::DrawRectangle(x1, 5, x1 + 16, bottom, VoDov::MakeScreenColorValue(225, 225, 255), 0);
    // afterPage - drawn is the index of the page's first record. On the second page of 25 records
    // at 10 a page, with a span of 470, the filled part runs from 5 + 10 * 470 / 25 = 193 to 5 +
    // 20 * 470 / 25 = 381.
    VoDov::DrawRectangle(x1, 5 + (page.afterPage - drawn) * span / listed, x1 + 16, 5 + page.afterPage * span / listed,
                         VoDov::MakeScreenColorValue(125, 125, 255), 1);
    VoDov::SetDrawBlendState(0, 255);
}

void DrawPicturePage(const PictureListPage& page) {
    ClearPage();
    DrawTexts(page.texts);
    for (const PicturePreview& preview : page.previews) DrawPreview(*preview.record, preview.y);
    const int32_t f = PictureLineHeight();
    // A second pass, so the separators lie over the preview boxes. With 10-pixel lines each sits
    // 34 pixels below its record's top, under the event line and above the next record at 40.
    for (const PicturePreview& preview : page.previews) {
        const int32_t y = preview.y + 3 * f + 4;
        VoDov::DrawLineSegment(0, y, std::min(ScreenWidth - 30, 770), y, VoDov::MakeScreenColorValue(127, 127, 255));
    }
    DrawScrollBar(page);
    VoDov::FlipScreen();
}

}  // namespace

// The pointers refer to the live records, not to copies, so the result has to be used before a
// record is moved or removed.
std::vector<const PictureRecord*> ListedPictures(bool mouseOver) {
    std::vector<const PictureRecord*> listed;
    for (PictureRecord& p : GamePictures.records)
        if (!mouseOver || GetPictureInfo(p, 8) == 1) listed.push_back(&p);
    return listed;
}

PictureListPage LayoutPictureList(const std::vector<const PictureRecord*>& listed, int32_t page, int32_t screenWidth,
                                  int32_t screenHeight) {
    (void)screenWidth;
    PictureListPage out;
    const int32_t f = PictureLineHeight();
    const int32_t perPage = PicturesPerPage(screenHeight, f);
    out.listed = static_cast<int32_t>(listed.size());
    // Taking 1 off first keeps a full last page from adding an empty one: at 10 a page, 20 records
    // give 19 / 10 = 1, 21 give 2, and an empty list gives 0.
    out.lastPage = std::max(out.listed - 1, 0) / perPage;
    out.page = std::clamp(page, 0, out.lastPage);
    AddText(out.texts, 0, 0, 255, 255, 111,
            GetMessageText("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
    int32_t index = perPage * out.page;
    int32_t y = 2 * f;
    for (int32_t drawn = 0; drawn < perPage && index < out.listed; ++drawn, ++index) {
        const PictureRecord& p = *listed[static_cast<size_t>(index)];
        out.previews.push_back({&p, y});
        AddText(out.texts, 0, y, 255, 255, 255, FirstLine(p));
        // The delay is the first value of the front command, read only when at least two commands
        // are queued; otherwise 0 is shown.
        const int32_t delay =
            p.queuedCommands.size() >= 2 && !p.queuedCommands.front().empty() ? p.queuedCommands.front()[0] : 0;
        AddText(out.texts, 0, y + f, 220, 220, 220,
                FormatMessageText("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)",
                                  Whole(Between(p.opacityFrom, p.opacity, p)),
                                  Whole(Between(p.angleFrom, p.angle, p)),
                                  Whole(Between(p.zoomXFrom, p.zoomX, p)),
                                  Whole(Between(p.zoomYFrom, p.zoomY, p)), std::max(p.moveRemaining, 0),
                                  delay));
        // Steps over the two lines just written. The second step below covers the event line and
        // an empty one, which makes up the four line heights PicturesPerPage counts on.
        y += 2 * f;
        AddText(out.texts, 0, y, 220, 220, 220,
                FormatMessageText("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】",
                                  PlaceText(p.shownAt, " Ev").c_str(), PlaceText(p.movedAt, " MapEv").c_str()));
        y += 2 * f;
    }
    // Here index is one past the last record laid out, which DrawScrollBar needs for both ends of
    // its filled part.
    out.afterPage = index;
    out.footerY = y;
    AddText(out.texts, 0, y, 255, 255, 111,
            FormatMessageText("■■■■  %d / %d ■■■■", std::min((out.page + 1) * perPage, out.listed), out.listed));
    return out;
}

void ShowPictureDetailList() {
    if (!TestPlayFlag) return;
    // Read before the first poll of the loop, which refreshes CurrentInput.
    const bool mouseOver = CurrentInput.Shift != 0 || CurrentInput.MouseMiddle != 0;
    std::vector<const PictureRecord*> listed;
    {
        // The list is chosen with the mouse where it was when the list opened.
        const int32_t x = CurrentInput.MouseX, y = CurrentInput.MouseY;
        listed = ListedPictures(mouseOver);
        CurrentInput.MouseX = x;
        CurrentInput.MouseY = y;
    }
    SetListingFont();
    PictureListPage page = LayoutPictureList(listed, PicturePage, ScreenWidth, ScreenHeight);
    DrawPicturePage(page);
    // Replaces the whole page, so the loop goes on with the page number as the layout clamped it.
    auto show = [&](int32_t number) {
        page = LayoutPictureList(listed, number, ScreenWidth, ScreenHeight);
        DrawPicturePage(page);
    };
    // Both counts return to 0 on a page turn, so a held key turns a page on each 13th poll instead
    // of running on as in the variable list.
    int32_t forwardHeld = 0, upHeld = 0;
    for (;;) {
        if (VoDov::ProcessWindowMessages() != 0) {
            GameSystemState.sceneState = -1;
            break;
        }
        PollInput();
        const GameInputState& in = CurrentInput;
        const bool last = page.page >= page.lastPage;
        // Leaving this way keeps the page for the next opening, whereas confirming on the last
        // page sets it back to 0.
        if (in.CtrlPressed || in.Cancel || in.MouseRight) {
            PicturePage = page.page;
            break;
        }
        const bool confirm = in.ConfirmPressed || in.MouseLeftPressed;
        bool forward = confirm || in.Direction4Pressed == 2 || in.Wheel < 0;
        // Tells confirm and click from the down key and the wheel: on the last page only the first
        // two close the list.
        bool confirmLike = confirm;
        if (in.Confirm || in.MouseLeft || in.Direction4 == 2) {
            if (++forwardHeld > 12) {
                forward = true;
                confirmLike = confirmLike || in.Confirm || in.MouseLeft;
            }
        } else {
            forwardHeld = 0;
        }
        bool back = in.Direction4Pressed == 8 || in.Wheel > 0;
        if (in.Direction4 == 8) {
            if (++upHeld > 12) back = true;
        } else {
            upHeld = 0;
        }
        // Forward is tested first, so it wins over back when both arrive in one poll.
        if (forward && !last) {
            show(page.page + 1);
            forwardHeld = upHeld = 0;
        } else if (forward && confirmLike) {
            PicturePage = 0;
            break;
        } else if (back) {
            show(std::max(page.page - 1, 0));
            forwardHeld = upHeld = 0;
        }
        PauseBetweenPolls();
    }
    VoDov::SetDefaultFontSize(GameScreenState.defaultTextSize);
}

int32_t RememberedPicturePage() { return PicturePage; }
void SetRememberedPicturePage(int32_t page) { PicturePage = page; }
void SetListingInputPoll(void (*poll)()) { InputPoll = poll; }
