// The images the image-draw comparisons draw, made on the running renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace RenderTest {

// A 24 x 20 picture: a gradient with a distinct border, a transparent hole
// and a half-transparent column.
uint32_t Picture(int x, int y);
// An opaque picture whose magenta pixels are the transparent colour.
uint32_t Keyed(int x, int y);
// The blend image: a ramp in every channel.
uint32_t Ramp(int x, int y);

struct Graphs {
    int picture, keyed, blend, tiled, odd, mixed, opaque;
};

// The picture as a graph, the keyed picture with its transparent colour, the
// ramp as a blend graph, the picture over textures of at most 16 pixels, an
// opaque copy, and sub-graphs of odd and of mixed sizes.
Graphs MakeGraphs();

// The image draws whose pixels depend on where edges fall: stretched,
// mirrored and tiled stretches, free quadrangles and rotations. `coverage`:
// only where something was drawn is compared with the software renderer (a
// device maps a free quadrangle's inside through an 8 x 8 grid).
struct ImageScene {
    const char* name;
    std::function<void(const Graphs&)> draw;
    bool coverage = false;
};
std::vector<ImageScene> GeometryImageScenes();

}  // namespace RenderTest
