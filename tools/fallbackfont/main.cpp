// fallbackfont FONT OUT
//
// Renders characters 0-127 of a bitmap font (the public-domain 8 x 16
// misc-fixed face) into a picture of 128 cells of 8 x 16 pixels, 16 across
// and 8 down: white glyphs on a magenta ground, which the library loads with
// magenta as its transparent colour. The picture is a 24-bit BMP, packed with
// the archive LZ coder and written as Base64 text whose first 6 characters
// give the packed length, as a C++ string the library includes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Source/Library/Main/DxArchive_Writer.h"
#include "tools/ToolUsage.h"

namespace {

constexpr int CellWidth = 8, CellHeight = 16, Across = 16, Down = 8;
constexpr int Width = CellWidth * Across, Height = CellHeight * Down;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Pixel rows top first, 1 = glyph.
bool RenderCells(const char* fontPath, std::vector<uint8_t>* ink) {
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face;
    if (FT_New_Face(library, fontPath, 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    bool ok = FT_Set_Pixel_Sizes(face, 0, CellHeight) == 0;
    const int ascent = ok ? static_cast<int>(face->size->metrics.ascender >> 6) : 0;
    ink->assign(static_cast<size_t>(Width) * Height, 0);
    for (uint32_t code = 0; ok && code < 128; ++code) {
        if (FT_Get_Char_Index(face, code) == 0) continue;  // the face has no glyph: an empty cell
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int cellX = static_cast<int>(code % Across) * CellWidth;
        const int cellY = static_cast<int>(code / Across) * CellHeight;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int x = slot->bitmap_left + static_cast<int>(column);
                const int y = ascent - slot->bitmap_top + static_cast<int>(row);
                if (x < 0 || x >= CellWidth || y < 0 || y >= CellHeight) continue;  // a glyph stays in its cell
                const uint8_t* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (line[column / 8] >> (7 - column % 8)) & 1
                                                                        : line[column] >= 128;
                if (on) (*ink)[static_cast<size_t>(cellY + y) * Width + cellX + x] = 1;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

std::vector<uint8_t> WriteBmp(const std::vector<uint8_t>& ink) {
    const uint32_t rowBytes = Width * 3;  // a multiple of 4 already
    const uint32_t pixelBytes = rowBytes * Height;
    std::vector<uint8_t> out{'B', 'M'};
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, Width);
    Put32(out, Height);
    Put16(out, 1);
    Put16(out, 24);
    for (int i = 0; i < 6; ++i) Put32(out, 0);
    for (int y = Height - 1; y >= 0; --y) {
        for (int x = 0; x < Width; ++x) {
            const bool on = ink[static_cast<size_t>(y) * Width + x] != 0;
            out.push_back(on ? 255 : 255);  // blue
            out.push_back(on ? 255 : 0);    // green
            out.push_back(on ? 255 : 255);  // red
        }
    }
    return out;
}

std::string EncodeBase64WithLength(const std::vector<uint8_t>& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint32_t length = static_cast<uint32_t>(data.size());
    // The length's four little-endian bytes as 32 bits, most significant first:
    // five whole characters and the high two bits of a sixth.
    const uint32_t bits = (length & 0xFF) << 24 | (length >> 8 & 0xFF) << 16 | (length >> 16 & 0xFF) << 8 | length >> 24;
    std::string text;
    for (int shift = 26; shift >= 2; shift -= 6) text += alphabet[bits >> shift & 63];
    text += alphabet[(bits & 3) << 4];
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[v >> shift & 63];
    }
    const size_t rest = data.size() - i;
    if (rest != 0) {
        uint32_t v = static_cast<uint32_t>(data[i]) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(data[i + 1]) << 8;
        text += alphabet[v >> 18 & 63];
        text += alphabet[v >> 12 & 63];
        if (rest == 2) text += alphabet[v >> 6 & 63];
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: fallbackfont FONT OUT\n";
    if (const int code = tools::CheckPlainArguments("fallbackfont", usage, argc, argv); code >= 0) return code;
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::vector<uint8_t> ink;
    if (!RenderCells(argv[1], &ink)) {
        std::fprintf(stderr, "fallbackfont: cannot render %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bmp = WriteBmp(ink);
    const std::vector<uint8_t> packed = VoDov::EncodeArchiveLZ(bmp.data(), bmp.size());
    const std::string text = EncodeBase64WithLength(packed);

    std::ofstream out(argv[2], std::ios::binary);
    out << "// Generated by tools/fallbackfont from the public-domain 8 x 16 misc-fixed\n"
           "// face: the default font's built-in picture, 128 cells of 8 x 16 pixels,\n"
           "// white on magenta, as an LZ-packed BMP in Base64 (length first).\n"
           "static const char FallbackFontPicture[] =\n";
    for (size_t at = 0; at < text.size(); at += 96) out << "    \"" << text.substr(at, 96) << "\"\n";
    out << "    ;\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "fallbackfont: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
