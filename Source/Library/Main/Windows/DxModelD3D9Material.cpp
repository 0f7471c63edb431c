// Per mesh on Direct3D 9: the material, blend state and built-in shader
// indices, then the textures for the built-in model shaders or the
// fixed-function stage chain.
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
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

namespace VoDov {

using namespace Platform;

namespace {

bool ShadersRun() { return GraphicsSystem.shadersUsable != 0; }

// A mesh without a base or base material counts as type 0, which lies outside the toon types 1 and
// 2 and the types 3 to 8, so it takes the ordinary path.
int MaterialType(const ModelMesh& mesh) {
    return mesh.base != nullptr && mesh.base->material != nullptr ? mesh.base->material->type : 0;
}

// A mesh value of -1 means inherit the material's blend mode; any other value overrides it.
int BlendModeOf(const ModelMesh& mesh) {
    return mesh.blendMode != -1 ? mesh.blendMode : mesh.material->blendMode;
}

// (blend parameter x opacity, truncated) as the factor's alpha over white.
int32_t TextureFactorOf(const ModelMesh& mesh) {
    // The parameter inherits from the material separately from the mode, so a mesh may override
    // just one of the two.
    const int param = mesh.blendParam != -1 ? mesh.blendParam : mesh.material->blendParam;
    // The cast below truncates toward zero: parameter 255 at opacity 0.5 gives 127.5, then 127,
    // and the factor becomes 0x7FFFFFFF.
    const double product = double(float(param) * mesh.values.drawOpacity);
    // Outside the int range (or NaN) the product has no integer value; its
    // low byte is what the factor keeps.
    const int64_t value = product >= -2147483648.0 && product <= 2147483647.0 ? int64_t(product) : 0;
    // The shift drops all but the low byte, so 256 ends as alpha 0. A result of 255 gives
    // 0xFFFFFFFF, which is -1 and the same as "no factor"; MV1_D3D9_SetupMeshTextures then leaves
    // out the factor stage, which would change nothing at full opacity.
    return int32_t(uint32_t(value) << 24 | 0xFFFFFFu);
}

}  // namespace

// Puts a record into its neutral state. The memset comes first so that fields not named below are
// zero, and the assignments after it replace zero where zero would be a real setting.
void ModelD3D9InitDrawSetting(UserDrawSetting* setting) {
    std::memset(setting, 0, sizeof *setting);
    const D3D9BlendRow& off = D3D9BlendTable[0];
    setting->BlendEnable = 0;
    setting->SrcBlend = off.Source, setting->DestBlend = off.Dest, setting->BlendOp = off.Op;
    setting->SrcBlendAlpha = setting->DestBlendAlpha = setting->BlendOpAlpha = -1;
    setting->AlphaTestEnable = setting->AlphaRef = setting->AlphaFunc = -1;
    // MV1_D3D9_SetupMeshTextures tests for this value to decide whether the chain needs an opacity
    // stage.
    setting->TextureFactor = -1;
    for (TextureStageRecord& stage : setting->Stages) {
        stage.Texture = 0;
        stage.TexCoordIndex = stage.ResultToTemp = -1;
        stage.AlphaArg1 = stage.AlphaArg2 = stage.AlphaOp = -1;
        stage.ColorArg1 = stage.ColorArg2 = stage.ColorOp = -1;
    }
}

// ---- material, blend state and shader indices

bool MV1_D3D9_SetupMeshMaterial(int* V, int* P, int* V2, int* P2, UserDrawSetting* setting, ModelMesh* mesh,
                                int* specularFlag) {
    // Fills the record and the device state for one mesh and adds this material's digits to the
    // caller's four shader indices. MV1_D3D9_SetupMeshTextures relies on the texture factor stored
    // here, so this has to run before it on the same record.
    const ModelMaterial& material = *mesh->material;
    // 1. Colours, scaled by the mesh's colour scales.
    D3DMATERIAL9 m{};
    // Each pointer addresses four consecutive floats, r, g, b and a, so one loop can fill all the
    // colours. The order must match that of the sources and of the scales: diffuse, ambient,
    // specular, emissive.
    float* colours[4] = {&m.Diffuse.r, &m.Ambient.r, &m.Specular.r, &m.Emissive.r};
    const float* sources[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
    const bool scaled = mesh->values.drawColourScalesValid != 0;
    if (scaled) {
        // Scale 3 belongs to diffuse alpha. A practically transparent mesh returns false here,
        // before the record, the indices, the specular flag or the device have been touched, so
        // the caller must not read the flag in that case.
        if (material.diffuse[3] * mesh->values.drawColourScales[3] <= 1e-7f) return false;
    } else if (material.diffuse[3] <= 1e-7f) {
        return false;
    }
    // The scales lie in one flat array, four per colour: specular green is k = 2, i = 1 and so
    // uses scale 9.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            colours[k][i] = scaled ? sources[k][i] * mesh->values.drawColourScales[4 * k + i] : sources[k][i];
    m.Power = material.power;

    // 2.
    std::memcpy(MaterialExtension, material.typeParams, sizeof MaterialExtension);
    // The device holds the model's material from here on: the core's goes
    // to it again before the core's next lit draw.
    GraphicsDrawState.materialChanged = 1;
    GraphicsDrawState.changed = 1;
    D3D9Draw.PrepareNeeded = 1;
    G_D3D9_State_SetMaterial(&m);

    // 3. - 4.
    G_D3D9_State_SetCullMode(ShadowMapIsDrawTarget != 0 ? 0 : mesh->base->cullMode);
    SetAddedDrawColor(material.addedColour[0], material.addedColour[1], material.addedColour[2]);

    // 5.
    setting->SeparateAlphaEnable = 0;
    setting->SrcBlendAlpha = setting->DestBlendAlpha = setting->BlendOpAlpha = -1;
    setting->AlphaTestEnable = material.alphaTest;
    setting->AlphaFunc = material.alphaFunction;
    setting->AlphaRef = material.alphaReference;
    setting->TextureFactor = TextureFactorOf(*mesh);

    // 6. Blending.
    const int mode = ShadowMapIsDrawTarget != 0 ? 0 : BlendModeOf(*mesh);
    const Model* model = mesh->frame != nullptr ? mesh->frame->model : nullptr;
    // A model with multiplyByAlpha set takes ONE as its source factor, so that the blender does
    // not apply alpha a second time. Only modes 1 to 3 use this choice; the others name their
    // factors outright.
    const int source = model != nullptr && model->multiplyByAlpha != 0 ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    auto blend = [&](int src, int dest, int op) {
        setting->BlendEnable = 1;
        setting->SrcBlend = src, setting->DestBlend = dest, setting->BlendOp = op;
    };
    switch (mode) {
        case 0: {
            const D3D9BlendRow& off = D3D9BlendTable[0];
            setting->BlendEnable = 0;
            setting->SrcBlend = off.Source, setting->DestBlend = off.Dest, setting->BlendOp = off.Op;
            break;
        }
        // With source alpha 0.25 this gives a quarter of the source plus three quarters of the
        // destination. Mode 2 keeps the whole destination and adds the source, and mode 3
        // subtracts the source from the destination.
        case 1: blend(source, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
        case 2: blend(source, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
        case 3: blend(source, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
        case 4:
        // The result is destination times source colour, so source alpha has no influence on it.
        // For mode 11 the texture stages therefore bring opacity in through the colour instead.
        case 11: blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
        case 10: blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
        // Blending is on, but the source simply replaces the destination.
        case 14: blend(D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
        default: break;  // as the record holds it
    }

    // 7.
    setting->StageCount = material.diffuseLayerCount;

    // 8. Specular.
    const int type = MaterialType(*mesh);
    // The test uses the scaled specular colour, so a colour scale of zero can switch specular off.
    // Vertex specular colours switch it on whatever the material holds.
    int specular = mesh->base->useVertexSpecularColour != 0 || m.Specular.r > 1e-5f || m.Specular.g > 1e-5f ||
                           m.Specular.b > 1e-5f
                       ? 1
                       : 0;
    // Has to come before the index digits below, which read the final value of specular.
    if (!ShadersRun() && (type == 1 || type == 2)) specular = 0;
    G_D3D9_State_SetSpecularEnable(specular);
    *specularFlag = specular;

    // 9. Vertex colours: the processor's toon lighting writes both.
    if (!ShadersRun() && (type == 1 || type == 2)) {
        G_D3D9_State_SetUseVertexDiffuseColor(1);
        G_D3D9_State_SetUseVertexSpecularColor(1);
    } else {
        G_D3D9_State_SetUseVertexDiffuseColor(mesh->base->useVertexDiffuseColour);
        G_D3D9_State_SetUseVertexSpecularColor(mesh->base->useVertexSpecularColour);
    }

    // 10. Lighting.
    if (type >= 1 && type <= 8) G_D3D9_State_SetLighting(0);
    else SetLightingEnabled(GraphicsDrawState.lightingDisabled == 0 ? 1 : 0);

    // 11. Shader-index digits.
    if (type >= 3 && type <= 8) {
        *P2 -= (*P2 / 2 % 84) * 2;
        *P -= (*P / 2 % 10) * 2;
        *V -= (*V / 3840 % 3) * 3840;
        *V -= (*V / 2 % 20) * 2;
        *V -= (*V / 40 % 4) * 40;
        *V -= (*V / 160 % 2) * 160;
        *V -= *V % 2;
        *P += type * 230400;
    } else if (type == 1) {
        *P += 1920, *P2 += 161280;
        // In the lower digits one unit is 20 in P and 168 in P2, because P2 has an 84-value digit
        // where P has a 10-value one. So 160 and 1344 are both 8 units, and 80 and 672 are both 4.
        // A change to one index needs its counterpart in the other.
        if (material.diffuseGradationBlend == 2) *P += 160, *P2 += 1344;
        if (material.specularGradationBlend == 1 && specular != 0) *P += 80, *P2 += 672;
    } else if (type == 2) {
        *P += 2880, *P2 += 169344;
        // The sphere digit stays 0 without a sphere texture or with another blend value, so those
        // cases share one shader.
        if (material.sphereTexture >= 0) {
            if (material.sphereBlend == 2) *P += 320, *P2 += 2688;
            else if (material.sphereBlend == 1) *P += 640, *P2 += 5376;
        }
    }
    // The + 1 keeps digit 0 for "no second layer", so blend 0 with a layer is still distinct.
    // Blend 2 adds 11520 to P and 48384 to P2.
    if (material.diffuseLayerCount >= 2) {
        *P += 3840 * (material.secondLayerBlend + 1);
        *P2 += 16128 * (material.secondLayerBlend + 1);
    }
    const ModelMaterialBase* materialBase = mesh->base->material;
    // This and the specular digit are added after the block for types 3 to 8 has cleared the
    // matching digits of V; done earlier, they would be wiped out again.
    if (materialBase != nullptr && materialBase->normalMapLayerCount > 0) *V += 160, *P += 20, *V2 += 4, *P2 += 168;
    if (specular != 0) *V += 1, *P += 1, *P2 += 1;
    if (material.specularLayerCount > 0) *P += 40, *P2 += 336;
    return true;
}

// ---- textures

namespace {

// Returns null for a negative or too large number as well as for missing tables, so callers can
// pass a material's texture number unchecked. The pointer refers into the model's own array.
const ModelTexture* TextureAt(const Model& model, int number) {
    const int count = model.base != nullptr ? model.base->textureCount : 0;
    return number >= 0 && number < count && model.textures != nullptr ? &model.textures[number] : nullptr;
}

int WhiteGraph() {
    // The default textures are made on first need. Making them can happen in the middle of
    // drawing, so a scene is ensured afterwards for the draw that follows.
    if (GetModelWhiteTexture() == -1) {
        CreateModelDefaultTextures();
        G_D3D9_BeginSceneIfNeeded();
    }
    return GetModelWhiteTexture();
}

// The default textures are made (and lost) together.
int BlackGraph() {
    WhiteGraph();
    return GetModelBlackTexture();
}

// Minification, magnification and mip filter of each filter mode.
constexpr int FilterTable[3][3] = {{1, 1, 0}, {2, 2, 0}, {3, 2, 2}};

void SetFilters(int sampler, int mode) {
    // An unknown mode leaves the sampler's filters as they were and keeps the index inside
    // FilterTable.
    if (mode < 0 || mode > 2) return;
    G_D3D9_State_SetSamplerFilter(sampler, 17, FilterTable[mode][0]);
    G_D3D9_State_SetSamplerFilter(sampler, 16, FilterTable[mode][1]);
    G_D3D9_State_SetSamplerFilter(sampler, 18, FilterTable[mode][2]);
}

// The sampler from a texture record; `clamp` for the fixed-function toon
// and sphere stages.
void SetSampler(const ModelTexture* texture, int sampler, bool clamp) {
    // Without a texture record the sampler keeps its previous addressing and filters.
    if (texture == nullptr || texture->base == nullptr) return;
    const ModelTextureBase& b = *texture->base;
    G_D3D9_State_SetTextureAddressUVW(clamp ? 3 : b.addressU, clamp ? 3 : b.addressV, 3, sampler);
    SetFilters(sampler, b.filter);
}

// Writes one complete stage, so nothing of an earlier mesh remains in its operations. It also
// clears ResultToTemp, so a caller that wants the temporary register must set that flag after this
// call.
void PutStage(UserDrawSetting* s, int n, int graph, int coord, int colourOp, int c1, int c2, int alphaOp, int a1,
              int a2) {
    TextureStageRecord& r = s->Stages[n];
    // Both -1 and 0 mean no graph and are stored as 0.
    r.Texture = graph > 0 ? graph : 0;
    r.TexCoordIndex = coord;
    r.ResultToTemp = 0;
    r.ColorOp = int16_t(colourOp), r.ColorArg1 = int16_t(c1), r.ColorArg2 = int16_t(c2);
    r.AlphaOp = int16_t(alphaOp), r.AlphaArg1 = int16_t(a1), r.AlphaArg2 = int16_t(a2);
}

constexpr int DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TFA = D3DTA_TFACTOR,
              SPE = D3DTA_SPECULAR, TMP = D3DTA_TEMP;
constexpr int OFF = D3DTOP_DISABLE, SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE,
              MOD2 = D3DTOP_MODULATE2X, ADD = D3DTOP_ADD, BLENDTEX = D3DTOP_BLENDTEXTUREALPHA,
              BLENDFACTOR = D3DTOP_BLENDFACTORALPHA, BLENDCURRENT = D3DTOP_BLENDCURRENTALPHA;

}  // namespace

// Finds the graph to bind, in order of priority: the user's, the loaded replacement, then the
// model's own. A sphereBlend of 0 or more marks the request as a sphere map, and -1 is returned
// when the number names no texture.
int ModelD3D9TextureGraph(const Model& model, int number, int sphereBlend) {
    const ModelTexture* t = TextureAt(model, number);
    if (t == nullptr) return -1;
    // The user's graph is returned even if it is not a valid handle; the callers' graph > 0 checks
    // deal with that.
    if (t->userGraphSet != 0) return t->userGraph;
    const bool sphere = sphereBlend >= 0;
    if (t->replacementLoaded != 0 && (!sphere || t->replacementNoImage == 0)) return t->replacementGraph;
    if (t->base == nullptr) return -1;
    // A sphere map without an image gets the colour that leaves the result unchanged: multiplying
    // 0.6 by white or adding black to 0.6 both give 0.6.
    if (sphere && t->base->noImage != 0) return sphereBlend == 2 ? WhiteGraph() : BlackGraph();
    return t->base->alternative != 0 ? t->base->alternativeGraph : t->base->graph;
}

// Binds the textures in one of two ways. A nonzero shaderForm gives each texture a fixed sampler
// and returns early; zero builds a chain of fixed-function stages whose length depends on the
// material.
void MV1_D3D9_SetupMeshTextures(ModelBase*, UserDrawSetting* s, ModelMesh* mesh, int shaderForm, int specular) {
    const ModelMaterial& material = *mesh->material;
    const ModelMaterialBase* materialBase = mesh->base->material;
    const Model& model = *mesh->frame->model;
    ModelFrame& frame = *mesh->frame;
    const int type = materialBase != nullptr ? materialBase->type : 0;
    const bool toon = type == 1 || type == 2;

    // 1.
    G_D3D9_State_SetSpecularEnable(shaderForm == 0 && toon ? 0 : specular);
    // 2. The first diffuse texture's scale.
    const ModelTexture* first = material.diffuseLayerCount > 0 ? TextureAt(model, material.firstLayerTexture) : nullptr;
    // The scale comes from the first diffuse texture alone, yet the resulting matrix serves every
    // texture coordinate transform set below.
    float scaleU = 1.0f, scaleV = 1.0f;
    if (first != nullptr && first->base != nullptr) scaleU = first->base->scaleU, scaleV = first->base->scaleV;
    const bool scaledTransform = std::fabs(scaleU - 1.0f) > 1e-4f || std::fabs(scaleV - 1.0f) > 1e-4f;
    Matrix4x4F transform{};
    if (frame.textureTransformOn != 0) {
        std::memcpy(transform.m, frame.textureTransform, sizeof transform.m);
    } else {
        for (int i = 0; i < 4; ++i) transform.m[i][i] = 1.0f;
    }
    if (scaledTransform) {
        // Without a frame transform and with scaleU 2, m[0][0] becomes 2, so u = 0.25 reads the
        // texture at 0.5.
        transform.m[0][0] *= scaleU;
        transform.m[1][1] *= scaleV;
    }
    const int firstGraph = material.diffuseLayerCount > 0 ? ModelD3D9TextureGraph(model, material.firstLayerTexture) : -1;

    if (shaderForm != 0) {
        // 3. The first two columns of the texture matrix.
        float columns[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
        // Each constant holds one matrix column, so a dot product yields the new u or v. Without a
        // transform the identity columns are still uploaded, replacing those of the previous mesh.
        if (frame.textureTransformOn != 0 || scaledTransform)
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 4; ++r) columns[c][r] = transform.m[r][c];
        G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 2, 88, columns, 2, 0);
        // 4. The fixed sampler assignment.
        s->StageCount = 0;
        // Slots are assigned by purpose and may stay unused, so all are emptied first; a texture
        // from an earlier mesh would otherwise remain bound.
        for (int n = 0; n < 12; ++n) s->Stages[n].Texture = 0;
        const auto put = [&](int n, int graph, int count) {
            s->Stages[n].Texture = graph > 0 ? graph : 0;
            s->Stages[n].TexCoordIndex = n >= 1 && n <= 5 ? n : 0;
            // The count only ever rises, so the order of the put calls does not matter.
            if (s->StageCount < count) s->StageCount = count;
        };
        const auto fromTexture = [&](int n, int number, int count) {
            put(n, ModelD3D9TextureGraph(model, number), count);
            SetSampler(TextureAt(model, number), n, false);
        };
        // White takes the place of a missing first texture, so slot 0 is not left without an
        // image.
        put(0, firstGraph > 0 ? firstGraph : WhiteGraph(), 1);
        SetSampler(first, 0, false);
        if (materialBase != nullptr && materialBase->normalMapLayerCount > 0)
            fromTexture(1, materialBase->firstNormalMap, 2);
        if (material.specularLayerCount > 0) fromTexture(2, material.specularTexture, 3);
        else if (toon) put(2, WhiteGraph(), 3);
        // A negative gradation number selects a built-in ramp instead of a model texture, except
        // that type 2 takes white for its diffuse gradation.
        if (toon) {
            if (material.diffuseGradation < 0)
                put(3, type == 1 ? GetModelRampTexture(material.diffuseGradation) : WhiteGraph(), 5);
            else
                fromTexture(3, material.diffuseGradation, 5);
            if (material.specularGradation < 0) put(4, GetModelRampTexture(material.specularGradation), 5);
            else fromTexture(4, material.specularGradation, 5);
            if (material.sphereTexture >= 0) {
                // Passing the blend lets a sphere map without an image resolve to white or black.
                put(5, ModelD3D9TextureGraph(model, material.sphereTexture, material.sphereBlend), 6);
                SetSampler(TextureAt(model, material.sphereTexture), 5, false);
            }
        }
        if (material.diffuseLayerCount >= 2) fromTexture(7, material.secondLayerTexture, 8);
        for (int k = 0; k < 3; ++k) {
            const int handle = GraphicsDrawState.shadowMaps[k];
            // Called for empty shadow slots too, which brings StageCount to 11 for every mesh on
            // this path.
            put(8 + k, handle > 0 ? handle : 0, 11);
        }
        if (toon) {
            G_D3D9_State_SetTextureAddressUVW(3, 3, 3, 6);
            SetFilters(6, 1);
            // The second constant repeats the reciprocal of the width in all four components: a
            // width of 0.5 is sent as 2.
            const float outline[2][4] = {
                {material.outlineColour[0], material.outlineColour[1], material.outlineColour[2],
                 material.outlineColour[3]},
                {1.0f / material.outlineWidth, 1.0f / material.outlineWidth, 1.0f / material.outlineWidth,
                 1.0f / material.outlineWidth}};
            G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 2, 6, outline, 2, 0);
        }
        for (int k = 0; k < 3; ++k) {
            if (GraphicsDrawState.shadowMaps[k] <= 0) continue;
            G_D3D9_State_SetTextureAddressUVW(3, 3, 3, 8 + k);
            SetFilters(8 + k, 1);
        }
        // 5. - 7.
        G_D3D9_State_SetUserDrawSetting(s, 1, 1, 1);
        // The volume is a device texture, not a graph handle, so it cannot travel in the record.
        // It is bound after the record has been applied, since slot 6 is empty there, and the
        // stage cache is updated to match what the device now holds.
        if (type == 1 && s->Stages[6].Texture == 0 && D3D9.Device != nullptr) {
            D3D9_SetTexture(6, MaxBrightnessVolume);
            D3D9StageCache[6].Texture = MaxBrightnessVolume;
        }
        G_D3D9_State_ResetTexCoordIndex();
        return;
    }

    // 3. The texture transforms of stages 0 to 3.
    for (int stage = 0; stage < 4; ++stage)
        SetTextureTransform(scaledTransform ? 1 : frame.textureTransformOn, &transform, stage);
    // 4. Stage 0: the diffuse texture times the diffuse colour.
    SetSampler(first, 0, false);
    // With white as the texture, the product is just the diffuse colour and alpha.
    PutStage(s, 0, firstGraph > 0 ? firstGraph : WhiteGraph(), 0, MOD, TEX, DIF, MOD, TEX, DIF);
    // From here on n is the next free stage; each block below advances it by the stages it has
    // written.
    int n = 1;
    // 5.
    if (toon) {
        // Only type 2 has a sphere stage, which moves the gradation from stage 1 to stage 2.
        if (type == 2 && material.sphereTexture >= 0 && material.sphereBlend != 3) {
            SetSampler(TextureAt(model, material.sphereTexture), 1, true);
            // SEL2 passes the current colour on unchanged, so a blend value without an operation
            // has no visible effect.
            const int op = material.sphereBlend == 1 ? ADD : material.sphereBlend == 2 ? MOD : SEL2;
            PutStage(s, 1, ModelD3D9TextureGraph(model, material.sphereTexture, material.sphereBlend), 2, op, TEX, CUR,
                     SEL1, CUR, -1);
            n = 2;
        }
        // The diffuse gradation.
        int graph;
        if (material.diffuseGradation < 0) {
            graph = GetModelRampTexture(material.diffuseGradation);
        } else {
            graph = ModelD3D9TextureGraph(model, material.diffuseGradation);
            // Clamped, so that coordinates at the ends of the gradation do not wrap round to the
            // opposite end.
            SetSampler(TextureAt(model, material.diffuseGradation), n, true);
        }
        const int diffuseOp = material.diffuseGradationBlend == 0 ? BLENDTEX : material.diffuseGradationBlend == 2 ? MOD : SEL2;
        PutStage(s, n, graph, 1, diffuseOp, TEX, CUR, SEL1, CUR, -1);
        if (type == 1) {
            const bool temp = D3D9Info.TempRegisterSupported != 0;
            const int blendType = material.specularGradationBlend;
            int specularGraph = -1;
            if (material.specularGradation < 0) {
                specularGraph = GetModelRampTexture(material.specularGradation);
            } else if (temp || blendType != 1) {
                specularGraph = ModelD3D9TextureGraph(model, material.specularGradation);
                SetSampler(TextureAt(model, material.specularGradation), n + 1, true);
            }
            // Adding a product to an earlier result needs two values at once. Stage n puts the
            // diffuse result in the temporary register, stage n + 1 multiplies the gradation by
            // the specular colour, and stage n + 2 joins the two.
            if (temp && (blendType == 0 || blendType == 1)) {
                s->Stages[n].ResultToTemp = 1;
                PutStage(s, n + 1, specularGraph, 2, MOD, TEX, SPE, SEL1, CUR, -1);
                // Weighs the specular product by the current alpha and the saved diffuse result by
                // the rest, then takes alpha from the saved result.
                if (blendType == 0) PutStage(s, n + 2, 0, -1, BLENDCURRENT, CUR, TMP, SEL1, TMP, -1);
                else PutStage(s, n + 2, 0, -1, ADD, TMP, CUR, SEL1, TMP, -1);
                n += 3;
            } else {
                const int op = blendType == 0 ? BLENDTEX : blendType == 1 ? ADD : SEL2;
                PutStage(s, n + 1, specularGraph, 2, op, TEX, CUR, SEL1, CUR, -1);
                n += 2;
            }
        } else {
            // The specular render state is off for toon types on this path, so the chain itself
            // adds the vertex specular colour.
            PutStage(s, n + 1, 0, -1, ADD, SPE, CUR, SEL1, CUR, -1);
            n += 2;
        }
    } else if (material.diffuseLayerCount >= 2) {
        const int blendFunction = material.secondLayerBlend;
        // MOD2 doubles the product, so 0.6 and 0.75 give 0.9. Blend 0 and unlisted values mix by
        // the texture's alpha.
        const int op = blendFunction == 1 ? ADD : blendFunction == 2 ? MOD : blendFunction == 3 ? MOD2 : BLENDTEX;
        SetSampler(TextureAt(model, material.secondLayerTexture), 1, false);
        PutStage(s, 1, ModelD3D9TextureGraph(model, material.secondLayerTexture), 1, op, TEX, CUR, SEL1, CUR, -1);
        n = 2;
    }
    // 6. The texture factor's opacity.
    if (s->TextureFactor != -1) {
        // Mode 11 multiplies the destination by the colour, so fading means moving the colour
        // toward the factor's white: at about half opacity 0.2 becomes 0.6. The other modes keep
        // the colour and scale alpha.
        if (BlendModeOf(*mesh) == 11) PutStage(s, n, 0, -1, BLENDFACTOR, CUR, TFA, SEL1, CUR, -1);
        else PutStage(s, n, 0, -1, SEL1, CUR, -1, MOD, CUR, TFA);
        ++n;
    }
    // 7. - 8.
    PutStage(s, n, 0, -1, OFF, TEX, DIF, OFF, TEX, DIF);
    s->StageCount = n + 1;
    G_D3D9_State_SetUserDrawSetting(s, 0, 1, 1);
}

}  // namespace VoDov
