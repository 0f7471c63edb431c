// The shape scenes that every back end's comparison with the software
// renderer draws: boxes, lines, triangles, circles, ovals and rings, plain,
// clipped, tinted and blended.
#pragma once

#include "PixelCompare.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace RenderTest {

// The colour value of the running renderer (the software screen's own format).
uint32_t ScreenColour(int r, int g, int b);

// Boxes in every corner order.
void Boxes();
void Lines();
void SlopedLines();
void Triangles();
void Circles(int thickness);
void Ovals(int thickness);
void ThickRings();

struct ShapeScene {
    std::string name;
    std::function<void()> draw;
    Tolerance tolerance;
};

// Sloped edges: the device samples pixel centres, the software renderer's
// triangle and line kernels step from pixel corners, so an edge pixel may be
// the neighbouring one.
constexpr Tolerance Edges = {0, 64, true};

// The opaque scenes: exact but for sloped edges (and the tinted one, within one).
std::vector<ShapeScene> OpaqueShapeScenes(int width, int height);
// Translucent modes show a pixel drawn twice; additive blue 1 adds exactly
// one step per time a pixel is drawn (the software renderer's packed add is
// exact in the lowest channel only).
std::vector<ShapeScene> BlendedShapeScenes();

}  // namespace RenderTest
