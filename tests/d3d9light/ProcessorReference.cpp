/*
 * Skin and LightVertex are separate calls with no shared state: each reads plain records and
 * writes only its result. Skin first resolves a vertex's pairs to matrix pointers, then either
 * applies one bone alone or sums the weighted bones. LightVertex takes the vertex through the
 * optional world matrix, the optional renormalising and the view matrix, in that order, gathers
 * sums over the lights, and only then branches on the toon type to turn the sums into colours and
 * coordinates.
 */
#include "ProcessorReference.h"

#include <algorithm>
#include <cmath>

namespace ProcessorReference {

namespace {

// Normals pass translate as false, so only the 3x3 part acts on them. The magnitude adds the
// absolute terms: 5 and -5 give an out of 0 but a magnitude of 10.
void ApplyBone(Bone m, const float v[3], bool translate, double out[3], double magnitude[3] = nullptr) {
    for (int r = 0; r < 3; ++r) {
        out[r] = (translate ? double(m[4 * r + 3]) : 0.0) + double(m[4 * r]) * v[0] + double(m[4 * r + 1]) * v[1] +
                 double(m[4 * r + 2]) * v[2];
        if (magnitude != nullptr)
            magnitude[r] = (translate ? std::fabs(m[4 * r + 3]) : 0.0) + std::fabs(m[4 * r] * v[0]) +
                           std::fabs(m[4 * r + 1] * v[1]) + std::fabs(m[4 * r + 2] * v[2]);
    }
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The library's unit vector: (-1, -1, -1) for a squared length below 1e-7.
void Unit(const double in[3], double out[3]) {
    const double squared = Dot(in, in);
    if (squared < 1e-7) {
        out[0] = out[1] = out[2] = -1.0;
        return;
    }
    const double length = std::sqrt(squared);
    for (int k = 0; k < 3; ++k) out[k] = in[k] / length;
}

// Row vector times the matrix: with or without its fourth row.
void RowTimes(const double v[3], const double (*m)[4], bool translate, double out[3]) {
    // The fourth column is never read, so there is no division by w.
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + (translate ? m[3][c] : 0.0);
}

}  // namespace

void Skin(int type, const SkinVertex& vertex, const std::vector<int>& boneList, const std::vector<Bone>& table,
          int maxPerVertex, double out[6], double scale[6]) {
    double ignored[6];
    if (scale == nullptr) scale = ignored;
    // The pairs the vertex holds: 4, 8, or up to the limit ending at -1.
    std::vector<std::pair<Bone, float>> used;
    // A negative limit is raised to 0 first; cast directly to size_t it would become huge.
    const std::size_t limit = type == 1 ? 4 : type == 2 ? 8 : std::size_t(std::max(0, maxPerVertex));
    for (std::size_t i = 0; i < vertex.pairs.size() && i < limit; ++i) {
        const int number = vertex.pairs[i].first;
        if (type == 3 && number == -1) break;
        Bone bone = nullptr;
        int entry = number;
        // Types 1 and 2 go through two tables: with a bone list of {4, 1, 2, 3}, number 0 means
        // table entry 4. Type 3 numbers index the table directly.
        if (type != 3) entry = number >= 0 && number < int(boneList.size()) ? boneList[std::size_t(number)] : -1;
        if (entry >= 0 && entry < int(table.size())) bone = table[std::size_t(entry)];
        // A pair without a bone is still kept, with null. Dropping it would move the second pair
        // to the front, where its weight could wrongly trigger the first-weight rule below.
        used.emplace_back(bone, vertex.pairs[i].second);
    }
    for (int k = 0; k < 6; ++k) out[k] = 0.0, scale[k] = 0.0;
    // A first weight of exactly one on a bone that exists: that bone alone.
    if (!used.empty() && used[0].second == 1.0f && used[0].first != nullptr) {
        ApplyBone(used[0].first, vertex.position, true, out, scale);
        ApplyBone(used[0].first, vertex.normal, false, out + 3, scale + 3);
        return;
    }
    // The weights are not normalised: a lone weight of 0.5 gives half the transformed position.
    for (const auto& [bone, weight] : used) {
        if (bone == nullptr || weight == 0.0f) continue;
        double p[3], n[3], mp[3], mn[3];
        ApplyBone(bone, vertex.position, true, p, mp);
        ApplyBone(bone, vertex.normal, false, n, mn);
        for (int k = 0; k < 3; ++k) {
            out[k] += weight * p[k], out[3 + k] += weight * n[k];
            scale[k] += std::fabs(weight) * mp[k], scale[3 + k] += std::fabs(weight) * mn[k];
        }
    }
}

// Scales the largest channel to 1 and keeps the ratios: (0.5, 0.25, 0.1) becomes (1, 0.5, 0.2).
// Near-black and near-grey input becomes white, which also keeps the divisor above zero.
void MaxBrightness(const double in[3], double out[3]) {
    const double largest = std::max({in[0], in[1], in[2]}), smallest = std::min({in[0], in[1], in[2]});
    if (in[0] + in[1] + in[2] < 1e-5 || largest - smallest < 1e-5) {
        out[0] = out[1] = out[2] = 1.0;
        return;
    }
    for (int k = 0; k < 3; ++k) out[k] = in[k] / largest;
}

ToonResult LightVertex(const std::vector<Light>& lights, const Material& material, const double view[4][4],
                       const ToonVertex& vertex, bool useVertexDiffuse, bool useVertexSpecular, bool renormalise,
                       const double (*world)[4]) {
    double p[3] = {vertex.position[0], vertex.position[1], vertex.position[2]};
    double n[3] = {vertex.normal[0], vertex.normal[1], vertex.normal[2]};
    if (world != nullptr) {
        double wp[3], wn[3];
        RowTimes(p, world, true, wp);
        RowTimes(n, world, false, wn);
        std::copy(wp, wp + 3, p);
        Unit(wn, n);
    }
    if (renormalise) {
        const double length = std::sqrt(Dot(n, n));
        for (double& c : n) c /= length;
    }
    double pv[3], nv[3];
    RowTimes(p, view, true, pv);
    RowTimes(n, view, false, nv);
    const double minusPv[3] = {-pv[0], -pv[1], -pv[2]};
    double e[3];
    // The eye is the origin of view space, so the negated position points from the vertex to the
    // eye.
    Unit(minusPv, e);

    double diffuseSum[3] = {}, lightSum[3] = {}, ambientSum[3] = {}, specularSum[3] = {}, toon = 0.0;
    // Lights after the fourth are ignored.
    const std::size_t count = std::min<std::size_t>(lights.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        const Light& l = lights[i];
        double nDotL, attenuation = 1.0, spot = 1.0, lightDirection[3];
        if (l.type == 3) {
            nDotL = std::max(0.0, -Dot(n, l.direction));
            std::copy(l.direction, l.direction + 3, lightDirection);
        } else {
            const double v[3] = {l.position[0] - p[0], l.position[1] - p[1], l.position[2] - p[2]};
            const double d = std::sqrt(Dot(v, v));
            if (Dot(v, v) < 1e-7) continue;  // standing on the light: no light from it
            const double ln[3] = {v[0] / d, v[1] / d, v[2] / d};
            nDotL = std::max(0.0, Dot(n, ln));
            attenuation = 1.0 / (l.constant + l.linear * d + l.quadratic * d * d);
            if (l.type == 2) {
                // These are cosines, so a larger value means nearer the axis. Between the cones
                // the factor is linear: cp 0.5, ct 0.9 and r 0.7 give 0.5.
                const double r = -Dot(l.direction, ln), cp = std::cos(l.phi / 2), ct = std::cos(l.theta / 2);
                if (cp > r) spot = 0.0;
                else if (r > ct) spot = 1.0;
                else spot = (r - cp) / (std::fabs(ct - cp) < 1e-7 ? 1e-7 : ct - cp);
            }
            for (int k = 0; k < 3; ++k) lightDirection[k] = -ln[k];
        }
        // Type 2 keeps angle, distance and cone in the single toon number and sums the light
        // colours unweighted; type 1 folds them into the colour sums.
        if (material.type == 2) {
            toon += nDotL * attenuation * spot;
            for (int k = 0; k < 3; ++k) lightSum[k] += l.diffuse[k], ambientSum[k] += l.ambientTimesMaterial[k];
        } else {
            for (int k = 0; k < 3; ++k) {
                diffuseSum[k] += l.diffuse[k] * nDotL * attenuation * spot;
                lightSum[k] += (l.diffuse[k] * nDotL + l.ambientTimesMaterial[k]) * attenuation * spot;
            }
        }
        double lv[3], half[3], h[3];
        RowTimes(lightDirection, view, false, lv);
        // lv runs from the light towards the vertex, so subtracting it adds the direction to the
        // light.
        for (int k = 0; k < 3; ++k) half[k] = e[k] - lv[k];
        Unit(half, h);
        const double raised = std::pow(Dot(nv, h), material.power);
        // pow gives NaN for a negative base with a fractional power; the comparison is then false
        // and the term becomes 0.
        const double s = raised > 0.0 ? raised : 0.0;
        for (int k = 0; k < 3; ++k) specularSum[k] += l.specular[k] * s * (l.type == 3 ? 1.0 : attenuation * spot);
    }

    // Truncates rather than rounds: 0.5 gives 127. Vertex colours are bytes already, so both
    // sources end up on the 0 to 255 scale.
    auto byte = [](double v) { return std::clamp(std::trunc(v * 255.0), 0.0, 255.0); };
    double cd[4], cs[4];
    for (int k = 0; k < 4; ++k) {
        cd[k] = useVertexDiffuse ? vertex.diffuse[k] : byte(material.diffuse[k]);
        cs[k] = useVertexSpecular ? vertex.specular[k] : byte(material.specular[k]);
    }
    ToonResult r{};
    r.diffuseAlpha = int(cd[3]);
    r.specularAlpha = int(cs[3]);
    if (material.type == 2) {
        r.limit = 254.9999;
        for (int k = 0; k < 3; ++k) {
            r.diffuse[k] = cd[k] * lightSum[k] + (material.ambientEmissive[k] + ambientSum[k]) * 255.0;
            r.specular[k] = cs[k] * specularSum[k];
        }
        r.set1 = toon;
        r.set2Written = material.sphereTexture >= 0;
        // Maps the view-space normal from -1..1 to 0..1 with y flipped: (0, 1) gives (0.5, 0).
        r.set2[0] = nv[0] * 0.5 + 0.5;
        r.set2[1] = 0.5 - nv[1] * 0.5;
    } else {
        r.limit = 255.0;
        double bd[3], bs[3];
        // Type 1 colours keep only the hue of the light; its strength goes into the coordinates,
        // set1 from the lit colour and set2 from the specular sum.
        MaxBrightness(diffuseSum, bd);
        MaxBrightness(specularSum, bs);
        double c[3];
        for (int k = 0; k < 3; ++k) {
            r.diffuse[k] = cd[k] * bd[k];
            r.specular[k] = cs[k] * bs[k];
            c[k] = material.ambientEmissive[k] + lightSum[k];
        }
        r.set1 = std::max({c[0], c[1], c[2]});
        r.set2Written = true;
        r.set2[0] = r.set2[1] = std::max({specularSum[0], specularSum[1], specularSum[2]});
    }
    return r;
}

}  // namespace ProcessorReference
