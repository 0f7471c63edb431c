/*
 * Sums, for one vertex, the weighted results of putting its position and normal through each
 * listed bone. Nothing is normalised: the weights are used as given, and so is the summed normal.
 */
#include "FreeBoneReference.h"

#include <cstddef>

namespace FreeBoneReference {

namespace {

// Multiplies p by one 3x4 row-major bone. Row r starts at 4 * r, so the translations are m[3],
// m[7] and m[11]; normals leave them out.
void Apply(const std::vector<float>& m, const float p[3], bool translate, double out[3]) {
    for (int r = 0; r < 3; ++r) {
        double sum = translate ? double(m[4 * r + 3]) : 0.0;
        for (int c = 0; c < 3; ++c) sum += double(m[4 * r + c]) * double(p[c]);
        out[r] = sum;
    }
}

}  // namespace

void Skin(const Vertex& vertex, int maxWeights, const std::vector<std::vector<float>>& bones, double out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = 0.0;
    const int first = vertex.pairs.empty() ? -1 : vertex.pairs[0].bone;
    if (first < 0 || first >= int(bones.size())) {
        for (int i = 0; i < 3; ++i) {
            out[i] = vertex.position[i];
            out[3 + i] = vertex.normal[i];
        }
        return;
    }
    int used = 0;
    // Skipped pairs still count towards maxWeights, since continue also advances used: with a
    // limit of 2, pairs weighing 0.5, 0, 0.5 give just the first half.
    for (std::size_t i = 0; i < vertex.pairs.size() && used < maxWeights; ++i, ++used) {
        const Pair& pair = vertex.pairs[i];
        if (pair.bone == -1) break;
        if (i > 0 && pair.weight == 0.0f) continue;
        if (pair.bone < 0 || pair.bone >= int(bones.size())) continue;
        double position[3], normal[3];
        Apply(bones[pair.bone], vertex.position, true, position);
        Apply(bones[pair.bone], vertex.normal, false, normal);
        // A first weight of exactly 1 takes the first bone alone.
        const double weight = (i == 0 && pair.weight == 1.0f) ? 1.0 : double(pair.weight);
        for (int k = 0; k < 3; ++k) {
            out[k] += weight * position[k];
            out[3 + k] += weight * normal[k];
        }
        if (i == 0 && pair.weight == 1.0f) break;
    }
}

}  // namespace FreeBoneReference
