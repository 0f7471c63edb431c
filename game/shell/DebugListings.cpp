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
#include "game/interpreter/Game_Variables.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/shell/Input.h"
#include "game/texts/MessageTable.h"

namespace {

constexpr int32_t ColumnWidth = 320;
constexpr int32_t LineHeight = 10;
int32_t HorizontalOffset = 0;

int32_t CountOf(int32_t type) { return SystemDatabase.GetDataCount(type); }

std::string NameOf(int32_t type, int32_t data) { return GetDatabaseDataName(SystemDatabase, type, data, 0); }

// The first 32 bytes of a string variable (a character may be cut).
std::string Cut32(const std::string& text) { return text.substr(0, 32); }

class Placer {
public:
    Placer(VariableListLayout& layout, int32_t height, int32_t offset)
        : layout_(layout), height_(height), offset_(offset) {
        layout_.pages.emplace_back();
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
        if (y_ >= height_ - 28) NextColumn();
        if (x_ >= layout_.columnLimit) {
            layout_.pages.back().shownAfter = shown_;
            layout_.pages.emplace_back();
            layout_.pages.back().shownBefore = shown_;
            x_ = 0;
            y_ = 0;
        }
        Add(x_ - offset_, y_, 255, 255, 255, text);
        layout_.lastColumnX = x_;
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

void ClearPage() {
    VoDov::SetDrawBlendState(1, 190);
    VoDov::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, VoDov::MakeScreenColorValue(0, 0, 0), 1);
    VoDov::SetDrawBlendState(0, 255);
}

void DrawProgress(const VariableListLayout& layout, const ListingPage& page) {
    const int32_t total = std::max(layout.total, 1);
    VoDov::SetDrawBlendState(1, 190);
    VoDov::DrawRectangle(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, VoDov::MakeScreenColorValue(225, 225, 255),
                         0);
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
        UpdateInput();
        const GameInputState& in = CurrentInput;
        if (in.ConfirmPressed || in.MouseLeftPressed) return true;
        if (in.Confirm || in.MouseLeft) {
            if (++held > 30) return true;
        } else {
            held = 0;
        }
        VoDov::WaitMilliseconds(16);
    }
}

}  // namespace

VariableListLayout LayoutVariableList(int32_t screenWidth, int32_t screenHeight, int32_t magnification,
                                      int32_t offset) {
    VariableListLayout layout;
    const int32_t scale = std::max(magnification, 1);
    layout.columnLimit = std::max(ColumnWidth, ((screenWidth / scale) * scale + 20) / ColumnWidth * ColumnWidth);
    const size_t sets = GameVariables ? GameVariables->variableSets.size() : 0;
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

void ShowVariableList(bool resetOffset) {
    if (!TestPlayFlag) return;
    if (resetOffset) HorizontalOffset = 0;
    VoDov::SetDrawBrightRGB(255, 255, 255);
    VoDov::SetDefaultFontNameW(GetMessageTextW(u"Meiryo"), -1);
    VoDov::SetDefaultFontSize(11);
    VoDov::SetDefaultFontKind(2);
    VoDov::SetDefaultFontThickness(5);
    const VariableListLayout layout = LayoutVariableList(ScreenWidth, ScreenHeight, WindowMagnification, HorizontalOffset);
    int32_t held = 0;
    bool going = true;
    for (const ListingPage& page : layout.pages) {
        ClearPage();
        for (const ListingText& t : page.texts)
            VoDov::DrawTextDefaultFont(t.x, t.y, t.text.c_str(), VoDov::MakeScreenColorValue(t.r, t.g, t.b), 0);
        DrawProgress(layout, page);
        VoDov::FlipScreen();
        if (!(going = WaitForContinue(held))) break;
    }
    if (going && HorizontalOffset <= layout.lastColumnX - ScreenHeight) {
        HorizontalOffset = std::min(layout.lastColumnX + 6 * GameTileSize * WindowMagnification,
                                    layout.columnLimit + HorizontalOffset);
        ShowVariableList(false);
        return;
    }
    VoDov::SetDefaultFontSize(GameScreenState.defaultTextSize);
}
