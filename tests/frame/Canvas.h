// A software screen standing in for the library's draws: enough blending to
// check the pixels of the frame and the loading screen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/shell/FrameUpdate.h"

// Keeps a 640 x 480 picture in memory with its blend state, loaded images and drawn texts, so that
// a test can read back what the shell's drawing calls did. CanvasCalls routes those calls to
// TheCanvas: boxes and images pass through Box to Put, which blends each pixel by the mode and
// parameter set last. An image is just a size and one colour, entered in files before it is
// loaded.
struct Canvas {
    static constexpr int W = 640, H = 480;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(W * H, 0);
    int blend = 0, parameter = 255;
    int flips = 0;
    struct Graph {
        int w, h;
        uint32_t colour;
    };
    std::map<std::string, Graph> files;  // path -> image of one colour
    std::vector<Graph> graphs;
    std::vector<std::string> texts;

    uint32_t At(int x, int y) const { return pixels[y * W + x]; }
    void Put(int x, int y, uint32_t src) {
        if (x < 0 || y < 0 || x >= W || y >= H) return;
        uint32_t& d = pixels[y * W + x];
        uint32_t out = 0;
        // Only the low 24 bits are carried over, so a stored pixel has a zero top byte and
        // compares equal to an r, g, b colour value.
        for (int s = 0; s < 24; s += 8) {
            int dc = (d >> s) & 255, sc = (src >> s) & 255, v;
            // Moves from the old value towards the new: 100 under 200 at parameter 128 gives 100 +
            // 12800 / 255 = 150.
            if (blend == 1) v = dc + (sc - dc) * parameter / 255;
            else if (blend == 2) v = std::min(255, dc + sc * parameter / 255);
            else v = sc;
            out |= static_cast<uint32_t>(v) << s;
        }
        d = out;
    }
    void Box(int x1, int y1, int x2, int y2, uint32_t c) {
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) Put(x, y, c);
    }
};

// Read when a call runs, not when CanvasCalls builds the table, so it must point to a live Canvas
// by the first draw.
inline Canvas* TheCanvas = nullptr;

inline ShellGraphicsCalls CanvasCalls() {
    ShellGraphicsCalls c = DefaultShellGraphics();
    c.setDrawTarget = [](int) { return 0; };
    c.clearTarget = [] {
        std::fill(TheCanvas->pixels.begin(), TheCanvas->pixels.end(), 0u);
        return 0;
    };
    c.flip = [] { return ++TheCanvas->flips, 0; };
    c.setBlend = [](int mode, int p) { return TheCanvas->blend = mode, TheCanvas->parameter = p, 0; };
    c.setBright = [](int, int, int) { return 0; };
    c.setSampling = [](int) { return 0; };
    c.colour = [](int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); };
    c.drawBox = [](int x1, int y1, int x2, int y2, uint32_t colour, int) {
        TheCanvas->Box(x1, y1, x2, y2, colour);
        return 0;
    };
    c.loadGraph = [](const std::string& path) {
        auto it = TheCanvas->files.find(path);
        if (it == TheCanvas->files.end()) return -1;
        // Each load appends a copy and its index is the handle; deleteGraph removes nothing, so
        // earlier handles keep their meaning.
        TheCanvas->graphs.push_back(it->second);
        return static_cast<int>(TheCanvas->graphs.size()) - 1;
    };
    c.graphSize = [](int g, int* w, int* h) {
        *w = TheCanvas->graphs[g].w;
        *h = TheCanvas->graphs[g].h;
        return 0;
    };
    c.deleteGraph = [](int) { return 0; };
    c.drawStretched = [](int x1, int y1, int x2, int y2, int g, int) {
        TheCanvas->Box(x1, y1, x2, y2, TheCanvas->graphs[g].colour);
        return 0;
    };
    // The source rectangle is clipped to the graph, as a graph has no pixels beyond it.
    c.drawRegionStretched = [](int x1, int y1, int x2, int y2, int, int, int sw, int, int g, int) {
        const Canvas::Graph& graph = TheCanvas->graphs[g];
        if (sw <= 0) return 0;
        for (int x = x1; x < x2; ++x) {
            // Column 0 of the source is taken as the start, whatever source x is passed. With sw
            // 200 drawn 50 wide, sx is 4 per column, so a graph 100 wide stops after 25 columns.
            int sx = (x - x1) * sw / (x2 - x1);
            if (sx >= graph.w) break;
            TheCanvas->Box(x, y1, x + 1, y2, graph.colour);
        }
        return 0;
    };
    c.drawText = [](int, int, const std::string& text, uint32_t, uint32_t) {
        TheCanvas->texts.push_back(text);
        return 0;
    };
    c.setFontSize = [](int) { return 0; };
    c.wait = [](int) { return 0; };
    return c;
}
