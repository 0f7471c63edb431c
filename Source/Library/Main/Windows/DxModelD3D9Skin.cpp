/*
 * Blends weighted 3x4 bone matrices on the processor, applies the result to each vertex's position
 * and normal, and writes six floats to the output vertex. The list's vertex type picks the path:
 * four- and eight-bone lists first have their bone list resolved to matrix pointers, while
 * free-bone lists look up the bone table pair by pair. The helpers after that test matrix axis
 * lengths, build a format code, overwrite positions and build outline vertices and widths. No
 * state is kept between calls, and the caller must size the buffers for the vertex counts and
 * strides it passes.
 */
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"

#include <cstring>

#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModelRecords.h"

namespace VoDov {

namespace {

// Byte positions of one source layout.
struct SkinLayout {
    int32_t stride;
    int32_t position, normal;
    int32_t weights[2];  // four weights each
    int32_t bones[2];    // four 8-bit numbers each
};
// A four-bone record has no second group, so the second offsets repeat the first; SkinFixedPairs
// reads them only when Pairs is 8.
constexpr SkinLayout FourBone = {48, 16, 32, {0, 0}, {44, 44}};
constexpr SkinLayout EightBone = {64, 48, 32, {0, 16}, {44, 60}};

// The blended transform of one vertex, twelve floats as Matrix3x4F.
struct Blend {
    float m[12];
};

// Reads the matrix as twelve consecutive floats, so the translation column is weighted along with
// the rotation. Translations of x 2 and 4 at weight 0.5 each blend to 3.
inline void AddWeighted(Blend& b, const Matrix3x4F& bone, float weight) {
    const float* s = &bone.m[0][0];
    for (int k = 0; k < 12; ++k) b.m[k] += weight * s[k];
}

// The matrix is row by row with the translation at m[3], m[7] and m[11], which the normal leaves
// out. The normal is not brought back to unit length, so a scaling bone also scales it. Exactly 24
// bytes are written, with no alignment needed.
inline void Apply(const float* m, const float* p, const float* n, uint8_t* out) {
    float r[6];
    r[0] = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
    r[1] = m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7];
    r[2] = m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11];
    r[3] = m[0] * n[0] + m[1] * n[1] + m[2] * n[2];
    r[4] = m[4] * n[0] + m[5] * n[1] + m[6] * n[2];
    r[5] = m[8] * n[0] + m[9] * n[1] + m[10] * n[2];
    std::memcpy(out, r, sizeof r);
}

// The bone-list entries resolved to matrices once per list: null where the
// entry selects nothing.
struct BoneList {
    const Matrix3x4F* matrices[256];
};

// Fills 256 slots so that an 8-bit bone number can index the result without a range check. With
// bone indices {7, -1, 2} and a table of 5, slots 0 and 1 are null, slot 2 holds table[2] and
// slots 3 to 255 are null.
void ResolveBoneList(const ModelTriangleListBase& list, const Matrix3x4F* const* table, int tableCount,
                     BoneList* out) {
    for (int i = 0; i < 256; ++i) {
        const Matrix3x4F* m = nullptr;
        if (i < list.boneCount && list.boneIndices != nullptr) {
            const int32_t entry = list.boneIndices[i];
            // The range test also guards a null table, because the caller passes a count of 0 with
            // it.
            if (entry >= 0 && entry < tableCount) m = table[entry];
        }
        out->matrices[i] = m;
    }
}

// The pair count is a constant of each layout, so the pair loops unroll.
template <int Pairs>
void SkinFixedPairs(const ModelTriangleListBase& list, const SkinLayout& layout, const BoneList& bones,
                    const ModelD3D9SkinTarget& target) {
    for (int v = 0; v < list.vertexCount; ++v) {
        // The offset is worked in size_t so that a long list does not overflow int.
        const uint8_t* record = target.source + static_cast<size_t>(v) * layout.stride;
        float position[3], normal[3], weights[8];
        uint8_t numbers[8];
        std::memcpy(position, record + layout.position, 12);
        std::memcpy(normal, record + layout.normal, 12);
        std::memcpy(weights, record + layout.weights[0], 16);
        std::memcpy(numbers, record + layout.bones[0], 4);
        if constexpr (Pairs == 8) {
            std::memcpy(weights + 4, record + layout.weights[1], 16);
            std::memcpy(numbers + 4, record + layout.bones[1], 4);
        }
        uint8_t* to = target.out + static_cast<size_t>(v) * target.outStride;
        const Matrix3x4F* first = bones.matrices[numbers[0]];
        // The other pairs are ignored here even if their weights are not zero. A first bone that
        // selects nothing falls through to the blend, which skips it and still uses the remaining
        // pairs.
        if (weights[0] == 1.0f && first != nullptr) {
            Apply(&first->m[0][0], position, normal, to);
            continue;
        }
        // The sum must start at zero. If no pair contributes, it stays zero and both position and
        // normal come out as zeros.
        Blend b{};
        for (int i = 0; i < Pairs; ++i) {
            const Matrix3x4F* m = bones.matrices[numbers[i]];
            // Skipped weights are not shared out among the remaining pairs, so the blend may sum
            // to less than 1.
            if (weights[i] == 0.0f || m == nullptr) continue;
            AddWeighted(b, *m, weights[i]);
        }
        Apply(b.m, position, normal, to);
    }
}

void SkinFreePairs(const ModelTriangleListBase& list, const ModelD3D9SkinTarget& target) {
    const size_t stride = static_cast<size_t>(list.freeBoneRecordSize);
    const int pairs = list.maxWeights;
    for (int v = 0; v < list.vertexCount; ++v) {
        const uint8_t* record = target.source + static_cast<size_t>(v) * stride;
        float position[3], normal[3];
        std::memcpy(position, record, 12);
        std::memcpy(normal, record + 16, 12);
        uint8_t* to = target.out + static_cast<size_t>(v) * target.outStride;
        // These numbers are 32-bit, so unlike the 8-bit ones they need a range check at each
        // lookup.
        auto boneAt = [&](int32_t number) -> const Matrix3x4F* {
            return number >= 0 && number < target.boneTableCount ? target.boneTable[number] : nullptr;
        };
        // With maxWeights of 0 the record may end at byte 32, so the first pair may not be read.
        if (pairs >= 1) {
            int32_t number;
            float weight;
            std::memcpy(&number, record + 32, 4);
            std::memcpy(&weight, record + 36, 4);
            const Matrix3x4F* first = boneAt(number);
            if (weight == 1.0f && first != nullptr) {
                Apply(&first->m[0][0], position, normal, to);
                continue;
            }
        }
        Blend b{};
        for (int i = 0; i < pairs; ++i) {
            int32_t number;
            float weight;
            std::memcpy(&number, record + 32 + 8 * i, 4);
            std::memcpy(&weight, record + 36 + 8 * i, 4);
            // Only -1 ends the pairs; another number outside the table is skipped and the pairs
            // after it still count.
            if (number == -1) break;
            const Matrix3x4F* m = boneAt(number);
            if (weight == 0.0f || m == nullptr) continue;
            AddWeighted(b, *m, weight);
        }
        Apply(b.m, position, normal, to);
    }
}

// Comparing squares saves the square root; the limits allow a length of roughly 0.9995 to 1.0005.
bool AxisOutOfUnit(float x, float y, float z) {
    const float squared = x * x + y * y + z * z;
    return squared < 0.999f || squared > 1.001f;
}

}  // namespace

int MV1_D3D9_SkinTriangleList(const ModelTriangleListBase& list, const ModelD3D9SkinTarget& target) {
    // A null table is refused only with a positive count. With a count of 0 the call goes on and
    // no bone number selects a matrix.
    if (target.source == nullptr || target.out == nullptr || (target.boneTable == nullptr && target.boneTableCount > 0))
        return -1;
    const int tableCount = target.boneTable == nullptr ? 0 : target.boneTableCount;
    ModelD3D9SkinTarget t = target;
    t.boneTableCount = tableCount;
    switch (list.vertexType) {
    case MODEL_VERTEX_SKIN4:
    case MODEL_VERTEX_SKIN8: {
        BoneList bones;
        ResolveBoneList(list, target.boneTable, tableCount, &bones);
        if (list.vertexType == MODEL_VERTEX_SKIN4)
            SkinFixedPairs<4>(list, FourBone, bones, t);
        else
            SkinFixedPairs<8>(list, EightBone, bones, t);
        return 0;
    }
    // Three pairs need 32 + 24 = 56 bytes; a negative maxWeights counts as 0 here and runs no
    // pairs in the loop.
    case MODEL_VERTEX_SKIN_FREE:
        // A record too short for its own pairs would be read past its end.
        if (list.freeBoneRecordSize < 32 + 8 * (list.maxWeights > 0 ? list.maxWeights : 0)) return -1;
        SkinFreePairs(list, t);
        return 0;
    default: return -1;
    }
}

int MV1_D3D9_SkinTriangleListOfFrame(const ModelTriangleListBase& list, const ModelFrame& frame,
                                     const uint8_t* source, uint8_t* out, int outStride) {
    // A frame without a bone table or base passes a count of 0, so the call still succeeds for a
    // skinned list but each vertex takes the zero blend.
    const ModelD3D9SkinTarget target{source, frame.boneMatrices,
                                     frame.boneMatrices != nullptr && frame.base != nullptr ? frame.base->usedBoneCount
                                                                                             : 0,
                                     out, outStride};
    return MV1_D3D9_SkinTriangleList(list, target);
}

bool ModelD3D9AxesNeedRenormalise(const Matrix4x4F& matrix) {
    for (int c = 0; c < 3; ++c)
        if (AxisOutOfUnit(matrix.m[0][c], matrix.m[1][c], matrix.m[2][c])) return true;
    return false;
}

// Apply multiplies rows by the vertex, so a column is where a model axis ends up. A uniform scale
// of 1.1 gives 1.21 and returns true.
bool ModelD3D9AxesNeedRenormalise(const Matrix3x4F& matrix) {
    for (int c = 0; c < 3; ++c)
        if (AxisOutOfUnit(matrix.m[0][c], matrix.m[1][c], matrix.m[2][c])) return true;
    return false;
}

bool ModelD3D9SkinnedListNeedsRenormalise(const ModelTriangleListBase& list, const Matrix3x4F* const* boneTable,
                                          int boneTableCount) {
    if (boneTable == nullptr) return false;
    for (int i = 0; i < list.boneCount; ++i) {
        // Free-bone lists have no bone list in between, so the loop index is itself the table
        // entry.
        int32_t entry = i;
        if (list.vertexType != MODEL_VERTEX_SKIN_FREE) {
            if (list.boneIndices == nullptr) return false;
            entry = list.boneIndices[i];
        }
        if (entry < 0 || entry >= boneTableCount || boneTable[entry] == nullptr) continue;
        if (ModelD3D9AxesNeedRenormalise(*boneTable[entry])) return true;
    }
    return false;
}

uint32_t ModelD3D9FixedFunctionFvf(int sets) {
    // Bits 8 to 11 hold the number of texture sets, and each set adds a two-bit 2 from bit 16 up.
    // For 0 mesh sets the result is 0x000A02D2, which has two sets.
    static constexpr uint32_t TextureParts[7] = {0x000A0200, 0x002A0300, 0x00AA0400, 0x02AA0500,
                                                 0x0AAA0600, 0x2AAA0700, 0xAAAA0800};
    if (sets < 0 || sets > 6) return 0;
    return TextureParts[sets] | 0xD2u;
}

// Only the first 12 bytes of each copy vertex change, so its normal and colours stay as they were.
void MV1_D3D9_CopyShapePositions(const uint8_t* shape, int vertexCount, uint8_t* copy, int copyStride) {
    for (int v = 0; v < vertexCount; ++v)
        std::memcpy(copy + static_cast<size_t>(v) * copyStride, shape + static_cast<size_t>(v) * 32, 12);
}

void MV1_D3D9_MakeOutlineVertices(const uint8_t* copy, int copyStride, int vertexCount, float width,
                                  const float colour[3], uint8_t* out) {
    uint32_t packed = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
        const float scaled = colour[k] * 255.0f;
        // The negated test sends NaN to 0, and the upper limit comes before the cast because
        // converting an out-of-range float is undefined. A channel of 0.5 gives 127.5 and is cut
        // to 127.
        const uint32_t channel = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
        packed |= channel << (16 - 8 * k);
    }
    for (int v = 0; v < vertexCount; ++v) {
        const uint8_t* from = copy + static_cast<size_t>(v) * copyStride;
        float p[3], n[3];
        std::memcpy(p, from, 12);
        std::memcpy(n, from + 12, 12);
        const float moved[3] = {p[0] + n[0] * width, p[1] + n[1] * width, p[2] + n[2] * width};
        uint8_t* to = out + static_cast<size_t>(v) * 16;
        std::memcpy(to, moved, 12);
        std::memcpy(to + 12, &packed, 4);
    }
}

double ModelD3D9OutlineScreenWidth(double width, double minWidth, double distance) {
    const double m = minWidth < 1e-7 ? 1.125 : minWidth;
    // Written as a negation so that a NaN distance leaves the width alone. With width 2, minWidth
    // 0 and distance 0.5, m is 1.125 and the result is 4.5.
    if (!(m > distance)) return width;
    return width * (distance < 1e-8 ? 1e7 : m / distance);
}

}  // namespace VoDov
