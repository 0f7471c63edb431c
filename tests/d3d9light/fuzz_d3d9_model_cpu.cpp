// Model data of any shape through the fixed-function road's processor work:
// skinning of every vertex type with bone numbers, weights and pair counts
// from the input, then toon lighting with mesh-vertex numbers from it. Bone
// numbers that select nothing and mesh-vertex numbers past the mesh must be
// passed over, never read past. Input: type, vertex count, largest pair
// count, bone-list length, table length, material type, sphere switch, then
// the bone list (one byte each, as signed numbers), then the source records.
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const int type = data[0] % 4;
    const int vertexCount = data[1] % 64;
    const int maxWeights = data[2] % 9;
    const int listLength = data[3] % 60;
    const int tableLength = data[4] % 60;
    const int materialType = data[5] % 4;
    const int sphere = (data[6] & 1) != 0 ? 0 : -1;
    size_t at = 7;
    std::vector<int32_t> boneList;
    for (int i = 0; i < listLength; ++i) boneList.push_back(at < size ? int32_t(int8_t(data[at++])) : 0);

    std::vector<Matrix3x4F> bones(static_cast<size_t>(tableLength));
    std::vector<const Matrix3x4F*> table;
    for (size_t i = 0; i < bones.size(); ++i) {
        float* m = &bones[i].m[0][0];
        for (int k = 0; k < 12; ++k) m[k] = float((int(i) * 7 + k) % 5) * 0.5f - 1.0f;
        // Some entries of the table hold no matrix.
        table.push_back(i % 11 == 10 ? nullptr : &bones[i]);
    }

    const int recordSize = type == 1 ? 48 : type == 2 ? 64 : type == 3 ? 32 + 8 * maxWeights : 32;
    std::vector<uint8_t> source(size_t(vertexCount) * size_t(recordSize), 0);
    const size_t left = size - std::min(size, at);
    if (!source.empty()) std::memcpy(source.data(), data + at, std::min(left, source.size()));

    ModelTriangleListBase list{};
    list.vertexType = type;
    list.vertexCount = vertexCount;
    list.maxWeights = maxWeights;
    list.freeBoneRecordSize = recordSize;
    list.boneCount = listLength;
    list.boneIndices = boneList.data();
    constexpr int Stride = 80;
    std::vector<uint8_t> copy(size_t(vertexCount) * Stride, 0);
    const ModelD3D9SkinTarget target{source.data(), table.data(), int32_t(table.size()), copy.data(), Stride};
    MV1_D3D9_SkinTriangleList(list, target);
    ModelD3D9SkinnedListNeedsRenormalise(list, table.data(), int32_t(table.size()));

    // Toon lighting of what the skinning wrote; mesh-vertex numbers from the
    // records, a mesh of a few vertices.
    std::vector<int32_t> numbers(static_cast<size_t>(vertexCount));
    for (int v = 0; v < vertexCount; ++v)
        std::memcpy(&numbers[size_t(v)], source.data() + size_t(v) * size_t(recordSize), 4);
    std::vector<uint8_t> mesh(4 * 32, 0x80);
    ModelToonLight lights[ModelToonMaxLights] = {
        {3, {0, 0, 0}, {0, 0, 1}, 0.5f, 1.0f}, {1, {0, 0, 0}, {0, 0, 1}, 0.5f, 1.0f},
        {2, {1, 1, -2}, {0, 0, 1}, 0.5f, 0.5f}, {2, {0, 0, 0}, {0, 1, 0}, 0.3f, 1.2f}};
    float registers[ModelToonRegisterCount * 4];
    for (int i = 0; i < ModelToonRegisterCount * 4; ++i) registers[i] = float(i % 7) * 0.2f;
    ModelToonEnvironment environment{};
    environment.lightCount = size % 6;
    environment.lights = lights;
    environment.registers = registers;
    CreateIdentityMatrix(&environment.view);
    ModelToonVertices vertices{};
    vertices.copy = copy.data();
    vertices.stride = Stride;
    vertices.vertexCount = vertexCount;
    vertices.meshVertexNumbers = numbers.data();
    vertices.meshVertices = mesh.data();
    vertices.meshVertexStride = 32;
    vertices.meshVertexCount = 4;
    vertices.useVertexDiffuse = data[6] & 2;
    vertices.useVertexSpecular = data[6] & 4;
    vertices.materialType = materialType;
    vertices.sphereTexture = sphere;
    Matrix4x4F world;
    CreateIdentityMatrix(&world);
    ModelD3D9LightToonVertices(environment, vertices, data[6] & 8, (data[6] & 16) != 0 ? &world : nullptr);
    return 0;
}
