// Text drawing and measuring: every front end ends in DrawTextCore, which
// lays the text out and, when asked, draws each glyph through the graphics
// core (texture caches, image glyphs) or straight into a software image
// (system-memory caches).
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstring>

namespace VoDov {

namespace {

// A position or size in pixels from a float layout, held where the rectangle
// arithmetic after it stays in the int range: far beyond every screen, so a
// text placed or scaled that far draws as before (nothing), and NaN gives 0.
// A glyph's place rounded to a whole pixel. A place past the int range lies
// off every target, and no glyph is drawn there (false): narrowed, it would
// wrap back onto the screen.
bool WholePixel(double value, int* out) {
    if (!(value > INT32_MIN - 0.5 && value < INT32_MAX + 0.5)) return false;
    *out = static_cast<int>(std::lround(value));
    return true;
}

int PixelOf(double value) {
    constexpr double Far = 1 << 28;
    if (value >= -Far && value <= Far) return static_cast<int>(value);
    return value > Far ? int(Far) : value < -Far ? -int(Far) : 0;
}

// Narrow text of a font converted to wide text: a stack buffer for short
// texts, else one allocation.
class WideText {
public:
    WideText(const char* text, int units, int format) {
        if (text == nullptr) return;
        const CharCodeFormat from = static_cast<CharCodeFormat>(format);
        const CharCodeFormat to = GetWideCharCodeFormat();
        const size_t needed = ConvertString(text, units, from, nullptr, 0, to);
        char16_t* out = stack_;
        if (needed > sizeof(stack_)) {
            heap_ = static_cast<char16_t*>(ALLOC_TAGGED(needed + 32));
            if (heap_ == nullptr) {
                failed_ = true;
                return;
            }
            out = heap_;
        }
        ConvertString(text, units, from, out, needed > sizeof(stack_) ? needed + 32 : sizeof(stack_), to);
        text_ = out;
        length_ = 0;
        while (text_[length_] != 0) ++length_;
    }
    ~WideText() {
        if (heap_ != nullptr) FreeTagged(heap_);
    }
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;
    const char16_t* Text() const { return text_; }
    int Length() const { return length_; }
    bool Failed() const { return failed_; }

private:
    char16_t stack_[508] = {};
    char16_t* heap_ = nullptr;
    const char16_t* text_ = nullptr;
    int length_ = 0;
    bool failed_ = false;
};

int FontFormat(FontHandleData* font) {
    if (font->codeFormatOverride >= 0) return font->codeFormatOverride;
    if (font->params.codeFormat != 0xFFFF) return font->params.codeFormat;
    return static_cast<int>(GetCharCodeFormat());
}

bool IsPlainKind(int kind) { return kind == 0 || kind == 1; }

// Pixel writes into a software image, in its own layout.
struct SoftPixelWriter {
    MEMIMG* image;
    int colorType;
    bool alpha;
    int bytes;

    explicit SoftPixelWriter(MEMIMG* target) : image(target) {
        colorType = target->Base->ColorType;
        alpha = target->Base->UseAlpha != 0;
        bytes = target->Base->Format->BytesPerPixel;
    }
    uint8_t* At(int x, int y) const {
        return image->Pixels + static_cast<ptrdiff_t>(y) * image->Base->Pitch + static_cast<ptrdiff_t>(x) * bytes;
    }
    // (r, g, b) with alpha a (255 = opaque).
    DX_NO_COVERAGE void Put(int x, int y, int r, int g, int b, int a) const {
        uint8_t* p = At(x, y);
        if (!alpha) {
            if (a < 128) return;
            a = 255;
        }
        if (colorType == 1) {
            uint32_t v = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
            if (alpha) v |= static_cast<uint32_t>(a) << 24;
            std::memcpy(p, &v, 4);
        } else if (colorType == 0) {
            const uint32_t rgb565 = static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            if (bytes == 4) {
                const uint32_t v = rgb565 | static_cast<uint32_t>(a) << 16;
                std::memcpy(p, &v, 4);
            } else if (bytes == 2) {
                const auto v = static_cast<uint16_t>(rgb565);
                std::memcpy(p, &v, 2);
            }
        }
    }
};

struct Rgb {
    int r, g, b;
};

// Alpha of a 16-level glyph value (0-15). Full coverage, 15, is opaque, as a
// body of 15 is in the edged kinds and as 15 is in a 4-bit alpha: a solid
// glyph covers what lies below it, as on the devices' glyph caches. The
// levels in between keep their steps of 16.
constexpr int LevelAlpha(int level) { return level >= 15 ? 255 : 16 * level; }

// One pixel of a memory-cache glyph: its cached value at column gx of `row`
// written at (x, y) in the glyph's colours.
DX_NO_COVERAGE inline void PutSoftGlyphPixel(const FontHandleData* font, const uint8_t* row, int gx, int x, int y,
                                             const SoftPixelWriter& writer, Rgb text, Rgb edgeColour) {
    switch (font->kind) {
        case 0:
            if ((row[gx >> 3] >> (7 - (gx & 7))) & 1) writer.Put(x, y, text.r, text.g, text.b, 255);
            break;
        case 1:
            if (row[gx] == 1) writer.Put(x, y, text.r, text.g, text.b, 255);
            else if (row[gx] == 2) writer.Put(x, y, edgeColour.r, edgeColour.g, edgeColour.b, 255);
            break;
        case 2: case 18: case 34: case 50:
            if (row[gx] != 0) writer.Put(x, y, text.r, text.g, text.b, LevelAlpha(row[gx]));
            break;
        default: {
            const int b = row[gx] & 15, e = row[gx] >> 4;
            if (b == 15) {
                writer.Put(x, y, text.r, text.g, text.b, 255);
            } else if (b == 0) {
                if (e > 0) writer.Put(x, y, edgeColour.r, edgeColour.g, edgeColour.b, LevelAlpha(e));
            } else {
                const int a = 16 * b + e * (15 - b);
                auto mix = [&](int t, int s) { return s + (t - s) * 16 * b / a; };
                writer.Put(x, y, mix(text.r, edgeColour.r), mix(text.g, edgeColour.g), mix(text.b, edgeColour.b), a);
            }
            break;
        }
    }
}

const uint8_t* SoftGlyphRow(const FontHandleData* font, const GlyphRecord* glyph, int gy) {
    return font->memCache + static_cast<size_t>(glyph->row * font->params.cellSize + gy) * font->memPitch;
}

// Draws one memory-cache glyph into a software image with its top-left at (ox, oy).
DX_NO_COVERAGE void DrawSoftGlyph(FontHandleData* font, const GlyphRecord* glyph, int ox, int oy,
                                  const Platform::RECT& clip, const SoftPixelWriter& writer, Rgb text,
                                  Rgb edgeColour) {
    const int left = std::max<int>(ox, clip.left), top = std::max<int>(oy, clip.top);
    const int right = static_cast<int>(std::min<int64_t>(int64_t{ox} + glyph->width, clip.right));
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t{oy} + glyph->height, clip.bottom));
    const int imageRight = writer.image->Width, imageBottom = writer.image->Height;
    for (int y = std::max(top, 0); y < bottom && y < imageBottom; ++y) {
        const uint8_t* row = SoftGlyphRow(font, glyph, y - oy);
        for (int x = std::max(left, 0); x < right && x < imageRight; ++x)
            PutSoftGlyphPixel(font, row, x - ox, x, y, writer, text, edgeColour);
    }
}

// The same glyph turned a quarter clockwise for vertical text: its rows run
// right to left from the column left of edgeX, its columns down from edgeY.
DX_NO_COVERAGE void DrawSoftGlyphTurned(FontHandleData* font, const GlyphRecord* glyph, int edgeX, int edgeY,
                                        const Platform::RECT& clip, const SoftPixelWriter& writer, Rgb text,
                                        Rgb edgeColour) {
    const int left = std::max<int>({static_cast<int>(clip.left), 0}), top = std::max<int>({static_cast<int>(clip.top), 0});
    const int right = std::min<int>(clip.right, writer.image->Width);
    const int bottom = std::min<int>(clip.bottom, writer.image->Height);
    for (int gy = 0; gy < glyph->height; ++gy) {
        const int64_t x = int64_t{edgeX} - 1 - gy;
        if (x < left || x >= right) continue;
        const uint8_t* row = SoftGlyphRow(font, glyph, gy);
        for (int gx = 0; gx < glyph->width; ++gx) {
            const int64_t y = int64_t{edgeY} + gx;
            if (y >= top && y < bottom)
                PutSoftGlyphPixel(font, row, gx, static_cast<int>(x), static_cast<int>(y), writer, text, edgeColour);
        }
    }
}

Rgb SplitColour(uint32_t value, bool hardware) {
    Rgb c{};
    if (hardware) {
        c = Rgb{static_cast<int>(value >> 16 & 255), static_cast<int>(value >> 8 & 255), static_cast<int>(value & 255)};
    } else {
        SplitScreenColorValue(value, &c.r, &c.g, &c.b);
    }
    return c;
}

void FillCharInfo(TextDrawCharInfo* info, uint32_t code, uint32_t selector, float x, float y, float width,
                  float height, bool vertical) {
    std::memset(info->text, 0, sizeof(info->text));
    const CharCodeFormat format = GetCharCodeFormat();
    int bytes = StoreCharCodeAt(code, format, info->text, sizeof(info->text));
    if (selector != 0) bytes += StoreCharCodeAt(selector, format, info->text + bytes, sizeof(info->text) - bytes);
    info->bytes = static_cast<uint16_t>(bytes);
    if (vertical) {
        info->x = y;
        info->y = x;
        info->width = height;
        info->height = width;
    } else {
        info->x = x;
        info->y = y;
        info->width = width;
        info->height = height;
    }
}

}  // namespace

int DrawTextCore(int draw, int x, int y, float fx, float fy, int useIntPosition, int scaled, double scaleX,
                 double scaleY, int rotated, float centreX, float centreY, double angle, const char16_t* text,
                 uint32_t colour, MEMIMG* target, const Platform::RECT* clip, int transparent, FontHandleData* font,
                 uint32_t edgeColour, int length, int vertical, int* outSize, int* outLines,
                 TextDrawCharInfo* outCharInfo, int charInfoCapacity, int* outCount, int part,
                 double* outAlongSpan) {
    (void)transparent;
    const bool hardware = GraphicsSystem.hardwareActive != 0;
    // 1. Device and transform checks.
    if (font->inTexture && !HasGraphicsDeviceOnBackEnd()) return -1;
    if ((target != nullptr || !font->inTexture) && (scaled || rotated)) {
        if (scaleX != 1.0 || scaleY != 1.0 || (rotated && angle != 0.0)) return -1;
    }
    if (!scaled && !rotated) scaleX = scaleY = 1.0;
    // 2. Rotation: the angle's sine and cosine; the quarter turn of vertical
    // text is taken in `place` below.
    const double sine = rotated ? std::sin(angle) : 0.0, cosine = rotated ? std::cos(angle) : 1.0;
    double originX = useIntPosition ? x : fx, originY = useIntPosition ? y : fy;
    // 3. The leading trim.
    double trimX = 0.0, trimY = 0.0;
    if (font->params.leadingTrim != 0) {
        if (vertical) trimX = (font->params.leadingTrim / 2) * scaleY;
        else trimY = -(font->params.leadingTrim / 2) * scaleY;
    }
    originX += trimX;
    originY += trimY;
    // Vertical glyphs on the devices: their rows run right to left from the
    // column's right edge, cellHeight right of the origin, as the software
    // writer puts them. A turned text turns the text as the software
    // renderer's work image holds it: the trim taken off inside it, and for
    // vertical text the first column at the right of the text's box, whose
    // top-left is the text's (0, 0). So (centreX, centreY) of that box lands
    // on (x, y) on every renderer.
    double columnRight = 0.0;
    if (vertical) {
        columnRight = font->params.cellHeight * scaleX;
        if (draw && rotated && target == nullptr) {
            int box[2] = {0, 0};
            if (DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, colour, nullptr, nullptr, 1, font,
                             edgeColour, length, vertical, box, nullptr, nullptr, 0, nullptr, 0) < 0)
                return -1;
            columnRight = box[0] * scaleX;
        }
    }
    // A point of the unturned text (px along the line, py across it) on the
    // screen, relative to the trimmed origin.
    auto place = [&](double px, double py, double* sx, double* sy) {
        double X = px, Y = py;
        if (vertical) {
            X = columnRight - py;
            Y = px;
        }
        if (rotated) {
            const double dx = X + trimX - centreX * scaleX, dy = Y + trimY - centreY * scaleY;
            X = dx * cosine - dy * sine - trimX;
            Y = dx * sine + dy * cosine - trimY;
        }
        *sx = X;
        *sy = Y;
    };
    // 4. Colours through the draw-bright colour (a measure uses none).
    const uint32_t bright = GraphicsDrawState.drawBright & 0xFFFFFF;
    Rgb textRgb{}, edgeRgb{};
    if (draw) {
        textRgb = SplitColour(colour, hardware);
        edgeRgb = SplitColour(edgeColour, hardware);
    }
    if (draw && bright != 0xFFFFFF) {
        const int br = bright >> 16 & 255, bg = bright >> 8 & 255, bb = bright & 255;
        textRgb = Rgb{textRgb.r * br / 255, textRgb.g * bg / 255, textRgb.b * bb / 255};
        edgeRgb = Rgb{edgeRgb.r * br / 255, edgeRgb.g * bg / 255, edgeRgb.b * bb / 255};
    }
    // 5. Codes.
    if (length < 0) {
        length = 0;
        while (text[length] != 0) ++length;
    }
    static uint32_t staticCodes[1024], staticSelectors[1024];
    uint32_t* codes = staticCodes;
    uint32_t* selectors = staticSelectors;
    uint32_t* allocation = nullptr;
    if (length > 1024) {
        allocation = static_cast<uint32_t*>(ALLOC_TAGGED(static_cast<size_t>(length) * 8));
        if (allocation == nullptr) return -1;
        codes = allocation;
        selectors = allocation + length;
    }
    int count = 0;
    if (CacheGlyphsOfString(font, text, length, codes, selectors, &count) < 0) {
        if (allocation != nullptr) FreeTagged(allocation);
        return -1;
    }
    // 6. Layout values.
    const double along = vertical ? scaleY : scaleX;
    const double across = vertical ? scaleX : scaleY;
    const int trim = font->params.leadingTrim;
    const double lineHeight = (font->lineSpacingSet ? font->lineSpacing : font->params.cellHeight - trim) * across;
    const int cell = font->params.cellSize;

    Platform::RECT area{0, 0, 0, 0};
    if (clip != nullptr) area = *clip;
    else if (target != nullptr) area = Platform::RECT{0, 0, target->Width, target->Height};
    else area = GraphicsDrawState.clip;
    MEMIMG* softTarget = nullptr;
    if (draw && !font->inTexture) softTarget = target != nullptr ? target : GetSoftDrawDestination();
    const bool softGlyphs = softTarget != nullptr && IsMemImgValid(softTarget);

    const uint32_t savedBright = GraphicsDrawState.drawBright;
    const bool edged = (font->kind & 1) != 0;
    auto setBright = [&](const Rgb& c) { SetDrawBrightRGB(c.r, c.g, c.b); };
    if (draw && font->inTexture && !edged) setBright(textRgb);

    double pen = 0.0, lineOffset = 0.0, widest = 0.0;
    // How far the glyphs' boxes reach along the lines, behind the start as
    // well: a spacing that runs the pen backwards puts them there.
    double spanLo = 0.0, spanHi = 0.0;
    int lines = 1;
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i], selector = selectors[i];
        if (code == 0x0A) {
            if (outCharInfo != nullptr && i < charInfoCapacity)
                FillCharInfo(&outCharInfo[i], code, selector, static_cast<float>(originX + pen),
                             static_cast<float>(originY + lineOffset), 0.0f, static_cast<float>(lineHeight),
                             vertical != 0);
            ++lines;
            pen = 0.0;
            lineOffset += lineHeight;
            continue;
        }
        FontHandleData* owner = font;
        int subX = 0, subY = 0;
        const GlyphRecord* glyph = FindGlyph(font, code, selector, &owner, &subX, &subY, 1, 0);
        // Worked out in double: a spacing near the int range's end would step
        // past it in int.
        const double step = ((glyph != nullptr ? static_cast<double>(glyph->advance) : 0.0) + owner->spacing) * along;
        if (outCharInfo != nullptr && i < charInfoCapacity)
            FillCharInfo(&outCharInfo[i], code, selector, static_cast<float>(originX + pen),
                         static_cast<float>(originY + lineOffset), static_cast<float>(step),
                         static_cast<float>(lineHeight), vertical != 0);
        if (draw && glyph != nullptr && code != 0x20 && code != 0x3000 && glyph->width != 0 && glyph->height != 0) {
            double baseX = originX, baseY = originY;
            if (owner != font) {
                baseX += subX * scaleX;
                baseY += subY * scaleY + (font->params.leadingTrim / 2 - owner->params.leadingTrim / 2) * scaleY;
            }
            // Position of the glyph in the unturned text.
            const double gx = pen + glyph->offsetX * along;
            const double gy = lineOffset + glyph->offsetY * across;
            if (glyph->isImage) {
                setBright(textRgb);
                if (!rotated && !vertical) {
                    if (scaled)
                        DrawGraphStretchedF(static_cast<float>(baseX + gx), static_cast<float>(baseY + gy),
                                            static_cast<float>(baseX + gx + glyph->width * scaleX),
                                            static_cast<float>(baseY + gy + glyph->height * scaleY), glyph->slot, 1);
                    else if (useIntPosition) {
                        int ix = 0, iy = 0;
                        if (WholePixel(baseX + gx, &ix) && WholePixel(baseY + gy, &iy))
                            DrawGraphAt(ix, iy, glyph->slot, 1);
                    }
                    else
                        DrawGraphAtF(static_cast<float>(baseX + gx), static_cast<float>(baseY + gy), glyph->slot, 1);
                } else {
                    double cx[4], cy[4];
                    const double w = glyph->width * along, h = glyph->height * across;
                    const double px[4] = {gx, gx + w, gx + w, gx}, py[4] = {gy, gy, gy + h, gy + h};
                    for (int k = 0; k < 4; ++k) {
                        place(px[k], py[k], &cx[k], &cy[k]);
                        cx[k] += baseX;
                        cy[k] += baseY;
                    }
                    DrawGraphQuadF(static_cast<float>(cx[0]), static_cast<float>(cy[0]), static_cast<float>(cx[1]),
                                   static_cast<float>(cy[1]), static_cast<float>(cx[2]), static_cast<float>(cy[2]),
                                   static_cast<float>(cx[3]), static_cast<float>(cy[3]), glyph->slot, 1);
                }
                if (font->inTexture && !edged) setBright(textRgb);
            } else if (owner->inTexture) {
                const int srcX = glyph->column * cell + 1, srcY = glyph->row * cell + 1;
                const int blendImage = GraphicsDrawState.blendImage;
                if (blendImage != -1) SetBlendImageShort(-1, 0, 0);
                const float half = IsHalfPixelOffsetFree() ? 0.0f : -0.5f;
                // Vertical glyphs at whole pixels draw inside their own
                // rectangle only: the grown border of the turned quad stays off
                // the screen.
                const bool narrowed = vertical && !rotated && !scaled && useIntPosition;
                Platform::RECT requested{};
                bool shown = true;
                if (narrowed) {
                    int right = 0, top = 0;
                    shown = WholePixel(baseX - lineOffset + (owner->params.cellHeight - glyph->offsetY) * scaleX,
                                       &right) &&
                            WholePixel(baseY + pen + glyph->offsetX * scaleY, &top);
                    Platform::RECT glyphRect = HeldRect(int64_t{right} - glyph->height, top, right,
                                                        int64_t{top} + glyph->width);
                    ClipRectByRect(&glyphRect, &area);
                    shown = shown && glyphRect.left < glyphRect.right && glyphRect.top < glyphRect.bottom;
                    requested = GraphicsDrawState.requestedClip;
                    if (shown) SetDrawClipRect(glyphRect.left, glyphRect.top, glyphRect.right, glyphRect.bottom);
                }
                for (int plane = (owner->kind & 1) ? 0 : 1; shown && plane < 2; ++plane) {
                    if (plane == 0 && part == 1) continue;
                    if (plane == 1 && part == 2) continue;
                    const int graph = plane == 0 ? owner->edgeGraph : owner->cacheGraph;
                    if (owner->kind & 1) setBright(plane == 0 ? edgeRgb : textRgb);
                    if (!scaled && !rotated && !vertical) {
                        int ix = 0, iy = 0;
                        if (useIntPosition) {
                            if (WholePixel(baseX + gx, &ix) && WholePixel(baseY + gy, &iy))
                                DrawGraphRegion(ix, iy, srcX, srcY, glyph->width, glyph->height, graph, 1, 0, 0);
                        } else
                            DrawGraphPartAtF(static_cast<float>(baseX + gx) + half, static_cast<float>(baseY + gy) + half,
                                             srcX, srcY, glyph->width, glyph->height, graph, 1, 0, 0);
                    } else if (!rotated && !vertical) {
                        DrawGraphPartStretchedF(static_cast<float>(baseX + gx - scaleX) + half,
                                                static_cast<float>(baseY + gy - scaleY) + half,
                                                static_cast<float>(baseX + gx + (glyph->width + 1) * scaleX) + half,
                                                static_cast<float>(baseY + gy + (glyph->height + 1) * scaleY) + half,
                                                srcX - 1, srcY - 1, glyph->width + 2, glyph->height + 2, graph, 1);
                    } else {
                        const int sub = CreateSubGraph(srcX - 1, srcY - 1, glyph->width + 2, glyph->height + 2, graph);
                        if (sub != -1) {
                            const double px[4] = {gx - along, gx + (glyph->width + 1) * along,
                                                  gx + (glyph->width + 1) * along, gx - along};
                            const double py[4] = {gy - across, gy - across, gy + (glyph->height + 1) * across,
                                                  gy + (glyph->height + 1) * across};
                            double cx[4], cy[4];
                            for (int k = 0; k < 4; ++k) {
                                place(px[k], py[k], &cx[k], &cy[k]);
                                cx[k] += baseX + half;
                                cy[k] += baseY + half;
                            }
                            DrawGraphQuadF(static_cast<float>(cx[0]), static_cast<float>(cy[0]),
                                           static_cast<float>(cx[1]), static_cast<float>(cy[1]),
                                           static_cast<float>(cx[2]), static_cast<float>(cy[2]),
                                           static_cast<float>(cx[3]), static_cast<float>(cy[3]), sub, 1);
                            DeleteGraphHandle(sub);
                        }
                    }
                }
                if (narrowed && shown)
                    SetDrawClipRect(requested.left, requested.top, requested.right, requested.bottom);
                if (blendImage != -1) SetBlendImageGraph(blendImage, GraphicsDrawState.blendImageKind,
                                                         GraphicsDrawState.blendImageParams[0],
                                                         GraphicsDrawState.blendImageParams[1]);
            } else if (softGlyphs && owner->memCache != nullptr) {
                int ix = 0, iy = 0;
                if (vertical) {
                    if (WholePixel(baseX - lineOffset + (owner->params.cellHeight - glyph->offsetY) * scaleX, &ix) &&
                        WholePixel(baseY + pen + glyph->offsetX * scaleY, &iy))
                        DrawSoftGlyphTurned(owner, glyph, ix, iy, area, SoftPixelWriter(softTarget), textRgb, edgeRgb);
                } else if (WholePixel(baseX + gx, &ix) && WholePixel(baseY + gy, &iy)) {
                    DrawSoftGlyph(owner, glyph, ix, iy, area, SoftPixelWriter(softTarget), textRgb, edgeRgb);
                }
            }
        }
        const double advance = (glyph != nullptr ? static_cast<double>(glyph->advance) : 0.0) * along;
        spanLo = std::min({spanLo, pen, pen + step});
        spanHi = std::max(spanHi, pen + advance);
        // A glyph's ink may start before its pen (the hook of a "j") or end
        // past its advance.
        if (glyph != nullptr && glyph->width != 0) {
            spanLo = std::min(spanLo, pen + glyph->offsetX * along);
            spanHi = std::max(spanHi, pen + (glyph->offsetX + static_cast<double>(glyph->width)) * along);
        }
        pen += step;
        // Kerning with the next character.
        if (i + 1 < count && owner->kerning != nullptr && owner->params.kerningCount > 0) {
            const uint32_t next = codes[i + 1];
            const KerningPair* first = glyph != nullptr && !glyph->isImage ? glyph->kerningFirst : nullptr;
            uint32_t run = glyph != nullptr && !glyph->isImage ? glyph->kerningCount : 0;
            if (glyph == nullptr) {
                const KerningPair* begin = owner->kerning;
                const KerningPair* end = owner->kerning + owner->params.kerningCount;
                first = std::lower_bound(begin, end, code, [](const KerningPair& k, uint32_t c) {
                    return static_cast<uint32_t>(k.first) < c;
                });
                run = 0;
                while (first + run != end && static_cast<uint32_t>(first[run].first) == code) ++run;
            }
            for (uint32_t k = 0; first != nullptr && k < run; ++k)
                if (static_cast<uint32_t>(first[k].second) == next) {
                    pen += first[k].amount * along;
                    break;
                }
        }
        widest = std::max(widest, pen);
    }
    // 8. Height.
    const double height = (font->params.cellHeight - trim) * across + lineOffset;
    // 9. The draw-bright colour in force before.
    if (draw && GraphicsDrawState.drawBright != savedBright)
        SetDrawBrightRGB(savedBright >> 16 & 255, savedBright >> 8 & 255, savedBright & 255);
    // 10. Outputs.
    if (outSize != nullptr) {
        const int w = PixelOf(widest), h = PixelOf(height);
        outSize[0] = vertical ? h : w;
        outSize[1] = vertical ? w : h;
    }
    if (outAlongSpan != nullptr) {
        outAlongSpan[0] = spanLo;
        outAlongSpan[1] = std::max(spanHi, widest);
    }
    if (outLines != nullptr) *outLines = lines;
    if (outCount != nullptr) *outCount = count;
    if (allocation != nullptr) FreeTagged(allocation);
    return PixelOf(widest);
}

namespace {

// The work image for the software paths: the one with alpha for smooth
// kinds, with its colour key chosen and the rectangle cleared.
MEMIMG* PrepareWorkImage(FontHandleData* font, uint32_t colour, uint32_t edgeColour, const Platform::RECT& rect) {
    const bool smooth = !IsPlainKind(font->kind);
    MEMIMG* work = smooth ? &SoftwareScreens.withAlpha : &SoftwareScreens.plain;
    if (!IsMemImgValid(work)) return nullptr;
    uint32_t key = 0;
    if (!smooth) {
        key = work->Base->TransColor;
        const uint32_t mask = work->Base->ColorType == 0 ? 0xFFFFu : 0xFFFFFFu;
        while ((key & mask) == (colour & mask) || (key & mask) == (edgeColour & mask)) key = (key + 1) & mask;
        work->Base->TransColor = key;
        work->Base->UseTransColor = 1;
    }
    ClearSoftImage(work, &rect, key);
    work->Base->RunTableValid = 0;
    work->Base->PremultipliedValid = 0;
    return work;
}

struct SoftStateGuard {
    Platform::RECT clip = MemImgClipRect;
    uint32_t bright = MemImgDrawBright;
    ~SoftStateGuard() {
        SetMemImgClipRect(&clip);
        SetMemImgDrawBright(bright);
    }
};

// Where a text lies in the frame the software work image holds it in. Drawn
// at (x, y) there, its lines fill [0, width) x [0, height): horizontal text
// from the top left, its lines climbing from the bottom when the line
// spacing is negative; vertical text with its first column at the right, or
// at the left when its columns run rightwards. shiftX and shiftY are the
// frame's origin less the text box's the devices turn text about.
struct WorkFrame {
    int x = 0, y = 0;
    int64_t width = 0, height = 0;
    int shiftX = 0, shiftY = 0;
};

bool MeasureWorkFrame(FontHandleData* font, const char16_t* text, int length, uint32_t colour, uint32_t edgeColour,
                      int vertical, int extraWidth, WorkFrame* frame) {
    int size[2] = {0, 0};
    double span[2] = {0.0, 0.0};
    if (DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, colour, nullptr, nullptr, 1, font, edgeColour, length,
                     vertical, size, nullptr, nullptr, 0, nullptr, 0, span) < 0)
        return false;
    // Along the lines the frame reaches from the glyph box furthest behind
    // the start to the one furthest ahead; held to 2^30 pixels either way,
    // past which no glyph reaches a screen from any int place.
    constexpr double kFarthest = 1073741824.0;
    const int64_t behind = static_cast<int64_t>(std::min(-std::floor(span[0]), kFarthest));
    const int64_t along = static_cast<int64_t>(std::min(std::ceil(span[1]), kFarthest)) + behind;
    const int64_t across = vertical ? size[0] : size[1];
    // The lines' band: the first line's cell, and as far as the last line
    // lies from it, on whichever side that is.
    const int64_t band = font->params.cellHeight - font->params.leadingTrim;
    const int64_t lastLine = across - band;
    const int64_t acrossBox = band + (lastLine < 0 ? -lastLine : lastLine);
    if (!vertical) {
        frame->x = static_cast<int>(behind);
        frame->y = static_cast<int>(lastLine < 0 ? -lastLine : 0);
        frame->width = along + extraWidth;
        frame->height = acrossBox;
        frame->shiftX = frame->x;
        frame->shiftY = frame->y;
    } else {
        frame->x = static_cast<int>(band + std::max<int64_t>(lastLine, 0) - font->params.cellHeight);
        frame->y = static_cast<int>(behind);
        frame->width = acrossBox;
        frame->height = along;
        frame->shiftX = static_cast<int>(frame->x - (across - font->params.cellHeight));
        frame->shiftY = frame->y;
    }
    return true;
}

// The work image matching the font's kind, when there is one.
MEMIMG* WorkImageOf(const FontHandleData* font) {
    MEMIMG* work = !IsPlainKind(font->kind) ? &SoftwareScreens.withAlpha : &SoftwareScreens.plain;
    return IsMemImgValid(work) ? work : nullptr;
}

// The piece [left, left + width) x [top, top + height) of the text's frame
// drawn at the top left of the matching work image, cleared around it.
MEMIMG* RenderTextToWorkImage(FontHandleData* font, const char16_t* text, int length, uint32_t colour,
                              uint32_t edgeColour, int vertical, const WorkFrame& frame, int left, int top, int width,
                              int height) {
    Platform::RECT rect{0, 0, width, height};
    MEMIMG* work = PrepareWorkImage(font, colour, edgeColour, rect);
    if (work == nullptr) return nullptr;
    DrawTextCore(1, frame.x - left, frame.y - top, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, colour, work, &rect, 1, font,
                 edgeColour, length, vertical, nullptr, nullptr, nullptr, 0, nullptr, 0);
    SetMemImgDrawBright(0xFFFFFF);
    return work;
}

// The software blit of a work image with the caller's clip narrowed.
MEMIMG* SoftScreen() { return GetSoftDrawDestination(); }

enum class PathKind { Integer, Scaled, Rotated };

struct CoreArguments {
    PathKind path;
    int x, y;
    float fx, fy;
    double scaleX, scaleY;
    float centreX, centreY;
    double angle;
};

// Raises the graphics core's font-drawing flag for the length of a text
// draw (the back ends then colour glyphs by their vertices), and lowers it
// again to what it was; each change makes the next draw prepare again.
class FontDrawingScope {
public:
    FontDrawingScope() : previous_(GraphicsDrawState.fontDrawing) { Set(1); }
    ~FontDrawingScope() { Set(previous_); }
    FontDrawingScope(const FontDrawingScope&) = delete;
    FontDrawingScope& operator=(const FontDrawingScope&) = delete;

private:
    static void Set(int32_t value) {
        DrawState& s = GraphicsDrawState;
        if (s.fontDrawing == value) return;
        s.fontDrawing = value;
        s.changed = 1;
    }
    int32_t previous_;
};

// The software roads that go through a work image: the text is drawn into
// it and the work image onto the screen, by the blend blit at whole pixels,
// stretched by the scales, or turned. A text larger than the work image goes
// in pieces of its size, each at its own place: only the part that can land
// on the draw area when it is not turned, so the glyphs keep their pitch and
// every line and column lies where the text's layout puts it.
int DrawThroughWorkImage(const CoreArguments& a, FontHandleData* font, const char16_t* text, int length,
                         uint32_t colour, uint32_t edgeColour, int vertical, MEMIMG* screen,
                         const Platform::RECT& drawArea) {
    const MEMIMG* work = WorkImageOf(font);
    if (work == nullptr) return -1;
    const bool whole = a.path == PathKind::Integer;
    const int extra = whole && !vertical && font->params.italic ? font->params.cellSize / 2 : 0;
    WorkFrame frame;
    if (!MeasureWorkFrame(font, text, length, colour, edgeColour, vertical, extra, &frame)) return -1;
    if (frame.width <= 0 || frame.height <= 0) return 0;
    const double sx = whole ? 1.0 : a.scaleX, sy = whole ? 1.0 : a.scaleY;
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx == 0.0 || sy == 0.0) return 0;
    // Where the frame's top left lands (not turned).
    const double originX = (whole ? static_cast<double>(a.x) : a.fx) - frame.x * sx;
    const double originY = (whole ? static_cast<double>(a.y) : a.fy) - frame.y * sy;
    // The part of the frame to draw.
    int64_t u0 = 0, v0 = 0, u1 = frame.width, v1 = frame.height;
    if ((frame.width > work->Width || frame.height > work->Height) && a.path != PathKind::Rotated) {
        auto seen = [](double lo, double hi, double origin, double scale, int64_t size, int64_t* from, int64_t* to) {
            double p = (lo - origin) / scale, q = (hi - origin) / scale;
            if (p > q) std::swap(p, q);
            *from = static_cast<int64_t>(std::clamp(std::floor(p) - 1, 0.0, static_cast<double>(size)));
            *to = static_cast<int64_t>(std::clamp(std::ceil(q) + 1, 0.0, static_cast<double>(size)));
        };
        seen(drawArea.left, drawArea.right, originX, sx, frame.width, &u0, &u1);
        seen(drawArea.top, drawArea.bottom, originY, sy, frame.height, &v0, &v1);
        if (u0 >= u1 || v0 >= v1) return 0;
    }
    // The scaled road's clip: the text's stretched rectangle and three pixels
    // to its right and below, within the draw area.
    const Platform::RECT stretched{PixelOf(originX), PixelOf(originY), PixelOf(originX + frame.width * sx),
                                   PixelOf(originY + frame.height * sy)};
    Platform::RECT narrowed{stretched.left, stretched.top, stretched.right + 3, stretched.bottom + 3};
    ClipRectByRect(&narrowed, &drawArea);
    // The turned road: the text's point (centreX, centreY) in the frame.
    const double centreX = a.centreX + static_cast<double>(frame.shiftX);
    const double centreY = a.centreY + static_cast<double>(frame.shiftY);
    const double c = std::cos(a.angle), s = std::sin(a.angle);
    for (int64_t top0 = v0; top0 < v1; top0 += work->Height)
        for (int64_t left0 = u0; left0 < u1; left0 += work->Width) {
            // Whole work images from the first piece seen: each keeps the
            // stretch of the text drawn whole.
            const int w = static_cast<int>(std::min<int64_t>(work->Width, frame.width - left0));
            const int h = static_cast<int>(std::min<int64_t>(work->Height, frame.height - top0));
            const int l = static_cast<int>(left0), t = static_cast<int>(top0);
            // A turned piece: its centre's place and how far it reaches.
            double turnedX = 0.0, turnedY = 0.0;
            if (a.path == PathKind::Rotated && a.angle != 0.0) {
                const double dx = (l + (w >> 1) - centreX) * sx, dy = (t + (h >> 1) - centreY) * sy;
                turnedX = a.x + dx * c - dy * s;
                turnedY = a.y + dx * s + dy * c;
                const double reach = std::hypot(w * sx, h * sy) / 2 + 2;
                if (turnedX + reach < drawArea.left || turnedX - reach >= drawArea.right ||
                    turnedY + reach < drawArea.top || turnedY - reach >= drawArea.bottom)
                    continue;
            }
            MEMIMG* image = RenderTextToWorkImage(font, text, length, colour, edgeColour, vertical, frame, l, t, w, h);
            if (image == nullptr) return -1;
            MEMIMG view;
            std::memset(&view, 0, sizeof(view));
            MakeMemImgSubView(&view, image, 0, 0, w, h);
            if (a.path == PathKind::Integer) {
                SetMemImgClipRect(&drawArea);
                MemImg_DrawBasic(screen, &view, HeldInt(a.x - int64_t{frame.x} + l),
                                 HeldInt(a.y - int64_t{frame.y} + t), 1, nullptr);
            } else if (a.path == PathKind::Scaled) {
                SetMemImgClipRect(&narrowed);
                Platform::RECT r{PixelOf(originX + l * sx), PixelOf(originY + t * sy),
                                 PixelOf(originX + (l + w) * sx), PixelOf(originY + (t + h) * sy)};
                MemImg_DrawExtend(screen, &view, &r, 1, nullptr);
            } else {
                SetMemImgClipRect(&drawArea);
                if (a.angle != 0.0) {
                    // The rotated blit turns about the piece's whole-pixel
                    // half (odd sizes rounding down): that point goes where
                    // it belongs, so a text barely turned stays in place.
                    MemImg_DrawRota(screen, &view, HeldTrunc(std::round(turnedX)), HeldTrunc(std::round(turnedY)),
                                    static_cast<float>(a.angle), static_cast<float>(sx), static_cast<float>(sy), 1, 0,
                                    0, nullptr);
                } else if (sx != 1.0 || sy != 1.0) {
                    // Worked out in double and held far off: a centre or
                    // scale near the ends would step past the int range.
                    const double x0 = a.x - centreX * sx + l * sx, y0 = a.y - centreY * sy + t * sy;
                    Platform::RECT r{PixelOf(x0), PixelOf(y0), PixelOf(x0 + w * sx), PixelOf(y0 + h * sy)};
                    MemImg_DrawExtend(screen, &view, &r, 1, nullptr);
                } else {
                    MemImg_DrawBasic(screen, &view, PixelOf(a.x - centreX + l), PixelOf(a.y - centreY + t), 1,
                                     nullptr);
                }
            }
            FreeSoftImage(&view);  // a view holds a use of the work image
        }
    return 0;
}

int DrawTextEntry(const CoreArguments& a, const char16_t* text, int length, uint32_t colour, int handle,
                  uint32_t edgeColour, int vertical) {
    const FontDrawingScope fontDrawing;
    // 1. Nothing to draw.
    if (text == nullptr || length == 0 || text[0] == 0) return 0;
    const Platform::RECT drawArea = GraphicsDrawState.clip;
    if (drawArea.left >= drawArea.right || drawArea.top >= drawArea.bottom) return 0;
    // 2. The font.
    WaitUntilWindowActive();
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) {
        LogWideText(u"フォントハンドル値が異常です\n");
        return -1;
    }
    const bool hardware = GraphicsSystem.hardwareActive != 0;
    if (hardware) Set2DDrawMatrix();
    // 4. Brackets over the text's bounding rectangle.
    Platform::RECT box = drawArea;
    const int trim = font->params.leadingTrim;
    if (a.path == PathKind::Integer) {
        if (!vertical)
            box = HeldRect(a.x, int64_t{a.y} - trim / 2, drawArea.right, int64_t{a.y} + font->params.size + 3);
        else
            box = HeldRect(int64_t{a.x} + trim / 2, a.y, int64_t{a.x} + trim + font->params.size + 3, drawArea.bottom);
        if (a.x >= drawArea.right) return 0;
        ClipRectByRect(&box, &drawArea);
    } else if (a.path == PathKind::Scaled) {
        const int size = PixelOf(font->params.size * a.scaleY);
        const int ix = PixelOf(a.fx), iy = PixelOf(a.fy);
        box = !vertical ? Platform::RECT{ix, iy, drawArea.right, iy + size + 3}
                        : Platform::RECT{ix, iy, ix + size + 3, drawArea.bottom};
        if (ix >= drawArea.right) return 0;
        ClipRectByRect(&box, &drawArea);
    }
    const bool subtract = GraphicsDrawState.blendMode == 3 && !GraphicsSystem.subtractCapable && font->inTexture;
    const bool masked = IsMaskScreenEnabled() != 0;
    if (subtract) BeginSubtractBlendEmulation(&box);
    if (masked) BeginMaskedDraw(box.left, box.top, box.right, box.bottom);
    int result = 0;
    if (font->inTexture) {
        // A released device has no screen to draw on: the frame shows once
        // the device is made again, and the glyphs' graph is made then.
        if (IsGraphicsDeviceReleased()) {
            if (masked) EndMaskedDraw(box.left, box.top, box.right, box.bottom);
            if (subtract) EndSubtractBlendEmulation(&box);
            return 0;
        }
        if (font->graphPending) CreateGlyphCacheGraph(font, nullptr);
        const bool rotated = a.path == PathKind::Rotated;
        const bool scaled = a.path != PathKind::Integer;
        result = DrawTextCore(1, a.x, a.y, a.fx, a.fy, a.path == PathKind::Integer || rotated ? 1 : 0, scaled, a.scaleX,
                              a.scaleY, rotated, a.centreX, a.centreY, a.angle, text, colour, nullptr, &drawArea, 1, font,
                              edgeColour, length, vertical, nullptr, nullptr, nullptr, 0, nullptr, 0);
        if (rotated) {
            // The rotated path places the point (centreX, centreY) on (x, y).
        }
    } else if (a.path == PathKind::Integer && IsPlainKind(font->kind) &&
               (GraphicsDrawState.blendMode == 0 ||
                (GraphicsDrawState.blendMode == 1 && GraphicsDrawState.blendParam == 255))) {
        // Plain glyphs write whole pixels: straight into the screen image.
        result = DrawTextCore(1, a.x, a.y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, colour, nullptr, &drawArea, 1, font,
                              edgeColour, length, vertical, nullptr, nullptr, nullptr, 0, nullptr, 0);
    } else if (MEMIMG* screen = SoftScreen(); screen != nullptr) {
        SoftStateGuard guard;
        result = DrawThroughWorkImage(a, font, text, length, colour, edgeColour, vertical, screen, drawArea);
    }
    if (masked) EndMaskedDraw(box.left, box.top, box.right, box.bottom);
    if (subtract) EndSubtractBlendEmulation(&box);
    return result < 0 ? -1 : 0;
}

}  // namespace

// ---- Front ends.

int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, uint32_t colour, int font,
                         uint32_t edgeColour, int vertical) {
    CoreArguments a{PathKind::Integer, x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, 0, 0, 0};
    return DrawTextEntry(a, text, length, colour, font, edgeColour, vertical);
}

int DrawTextScaledCore(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                       uint32_t colour, int font, uint32_t edgeColour, int vertical) {
    CoreArguments a{PathKind::Scaled, HeldTrunc(x), HeldTrunc(y), x, y, scaleX, scaleY, 0, 0, 0};
    return DrawTextEntry(a, text, length, colour, font, edgeColour, vertical);
}

int DrawTextRotatedCore(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                        uint32_t colour, int font, uint32_t edgeColour, int vertical, const char16_t* text, int length) {
    CoreArguments a{PathKind::Rotated, x, y, static_cast<float>(x), static_cast<float>(y), scaleX, scaleY,
                    static_cast<float>(centreX), static_cast<float>(centreY), angle};
    return DrawTextEntry(a, text, length, colour, font, edgeColour, vertical);
}

namespace {

// The narrow text of a handle's font converted; the handle -2 resolves first.
int NarrowFormatOf(int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    return font != nullptr ? FontFormat(font) : static_cast<int>(GetCharCodeFormat());
}

}  // namespace

int DrawTextWithFontEx(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour, int vertical) {
    if (text == nullptr || text[0] == 0) return 0;
    const WideText wide(text, -1, NarrowFormatOf(font));
    if (wide.Failed()) return -1;
    return DrawTextWithFontCore(x, y, wide.Text(), wide.Length(), colour, font, edgeColour, vertical);
}

int DrawTextDefaultFont(int x, int y, const char* text, uint32_t colour, uint32_t edgeColour) {
    return DrawTextWithFontEx(x, y, text, colour, DEFAULT_FONT_HANDLE, edgeColour, 0);
}

int DrawFormattedText(int x, int y, uint32_t colour, const char* format, ...) {
    if (format == nullptr) return -1;
    // Formatted in the default font's own code format, which the draw reads.
    const int textFormat = NarrowFormatOf(DEFAULT_FONT_HANDLE);
    const int unit = CharFormatUnitSize(static_cast<CharCodeFormat>(textFormat));
    alignas(4) char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    const int32_t written =
        CharCodeFormatString(textFormat, 0, textFormat, static_cast<int32_t>(GetWideCharCodeFormat()), buffer,
                             sizeof buffer / static_cast<size_t>(unit > 0 ? unit : 1), format, arguments);
    va_end(arguments);
    if (written < 0) return -1;
    return DrawTextWithFontEx(x, y, buffer, colour, DEFAULT_FONT_HANDLE, 0, 0);
}

int DrawTextScaledF(float x, float y, double scaleX, double scaleY, const char* text, uint32_t colour, int font,
                    uint32_t edgeColour, int vertical) {
    if (text == nullptr || text[0] == 0) return 0;
    const WideText wide(text, -1, NarrowFormatOf(font));
    if (wide.Failed()) return -1;
    return DrawTextScaledCore(x, y, scaleX, scaleY, wide.Text(), wide.Length(), colour, font, edgeColour, vertical);
}

int DrawTextRotated(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                    uint32_t colour, int font, uint32_t edgeColour, int vertical, const char* text) {
    if (text == nullptr || text[0] == 0) return 0;
    const WideText wide(text, -1, NarrowFormatOf(font));
    if (wide.Failed()) return -1;
    return DrawTextRotatedCore(x, y, scaleX, scaleY, centreX, centreY, angle, colour, font, edgeColour, vertical,
                               wide.Text(), wide.Length());
}

// ---- Measuring.

int MeasureTextWidthCore(const char16_t* text, int count, int maxCount, int handle, int vertical) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    if (text == nullptr) return 0;
    if (count == 0) {
        while (text[count] != 0) ++count;
        if (maxCount >= 0) count = std::min(count, maxCount);
    }
    if (count == 0) return 0;
    return DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, font, 0, count, vertical,
                        nullptr, nullptr, nullptr, 0, nullptr, 0);
}

int MeasureTextWidthWithFont(const char* text, int length, int handle, int vertical) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    if (text == nullptr) return 0;
    const int format = FontFormat(font);
    if (length < 0) {
        const WideText wide(text, -1, format);
        if (wide.Failed()) return -1;
        return MeasureTextWidthCore(wide.Text(), wide.Length(), -1, handle, vertical);
    }
    // Count `length` units of the font's format and copy them with eight
    // zero units after.
    const int unit = std::max(1, CharFormatUnitSize(static_cast<CharCodeFormat>(format)));
    int bytes = 0;
    while (bytes / unit < length) {
        bool zero = true;
        for (int k = 0; k < unit; ++k) zero = zero && text[bytes + k] == 0;
        if (zero) break;
        bytes += unit;
    }
    char stackCopy[496 + 32];
    char* copy = stackCopy;
    char* heap = nullptr;
    if (bytes + 8 * unit > static_cast<int>(sizeof(stackCopy))) {
        heap = static_cast<char*>(ALLOC_TAGGED(static_cast<size_t>(bytes) + 8 * unit));
        if (heap == nullptr) return -1;
        copy = heap;
    }
    std::memcpy(copy, text, static_cast<size_t>(bytes));
    std::memset(copy + bytes, 0, static_cast<size_t>(8 * unit));
    int result;
    {
        const WideText wide(copy, -1, format);
        result = wide.Failed() ? -1 : MeasureTextWidthCore(wide.Text(), wide.Length(), -1, handle, vertical);
    }
    if (heap != nullptr) FreeTagged(heap);
    return result;
}

int MeasureTextWidthDefault(const char* text, int length, int vertical) {
    return MeasureTextWidthWithFont(text, length, DEFAULT_FONT_HANDLE, vertical);
}

int LayoutTextWithFont(const char16_t* text, int length, int handle, int vertical, int* outSize, int* outLines,
                       TextDrawCharInfo* outCharInfo, int charInfoCapacity, int* outCount) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    return DrawTextCore(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, 0, nullptr, nullptr, 1, font, 0, length, vertical,
                        outSize, outLines, outCharInfo, charInfoCapacity, outCount, 0);
}

// ---- Queries and per-font settings.

int GetFontHandleSize(int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    return font != nullptr ? font->params.size : -1;
}

int GetFontSpacingOfHandle(int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    return font != nullptr ? font->spacing : -1;
}

int GetFontStateOfHandle(char16_t* face, int* size, int* thickness, int handle, int* kind, int* charSetIndex,
                         int* edgeSize, int* italic) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    if (face != nullptr) std::memcpy(face, font->face, sizeof(font->face));
    if (size != nullptr) *size = font->params.size;
    if (thickness != nullptr) *thickness = font->params.thickness;
    if (kind != nullptr) *kind = font->kind;
    if (charSetIndex != nullptr) *charSetIndex = font->params.charSetIndex;
    if (edgeSize != nullptr) *edgeSize = font->edgeSize;
    if (italic != nullptr) *italic = font->params.italic;
    return 0;
}

int IsFontCacheInTexture(int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    return font != nullptr ? font->inTexture : -1;
}

int GetFontCharCodeFormatOfHandle(int handle) {
    if (handle == DEFAULT_FONT_HANDLE) return -1;
    FontHandleData* font = GetFontHandleRecord(handle);
    return font != nullptr ? FontFormat(font) : -1;
}

int SetFontCharCodeFormatOfHandle(int format, int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    font->codeFormatOverride = format < 0 ? -1 : format;
    return 0;
}

int SetFontSpacingOfHandle(int spacing, int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    font->spacing = spacing;
    return 0;
}

int SetFontLineSpacingOfHandle(int lineSpacing, int handle) {
    FontHandleData* font = GetFontHandleRecord(handle);
    if (font == nullptr) return -1;
    font->lineSpacing = lineSpacing;
    font->lineSpacingSet = 1;
    return 0;
}

}  // namespace VoDov
