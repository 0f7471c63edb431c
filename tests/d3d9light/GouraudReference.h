// A per-vertex reference of the fixed-function lighting equations (world,
// view, lights, material, colour sources, global ambient), for comparing
// lit draws read back from the stand-in with the reference interpolated
// across each triangle.
#pragma once

#include "Source/Platform/D3D9.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gouraud {

using namespace Platform;

using Vec3 = std::array<double, 3>;
using Rgba = std::array<double, 4>;

inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero vector comes back as it is, so a missing direction yields zeros and not a division by
// zero.
inline Vec3 Unit(const Vec3& v) {
    const double l = std::sqrt(Dot(v, v));
    return l > 0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : v;
}
// Row vector times a row-vector matrix, with or without the translation row.
inline Vec3 Times(const Vec3& v, const D3DMATRIX& m, bool translate) {
    Vec3 r{};
    for (int c = 0; c < 3; ++c)
        r[size_t(c)] = v[0] * m.m[0][c] + v[1] * m.m[1][c] + v[2] * m.m[2][c] + (translate ? m.m[3][c] : 0.0);
    return r;
}
// With row vectors the left matrix applies first: Multiply(world, view) takes a point through the
// world and then the view. The zeroed result is needed because the loop adds into it.
inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
inline const D3DMATRIX Identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Scales, then turns, then moves. With angle 0.5 and sx 1.25 the first row is about (1.097,
// 0.599). Unequal sx and sy bend normals differently from positions.
inline D3DMATRIX TurnAboutZ(double angle, double sx, double sy, double tx, double ty, double tz) {
    const double c = std::cos(angle), s = std::sin(angle);
    D3DMATRIX m = Identity;
    m.m[0][0] = float(c * sx), m.m[0][1] = float(s * sx);
    m.m[1][0] = float(-s * sy), m.m[1][1] = float(c * sy);
    m.m[3][0] = float(tx), m.m[3][1] = float(ty), m.m[3][2] = float(tz);
    return m;
}

// The tests hand this struct to the device as raw memory, so the member order must match position,
// normal, diffuse, specular in the vertex format.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse, specular;
};
struct PlainVertex {  // no colours
    float x, y, z;
    float nx, ny, nz;
};

// Unpacks ARGB into red, green, blue, alpha from 0 to 1: 0xC0FF4020 gives about (1, 0.251, 0.125,
// 0.753).
inline Rgba Colour(uint32_t c) {
    return {double(c >> 16 & 0xFF) / 255, double(c >> 8 & 0xFF) / 255, double(c & 0xFF) / 255, double(c >> 24) / 255};
}
inline Rgba Of(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// One lighting set-up, read both by the device calls and by LightVertex. A source of 0 means the
// material, 1 the vertex's diffuse colour, 2 its specular colour. The material has no default
// here, so fill it in.
struct Scene {
    const char* name = "";
    std::vector<D3DLIGHT9> lights;
    D3DMATERIAL9 material;
    DWORD ambient = 0;
    bool specular = false;
    DWORD diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    bool colourVertex = true;
    bool normalise = false;
    bool vertexColours = true;
    D3DMATRIX world = Identity, view = Identity;
    std::vector<int> disabled;  // lights set and enabled, then disabled
};

// The lit colours of one vertex by the fixed-function equations.
inline void LightVertex(const Scene& s, const Vertex& v, Rgba* diffuse, Rgba* specular) {
    // Lighting happens in view space, where the eye is the origin.
    const D3DMATRIX worldView = Multiply(s.world, s.view);
    const Vec3 p = Times({v.x, v.y, v.z}, worldView, true);
    // Normals by the inverse transpose: solve with the cofactors.
    const auto& m = worldView.m;
    // Cofactors over the determinant are the inverse transpose, which keeps normals upright under
    // uneven scaling. The matrix must be invertible, as the determinant divides below.
    const double c[3][3] = {{m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
                             m[1][0] * m[2][1] - m[1][1] * m[2][0]},
                            {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
                             m[0][1] * m[2][0] - m[0][0] * m[2][1]},
                            {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
                             m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    const double det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
    Vec3 n{};
    const double in[3] = {v.nx, v.ny, v.nz};
    for (int col = 0; col < 3; ++col)
        for (int r = 0; r < 3; ++r) n[size_t(col)] += in[r] * c[r][col] / det;
    if (s.normalise) n = Unit(n);
    // From the vertex towards the eye at the origin.
    const Vec3 eye = Unit({-p[0], -p[1], -p[2]});
    Vec3 ambientSum{}, diffuseSum{}, specularSum{};
    for (const D3DLIGHT9& l : s.lights) {
        Vec3 toLight;
        double weight = 1;
        // Lights are given in world space, so only the view applies to them; a direction takes no
        // translation.
        const Vec3 axis = Unit(Times({l.Direction.x, l.Direction.y, l.Direction.z}, s.view, false));
        if (l.Type == 3) {
            toLight = {-axis[0], -axis[1], -axis[2]};
        } else {
            const Vec3 place = Times({l.Position.x, l.Position.y, l.Position.z}, s.view, true);
            const Vec3 d = Sub(place, p);
            const double distance = std::sqrt(Dot(d, d));
            // Beyond its range a light adds nothing, not even ambient.
            if (distance > l.Range) continue;
            toLight = Unit(d);
            weight = 1 / (l.Attenuation0 + l.Attenuation1 * distance + l.Attenuation2 * distance * distance);
            if (l.Type == 2) {
                // rho is the cosine between the spot's axis and the ray to the vertex. With Theta
                // 0.5 and Phi 1.3, ct is 0.969 and cp 0.796; rho 0.88 and Falloff 2 then scale the
                // weight by about 0.24.
                const double rho = -Dot(axis, toLight), ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
                if (rho <= cp) continue;
                if (rho <= ct) weight *= std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        // Added before the facing test, so surfaces turned away still get the light's ambient. The
        // index walks r, g, b as neighbouring floats.
        for (int k = 0; k < 3; ++k) ambientSum[size_t(k)] += weight * (&l.Ambient.r)[k];
        const double nl = Dot(n, toLight);
        if (nl <= 0) continue;
        for (int k = 0; k < 3; ++k) diffuseSum[size_t(k)] += weight * nl * (&l.Diffuse.r)[k];
        if (s.specular) {
            // The half vector between eye and light, for the specular highlight.
            const Vec3 h = Unit({eye[0] + toLight[0], eye[1] + toLight[1], eye[2] + toLight[2]});
            const double nh = Dot(n, h);
            if (nh > 0) {
                for (int k = 0; k < 3; ++k)
                    specularSum[size_t(k)] += weight * std::pow(nh, s.material.Power) * (&l.Specular.r)[k];
            }
        }
    }
    // A vertex colour counts only when both flags allow it; otherwise the material's colour stands
    // in.
    auto source = [&](DWORD which, const D3DCOLORVALUE& material) {
        if (s.colourVertex && s.vertexColours && which == 1) return Colour(v.diffuse);
        if (s.colourVertex && s.vertexColours && which == 2) return Colour(v.specular);
        return Of(material);
    };
    const Rgba cd = source(s.diffuseSource, s.material.Diffuse), ca = source(s.ambientSource, s.material.Ambient);
    const Rgba cs = source(s.specularSource, s.material.Specular), ce = source(s.emissiveSource, s.material.Emissive);
    const Rgba ga = Colour(s.ambient);
    // Both colours are clamped per vertex, before interpolation, as clamping later would give
    // other shades. Alpha comes from the diffuse source alone, with no light in it.
    for (size_t k = 0; k < 3; ++k) {
        (*diffuse)[k] = std::clamp(ce[k] + ca[k] * (ga[k] + ambientSum[k]) + cd[k] * diffuseSum[k], 0.0, 1.0);
        (*specular)[k] = std::clamp(cs[k] * specularSum[k], 0.0, 1.0);
    }
    (*diffuse)[3] = std::clamp(cd[3], 0.0, 1.0);
    (*specular)[3] = 0;
}

}  // namespace gouraud
