/*
 * Draws boxes, lines, triangles, circles and ovals at fixed places, and groups these drawings into
 * scenes with a tolerance each. The drawing functions use whatever clip, brightness and blend
 * state is current, so the scene lists reuse them under different states. Colours are worked out
 * while a scene draws, because their form depends on the running renderer. Shapes whose pixels
 * follow from whole-number steps must match exactly; sloped edges get more room.
 */
#include "ShapeScenes.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"

namespace RenderTest {

using namespace VoDov;

namespace {
constexpr Tolerance Exact = {0, 0};
constexpr Tolerance Blended = {1, 0};
uint32_t Colour(int r, int g, int b) { return ScreenColour(r, g, b); }
}  // namespace

// Gives a colour in the form the running renderer's draws take, so it must be called after the
// renderer has started. The 16-bit software screen packs 5, 6 and 5 bits: (255, 128, 0) becomes
// 31, 32 and 0, or 0xFC00. The low bits are cut off, not rounded.
uint32_t ScreenColour(int r, int g, int b) {
    if (!GraphicsSystem.hardwareActive && GraphicsSystem.colourDepth == 16)
        return uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3);
    if (!GraphicsSystem.hardwareActive) return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    return MakeScreenColorValue(r, g, b);
}

void Boxes() {
    // The four corner orders of the same box give the same pixels.
    DrawFilledRect(5, 5, 25, 20, Colour(255, 0, 0));
    DrawFilledRect(55, 20, 35, 5, Colour(0, 255, 0));
    DrawFilledRect(65, 20, 85, 5, Colour(0, 0, 255));
    DrawFilledRect(115, 5, 95, 20, Colour(255, 255, 0));
    DrawRectOutline(5, 30, 25, 45, Colour(255, 0, 255));
    DrawRectOutline(55, 45, 35, 30, Colour(0, 255, 255));
    DrawRectOutline(65, 45, 85, 30, Colour(200, 100, 50));
    DrawRectOutline(115, 30, 95, 45, Colour(50, 100, 200));
    // Thin, partly clipped, wholly outside and empty boxes.
    DrawRectOutline(5, 55, 7, 57, Colour(255, 255, 255));
    // Where the corners differ by one, opposite sides of the outline fall on the same column or
    // row, and in the last box on a single pixel. Under a blend state a pixel drawn twice would
    // show here.
    DrawRectOutline(10, 55, 11, 70, Colour(255, 255, 255));
    DrawRectOutline(14, 60, 24, 61, Colour(255, 255, 255));
    DrawRectOutline(14, 55, 15, 56, Colour(255, 255, 255));
    DrawFilledRect(-10, 80, 20, 100, Colour(90, 200, 90));
    DrawRectOutline(140, 100, 170, 130, Colour(90, 90, 200));
    DrawFilledRect(-30, -30, -5, -5, Colour(255, 255, 255));
    DrawFilledRect(200, 10, 220, 30, Colour(255, 255, 255));
    // Both corners have the same x, so the box has no width and nothing may be drawn.
    DrawFilledRect(30, 60, 30, 90, Colour(255, 255, 255));
}

// All of these run level, upright or at 45 degrees, where each step lands on a pixel centre and no
// rounding is involved, so they can be held to an exact match. Most directions are drawn both
// ways, since the two ends may be treated differently. The line from (40, 80) to itself has no
// length.
void Lines() {
    const uint32_t c = Colour(255, 240, 20);
    DrawLineSegment(5, 5, 60, 5, c, 1);
    DrawLineSegment(60, 8, 5, 8, c, 1);
    DrawLineSegment(5, 12, 5, 50, c, 1);
    DrawLineSegment(9, 50, 9, 12, c, 1);
    DrawLineSegment(20, 20, 60, 60, Colour(255, 0, 0), 1);
    DrawLineSegment(60, 20, 20, 60, Colour(0, 255, 0), 1);
    DrawLineSegment(100, 100, 70, 70, Colour(0, 128, 255), 1);
    DrawLineSegment(150, 70, 120, 100, Colour(255, 0, 255), 1);
    DrawLineSegment(40, 80, 40, 80, Colour(255, 255, 255), 1);
    // Partly clipped and wholly outside.
    DrawLineSegment(-20, 110, 40, 110, Colour(0, 255, 255), 1);
    DrawLineSegment(140, 90, 180, 130, Colour(0, 255, 255), 1);
    DrawLineSegment(155, 100, 155, 300, Colour(0, 255, 255), 1);
    DrawLineSegment(-20, -5, 300, -5, Colour(255, 255, 255), 1);
}

// These slopes, such as 80 across and 20 down, pass between pixel centres, so the pixel chosen
// depends on rounding; that is why they are kept apart from Lines. The last one starts off the
// screen, so clipping must not change the slope of what remains.
void SlopedLines() {
    DrawLineSegment(70, 10, 150, 30, Colour(0, 128, 255), 1);
    DrawLineSegment(150, 40, 70, 20, Colour(255, 0, 255), 1);
    DrawLineSegment(70, 50, 80, 110, Colour(255, 128, 0), 1);
    DrawLineSegment(100, 110, 90, 50, Colour(128, 255, 0), 1);
    DrawLineSegment(-20, 100, 40, 115, Colour(0, 255, 255), 1);
}

// The two filled triangles of each column have their corners in opposite turning order, so each
// cull mode meets both facings. The columns stand 50 pixels apart, one for each mode.
void Triangles() {
    for (int cull = 0; cull < 3; ++cull) {
        GraphicsDrawState.cullMode = cull;
        const int x = 5 + cull * 50;
        DrawTriangleShape(x, 5, x + 40, 15, x + 10, 45, Colour(255, 60 * cull, 0), 1);
        DrawTriangleShape(x, 55, x + 10, 95, x + 40, 65, Colour(0, 255, 60 * cull), 1);
        DrawTriangleShape(x + 5, 100, x + 40, 118, x + 2, 116, Colour(60, 60, 255), 0);
    }
    // The cull mode was written straight into the shared draw state, so it goes back to 0 here;
    // otherwise later shapes would be drawn with mode 2.
    GraphicsDrawState.cullMode = 0;
}

// The small circles, radius 0 to 5, stand in a row of outlines above a row of filled ones, 13
// pixels apart. The thickness reaches only the outlines; filled circles get 1. With a thickness of
// 3 the smallest outlines are thicker than their own radius.
void Circles(int thickness) {
    const int radii[] = {0, 1, 2, 3, 4, 5, 10, 37};
    int x = 6;
    for (int k = 0; k < 6; ++k, x += 13) {
        DrawCircleShape(x, 8, radii[k], Colour(255, 255, 255), 0, thickness);
        DrawCircleShape(x, 24, radii[k], Colour(255, 200, 0), 1, 1);
    }
    DrawCircleShape(100, 20, 10, Colour(0, 255, 0), 0, thickness);
    DrawCircleShape(130, 20, 10, Colour(0, 255, 128), 1, 1);
    DrawCircleShape(45, 75, 37, Colour(255, 0, 0), 0, thickness);
    DrawCircleShape(120, 80, 37, Colour(255, 0, 128), 1, 1);
    // Partly clipped and wholly outside.
    DrawCircleShape(2, 110, 10, Colour(0, 200, 255), 1, 1);
    DrawCircleShape(158, 60, 10, Colour(0, 200, 255), 0, thickness);
    DrawCircleShape(-50, -50, 10, Colour(255, 255, 255), 1, 1);
    DrawCircleShape(500, 50, 10, Colour(255, 255, 255), 0, thickness);
}

// Flat and tall ovals come in pairs with their radii swapped, so an error in one axis only cannot
// hide. Radius 1 by 1 is the smallest case. Two of the large outlines have a filled oval inside
// them about the same centre, so the ring's inner side meets other pixels than the background.
void Ovals(int thickness) {
    DrawEllipse(20, 20, 10, 5, Colour(255, 255, 0), 0, thickness);
    DrawEllipse(50, 20, 5, 10, Colour(255, 128, 0), 0, thickness);
    DrawEllipse(80, 20, 10, 5, Colour(0, 255, 0), 1, 1);
    DrawEllipse(110, 20, 5, 10, Colour(0, 255, 128), 1, 1);
    DrawEllipse(135, 20, 1, 1, Colour(255, 255, 255), 0, thickness);
    DrawEllipse(150, 20, 1, 1, Colour(255, 255, 255), 1, 1);
    DrawEllipse(40, 75, 30, 12, Colour(200, 0, 255), 0, thickness);
    DrawEllipse(40, 75, 20, 8, Colour(0, 0, 255), 1, 1);
    DrawEllipse(110, 75, 12, 37, Colour(255, 0, 0), 0, thickness);
    DrawEllipse(110, 75, 8, 30, Colour(128, 0, 0), 1, 1);
    DrawEllipse(150, 75, 15, 15, Colour(0, 255, 255), 1, 1);
    // Partly clipped and wholly outside.
    DrawEllipse(5, 115, 20, 10, Colour(255, 255, 255), 0, thickness);
    DrawEllipse(-100, 50, 20, 10, Colour(255, 255, 255), 1, 1);
}

// Each column has one thickness, from 2 to 9, on a circle, a flat oval and a tall one, so even and
// odd thicknesses are both covered.
void ThickRings() {
    int x = 10;
    for (int t = 2; t <= 9; ++t, x += 19) {
        DrawCircleShape(x, 12, 7, Colour(255, 30 * t, 0), 0, t);
        DrawEllipse(x, 40, 8, 5, Colour(0, 255, 30 * t), 0, t);
        DrawEllipse(x, 70, 4, 9, Colour(30 * t, 0, 255), 0, t);
    }
    // Thickness reaching the centre: no inner edge on the middle rows.
    DrawCircleShape(20, 100, 3, Colour(255, 255, 255), 0, 7);
    DrawCircleShape(50, 100, 2, Colour(255, 255, 0), 0, 5);
    DrawCircleShape(155, 100, 12, Colour(0, 255, 255), 0, 4);
    DrawCircleShape(80, 300, 12, Colour(0, 255, 255), 0, 4);
}

// The size is used only to open the clip again after the clipped scene. It is copied into that
// scene's function, which runs after this call has returned.
std::vector<ShapeScene> OpaqueShapeScenes(int width, int height) {
    return {
        {"boxes", Boxes, Exact},
        {"lines", Lines, Exact},
        {"sloped_lines", SlopedLines, Edges},
        {"triangles", Triangles, Edges},
        {"circles", [] { Circles(1); }, Exact},
        {"ovals", [] { Ovals(1); }, Exact},
        {"thick_circles", [] { Circles(3); }, Exact},
        {"thick_ovals", [] { Ovals(4); }, Exact},
        {"thick_rings", ThickRings, Exact},
        {"clipped",
         [width, height] {
             // The clip edges cut through boxes, circles, ovals and lines alike, so each shape's
             // own clipping is put to the test on all the sides it crosses.
             SetDrawClipRect(20, 15, 130, 95);
             Boxes();
             Circles(1);
             Ovals(2);
             Lines();
             SetDrawClipRect(0, 0, width, height);
         },
         Exact},
        {"bright",
         [] {
             // The brightness is still set when this scene ends, so it must be reset before
             // anything that expects full colours. Scaling the colours may round differently,
             // hence the tolerance of one.
             SetDrawBrightRGB(200, 150, 100);
             Boxes();
             Circles(1);
         },
         Blended},
    };
}

// Opaque drawing hides a pixel that is written twice; blending does not. These scenes repeat the
// shapes with a blend state on, so that overlaps within one shape become visible. The blend state
// is left set at the end of each scene.
std::vector<ShapeScene> BlendedShapeScenes() {
    std::vector<ShapeScene> scenes;
    for (int mode : {1, 2})
        scenes.push_back({"mode" + std::to_string(mode) + "_128",
                          [mode] {
                              SetDrawBlendState(mode, 128);
                              Boxes();
                              Lines();
                              Circles(1);
                              Ovals(1);
                              ThickRings();
                          },
                          Blended});
    scenes.push_back({"add_one",
                      [] {
                          // Adding a blue of 1 makes the blue channel count the writes: over
                          // black, a pixel drawn once reads 1 and one drawn twice reads 2. With no
                          // tolerance, a single extra or missing write fails.
                          SetDrawBlendState(2, 255);
                          DrawFilledRect(5, 5, 40, 30, Colour(0, 0, 1));
                          DrawCircleShape(70, 20, 0, Colour(0, 0, 1), 0, 1);
                          // Ten rings about one centre show in their sum whether neighbouring
                          // radii share pixels or leave gaps between them.
                          for (int r = 1; r <= 10; ++r) DrawCircleShape(70, 60, r, Colour(0, 0, 1), 0, 1);
                          DrawCircleShape(120, 30, 20, Colour(0, 0, 1), 1, 1);
                          DrawEllipse(40, 80, 30, 12, Colour(0, 0, 1), 1, 1);
                          DrawEllipse(120, 90, 12, 25, Colour(0, 0, 1), 0, 1);
                          DrawCircleShape(120, 90, 10, Colour(0, 0, 1), 0, 5);
                      },
                      Exact});
    return scenes;
}

}  // namespace RenderTest
