// A per-vertex reference of the fixed-function road's processor work, in
// doubles and on plain records: skinning of four-bone, eight-bone and
// free-bone vertices and toon lighting of both toon types. It shares no code
// with the library; the tests pack the same values into the library's
// layouts and compare.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace ProcessorReference {

// ---- skinning

struct SkinVertex {
    float position[3], normal[3];
    // (bone number, weight) as stored: for four-bone and eight-bone
    // vertices the number picks an entry of the list's bone list, for
    // free-bone vertices an entry of the frame's bone table (-1 ends).
    std::vector<std::pair<int, float>> pairs;
};

// A bone matrix: three rows (output x, y, z) of x, y, z coefficients and
// the translation; null where the table has no matrix.
using Bone = const float*;

// type 1, 2 or 3; maxPerVertex is the free-bone list's pair limit. `scale`
// (or null) receives the sum of the magnitudes of the terms of each value,
// the yardstick of its rounding.
void Skin(int type, const SkinVertex& vertex, const std::vector<int>& boneList, const std::vector<Bone>& table,
          int maxPerVertex, double out[6], double scale[6] = nullptr);

// ---- toon lighting

struct Light {
    int type;  // 1 point, 2 spot, 3 directional
    double position[3], direction[3];
    double theta, phi;
    double diffuse[3], specular[3], ambientTimesMaterial[3];
    double constant, linear, quadratic;
};

struct Material {
    int type;  // 1 or 2
    double ambientEmissive[3];  // global ambient x material ambient + emissive
    double diffuse[4], specular[4];
    double power;
    int sphereTexture;
};

struct ToonVertex {
    float position[3], normal[3];
    uint8_t diffuse[4], specular[4];  // red, green, blue, alpha of the mesh vertex
};

// Colour channels before they become bytes (red, green, blue), the alpha
// bytes, and the coordinates.
struct ToonResult {
    double diffuse[3], specular[3];
    int diffuseAlpha, specularAlpha;
    double limit;  // the clamp's top: 254.9999 (type 2) or 255 (type 1)
    double set1;
    bool set2Written;
    double set2[2];
};

ToonResult LightVertex(const std::vector<Light>& lights, const Material& material, const double view[4][4],
                       const ToonVertex& vertex, bool useVertexDiffuse, bool useVertexSpecular, bool renormalise,
                       const double (*world)[4]);

void MaxBrightness(const double in[3], double out[3]);

}  // namespace ProcessorReference
