// The images the image-draw comparisons draw, made on the running renderer.
#pragma once

#include "PixelCompare.h"

#include <cstdint>
#include <functional>
#include <string>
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
    int picture, keyed, blend, tiled, odd, mixed, opaque, dxt2, dxt4;
};

// The picture as a graph, the keyed picture with its transparent colour, the
// ramp as a blend graph, the picture over textures of at most 16 pixels, an
// opaque copy, sub-graphs of odd and of mixed sizes, and 24 x 20 DDS images
// in the premultiplied block formats DXT2 and DXT4.
Graphs MakeGraphs();

// An image scene every back end's comparison with the software renderer
// draws, with how far the images may differ. `coverage`: only where
// something was drawn is compared with the software renderer (a device maps
// a free quadrangle's inside through an 8 x 8 grid).
struct ImageScene {
    std::string name;
    std::function<void(const Graphs&)> draw;
    Tolerance tolerance;
    bool coverage = false;
};
// Copies at one to one: exact, the alpha-tested one within one.
std::vector<ImageScene> CopyImageScenes();
// The draws whose pixels depend on where edges fall: stretched, mirrored
// and tiled stretches, free quadrangles and rotations.
std::vector<ImageScene> GeometryImageScenes();
// The tinted draw and a half-blended keyed one over it, within one.
ImageScene BrightTintedImageScene();
// Blend modes 0, 1, 2, 10 and 11 within 1. Subtract within 3: the software
// renderer truncates twice (alpha, then the parameter), the device rounds
// once. Multiply on an opaque image: its blend row has no automatic alpha
// test, so the device multiplies by transparent texels too.
std::vector<ImageScene> BlendModeImageScenes();

}  // namespace RenderTest
