/*
 * Puts the global picture state at a known start around a test and makes the images and save
 * sections the tests work on. SetUp runs the message stage first and then resets the picture
 * globals; TearDown goes the other way round. Section and ReadSection pass a record through a
 * SaveBuffer, so a test can change the bytes in between. Int32At then looks at single fields, and
 * Pixel at what was drawn.
 */
#include "PicturesSupport.h"

#include "Graphics2Support.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/ScreenState.h"

#include <cstring>
#include <filesystem>

namespace PicturesTest {

// Coordinates wrap at 256, so places are told apart only in images up to 256 pixels a side. (16,
// 16) gives 0x101040.
uint32_t CoordinateColour(int x, int y) {
    return static_cast<uint32_t>(x & 255) << 16 | static_cast<uint32_t>(y & 255) << 8 | 0x40;
}

void WriteCoordinateImage(const std::string& name, int w, int h) {
    const std::filesystem::path path = MessagesTest::DataFolderOfTests() + name;
    std::filesystem::create_directories(path.parent_path());
    VoDov::BASEIMAGE image = {};
    ASSERT_EQ(VoDov::CreateXRGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t colour = CoordinateColour(x, y);
            // Rows start at multiples of Pitch, which may be more than w * 4 bytes.
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &colour, 4);
        }
    const std::string s = path.string();
    // Each byte of the path becomes one UTF-16 unit, which is right for ASCII paths only.
    EXPECT_EQ(VoDov::WritePngFromBaseImage(std::u16string(s.begin(), s.end()).c_str(), &image, 1), 0);
    VoDov::FreeImageBuffer(&image);
}

void Stage::SetUp() {
    MessagesTest::Stage::SetUp();
    // What the library's start-up does besides the graphics: captures need it.
    VoDov::StartSoftImageSystem();
    // Assignment keeps the captures; the last test's went with its graphics.
    GameScreenState.captureImage1 = GameScreenState.captureImage2 = -1;
    GameScreenState.captureGraph1 = GameScreenState.captureGraph2 = -1;
    GamePictures.Clear(true);
    // A fresh queue keeps releases left waiting by one test from reaching the next one's graphics.
    GamePictureReleaseQueue = PictureReleaseQueue();
    UsePlainPictureMovieCalls();
    CurrentMap = Game_Map{};
    RunningInterpreter = nullptr;
    TestPlayFlag = false;
    FrameStep = 1;
    LastErrorText.clear();
}

void Stage::TearDown() {
    GamePictures.Clear(true);
    GamePictureReleaseQueue = PictureReleaseQueue();
    UsePlainPictureMovieCalls();
    FrameStep = 1;
    VoDov::EndSoftImageSystem();
    MessagesTest::Stage::TearDown();
}

uint32_t Stage::Pixel(int x, int y) const { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }

void Stage::DrawAtOrigin(int32_t graph) {
    ClearScreen();
    VoDov::SetDrawBlendState(0, 255);
    VoDov::DrawGraphAt(0, 0, graph, 0);
}

std::string Stage::TakeError() {
    std::string text = LastErrorText;
    LastErrorText.clear();
    return text;
}

std::vector<uint8_t> Section(const PictureRecord& record) {
    SaveBuffer save;
    WritePictureToSave(record, save);
    return save.bytes;
}

bool ReadSection(const std::vector<uint8_t>& bytes, int16_t version, PictureRecord& record, bool reload,
                 SaveBuffer* out) {
    SaveBuffer save;
    save.bytes = bytes;
    save.version = version;
    const bool ok = ReadPictureFromSave(record, save, reload);
    // The buffer is handed out after a failed read too, so that a test can look at position and
    // overrun.
    if (out != nullptr) *out = save;
    return ok;
}

int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    int32_t v = 0;
    // A place too near the end gives 0 instead of reading past the bytes.
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

}  // namespace PicturesTest
