// An independent per-vertex reference for free-bone skinning: each bone's
// transform of the vertex is computed on its own in double precision and the
// results are summed by weight.
#pragma once

#include <cstdint>
#include <vector>

namespace FreeBoneReference {

struct Pair {
    int32_t bone;
    float weight;
};

struct Vertex {
    float position[3];
    float normal[3];
    std::vector<Pair> pairs;  // at most the list's maximum weight count
};

// bones: 12 floats each (three rows of x, y, z factors and a translation).
// Gives position then normal.
void Skin(const Vertex& vertex, int maxWeights, const std::vector<std::vector<float>>& bones, double out[6]);

}  // namespace FreeBoneReference
