// Drives the shape and image draws of the graphics core with Direct3D 9
// active (the stand-in, offscreen): arbitrary geometry up to 2^30, radii up
// to 2^20, clip rectangles, blend modes, draw brightness, a blend image, and
// rotated, stretched and quadrangle draws whose scales, angles and corners
// are any bit pattern (NaN and infinities included). No call may run long.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMath.h"
#include "tests/d3d9/FuzzDevice.h"
#include "tests/d3d9/FuzzMesa.h"
#include "tests/fuzz/ShapeFuzzReader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ShapeFuzz::Reader;
using ShapeFuzz::kModes;

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
double DoubleOf(uint32_t high, uint32_t low) {
    const uint64_t bits = uint64_t(high) << 32 | low;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
// Mostly a plain value, sometimes any bit pattern.
float AnyFloat(Reader& r, float plain) {
    const uint8_t sel = r.U8();
    const uint32_t bits = r.U32();
    return sel % 4 == 0 ? FloatOf(bits) : plain;
}

struct Graphs {
    int plain = -1, tiled = -1, blend = -1;
};
Graphs graphs;

int MakeGraph(int width, int height, int maxTexture, int blendImage) {
    using namespace VoDov;
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    BASEIMAGE image = {};
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                0x80000000u | uint32_t(x * 12) << 16 | uint32_t(y * 20) << 8 | uint32_t((x ^ y) * 9);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.maxTextureSize = maxTexture;
    params.createParams.blendImage = blendImage;
    const int handle = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
    FreeImageBuffer(&image);
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        // The sine table of the fast rotations, as the library's start builds it.
        VoDov::InitBaseFunctions();
        const bool up = StartFuzzD3D9Graphics(u"ShapesD3D9Fuzz");
        if (up) {
            VoDov::ReinitializeFonts(1);
            graphs.plain = MakeGraph(20, 12, 0, 0);
            graphs.tiled = MakeGraph(20, 12, 8, 0);
            graphs.blend = MakeGraph(20, 12, 0, 1);
            // The rasteriser builds its programs for image draws here
            // (seconds under load), not during the first input.
            VoDov::DrawGraphAt(0, 0, graphs.plain, 1);
            VoDov::DrawGraphAt(0, 0, graphs.tiled, 1);
            VoDov::FlushPendingDraws();
        }
        return up;
    }();
    if (!started) return 0;
    Reader r{data, size};
    using namespace VoDov;
    const int left = r.U8() % 40, top = r.U8() % 30;
    SetDrawClipRect(left, top, left + 1 + r.U8() % 64, top + 1 + r.U8() % 48);
    SetDrawBlendState(kModes[r.U8() % 8], r.U8());
    SetDrawBrightRGB(r.U8(), r.U8(), r.U8());
    SetDrawSamplingMode(r.U8() % 2);
    const uint8_t blendKind = r.U8();
    if (blendKind % 4 == 3) SetBlendImageGraph(graphs.blend, blendKind / 4 % 3, r.U8(), r.U8());
    const int calls = 1 + r.U8() % 4;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const uint8_t kind = r.U8() % 14;
        const uint32_t colour = r.U32() & 0xFFFFFF;
        const int graph = r.U8() % 2 == 0 ? graphs.plain : graphs.tiled;
        const int trans = r.U8() & 1;
        switch (kind) {
        case 0: DrawLineSegment(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour, 1); break;
        case 1: DrawFilledRect(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour); break;
        case 2: DrawRectOutline(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour); break;
        case 3: {
            const int x1 = r.Coord(1 << 30), y1 = r.Coord(1 << 30), x2 = r.Coord(1 << 30), y2 = r.Coord(1 << 30);
            const int x3 = r.Coord(1 << 30), y3 = r.Coord(1 << 30);
            DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, r.U8() & 1);
            break;
        }
        case 4: {
            const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), radius = r.Coord(1 << 20);
            const uint8_t flags = r.U8();
            DrawCircleShape(x, y, radius, colour, flags & 1, 1 + (flags >> 1) % 10);
            break;
        }
        case 5: {
            const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), rx = r.Coord(1 << 20), ry = r.Coord(1 << 20);
            const uint8_t flags = r.U8();
            DrawEllipse(x, y, rx, ry, colour, flags & 1, 1 + (flags >> 1) % 10);
            break;
        }
        case 6: DrawThickLine(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour, 2 + r.U8() % 6); break;
        case 7: FlushPendingDraws(); break;
        case 8: {
            const float x = AnyFloat(r, float(r.Coord(200))), y = AnyFloat(r, float(r.Coord(200)));
            const uint32_t a = r.U32(), b = r.U32(), c = r.U32(), d = r.U32();
            const bool plain = r.U8() % 4 != 0;
            const double scale = plain ? double(a % 400) / 100.0 : DoubleOf(a, b);
            const double angle = plain ? double(int32_t(c)) / 1e8 : DoubleOf(c, d);
            DrawGraphRotatedF(x, y, scale, angle, graph, trans, r.U8() & 1, r.U8() & 1);
            break;
        }
        case 9: {
            const float x = AnyFloat(r, float(r.Coord(200))), y = AnyFloat(r, float(r.Coord(200)));
            const float scale = AnyFloat(r, float(r.U8()) / 50.0f), angle = AnyFloat(r, float(int8_t(r.U8())) / 10.0f);
            DrawGraphRotatedFast(x, y, scale, angle, graph, trans, r.U8() & 1, r.U8() & 1);
            break;
        }
        case 10: {
            float c[8];
            for (float& v : c) v = AnyFloat(r, float(r.Coord(1 << 12)));
            DrawGraphQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, trans, r.U8() & 1);
            break;
        }
        case 11: DrawGraphStretched(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), graph, trans); break;
        case 12: DrawGraphAt(r.Coord(1 << 30), r.Coord(1 << 30), graph, trans); break;
        default: {
            DrawVertex2D list[6] = {};
            for (DrawVertex2D& v : list) {
                v.x = AnyFloat(r, float(r.Coord(100)));
                v.y = AnyFloat(r, float(r.Coord(100)));
                v.rhw = 1.0f;
                v.r = r.U8(), v.g = r.U8(), v.b = r.U8(), v.a = r.U8();
                v.u = float(r.U8()) / 255.0f, v.v = float(r.U8()) / 255.0f;
            }
            DrawVertexList2D(list, 1 + r.U8() % 6, 1 + r.U8() % 7, r.U8() % 2 == 0 ? -5 : graph, trans);
            break;
        }
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            std::fprintf(stderr, "draw %d ran longer than 5 s\n", kind);
            std::abort();
        }
    }
    FlushPendingDraws();
    SetBlendImageGraph(-1, 0);
    SetDrawClipRect(0, 0, 64, 48);
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    Platform::FinishD3D9Work();
    return 0;
}

// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it. Then
// each kind of shape and image draw is made once in each blend mode and
// sampling mode, with and without a blend image, so that the software
// rasteriser builds its code for those states here rather than during the
// inputs that first use them (tenths of a second each under load).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DrawOnTheCallingThread();
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    using namespace VoDov;
    if (GraphicsApiType != 1) return 0;
    for (int sampling = 0; sampling < 2; ++sampling)
        for (int blendKind = -1; blendKind < 3; ++blendKind)
            for (int mode : kModes) {
                SetDrawSamplingMode(sampling);
                SetDrawBlendState(mode, 128);
                SetDrawBrightRGB(200, 150, 100);
                if (blendKind >= 0) SetBlendImageGraph(graphs.blend, blendKind, 64, 64);
                DrawLineSegment(1, 1, 20, 9, 0x808080, 1);
                DrawFilledRect(2, 2, 9, 9, 0x808080);
                DrawTriangleShape(1, 1, 20, 3, 5, 20, 0x808080, 1);
                DrawCircleShape(20, 20, 6, 0x808080, 1, 1);
                DrawEllipse(20, 20, 8, 5, 0x808080, 0, 4);
                for (int graph : {graphs.plain, graphs.tiled})
                    for (int trans = 0; trans < 2; ++trans) {
                        DrawGraphAt(3, 4, graph, trans);
                        DrawGraphRotatedF(20.5f, 10.5f, 1.5, 0.5, graph, trans, 0, 0);
                    }
                DrawVertex2D list[3] = {{1, 1, 0, 1, 255, 128, 64, 200, 0, 0},
                                        {20, 2, 0, 1, 64, 128, 255, 100, 1, 0},
                                        {5, 20, 0, 1, 128, 255, 64, 50, 0, 1}};
                DrawVertexList2D(list, 3, 4, -5, 0);
                DrawVertexList2D(list, 3, 4, graphs.plain, 1);
                FlushPendingDraws();
                SetBlendImageGraph(-1, 0);
            }
    SetDrawSamplingMode(0);
    SetDrawBlendState(0, 255);
    SetDrawBrightRGB(255, 255, 255);
    SetDrawClipRect(0, 0, 64, 48);
    Platform::FinishD3D9Work();
    return 0;
}
