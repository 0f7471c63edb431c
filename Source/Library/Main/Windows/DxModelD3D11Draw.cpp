/*
 * Draws one model mesh with Direct3D 11. The mesh draw first sends the material, which may call
 * the whole draw off, then the textures, and then walks the triangle lists: each list gets its
 * shaders, buffers and matrices just before its indexed draw. Shaders come from tables whose entry
 * number is built from the material, fog, lights and vertex type, and their device objects are
 * made on first use and kept in D3D11Shaders. Material types 1 and 2 can get a second pass over
 * the outline indices, which reuses what the first pass left in MaterialExtension and in the
 * skinned vertex buffers. Flags in the graphics core's state are raised along the way so that its
 * next draw sends its own material and texture transform again.
 */
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"

#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"

namespace VoDov {

using Platform::ID3D11Buffer;
using Platform::ID3D11PixelShader;
using Platform::ID3D11ShaderResourceView;
using Platform::ID3D11VertexShader;

// Each range ends before the start of the next group, so the test relies on group starts that rise
// with the group number.
bool IsModelVertexShaderEntry(int entry) {
    // Groups 2 and 7-11 hold vertex shaders.
    return (entry >= ModelShaderGroupOf(2) && entry < ModelShaderGroupOf(3)) ||
           (entry >= ModelShaderGroupOf(7) && entry < ModelShaderGroupOf(12));
}

// ---- shader choice

namespace {

// Copies the bytes rather than casting the pointer, so the source needs no alignment and no
// aliasing rule is broken.
int32_t Word(const uint8_t* bytes) {
    int32_t v;
    std::memcpy(&v, bytes, 4);
    return v;
}

// Turns away negative entries, but the upper end is the caller's duty: the entry must lie within
// the model table.
bool HasCode(int entry) { return entry >= 0 && D3D11ShaderCodes.model[entry].code != nullptr; }

// The graphics core's shadow-map target, or the back end's own mark of it.
bool DrawingIntoShadowMap() { return ShadowMapIsDrawTarget != 0 || D3D11DrawingShadowMap != 0; }

}  // namespace

// Works as a chain of early returns, so the order of the tests is the priority: outline, shadow
// map, material types 3 to 8, lighting off, then the lit families. An entry is a group start plus
// an index whose digits are the feature numbers, the lowest first; a digit beyond its range would
// spill into the next and pick another shader. It makes no device object and changes no state. The
// mesh must not be null, while its material and base may be.
ModelShaderChoice ChooseModelShaders(const ModelMesh* mesh, int vertexType, int outline, int activeLights) {
    ModelShaderChoice c = {-1, -1, 0, 0, 0, 0};
    const D3D11DeviceStateData& S = D3D11DeviceState;
    const ModelMaterial* material = mesh->material;
    const ModelMaterialBase* materialBase = mesh->base != nullptr ? mesh->base->material : nullptr;
    // Function 5 counts as no test here, although MV1_D3D11_ShaderSetup still sends the reference
    // value for it.
    const int A = material != nullptr && material->alphaTest != 0 && material->alphaFunction != 5 ? 1 : 0;
    c.alphaTerm = A;
    // A free-bone list is skinned on the processor and draws as a rigid one.
    const int T = vertexType == MODEL_VERTEX_SKIN_FREE ? 0 : (vertexType >= 0 && vertexType <= 2 ? vertexType : 0);
    // This digit also picks the input layout, so it has to agree with the bump format in which the
    // list's vertices were written.
    const int B = materialBase != nullptr && materialBase->normalMapLayerCount > 0 ? 1 : 0;
    // Keeps F within 0 to 3, as the index formulas give it four places.
    int F = S.fogEnable != 0 ? S.fogMode : 0;
    if (F < 0 || F > 3) F = 0;
    const int Sh = GraphicsDrawState.shadowMapCount > 0 ? 1 : 0;
    const int M = materialBase != nullptr ? materialBase->type : 0;
    const int d = material != nullptr && material->diffuseGradationBlend == 2 ? 1 : 0;
    const int s = material != nullptr && material->specularGradationBlend == 1 ? 1 : 0;
    int h = 0;
    // The shader tables number the blends the other way round from the material: blend 1 becomes
    // digit 2 and blend 2 becomes digit 1. A negative texture leaves 0, no sphere map.
    if (material != nullptr && material->sphereTexture >= 0)
        h = material->sphereBlend == 1 ? 2 : material->sphereBlend == 2 ? 1 : 0;
    // 0 means no second layer, so the blend is moved up by one. The lit formulas multiply the next
    // digit by 5, which leaves room for L from 0 to 4 and so for blends up to 3.
    const int L = material != nullptr && material->diffuseLayerCount >= 2 ? material->secondLayerBlend + 1 : 0;
    c.layoutBump = B;
    c.layoutType = T;
    const bool shadowTarget = DrawingIntoShadowMap();
    const auto vertex = [](int group, int index) { return ModelShaderGroupOf(group) + index; };

    // Example for a four-bone list with a normal map: B = 1 and T = 1 give index 1 + 2 * 1 = 3 in
    // group 7, or with fog mode 2 index 2 + 4 * 3 = 14 in group 8.
    if (outline != 0) {
        if (shadowTarget) {
            c.vertexEntry = vertex(7, B + 2 * T);
            c.pixelEntry = vertex(13, A);
        } else {
            c.vertexEntry = vertex(8, F + 4 * (B + 2 * T));
            c.pixelEntry = vertex(13, 10 + A);
        }
        return c;
    }
    if (shadowTarget) {
        c.vertexEntry = vertex(9, B + 2 * T);
        c.pixelEntry = M == 1 ? vertex(12, A + 2 * d) : M == 2 ? vertex(12, 12 + A + 4 * h) : vertex(13, A);
        return c;
    }
    // These types are settled before lighting is looked at, and their vertex index leaves the fog
    // digit at 0. Type 5 with the alpha term takes pixel index 1 + 2 * 5 = 11.
    if (M >= 3 && M <= 8) {
        c.vertexEntry = vertex(10, 4 * (B + 2 * T));
        c.pixelEntry = vertex(6, A + 2 * M);
        return c;
    }
    if (S.lighting == 0) {
        c.vertexEntry = vertex(10, F + 4 * (B + 2 * T));
        c.pixelEntry = M == 1 ? vertex(13, 2 + A + 2 * d) : M == 2 ? vertex(13, 6 + A) : vertex(13, 10 + A + 2 * L);
        return c;
    }
    // Lighting on: the light slots that are on and their types.
    int types[6] = {}, N = 0;
    // N counts the lights that are on in all six slots, while types keeps each at its own slot, so
    // a gap stays 0. A light of unknown type is stored as 0 too but still counts in N.
    for (int i = 0; i < 6; ++i) {
        if (S.lightEnable[i] == 0) continue;
        const int type = Word(S.lights[i]);
        types[i] = type >= 1 && type <= 3 ? type : 0;
        ++N;
    }
    // Folds the four type values into three for the smaller pixel table: 3 becomes 2, 1 and 2
    // become 1, and 0 stays 0.
    const auto kind = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
    // Shaders for more than three lights are taken when both of the pair have code; otherwise
    // control falls through to the three-light family below. Example with four lights, a normal
    // map, the alpha term, material type 0, no second layer and no shadow map: the pixel index is
    // 1 + 2 * (3 + 6 * 1) = 19.
    if (activeLights > 3 && N >= 1) {
        const int n = N < 6 ? N : 6;
        const int vs = vertex(2, F + 4 * (B + 2 * (T + 3 * Sh)));
        int ps = M == 1   ? vertex(3, A + 2 * ((n - 1) + 6 * (B + 2 * (s + 2 * (d + 2 * Sh)))))
                 : M == 2 ? vertex(4, A + 2 * ((n - 1) + 6 * (h + 3 * Sh)))
                          : vertex(5, A + 2 * ((n - 1) + 6 * (B + 2 * (L + 5 * Sh))));
        if (HasCode(vs) && HasCode(ps)) {
            c.vertexEntry = vs;
            c.pixelEntry = ps;
            c.family = 1;
            return c;
        }
    }
    // The tables hold the types of the first three slots sorted from
    // directional down, as the light refresh places them.
    int C20 = D3D11ShaderCodes.threeLightIndex[types[2] + 4 * (types[1] + 4 * types[0])];
    // Both lookups read the slots as digits with slot 0 highest, in base 4 for the vertex table
    // and base 3 for the pixel table. Types 3, 1, 0 give 4 * (1 + 4 * 3) = 52 in the first and 3 *
    // (1 + 3 * 2) = 21 in the second.
    int C10 = D3D11ShaderCodes.reducedLightIndex[kind(types[2]) + 3 * (kind(types[1]) + 3 * kind(types[0]))];
    // Table values outside the range fall back to 0, since the formulas below leave 20 places for
    // C20 and 10 for C10.
    if (C20 < 0 || C20 > 19) C20 = 0;
    if (C10 < 0 || C10 > 9) C10 = 0;
    // Example: C20 = 5, fog mode 1, no normal map, four-bone vertices and no shadow map give 5 +
    // 20 * (1 + 4 * 2) = 185.
    c.vertexEntry = vertex(11, C20 + 20 * (F + 4 * (B + 2 * (T + 3 * Sh))));
    c.pixelEntry = M == 1   ? vertex(14, A + 2 * (C10 + 10 * (B + 2 * (s + 2 * (d + 2 * Sh)))))
                   : M == 2 ? vertex(15, A + 2 * (C10 + 10 * (h + 3 * Sh)))
                            : vertex(16, A + 2 * (C10 + 10 * (B + 2 * (L + 5 * Sh))));
    c.family = 2;
    return c;
}

// Returns 1 when the shaders and layout were handed to the state layer, and 0 when the list cannot
// be drawn; DrawLists then skips that list and goes on with the next. The code tables are unpacked
// on the first call that needs them.
int MV1_D3D11_ShaderSetup(const ModelMesh* mesh, int vertexType, int outline) {
    if (D3D11ShaderCodes.unpackedModel == 0 && UnpackModelShaderCode() == 0) return 0;
    const ModelMaterial* material = mesh->material;
    // -1 is sent when the material has no alpha test, so the reference of an earlier mesh does not
    // stay in force.
    if (material != nullptr && material->alphaTest != 0)
        G_D3D11_State_SetAlphaTestRef(material->alphaReference);
    else
        G_D3D11_State_SetAlphaTestRef(-1);
    const ModelShaderChoice c = ChooseModelShaders(mesh, vertexType, outline, GetLightTableView().activeCount);
    if (c.vertexEntry < 0 || c.pixelEntry < 0) return 0;
    D3D11StandardShaderObjects& o = D3D11Shaders;
    const D3D11ShaderCode& vsCode = D3D11ShaderCodes.model[c.vertexEntry];
    // The object is stored after creation succeeds, so a failed entry stays null and is tried
    // again at the next draw that picks it.
    if (o.model[c.vertexEntry] == nullptr) {
        ID3D11VertexShader* made = nullptr;
        if (vsCode.code == nullptr ||
            D3D11_CreateVertexShader(vsCode.code, size_t(vsCode.size), nullptr, &made) != Platform::S_OK) {
            LogFormatWide(c.family == 1 ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１"
                                      : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２");
            return 0;
        }
        o.model[c.vertexEntry] = made;
    }
    // One table holds both kinds of shader. The cast is right because ChooseModelShaders takes
    // vertex entries from groups 2 and 7 to 11 and pixel entries from other groups.
    G_D3D11_State_SetVertexShader(static_cast<ID3D11VertexShader*>(o.model[c.vertexEntry]), 0);
    // A geometry shader left by another draw would otherwise stay in the pipeline and be run on
    // the model's triangles.
    if (D3D11DeviceState.geometryShader != nullptr) G_D3D11_State_ResetGeometryShader();
    const D3D11ShaderCode& psCode = D3D11ShaderCodes.model[c.pixelEntry];
    if (o.model[c.pixelEntry] == nullptr) {
        ID3D11PixelShader* made = nullptr;
        if (psCode.code == nullptr ||
            D3D11_CreatePixelShader(psCode.code, size_t(psCode.size), nullptr, &made) != Platform::S_OK) {
            LogFormatWide(c.family == 1 ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１"
                                      : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２");
            return 0;
        }
        o.model[c.pixelEntry] = made;
    }
    G_D3D11_State_SetPixelShader(static_cast<ID3D11PixelShader*>(o.model[c.pixelEntry]), 0);
    if (o.modelLayouts[c.layoutBump][c.layoutType] == nullptr)
        Graphics_D3D11_InputLayout_Model_Create(c.layoutBump, c.layoutType);
    G_D3D11_State_SetInputLayout(o.modelLayouts[c.layoutBump][c.layoutType]);
    return 1;
}

// ---- materials

namespace {

// The draw settings have no alpha-write switch of their own: destination
// alpha is written as by every other draw.
constexpr int AlphaWrite = 0;

// Shared by the ordinary and the outline pass, so both blend alike. In the mesh's own blend
// settings -1 means "use the material's".
void ApplyFactorAddedAndBlend(const ModelMesh* mesh) {
    const ModelMaterial* material = mesh->material;
    const int param = mesh->blendParam != -1 ? mesh->blendParam : material->blendParam;
    // The blend parameter (0 to 255) and the mesh's opacity become one alpha factor: 128 at
    // opacity 0.5 gives 128 * 0.5 / 255, about 0.25.
    const float factor[4] = {1.0f, 1.0f, 1.0f, float(param) * mesh->values.drawOpacity / 255.0f};
    G_D3D11_State_SetBlendFactorColor(factor);
    SetAddedDrawColor(material->addedColour[0], material->addedColour[1], material->addedColour[2]);
    int mode = mesh->blendMode != -1 ? mesh->blendMode : material->blendMode;
    // Depth drawn into a shadow map must not depend on the mesh's blend mode, so mode 0 replaces
    // it there.
    if (DrawingIntoShadowMap()) mode = 0;
    const bool premultiplied = mesh->frame != nullptr && mesh->frame->model != nullptr &&
                               mesh->frame->model->multiplyByAlpha != 0;
    // Modes 1 and 2 have separate rows for models with premultiplied alpha. A mode that is not
    // listed leaves row at -1, and the device keeps the blend mode it had.
    int row = -1;
    switch (mode) {
        case 0: case 4: case 10: case 11: case 14: row = mode; break;
        case 1: row = premultiplied ? 17 : 1; break;
        case 2: row = premultiplied ? 18 : 2; break;
        case 3: row = 16; break;
        default: break;
    }
    if (row >= 0) G_D3D11_State_SetBlendMode(row, AlphaWrite);
}

// The device now holds the model's material: the next draw of the core sends
// the core's own again.
void MarkMaterialChanged() {
    GraphicsDrawState.materialChanged = 1;
    GraphicsDrawState.changed = 1;
    D3D11DeviceState.prepareNeeded = 1;
}

}  // namespace

// Returns false when the mesh is fully transparent, before any state is touched;
// DrawModelMeshD3D11 then draws neither the mesh nor its outline.
bool MV1_D3D11_SetupMeshMaterial(const ModelMesh* mesh) {
    const ModelMaterial* material = mesh->material;
    // Layout in floats: diffuse 0 to 3, ambient 4 to 7, specular 8 to 11, emissive 12 to 15, power
    // at 16 and the four type parameters from 17. The draw colour scales follow the same order for
    // the first sixteen.
    float record[17 + 4];
    const float* sources[4] = {material->diffuse, material->ambient, material->specular, material->emissive};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            record[4 * k + i] = mesh->values.drawColourScalesValid != 0
                                    ? sources[k][i] * mesh->values.drawColourScales[4 * k + i]
                                    : sources[k][i];
    // Index 3 is the diffuse alpha after scaling, so a mesh faded out by its draw colour scale is
    // dropped here as well.
    if (record[3] <= 1e-7f) return false;
    record[16] = material->power;
    // The parameters are kept here as well as in the record because MV1_D3D11_SetupOutlineMaterial
    // reads them back, which is why that call has to come after this one.
    std::memcpy(MaterialExtension, material->typeParams, 16);
    std::memcpy(record + 17, material->typeParams, 16);
    MarkMaterialChanged();
    G_D3D11_State_SetMaterial(record);
    G_D3D11_State_SetCullMode(DrawingIntoShadowMap() ? 0 : mesh->base->cullMode);
    ApplyFactorAddedAndBlend(mesh);
    // Highlights are switched on if the vertices bring a specular colour or the scaled red, green
    // or blue exceeds the threshold. The specular alpha at index 11 is not looked at.
    const bool specular = mesh->base->useVertexSpecularColour != 0 || record[8] > 1e-5f || record[9] > 1e-5f ||
                          record[10] > 1e-5f;
    G_D3D11_State_SetSpecularEnable(specular ? 1 : 0);
    G_D3D11_State_SetUseVertexDiffuseColor(mesh->base->useVertexDiffuseColour);
    G_D3D11_State_SetUseVertexSpecularColor(mesh->base->useVertexSpecularColour);
    return true;
}

// Replaces the material of the ordinary pass, so it must run once that pass is drawn. Apart from
// the outline colour as diffuse and the type parameters, the record stays zero. Its alpha is fixed
// at 1; the mesh's opacity enters through the blend factor instead.
void MV1_D3D11_SetupOutlineMaterial(const ModelMesh* mesh, float width) {
    const ModelMaterial* material = mesh->material;
    MarkMaterialChanged();
    float record[17 + 4] = {};
    std::memcpy(record, material->outlineColour, 12);
    record[3] = 1.0f;
    std::memcpy(record + 17, MaterialExtension, 16);
    G_D3D11_State_SetMaterial(record);
    G_D3D11_State_SetModelParam(width);
    // Overrides the cull mode of the mesh; the next mesh sends its own again in
    // MV1_D3D11_SetupMeshMaterial.
    G_D3D11_State_SetCullMode(2);
    ApplyFactorAddedAndBlend(mesh);
    G_D3D11_State_SetSpecularEnable(0);
}

// ---- textures

ID3D11ShaderResourceView* MV1_D3D11_GetGraphTextureView(int graph) {
    // The view of the first tile stands for the whole graph. Null means there is no image to show,
    // and the caller decides what goes in the slot.
    GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr || entry->image == nullptr || entry->image->tiles == nullptr ||
        entry->image->tileCount <= 0)
        return nullptr;
    const D3D11TextureTile* tile = GetD3D11Tile(&entry->image->tiles[0]);
    return tile != nullptr ? tile->view : nullptr;
}

namespace {

// The order is the rule: a graph set by the user wins over a loaded replacement, that over the
// base's alternative, and that over the base's own graph. -1 means there is nothing to take one
// from.
int TextureGraph(const ModelTexture& texture) {
    if (texture.userGraphSet) return texture.userGraph;
    if (texture.replacementLoaded) return texture.replacementGraph;
    if (texture.base != nullptr && texture.base->alternative) return texture.base->alternativeGraph;
    return texture.base != nullptr ? texture.base->graph : -1;
}

}  // namespace

ID3D11ShaderResourceView* MV1_D3D11_GetModelTextureView(const ModelTexture* texture) {
    return texture != nullptr ? MV1_D3D11_GetGraphTextureView(TextureGraph(*texture)) : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_GetDefaultTextureView() {
    // The default textures are made at first need, so the handle has to be fetched again after the
    // call.
    if (GetModelWhiteTexture() < 0) CreateModelDefaultTextures();
    return MV1_D3D11_GetGraphTextureView(GetModelWhiteTexture());
}

// Gathers the views first and binds them in one call at the end. Slots: 0 diffuse, 1 normal map, 2
// specular, 3 and 4 the gradations, 5 sphere map, 6 the maximum-value volume, 7 second diffuse
// layer, 8 to 10 shadow maps. Samplers and the texture transform are set along the way.
void MV1_D3D11_SetupMeshTextures(const ModelMesh* mesh) {
    ID3D11ShaderResourceView* views[16] = {};
    const ModelMaterial* material = mesh->material;
    const ModelMaterialBase* materialBase = mesh->base->material;
    const Model* model = mesh->frame->model;
    const int textureCount = model->base != nullptr ? model->base->textureCount : 0;
    // Turns a texture number into the instance's texture, or null for a number out of range, so
    // the callers below can pass -1 for "none".
    const auto textureAt = [&](int number) -> const ModelTexture* {
        return number >= 0 && number < textureCount && model->textures != nullptr ? &model->textures[number]
                                                                                   : nullptr;
    };

    // Texture-coordinate transform: the frame's, scaled by the first diffuse
    // texture's scale.
    const ModelTexture* first = material->diffuseLayerCount > 0 ? textureAt(material->firstLayerTexture) : nullptr;
    const bool scaled = first != nullptr && first->base != nullptr &&
                        (std::fabs(first->base->scaleU - 1.0f) > 0.0001f ||
                         std::fabs(first->base->scaleV - 1.0f) > 0.0001f);
    const ModelFrame* frame = mesh->frame;
    // With no transform for this mesh the device's is switched off. The core has to send its own
    // again only if it had one in use; in the other branch the model's matrix overwrites it, so
    // the flag is raised regardless.
    if (frame->textureTransformOn == 0 && !scaled) {
        if (GraphicsMatrices.textureTransformUse != 0) GraphicsMatrices.textureTransformPending = 1;
        G_D3D11_State_SetTextureTransform(0, nullptr);
    } else {
        GraphicsMatrices.textureTransformPending = 1;
        float m[4][4];
        if (frame->textureTransformOn != 0) {
            std::memcpy(m, frame->textureTransform, sizeof m);
        } else {
            std::memset(m, 0, sizeof m);
            for (int i = 0; i < 4; ++i) m[i][i] = 1.0f;
        }
        // Scales the two diagonal entries and leaves the rest of the frame's matrix alone. With no
        // frame transform and a scaleU of 2, m[0][0] is 2 and u runs twice as fast.
        if (scaled) {
            m[0][0] *= first->base->scaleU;
            m[1][1] *= first->base->scaleV;
        }
        G_D3D11_State_SetTextureTransform(1, m);
    }

    // A null texture returns early and leaves the slot's sampler as it was.
    const auto sampler = [](const ModelTexture* texture, int slot) {
        if (texture == nullptr || texture->base == nullptr) return;
        G_D3D11_State_SetTextureAddressUVW(texture->base->addressU, texture->base->addressV, 3, slot);
        const int filter = texture->base->filter;
        G_D3D11_State_SetSampleFilter(filter == 2 ? 85 : filter == 1 ? 21 : 0, slot);
    };
    // `missing` is what the slot gets when the texture or its view does not exist. Slots 0 and 2
    // pass the white texture; the others pass null and stay empty.
    const auto fromTexture = [&](int slot, int number, ID3D11ShaderResourceView* missing) {
        const ModelTexture* texture = textureAt(number);
        ID3D11ShaderResourceView* view = MV1_D3D11_GetModelTextureView(texture);
        views[slot] = view != nullptr ? view : missing;
        sampler(texture, slot);
    };
    ID3D11ShaderResourceView* white = MV1_D3D11_GetDefaultTextureView();
    fromTexture(0, material->diffuseLayerCount > 0 ? material->firstLayerTexture : -1, white);
    if (materialBase != nullptr && materialBase->normalMapLayerCount > 0)
        fromTexture(1, materialBase->firstNormalMap, nullptr);
    fromTexture(2, material->specularLayerCount > 0 ? material->specularTexture : -1, white);
    const int type = materialBase != nullptr ? materialBase->type : 0;
    if (type == 1 || type == 2) {
        // A negative number does not mean "no gradation": it selects a built-in ramp for type 1,
        // while type 2 takes white. Numbers from 0 up are the model's own textures.
        if (material->diffuseGradation < 0) {
            views[3] = type == 1 ? MV1_D3D11_GetGraphTextureView(GetModelRampTexture(material->diffuseGradation))
                                 : white;
        } else {
            fromTexture(3, material->diffuseGradation, nullptr);
        }
        if (material->specularGradation < 0)
            views[4] = MV1_D3D11_GetGraphTextureView(GetModelRampTexture(material->specularGradation));
        else
            fromTexture(4, material->specularGradation, nullptr);
        if (material->sphereTexture >= 0) {
            const ModelTexture* sphere = textureAt(material->sphereTexture);
            int graph = -1;
            // Differs from TextureGraph in passing over a replacement or base graph flagged as
            // having no image. If graph ends at -1, the blend picks the substitute below: white
            // for blend 2, black for the others.
            if (sphere != nullptr) {
                if (sphere->userGraphSet) graph = sphere->userGraph;
                else if (sphere->replacementLoaded && sphere->replacementNoImage == 0) graph = sphere->replacementGraph;
                else if (sphere->base != nullptr && sphere->base->alternative) graph = sphere->base->alternativeGraph;
                else if (sphere->base != nullptr && sphere->base->noImage == 0) graph = sphere->base->graph;
            }
            if (graph == -1 && sphere != nullptr) {
                if (ModelSystem.blackTexture < 0) CreateModelDefaultTextures();
                graph = material->sphereBlend == 2 ? GetModelWhiteTexture() : GetModelBlackTexture();
            }
            views[5] = MV1_D3D11_GetGraphTextureView(graph);
            sampler(sphere, 5);
        }
        views[6] = D3D11MaxValueVolume.view;
        G_D3D11_State_SetTextureAddressUVW(3, 3, 3, 6);
        G_D3D11_State_SetSampleFilter(21, 6);
    }
    if (material->diffuseLayerCount >= 2) fromTexture(7, material->secondLayerTexture, nullptr);
    for (int k = 0; k < 3; ++k) {
        // A handle of 0 or less marks an unused shadow-map place, whose view stays null.
        const int handle = GraphicsDrawState.shadowMaps[k];
        if (handle <= 0) continue;
        ShadowMapHandleData* shadow = GetShadowMapEntry(handle);
        if (shadow != nullptr && shadow->backEndData != nullptr)
            views[8 + k] = static_cast<const D3D11ShadowMapObjects*>(shadow->backEndData)->view;
        G_D3D11_State_SetTextureAddressUVW(3, 3, 3, 8 + k);
        G_D3D11_State_SetSampleFilter(21, 8 + k);
    }
    // All eleven slots are sent, the null ones too, so no texture of an earlier mesh stays bound
    // where this one has none.
    G_D3D11_State_SetPSShaderResources(0, 11, views);
}

// ---- the mesh draw

float ModelOutlineWidth(float width, float minimum, double projected) {
    // Widens the outline so that it covers at least `minimum` pixels. With a minimum of 2 and a
    // projected width of 0.5 the factor is 4, so a width of 0.1 becomes 0.4. A minimum near zero
    // counts as 1.125, and a projected width near zero takes a fixed factor instead of a division.
    if (minimum < 1e-7f) minimum = 1.125f;
    if (projected >= minimum) return width;
    if (projected < 1e-8) return width * 10000000.0f;
    return float(minimum / projected) * width;
}

namespace {

struct ListDraw {
    const ModelTriangleListBase* base;
    ModelTriangleList* own;
    int shaderType;
};

// One pass over the mesh's lists: the ordinary one, or the outline (outline
// indices only).
void DrawLists(ModelMesh* mesh, int only, bool outline) {
    const ModelMeshBase& meshBase = *mesh->base;
    ModelFrame* frame = mesh->frame;
    Model* model = frame->model;
    const ModelBase* base = model->base;
    const bool pack = base != nullptr && base->packDraw != 0;
    for (int i = 0; i < meshBase.triangleListCount; ++i) {
        // A negative `only` lets all lists through; otherwise it is the index of the one to draw.
        if (only >= 0 && i != only) continue;
        ModelTriangleListBase& list = meshBase.triangleLists[i];
        ModelTriangleList* own = mesh->triangleLists != nullptr ? &mesh->triangleLists[i] : nullptr;
        ModelVertexBuffer* node = list.vertexBuffer;
        // A list that was given no place in a vertex-buffer node has nothing to draw from.
        if (node == nullptr) continue;
        const int count = outline ? list.outlineIndexCount : list.indexCount;
        if (outline && count <= 0) continue;
        // In a pack draw a rigid list needs one matrix per copy, so it is drawn as a four-bone
        // list and finds its matrix in the bone block.
        const int type = list.vertexType == MODEL_VERTEX_RIGID && pack ? 1 : list.vertexType;
        if (MV1_D3D11_ShaderSetup(mesh, type, outline ? 1 : 0) == 0) continue;
        G_D3D11_State_SetIndexBuffer(static_cast<ID3D11Buffer*>(node->buffers[1]), Platform::DXGI_FORMAT_R16_UINT);
        // An instance with shape data has a vertex buffer for this list alone, so its vertices
        // start at 0. The node's index buffer serves both cases because indices count from the
        // list's first vertex: with baseVertex 1000, index 5 reads vertex 1005 of the node but
        // vertex 5 of the shape buffer.
        const bool shaped = own != nullptr && own->deviceBuffer != nullptr;
        G_D3D11_State_SetVertexBuffer(static_cast<ID3D11Buffer*>(shaped ? own->deviceBuffer : node->buffers[0]),
                                      uint32_t(node->stride));
        const int baseVertex = shaped ? 0 : list.baseVertex;
        const int firstIndex = outline ? list.firstOutlineIndex : list.firstIndex;
        // States are collected and sent here, so matrices and buffers must be set before this is
        // called.
        const auto draw = [&](int indices) {
            G_D3D11_ApplyPendingStatesForModel();
            D3D11_DrawIndexed(UINT(indices), UINT(firstIndex), baseVertex);
            ++GraphicsDrawCallCount;
        };
        if (pack && list.vertexType >= MODEL_VERTEX_RIGID && list.vertexType <= MODEL_VERTEX_SKIN8) {
            // The limit is the smaller of the copies indexed and the copies whose matrices fit: 20
            // bones a copy leave room for 54 / 20 = 2.
            const int limit = ModelPackDrawBatchLimit(list.packCopies, list.vertexType, list.boneCount);
            if (limit <= 0 || model->queuedCopyMatrices == nullptr) continue;
            // The frames' matrices within a copy start after the model's matrix records.
            const int frameIndex = static_cast<int>(frame - model->frames);
            const Matrix3x4F* source = model->queuedCopyMatrices;
            int32_t recordIndices[ModelBoneBlockMatrices] = {};
            if (list.vertexType == MODEL_VERTEX_RIGID) {
                // Points at this frame's matrix within the first queued copy; the fill then steps
                // by matricesPerCopy to reach the same frame in the next one.
                source += frameIndex + base->firstFrameMatrix;
            } else {
                // Turns each bone pointer into its position among the model's matrices, which is
                // also its position within a queued copy. This holds only while the frame's bone
                // pointers lead into model->matrices.
                for (int j = 0; j < list.boneCount && j < ModelBoneBlockMatrices; ++j)
                    recordIndices[j] = static_cast<int32_t>(frame->boneMatrices[list.boneIndices[j]] - model->matrices);
            }
            const int bones = list.vertexType == MODEL_VERTEX_RIGID ? 0 : list.boneCount;
            // Ten queued copies with a limit of 4 go out as 4, 4 and 2. The fill returns where the
            // next batch starts, so source must be carried from one turn to the next.
            for (int remaining = model->queuedCopyCount; remaining > 0;) {
                const int batch = remaining < limit ? remaining : limit;
                source = ModelFillPackDrawBatch(source, batch, base->matricesPerCopy, recordIndices, bones);
                // The index copies lie one after another, each raised to its own copy's vertices,
                // so one longer run draws the batch: 300 indices and 4 copies make 1200.
                draw(count * batch);
                remaining -= batch;
            }
            continue;
        }
        switch (list.vertexType) {
            case MODEL_VERTEX_RIGID:
                MV1_D3D11_SetMeshWorldMatrix(&frame->localToWorld);
                draw(count);
                break;
            case MODEL_VERTEX_SKIN4:
            case MODEL_VERTEX_SKIN8: {
                static const Matrix3x4F* const none[1] = {nullptr};
                if (MV1_D3D11_SkinningMatricesSetup(frame->boneMatrices != nullptr ? frame->boneMatrices : none,
                                                    list.boneIndices, list.boneCount) != 0)
                    break;  // more bones than the block holds
                draw(count);
                break;
            }
            case MODEL_VERTEX_SKIN_FREE: {
                static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
                // Skinning on the processor has already applied the bone matrices, so the world
                // matrix must be the identity or the vertices would be moved twice.
                G_D3D11_State_SetWorldMatrix(identity);
                MV1_D3D11_SkinFreeBoneVertices(frame->base, &list, frame, own);
                draw(count);
                break;
            }
            default: break;
        }
    }
}

}  // namespace

// The result is 0 on every path and tells nothing of success. A negative triangleList draws the
// whole mesh, otherwise that one list.
int DrawModelMeshD3D11(ModelMesh* mesh, int triangleList) {
    if (HasGraphicsDeviceOnBackEnd() == 0) return 0;
    G_D3D11_State_SetPrimitiveTopology(Platform::D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Must come before the textures and lists, as it decides whether the mesh is drawn at all.
    if (!MV1_D3D11_SetupMeshMaterial(mesh)) return 0;
    MV1_D3D11_SetupMeshTextures(mesh);
    const ModelMeshBase& meshBase = *mesh->base;
    // Clears the marks so that free-bone lists are skinned anew for this mesh; the outline pass
    // can then reuse the vertices of the ordinary one.
    for (int i = 0; i < meshBase.triangleListCount; ++i) meshBase.triangleLists[i].skinnedThisDraw = 0;
    Model* model = mesh->frame->model;
    if (model->outlineOnly == 0) DrawLists(mesh, triangleList, false);

    const ModelMaterial* material = mesh->material;
    const int type = meshBase.material != nullptr ? meshBase.material->type : 0;
    // The comparison is negated as a whole, so widths that are not numbers also end the draw here.
    if (model->outlineOff != 0 || (type != 1 && type != 2) || DrawingIntoShadowMap() ||
        !(material->outlineWidth > 1e-6f || material->outlineMinWidth > 1e-6f))
        return 0;
    // The width a pixel of screen takes at the frame's position, along the
    // camera's x axis.
    const Matrix3x4F& world = mesh->frame->localToWorld;
    // The fourth column holds the translation, which is the frame's position in the world.
    const double px = world.m[0][3], py = world.m[1][3], pz = world.m[2][3];
    const Matrix4x4D& view = GraphicsMatrices.view;
    const double w = material->outlineWidth;
    const Vector3D s1 = WorldToScreenPosition(px, py, pz);
    // Moves the point sideways by the outline width and measures the shift on screen. Screen x of
    // 400 and 402.5 gives 2.5 pixels, enough for a minimum of 1.125; a shift of 0.5 would widen
    // the outline by 1.125 / 0.5 = 2.25.
    const Vector3D s2 =
        WorldToScreenPosition(px + w * view.m[0][0], py + w * view.m[1][0], pz + w * view.m[2][0]);
    const float width = ModelOutlineWidth(material->outlineWidth, material->outlineMinWidth, std::fabs(s1.x - s2.x));
    MV1_D3D11_SetupOutlineMaterial(mesh, width);
    ID3D11ShaderResourceView* white = MV1_D3D11_GetDefaultTextureView();
    if (white == nullptr) white = MV1_D3D11_GetDefaultTextureView();
    // Puts white in the diffuse slot so the mesh's texture does not colour the outline. The other
    // slots keep what the ordinary setup bound.
    G_D3D11_State_SetPSShaderResources(0, 1, &white);
    DrawLists(mesh, triangleList, true);
    return 0;
}

}  // namespace VoDov
