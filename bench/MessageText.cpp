// A fully shown four-line message (colours, an icon, ruby) through the text
// renderer against the same plain lines through the library's text call, and
// against FreeType bitmaps of the same glyphs (rendered before timing)
// blended into a plain 32-bit buffer at the renderer's pen positions.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "game/base/CodedText.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/screen/MessageText.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextContext.h"
#include "game/screen/TextResources.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// FreeTypeBlendLoop opens this file directly, while the other two benchmarks reach a face by the
// name Start stores in GameTextResources. Both must lead to the same typeface, or the loops would
// not be blending the same glyphs.
const char* const FaceFile = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";
// The bytes must be UTF-8: Start selects that format for the library, FreeTypeBlendLoop decodes
// with it, and CodedMessage cuts into one line by a byte count.
const char* const Lines[4] = {"吾輩は猫である。名前はまだ無い。", "どこで生れたかとんと見当がつかぬ。",
                              "何でも薄暗いじめじめした所で", "ニャーニャー泣いていた事だけは記憶している。"};

// Each benchmark holds the result in a static of its own, so this runs once for each benchmark
// function that is run, not once per process, and every step here has to bear being repeated. On
// false the benchmark reports an error instead of timing anything.
bool Start() {
    // Only the address is handed to the platform layer, so the object is static to stay valid
    // after Start returns.
    static Platform::DisplayEnvironment environment;
    Platform::DisplayInfo d;
    d.Bounds = {0, 0, 1920, 1080};
    d.WorkArea = d.Bounds;
    d.DpiX = d.DpiY = 96;
    d.BitsPerPixel = 32;
    // The one mode offered is the size and depth that SetScreenMode asks for below.
    d.Modes = {{640, 480, 32, 60}};
    d.RefreshRate = 60;
    d.Primary = true;
    d.Name = u"BENCH";
    environment.Displays = {d};
    Platform::SetDisplayEnvironment(&environment);
    VoDov::ClearDisplayList();
    VoDov::StoreWindowModeFlag(1);
    VoDov::SetUseHardwareRendering(0);
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    // The graphics start is tried only once the screen mode has been accepted; a failure of either
    // ends the set-up before any game state is touched.
    if (VoDov::SetScreenMode(640, 480, 32, 0) != 0 || VoDov::StartGraphicsSystem() != 0) return false;
    ConstructBasicDataDefaults();
    GameScreenState = ScreenState();
    GameTextResources.defaultFace = "IPAexGothic";
    GameTextResources.slotFaces = {"IPAexGothic", "IPAexGothic", "IPAexGothic", "IPAexGothic"};
    GameTextResources.defaultKinds = {0, 1};
    GameTextResources.defaultKindIndex = 0;
    // Icon 1 and a palette of fourteen colours.
    const std::string game = (std::filesystem::temp_directory_path() / "message_bench").string() + "/";
    // The folder must exist before the icon is written into it, and the icon must be written
    // before LoadIconList runs.
    std::filesystem::create_directories(game + "Data/BasicData");
    GameFolder = game;
    DataFolder = "Data/";
    DataFolderPath = game + "Data/";
    SetGameFolderRoot(game);
    VoDov::BASEIMAGE icon = {};
    VoDov::CreateXRGB8BaseImage(16, 16, &icon);
    // A row takes Pitch bytes, which may be more than 16 pixels of 4 bytes, so the fill is counted
    // by Pitch.
    std::memset(icon.Pixels, 0x80, static_cast<size_t>(icon.Pitch) * 16);
    const std::string iconPath = game + "Data/BasicData/icon001.png";
    // Each byte of the path becomes one UTF-16 unit, which is right only for ASCII, so the
    // temporary directory needs a plain ASCII path.
    VoDov::WritePngFromBaseImage(std::u16string(iconPath.begin(), iconPath.end()).c_str(), &icon, 1);
    VoDov::FreeImageBuffer(&icon);
    LoadIconList();
    DatabaseType colours;
    colours.itemKinds = {1000, 1001, 1002};
    DatabaseData white;
    white.numbers = {255, 255, 255};
    colours.entries.assign(14, white);
    // Thirteen types are the fewest that make index 12 valid for the palette. All fourteen of its
    // entries are white, so the colour code in the message adds work without making the text
    // differ from the white of the other benchmarks.
    SystemDatabase.types.assign(13, DatabaseType());
    SystemDatabase.types[12] = colours;
    return true;
}

std::string CodedMessage() {
    std::string text;
    text += MakeTextCodeBlock(TextCodeColour, 2) + Lines[0] + MakeTextCodeBlock(TextCodeColour, 0) + "\n";
    text += std::string(Lines[1]) + MakeTextCodeBlock(TextCodeIcon, 1) + "\n";
    // The ruby block brings its own base character, so the line's first character is skipped to
    // keep it from appearing twice. That character takes 3 bytes in UTF-8, hence the + 3, and the
    // closing bracket is added by hand after the two texts.
    text += MakeTextCodeBlock(TextCodeRuby) + "何,なに]" + (Lines[2] + 3) + "\n";
    text += Lines[3];
    return text;
}

void DrawMessageTextFourLines(benchmark::State& state) {
    static const bool started = Start();
    if (!started) return state.SkipWithError("no screen");
    TextContext c;
    c.originX = 16;
    c.originY = 300;
    c.text = CodedMessage();
    // This untimed draw makes the font and does the other first-time work, so the loop times only
    // repeated draws of a finished message.
    DrawMessageText(c, false, 0.0, 1.0, 1.0);
    // Far above the length of the message, so every timed draw covers the whole text.
    c.shown = 1000000.0;
    for (auto _ : state) DrawMessageText(c, true, 0.0, 1.0, 1.0);
}
BENCHMARK(DrawMessageTextFourLines);

void DrawTextWithFontExPlainLines(benchmark::State& state) {
    static const bool started = Start();
    if (!started) return state.SkipWithError("no screen");
    TextContext c;
    c.text = "A";
    DrawMessageText(c, false, 0.0, 1.0, 1.0);  // makes the renderer's font
    // The font is looked up by the size the context ended up with, so the untimed draw has to come
    // first.
    const int font = GameTextResources.FontAt(0, 0, 0, c.fontSize);
    const uint32_t white = VoDov::MakeScreenColorValue(255, 255, 255);
    for (auto _ : state)
        for (int i = 0; i < 4; ++i) VoDov::DrawTextWithFontEx(16, 300 + i * 28, Lines[i], white, font, 0);
}
BENCHMARK(DrawTextWithFontExPlainLines);

// An own copy of one bitmap: FreeType reuses the face's glyph slot at the next load. The pitch is
// kept apart from the width because rows may be padded.
struct Glyph {
    int left, top, width, rows, pitch;
    std::vector<uint8_t> bits;
};

void FreeTypeBlendLoop(benchmark::State& state) {
    static const bool started = Start();
    if (!started) return state.SkipWithError("no screen");
    // The renderer's pen positions, from a layout of the same lines.
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    if (FT_New_Face(library, FaceFile, 0, &face) != 0) return state.SkipWithError("no face");
    FT_Set_Pixel_Sizes(face, 0, 22);
    // Points into the glyphs vector, so that vector must not reallocate while these are in use.
    struct Placed {
        const Glyph* glyph;
        int x, y;
    };
    std::vector<Glyph> glyphs;
    // The four lines hold 16 + 17 + 14 + 22 = 69 characters, so 128 is enough. Longer text needs a
    // larger reserve, or the pointers in placed would dangle.
    glyphs.reserve(128);
    std::vector<Placed> placed;
    for (int line = 0; line < 4; ++line) {
        int pen = 16;
        for (const char* p = Lines[line]; *p;) {
            int32_t bytes = 0;
            const uint32_t code = VoDov::GetCharCodeAt(p, VoDov::CharFormatUtf8, &bytes);
            // Without a positive length p would not advance and the loop would not end.
            if (bytes <= 0) break;
            FT_Load_Char(face, code, FT_LOAD_RENDER);
            const FT_GlyphSlot g = face->glyph;
            Glyph out{g->bitmap_left, g->bitmap_top, static_cast<int>(g->bitmap.width), static_cast<int>(g->bitmap.rows),
                      g->bitmap.pitch, {}};
            out.bits.assign(g->bitmap.buffer, g->bitmap.buffer + static_cast<size_t>(out.pitch) * out.rows);
            glyphs.push_back(std::move(out));
            placed.push_back({&glyphs.back(), pen, 300 + line * 28 + 20});
            // Advances are in 1/64 pixel, so 1408 gives 22.
            pen += static_cast<int>(g->advance.x >> 6);
            p += bytes;
        }
    }
    std::vector<uint32_t> screen(640 * 480, 0);
    const uint32_t colour = 0xFFFFFF;
    for (auto _ : state) {
        for (const Placed& p : placed) {
            const Glyph& g = *p.glyph;
            for (int y = 0; y < g.rows; ++y) {
                // Nothing is clipped, so each glyph must lie inside 640x480. With a baseline of
                // 348 and a top of 18, the first row is 330.
                uint32_t* row = &screen[static_cast<size_t>(p.y - g.top + y) * 640 + p.x + g.left];
                const uint8_t* a = &g.bits[static_cast<size_t>(y) * g.pitch];
                for (int x = 0; x < g.width; ++x) {
                    const uint32_t alpha = a[x], d = row[x];
                    // Red and blue share one multiplication. The weights add up to 255, so blue
                    // stays at or below 65025 and cannot carry into red. Shifting by 8 divides by
                    // 256, not 255, so full coverage of white gives 65025 >> 8 = 254.
                    const uint32_t rb = ((colour & 0xFF00FF) * alpha + (d & 0xFF00FF) * (255 - alpha)) >> 8;
                    const uint32_t gg = ((colour & 0x00FF00) * alpha + (d & 0x00FF00) * (255 - alpha)) >> 8;
                    row[x] = (rb & 0xFF00FF) | (gg & 0x00FF00);
                }
            }
        }
        benchmark::DoNotOptimize(screen.data());
    }
    // The face goes first, since closing the library also destroys the faces made from it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeBlendLoop);

}  // namespace
