// The Direct3D 11 model vertex writer on 100,000 four-bone bump vertices
// against a memcpy of the same 10.8 MB, and free-bone skinning of 10,000
// vertices of four pairs against a plain float loop over the same data.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"

namespace {

using namespace VoDov;

constexpr int kUploadVertices = 100000;
// Must equal the bytes the writer puts out per vertex: the output buffer is sized from it, and the
// writer moves through that buffer by its own cursor.
constexpr int kStride = 108;  // four-bone with bump
constexpr int kSkinVertices = 10000;
constexpr int kBones = 32;
// Two vectors of four floats take 32 bytes, then four pairs of a 4-byte bone index and a 4-byte
// weight take 32 more, 64 in all.
constexpr int kRecordSize = 32 + 4 * 8;

struct Source {
    float position[3], normal[3], tangent[3], binormal[3], texture0[2], texture1[2], weights[4];
    uint8_t diffuse[4], specular[4], indices[4];
};

// The fixed seed gives the same vertices on every run. The four weights of a vertex add up to 1,
// and its bone indices lie between 0 and 53.
std::vector<Source> MakeSources() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-1, 1);
    std::vector<Source> sources(kUploadVertices);
    for (Source& s : sources) {
        for (float* f : {s.position, s.normal, s.tangent, s.binormal})
            for (int k = 0; k < 3; ++k) f[k] = value(random);
        for (int k = 0; k < 4; ++k) {
            s.weights[k] = 0.25f;
            s.indices[k] = uint8_t(random() % 54);
            s.diffuse[k] = s.specular[k] = uint8_t(random());
        }
        s.texture0[0] = s.texture1[0] = value(random);
        s.texture0[1] = s.texture1[1] = value(random);
    }
    return sources;
}

void BM_UploadVertexData(benchmark::State& state) {
    const std::vector<Source> sources = MakeSources();
    std::vector<uint8_t> out(size_t(kUploadVertices) * kStride);
    for (auto _ : state) {
        // The writer takes the cursor by address and advances it, so each round has to start again
        // at the front of the buffer; otherwise the second round would write past the end.
        uint8_t* cursor = out.data();
        for (const Source& s : sources)
            MV1_D3D11_UploadVertexData(&cursor, s.position, s.normal, s.diffuse, s.specular, s.texture0, s.texture1,
                                       s.tangent, s.binormal, s.indices, s.weights, nullptr, nullptr);
        // Together these two make the compiler treat the buffer as read, so the writes of a round
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_UploadVertexData);

// A lower bound for the writer: as many bytes are stored, but they come from one finished block
// instead of being gathered from separate attributes.
void BM_UploadMemcpyPeer(benchmark::State& state) {
    std::vector<uint8_t> in(size_t(kUploadVertices) * kStride, 7), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_UploadMemcpyPeer);

// The pointers refer to the bones of this same object, so bones must not be resized, and a copy of
// the object would still point at the original's matrices.
struct SkinData {
    std::vector<uint8_t> records = std::vector<uint8_t>(size_t(kSkinVertices) * kRecordSize);
    std::vector<Matrix3x4F> bones = std::vector<Matrix3x4F>(kBones);
    std::vector<const Matrix3x4F*> pointers = std::vector<const Matrix3x4F*>(kBones);
    std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kSkinVertices) * 64);
    SkinData() {
        std::mt19937 random(2);
        std::uniform_real_distribution<float> value(-1, 1);
        for (int b = 0; b < kBones; ++b) {
            for (auto& row : bones[b].m)
                for (float& f : row) f = value(random);
            pointers[b] = &bones[b];
        }
        for (int v = 0; v < kSkinVertices; ++v) {
            uint8_t* r = records.data() + size_t(v) * kRecordSize;
            // Values in a braced list are evaluated left to right, so the random sequence fills
            // the fields in a fixed order. The fourth value is 1 for the position, which takes up
            // the translation, and 0 for the normal, which does not.
            const float pn[8] = {value(random), value(random), value(random), 1,
                                 value(random), value(random), value(random), 0};
            std::memcpy(r, pn, 32);
            for (int k = 0; k < 4; ++k) {
                // The index is always below kBones, which the plain loop relies on because it does
                // no range check. One vertex may draw the same bone twice.
                const int32_t bone = int32_t(random() % kBones);
                const float weight = 0.25f;
                // Pair k starts at 32 + 8k: for k = 2 the index is at byte 48 and the weight at
                // 52. Copying avoids writing an integer and a float through a cast byte pointer.
                std::memcpy(r + 32 + 8 * k, &bone, 4);
                std::memcpy(r + 36 + 8 * k, &weight, 4);
            }
        }
    }
};

void BM_SkinFreeBone(benchmark::State& state) {
    SkinData d;
    // The record size is the step between vertices, and 4 is the number of bone and weight pairs
    // in each record.
    const ModelFreeBoneInput input{d.records.data(), kRecordSize, kSkinVertices, 4, nullptr};
    for (auto _ : state) {
        ModelSkinFreeBoneVertices(input, d.pointers.data(), kBones, d.out.data(), 64);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinFreeBone);

// The same sums of four weighted matrices and the two products, with no
// checks, over the same records.
void BM_SkinPlainLoopPeer(benchmark::State& state) {
    SkinData d;
    for (auto _ : state) {
        for (int v = 0; v < kSkinVertices; ++v) {
            const uint8_t* r = d.records.data() + size_t(v) * kRecordSize;
            const float* p = reinterpret_cast<const float*>(r);
            float m[12] = {};
            for (int k = 0; k < 4; ++k) {
                int32_t bone;
                float weight;
                std::memcpy(&bone, r + 32 + 8 * k, 4);
                std::memcpy(&weight, r + 36 + 8 * k, 4);
                // Takes the 3x4 matrix as twelve floats row by row, so entries 3, 7 and 11 hold
                // the translation.
                const float* b = &d.bones[bone].m[0][0];
                for (int i = 0; i < 12; ++i) m[i] += weight * b[i];
            }
            float o[6];
            for (int row = 0; row < 3; ++row) {
                // Row 1 reads m[4] to m[7]: three products with the position plus the translation
                // m[7]. The position's fourth value is known to be 1 and is not read.
                o[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
                // The normal starts at p[4], after the position's four floats, and gets no
                // translation.
                o[3 + row] = m[4 * row] * p[4] + m[4 * row + 1] * p[5] + m[4 * row + 2] * p[6];
            }
            // Six floats fill the first 24 bytes of each 64-byte output slot; the other 40 are
            // left as they were.
            std::memcpy(d.out.data() + size_t(v) * 64, o, 24);
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinPlainLoopPeer);

}  // namespace
