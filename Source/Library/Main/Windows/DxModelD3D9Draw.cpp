// The Direct3D 9 mesh draw: every selected triangle list of a mesh on the
// built-in model shaders from the device buffers, or on the fixed-function
// pipeline from its copy in system memory; then the toon outline pass.
#include "Source/Library/Main/Windows/DxModelD3D9.h"

#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

namespace VoDov {

using namespace Platform;

namespace {

// Three registers a matrix, from vertex register 94.
void UploadMatrices(const Matrix3x4F* const* matrices, int count) {
    float registers[ModelD3D9MaxBones][12];
    // Holds the copy inside the local array. 54 matrices of three registers fill 94 to 255, as 94
    // + 3 x 54 = 256, and matrices past that are dropped.
    if (count > ModelD3D9MaxBones) count = ModelD3D9MaxBones;
    // Each matrix is 48 bytes, three rows of four floats. The sources may lie apart in memory, so
    // they are packed together for a single upload.
    for (int i = 0; i < count; ++i) std::memcpy(registers[i], matrices[i]->m, 48);
    if (count > 0) G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, 94, registers, 3 * count, 0);
}

// Indices count from baseVertex, and `vertices` is the range they may reach from there. An empty
// draw neither reaches the device nor counts as a draw call.
void Draw(int baseVertex, int vertices, int firstIndex, int triangles) {
    if (triangles <= 0) return;
    D3D9_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, UINT(vertices), UINT(firstIndex), UINT(triangles));
    ++GraphicsDrawCallCount;
}

// The working state of one mesh draw, shared by the ordinary and outline passes. It owns nothing.
// Its methods follow mesh, frame, model, base and the mesh's material without testing them, so
// DrawModelMeshD3D9 has to check these first.
struct MeshDraw {
    ModelMesh* mesh;
    ModelFrame* frame;
    Model* model;
    ModelBase* base;
    UserDrawSetting* setting;
    int specular;
    // Remembers which stage set-up is in place, so that neighbouring lists on the same road do not
    // repeat it. Code that switches road must set up the stages and update this value together.
    int stageState;  // -1 none, 1 shaders, 0 fixed function

    // The list's device buffers with the shaders bound and the stream,
    // declaration, textures and index buffer in place; false sends it to
    // the processor.
    bool BindShaderRoad(ModelTriangleListBase& list, ModelTriangleList* own, int vertex, int alternativeVertex,
                        int pixel, int alternativePixel, int subVariant, bool outline) {
        // Entry 1 is the shared vertex buffer and entry 2 the shared index buffer. Both are tested
        // before any state is set, so a list that lacks one goes to the processor road with
        // nothing half bound.
        ModelVertexBuffer* record = list.vertexBuffer;
        if (record == nullptr || record->buffers[1] == nullptr || record->buffers[2] == nullptr) return false;
        if (G_D3D9_SetupModelShader(vertex, alternativeVertex, pixel, alternativePixel) == 0) return false;
        // Recovers the variant from the shader index. The passes add 320 for list type 1 and 640
        // for type 2, so vertex / 320 % 3 gives the type back: 7680 gives 24 % 3 = 0, 8000 gives 1
        // and 8320 gives 2.
        G_D3D9_State_SetVertexDeclaration(vertex / 160 % 2, vertex / 320 % 3, subVariant);
        // A list with its own shape buffer draws from that instead of the shared one, but not
        // under pack draw. DrawBound repeats this test to choose the base vertex, so the two must
        // stay the same.
        const bool shaped = own != nullptr && own->deviceBuffer != nullptr && base->packDraw == 0;
        void* buffer = shaped ? own->deviceBuffer : record->buffers[1];
        // The stride comes from the shared record even for a list's own buffer, so both must use
        // the same vertex layout.
        G_D3D9_State_SetVertexBuffer(static_cast<IDirect3DVertexBuffer9*>(static_cast<IUnknownLike*>(buffer)),
                                     uint32_t(record->stride));
        // OutlineStages records the stage state itself, whereas MV1_D3D9_SetupMeshTextures knows
        // nothing of it, so the ordinary branch has to record it by hand.
        if (outline) {
            if (stageState != 1) OutlineStages(1);
        } else if (stageState != 1) {
            MV1_D3D9_SetupMeshTextures(base, setting, mesh, 1, specular);
            stageState = 1;
        }
        G_D3D9_State_SetIndexBuffer(
            static_cast<IDirect3DIndexBuffer9*>(static_cast<IUnknownLike*>(record->buffers[2])));
        return true;
    }

    // Draws a bound list: one matrix set, or the pack-draw copies in chunks.
    void DrawBound(const ModelTriangleListBase& list, const ModelTriangleList* own, int firstIndex, int indexCount) {
        const bool shaped = own != nullptr && own->deviceBuffer != nullptr && base->packDraw == 0;
        // A list's own buffer begins at its first vertex, while in the shared buffer the list
        // begins at baseVertex. The same indices serve both because they count from the start of
        // the list.
        const int baseVertex = shaped ? 0 : list.baseVertex;
        const bool skinned = list.vertexType == MODEL_VERTEX_SKIN4 || list.vertexType == MODEL_VERTEX_SKIN8;
        // Without either table the matrices cannot be found, so nothing is drawn. The callers
        // still count the list as drawn and do not try the processor road.
        if (skinned && list.boneCount > 0 && (frame->boneMatrices == nullptr || list.boneIndices == nullptr)) return;
        if (base->packDraw != 0) {
            const int limit = list.packCopies;
            // A limit of zero would keep the chunk loop below from ever advancing, so it is
            // refused here along with the missing tables the loop would read.
            if (limit <= 0 || model->queuedCopyMatrices == nullptr || model->frames == nullptr ||
                (skinned && model->matrices == nullptr))
                return;
            // The frame's index is its distance from the start of the model's frame array, so
            // `frame` must be an element of that array.
            const int frameIndex = static_cast<int>(frame - model->frames);
            const Matrix3x4F* matrices[ModelD3D9MaxBones];
            for (int first = 0; first < model->queuedCopyCount; first += limit) {
                // The last chunk takes what is left: ten queued copies with a limit of four are
                // drawn as 4, 4 and 2.
                const int copies = model->queuedCopyCount - first < limit ? model->queuedCopyCount - first : limit;
                int count = 0;
                for (int c = 0; c < copies && count < ModelD3D9MaxBones; ++c) {
                    const Matrix3x4F* block =
                        model->queuedCopyMatrices + static_cast<size_t>(first + c) * base->matricesPerCopy;
                    if (!skinned) {
                        // A rigid list needs one matrix for each copy, namely that of its own
                        // frame inside the copy's block.
                        matrices[count++] = block + base->firstFrameMatrix + frameIndex;
                        continue;
                    }
                    // The frame's bone pointers lead into model->matrices, and their offset there
                    // is reused inside the copy's block. With 20 matrices per copy, a bone at
                    // offset 7 is read for copy 2 from queued matrix 47. Copy c's bones start at
                    // matrix c x boneCount, the order the vertices' raised bone indices rely on.
                    for (int j = 0; j < list.boneCount && count < ModelD3D9MaxBones; ++j)
                        matrices[count++] = block + (frame->boneMatrices[list.boneIndices[j]] - model->matrices);
                }
                UploadMatrices(matrices, count);
                // The buffers hold the copies one after another, so a chunk is one draw with both
                // counts multiplied: 36 indices and 3 copies make 12 x 3 = 36 triangles. A short
                // last chunk uses only the leading copies.
                Draw(baseVertex, list.vertexCount * copies, firstIndex, indexCount / 3 * copies);
            }
            return;
        }
        if (skinned) {
            const Matrix3x4F* matrices[ModelD3D9MaxBones];
            const int count = list.boneCount < ModelD3D9MaxBones ? list.boneCount : ModelD3D9MaxBones;
            // Vertices number bones within their list, and boneIndices turns that number into a
            // place in the frame's bone table. The upload must therefore keep the list's order.
            for (int j = 0; j < count; ++j) matrices[j] = frame->boneMatrices[list.boneIndices[j]];
            UploadMatrices(matrices, count);
        } else {
            // A rigid list needs only its frame's matrix, which goes straight into registers 94 to
            // 96.
            G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, 94, frame->localToWorld.m, 3, 0);
        }
        Draw(baseVertex, list.vertexCount, firstIndex, indexCount / 3);
    }

    // The world matrix of the processor road: the frame's for rigid lists,
    // the identity (once) for skinned ones.
    void ProcessorWorld(const ModelTriangleListBase& list) {
        // A rigid list overwrites the world matrix, so it clears the flag. For the lists skinned,
        // skinned, rigid, skinned the calls set the identity, nothing, the frame's matrix and the
        // identity again. The flag is global and so carries over from one mesh to the next.
        if (list.vertexType == MODEL_VERTEX_RIGID) {
            Matrix4x4F world;
            ConvertMatrix3x4FToMatrix4x4F(&world, &frame->localToWorld);
            SetWorldMatrixDirect(&world);
            ModelD3D9IdentityWorldSet = 0;
        } else if (ModelD3D9IdentityWorldSet == 0) {
            Matrix4x4F identity{};
            for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
            SetWorldMatrixDirect(&identity);
            ModelD3D9IdentityWorldSet = 1;
        }
    }

    // Drawing from user memory takes vertices and indices from pointers and here runs without
    // shaders. Direct3D 9 itself leaves stream 0 and the index buffer unset after such a draw, so
    // a later list on the shader road has to bind both again, as BindShaderRoad does for each
    // list.
    void UnbindForProcessor(uint32_t fvf) {
        G_D3D9_State_SetVertexShader(nullptr, 0);
        G_D3D9_State_SetPixelShader(nullptr, 0);
        G_D3D9_State_SetIndexBuffer(nullptr);
        G_D3D9_State_SetVertexBuffer(nullptr, 0);
        G_D3D9_State_SetFVF(fvf);
    }

    // The toon materials' lighting runs on the processor on this road.
    int ToonType() const {
        // Types 1 and 2 are passed on to the lighting as they are. Any other type, or a mesh
        // without a base material, gives 0 and skips that lighting.
        const ModelMaterialBase* material = mesh->material->base;
        const int type = material != nullptr ? material->type : 0;
        return type == 1 || type == 2 ? type : 0;
    }

    // The frame's matrix in the device's 4 x 4 form.
    Matrix4x4F FrameWorld() const {
        Matrix4x4F world;
        ConvertMatrix3x4FToMatrix4x4F(&world, &frame->localToWorld);
        return world;
    }

    // Fills the list's system-memory copy for this mesh and draws it at once. The order matters:
    // positions are placed first, lighting then works on them, and the draw comes last. The copy
    // belongs to the base list, so the next mesh that uses the list may overwrite it; the draw
    // call has read the data by the time it returns.
    void ProcessorRoad(ModelTriangleListBase& list, const ModelTriangleList* own) {
        if (stageState != 0) {
            MV1_D3D9_SetupMeshTextures(base, setting, mesh, 0, specular);
            stageState = 0;
        }
        G_D3D9_State_ResetVertexShader(0);
        G_D3D9_State_ResetPixelShader(0);
        // A list whose copy cannot be made is not drawn.
        if (!MV1_D3D9_SetupSystemMemoryVertices(&list)) return;
        const int stride = ModelD3D9SystemMemoryStride(list);
        auto* copy = static_cast<uint8_t*>(ModelD3D9SystemMemoryVertices(list));
        // Reverses the stride formula (sets + 4) x 16 to get the number of sets: a stride of 96
        // gives 96 / 16 - 4 = 2. A vertex format of 0 means the fixed-function pipeline cannot
        // take the layout, and the list is left out.
        const uint32_t fvf = ModelD3D9FixedFunctionFvf(stride / 16 - 4);
        if (fvf == 0) return;
        ProcessorWorld(list);
        // This road needs the shape result in system memory. A shape buffer on the device does not
        // count here.
        const bool shaped = mesh->base->shape != 0 && own != nullptr && own->systemMemory != nullptr;
        const int toon = ToonType();
        if (list.vertexType == MODEL_VERTEX_RIGID) {
            if (shaped)
                MV1_D3D9_CopyShapePositions(static_cast<const uint8_t*>(own->systemMemory), list.vertexCount, copy,
                                            stride);
            if (toon != 0) {
                // Rigid vertices stay in the frame's space and the device moves them, so the
                // lighting needs the world matrix. Skinned vertices are already in world space, so
                // the call in the other branch passes null.
                const Matrix4x4F world = FrameWorld();
                MV1_D3D9_LightToonTriangleList(*mesh, list, copy, stride,
                                               ModelD3D9AxesNeedRenormalise(world) ? 1 : 0, &world);
            }
        } else {
            // Skinned into world space: the device draws it with the
            // identity. Without its source or bone table there is nothing
            // to place it with, and it is not drawn.
            if (frame->boneMatrices == nullptr) return;
            // Shaped positions replace the list's records as the skinning source, so the shape is
            // applied before the bones.
            const auto* source = shaped ? static_cast<const uint8_t*>(own->systemMemory) : list.vertexRecords;
            if (MV1_D3D9_SkinTriangleListOfFrame(list, *frame, source, copy, stride) != 0) return;
            if (toon != 0) {
                const int tableCount =
                    frame->boneMatrices != nullptr && frame->base != nullptr ? frame->base->usedBoneCount : 0;
                const bool renormalise = ModelD3D9SkinnedListNeedsRenormalise(list, frame->boneMatrices, tableCount);
                MV1_D3D9_LightToonTriangleList(*mesh, list, copy, stride, renormalise ? 1 : 0, nullptr);
            }
        }
        // Tested before unbinding, so a list without a whole triangle leaves the device's shaders
        // and buffers alone.
        if (list.indexCount / 3 <= 0 || list.indices == nullptr) return;
        UnbindForProcessor(fvf);
        D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(list.vertexCount), UINT(list.indexCount / 3),
                                    list.indices, D3DFMT_INDEX16, copy, UINT(stride));
        ++GraphicsDrawCallCount;
    }

    // Offers each selected list to the shader road first and falls back to the processor road when
    // that refuses. `only` below 0 selects all lists. V, P, V2 and P2 are the shader indices for a
    // rigid list.
    void OrdinaryPass(int only, int V, int P, int V2, int P2) {
        const ModelMeshBase& meshBase = *mesh->base;
        for (int i = 0; i < meshBase.triangleListCount; ++i) {
            if (only >= 0 && i != only) continue;
            ModelTriangleListBase& list = meshBase.triangleLists[i];
            ModelTriangleList* own = mesh->triangleLists != nullptr ? &mesh->triangleLists[i] : nullptr;
            // Under pack draw a rigid list is drawn as type 1, because its vertices need bone
            // indices to pick the matrix of their copy.
            const int type = list.vertexType == MODEL_VERTEX_RIGID && base->packDraw != 0 ? 1 : list.vertexType;
            bool drawn = false;
            if (type >= MODEL_VERTEX_RIGID && type <= MODEL_VERTEX_SKIN8) {
                // Shader variants lie at fixed steps by list type: type 2 uses V + 640 and V2 +
                // 16. A type outside the range has no variant and goes to the processor.
                const int vertex = V + (type == 1 ? 320 : type == 2 ? 640 : 0);
                const int alternative = V2 + (type == 1 ? 8 : type == 2 ? 16 : 0);
                if (BindShaderRoad(list, own, vertex, alternative, P, P2, 2, false)) {
                    DrawBound(list, own, list.firstIndex, list.indexCount);
                    drawn = true;
                }
            }
            if (!drawn) ProcessorRoad(list, own);
        }
    }

    // ---- the outline

    void OutlineStages(int shaderForm) {
        // The white texture is made on first need. The scene is then begun if it is not open,
        // since the draws that follow must lie inside one.
        if (GetModelWhiteTexture() == -1) {
            CreateModelDefaultTextures();
            G_D3D9_BeginSceneIfNeeded();
        }
        const int white = GetModelWhiteTexture();
        UserDrawSetting& s = *setting;
        stageState = shaderForm;
        if (shaderForm != 0) {
            s.StageCount = 3;
            s.Stages[0].Texture = white > 0 ? white : 0;
            s.Stages[0].TexCoordIndex = 0;
            G_D3D9_State_SetUserDrawSetting(&s, 1, 1, 1);
            G_D3D9_State_ResetTexCoordIndex();
            return;
        }
        // Fills one stage record. A graph of -1 or 0 is stored as 0, meaning no texture, and the
        // result stays in the current register.
        auto put = [&](int n, int graph, int coord, int cop, int c1, int c2, int aop, int a1, int a2) {
            TextureStageRecord& r = s.Stages[n];
            r.Texture = graph > 0 ? graph : 0;
            r.TexCoordIndex = coord;
            r.ResultToTemp = 0;
            r.ColorOp = int16_t(cop), r.ColorArg1 = int16_t(c1), r.ColorArg2 = int16_t(c2);
            r.AlphaOp = int16_t(aop), r.AlphaArg1 = int16_t(a1), r.AlphaArg2 = int16_t(a2);
        };
        constexpr int DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TFA = D3DTA_TFACTOR;
        // White times the vertex colour is the vertex colour, so this stage passes the outline
        // colour on unchanged.
        put(0, white, 0, D3DTOP_MODULATE, TEX, DIF, D3DTOP_MODULATE, TEX, DIF);
        int n = 1;
        // A factor of -1 is 0xFFFFFFFF, opaque white. Multiplying by it changes nothing, so the
        // extra stage is left out.
        if (s.TextureFactor != -1) {
            const int mode = mesh->blendMode != -1 ? mesh->blendMode : mesh->material->blendMode;
            // Mode 11 multiplies the target by the source colour, where alpha has no effect. The
            // colour is therefore faded towards the factor's white as opacity falls, and white
            // leaves the target unchanged. Other modes scale the alpha instead.
            if (mode == 11) put(n, 0, -1, D3DTOP_BLENDFACTORALPHA, CUR, TFA, D3DTOP_SELECTARG1, CUR, DIF);
            else put(n, 0, -1, D3DTOP_SELECTARG1, CUR, DIF, D3DTOP_MODULATE, CUR, TFA);
            ++n;
        }
        // A disabled stage ends the chain and is counted too, so StageCount is 2 without the
        // factor stage and 3 with it.
        put(n, 0, -1, D3DTOP_DISABLE, TEX, DIF, D3DTOP_DISABLE, TEX, DIF);
        s.StageCount = n + 1;
        G_D3D9_State_SetUserDrawSetting(&s, 0, 1, 1);
    }

    void OutlineMaterial(float width) {
        const ModelMaterial& material = *mesh->material;
        D3DMATERIAL9 m{};
        m.Diffuse = {material.outlineColour[0], material.outlineColour[1], material.outlineColour[2], 1.0f};
        GraphicsDrawState.materialChanged = 1;
        GraphicsDrawState.changed = 1;
        D3D9Draw.PrepareNeeded = 1;
        G_D3D9_State_SetMaterial(&m);
        const float c42[4] = {width, width, width, width};
        G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 2, 42, c42, 1, 0);
        G_D3D9_State_SetCullMode(2);
        SetAddedDrawColor(material.addedColour[0], material.addedColour[1], material.addedColour[2]);
        UserDrawSetting& s = *setting;
        s.AlphaTestEnable = material.alphaTest;
        s.AlphaFunc = material.alphaFunction;
        s.AlphaRef = material.alphaReference;
        // A mesh value of -1 means the mesh has none of its own, and the material's is used. The
        // blend mode follows the same rule.
        const int param = mesh->blendParam != -1 ? mesh->blendParam : material.blendParam;
        const double product = double(float(param) * mesh->values.drawOpacity);
        // Converting a double outside the integer's range is undefined, so such values become 0.
        // NaN fails both comparisons and becomes 0 as well.
        const int64_t value = product >= -2147483648.0 && product <= 2147483647.0 ? int64_t(product) : 0;
        // Opacity goes into the top byte over a white colour: a parameter of 200 at opacity 0.5
        // gives 100, so 0x64FFFFFF. Going through an unsigned type keeps the shift well defined
        // for negative values; bits above the low eight are lost.
        s.TextureFactor = int32_t(uint32_t(value) << 24 | 0xFFFFFFu);
        const int mode = mesh->blendMode != -1 ? mesh->blendMode : material.blendMode;
        auto blend = [&](int src, int dest) {
            s.BlendEnable = 1;
            s.SrcBlend = src, s.DestBlend = dest, s.BlendOp = D3DBLENDOP_ADD;
        };
        switch (mode) {
            case 0: {
                const D3D9BlendRow& off = D3D9BlendTable[0];
                s.BlendEnable = 0;
                s.SrcBlend = off.Source, s.DestBlend = off.Dest, s.BlendOp = off.Op;
                break;
            }
            case 1:
            case 10: blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
            case 2: blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE); break;
            case 4:
            case 11: blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR); break;
            default: break;  // as the ordinary pass left it
        }
        // Only a starting value: both forms of OutlineStages write their own count before the
        // setting reaches the device.
        s.StageCount = 1;
        G_D3D9_State_SetSpecularEnable(0);
        G_D3D9_State_SetLighting(0);
    }

    // Builds the outline from the list's system-memory copy as it stands. Nothing is shaped or
    // skinned here, so the outline follows whatever last filled that copy. The world matrix is
    // chosen as in ProcessorRoad to match the space of those positions.
    void OutlineProcessorRoad(ModelTriangleListBase& list, float width) {
        ProcessorWorld(list);
        if (stageState != 0) OutlineStages(0);
        G_D3D9_State_ResetVertexShader(0);
        G_D3D9_State_ResetPixelShader(0);
        if (!MV1_D3D9_SetupSystemMemoryVertices(&list) || !MV1_D3D9_SetupOutlineVertices(&list)) return;
        if (list.outlineIndices == nullptr) return;
        const int stride = ModelD3D9SystemMemoryStride(list);
        const auto* copy = static_cast<const uint8_t*>(ModelD3D9SystemMemoryVertices(list));
        auto* out = static_cast<uint8_t*>(ModelD3D9OutlineVertices(list));
        MV1_D3D9_MakeOutlineVertices(copy, stride, list.vertexCount, width, mesh->material->outlineColour, out);
        // Format 0x42 is a position and a diffuse colour, 12 + 4 bytes, which matches the stride
        // of 16 in the draw below.
        UnbindForProcessor(0x42);
        D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(list.vertexCount), UINT(list.outlineIndexCount / 3),
                                    list.outlineIndices, D3DFMT_INDEX16, out, 16);
        ++GraphicsDrawCallCount;
    }

    void OutlinePass(int only) {
        const ModelMaterial& material = *mesh->material;
        const int type = mesh->base->material != nullptr ? mesh->base->material->type : 0;
        // Outlines belong to the toon types 1 and 2 and are not drawn into a shadow map. This
        // return comes before any state is changed, so lighting needs no restoring.
        if (model->outlineOff != 0 || (type != 1 && type != 2) || ShadowMapIsDrawTarget != 0) return;
        if (material.outlineWidth > 1e-6f || material.outlineMinWidth > 1e-6f) {
            // The width one screen unit takes at the frame's origin, along
            // the camera's right axis.
            const Matrix3x4F& world = frame->localToWorld;
            const double px = world.m[0][3], py = world.m[1][3], pz = world.m[2][3];
            const Matrix4x4D& view = GraphicsMatrices.view;
            const double w = material.outlineWidth;
            const Vector3D s1 = WorldToScreenPosition(px, py, pz);
            // The first column of the view matrix is the camera's right axis in world space, so
            // this point lies outlineWidth to the side of the origin at the same depth.
            const Vector3D s2 = WorldToScreenPosition(px + w * view.m[0][0], py + w * view.m[1][0],
                                                      pz + w * view.m[2][0]);
            // The screen distance the outline width covers: projected x values of 400 and 412 give
            // 12. It is measured once, at the frame's origin, and the resulting width serves every
            // list of the mesh.
            const double d = std::fabs(s1.x - s2.x);
            const float width =
                float(ModelD3D9OutlineScreenWidth(material.outlineWidth, material.outlineMinWidth, d));
            const int fog = D3D9State.FogEnable != 0 ? D3D9State.FogVertexMode : 0;
            // Each fog mode is a step of 40: mode 2 gives (192 + 2) x 40 = 7760. The step for the
            // list type is added in the loop.
            const int outlineVertex = (192 + fog) * 40;
            // Must run before the first list, because OutlineStages sends the setting filled here
            // to the device.
            OutlineMaterial(width);
            // Values 0 and 1 would still stand for the ordinary pass's textures. Resetting makes
            // the first list on either road install the outline stages.
            stageState = -1;
            const ModelMeshBase& meshBase = *mesh->base;
            for (int i = 0; i < meshBase.triangleListCount; ++i) {
                if (only >= 0 && i != only) continue;
                ModelTriangleListBase& list = meshBase.triangleLists[i];
                if (list.outlineIndexCount == 0) continue;
                ModelTriangleList* own = mesh->triangleLists != nullptr ? &mesh->triangleLists[i] : nullptr;
                const bool pack = base->packDraw != 0;
                const int listType = list.vertexType == MODEL_VERTEX_RIGID && pack ? 1 : list.vertexType;
                bool drawn = false;
                if (listType >= 0 && listType <= 2) {
                    const int vertex = outlineVertex + (listType == 1 ? 320 : listType == 2 ? 640 : 0);
                    const int alternative = listType == 1 ? 8 : listType == 2 ? 16 : 0;
                    if (BindShaderRoad(list, own, vertex, alternative, 0, 0, 1, true)) {
                        // The outline reuses the vertices of the ordinary draw and differs only in
                        // its range of the shared index buffer.
                        DrawBound(list, own, list.firstOutlineIndex, list.outlineIndexCount);
                        drawn = true;
                    }
                }
                if (!drawn) OutlineProcessorRoad(list, width);
            }
        }
        // Undoes the lighting switch made by OutlineMaterial. It stands outside the width test, so
        // it also runs for a toon mesh whose outline is too thin to draw.
        G_D3D9_State_SetLighting(GraphicsDrawState.lightingDisabled == 0 ? 1 : 0);
    }
};

}  // namespace

int DrawModelMeshD3D9(ModelMesh* mesh, int triangleList) {
    if (HasGraphicsDeviceOnBackEnd() == 0) return 0;
    // These are the pointers MeshDraw follows without testing, so a mesh that lacks one is skipped
    // here.
    if (mesh == nullptr || mesh->base == nullptr || mesh->material == nullptr || mesh->frame == nullptr ||
        mesh->frame->model == nullptr || mesh->frame->model->base == nullptr)
        return 0;
    // Local copies, because the material set-up adjusts the indices through pointers and the
    // shared ones must stay as they are for the next mesh.
    int V = D3D9ModelShaderIndex.Vertex, P = D3D9ModelShaderIndex.Pixel;
    int V2 = D3D9ModelShaderIndex.AlternativeVertex, P2 = D3D9ModelShaderIndex.AlternativePixel;
    UserDrawSetting setting;
    ModelD3D9InitDrawSetting(&setting);
    int specular = 0;
    // A fully transparent material ends the draw here, before both passes, so such a mesh gets no
    // outline either.
    if (!MV1_D3D9_SetupMeshMaterial(&V, &P, &V2, &P2, &setting, mesh, &specular)) return 0;
    MeshDraw draw{mesh, mesh->frame, mesh->frame->model, mesh->frame->model->base, &setting, specular, -1};
    if (draw.model->outlineOnly == 0) draw.OrdinaryPass(triangleList, V, P, V2, P2);
    // The outline comes second because it rewrites the shared setting, and for blend modes it does
    // not handle it keeps the blend values already there.
    draw.OutlinePass(triangleList);
    return 0;
}

}  // namespace VoDov
