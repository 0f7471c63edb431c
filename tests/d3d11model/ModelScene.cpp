/*
 * Builds drawable model bases and instances in memory from a SceneSpec, and supplies ready-made
 * specs with the functions that pose and colour them. A spec goes into a Scene, Make turns it into
 * linked records, and the dressing functions then edit the live model, so they must run after
 * Make. The records point at each other and into vectors the Scene owns: those vectors must keep
 * their size after Make, and the Scene must outlive any use of its models.
 */
#include "ModelScene.h"

#include "Source/Library/Main/DxHandle.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace ModelScene {

using namespace VoDov;

// Three unit vectors of three floats each, the normal (0, 1, 0) first; SameNormals writes its
// records in the same order.
const float NormalRecord[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};

// Vertex 1 gives (2, 4, 6.5), so a value read back tells both its vertex and its axis for small v.
float PositionOf(int v, int axis) { return float(v + 1) * float(axis + 1) + (axis == 2 ? 0.5f : 0.0f); }
// Steps of four leave room for three axes, so no two vertices share a number: vertex 1 gives (104,
// 105, 106). The base of 100 keeps these apart from the frame positions of the first vertices.
float ListPositionOf(int v, int axis) { return 100.0f + float(v) * 4.0f + float(axis); }

// One channel of each colour carries the vertex number, the first of diffuse and the last of
// specular. Both are cast to a byte, so diffuse[0] wraps to 0 at v = 246 and specular[3] at v =
// 252.
void MeshVertexColours(int v, uint8_t diffuse[4], uint8_t specular[4]) {
    const uint8_t d[4] = {uint8_t(10 + v), 20, 30, 40}, s[4] = {1, 2, 3, uint8_t(4 + v)};
    std::memcpy(diffuse, d, 4);
    std::memcpy(specular, s, 4);
}

// Set 0 varies in its first coordinate and set 1 in its second, so swapped sets or swapped
// coordinates show up. Vertex 2 gives (0.25, 0.25) and (0.75, 1.0).
void MeshVertexSets(int v, float set0[2], float set1[2]) {
    set0[0] = 0.125f * float(v);
    set0[1] = 0.25f;
    set1[0] = 0.75f;
    set1[1] = 0.5f * float(v);
}

Scene::Scene(const SceneSpec& spec) : spec_(spec) {}

// The body runs before the member vectors are destroyed, which is why the handles can go here
// while their records are still readable. Each handle is looked up first, so one that a test has
// already deleted is skipped.
Scene::~Scene() {
    for (int handle : modelHandles)
        if (GetModelEntry(handle) != nullptr) DestroyHandle(handle);
    if (baseHandle != -1 && GetModelBaseEntry(baseHandle) != nullptr) DestroyHandle(baseHandle);
}

// k counts models in the order Make created them and is not range checked.
Model* Scene::ModelOf(int k) { return GetModelEntry(modelHandles[static_cast<size_t>(k)]); }

// Works only after Make, which sizes the per-shape vectors. Calls accumulate: each appends one
// record, even for a target that already has one.
void Scene::AddShapeVertex(int shape, int target, const float delta[3]) {
    ModelShapeVertexRecord record{};
    record.target = target;
    std::memcpy(record.position, delta, 12);
    record.normal[1] = 1.0f;
    shapeVertices_[static_cast<size_t>(shape)].push_back(record);
    // push_back may move the records to a new buffer, so the pointer and count are refreshed after
    // each one.
    shapeMeshes_[static_cast<size_t>(shape)].vertices = shapeVertices_[static_cast<size_t>(shape)].data();
    shapeMeshes_[static_cast<size_t>(shape)].vertexCount = int32_t(shapeVertices_[static_cast<size_t>(shape)].size());
}

// Sizes all shared arrays first, fills them, then links the instances to them. Call it once per
// scene, since a second call would reassign arrays that earlier models point into. On failure the
// handles made so far stay in baseHandle and modelHandles, and the destructor releases them.
bool Scene::Make(int instanceCount) {
    baseHandle = CreateHandle(HANDLEKIND_MODELBASE, 0, -1);
    if (baseHandle == -1) return false;
    base = GetModelBaseEntry(baseHandle);
    // The total over all meshes is needed up front because each mesh keeps a pointer into lists_,
    // which must not grow afterwards.
    size_t listTotal = 0;
    for (const MeshSpec& m : spec_.meshes) listTotal += m.lists.size();
    frames_.assign(1, ModelFrameBase{});
    meshes_.assign(spec_.meshes.size(), ModelMeshBase{});
    materials_.assign(spec_.meshes.size(), ModelMaterialBase{});
    lists_.assign(listTotal, ModelTriangleListBase{});
    shapes_.assign(static_cast<size_t>(spec_.shapeCount), ModelShapeBase{});
    shapeVertices_.assign(static_cast<size_t>(spec_.shapeCount), {});
    shapeMeshes_.assign(static_cast<size_t>(spec_.shapeCount), ModelShapeMeshRecord{});

    int maxVertices = 0;
    // All meshes share the frame's one position array and one normal array, sized for the largest
    // mesh. Vertex 0 of every mesh therefore reads the same frame position.
    for (const MeshSpec& m : spec_.meshes) maxVertices = m.vertexCount > maxVertices ? m.vertexCount : maxVertices;
    // A deque does not move its elements when one is added at the end, so this reference survives
    // the next emplace_back, as do the data pointers taken from the other pools below.
    std::vector<float>& positions = floats_.emplace_back(3 * static_cast<size_t>(maxVertices));
    std::vector<float>& normals = floats_.emplace_back(9 * static_cast<size_t>(maxVertices));
    for (int v = 0; v < maxVertices; ++v) {
        // A vertex takes its position from the spec only when all three floats are there; the rest
        // fall back to PositionOf. Twelve floats cover vertices 0 to 3, and vertex 4 would need
        // fifteen.
        for (int a = 0; a < 3; ++a)
            positions[3 * size_t(v) + size_t(a)] = spec_.positions.size() >= 3 * size_t(v) + 3
                                                       ? spec_.positions[3 * size_t(v) + size_t(a)]
                                                       : PositionOf(v, a);
        // The most specific source wins: a per-vertex record, then a single record of exactly nine
        // floats, then NormalRecord.
        const float* record = spec_.normalRecord.size() == 9 ? spec_.normalRecord.data() : NormalRecord;
        if (spec_.normalRecords.size() >= 9 * size_t(v) + 9) record = spec_.normalRecords.data() + 9 * size_t(v);
        std::memcpy(&normals[9 * size_t(v)], record, sizeof NormalRecord);
    }
    ModelFrameBase& frame = frames_[0];
    frame.meshCount = int32_t(meshes_.size());
    frame.meshes = meshes_.data();
    frame.shapeCount = spec_.shapeCount;
    frame.positions = positions.data();
    frame.positionStride = 12;
    frame.normals = normals.data();
    frame.usedBoneCount = spec_.boneCount;
    // The box is fixed and not worked out from the positions, so geometry placed beyond 1000 lies
    // outside it.
    frame.boxMin[0] = frame.boxMin[1] = frame.boxMin[2] = -1000;
    frame.boxMax[0] = frame.boxMax[1] = frame.boxMax[2] = 1000;

    size_t list = 0;
    for (size_t m = 0; m < meshes_.size(); ++m) {
        const MeshSpec& ms = spec_.meshes[m];
        ModelMeshBase& mesh = meshes_[m];
        materials_[m].normalMapLayerCount = ms.bump;
        materials_[m].type = ms.materialType;
        mesh.material = &materials_[m];
        mesh.vertexCount = ms.vertexCount;
        mesh.vertexStride = 36;
        mesh.textureSetCount = ms.textureSets;
        mesh.shape = uint8_t(ms.shape);
        // The 36-byte record holds two int32 numbers, both v, at 0 and 4, diffuse at 8, specular
        // at 12, set 0 at 20 and set 1 at 28. Bytes 16 to 19 stay zero.
        std::vector<uint8_t>& records = bytes_.emplace_back(36 * static_cast<size_t>(ms.vertexCount), 0);
        for (int v = 0; v < ms.vertexCount; ++v) {
            uint8_t* r = records.data() + 36 * size_t(v);
            const int32_t number = v;
            std::memcpy(r, &number, 4);
            std::memcpy(r + 4, &number, 4);
            MeshVertexColours(v, r + 8, r + 12);
            float set0[2], set1[2];
            MeshVertexSets(v, set0, set1);
            std::memcpy(r + 20, set0, 8);
            std::memcpy(r + 28, set1, 8);
        }
        mesh.vertices = records.data();
        mesh.triangleListCount = int32_t(ms.lists.size());
        // Each mesh owns a consecutive slice of lists_, and list runs on across meshes: with two
        // lists in mesh 0, mesh 1 starts at entry 2.
        mesh.triangleLists = lists_.data() + list;
        for (const ListSpec& ls : ms.lists) {
            ModelTriangleListBase& tl = lists_[list++];
            tl.vertexType = ls.type;
            tl.vertexCount = ls.vertexCount;
            tl.mesh = &mesh;
            tl.packCopies = ls.packCopies;
            tl.boneCount = ls.boneCount;
            tl.maxWeights = ls.maxWeights;
            std::vector<int32_t>& numbers = ints_.emplace_back(static_cast<size_t>(ls.vertexCount));
            // A list longer than its mesh reuses the mesh vertices: five list vertices over three
            // mesh vertices give 0, 1, 2, 0, 1. A mesh must have at least one vertex if its list
            // has any.
            for (int v = 0; v < ls.vertexCount; ++v) numbers[size_t(v)] = v % ms.vertexCount;
            tl.meshVertexNumbers = numbers.data();
            tl.boneIndices = ints_.emplace_back(ls.boneIndices).data();
            tl.indices = shorts_.emplace_back(ls.indices).data();
            tl.indexCount = int32_t(ls.indices.size());
            tl.outlineIndices = shorts_.emplace_back(ls.outline).data();
            tl.outlineIndexCount = int32_t(ls.outline.size());
            // Free-bone records grow with the weight limit: 32 bytes of position and normal, then
            // eight per weight, so four weights make 64.
            const size_t recordSize = ls.type == 0 ? 32 : ls.type == 1 ? 48 : ls.type == 2 ? 64 : 32 + 8 * size_t(ls.maxWeights);
            tl.freeBoneRecordSize = int32_t(recordSize);
            std::vector<uint8_t>& own = bytes_.emplace_back(recordSize * static_cast<size_t>(ls.vertexCount), 0);
            for (int v = 0; v < ls.vertexCount; ++v) {
                uint8_t* r = own.data() + recordSize * size_t(v);
                float p[4] = {ListPositionOf(v, 0), ListPositionOf(v, 1), ListPositionOf(v, 2), 1.0f};
                if (ls.positions.size() >= 3 * size_t(v) + 3) std::memcpy(p, &ls.positions[3 * size_t(v)], 12);
                // Weights are packed eight a vertex for type 2 and four otherwise, so weight 3 of
                // vertex 1 is entry 11 or entry 7. Entries past the end of the spec's array read
                // as zero, and index below follows the same rule.
                const auto weight = [&](int k) {
                    const size_t at = size_t(v) * (ls.type == 2 ? 8 : 4) + size_t(k);
                    return at < ls.blendWeights.size() ? ls.blendWeights[at] : 0.0f;
                };
                const auto index = [&](int k) {
                    const size_t at = size_t(v) * (ls.type == 2 ? 8 : 4) + size_t(k);
                    return at < ls.blendIndices.size() ? ls.blendIndices[at] : uint8_t(0);
                };
                // The normal sits at 16 in a type 0 record and at 32 in types 1 and 2, places the
                // switch below leaves alone. Free-bone records are left out because their case
                // writes a fixed normal.
                if (ls.normals.size() >= 3 * size_t(v) + 3 && ls.type >= 0 && ls.type <= 2)
                    std::memcpy(r + (ls.type == 0 ? 16 : 32), &ls.normals[3 * size_t(v)], 12);
                switch (ls.type) {
                    case 0: std::memcpy(r, p, 12); break;
                    case 1:
                        for (int k = 0; k < 4; ++k) {
                            const float w = weight(k);
                            std::memcpy(r + 4 * k, &w, 4);
                            r[44 + k] = index(k);
                        }
                        // All four floats are copied, so the position carries its w of 1 and fills
                        // bytes 16 to 31, right up to the normal.
                        std::memcpy(r + 16, p, 16);
                        break;
                    case 2:
                        for (int k = 0; k < 8; ++k) {
                            const float w = weight(k);
                            std::memcpy(r + 4 * k, &w, 4);
                        }
                        // The eight indices are split: the first four follow the normal at 44, the
                        // last four follow the position at 60.
                        for (int k = 0; k < 4; ++k) {
                            r[44 + k] = index(k);
                            r[60 + k] = index(4 + k);
                        }
                        // Only twelve bytes, because a fourth float would overwrite the indices
                        // just written at 60.
                        std::memcpy(r + 48, p, 12);
                        break;
                    // Position and normal take 16 bytes each, then come pairs of bone and weight.
                    // Slots without a pair get bone -1 and weight 0, and pairs beyond maxWeights
                    // are dropped.
                    default: {
                        std::memcpy(r, p, 16);
                        const float n[4] = {0, 1, 0, 0};
                        std::memcpy(r + 16, n, 16);
                        std::vector<std::pair<int32_t, float>> pairs;
                        if (size_t(v) < ls.freePairs.size()) pairs = ls.freePairs[size_t(v)];
                        for (int k = 0; k < ls.maxWeights; ++k) {
                            const int32_t bone = size_t(k) < pairs.size() ? pairs[size_t(k)].first : -1;
                            const float w = size_t(k) < pairs.size() ? pairs[size_t(k)].second : 0.0f;
                            std::memcpy(r + 32 + 8 * k, &bone, 4);
                            std::memcpy(r + 36 + 8 * k, &w, 4);
                        }
                    }
                }
            }
            tl.vertexRecords = own.data();
        }
    }
    // Every shape has one mesh record, aimed at mesh 0, so a spec with shapes needs at least one
    // mesh. Its vertices are filled in later by AddShapeVertex.
    for (size_t s = 0; s < shapes_.size(); ++s) {
        shapeMeshes_[s].mesh = meshes_.data();
        shapes_[s].number = int32_t(s);
        shapes_[s].meshCount = 1;
        shapes_[s].meshes = &shapeMeshes_[s];
    }

    // This one reference stands for the base handle; each model made below adds its own.
    base->referenceCount = 1;
    base->packDraw = spec_.packDraw;
    base->frameCount = 1;
    base->frames = frames_.data();
    base->meshCount = int32_t(meshes_.size());
    base->meshes = meshes_.data();
    base->materialCount = int32_t(materials_.size());
    base->materials = materials_.data();
    base->triangleListCount = int32_t(lists_.size());
    base->triangleLists = lists_.data();
    base->shapeCount = spec_.shapeCount;
    base->shapes = shapes_.data();

    // Instances keep pointers to these elements, so a test may overwrite the matrices in place but
    // must not resize the vector.
    bones.assign(static_cast<size_t>(spec_.boneCount), Matrix3x4F{});
    for (int k = 0; k < instanceCount; ++k) {
        const int handle = CreateHandle(HANDLEKIND_MODEL, 0, -1);
        if (handle == -1) return false;
        Model* model = GetModelEntry(handle);
        Instance& in = instances_.emplace_back();
        in.frames.assign(1, ModelFrame{});
        in.meshes.assign(meshes_.size(), ModelMesh{});
        in.materials.assign(meshes_.size(), ModelMaterial{});
        in.lists.assign(lists_.size(), ModelTriangleList{});
        in.shapes.assign(static_cast<size_t>(spec_.shapeCount), ModelFrameShape{});
        for (size_t s = 0; s < in.shapes.size(); ++s) in.shapes[s].base = &shapes_[s];
        for (const Matrix3x4F& b : bones) in.bonePointers.push_back(&b);
        ModelFrame& f = in.frames[0];
        f.model = model;
        f.base = &frames_[0];
        f.firstMesh = in.meshes.data();
        f.shapes = in.shapes.data();
        f.boneMatrices = in.bonePointers.data();
        for (int r = 0; r < 3; ++r) f.localToWorld.m[r][r] = 1.0f;
        size_t firstList = 0;
        for (size_t m = 0; m < meshes_.size(); ++m) {
            ModelMesh& mesh = in.meshes[m];
            mesh.frame = &f;
            mesh.base = &meshes_[m];
            in.materials[m].base = &materials_[m];
            mesh.material = &in.materials[m];
            mesh.triangleLists = in.lists.data() + firstList;
            firstList += spec_.meshes[m].lists.size();
            mesh.blendMode = mesh.blendParam = -1;
            if (spec_.meshes[m].shape) {
                // Six floats per vertex, only for meshes with a shape. If work reallocates, the
                // inner vectors are moved with their buffers, so shapeWork pointers handed out
                // earlier stay good.
                in.work.emplace_back(6 * static_cast<size_t>(meshes_[m].vertexCount), 0.0f);
                mesh.shapeWork = in.work.back().data();
            }
        }
        model->base = base;
        model->baseHandle = baseHandle;
        model->frames = in.frames.data();
        model->meshes = in.meshes.data();
        model->triangleLists = in.lists.data();
        model->visible = 1;
        model->opacity = 1.0f;
        ++base->referenceCount;
        ++base->instanceCount;
        // Appends the model to the base's doubly linked instance list; the first model finds no
        // last instance and becomes the head as well.
        model->previous = base->lastInstance;
        if (base->lastInstance != nullptr) base->lastInstance->next = model;
        else base->firstInstance = model;
        base->lastInstance = model;
        modelHandles.push_back(handle);
    }
    return true;
}

// Replaces positions, normals and indices, but leaves the list's other fields, such as type and
// outline, as they were.
void CubeList(ListSpec& ls) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    ls.positions.clear(), ls.normals.clear(), ls.indices.clear();
    for (int f = 0; f < 6; ++f) {
        // Two axes across the face.
        const int axis = n[f][0] != 0 ? 0 : n[f][1] != 0 ? 1 : 2;
        // Taking the axes in cyclic order makes u cross w point along the positive axis. For the
        // +x face, axis 0 gives u = 1 and w = 2.
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        float p[4][3];
        for (int c = 0; c < 4; ++c) {
            p[c][axis] = 0.5f * n[f][axis];
            p[c][u] = corners[c][0];
            p[c][w] = corners[c][1];
            for (int a = 0; a < 3; ++a) ls.positions.push_back(p[c][a]), ls.normals.push_back(n[f][a]);
        }
        // Faces share no vertices, since each corner needs its own face's normal; face 2 starts at
        // vertex 8.
        const auto base = uint16_t(4 * f);
        for (int half = 0; half < 2; ++half) {
            // The halves are corners 0, 1, 2 and 0, 2, 3, split along the same diagonal.
            int a = 0, b = half == 0 ? 1 : 2, c = half == 0 ? 2 : 3;
            // Clockwise seen from outside: (b - a) x (c - b) along the normal.
            const float e1[3] = {p[b][0] - p[a][0], p[b][1] - p[a][1], p[b][2] - p[a][2]};
            const float e2[3] = {p[c][0] - p[b][0], p[c][1] - p[b][1], p[c][2] - p[b][2]};
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            // The corners run the same way round on every face, so the three positive faces pass
            // unchanged and the three negative ones have two corners swapped.
            if (cross[0] * n[f][0] + cross[1] * n[f][1] + cross[2] * n[f][2] < 0) std::swap(b, c);
            for (int k : {a, b, c}) ls.indices.push_back(uint16_t(base + k));
        }
    }
    ls.vertexCount = 24;
}

// Needs at least one ring and one segment, and (rings + 1) * (segments + 1) must not exceed 65536
// because indices are 16 bits. Eight rings of sixteen segments make 153 vertices.
void SphereList(ListSpec& ls, float radius, int rings, int segments) {
    ls.positions.clear(), ls.normals.clear(), ls.indices.clear();
    const double pi = 3.14159265358979323846;
    for (int r = 0; r <= rings; ++r) {
        const double lat = pi * r / rings - pi / 2;
        // The loop includes the last segment, so the seam has two vertices at the same place, and
        // the quads need no wrap-around.
        for (int g = 0; g <= segments; ++g) {
            const double lon = 2 * pi * g / segments;
            const float n[3] = {float(std::cos(lat) * std::cos(lon)), float(std::sin(lat)),
                                float(std::cos(lat) * std::sin(lon))};
            for (int a = 0; a < 3; ++a) ls.positions.push_back(radius * n[a]), ls.normals.push_back(n[a]);
        }
    }
    // A row holds segments + 1 vertices because of the doubled seam.
    const auto at = [&](int r, int g) { return r * (segments + 1) + g; };
    for (int r = 0; r < rings; ++r) {
        for (int g = 0; g < segments; ++g) {
            const int quad[2][3] = {{at(r, g), at(r + 1, g), at(r + 1, g + 1)}, {at(r, g), at(r + 1, g + 1), at(r, g + 1)}};
            for (const auto& t : quad) {
                int a = t[0], b = t[1], c = t[2];
                const float* pa = &ls.positions[size_t(3 * a)];
                const float* pb = &ls.positions[size_t(3 * b)];
                const float* pc = &ls.positions[size_t(3 * c)];
                const float e1[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                const float e2[3] = {pc[0] - pb[0], pc[1] - pb[1], pc[2] - pb[2]};
                const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                        e1[0] * e2[1] - e1[1] * e2[0]};
                // The sum is not divided by three, because only the sign of the product below
                // matters. For a sphere about the origin it points outwards.
                const float centre[3] = {pa[0] + pb[0] + pc[0], pa[1] + pb[1] + pc[1], pa[2] + pb[2] + pc[2]};
                const float along = cross[0] * centre[0] + cross[1] * centre[1] + cross[2] * centre[2];
                if (along == 0.0f) continue;  // collapsed at a pole
                if (along < 0) std::swap(b, c);
                ls.indices.insert(ls.indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
            }
        }
    }
    ls.vertexCount = (rings + 1) * (segments + 1);
}

// Record v takes the normal of list vertex v, followed by fixed (1, 0, 0) and (0, 1, 0). The
// pairing holds because Make numbers list vertices from 0; an incomplete triple at the end is
// ignored.
void SameNormals(SceneSpec& spec, const ListSpec& ls) {
    spec.normalRecords.clear();
    for (size_t v = 0; 3 * v + 2 < ls.normals.size(); ++v)
        spec.normalRecords.insert(spec.normalRecords.end(),
                                  {ls.normals[3 * v], ls.normals[3 * v + 1], ls.normals[3 * v + 2], 1, 0, 0, 0, 1, 0});
}

// Writes to the instance's materials, not the base's, so it must be repeated for each model.
// meshCount must not exceed the number of meshes.
void LoaderMaterials(Model* model, int meshCount) {
    for (int m = 0; m < meshCount; ++m) {
        ModelMesh& mesh = model->meshes[m];
        ModelMaterial& material = *mesh.material;
        for (int i = 0; i < 4; ++i) material.diffuse[i] = material.ambient[i] = 1.0f;
        material.blendParam = 255;
        material.sphereTexture = -1;
        material.alphaFunction = 8;
        mesh.values.drawOpacity = 1.0f;
    }
}

// List and mesh both have 24 vertices, so each list vertex maps to its own normal record. Only the
// normals reach the frame; its positions stay the numbered ones from PositionOf.
SceneSpec CubeSpec() {
    SceneSpec spec;
    spec.meshes[0].vertexCount = 24;
    CubeList(spec.meshes[0].lists[0]);
    SameNormals(spec, spec.meshes[0].lists[0]);
    return spec;
}

// The cull mode and vertex colour switches are on the base and so affect every model of it, while
// the material and matrix belong to this model.
void DressLitCube(Model* model) {
    ModelMesh& mesh = model->meshes[0];
    mesh.base->cullMode = 1;
    mesh.base->useVertexDiffuseColour = mesh.base->useVertexSpecularColour = 0;
    ModelMaterial& material = *mesh.material;
    const float diffuse[4] = {0.35f, 0.3f, 0.2f, 1.0f}, ambient[4] = {0.2f, 0.25f, 0.3f, 1.0f};
    for (int k = 0; k < 4; ++k)
        material.diffuse[k] = diffuse[k], material.ambient[k] = ambient[k], material.specular[k] = 0.0f,
        material.emissive[k] = 0.0f;
    Matrix3x4F& world = model->frames[0].localToWorld;
    world = Matrix3x4F{};
    const double yaw = 0.6, pitch = 0.4;
    const double cy = std::cos(yaw), sny = std::sin(yaw), cp = std::cos(pitch), snp = std::sin(pitch);
    // Row-vector rotation about y then x, stored as columns of the rows.
    const double r[3][3] = {{cy, 0, -sny}, {sny * snp, cp, cy * snp}, {sny * cp, -snp, cy * cp}};
    // The indices are swapped on purpose: row i of r becomes column i of world, which leaves
    // column 3 for the translation. So -sin(0.6), about -0.565, from r[0][2] lands in m[2][0].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) world.m[j][i] = float(r[i][j]);
    world.m[0][3] = 0.2f, world.m[1][3] = -0.1f, world.m[2][3] = 0.0f;
}

// Read by column: bones (0, 0), (0, 1), (1, 2), (2, 3), (3, 3). Column 2 is half bone 1 and half
// bone 2.
const int StripFirstBone[5] = {0, 0, 1, 2, 3}, StripSecondBone[5] = {0, 1, 2, 3, 3};
const float StripShare[5] = {1.0f, 0.5f, 0.5f, 0.5f, 1.0f};

// Ten vertices and eight triangles; vertex 2 * col + row is the lower one of a column when row is
// 0.
SceneSpec FourBoneStrip() {
    SceneSpec spec;
    spec.boneCount = 4;
    spec.meshes[0].vertexCount = 10;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.type = MODEL_VERTEX_SKIN4;
    ls.vertexCount = 10;
    ls.boneCount = 4;
    ls.boneIndices = {0, 1, 2, 3};
    // A new list starts with indices 0, 1, 2, which would otherwise remain as an extra triangle.
    ls.indices.clear();
    for (int col = 0; col < 5; ++col) {
        const float share = StripShare[col];
        for (int row = 0; row < 2; ++row) {
            ls.positions.insert(ls.positions.end(), {-1.5f + 0.75f * float(col), row == 0 ? -0.25f : 0.25f, 0.0f});
            ls.normals.insert(ls.normals.end(), {0.0f, 0.0f, -1.0f});
            ls.blendIndices.insert(ls.blendIndices.end(),
                                   {uint8_t(StripFirstBone[col]), uint8_t(StripSecondBone[col]), 0, 0});
            // The two weights always add up to 1; in the end columns the second is 0, so its bone
            // has no effect.
            ls.blendWeights.insert(ls.blendWeights.end(), {share, share == 1.0f ? 0.0f : 1.0f - share, 0, 0});
        }
        // The last column has no neighbour to join. Column 1 starts at vertex 2 and gives
        // triangles 2, 3, 4 and 3, 5, 4.
        if (col < 4) {
            const auto v = uint16_t(2 * col);
            ls.indices.insert(ls.indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3),
                                                 uint16_t(v + 2)});
        }
    }
    return spec;
}

// Rewrites the matrices in place, which keeps the instances' bone pointers good; bones must hold
// at least four. Any pose but 0 bends.
void PoseStrip(std::vector<Matrix3x4F>& bones, int pose) {
    for (int b = 0; b < 4; ++b) {
        // Each angle is absolute and not added to the previous bone's: bone 3 turns 0.75 radians
        // about z and rises by 0.6.
        const double angle = pose == 0 ? 0.0 : 0.25 * b;
        Matrix3x4F& m = bones[size_t(b)];
        m = Matrix3x4F{};
        m.m[0][0] = float(std::cos(angle)), m.m[0][1] = float(-std::sin(angle));
        m.m[1][0] = float(std::sin(angle)), m.m[1][1] = float(std::cos(angle));
        m.m[2][2] = 1.0f;
        m.m[1][3] = pose == 0 ? 0.0f : 0.2f * float(b);
    }
}

SceneSpec TwoQuads() {
    SceneSpec spec;
    spec.meshes.assign(2, MeshSpec{});
    // Indexed by mesh: mesh 0 spans x from -1 to 0.5 at z = 1, mesh 1 from -0.5 to 1 at z = 0, so
    // they overlap between -0.5 and 0.5.
    const float left[2] = {-1.0f, -0.5f}, right[2] = {0.5f, 1.0f}, depth[2] = {1.0f, 0.0f};
    for (int m = 0; m < 2; ++m) {
        MeshSpec& ms = spec.meshes[size_t(m)];
        ms.vertexCount = 4;
        ListSpec& ls = ms.lists[0];
        ls.vertexCount = 4;
        ls.positions = {left[m], -0.5f, depth[m], right[m], -0.5f, depth[m], left[m], 0.5f, depth[m], right[m], 0.5f, depth[m]};
        ls.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        ls.indices = {0, 2, 1, 1, 2, 3};
    }
    return spec;
}

// Expects a model built from TwoQuads, as it indexes meshes 0 and 1 unchecked. The alpha
// components of the colours are left alone.
void PaintTwoQuads(Model* model) {
    for (int m = 0; m < 2; ++m) {
        ModelMesh& mesh = model->meshes[m];
        mesh.base->cullMode = 0;
        mesh.base->useVertexDiffuseColour = mesh.base->useVertexSpecularColour = 0;
        ModelMaterial& material = *mesh.material;
        for (int k = 0; k < 3; ++k) material.diffuse[k] = material.ambient[k] = material.specular[k] = 0.0f;
        material.emissive[0] = m == 0 ? 1.0f : 0.0f;
        material.emissive[1] = m == 0 ? 0.0f : 1.0f;
        material.emissive[2] = 0.0f;
    }
    ModelMaterial& glass = *model->meshes[1].material;
    glass.blendMode = 1;
    glass.blendParam = 128;
}

// Takes the corner from (0.4, 0.4) to (1.0, 0.9).
const float ShapeQuadDelta[3] = {0.6f, 0.5f, 0.0f};

// Call it once per scene: every call appends another record for vertex 3. The model must come from
// a spec with a shape, such as ShapeQuad, or shapes[0] does not exist.
void DressShapeQuad(Scene& scene, Model* model) {
    scene.AddShapeVertex(0, 3, ShapeQuadDelta);
    model->frames[0].shapes[0].mode = 1;
    model->frames[0].shapes[0].rate = 1.0f;
    ModelMesh& mesh = model->meshes[0];
    mesh.base->cullMode = 0;
    for (int k = 0; k < 3; ++k) mesh.material->emissive[k] = 0.7f;
}

SceneSpec ShapeQuad() {
    SceneSpec spec;
    spec.shapeCount = 1;
    // A nonzero value makes Make give the mesh a work array, here 24 floats for four vertices.
    spec.meshes[0].shape = 1;
    spec.meshes[0].vertexCount = 4;
    ListSpec& ls = spec.meshes[0].lists[0];
    ls.vertexCount = 4;
    ls.positions = {-0.8f, -0.6f, 0, 0.4f, -0.6f, 0, -0.8f, 0.4f, 0, 0.4f, 0.4f, 0};
    ls.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
    ls.indices = {0, 2, 1, 1, 2, 3};
    // Shape records name mesh vertices, whose positions come from the frame; without this copy the
    // frame would hold PositionOf's numbers in place of the quad.
    spec.positions = ls.positions;
    return spec;
}

}  // namespace ModelScene
