// The model vertex buffers on the stand-in device: layouts, groups and
// records, the vertices and indices the buffers hold, pack-draw copies,
// failures that leave nothing behind, the lists refused for the device's
// reach, shape buffers and the shape update, and the processor copies.
#include "ModelFixture.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemory.h"

#include <cmath>
#include <cstring>

namespace {

using namespace d3d9model;

// ---- layouts

struct LayoutCase {
    // One row per layout: kind, bump and slot choose it, and the other numbers are byte offsets
    // from the start of the vertex, with -1 for an element the layout lacks. Judging by the
    // offsets, kind 0 has no bone data, kind 1 has four index bytes and four weights, and kind 2
    // has eight of each.
    int kind, bump, slot;
    int stride, boneIndices, weights, tangent, binormal, normal, diffuse, specular, sets;
    uint32_t fvf;
};

// The expected numbers are written out rather than computed, so a change to the layout function
// that moves an element shows up here before any buffer is filled with it.
TEST(D3D9ModelLayout, EveryLayoutHasItsStrideOffsetsAndCode) {
    // The offsets add up element by element. For kind 2, bump 1, slot 2: position 12 bytes, bone
    // indices 8 (12 to 20), weights 32 (20 to 52), three vectors of 12 (to 88), two colours of 4
    // (to 96), then two sets of 16, which makes 128. Rigid layouts without a normal map have 32
    // bytes more than their slot's sets need: slot 2 gives 32 + 2 x 16 + 32 = 96.
    const LayoutCase cases[] = {
        {0, 0, 0, 64, -1, -1, -1, -1, 12, 24, 28, 32, 0xD2},
        {0, 0, 1, 80, -1, -1, -1, -1, 12, 24, 28, 32, 0xD2 | 0x20100},
        {0, 0, 2, 96, -1, -1, -1, -1, 12, 24, 28, 32, 0xD2 | 0xA0200},
        {0, 0, 8, 192, -1, -1, -1, -1, 12, 24, 28, 32, 0xD2 | 0xAAAA0800},
        {0, 1, 2, 88, -1, -1, 12, 24, 36, 48, 52, 56, 0},
        {1, 0, 2, 84, 12, 16, -1, -1, 32, 44, 48, 52, 0},
        {1, 1, 2, 108, 12, 16, 32, 44, 56, 68, 72, 76, 0},
        {2, 0, 2, 104, 12, 20, -1, -1, 52, 64, 68, 72, 0},
        {2, 1, 2, 128, 12, 20, 52, 64, 76, 88, 92, 96, 0},
        {2, 1, 0, 96, 12, 20, 52, 64, 76, 88, 92, 96, 0},
    };
    // Layouts with bones or a tangent expect a code of 0, since the fixed vertex format code is
    // used only for the plain rigid layouts.
    for (const LayoutCase& c : cases) {
        const ModelD3D9Layout l = ModelD3D9GetLayout(c.kind, c.bump, c.slot);
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " bump " << c.bump << " slot " << c.slot);
        EXPECT_EQ(l.stride, c.stride);
        EXPECT_EQ(l.position, 0);
        EXPECT_EQ(l.boneIndices, c.boneIndices);
        EXPECT_EQ(l.weights, c.weights);
        EXPECT_EQ(l.tangent, c.tangent);
        EXPECT_EQ(l.binormal, c.binormal);
        EXPECT_EQ(l.normal, c.normal);
        EXPECT_EQ(l.diffuse, c.diffuse);
        EXPECT_EQ(l.specular, c.specular);
        EXPECT_EQ(l.sets, c.sets);
        EXPECT_EQ(l.fvf, c.fvf);
    }
    // Each code is the set count times 0x100 plus a four-float size mark, 2 shifted left by 16 +
    // 2i, for each set i. Three sets give 0x300 + 0x20000 + 0x80000 + 0x200000 = 0x2A0300.
    const uint32_t parts[9] = {0, 0x20100, 0xA0200, 0x2A0300, 0xAA0400, 0x2AA0500, 0xAAA0600, 0x2AAA0700, 0xAAAA0800};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(ModelD3D9GetLayout(0, 0, k).fvf, 0xD2u | parts[k]) << k;
    // The slot a mesh's sets take: one set is stored twice.
    const int slots[][2] = {{0, 0}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {9, 8}, {-1, 0}};
    // Counts outside the range are clamped: 9 sets take slot 8 and -1 takes slot 0. Only a count
    // of 1 moves up, to slot 2.
    for (const auto& s : slots) EXPECT_EQ(ModelD3D9TextureSlot(s[0]), s[1]) << s[0];
}

// ---- the base set-up

class Buffers : public D3D9Model {};

// The expected device vertex of list vertex v in the layout.
void ExpectVertex(const uint8_t* at, const ModelD3D9Layout& l, int v, int meshVertex, int sets, const float* position,
                  const std::string& where) {
    // The comparisons below are exact, because set-up copies these floats without arithmetic. The
    // trace names the vertex, as the helper is called from loops in several tests.
    SCOPED_TRACE(where);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(at, l.position + 4 * a), position[a]) << "position " << a;
    // NormalRecord is nine floats in a row: the normal at 0, the tangent at 3 and the binormal at
    // 6. The last two are compared only when the layout has room for them.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(at, l.normal + 4 * a), NormalRecord[a]) << "normal " << a;
    if (l.tangent >= 0)
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(FloatAt(at, l.tangent + 4 * a), NormalRecord[3 + a]);
            EXPECT_EQ(FloatAt(at, l.binormal + 4 * a), NormalRecord[6 + a]);
        }
    uint8_t diffuse[4], specular[4];
    MeshVertexColours(meshVertex, diffuse, specular);
    EXPECT_EQ(std::memcmp(at + l.diffuse, diffuse, 4), 0) << "diffuse stays B, G, R, A";
    EXPECT_EQ(std::memcmp(at + l.specular, specular, 4), 0);
    float set0[2], set1[2];
    MeshVertexSets(meshVertex, set0, set1);
    for (int s = 0; s < l.setCount; ++s) {
        // The sets argument is the mesh's own count, while the loop runs over the layout's. A mesh
        // with one set fills both places of slot 2 with set 0, so set 1 is expected only when the
        // mesh really has a second set.
        const float* expected = sets == 1 || s == 0 ? set0 : set1;
        EXPECT_EQ(FloatAt(at, l.sets + 16 * s), expected[0]) << "set " << s;
        EXPECT_EQ(FloatAt(at, l.sets + 16 * s + 4), expected[1]) << "set " << s;
        // A set takes 16 bytes although the mesh supplies only two floats; the third and fourth
        // components are filled with 1.
        EXPECT_EQ(FloatAt(at, l.sets + 16 * s + 8), 1.0f);
        EXPECT_EQ(FloatAt(at, l.sets + 16 * s + 12), 1.0f);
    }
    (void)v;
}

// Copies the bytes into 16-bit indices, so no misaligned pointer is read. An odd last byte would
// be dropped by the division.
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<uint16_t> w(bytes.size() / 2);
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    return w;
}

// Follows one list through its whole life: built, compared byte by byte, released, built again,
// and asked for once more while it already exists.
TEST_F(Buffers, ARigidListGetsItsVerticesIndicesAndCode) {
    SceneSpec spec;
    spec.meshes[0].lists[0].outline = {2, 1};
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // Recording has to begin before the set-up, since the checks below index the calls by their
    // place in the sequence.
    WatchBufferCalls();
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    ModelBase* base = scene.base;
    EXPECT_EQ(base->vertexBuffersBuilt, 1);
    EXPECT_EQ(base->vertexBufferSetupFlag, 1);
    EXPECT_EQ(base->vertexBufferCount, 1);
    const ModelTriangleListBase& list = scene.List(0);
    ModelVertexBuffer* record = list.vertexBuffer;
    ASSERT_NE(record, nullptr);
    // The group is computed from kind, bump and slot, and each group heads its own chain of
    // records. The list and the chain must point to the same record.
    EXPECT_EQ(base->firstVertexBuffer[ModelVertexBufferList(0, 0, 2)], record) << "two sets: slot 2";
    EXPECT_EQ(record->stride, 96);
    EXPECT_EQ(record->buffers[0], nullptr) << "the device objects sit in the second and third words";
    EXPECT_EQ(record->vertexCopy, nullptr) << "unlocked after the fill";
    EXPECT_EQ(list.baseVertex, 0);
    EXPECT_EQ(list.firstIndex, 0);
    // The outline indices lie in the same index buffer, right behind the list's three triangle
    // indices.
    EXPECT_EQ(list.firstOutlineIndex, 3);
    // Write-only default-pool buffers with the layout's code, locked whole.
    ASSERT_GE(bufferCalls.size(), 4u);
    EXPECT_EQ(bufferCalls[0].what, "vertex");
    // Three vertices at the 96-byte stride of slot 2.
    EXPECT_EQ(bufferCalls[0].length, 3u * 96u);
    EXPECT_EQ(bufferCalls[0].usage, 8u);
    EXPECT_EQ(bufferCalls[0].fvf, 0xD2u | 0xA0200u);
    EXPECT_EQ(bufferCalls[1].what, "lock");
    EXPECT_EQ(bufferCalls[1].flags, 0u);
    EXPECT_EQ(bufferCalls[2].what, "index");
    // Three triangle indices and two outline indices at two bytes each make 10.
    EXPECT_EQ(bufferCalls[2].length, 10u);
    EXPECT_EQ(bufferCalls[2].usage, 8u);
    const std::vector<uint8_t> vertices = Bytes(record->buffers[1]);
    ASSERT_EQ(vertices.size(), 3u * 96u);
    const ModelD3D9Layout l = ModelD3D9GetLayout(0, 0, 2);
    for (int v = 0; v < 3; ++v) {
        const float p[3] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)};
        ExpectVertex(vertices.data() + 96 * v, l, v, v, 2, p, "vertex " + std::to_string(v));
    }
    // The triangle comes first and the outline pair {2, 1} after it, in the order the list gave
    // them.
    EXPECT_EQ(Words(Bytes(record->buffers[2])), (std::vector<uint16_t>{0, 1, 2, 2, 1}));
    // Released on a device loss, built again afterwards; a bad handle fails.
    const int live = GetD3D9LiveObjectCount();
    EXPECT_EQ(ReleaseModelBaseVertexBuffersOnBackEnd(scene.baseHandle), 0);
    // One record owns two device objects, its vertex buffer and its index buffer, and both must
    // go.
    EXPECT_EQ(GetD3D9LiveObjectCount(), live - 2);
    EXPECT_EQ(base->vertexBuffersBuilt, 0);
    // The list's pointer has to be cleared with the record, or a later draw would reach released
    // buffers.
    EXPECT_EQ(scene.List(0).vertexBuffer, nullptr);
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 1), 0);
    ASSERT_NE(scene.List(0).vertexBuffer, nullptr);
    // The model base keeps its source data across the release, so the second build yields the same
    // bytes.
    EXPECT_EQ(Bytes(scene.List(0).vertexBuffer->buffers[1]), vertices);
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 0, 0), 0) << "built already";
    // The repeated call succeeds without touching the base: the 0 passed to it does not replace
    // the flag of 1 from the earlier build.
    EXPECT_EQ(base->vertexBufferSetupFlag, 1);
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(12345, 1, 0), -1);
}

// Three meshes cover the three things that choose a layout: the number of texture sets, the normal
// map and the bones per vertex.
TEST_F(Buffers, OneTextureSetIsStoredTwiceAndNormalMapsAndBonesGetTheirLayouts) {
    SceneSpec spec;
    spec.meshes.assign(3, MeshSpec{});
    spec.meshes[0].textureSets = 1;
    spec.meshes[1].bump = 1;
    spec.meshes[1].textureSets = 0;
    ListSpec& skin = spec.meshes[2].lists[0];
    spec.meshes[2].bump = 1;
    skin.type = MODEL_VERTEX_SKIN8;
    skin.boneCount = 6;
    skin.blendIndices.assign(24, 0);
    skin.blendWeights.assign(24, 0.0f);
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 8; ++k) {
            // The modulo keeps each index below the bone count of 6, while making neighbouring
            // vertices and slots differ, so a shifted copy would be noticed.
            skin.blendIndices[size_t(8 * v + k)] = uint8_t((v + k) % 6);
            // The weights do not add up to one (vertex 0 sums to 3.5), which shows that they are
            // copied as they are and not normalised. Multiples of 0.125 are exact floats, so they
            // can be compared for equality.
            skin.blendWeights[size_t(8 * v + k)] = 0.125f * float(k + v);
        }
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    // Precondition for this test: without usable shaders the normal-mapped and skinned lists would
    // get no buffers at all.
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    // Each list falls into a different group, and records are not shared between groups, hence
    // three.
    EXPECT_EQ(scene.base->vertexBufferCount, 3);
    struct Expect {
        // Here sets is the count the mesh declares and slot the one its layout uses. They differ
        // for list 0, whose single set takes slot 2.
        int list, kind, bump, slot, sets;
    } expects[] = {{0, 0, 0, 2, 1}, {1, 0, 1, 0, 0}, {2, 2, 1, 2, 2}};
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.list);
        const ModelTriangleListBase& list = scene.List(e.list);
        ASSERT_NE(list.vertexBuffer, nullptr);
        EXPECT_EQ(scene.base->firstVertexBuffer[ModelVertexBufferList(e.kind, e.bump, e.slot)], list.vertexBuffer);
        const ModelD3D9Layout l = ModelD3D9GetLayout(e.kind, e.bump, e.slot);
        const std::vector<uint8_t> bytes = Bytes(list.vertexBuffer->buffers[1]);
        ASSERT_EQ(bytes.size(), size_t(3 * l.stride));
        for (int v = 0; v < 3; ++v) {
            const uint8_t* at = bytes.data() + v * l.stride;
            const float p[3] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)};
            ExpectVertex(at, l, v, v, e.sets, p, "vertex " + std::to_string(v));
            if (e.kind == 2)
                for (int k = 0; k < 8; ++k) {
                    // Bone index 5 is stored as 15. The stored value must fit in one byte, as the
                    // layout gives each index a single byte.
                    EXPECT_EQ(at[l.boneIndices + k], 3 * ((v + k) % 6)) << "bone index x 3";
                    EXPECT_EQ(FloatAt(at, l.weights + 4 * k), 0.125f * float(k + v));
                }
        }
    }
}

// With pack draw, a list's vertices are repeated once per copy and each copy gets its own range of
// bones, so several instances can go out in one draw.
TEST_F(Buffers, PackDrawCopiesRaiseIndicesAndBoneIndices) {
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes.assign(2, MeshSpec{});
    spec.meshes[0].lists[0].packCopies = 3;
    spec.meshes[0].lists[0].outline = {1, 0};
    ListSpec& skin = spec.meshes[1].lists[0];
    skin.type = MODEL_VERTEX_SKIN4;
    skin.packCopies = 2;
    skin.boneCount = 5;
    // Four indices per vertex, all below the bone count of 5, which sets the distance between the
    // copies' bone ranges.
    skin.blendIndices = {0, 1, 2, 3, 4, 3, 2, 1, 1, 1, 0, 0};
    skin.blendWeights.assign(12, 0.25f);
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    // Both in the four-bone layout, one record.
    const ModelTriangleListBase& rigid = scene.List(0);
    const ModelTriangleListBase& skinned = scene.List(1);
    ASSERT_NE(rigid.vertexBuffer, nullptr);
    // Pack draw gives the rigid list bone data too, as its copies are told apart by bone. That
    // puts it in the same group as the four-bone list, and the two share a record.
    ASSERT_EQ(rigid.vertexBuffer, skinned.vertexBuffer);
    EXPECT_EQ(rigid.vertexBuffer->stride, 84);
    EXPECT_EQ(rigid.baseVertex, 0);
    // Three copies of three triangle indices come first, so the outline indices begin at 9.
    EXPECT_EQ(rigid.firstOutlineIndex, 9);
    // The first list stored 3 copies x 3 vertices before this one.
    EXPECT_EQ(skinned.baseVertex, 9);
    // Before it lie 9 triangle indices and 3 copies x 2 outline indices, 15 in all.
    EXPECT_EQ(skinned.firstIndex, 15);
    const ModelD3D9Layout l = ModelD3D9GetLayout(1, 0, 2);
    const std::vector<uint8_t> bytes = Bytes(rigid.vertexBuffer->buffers[1]);
    ASSERT_EQ(bytes.size(), size_t(15 * 84));
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v) {
            const uint8_t* at = bytes.data() + (3 * c + v) * 84;
            // Copy c of a rigid list hangs on bone c alone: all four indices name it, and the
            // first weight carries the full 1.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(at[l.boneIndices + k], 3 * c) << "rigid copy " << c;
            EXPECT_EQ(FloatAt(at, l.weights), 1.0f);
            EXPECT_EQ(FloatAt(at, l.weights + 4), 0.0f);
            const float p[3] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2)};
            ExpectVertex(at, l, v, v, 2, p, "rigid copy " + std::to_string(c));
        }
    for (int c = 0; c < 2; ++c)
        for (int v = 0; v < 3; ++v) {
            // The skinned list's copies begin after the nine rigid vertices. A copy raises its
            // bone indices by 5 bones x 3 = 15, so in copy 1 the first index of vertex 1, bone 4,
            // becomes 12 + 15 = 27.
            const uint8_t* at = bytes.data() + (9 + 3 * c + v) * 84;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(at[l.boneIndices + k], 3 * skin.blendIndices[size_t(4 * v + k)] + 15 * c)
                    << "skinned copy " << c << " vertex " << v;
        }
    // Within a list each copy raises the indices by its three vertices, so the outline pair 1, 0
    // goes on as 4, 3 and 7, 6. The skinned list starts again at 0 and not at 9, because its place
    // in the vertex buffer is kept apart in baseVertex.
    EXPECT_EQ(Words(Bytes(rigid.vertexBuffer->buffers[2])),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 4, 3, 7, 6, 0, 1, 2, 3, 4, 5}));
}

// Fake device buffers of plain memory, for record limits that real buffers
// would make slow.
int liveMemoryBuffers = 0;

// Stands in for a vertex or an index buffer with a plain byte vector. Its lifetime runs through
// the reference count alone, and liveMemoryBuffers lets a test see whether all of them were
// released.
template <class Interface>
class MemoryBuffer final : public Interface {
public:
    explicit MemoryBuffer(size_t size) : bytes_(size) { ++liveMemoryBuffers; }
    DWORD AddRef() override { return ++count_; }
    DWORD Release() override {
        // The count is copied out first, because the member is gone once the object has deleted
        // itself.
        const DWORD left = --count_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    // Offset, size and flags are ignored: a lock hands out the whole block from its start, and
    // unlocking has nothing to do.
    HRESULT Lock(UINT, UINT, void** data, DWORD) override {
        *data = bytes_.data();
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    // A copy would be destroyed without having been counted, which would throw liveMemoryBuffers
    // off.
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

private:
    // Private, so the object can only live on the heap and end through Release.
    ~MemoryBuffer() { --liveMemoryBuffers; }
    std::vector<uint8_t> bytes_;
    // The creator holds the first reference, as with a real device object.
    DWORD count_ = 1;
};

// The creation functions return 0 for success and ignore usage and format code, since only the
// sizes matter to the tests that use them.
int MemoryVertex(uint32_t length, uint32_t, uint32_t, IDirect3DVertexBuffer9** buffer, int) {
    *buffer = new MemoryBuffer<IDirect3DVertexBuffer9>(length);
    return 0;
}
int MemoryIndex(uint32_t length, uint32_t, IDirect3DIndexBuffer9** buffer, int) {
    *buffer = new MemoryBuffer<IDirect3DIndexBuffer9>(length);
    return 0;
}
// Turns the interface's HRESULT into the 0 or -1 that the call table uses.
int MemoryLock(IDirect3DBuffer9* b, void** data, uint32_t flags, int) { return b->Lock(0, 0, data, flags) == S_OK ? 0 : -1; }
int MemoryUnlock(IDirect3DBuffer9*, int) { return 0; }
void MemoryRelease(IUnknownLike* object, int) { object->Release(); }
// The entries are matched by position, so they must stay in the order in which the table type
// declares its members.
const ModelD3D9DeviceCalls memoryCalls = {&MemoryVertex, &MemoryIndex, &MemoryLock, &MemoryUnlock, &MemoryRelease};

// A record is closed before a list would bring it up to a limit, not only past it: with 65536
// vertices per list, five make 327680 and the sixth would land exactly on 393216.
TEST_F(Buffers, AListThatWouldReachTheRecordLimitsStartsANewRecord) {
    struct Case {
        int lists, vertices, indices;
        // How many lists the first record is expected to take; the remaining ones go to the
        // second.
        int firstRecordLists;
    } cases[] = {
        {6, 65536, 3, 5},        // 6 x 65536 vertices would reach 393216
        {7, 60000, 3, 6},        // 360000 fit, 420000 do not
        {3, 3, 262144, 2},       // 786432 indices would be reached
        {4, 3, 200000, 3},
    };
    SetModelD3D9DeviceCallsForTest(&memoryCalls);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lists << " lists of " << c.vertices << " vertices, " << c.indices
                                        << " indices");
        SceneSpec spec;
        // No texture sets means slot 0, the group looked up below.
        spec.meshes[0].textureSets = 0;
        ListSpec list;
        list.vertexCount = c.vertices;
        // The index values play no part here, only their number, so all of them name vertex 0.
        list.indices.assign(size_t(c.indices), 0);
        spec.meshes[0].lists.assign(size_t(c.lists), list);
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        const int g = ModelVertexBufferList(0, 0, 0);
        EXPECT_EQ(scene.base->vertexBufferNodeCount[g], 2);
        EXPECT_EQ(scene.base->vertexBufferCount, 2);
        ModelVertexBuffer* first = scene.base->firstVertexBuffer[g];
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->next, nullptr);
        // The second record must be both the successor of the first and the end of the chain, or a
        // third would be linked in at the wrong place.
        EXPECT_EQ(scene.base->lastVertexBuffer[g], first->next);
        for (int i = 0; i < c.lists; ++i) {
            const bool inFirst = i < c.firstRecordLists;
            EXPECT_EQ(scene.List(i).vertexBuffer, inFirst ? first : first->next) << "list " << i;
            // Offsets start again at zero in a new record. In the second case, list 6 is at place
            // 0 of the second record, with baseVertex 0 and not 360000.
            const int place = inFirst ? i : i - c.firstRecordLists;
            EXPECT_EQ(scene.List(i).baseVertex, place * c.vertices);
            EXPECT_EQ(scene.List(i).firstIndex, place * c.indices);
        }
        // Strictly below, which is what the cases that land exactly on a limit depend on.
        EXPECT_LT(first->vertexCount, ModelD3D9VertexLimit);
        EXPECT_LT(first->indexCount, ModelD3D9IndexLimit);
    }
    // Each scene went out of scope at the end of its turn of the loop, so its buffers should be
    // gone by now.
    EXPECT_EQ(liveMemoryBuffers, 0) << "every buffer released with its base";
}

// Runs the fixture on a device whose capabilities report no vertex or pixel shaders.
class BuffersWithoutShaders : public D3D9Model {
protected:
    // The hook has to be in place before the device starts, because shader support is worked out
    // from the capabilities at that time.
    void BeforeStart() override {
        SetD3D9CapsHook([](D3DCAPS9* caps) {
            caps->VertexShaderVersion = 0;
            caps->PixelShaderVersion = 0;
        });
    }
};

TEST_F(BuffersWithoutShaders, OnlyRigidListsWithoutNormalMapGetBuffers) {
    ASSERT_EQ(GraphicsSystem.shadersUsable, 0);
    SceneSpec spec;
    spec.meshes.assign(4, MeshSpec{});
    spec.meshes[1].bump = 1;
    spec.meshes[2].lists[0].type = MODEL_VERTEX_SKIN4;
    spec.meshes[3].lists[0].type = MODEL_VERTEX_SKIN8;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    const int live = GetD3D9LiveObjectCount();
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    // A list that cannot have buffers on this device is passed over and is not a failure: the
    // set-up succeeds and the base counts as built.
    EXPECT_EQ(scene.base->vertexBuffersBuilt, 1);
    EXPECT_NE(scene.List(0).vertexBuffer, nullptr);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(scene.List(i).vertexBuffer, nullptr) << "list " << i;
    EXPECT_EQ(scene.base->vertexBufferCount, 1);
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g)
        EXPECT_EQ(scene.base->firstVertexBuffer[g] != nullptr, g == ModelVertexBufferList(0, 0, 2)) << g;
    // Only the one accepted list costs device objects, a vertex and an index buffer.
    EXPECT_EQ(GetD3D9LiveObjectCount(), live + 2);
}

// The set-up is all or nothing: whichever device call fails, the base must look as it did before,
// including the records that were already complete.
TEST_F(Buffers, AFailedCreationOrLockReleasesEverything) {
    SceneSpec spec;
    // The three meshes fall into three groups (plain, normal-mapped, four-bone), so there are
    // three records to undo.
    spec.meshes.assign(3, MeshSpec{});
    spec.meshes[1].bump = 1;
    spec.meshes[2].lists[0].type = MODEL_VERTEX_SKIN4;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    const int live = GetD3D9LiveObjectCount();
    // Three records, four calls each: every one of the twelve fails in turn.
    for (int failing = 1; failing <= 12; ++failing) {
        SCOPED_TRACE(failing);
        // The number counts device calls from one. Call 5, for example, is the vertex buffer of
        // the second record, at which point the first record is already complete.
        WatchBufferCalls(failing);
        EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), -1);
        EXPECT_EQ(scene.base->vertexBuffersBuilt, 0);
        EXPECT_EQ(scene.base->vertexBufferCount, 0);
        for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) {
            EXPECT_EQ(scene.base->firstVertexBuffer[g], nullptr);
            // The counters must go back with the pointers, as the next turn builds the same base
            // again.
            EXPECT_EQ(scene.base->vertexBufferNodeCount[g], 0);
        }
        for (int i = 0; i < 3; ++i) EXPECT_EQ(scene.List(i).vertexBuffer, nullptr);
        EXPECT_EQ(GetD3D9LiveObjectCount(), live) << "no device buffer survives";
        int locks = 0, unlocks = 0;
        for (const BufferCall& b : bufferCalls) locks += b.what == "lock", unlocks += b.what == "unlock";
        // The failed lock is recorded as well but holds nothing, so it needs no unlock and is
        // taken out of the count.
        if (bufferCalls[size_t(failing - 1)].what == "lock") --locks;
        EXPECT_EQ(unlocks, locks) << "every lock that succeeded is undone";
    }
    // With 0 no call fails. The same base can then be built in full, so the twelve failures left
    // nothing behind that stands in the way.
    WatchBufferCalls(0);
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    EXPECT_EQ(scene.base->vertexBufferCount, 3);
}

// The normal-mapped mesh needs a group of its own and therefore a second record, which is the one
// refused. The first, complete with its buffers, has to be taken back.
TEST_F(Buffers, ARecordThatCannotBeAllocatedFailsLikeABuffer) {
    SceneSpec spec;
    spec.meshes.assign(2, MeshSpec{});
    spec.meshes[1].bump = 1;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    const int live = GetD3D9LiveObjectCount();
    // The second record cannot be had; the records are freed by the tracked
    // allocator, so the seam hands out tracked blocks.
    SetModelD3D9AllocateForTest([](size_t size) -> void* {
        // The hook is a plain function pointer and cannot capture, so the counter is static. Odd
        // calls get memory and even ones get null.
        static int calls = 0;
        return ++calls % 2 == 0 ? nullptr : ALLOC_TAGGED(size);
    });
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), -1);
    EXPECT_EQ(scene.base->vertexBufferCount, 0);
    for (int g = 0; g < MODEL_VERTEX_BUFFER_LISTS; ++g) EXPECT_EQ(scene.base->firstVertexBuffer[g], nullptr);
    EXPECT_EQ(scene.List(0).vertexBuffer, nullptr);
    EXPECT_EQ(scene.List(1).vertexBuffer, nullptr);
    EXPECT_EQ(GetD3D9LiveObjectCount(), live);
    // Null puts the normal allocation back, and the same base can then be built.
    SetModelD3D9AllocateForTest(nullptr);
    EXPECT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    EXPECT_EQ(scene.base->vertexBufferCount, 2);
}

// Each limit is tried at its last accepted value and just past it. The set-up succeeds either way;
// a refused list merely keeps a null vertexBuffer.
TEST_F(Buffers, ListsBeyondTheDevicesReachAreDrawnOnTheProcessor) {
    struct Case {
        const char* name;
        // Bones and copies multiply: 9 x 6 = 54 is accepted and 10 x 6 = 60 is not, while a rigid
        // copy counts as one bone. Vertices multiply too: 2048 x 32 = 65536 is the most that
        // 16-bit indices can address. The case with 33 copies stays under 54 bones, so it is
        // refused for its 67584 vertices alone.
        int packDraw, type, vertices, copies, bones;
        bool buffers;
    } cases[] = {
        {"54 bones", 0, MODEL_VERTEX_SKIN4, 3, 1, 54, true},
        {"55 bones", 0, MODEL_VERTEX_SKIN8, 3, 1, 55, false},
        {"rigid copies 54", 1, MODEL_VERTEX_RIGID, 3, 54, 0, true},
        {"rigid copies 55", 1, MODEL_VERTEX_RIGID, 3, 55, 0, false},
        {"copies of 65536 vertices", 1, MODEL_VERTEX_RIGID, 2048, 32, 0, true},
        {"copies past 65536 vertices", 1, MODEL_VERTEX_RIGID, 2048, 33, 0, false},
        {"9 bones x 6 copies", 1, MODEL_VERTEX_SKIN4, 3, 6, 9, true},
        {"10 bones x 6 copies", 1, MODEL_VERTEX_SKIN4, 3, 6, 10, false},
        {"free bones", 0, MODEL_VERTEX_SKIN_FREE, 3, 1, 4, false},
        {"no vertices", 0, MODEL_VERTEX_RIGID, 0, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneSpec spec;
        spec.packDraw = c.packDraw;
        ListSpec& l = spec.meshes[0].lists[0];
        l.type = c.type;
        l.vertexCount = c.vertices;
        l.packCopies = c.copies;
        l.boneCount = c.bones;
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        EXPECT_EQ(scene.List(0).vertexBuffer != nullptr, c.buffers);
        EXPECT_EQ(scene.base->vertexBufferCount, c.buffers ? 1 : 0);
    }
}

// Bad counts make the set-up skip a list, whereas bad mesh-vertex numbers only cost the affected
// vertices their colours and sets.
TEST_F(Buffers, DamagedListRecordsNeitherCrashNorReachPastTheirData) {
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes.assign(2, MeshSpec{});
    spec.meshes[1].textureSets = 20;  // more sets than the records hold
    spec.meshes[0].lists.assign(5, ListSpec{});
    spec.meshes[0].lists[4].type = MODEL_VERTEX_SKIN8;
    spec.meshes[0].lists[4].boneCount = -1;
    Scene scene(spec);
    ASSERT_TRUE(scene.Make());
    // The counts are spoiled after the scene was made, so the scene itself is still built from
    // valid sizes.
    scene.List(0).vertexCount = -5;
    scene.List(1).indexCount = -3;
    scene.List(2).packCopies = 0;
    scene.List(3).packCopies = -4;
    // Mesh-vertex numbers outside the mesh.
    const std::vector<int32_t> numbers = {0, 1000, -3};
    // List 5 is the only list of mesh 1, as mesh 0 has five. Its counts are valid, so it does get
    // buffers.
    scene.List(5).meshVertexNumbers = numbers.data();
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scene.List(i).vertexBuffer, nullptr) << "list " << i;
    const ModelTriangleListBase& sound = scene.List(5);
    ASSERT_NE(sound.vertexBuffer, nullptr);
    // Twenty sets are clamped to slot 8, and pack draw puts the rigid list into the four-bone
    // layout.
    const ModelD3D9Layout l = ModelD3D9GetLayout(1, 0, 8);
    EXPECT_EQ(sound.vertexBuffer->stride, l.stride);
    const std::vector<uint8_t> bytes = Bytes(sound.vertexBuffer->buffers[1]);
    ASSERT_EQ(bytes.size(), size_t(3 * l.stride));
    // Vertex 1 names no mesh vertex: no colours, no sets; the sets past
    // the record's two are zeros.
    EXPECT_EQ(std::memcmp(bytes.data() + l.stride + l.diffuse, "\0\0\0\0", 4), 0);
    EXPECT_EQ(FloatAt(bytes.data() + l.stride, l.sets), 0.0f);
    float set0[2], set1[2];
    MeshVertexSets(0, set0, set1);
    // Vertex 0 names a real mesh vertex, so its second set is the mesh's own. The third, for which
    // there is no data, has zero coordinates but still carries the constant 1 in its third
    // component.
    EXPECT_EQ(FloatAt(bytes.data(), l.sets + 16), set1[0]);
    EXPECT_EQ(FloatAt(bytes.data(), l.sets + 32), 0.0f);
    EXPECT_EQ(FloatAt(bytes.data(), l.sets + 32 + 8), 1.0f);
}

// ---- shapes

class Shapes : public D3D9Model {
protected:
    // Mesh 0 with shapes: shape 0 moves mesh vertex 1 by (1, 2, 3).
    SceneSpec Spec(int type) {
        SceneSpec spec;
        spec.shapeCount = 1;
        spec.meshes[0].shape = 1;
        spec.meshes[0].lists[0].type = type;
        // One bone with full weight on every vertex keeps the skinning data simple, so that the
        // positions alone show the shape.
        if (type == MODEL_VERTEX_SKIN4) {
            spec.meshes[0].lists[0].boneCount = 1;
            spec.meshes[0].lists[0].blendIndices.assign(12, 0);
            spec.meshes[0].lists[0].blendWeights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        }
        return spec;
    }
    // To be called after the scene is made and before the buffers are set up, as the tests below
    // do.
    static void AddShape(Scene& scene) {
        const float delta[3] = {1, 2, 3};
        scene.AddShapeVertex(0, 1, delta);
    }
    // Positions of the per-model buffer's vertices.
    static std::vector<float> BufferPositions(const ModelTriangleList& own, int stride) {
        // Walks the buffer one stride at a time and takes the first twelve bytes of each vertex;
        // the loop condition keeps a short tail from being read.
        std::vector<float> out;
        const std::vector<uint8_t> bytes = Bytes(own.deviceBuffer);
        for (size_t at = 0; at + 12 <= bytes.size(); at += size_t(stride))
            for (int a = 0; a < 3; ++a) out.push_back(FloatAt(bytes.data() + at, 4 * a));
        return out;
    }
    static std::vector<float> Frame(float rate) {
        // The expected positions at a given rate: only vertex 1 moves, by rate x (1, 2, 3). A rate
        // of 0.5 adds 0.5, 1 and 1.5.
        std::vector<float> out;
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a) out.push_back(PositionOf(v, a) + (v == 1 ? rate * float(a + 1) : 0.0f));
        return out;
    }
};

// A model with shapes has its own vertex buffer beside the shared one, plus a position copy in
// system memory. An update must write the same positions to both.
TEST_F(Shapes, RatesMoveTheShapeBufferAndThePositionCopy) {
    Scene scene(Spec(MODEL_VERTEX_RIGID));
    ASSERT_TRUE(scene.Make());
    AddShape(scene);
    WatchBufferCalls();
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    ModelTriangleList& own = model->triangleLists[0];
    ASSERT_NE(own.deviceBuffer, nullptr);
    ASSERT_NE(own.systemMemory, nullptr);
    // The per-model buffer: dynamic, write-only, the list's code.
    const BufferCall& created = bufferCalls.back();
    // The creation is the last call recorded, so the set-up did not lock this buffer.
    EXPECT_EQ(created.what, "vertex");
    EXPECT_EQ(created.usage, 0x208u);
    EXPECT_EQ(created.fvf, 0xD2u | 0xA0200u);
    EXPECT_EQ(created.length, 3u * 96u);
    // Both flags are raised by the set-up, so the first update writes the new buffer even if no
    // rate was changed.
    EXPECT_EQ(model->shapesChanged, 1);
    EXPECT_EQ(model->frames[0].shapeChanged, 1);

    // The expected value is the rate that takes effect: a negative one counts as 0, and one as
    // small as 1e-7 is still applied and not rounded away.
    struct Case {
        int mode;
        float rate;
        uint8_t off;
        float expected;
    } cases[] = {
        {1, 0.5f, 0, 0.5f}, {1, 0.0f, 0, 0.0f}, {1, -2.0f, 0, 0.0f}, {0, 0.25f, 0, 0.25f},
        {2, 1.0f, 0, 0.0f},  // an unknown mode is skipped
        {1, 1.0f, 1, 0.0f},  // shapes off: the base shape
        {1, 1e-7f, 0, 1e-7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rate " << c.rate << " off " << int(c.off));
        model->frames[0].shapes[0].mode = c.mode;
        model->frames[0].shapes[0].rate = c.rate;
        model->shapesOff = c.off;
        // The update before this one cleared both flags, and without them the call would return
        // without writing anything.
        model->shapesChanged = 1;
        model->frames[0].shapeChanged = 1;
        // Emptied so that the first entry below is the lock made by this update.
        bufferCalls.clear();
        ASSERT_EQ(UpdateModelShapesOnBackEnd(scene.modelHandles[0]), 0);
        EXPECT_EQ(model->shapesChanged, 0);
        EXPECT_EQ(model->frames[0].shapeChanged, 0);
        ASSERT_GE(bufferCalls.size(), 1u);
        EXPECT_EQ(bufferCalls[0].what, "lock");
        // After a discarding lock the old contents are undefined, so the update has to write whole
        // vertices and not just the one that moved.
        EXPECT_EQ(bufferCalls[0].flags, 0x2000u) << "locked with discard";
        const std::vector<float> expected = Frame(c.expected);
        EXPECT_EQ(BufferPositions(own, 96), expected);
        // The position copy (rigid records of 32 bytes) follows too.
        const auto* copy = static_cast<const uint8_t*>(own.systemMemory);
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a) EXPECT_EQ(FloatAt(copy + 32 * v, 4 * a), expected[size_t(3 * v + a)]);
    }
    // Nothing changed: nothing written.
    bufferCalls.clear();
    ASSERT_EQ(UpdateModelShapesOnBackEnd(scene.modelHandles[0]), 0);
    // With the flags down, the buffer is not even locked.
    EXPECT_TRUE(bufferCalls.empty());
    EXPECT_EQ(UpdateModelShapesOnBackEnd(999), -1);
}

TEST_F(Shapes, ListsWithoutBuffersStillGetTheirPositionsDeformed) {
    // A free-bone list never has device buffers; a skinned list has a shape
    // buffer and a position copy both.
    for (int type : {MODEL_VERTEX_SKIN_FREE, MODEL_VERTEX_SKIN4}) {
        SCOPED_TRACE(type);
        SceneSpec spec = Spec(type);
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        AddShape(scene);
        ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
        Model* model = scene.ModelOf(0);
        ModelTriangleList& own = model->triangleLists[0];
        ASSERT_NE(own.systemMemory, nullptr);
        // The free-bone list has only the position copy, so its shapes are seen through that
        // alone.
        EXPECT_EQ(own.deviceBuffer != nullptr, type == MODEL_VERTEX_SKIN4);
        model->frames[0].shapes[0].mode = 1;
        model->frames[0].shapes[0].rate = 2.0f;
        ASSERT_EQ(UpdateModelShapesOnBackEnd(scene.modelHandles[0]), 0);
        // The position copy has its own record, unlike the device vertex: for four bones it is 48
        // bytes with the position at 16, for free bones the size is stored in the list and the
        // position comes first.
        const int stride = type == MODEL_VERTEX_SKIN4 ? 48 : scene.List(0).freeBoneRecordSize;
        const int offset = type == MODEL_VERTEX_SKIN4 ? 16 : 0;
        const std::vector<float> expected = Frame(2.0f);
        const auto* copy = static_cast<const uint8_t*>(own.systemMemory);
        for (int v = 0; v < 3; ++v)
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(FloatAt(copy + stride * v, offset + 4 * a), expected[size_t(3 * v + a)]);
        if (type == MODEL_VERTEX_SKIN4) {
            // The device buffer uses the four-bone layout with its stride of 84, in which the
            // position comes first.
            EXPECT_EQ(BufferPositions(own, 84), expected);
            // The bone indices and weights stay.
            const std::vector<uint8_t> bytes = Bytes(own.deviceBuffer);
            // Byte 84 is the start of vertex 1, the one that moves, and 16 is the offset of its
            // first weight.
            EXPECT_EQ(FloatAt(bytes.data() + 84, 16), 1.0f);
        }
    }
}

TEST_F(Shapes, AFailedShapeBufferLeavesTheListToTheSharedBuffer) {
    Scene scene(Spec(MODEL_VERTEX_RIGID));
    ASSERT_TRUE(scene.Make());
    AddShape(scene);
    WatchBufferCalls(5);  // the four calls of the base, then the shape buffer
    // Losing the per-model buffer does not fail the set-up: the shared buffers are complete and
    // the list can still be drawn from them.
    ASSERT_EQ(SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0), 0);
    Model* model = scene.ModelOf(0);
    EXPECT_EQ(model->triangleLists[0].deviceBuffer, nullptr);
    EXPECT_EQ(model->shapesChanged, 1) << "raised whether or not the buffer was made";
    model->frames[0].shapes[0].mode = 1;
    model->frames[0].shapes[0].rate = 1.0f;
    // The update has to cope with the missing buffer and still report success.
    ASSERT_EQ(UpdateModelShapesOnBackEnd(scene.modelHandles[0]), 0);
    // The shared buffer keeps the list's own positions.
    const std::vector<uint8_t> shared = Bytes(scene.List(0).vertexBuffer->buffers[1]);
    // Byte 96 is vertex 1, the one the shape would move by 1 in x. The shared buffer belongs to
    // the model base, so one model's rates must not show in it.
    EXPECT_EQ(FloatAt(shared.data() + 96, 0), ListPositionOf(1, 0));
}

// ---- processor copies

TEST_F(Buffers, SystemMemoryAndOutlineCopies) {
    // The set count changes the record size, so the copies are checked without sets, with one and
    // with two.
    for (int sets : {0, 1, 2}) {
        SCOPED_TRACE(sets);
        SceneSpec spec;
        spec.meshes[0].textureSets = sets;
        spec.meshes[0].lists.push_back(ListSpec{});
        spec.meshes[0].lists[1].type = MODEL_VERTEX_SKIN4;
        Scene scene(spec);
        ASSERT_TRUE(scene.Make());
        ModelTriangleListBase& rigid = scene.List(0);
        ModelTriangleListBase& skinned = scene.List(1);
        ASSERT_TRUE(MV1_D3D9_SetupSystemMemoryVertices(&rigid));
        ASSERT_TRUE(MV1_D3D9_SetupSystemMemoryVertices(&skinned));
        void* kept = ModelD3D9SystemMemoryVertices(rigid);
        ASSERT_TRUE(MV1_D3D9_SetupSystemMemoryVertices(&rigid));
        // The second call must return the existing block, as anything that already holds its
        // address would otherwise be left with an old one.
        EXPECT_EQ(ModelD3D9SystemMemoryVertices(rigid), kept) << "made once";
        const int stride = ModelD3D9SystemMemoryStride(rigid);
        // A record is 64 bytes plus 16 for each set: 64, 80 and 96. A single set is not doubled
        // here as it is in the device layout.
        EXPECT_EQ(stride, (sets + 4) * 16);
        for (int v = 0; v < 3; ++v) {
            const auto* at = static_cast<const uint8_t*>(kept) + stride * v;
            const auto* other = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(skinned)) + stride * v;
            for (int a = 0; a < 3; ++a) {
                EXPECT_EQ(FloatAt(at, 4 * a), ListPositionOf(v, a));
                // Only the positions of a skinned list are left at zero; its colours are copied at
                // once, as for the rigid one.
                EXPECT_EQ(FloatAt(other, 4 * a), 0.0f) << "skinning fills skinned positions";
            }
            uint8_t diffuse[4], specular[4];
            MeshVertexColours(v, diffuse, specular);
            // Position and normal take 12 bytes each, so the diffuse colour is at 24, the specular
            // colour at 28 and the first set at 32.
            EXPECT_EQ(std::memcmp(at + 24, diffuse, 4), 0);
            EXPECT_EQ(std::memcmp(other + 28, specular, 4), 0);
            float set0[2], set1[2];
            MeshVertexSets(v, set0, set1);
            for (int s = 0; s < sets; ++s) {
                EXPECT_EQ(FloatAt(at, 32 + 16 * s), s == 0 ? set0[0] : set1[0]);
                EXPECT_EQ(FloatAt(at, 32 + 16 * s + 8), 1.0f);
            }
        }
        ASSERT_TRUE(MV1_D3D9_SetupOutlineVertices(&rigid));
        void* outline = ModelD3D9OutlineVertices(rigid);
        ASSERT_NE(outline, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(outline) % 16, 0u);
        // The block is one record longer than the three vertices need. Moving the start up to a
        // multiple of 16 costs at most 15 bytes, and 15 + 48 = 63 stays within 64.
        EXPECT_LE(static_cast<uint8_t*>(outline) + 3 * 16,
                  static_cast<uint8_t*>(rigid.workBlocks[1]) + 4 * 16) << "three records fit from the aligned start";
    }
}

}  // namespace
