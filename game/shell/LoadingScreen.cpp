/*
 * Draws the start-up pictures and builds the window caption for the same period. DrawLoadingScreen
 * takes one number that selects loading, releasing or drawing, and while drawing it is also the
 * progress; without the loading step first, no picture appears. UpdateStartupTitle works apart
 * from it, filling the tags of a template from the basic data or, failing that, of a built-in
 * message. Entries missing from the basic data read as empty text, zero or a given fallback.
 */
#include "game/shell/LoadingScreen.h"

#include <algorithm>
#include <string>

#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/data/BasicData.h"
#include "game/base/CodedText.h"
#include "game/shell/FrameUpdate.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

int32_t TitleGaugeFlag = 0;

namespace {

struct LoadedImage {
    // -1 means no image is held; drawing and releasing both test for it, so a failed load simply
    // leaves its picture out.
    int32_t graph = -1;
    int32_t width = 0;
    int32_t height = 0;
};
LoadedImage LoadingImage;
LoadedImage ProgressImage;
int32_t ProgressAdditive = 0;
std::string TitleText;

const std::string& Text(size_t index) {
    static const std::string empty;
    return index < GameBasicData.texts.size() ? GameBasicData.texts[index] : empty;
}

// The cast to uint8_t keeps a stored byte above 127 from reading as negative.
int32_t Byte(size_t index, int32_t fallback) {
    return index < GameBasicData.settingBytes.size() ? static_cast<uint8_t>(GameBasicData.settingBytes[index])
                                                     : fallback;
}

int32_t Short(size_t index) {
    return index < GameBasicData.numberSettings.size() ? GameBasicData.numberSettings[index] : 0;
}

// Loads DataFolderPath + name; a name outside the game folder counts as missing.
void LoadImage(LoadedImage& image, const std::string& name, const std::string& shownName, std::string& errors) {
    // A refused name leaves the handle at -1, so it takes the same "not found" path as a file that
    // fails to load.
    if (IsSafeGamePath(name.c_str())) image.graph = ShellGraphics.loadGraph(DataFolderPath + name);
    if (image.graph == -1) {
        errors += FormatMessageText("%s が見つかりません", shownName.c_str());
        errors += "\r\n\r\n";
        return;
    }
    ShellGraphics.graphSize(image.graph, &image.width, &image.height);
}

void LoadImages() {
    std::string errors;
    if (!Text(9).empty()) LoadImage(LoadingImage, Text(9), Text(9), errors);
    if (!Text(10).empty()) {
        std::string name = Text(10);
        // The "<LIGHT>" mark is not part of the file name: it switches the bar to the other blend
        // mode in Draw and is cut out before loading. The error text still shows the setting as it
        // was written.
        if (FindInCodedText(name, "<LIGHT>", 0) >= 0) {
            ProgressAdditive = 1;
            name = ReplaceAll(name, "<LIGHT>", "");
        }
        LoadImage(ProgressImage, name, Text(10), errors);
    }
    if (errors.empty()) return;
    ShellGraphics.setFontSize(14);
    ShellGraphics.drawText(10, 120, errors, ShellGraphics.colour(255, 255, 255), 0);
    ShellGraphics.wait(1500);
}

void ReleaseImages() {
    if (LoadingImage.graph != -1) ShellGraphics.deleteGraph(LoadingImage.graph);
    LoadingImage.graph = -1;
    if (ProgressImage.graph != -1) {
        ShellGraphics.deleteGraph(ProgressImage.graph);
        ProgressImage = LoadedImage();
    }
}

void FillBlack(int32_t alpha) {
    ShellGraphics.setBlend(1, alpha);
    ShellGraphics.drawBox(0, 0, ScreenWidth, ScreenHeight, ShellGraphics.colour(0, 0, 0), 1);
}

void Draw(int n) {
    const int m = std::max(1, WindowMagnification);
    ShellGraphics.clearTarget();
    ShellGraphics.setBlend(1, 255);
    if (LoadingImage.graph != -1)
        ShellGraphics.drawStretched(0, 0, LoadingImage.width * m, LoadingImage.height * m, LoadingImage.graph, 1);
    if (ProgressImage.graph != -1 && n >= 0) {
        ShellGraphics.setBlend(ProgressAdditive == 1 ? 2 : 1, 255);
        // Above 100 the bar is full: the cut stops at the image's width.
        const int cut = std::min(n, 100) * ProgressImage.width / 100;
        const int left = Short(19), top = Short(20);
        // With an image 250 wide and n = 40, cut is 100: the left 100 columns are drawn, stretched
        // by the window magnification.
        ShellGraphics.drawRegionStretched(left * m, top * m, (left + cut) * m, (top + ProgressImage.height) * m, 0, 0,
                                          cut, ProgressImage.height, ProgressImage.graph, 1);
    }
    // Bit 1 enables the fade-in and bit 2 the fade-out; when the byte is missing, only the fade-in
    // runs.
    const int fades = Byte(33, 1);
    // Step -100 gives alpha 255, fully black, and step -50 gives 127.
    if (n < 0 && (fades & 1)) FillBlack(255 * -n / 100);
    if (n > 100 && (fades & 2)) FillBlack(255 * (n - 100) / 100);
    ShellGraphics.flip();
}

std::string DefaultTemplate() {
    return GetMessageText("<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更");
}

std::string FillTitle(std::string text) {
    text = ReplaceAll(std::move(text), "<TITLE>", Text(0));
    return ReplaceAll(std::move(text), "<TITLE_PLUS>", Text(8));
}

void SetCaption(const std::string& text) {
    TitleText = text;
    VoDov::SetWindowCaption(text.c_str());
}

}  // namespace

const char* LastStartupTitle() { return TitleText.c_str(); }

void DrawLoadingScreen(int step) {
    if (step == -1000) return LoadImages();
    if (step == -999) return ReleaseImages();
    if (step >= -100 && step <= 199) Draw(step);
}

void UpdateStartupTitle(int stage) {
    std::string title;
    if (GameBasicData.customTitle == 1) {
        // Stage -1 sets the ordinary game title and returns before any gauge is built or window
        // message is pumped.
        if (stage == -1) {
            SetCaption(FillTitle(Text(12).empty() ? DefaultTemplate() : Text(12)));
            return;
        }
        title = FillTitle(Text(11));
        if (title.find("<GUAGE>") != std::string::npos) TitleGaugeFlag = 1;
    }
    // Reached with an empty title when custom titles are off or text 11 is empty.
    if (title.empty()) {
        if (stage == -1) {
            SetCaption(FillTitle(DefaultTemplate()));
            return;
        }
        title = std::string(GetMessageText("起動中です、初期化処理を行っています")) + " <GUAGE>";
        TitleGaugeFlag = 1;
    }
    if (TitleGaugeFlag == 1) {
        std::string gauge;
        // Stage 2 gives two filled and two empty squares; a stage outside 0 to 4 is clamped, so
        // the gauge keeps four squares.
        const int filled = std::clamp(stage, 0, 4);
        for (int i = 0; i < filled; ++i) gauge += GetMessageText("■ ");
        for (int i = filled; i < 4; ++i) gauge += GetMessageText("□ ");
        title = ReplaceAll(std::move(title), "<GUAGE>", gauge);
    }
    SetCaption(title);
    VoDov::ProcessWindowMessages();
}
