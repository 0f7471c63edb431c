// The fixed-function road's processor work on Direct3D 9: skinning 10,000
// four-bone vertices and toon-lighting 10,000 vertices with four lights,
// each against a plain float loop doing the same arithmetic on plain arrays.
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace VoDov;

// Two pairs of benchmarks each run a library routine and a plain loop over the same generated
// vertices. SkinWork and LightWork hold the input twice, as packed records for the library and as
// flat float arrays for the peer, together with the output that both write. Each is built once, on
// the first call and before the timed loop, so its cost stays out of the results. No device is
// needed.
constexpr int VertexCount = 10000;
constexpr int BoneCount = 54;
constexpr int OutStride = 64;

// ---- skinning

struct SkinWork {
    std::vector<uint8_t> records;  // four-bone source records, 48 bytes each
    std::vector<Matrix3x4F> bones;
    // Points into bones, which gets its full size in the constructor and must not grow afterwards.
    std::vector<const Matrix3x4F*> table;
    std::vector<int32_t> boneList;
    std::vector<uint8_t> out;
    ModelTriangleListBase list{};
    // The same vertices as plain arrays for the peer.
    std::vector<float> positions, normals, weights;
    // The bone list is already applied here, so the peer goes straight to the matrix.
    std::vector<int32_t> vertexBones;  // table entries, four a vertex

    SkinWork() : records(size_t(VertexCount) * 48), bones(BoneCount), out(size_t(VertexCount) * OutStride) {
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), share(0.0f, 1.0f);
        for (auto& b : bones)
            for (auto& row : b.m)
                for (float& x : row) x = unit(random);
        for (auto& b : bones) table.push_back(&b);
        // Since 7 and 54 share no factor, this is a shuffle that uses each matrix once. Bone
        // number 8 gives 56 % 54, so it stands for matrix 2.
        for (int i = 0; i < BoneCount; ++i) boneList.push_back(int32_t((i * 7) % BoneCount));
        for (int v = 0; v < VertexCount; ++v) {
            uint8_t* r = records.data() + size_t(v) * 48;
            float p[3], n[3], w[4];
            uint8_t number[4];
            for (int k = 0; k < 3; ++k) p[k] = unit(random) * 5.0f, n[k] = unit(random);
            float sum = 0.0f;
            // The added 0.01 keeps each weight and the sum above zero, so the division that makes
            // the weights sum to 1 is always defined.
            for (float& x : w) sum += (x = share(random) + 0.01f);
            for (float& x : w) x /= sum;
            for (uint8_t& x : number) x = uint8_t(random() % BoneCount);
            // The record holds weights at 0, the position at 16, the normal at 32 and bone numbers
            // at 44. Bytes 28 to 31 stay zero.
            std::memcpy(r, w, 16);
            std::memcpy(r + 16, p, 12);
            std::memcpy(r + 32, n, 12);
            std::memcpy(r + 44, number, 4);
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
            weights.insert(weights.end(), w, w + 4);
            for (uint8_t x : number) vertexBones.push_back(boneList[x]);
        }
        list.vertexType = MODEL_VERTEX_SKIN4;
        list.vertexCount = VertexCount;
        list.boneCount = BoneCount;
        list.boneIndices = boneList.data();
    }
};

SkinWork& Skin() {
    static SkinWork work;
    return work;
}

void SkinFourBoneVertices(benchmark::State& state) {
    SkinWork& w = Skin();
    const ModelD3D9SkinTarget target{w.records.data(), w.table.data(), BoneCount, w.out.data(), OutStride};
    for (auto _ : state) {
        MV1_D3D9_SkinTriangleList(w.list, target);
        benchmark::DoNotOptimize(w.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(SkinFourBoneVertices);

// The peer: blend the four matrices, apply to position and normal.
void SkinPlainLoop(benchmark::State& state) {
    SkinWork& w = Skin();
    for (auto _ : state) {
        for (int v = 0; v < VertexCount; ++v) {
            // Holds the weighted sum of four 3 x 4 matrices, row by row, with the translation in
            // elements 3, 7 and 11.
            float m[12] = {};
            for (int i = 0; i < 4; ++i) {
                const float* b = &w.bones[size_t(w.vertexBones[size_t(4 * v + i)])].m[0][0];
                const float weight = w.weights[size_t(4 * v + i)];
                for (int k = 0; k < 12; ++k) m[k] += weight * b[k];
            }
            const float* p = &w.positions[size_t(3 * v)];
            const float* n = &w.normals[size_t(3 * v)];
            float* o = reinterpret_cast<float*>(w.out.data() + size_t(v) * OutStride);
            for (int r = 0; r < 3; ++r) {
                // The position takes the translation and the normal does not. The blended normal
                // is not brought back to unit length.
                o[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                o[3 + r] = m[4 * r] * n[0] + m[4 * r + 1] * n[1] + m[4 * r + 2] * n[2];
            }
        }
        benchmark::DoNotOptimize(w.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(SkinPlainLoop);

// ---- toon lighting

struct LightWork {
    std::vector<uint8_t> copy, mesh;
    std::vector<int32_t> numbers;
    ModelToonLight lights[4];
    // Shader constants as groups of four floats. Light i has seven groups from 14 + 7 * i on, so
    // light 1 starts at float 84.
    float registers[ModelToonRegisterCount * 4] = {};
    ModelToonEnvironment environment{};
    ModelToonVertices vertices{};
    std::vector<float> positions, normals;  // the peer's plain arrays

    LightWork() : copy(size_t(VertexCount) * 80), mesh(size_t(VertexCount) * 32) {
        std::mt19937 random(2);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), share(0.0f, 1.0f);
        for (int v = 0; v < VertexCount; ++v) {
            float p[3], n[3];
            for (int k = 0; k < 3; ++k) p[k] = unit(random) * 3.0f, n[k] = unit(random);
            // The small addition prevents a division by zero and leaves the normals just short of
            // unit length: a length of 1 becomes about 0.999.
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) + 1e-3f;
            for (float& x : n) x /= l;
            std::memcpy(copy.data() + size_t(v) * 80, p, 12);
            std::memcpy(copy.data() + size_t(v) * 80 + 12, n, 12);
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
            numbers.push_back(v);
        }
        // As the peer treats them, 3 is a light with a direction alone, 1 shines from a position
        // and fades with distance, and 2 adds a cone to that.
        const int types[4] = {3, 1, 2, 3};
        for (int i = 0; i < 4; ++i) {
            lights[i].type = types[i];
            lights[i].position = {unit(random) * 5, unit(random) * 5, -4.0f};
            // The fixed z of 1 means the vector to normalise is never zero.
            lights[i].direction = NormalizeVector3({unit(random), unit(random), 1.0f});
            lights[i].theta = 0.6f, lights[i].phi = 1.2f;
            float* block = registers + 4 * (14 + 7 * i);
            for (int k = 0; k < 3; ++k) block[8 + k] = share(random), block[12 + k] = share(random), block[16 + k] = 0.1f;
            block[22] = 0.5f, block[23] = 0.2f, block[24] = 0.05f;
        }
        for (int k = 0; k < 3; ++k) registers[4 + k] = 0.2f, registers[44 + k] = 0.8f, registers[48 + k] = 0.5f;
        registers[47] = registers[51] = 1.0f;
        registers[52] = 10.0f;
        environment.lightCount = 4;
        environment.lights = lights;
        environment.registers = registers;
        // A view turned about y, ten units back.
        CreateIdentityMatrix(&environment.view);
        // As 0.8 and 0.6 squared sum to 1, this is a pure rotation that keeps lengths. Vectors
        // multiply from the left, so the translation sits in row 3.
        environment.view.m[0][0] = environment.view.m[2][2] = 0.8f;
        environment.view.m[0][2] = -0.6f, environment.view.m[2][0] = 0.6f;
        environment.view.m[3][2] = 10.0f;
        vertices.copy = copy.data();
        vertices.stride = 80;
        vertices.vertexCount = VertexCount;
        vertices.meshVertexNumbers = numbers.data();
        vertices.meshVertices = mesh.data();
        vertices.meshVertexStride = 32;
        vertices.meshVertexCount = VertexCount;
        vertices.materialType = 1;
        vertices.sphereTexture = -1;
    }
};

// Shared by both lighting benchmarks. The peer's writes start at byte 24 of each 80-byte vertex,
// so they leave the position and normal in front of them as they were.
LightWork& Lights() {
    static LightWork work;
    return work;
}

void LightToonVertices(benchmark::State& state) {
    LightWork& w = Lights();
    for (auto _ : state) {
        ModelD3D9LightToonVertices(w.environment, w.vertices, 0, nullptr);
        benchmark::DoNotOptimize(w.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(LightToonVertices);

// Square roots and powers as the library's float helpers take them: through
// the standard double functions.
inline float Sqrt(float x) { return float(std::sqrt(double(x))); }
inline float Pow(float x, float y) { return float(std::pow(double(x), double(y))); }

// Normalises in place. When the squared length is under 1e-7 the result is (-1, -1, -1), which
// avoids dividing by zero but is not of unit length.
inline void Unit(float v[3]) {
    const float s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (s < 1e-7f) {
        v[0] = v[1] = v[2] = -1.0f;
        return;
    }
    const float l = Sqrt(s);
    v[0] /= l, v[1] /= l, v[2] /= l;
}

// The peer: the same arithmetic (type 1) on plain arrays: view-space
// position, normal and light directions, the four lights' sums, the colour
// scales over the largest component, the bytes and the coordinates.
void LightPlainLoop(benchmark::State& state) {
    LightWork& w = Lights();
    const float* reg = w.registers;
    const auto& view = w.environment.view.m;
    float cosPhi[4], cosTheta[4], axis[4][3];
    for (int i = 0; i < 4; ++i) {
        // The cone angles are full angles, so half of each is used: 1.2 gives cos 0.6, about
        // 0.825, and 0.6 gives cos 0.3, about 0.955.
        cosPhi[i] = std::cos(w.lights[i].phi / 2), cosTheta[i] = std::cos(w.lights[i].theta / 2);
        const Vector3F& d = w.lights[i].direction;
        // The light directions are turned into view space once, ahead of the timed loop. Row 3 is
        // left out because a direction has no place to move.
        for (int k = 0; k < 3; ++k) axis[i][k] = d.x * view[0][k] + d.y * view[1][k] + d.z * view[2][k];
    }
    for (auto _ : state) {
        for (int v = 0; v < VertexCount; ++v) {
            const float* p = &w.positions[size_t(3 * v)];
            const float* n = &w.normals[size_t(3 * v)];
            float pv[3], nv[3], e[3];
            for (int k = 0; k < 3; ++k) {
                pv[k] = p[0] * view[0][k] + p[1] * view[1][k] + p[2] * view[2][k] + view[3][k];
                nv[k] = n[0] * view[0][k] + n[1] * view[1][k] + n[2] * view[2][k];
                // The eye is the origin of view space, so the negated position points towards it.
                e[k] = -pv[k];
            }
            Unit(e);
            float d[3] = {}, a[3] = {}, s[3] = {};
            for (int i = 0; i < 4; ++i) {
                const ModelToonLight& l = w.lights[i];
                const float* block = reg + 4 * (14 + 7 * i);
                float nl, weight = 1.0f, lv[3];
                if (l.type == 3) {
                    // The light direction runs away from the light, hence the minus sign. A
                    // surface facing away is held at 0.
                    nl = std::max(0.0f, -(n[0] * l.direction.x + n[1] * l.direction.y + n[2] * l.direction.z));
                    for (int k = 0; k < 3; ++k) lv[k] = axis[i][k];
                } else {
                    const float t[3] = {l.position.x - p[0], l.position.y - p[1], l.position.z - p[2]};
                    const float dist = Sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                    const float ln[3] = {t[0] / dist, t[1] / dist, t[2] / dist};
                    nl = std::max(0.0f, n[0] * ln[0] + n[1] * ln[1] + n[2] * ln[2]);
                    // With the factors 0.5, 0.2 and 0.05, a distance of 2 gives 1 / 1.1, about
                    // 0.91.
                    weight = 1.0f / (block[22] + block[23] * dist + block[24] * dist * dist);
                    if (l.type == 2) {
                        const float r = -(l.direction.x * ln[0] + l.direction.y * ln[1] + l.direction.z * ln[2]);
                        // Nothing outside the outer cone, full strength inside the inner one and a
                        // straight ramp between: r of 0.9 gives about 0.57.
                        weight *= cosPhi[i] > r ? 0.0f : r > cosTheta[i] ? 1.0f : (r - cosPhi[i]) / (cosTheta[i] - cosPhi[i]);
                    }
                    // Negated so that it runs from the light to the vertex, the same sense as axis
                    // has for directional lights. The half vector below relies on this when it
                    // subtracts lv.
                    for (int k = 0; k < 3; ++k) lv[k] = -(ln[0] * view[0][k] + ln[1] * view[1][k] + ln[2] * view[2][k]);
                }
                for (int k = 0; k < 3; ++k) {
                    d[k] += block[8 + k] * nl * weight;
                    // This sum takes the diffuse part again together with the ambient part. It
                    // feeds the coordinate, while d feeds only the colour bytes.
                    a[k] += (block[8 + k] * nl + block[16 + k]) * weight;
                }
                float h[3] = {e[0] - lv[0], e[1] - lv[1], e[2] - lv[2]};
                Unit(h);
                const float raised = Pow(nv[0] * h[0] + nv[1] * h[1] + nv[2] * h[2], reg[52]);
                // The comparison is false for NaN, which pow returns for a negative base with a
                // fractional exponent, so such a result also becomes 0.
                const float shine = raised > 0.0f ? raised : 0.0f;
                for (int k = 0; k < 3; ++k) s[k] += block[12 + k] * shine * (l.type == 3 ? 1.0f : weight);
            }
            uint8_t* o = w.copy.data() + size_t(v) * 80;
            const float md = std::max({d[0], d[1], d[2]}), ms = std::max({s[0], s[1], s[2]});
            for (int k = 0; k < 3; ++k) {
                // Dividing by the largest component keeps the hue and drops the brightness: (0.5,
                // 0.25, 0) gives 204, 102, 0. Components go in reverse byte order, the first at 26
                // and the third at 24. If all are near zero, each byte gets the full 204.
                o[26 - k] = uint8_t(204.0f * (md > 1e-5f ? d[k] / md : 1.0f));
                o[30 - k] = uint8_t(127.0f * (ms > 1e-5f ? s[k] / ms : 1.0f));
            }
            const float c = std::max({reg[4] + a[0], reg[5] + a[1], reg[6] + a[2]});
            // The brightness taken out of the colours returns here as coordinates, the same value
            // for u and v: c in the set at byte 48 and the specular maximum in the set at 64.
            // Neither is clamped to 1.
            const float set[4] = {c, c, ms, ms};
            std::memcpy(o + 48, set, 8);
            std::memcpy(o + 64, set + 2, 8);
        }
        benchmark::DoNotOptimize(w.copy.data());
        benchmark::ClobberMemory();
    }
    // Counts vertices, so the reported rate is vertices per second for both members of a pair.
    state.SetItemsProcessed(state.iterations() * VertexCount);
}
BENCHMARK(LightPlainLoop);

}  // namespace
