// Model vertex formats, the vertex writer and free-bone skinning on the
// processor, against a per-vertex reference.
#include "FreeBoneReference.h"

#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace VertexFormatTest {

namespace {

using namespace VoDov;

// Exercises the model vertex code on the processor and compares the results with bytes and numbers
// worked out by hand. Small helpers build raw inputs in memory, call one library function and read
// the output back at fixed byte offsets. Vertex writing goes through Write, skinning through
// Records and then Skin, and the sharing of vertex buffers mostly through BaseFixture, which also
// frees the nodes. The random skinning test alone takes its expected values from
// FreeBoneReference. Layout offsets used here (colours at 24, texture sets at 32, bump or blend
// data from 64) must change together with the writer.
TEST(ModelVertexFormat, StridesAndFormats) {
    struct Case {
        int bump, format, stride;
    };
    // A rigid vertex takes 64 bytes. Bump adds 24 for two three-float vectors, and each blend set
    // adds 20 for four index bytes and four float weights, so bump with two sets gives 64 + 24 +
    // 40 = 128. Formats 3 and -1 fall back to the rigid size, and a bump value of 5 counts the
    // same as 1.
    for (const Case& c : {Case{0, 0, 64}, Case{1, 0, 88}, Case{0, 1, 84}, Case{1, 1, 108}, Case{0, 2, 104},
                          Case{1, 2, 128}, Case{0, 3, 64}, Case{1, -1, 88}, Case{5, 1, 108}})
        EXPECT_EQ(MV1_D3D11_GetVertexStride(c.bump, c.format), c.stride) << c.bump << " " << c.format;
    struct FormatCase {
        int vertexType, packDraw, format;
    };
    // Pack drawing lifts a rigid list (type 0) to format 1, because each copy then needs a blend
    // index to pick its matrix. Type 3 stays at format 0 with or without it.
    for (const FormatCase& c : {FormatCase{0, 0, 0}, FormatCase{0, 1, 1}, FormatCase{1, 0, 1}, FormatCase{1, 1, 1},
                                FormatCase{2, 0, 2}, FormatCase{3, 0, 0}, FormatCase{3, 1, 0}})
        EXPECT_EQ(ModelD3D11VertexFormat(c.vertexType, c.packDraw), c.format) << c.vertexType << " " << c.packDraw;
}

// Result of a single vertex write. The buffer is longer than the vertex, so the bytes from length
// onward still hold the guard value.
struct Written {
    std::vector<uint8_t> bytes;
    size_t length;
    // Copies the four bytes out, which avoids reading a float through a byte pointer. The offset
    // counts bytes, not floats, and must leave four bytes before the end of the buffer.
    float Float(size_t at) const {
        float f;
        std::memcpy(&f, bytes.data() + at, 4);
        return f;
    }
};

// Writes one vertex into a buffer with guard bytes after it.
Written Write(const float* texture0, const float* texture1, bool bump, const uint8_t* indices0,
              const float* weights0, const uint8_t* indices1 = nullptr, const float* weights1 = nullptr) {
    // The longest vertex is 128 bytes, so at least 32 of these 160 stay as guard bytes.
    Written w{std::vector<uint8_t>(160, 0xEE), 0};
    const float position[3] = {1, 2, 3}, normal[3] = {0, 1, 0}, tangent[3] = {1, 0, 0}, binormal[3] = {0, 0, 1};
    const uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {1, 2, 3, 4};
    uint8_t* cursor = w.bytes.data();
    // Null pointers choose the layout: without tangent and binormal the bump part is left out, and
    // without indices and weights the blend part is. What follows then moves forward, so a blend
    // set starts at 64 instead of 88.
    MV1_D3D11_UploadVertexData(&cursor, position, normal, diffuse, specular, texture0, texture1,
                               bump ? tangent : nullptr, bump ? binormal : nullptr, indices0, weights0, indices1,
                               weights1);
    // The writer moves the cursor past what it wrote, so the distance from the start is the vertex
    // length.
    w.length = size_t(cursor - w.bytes.data());
    return w;
}

TEST(ModelVertexWriter, ColoursSwapRedAndBlue) {
    const Written w = Write(nullptr, nullptr, false, nullptr, nullptr);
    ASSERT_EQ(w.length, 64u);
    // Position and normal take 12 bytes each, which puts diffuse at 24 and specular at 28. The
    // first and third byte change places and the fourth stays: 10, 20, 30, 40 becomes 30, 20, 10,
    // 40.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 24, w.bytes.begin() + 32),
              (std::vector<uint8_t>{30, 20, 10, 40, 3, 2, 1, 4}));
    EXPECT_EQ(w.Float(0), 1.0f);
    EXPECT_EQ(w.Float(8), 3.0f);
    // Byte 16 is the y of the normal: 12 bytes of position plus one float.
    EXPECT_EQ(w.Float(16), 1.0f);
    EXPECT_EQ(w.bytes[64], 0xEE) << "nothing written past the rigid vertex";
}

// Each set is written as four floats, the given pair followed by 1, 1. A missing first set becomes
// 0, 0, and a missing second set repeats whatever the first one holds.
TEST(ModelVertexWriter, TextureSets) {
    const float set0[2] = {0.25f, 0.5f}, set1[2] = {0.75f, 0.125f};
    struct Case {
        const float *in0, *in1;
        float out[8];
    };
    const Case cases[] = {
        {nullptr, nullptr, {0, 0, 1, 1, 0, 0, 1, 1}},
        {set0, nullptr, {0.25f, 0.5f, 1, 1, 0.25f, 0.5f, 1, 1}},
        {set0, set1, {0.25f, 0.5f, 1, 1, 0.75f, 0.125f, 1, 1}},
        {nullptr, set1, {0, 0, 1, 1, 0.75f, 0.125f, 1, 1}},
    };
    for (const Case& c : cases) {
        const Written w = Write(c.in0, c.in1, false, nullptr, nullptr);
        // The sets start at byte 32, after 24 bytes of position and normal and 8 of colours. Their
        // eight floats end exactly at 64, the rigid length.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(w.Float(32 + 4 * i), c.out[i]) << &c - cases << " float " << i;
    }
}

TEST(ModelVertexWriter, BumpAndBlendIndicesTimesThree) {
    // The values sit around the limit of one byte after multiplying by three: 85 gives 255 and
    // still fits, while 86 gives 258 and wraps to 2.
    const uint8_t indices0[4] = {0, 1, 2, 90}, indices1[4] = {3, 85, 86, 255};
    const float weights0[4] = {0.5f, 0.25f, 0.125f, 0.125f}, weights1[4] = {1, 0, 0, 0};
    // Four-bone with bump: 108 bytes, indices at 88, weights at 92.
    Written w = Write(nullptr, nullptr, true, indices0, weights0);
    ASSERT_EQ(w.length, 108u);
    // Tangent starts at 64 and binormal at 76, so the z of the binormal is at 84.
    EXPECT_EQ(w.Float(64), 1.0f);  // tangent x
    EXPECT_EQ(w.Float(84), 1.0f);  // binormal z
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 88, w.bytes.begin() + 92),
              (std::vector<uint8_t>{0, 3, 6, 14}));  // 90 x 3 = 270 wraps to 14
    EXPECT_EQ(w.Float(92), 0.5f);
    EXPECT_EQ(w.Float(104), 0.125f);
    // Eight-bone without bump: 104 bytes, second indices at 84, weights at 88.
    w = Write(nullptr, nullptr, false, indices0, weights0, indices1, weights1);
    ASSERT_EQ(w.length, 104u);
    // 3 x 3 = 9, 85 x 3 = 255, 86 x 3 = 258 - 256 = 2, and 255 x 3 = 765 - 512 = 253.
    EXPECT_EQ(std::vector<uint8_t>(w.bytes.begin() + 84, w.bytes.begin() + 88),
              (std::vector<uint8_t>{9, 255, 2, 253}));
    EXPECT_EQ(w.Float(88), 1.0f);
    // The guard byte straight after the vertex shows that the bump vectors were left out and not
    // written behind it.
    EXPECT_EQ(w.bytes[104], 0xEE);
}

// ---- free-bone skinning

struct Skinned {
    // Position in 0 to 2, normal in 3 to 5, the same order as the first 24 bytes of an output
    // vertex.
    float v[6];
};

// Position and normal take 16 bytes each, of which 12 are filled, then come four pairs of a 4-byte
// bone index and a 4-byte weight: 32 + 32 = 64.
constexpr int RecordSize = 32 + 8 * 4;

// Packs reference vertices into the record layout the skinning reads. A fifth pair or later is
// dropped, since a record has room for four.
std::vector<uint8_t> Records(const std::vector<FreeBoneReference::Vertex>& vertices) {
    // Zero filling makes an unused pair read as bone 0 with weight 0, which adds nothing when it
    // follows the first pair.
    std::vector<uint8_t> bytes(vertices.size() * RecordSize, 0);
    for (size_t i = 0; i < vertices.size(); ++i) {
        uint8_t* r = bytes.data() + i * RecordSize;
        std::memcpy(r, vertices[i].position, 12);
        std::memcpy(r + 16, vertices[i].normal, 12);
        for (size_t k = 0; k < vertices[i].pairs.size() && k < 4; ++k) {
            std::memcpy(r + 32 + 8 * k, &vertices[i].pairs[k].bone, 4);
            std::memcpy(r + 36 + 8 * k, &vertices[i].pairs[k].weight, 4);
        }
    }
    return bytes;
}

// Skins the vertices through the library and returns position and normal of each. Each entry of
// bones must hold at least twelve floats, because 48 bytes are copied from it. When positions is
// given, it needs three floats per vertex and is used instead of the positions in the records.
std::vector<Skinned> Skin(const std::vector<FreeBoneReference::Vertex>& vertices, int maxWeights,
                          const std::vector<std::vector<float>>& bones, const float* positions = nullptr) {
    const std::vector<uint8_t> records = Records(vertices);
    // Sized once and not grown afterwards, so the addresses stored in pointers stay valid during
    // the call.
    std::vector<Matrix3x4F> matrices(bones.size());
    std::vector<const Matrix3x4F*> pointers(bones.size());
    for (size_t b = 0; b < bones.size(); ++b) {
        std::memcpy(matrices[b].m, bones[b].data(), 48);
        pointers[b] = &matrices[b];
    }
    constexpr int Stride = 64;
    // The guard fill lets the loop below notice a write beyond the 24 bytes of position and
    // normal.
    std::vector<uint8_t> out(vertices.size() * Stride, 0xEE);
    const ModelFreeBoneInput input{records.data(), RecordSize, int32_t(vertices.size()), maxWeights, positions};
    ModelSkinFreeBoneVertices(input, pointers.data(), int(bones.size()), out.data(), Stride);
    std::vector<Skinned> result(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        std::memcpy(result[i].v, out.data() + i * Stride, 24);
        EXPECT_EQ(out[i * Stride + 24], 0xEE) << "only position and normal change";
    }
    return result;
}

// Three rows of four floats, with the translation as the last value of each row. This one moves x
// by 10 and leaves normals alone.
const std::vector<float> Translate10 = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
const std::vector<float> Scale2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};

// In the blended cases bone 0 gives (11, 1, 1) and bone 1 gives (2, 2, 2), so half of each is
// (6.5, 1.5, 1.5). The normal's y becomes 0.5 x 1 + 0.5 x 2 = 1.5, which shows that normals take
// no translation and are not brought back to unit length. When the first bone lies outside the
// frame, the vertex keeps its base values, even if a later pair is usable.
TEST(ModelFreeBoneSkinning, Cases) {
    struct Case {
        const char* name;
        std::vector<FreeBoneReference::Pair> pairs;
        float expected[6];
    };
    // Vertex (1, 1, 1), normal (0, 1, 0); bone 0 moves x by 10, bone 1 doubles.
    const Case cases[] = {
        {"half of each, ended by -1", {{0, 0.5f}, {1, 0.5f}, {-1, 0.0f}}, {6.5f, 1.5f, 1.5f, 0, 1.5f, 0}},
        {"first weight 1 ignores the rest", {{1, 1.0f}, {0, 0.75f}}, {2, 2, 2, 0, 2, 0}},
        {"zero weights after the first are skipped", {{0, 0.5f}, {1, 0.0f}, {1, 0.5f}}, {6.5f, 1.5f, 1.5f, 0, 1.5f, 0}},
        {"first bone -1 keeps the base", {{-1, 1.0f}}, {1, 1, 1, 0, 1, 0}},
        {"first bone past the frame keeps the base", {{7, 1.0f}}, {1, 1, 1, 0, 1, 0}},
        {"first bone negative keeps the base", {{-5, 0.5f}, {0, 0.5f}}, {1, 1, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<FreeBoneReference::Vertex> vertices = {{{1, 1, 1}, {0, 1, 0}, c.pairs}};
        const Skinned s = Skin(vertices, 4, {Translate10, Scale2})[0];
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s.v[k], c.expected[k]) << c.name << " value " << k;
    }
}

// With a limit of one weight the second pair is not read, and the remaining weight is not scaled
// up to 1: x is 0.5 x 11 = 5.5 and y is 0.5 x 1 = 0.5.
TEST(ModelFreeBoneSkinning, MaximumWeightCountEndsThePairs) {
    const std::vector<FreeBoneReference::Vertex> vertices = {{{1, 1, 1}, {0, 1, 0}, {{0, 0.5f}, {1, 0.5f}}}};
    const Skinned s = Skin(vertices, 1, {Translate10, Scale2})[0];
    EXPECT_FLOAT_EQ(s.v[0], 5.5f);  // half of bone 0 only
    EXPECT_FLOAT_EQ(s.v[1], 0.5f);
}

TEST(ModelFreeBoneSkinning, ShapedPositionsReplaceTheRecords) {
    const std::vector<FreeBoneReference::Vertex> vertices = {{{1, 1, 1}, {0, 1, 0}, {{0, 1.0f}}}};
    // Differs from the record's (1, 1, 1) in each coordinate, so a result built from the record
    // would show. Bone 0 then gives 5 + 10 = 15 for x.
    const float shaped[3] = {5, 6, 7};
    const Skinned s = Skin(vertices, 4, {Translate10}, shaped)[0];
    EXPECT_FLOAT_EQ(s.v[0], 15);
    EXPECT_FLOAT_EQ(s.v[1], 6);
    EXPECT_FLOAT_EQ(s.v[2], 7);
}

// Random frames of 4 and of 60 bones (through the local table and past it).
TEST(ModelFreeBoneSkinning, MatchesTheReference) {
    // A fixed seed repeats the same sequence on each run, so a failing vertex can be found again
    // by its index.
    std::mt19937 random(72);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f), weight(0.0f, 1.0f);
    for (int boneCount : {4, 53, 60}) {
        std::vector<std::vector<float>> bones(boneCount, std::vector<float>(12));
        for (auto& b : bones)
            for (float& f : b) f = value(random);
        std::vector<FreeBoneReference::Vertex> vertices(500);
        for (auto& v : vertices) {
            for (int k = 0; k < 3; ++k) {
                v.position[k] = value(random);
                v.normal[k] = value(random);
            }
            const int pairs = 1 + int(random() % 4);
            for (int k = 0; k < pairs; ++k) {
                // About one weight in eight is zero, which reaches the rule that skips zero
                // weights after the first pair.
                const float w = (random() % 8 == 0) ? 0.0f : weight(random);
                // About one first pair in six gets weight 1, so the case where the other pairs are
                // ignored also occurs. The values inside the braces are evaluated left to right,
                // which keeps the order of random draws fixed.
                v.pairs.push_back({int32_t(random() % boneCount), k == 0 && random() % 6 == 0 ? 1.0f : w});
            }
            // Shorter lists are closed by bone -1. A vertex with four pairs has no room for it and
            // ends at the maximum count passed to Skin.
            if (pairs < 4) v.pairs.push_back({-1, 0.0f});
        }
        const std::vector<Skinned> got = Skin(vertices, 4, bones);
        for (size_t i = 0; i < vertices.size(); ++i) {
            double want[6];
            FreeBoneReference::Skin(vertices[i], 4, bones, want);
            for (int k = 0; k < 6; ++k) {
                // The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted
                // value of 20 allows 0.0002.
                const double tolerance = 1e-5 * std::max(1.0, std::fabs(want[k]));
                EXPECT_NEAR(got[i].v[k], want[k], tolerance) << boneCount << " bones, vertex " << i << " value " << k;
            }
        }
    }
}

}  // namespace

namespace {

using namespace VoDov;

// ---- shared vertex-buffer nodes

struct ListSpec {
    // The bump value is also the index into the fixture's two meshes, so it must be 0 or 1.
    int vertexType, vertices, indices, outline, bump;
};

// Builds a ModelBase from a few numbers per list. Its pointers lead into the fixture's own arrays,
// so a fixture has to stay where it was built: a copy would still point into the original.
struct BaseFixture {
    // The second material differs in a single field, and that is what sends lists on meshes[1] to
    // the bump group.
    ModelMaterialBase materials[2] = {{0, 0, 0, 0}, {0, 1, 0, 0}};
    ModelMeshBase meshes[2] = {};
    std::vector<ModelTriangleListBase> lists;
    ModelBase base = {};
    BaseFixture(const std::vector<ListSpec>& specs, int packDraw, int copies) {
        meshes[0].material = &materials[0];
        meshes[1].material = &materials[1];
        for (const ListSpec& s : specs) {
            ModelTriangleListBase list = {};
            list.vertexType = s.vertexType;
            list.vertexCount = s.vertices;
            list.indexCount = s.indices;
            list.outlineIndexCount = s.outline;
            list.mesh = &meshes[s.bump];
            list.packCopies = copies;
            lists.push_back(list);
        }
        base.packDraw = packDraw;
        base.triangleListCount = int(lists.size());
        // Taken only after the last push_back, since a growing vector moves its elements and would
        // leave an earlier pointer dangling.
        base.triangleLists = lists.data();
    }
    // Releases the nodes in the destructor, so they also go when a failed ASSERT leaves the test
    // early.
    ~BaseFixture() { ModelD3D11FreeVertexBufferNodes(&base); }
    // Head of the node chain for one format and bump setting. It is null when no list was placed
    // in that group.
    ModelVertexBuffer* First(int format, int bump) { return base.firstVertexBuffer[ModelVertexBufferList(format, bump, 0)]; }
};

// Three vertices of 64 bytes make 192 and three 16-bit indices make 6. The outline start is 3,
// right behind the triangle indices, although the list has no outline.
TEST(ModelVertexNodes, OneRigidListOfThreeVertices) {
    BaseFixture f({{0, 3, 3, 0, 0}}, 0, 0);
    ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&f.base), 0);
    ModelVertexBuffer* node = f.First(0, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(f.base.vertexBufferCount, 1);
    EXPECT_EQ(node->vertexCount * MV1_D3D11_GetVertexStride(0, 0), 192);
    EXPECT_EQ(node->indexCount * 2, 6);
    EXPECT_EQ(f.lists[0].vertexBuffer, node);
    EXPECT_EQ(f.lists[0].baseVertex, 0);
    EXPECT_EQ(f.lists[0].firstIndex, 0);
    EXPECT_EQ(f.lists[0].firstOutlineIndex, 3);
}

// Pack drawing multiplies all counts by the copies: 3 x 4 = 12 vertices and (3 + 3) x 4 = 24
// indices. The outline indices follow the triangles of all four copies, so they start at 3 x 4 =
// 12.
TEST(ModelVertexNodes, BumpAndPackDrawOfFourCopies) {
    BaseFixture f({{0, 3, 3, 3, 1}}, 1, 4);
    ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&f.base), 0);
    ModelVertexBuffer* node = f.First(1, 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(MV1_D3D11_GetVertexStride(1, 1), 108);
    EXPECT_EQ(node->vertexCount, 12);
    EXPECT_EQ(node->indexCount, 24);
    EXPECT_EQ(f.lists[0].firstOutlineIndex, 12);
    // Copy k of a rigid pack-drawn vertex picks matrix k: bytes 0, 3, 6, 9.
    std::vector<uint8_t> bytes(12 * 108);
    // Shared by all twelve writes. Each one moves it on by 108 bytes, so it must finish exactly at
    // the end of the buffer.
    uint8_t* cursor = bytes.data();
    const float zero3[3] = {0, 0, 0}, one4[4] = {1, 0, 0, 0};
    const uint8_t colour[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 3; ++v) {
            const uint8_t indices[4] = {uint8_t(k), 0, 0, 0};
            MV1_D3D11_UploadVertexData(&cursor, zero3, zero3, colour, colour, nullptr, nullptr, zero3, zero3, indices,
                                       one4, nullptr, nullptr);
        }
    ASSERT_EQ(cursor, bytes.data() + bytes.size());
    // Byte 88 is the first blend index of a bump vertex, and vertices are ordered copy by copy, so
    // vertex v of copy k is number 3 x k + v.
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 3; ++v) EXPECT_EQ(bytes[(3 * k + v) * 108 + 88], 3 * k) << k << " " << v;
}

// Six lists of 60000 vertices fill the first node to 360000 and the seventh opens a second one. A
// node may pass 65536 vertices because indices count from each list's baseVertex. The last list is
// of type 3 and lands behind the seventh at 60000. Two rigid nodes, one for bump and one for four
// bones make four.
TEST(ModelVertexNodes, SharedUpToTheLimitsAndOnlyWithinAGroup) {
    std::vector<ListSpec> specs(7, ListSpec{0, 60000, 3, 0, 0});
    specs.push_back({0, 10, 3, 0, 1});  // bump: its own group
    specs.push_back({1, 10, 3, 0, 0});  // four-bone: its own group
    specs.push_back({3, 10, 3, 0, 0});  // free-bone shares the rigid format
    BaseFixture f(specs, 0, 0);
    ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&f.base), 0);
    ModelVertexBuffer* first = f.First(0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->vertexCount, 360000);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.lists[i].vertexBuffer, first) << i;
        EXPECT_EQ(f.lists[i].baseVertex, 60000 * i) << i;
        EXPECT_EQ(f.lists[i].firstIndex, 3 * i) << i;
    }
    EXPECT_EQ(f.lists[6].vertexBuffer, first->next);
    EXPECT_EQ(f.lists[6].baseVertex, 0);
    EXPECT_EQ(f.lists[9].vertexBuffer, first->next);
    EXPECT_EQ(f.lists[9].baseVertex, 60000);
    EXPECT_EQ(f.lists[7].vertexBuffer, f.First(0, 1));
    EXPECT_EQ(f.lists[8].vertexBuffer, f.First(1, 0));
    EXPECT_EQ(f.base.vertexBufferCount, 4);
}

// A list that cannot be placed is no error: the assignment still returns 0 and only the list's
// vertexBuffer stays null. The limit applies after copying, so 16384 x 4 = 65536 fits while 16385
// x 4 = 65540 does not.
TEST(ModelVertexNodes, RefusedLists) {
    struct Case {
        const char* name;
        ListSpec spec;
        int packDraw, copies;
        bool placed;
    };
    const Case cases[] = {
        {"65536 vertices fit", {0, 65536, 3, 0, 0}, 0, 0, true},
        {"65537 vertices pass 16-bit indices", {0, 65537, 3, 0, 0}, 0, 0, false},
        {"copies of 16384 vertices x 4 fit", {0, 16384, 3, 0, 0}, 1, 4, true},
        {"copies passing 65536", {0, 16385, 3, 0, 0}, 1, 4, false},
        {"unknown vertex type", {4, 3, 3, 0, 0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        BaseFixture f({c.spec}, c.packDraw, c.copies);
        ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&f.base), 0) << c.name;
        EXPECT_EQ(f.lists[0].vertexBuffer != nullptr, c.placed) << c.name;
        EXPECT_EQ(f.base.vertexBufferCount, c.placed ? 1 : 0) << c.name;
    }
}

// The bump list has three vertices but no indices, so its node would end up with an empty index
// buffer. The node is removed, and the list must not keep a pointer to it.
TEST(ModelVertexNodes, ATailNodeWithoutIndicesIsDropped) {
    BaseFixture f({{0, 3, 3, 0, 0}, {0, 3, 0, 0, 1}}, 0, 0);
    ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&f.base), 0);
    EXPECT_NE(f.lists[0].vertexBuffer, nullptr);
    EXPECT_EQ(f.lists[1].vertexBuffer, nullptr);
    EXPECT_EQ(f.First(0, 1), nullptr);
    EXPECT_EQ(f.base.vertexBufferCount, 1);
}

}  // namespace

namespace {

using namespace VoDov;

// ---- shapes

TEST(ModelShapes, Rates) {
    const ModelShapeAttachment one[] = {{1, 0, 0.5f, 0.4f}};
    // The second entry is inactive and the third is excluded, so only the first adds to the rate:
    // 1.0 + 0.5 x 0.4 = 1.2.
    const ModelShapeAttachment mixed[] = {{1, 0, 0.5f, 0.4f}, {0, 0, 1.0f, 1.0f}, {1, 1, 1.0f, 1.0f}};
    struct Case {
        const char* name;
        int mode;
        float own;
        const ModelShapeAttachment* attachments;
        int count;
        bool applied;
        float rate;
    };
    const Case cases[] = {
        {"mode 0 with one active attachment", 0, 1.0f, one, 1, true, 1.2f},
        {"inactive and excluded attachments add nothing", 0, 1.0f, mixed, 3, true, 1.2f},
        {"mode 1 ignores attachments", 1, 1.0f, mixed, 3, true, 1.0f},
        {"rate 0 is skipped", 1, 0.0f, nullptr, 0, false, 0},
        {"below 1e-7 is skipped", 1, 5e-8f, nullptr, 0, false, 0},
        {"negative is skipped", 0, -1.0f, one, 1, false, 0},
        {"another mode is skipped", 2, 1.0f, nullptr, 0, false, 0},
    };
    for (const Case& c : cases) {
        float rate = -99;
        EXPECT_EQ(ModelShapeRate(c.mode, c.own, c.attachments, c.count, &rate), c.applied) << c.name;
        // A skipped shape has no rate to compare, so only the return value counts for it.
        if (!c.applied) continue;
        EXPECT_FLOAT_EQ(rate, c.rate) << c.name;
    }
}

// Each mesh vertex is six floats, position then normal, starting at 1. The shape entry for vertex
// 1 adds 1.2 times its deltas, so position x is 1 + 1.2 x 1 = 2.2 and z is 1 + 1.2 x 3 = 4.6.
// Index 2 equals the vertex count and -1 is negative; both entries are passed over.
TEST(ModelShapes, DeltasScaledByTheRate) {
    std::vector<float> work(12, 1.0f);  // two mesh vertices
    const ModelShapeVertex shape[] = {{1, {1, 2, 3}, {0, 1, 0}}, {2, {9, 9, 9}, {9, 9, 9}}, {-1, {9, 9, 9}, {9, 9, 9}}};
    float rate = 0;
    ASSERT_TRUE(ModelShapeRate(0, 1.0f, nullptr, 0, &rate));
    ModelApplyShape(1.2f, shape, 3, work.data(), 2);
    const std::vector<float> want = {1, 1, 1, 1, 1, 1, 2.2f, 3.4f, 4.6f, 1, 2.2f, 1};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(work[i], want[i]) << i;
}

}  // namespace

namespace {

using namespace VoDov;

// Each list needs (3 + 2) x 3 = 15 indices, 30 for both. Copy k adds 3 x k to each source index,
// so the outline 2, 0 continues as 5, 3 and 8, 6 after the nine triangle indices.
TEST(ModelVertexNodes, IndicesAndOutlinesWithPackCopies) {
    ModelMaterialBase material = {};
    ModelMeshBase mesh = {};
    mesh.material = &material;
    std::vector<ModelTriangleListBase> lists(2);
    for (ModelTriangleListBase& l : lists) {
        l.vertexType = 0;
        l.vertexCount = 3;
        l.indexCount = 3;
        l.outlineIndexCount = 2;
        l.packCopies = 3;
        l.mesh = &mesh;
    }
    ModelBase base = {};
    base.packDraw = 1;
    base.triangleListCount = 2;
    base.triangleLists = lists.data();
    ASSERT_EQ(MV1_D3D11_AssignVertexBufferNodes(&base), 0);
    ModelVertexBuffer* node = lists[0].vertexBuffer;
    ASSERT_EQ(node, lists[1].vertexBuffer);
    ASSERT_EQ(node->indexCount, 30);
    // The fill value makes an index that was never written stand out in the comparison.
    std::vector<uint16_t> out(node->indexCount, 0xEEEE);
    const uint16_t triangle[3] = {0, 1, 2}, outline[2] = {2, 0};
    for (const ModelTriangleListBase& l : lists) ModelD3D11FillListIndices(out.data(), l, triangle, outline, 3);
    const std::vector<uint16_t> one = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 5, 3, 8, 6};
    std::vector<uint16_t> want = one;
    want.insert(want.end(), one.begin(), one.end());  // relative to each list's own first vertex
    EXPECT_EQ(out, want);
    // The second list starts after 3 x 3 = 9 vertices and 15 indices, and its outline after nine
    // more, at 24.
    EXPECT_EQ(lists[1].baseVertex, 9);
    EXPECT_EQ(lists[1].firstIndex, 15);
    EXPECT_EQ(lists[1].firstOutlineIndex, 24);
    ModelD3D11FreeVertexBufferNodes(&base);

    // 16-bit arithmetic: copies wrap.
    ModelTriangleListBase big = {};
    // The second copy adds 40000 to 39999, and 79999 - 65536 leaves 14463. The outline pointer may
    // be null here because the outline count is zero.
    big.vertexCount = 40000;
    big.indexCount = 1;
    uint16_t wrapped[2] = {};
    const uint16_t last[1] = {39999};
    ModelD3D11FillListIndices(wrapped, big, last, nullptr, 2);
    EXPECT_EQ(wrapped[0], 39999);
    EXPECT_EQ(wrapped[1], uint16_t(79999));
}

}  // namespace

}  // namespace VertexFormatTest
