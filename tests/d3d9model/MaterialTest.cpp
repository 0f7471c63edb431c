// Per mesh on the stand-in device: the material and the fully transparent
// test, blend state, specular, lighting and the shader-index digits; then
// the textures for the built-in shaders and the fixed-function stages.
#include "ModelFixture.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace d3d9model;

// Builds a one-mesh scene with a plain white, opaque material, lets a test change single fields,
// and runs the material setup on it. Results are read back from three places: the per-call record
// in setting_, the shader-index digits V, P, V2 and P2, and the cached device state in D3D9State.
// MakeMesh has to come first, since model_ and mesh_ are null until then. They point into scene_,
// so a later MakeMesh replaces what they refer to, and references taken from M() before it are
// stale.
class Material : public D3D9Model {
protected:
    void MakeMesh(int type = 0, int bump = 0) {
        SceneSpec spec;
        spec.meshes[0].materialType = type;
        spec.meshes[0].bump = bump;
        scene_ = std::make_unique<Scene>(spec);
        ASSERT_TRUE(scene_->Make());
        model_ = scene_->ModelOf(0);
        mesh_ = &model_->meshes[0];
        ModelMaterial& m = *mesh_->material;
        for (int i = 0; i < 4; ++i) m.diffuse[i] = m.ambient[i] = 1.0f;
        m.power = 10.0f;
        m.blendParam = 255;
        m.alphaFunction = 8;
        m.sphereTexture = -1;
        mesh_->values.drawOpacity = 1.0f;
    }
    // Starts the record and the four digits afresh, so what a test reads comes from this call
    // alone. Device state and specular_ are not reset and keep their earlier values if the setup
    // returns early. The result tells whether the mesh is to be drawn.
    bool Run() {
        ModelD3D9InitDrawSetting(&setting_);
        V = P = V2 = P2 = 0;
        return MV1_D3D9_SetupMeshMaterial(&V, &P, &V2, &P2, &setting_, mesh_, &specular_);
    }
    ModelMaterial& M() { return *mesh_->material; }
    // The scene goes first, while the device set up by the base fixture still exists for it to
    // release its resources on.
    void TearDown() override {
        scene_.reset();
        D3D9Model::TearDown();
    }
    std::unique_ptr<Scene> scene_;
    Model* model_ = nullptr;
    ModelMesh* mesh_ = nullptr;
    UserDrawSetting setting_{};
    int V = 0, P = 0, V2 = 0, P2 = 0, specular_ = -1;
};

TEST_F(Material, AFullyTransparentMaterialDrawsNothing) {
    MakeMesh();
    // nextafter gives the very next float above 1e-7, so the two values pin the limit to a single
    // step: alpha equal to the threshold is not drawn, the next one up is.
    const float threshold = 1e-7f, above = std::nextafter(1e-7f, 1.0f);
    // What counts is diffuse alpha times its scale. For example 2e-7 x 0.5 lands exactly on 1e-7
    // and is dropped although the alpha alone would pass, while 1.0 x the value just above the
    // limit is drawn. Negative alpha is dropped too.
    struct Case {
        float alpha, scale;
        bool scaled, drawn;
    } cases[] = {{threshold, 1, false, false}, {above, 1, false, true},  {0.0f, 1, false, false},
                 {2e-7f, 0.5f, true, false},   {1.0f, 0.0f, true, false}, {1.0f, above, true, true},
                 {-1.0f, 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " x " << c.scale);
        M().diffuse[3] = c.alpha;
        mesh_->values.drawColourScalesValid = c.scaled ? 1 : 0;
        for (float& s : mesh_->values.drawColourScales) s = 1.0f;
        mesh_->values.drawColourScales[3] = c.scale;
        // A marker value: if it survives the call, the setup returned before it touched the
        // culling state.
        D3D9State.CullMode = 99;
        EXPECT_EQ(Run(), c.drawn);
        if (!c.drawn) {
            EXPECT_EQ(D3D9State.CullMode, 99) << "nothing else changed";
        }
    }
}

TEST_F(Material, TheMaterialGoesToTheDeviceScaled) {
    MakeMesh();
    const float specular[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    std::memcpy(M().specular, specular, 16);
    M().typeParams[0] = 11, M().typeParams[3] = 44;
    mesh_->values.drawColourScalesValid = 1;
    // With the same factor in all sixteen slots the expected values follow directly: diffuse red
    // 1.0 x 0.5 = 0.5 and specular green 0.25 x 0.5 = 0.125. The power has no factor and stays at
    // 10.
    for (int i = 0; i < 16; ++i) mesh_->values.drawColourScales[i] = 0.5f;
    mesh_->base->cullMode = 2;
    ASSERT_TRUE(Run());
    EXPECT_FLOAT_EQ(D3D9State.Material.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(D3D9State.Material.Specular.g, 0.125f);
    EXPECT_FLOAT_EQ(D3D9State.Material.Power, 10.0f);
    EXPECT_EQ(MaterialExtension[0], 11u);
    EXPECT_EQ(MaterialExtension[3], 44u);
    EXPECT_EQ(D3D9State.CullMode, 2);
    EXPECT_EQ(specular_, 1);
    EXPECT_EQ(D3D9State.SpecularEnable, 1);
    // Alpha test from the material, the factor from parameter x opacity.
    M().alphaTest = 1, M().alphaFunction = 5, M().alphaReference = 77;
    M().blendParam = 128;
    mesh_->values.drawOpacity = 0.5f;
    ASSERT_TRUE(Run());
    EXPECT_EQ(setting_.AlphaTestEnable, 1);
    EXPECT_EQ(setting_.AlphaFunc, 5);
    EXPECT_EQ(setting_.AlphaRef, 77);
    // 128 x 0.5 = 64 = 0x40 in the alpha byte, with the colour bytes left at full. The diffuse
    // alpha scale of 0.5 set above plays no part; with it the byte would be 0x20.
    EXPECT_EQ(uint32_t(setting_.TextureFactor), 0x40FFFFFFu);
    EXPECT_EQ(setting_.SeparateAlphaEnable, 0);
    EXPECT_EQ(setting_.SrcBlendAlpha, -1);
    // The mesh's own blendParam takes the place of the material's, which is still 128 here. If the
    // material's value were used, the factor would not come out opaque even with the opacity back
    // at 1.
    mesh_->blendParam = 255;
    mesh_->values.drawOpacity = 1.0f;
    ASSERT_TRUE(Run());
    EXPECT_EQ(setting_.TextureFactor, -1) << "fully opaque";
}

// The mesh's material is the model's: the core's next lit draw sends the
// core's own material again.
TEST_F(Material, TheCoresNextLitDrawSendsTheCoresMaterialAgain) {
    MakeMesh();
    SetLightingEnabled(1);
    GraphicsDrawState.materialDiffuse[0] = 0.875f;
    // The colour above is written straight into the state, so the change flag has to be raised by
    // hand for the next prepare to send it.
    GraphicsDrawState.materialChanged = 1;
    G_D3D9_PrepareDraw(D3D9PREP_LIGHTING);
    ASSERT_FLOAT_EQ(D3D9State.Material.Diffuse.r, 0.875f);
    ASSERT_TRUE(Run());
    ASSERT_FLOAT_EQ(D3D9State.Material.Diffuse.r, 1.0f) << "the model's material";
    // Nothing in the core's own material has changed since the first prepare, so 0.875 can return
    // only if the mesh setup made another send necessary. Otherwise the core's next lit shape
    // would be drawn in the model's colours.
    G_D3D9_PrepareDrawIfNeeded(D3D9PREP_LIGHTING);
    EXPECT_FLOAT_EQ(D3D9State.Material.Diffuse.r, 0.875f);
}

TEST_F(Material, BlendModesAndTheirOverrides) {
    MakeMesh();
    // An override of -1 means the material's mode applies; 0 or above replaces it. In the expected
    // columns -1 is a blend factor left unset. Multiply turns source 5 into 2 for modes 1, 2 and 3
    // and leaves destination and operation alone, whereas mode 10 keeps source 5 even with
    // multiply on.
    struct Case {
        int material, override;
        uint8_t multiply;
        int shadow;
        int enable, source, dest, op;
    } cases[] = {
        {0, -1, 0, 0, 0, -1, -1, 1},
        {1, -1, 0, 0, 1, 5, 6, 1},
        {1, -1, 1, 0, 1, 2, 6, 1},
        {2, -1, 0, 0, 1, 5, 2, 1},
        {2, -1, 1, 0, 1, 2, 2, 1},
        {3, -1, 1, 0, 1, 2, 2, 3},
        {3, -1, 0, 0, 1, 5, 2, 3},
        {4, -1, 1, 0, 1, 1, 3, 1},
        {11, -1, 0, 0, 1, 1, 3, 1},
        {10, -1, 1, 0, 1, 5, 6, 1},
        {14, -1, 0, 0, 1, 2, 1, 1},
        {0, 1, 0, 0, 1, 5, 6, 1},    // the mesh's override
        {2, 0, 0, 0, 0, -1, -1, 1},  // override 0: off though the material blends
        {2, -1, 0, 1, 0, -1, -1, 1}, // a shadow map being drawn
        // Modes without a row leave the per-call record's blending off.
        {5, -1, 0, 0, 0, -1, -1, 1}, {9, -1, 0, 0, 0, -1, -1, 1}, {12, -1, 0, 0, 0, -1, -1, 1},
        {13, -1, 1, 0, 0, -1, -1, 1}, {15, -1, 0, 0, 0, -1, -1, 1}, {-4, -1, 0, 0, 0, -1, -1, 1},
    };
    // Non-zero, so that the 0 expected while a shadow map is drawn can be told from the mesh's own
    // culling.
    mesh_->base->cullMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.material << " override " << c.override << " multiply "
                                        << int(c.multiply) << " shadow " << c.shadow);
        M().blendMode = c.material;
        mesh_->blendMode = c.override;
        model_->multiplyByAlpha = c.multiply;
        ShadowMapIsDrawTarget = c.shadow;
        ASSERT_TRUE(Run());
        EXPECT_EQ(setting_.BlendEnable, c.enable);
        EXPECT_EQ(setting_.SrcBlend, c.source);
        EXPECT_EQ(setting_.DestBlend, c.dest);
        EXPECT_EQ(setting_.BlendOp, c.op);
        EXPECT_EQ(D3D9State.CullMode, c.shadow != 0 ? 0 : 1) << "no culling into a shadow map";
    }
    // A global that outlives the fixture; left set, it would turn off blending and culling in
    // later tests.
    ShadowMapIsDrawTarget = 0;
}

TEST_F(Material, SpecularVertexColoursAndLightingByType) {
    // Only types 1 and 2 depend on the shader switch: without shaders they lose specular and take
    // the vertex colours instead. Type 8 without shaders keeps specular. Lighting follows the
    // core's switch for types 0 and 9 and is off for 1, 2, 3 and 8 even with the core's switch on.
    struct Case {
        int type, shaders, coreLighting;
        int specular, vertexDiffuse, lighting;
    } cases[] = {
        {0, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 0}, {1, 0, 1, 0, 1, 0}, {2, 0, 1, 0, 1, 0}, {2, 1, 1, 1, 0, 0},
        {3, 1, 1, 1, 0, 0}, {8, 0, 1, 1, 0, 0}, {9, 1, 1, 1, 0, 1}, {0, 1, 0, 1, 0, 0},
    };
    const int shaders = GraphicsSystem.shadersUsable;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " shaders " << c.shaders << " core lighting "
                                        << c.coreLighting);
        MakeMesh(c.type);
        M().specular[0] = 0.9f;
        GraphicsSystem.shadersUsable = c.shaders;
        // The core's switch, with the device's the other way round.
        SetLightingEnabled(c.coreLighting);
        // Starting from the opposite value exposes a missing write: for type 0 with core lighting
        // on, the device begins at 0 and has to end at 1.
        G_D3D9_State_SetLighting(c.coreLighting == 0 ? 1 : 0);
        ASSERT_TRUE(Run());
        EXPECT_EQ(specular_, c.specular) << "a toon material on the processor road draws without specular";
        EXPECT_EQ(D3D9State.SpecularEnable, c.specular);
        EXPECT_EQ(D3D9State.UseVertexDiffuse, c.vertexDiffuse);
        EXPECT_EQ(D3D9State.UseVertexSpecular, c.vertexDiffuse);
        EXPECT_EQ(D3D9State.Lighting, c.lighting);
    }
    GraphicsSystem.shadersUsable = shaders;
    // Dark specular without vertex specular: off; vertex specular: on.
    MakeMesh();
    ASSERT_TRUE(Run());
    EXPECT_EQ(specular_, 0);
    mesh_->base->useVertexSpecularColour = 1;
    ASSERT_TRUE(Run());
    EXPECT_EQ(specular_, 1);
    EXPECT_EQ(D3D9State.UseVertexSpecular, 1);
}

TEST_F(Material, ShaderIndexDigits) {
    // Types 3 to 8 clear the digits of weights 1, 2, 40, 160 and 3840.
    for (int type = 3; type <= 8; ++type) {
        SCOPED_TRACE(type);
        MakeMesh(type);
        // Run is bypassed here because it would zero the digits, and this test needs them filled
        // beforehand.
        ModelD3D9InitDrawSetting(&setting_);
        // The indices are mixed-radix numbers: each digit is multiplied by its weight, and it must
        // stay small enough not to reach the next one. The digit of weight 2 may go up to 19, as 2
        // x 20 = 40 is the next weight. Here each digit listed starts non-zero, so a cleared one
        // shows: 11495 goes in and 640 + 960 + 1920 = 3520 remains.
        V = 1 + 2 * 7 + 40 * 3 + 160 + 320 * 2 + 960 + 1920 + 3840 * 2;
        P = 1 + 2 * 9 + 20 + 40;
        V2 = 5;
        P2 = 1 + 2 * 83 + 168;
        ASSERT_TRUE(MV1_D3D9_SetupMeshMaterial(&V, &P, &V2, &P2, &setting_, mesh_, &specular_));
        EXPECT_EQ(V, 320 * 2 + 960 + 1920);
        // Only the digit of weight 2 is cleared in P, and the type is added as a new top digit:
        // type 3 gives 61 + 3 x 230400 = 691261. The digit of weight 1 survives here although V
        // loses its own.
        EXPECT_EQ(P, 1 + 20 + 40 + type * 230400);
        EXPECT_EQ(V2, 5);
        EXPECT_EQ(P2, 1 + 168);
    }
    // P and P2 carry the same choices under different weights, for example a normal map is 20 in P
    // and 168 in P2. A second texture stores its blend plus one, so blend 2 gives 3840 x 3 and
    // zero is left to mean no second texture. For toon 1 the diffuse blend 2 adds 160 and the
    // specular blend 1 adds 80, but the latter vanishes when the specular colour is dark. Sphere
    // index 0 is a real texture; -1 means none.
    struct Case {
        const char* name;
        int type, bump, layers, secondBlend, diffuseBlend, specularBlend, sphere, sphereBlend, specularMap;
        float specular;
        int v, p, v2, p2;
    } cases[] = {
        {"plain", 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0},
        {"specular", 0, 0, 1, 0, 0, 0, -1, 0, 0, 1, 1, 1, 0, 1},
        {"normal map", 0, 1, 1, 0, 0, 0, -1, 0, 0, 0, 160, 20, 4, 168},
        {"specular map", 0, 0, 1, 0, 0, 0, -1, 0, 1, 0, 0, 40, 0, 336},
        {"second texture", 0, 0, 2, 2, 0, 0, -1, 0, 0, 0, 0, 3840 * 3, 0, 16128 * 3},
        {"toon 1", 1, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0, 1920, 0, 161280},
        {"toon 1 gradations", 1, 0, 1, 0, 2, 1, -1, 0, 0, 1, 1, 1920 + 160 + 80 + 1, 0, 161280 + 1344 + 672 + 1},
        {"toon 1 no specular", 1, 0, 1, 0, 2, 1, -1, 0, 0, 0, 0, 1920 + 160, 0, 161280 + 1344},
        {"toon 2", 2, 0, 1, 0, 0, 0, -1, 1, 0, 0, 0, 2880, 0, 169344},
        {"toon 2 sphere 1", 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2880 + 640, 0, 169344 + 5376},
        {"toon 2 sphere 2", 2, 0, 1, 0, 0, 0, 3, 2, 0, 0, 0, 2880 + 320, 0, 169344 + 2688},
        {"toon 2 sphere 3", 2, 0, 1, 0, 0, 0, 3, 3, 0, 0, 0, 2880, 0, 169344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeMesh(c.type, c.bump);
        M().diffuseLayerCount = c.layers;
        M().secondLayerBlend = c.secondBlend;
        M().diffuseGradationBlend = c.diffuseBlend;
        M().specularGradationBlend = c.specularBlend;
        M().sphereTexture = c.sphere;
        M().sphereBlend = c.sphereBlend;
        M().specularLayerCount = c.specularMap;
        // Green alone is lit here, while the lighting test lights red alone: one non-zero channel
        // is enough to turn specular on.
        M().specular[1] = c.specular;
        ASSERT_TRUE(Run());
        EXPECT_EQ(V, c.v);
        EXPECT_EQ(P, c.p);
        EXPECT_EQ(V2, c.v2);
        EXPECT_EQ(P2, c.p2);
        EXPECT_EQ(setting_.StageCount, c.layers);
    }
}

// ---- texture stages

class Stages : public Material {
protected:
    // Textures 0 .. count - 1, each an 8 x 8 graph.
    void AddTextures(int count) {
        // The previous scene's base deleted its graphs.
        graphs_.clear();
        // Both vectors get their full size before any address is taken, because textures_ points
        // into textureBases_ and the scene points into both. A resize afterwards would leave those
        // pointers dangling. Call this once per MakeMesh: the old scene reads the arrays while it
        // is destroyed, and a second call on the same scene would lose track of its graphs.
        textureBases_.assign(size_t(count), ModelTextureBase{});
        textures_.assign(size_t(count), ModelTexture{});
        for (int i = 0; i < count; ++i) {
            GraphCreateParams params;
            InitGraphCreateParams(&params);
            const int graph = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
            ASSERT_GT(graph, 0);
            graphs_.push_back(graph);
            ModelTextureBase& b = textureBases_[size_t(i)];
            b.graph = graph;
            b.addressU = b.addressV = 1;
            b.filter = 1;
            b.scaleU = b.scaleV = 1.0f;
            textures_[size_t(i)].base = &b;
            textures_[size_t(i)].replacementGraph = -1;
        }
        scene_->base->textureCount = count;
        scene_->base->textures = textureBases_.data();
        model_->textures = textures_.data();
    }
    // The arrays belong to the fixture's vectors, so they are detached before the scene is
    // destroyed. Otherwise the scene would delete the graphs as well, after the loop here has
    // already done so.
    void TearDown() override {
        if (scene_ != nullptr && scene_->base != nullptr) {
            scene_->base->textureCount = 0;
            scene_->base->textures = nullptr;
        }
        if (model_ != nullptr) model_->textures = nullptr;
        for (int g : graphs_) DeleteGraphHandle(g);
        Material::TearDown();
    }
    // Run has to come first, since it fills the setting_ and specular_ that the texture step takes
    // as input. A shaderForm of 1 selects the sampler layout of the built-in shaders, 0 the
    // fixed-function stages.
    void Textures(int shaderForm) {
        Run();
        MV1_D3D9_SetupMeshTextures(scene_->base, &setting_, mesh_, shaderForm, specular_);
    }
    // A register is four floats, 16 bytes. Registers(3, 2, 6, 2) therefore copies eight floats, 32
    // bytes, starting at offset 96.
    static std::vector<float> Registers(int kind, int layer, int first, int count) {
        std::vector<float> v(size_t(4 * count));
        std::memcpy(v.data(), D3D9ShaderConstants.Records[kind][layer].Values + first * 16, v.size() * 4);
        return v;
    }
    std::vector<ModelTextureBase> textureBases_;
    std::vector<ModelTexture> textures_;
    std::vector<int> graphs_;
};

TEST_F(Stages, NoDiffuseTextureDrawsTheWhiteDefaultInBothForms) {
    for (int form : {1, 0}) {
        SCOPED_TRACE(form);
        MakeMesh();
        // With no layer, stage 0 would have nothing to sample; white multiplied by the mesh's
        // colour leaves that colour as it is.
        M().diffuseLayerCount = 0;
        Textures(form);
        ASSERT_GT(GetModelWhiteTexture(), 0) << "made on first need";
        EXPECT_EQ(setting_.Stages[0].Texture, GetModelWhiteTexture());
        EXPECT_NE(D3D9StageCache[0].Texture, nullptr);
        EXPECT_EQ(D3D9SceneOpen, 1);
    }
}

TEST_F(Stages, TheShaderFormsFixedSamplerAssignment) {
    MakeMesh(1, 1);
    AddTextures(6);
    M().diffuseLayerCount = 2;
    M().firstLayerTexture = 0;
    M().secondLayerTexture = 1;
    mesh_->base->material->firstNormalMap = 2;
    M().specularLayerCount = 1;
    M().specularTexture = 3;
    // A negative index names a built-in ramp instead of one of the model's textures, so the stage
    // has to hold GetModelRampTexture(-2). The specular gradation below takes the ordinary route
    // through texture 4.
    M().diffuseGradation = -2;
    M().specularGradation = 4;
    M().sphereTexture = 5;
    M().sphereBlend = 1;
    M().outlineColour[0] = 0.25f, M().outlineColour[3] = 1.0f;
    M().outlineWidth = 0.5f;
    textureBases_[0].addressU = 2, textureBases_[0].addressV = 4, textureBases_[0].filter = 2;
    const int shadowSaved = GraphicsDrawState.shadowMaps[1];
    // The shadow slots are shared state, so the old handle is put back right after the call. Slot
    // 1 alone is filled, which puts the graph in stage 9 and leaves 8 and 10 at 0.
    GraphicsDrawState.shadowMaps[1] = graphs_[5];
    Textures(1);
    GraphicsDrawState.shadowMaps[1] = shadowSaved;
    // Each use has its fixed stage, whether or not the others are present: first diffuse 0, normal
    // map 1, specular map 2, gradations 3 and 4, sphere 5, second diffuse 7, shadow maps 8 to 10.
    // Stage 6 stays 0 in the record because the volume texture is not a graph; it is bound
    // directly and seen only in the stage cache below.
    const int expected[11] = {graphs_[0], graphs_[2], graphs_[3], GetModelRampTexture(-2), graphs_[4],
                              graphs_[5], 0, graphs_[1], 0, graphs_[5], 0};
    const int coords[11] = {0, 1, 2, 3, 4, 5, -1, 0, 0, 0, 0};
    EXPECT_EQ(setting_.StageCount, 11);
    for (int n = 0; n < 11; ++n) {
        EXPECT_EQ(setting_.Stages[n].Texture, expected[n]) << "stage " << n;
        EXPECT_EQ(setting_.Stages[n].TexCoordIndex, coords[n]) << "stage " << n;
    }
    // Sampler 0 from its record: addressing, anisotropic minification.
    EXPECT_EQ(D3D9State.AddressU[0], 2u);
    EXPECT_EQ(D3D9State.AddressV[0], 4u);
    EXPECT_EQ(D3D9State.AddressW[0], 3u);
    EXPECT_EQ(D3D9State.MinFilter[0], 3u);
    EXPECT_EQ(D3D9State.MagFilter[0], 2u);
    EXPECT_EQ(D3D9State.MipFilter[0], 2u);
    // The volume sampler and the shadow map's: clamp and linear.
    for (int sampler : {6, 9}) {
        EXPECT_EQ(D3D9State.AddressU[sampler], 3u) << sampler;
        EXPECT_EQ(D3D9State.MagFilter[sampler], 2u) << sampler;
        EXPECT_EQ(D3D9State.MinFilter[sampler], 2u) << sampler;
        EXPECT_EQ(D3D9State.MipFilter[sampler], 0u) << sampler;
    }
    // Stage 6 holds the volume texture for type 1.
    ASSERT_NE(MaxBrightnessVolume, nullptr);
    EXPECT_EQ(D3D9StageCache[6].Texture, MaxBrightnessVolume);
    // Outline colour and 1 / width in pixel registers 6 and 7 of the model layer.
    EXPECT_EQ(Registers(3, 2, 6, 2), (std::vector<float>{0.25f, 0, 0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(Registers(0, 2, 88, 2), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}));
    // The device keeps each stage's own number even where the record says something else, as for
    // stage 7 with its recorded index 0.
    for (uint32_t n = 0; n < D3D9Info.TextureStageCount && n < 8; ++n)
        EXPECT_EQ(D3D9StageCache[n].TexCoordIndex, n) << "every stage's coordinates its own";

    // Type 0: no volume texture, no toon stages.
    MakeMesh(0);
    AddTextures(1);
    M().diffuseLayerCount = 1;
    Textures(1);
    EXPECT_NE(D3D9StageCache[6].Texture, MaxBrightnessVolume);
    EXPECT_EQ(setting_.Stages[3].Texture, 0);
    EXPECT_EQ(setting_.StageCount, 11);
}

TEST_F(Stages, ATextureScaleAboveTheToleranceScalesTheTransform) {
    // The limit lies between a deviation of 0.00009, which counts as no scale, and 0.0002, which
    // counts. 0.9998 shows that it works below 1 as well.
    struct Case {
        float scale;
        bool scaled;
    } cases[] = {{1.00009f, false}, {1.0002f, true}, {0.9998f, true}, {1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        MakeMesh();
        AddTextures(1);
        M().diffuseLayerCount = 1;
        textureBases_[0].scaleU = c.scale;
        Textures(1);
        EXPECT_EQ(Registers(0, 2, 88, 2),
                  (std::vector<float>{c.scaled ? c.scale : 1.0f, 0, 0, 0, 0, 1, 0, 0}));
        Textures(0);
        EXPECT_EQ(D3D9State.TextureTransformOn[0], c.scaled ? 1 : 0);
        if (c.scaled) {
            EXPECT_EQ(D3D9State.TextureTransform[0].m[0][0], c.scale);
            // Stage 3 has no texture here, yet it receives the transform too. V was not scaled and
            // stays 1.
            EXPECT_EQ(D3D9State.TextureTransform[3].m[1][1], 1.0f);
        }
    }
    // The frame's own transform, its first two columns, scaled.
    MakeMesh();
    AddTextures(1);
    M().diffuseLayerCount = 1;
    textureBases_[0].scaleV = 2.0f;
    ModelFrame& frame = *mesh_->frame;
    frame.textureTransformOn = 1;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) frame.textureTransform[r][c] = float(4 * r + c);
    Textures(1);
    // The registers hold columns, so the first reads 0, 4, 8, 12. The V scale multiplies only the
    // diagonal entry, 5 x 2 = 10; the entries 1, 9 and 13 beside it stay, unlike in a full matrix
    // product.
    EXPECT_EQ(Registers(0, 2, 88, 2), (std::vector<float>{0, 4, 8, 12, 1, 10, 9, 13}));
}

TEST_F(Stages, ToonGradationStagesWithAndWithoutTheTemporaryArgument) {
    const int saved = D3D9Info.TempRegisterSupported;
    // The count includes the closing disabled stage. With the temporary register, stage 1 parks
    // the shaded diffuse result there, stage 2 works out the specular part on its own, and stage 3
    // joins the two: four working stages and the end make 5. Without it, stage 2 applies the
    // gradation straight onto the current colour, which makes 4.
    struct Case {
        int temp, specularBlend;
        int count;
    } cases[] = {{0, 0, 4}, {0, 1, 4}, {1, 0, 5}, {1, 1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "temp " << c.temp << " blend " << c.specularBlend);
        D3D9Info.TempRegisterSupported = c.temp;
        MakeMesh(1);
        AddTextures(2);
        M().diffuseLayerCount = 1;
        M().diffuseGradation = -1;
        M().specularGradation = 1;
        M().specularGradationBlend = c.specularBlend;
        Textures(0);
        ASSERT_EQ(setting_.StageCount, c.count) << "an opaque mesh has no factor stage";
        const TextureStageRecord* s = setting_.Stages;
        EXPECT_EQ(s[0].ColorOp, D3DTOP_MODULATE);
        EXPECT_EQ(s[0].ColorArg1, int(D3DTA_TEXTURE));
        EXPECT_EQ(s[0].ColorArg2, int(D3DTA_DIFFUSE));
        EXPECT_EQ(s[1].Texture, GetModelRampTexture(-1));
        EXPECT_EQ(s[1].TexCoordIndex, 1);
        EXPECT_EQ(s[1].ColorOp, D3DTOP_BLENDTEXTUREALPHA);
        // The ramp's alpha only weighs the colour blend. The alpha from stage 0 is passed through
        // unchanged, so the ramp cannot alter the mesh's transparency.
        EXPECT_EQ(s[1].AlphaOp, D3DTOP_SELECTARG1);
        EXPECT_EQ(s[1].AlphaArg1, int(D3DTA_CURRENT));
        EXPECT_EQ(s[1].ResultToTemp, c.temp);
        EXPECT_EQ(s[2].TexCoordIndex, 2);
        // Without the temporary argument a blend-1 gradation texture has no graph.
        EXPECT_EQ(s[2].Texture, c.temp == 0 && c.specularBlend == 1 ? 0 : graphs_[1]);
        if (c.temp == 0) {
            EXPECT_EQ(s[2].ColorOp, c.specularBlend == 0 ? D3DTOP_BLENDTEXTUREALPHA : D3DTOP_ADD);
            EXPECT_EQ(s[2].ColorArg2, int(D3DTA_CURRENT));
        } else {
            EXPECT_EQ(s[2].ColorOp, D3DTOP_MODULATE);
            EXPECT_EQ(s[2].ColorArg2, int(D3DTA_SPECULAR));
            EXPECT_EQ(s[3].Texture, 0);
            EXPECT_EQ(s[3].ColorOp, c.specularBlend == 0 ? D3DTOP_BLENDCURRENTALPHA : D3DTOP_ADD);
            // BLENDCURRENTALPHA weighs the first argument by the current alpha and the second by
            // the remainder, so the specular part must come first and the parked diffuse second.
            // For ADD the order makes no difference to the colour.
            EXPECT_EQ(s[3].ColorArg1, int(c.specularBlend == 0 ? D3DTA_CURRENT : D3DTA_TEMP));
            EXPECT_EQ(s[3].ColorArg2, int(c.specularBlend == 0 ? D3DTA_TEMP : D3DTA_CURRENT));
            // Stage 1 wrote the mesh's alpha into the temporary register along with the colour, so
            // it is fetched back from there.
            EXPECT_EQ(s[3].AlphaArg1, int(D3DTA_TEMP));
        }
        EXPECT_EQ(s[c.count - 1].ColorOp, D3DTOP_DISABLE);
        EXPECT_EQ(s[c.count - 1].AlphaOp, D3DTOP_DISABLE);
        EXPECT_EQ(D3D9State.SpecularEnable, 0) << "the fixed-function toon form draws without specular";
    }
    D3D9Info.TempRegisterSupported = saved;
}

TEST_F(Stages, TheTextureFactorStageOnlyForATranslucentMesh) {
    // An opaque mesh needs only its texture stage and the end, 2 in all; a factor below 255 puts
    // one more between them. Usually that stage keeps the colour and multiplies the factor into
    // alpha. Mode 11 does the reverse: it fades the colour by the factor and passes alpha through.
    struct Case {
        int param, blend;
        int count, colourOp, alphaOp;
    } cases[] = {{255, 0, 2, 0, 0}, {128, 0, 3, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
                 {128, 11, 3, D3DTOP_BLENDFACTORALPHA, D3DTOP_SELECTARG1}, {0, 1, 3, D3DTOP_SELECTARG1, D3DTOP_MODULATE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.param << " " << c.blend);
        MakeMesh();
        AddTextures(1);
        M().diffuseLayerCount = 1;
        M().blendParam = c.param;
        M().blendMode = c.blend;
        Textures(0);
        ASSERT_EQ(setting_.StageCount, c.count);
        if (c.count == 3) {
            const TextureStageRecord& f = setting_.Stages[1];
            EXPECT_EQ(f.Texture, 0);
            EXPECT_EQ(f.ColorOp, c.colourOp);
            EXPECT_EQ(f.AlphaOp, c.alphaOp);
            EXPECT_EQ(f.ColorArg1, int(D3DTA_CURRENT));
        }
        EXPECT_EQ(setting_.Stages[c.count - 1].ColorOp, D3DTOP_DISABLE);
        EXPECT_EQ(setting_.Stages[0].Texture, graphs_[0]);
    }
    // A second diffuse texture's stage by its blend function.
    const int ops[5] = {D3DTOP_BLENDTEXTUREALPHA, D3DTOP_ADD, D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_BLENDTEXTUREALPHA};
    for (int function = 0; function < 5; ++function) {
        MakeMesh();
        AddTextures(2);
        M().diffuseLayerCount = 2;
        M().secondLayerTexture = 1;
        M().secondLayerBlend = function;
        Textures(0);
        EXPECT_EQ(setting_.Stages[1].Texture, graphs_[1]);
        EXPECT_EQ(setting_.Stages[1].TexCoordIndex, 1);
        EXPECT_EQ(setting_.Stages[1].ColorOp, ops[function]) << function;
        EXPECT_EQ(setting_.StageCount, 3);
    }
}

TEST_F(Stages, TheSphereRuleAndItsDefaults) {
    MakeMesh(2);
    AddTextures(1);
    ASSERT_TRUE(Run());
    // The user's graph wins over everything, then a loaded replacement that has an image, then the
    // base if it has one. Failing these, blend 1 gives black and blend 2 white. In {0, 1, 1, 0, 2,
    // 0} the replacement has no image, so the base is taken and the default for blend 2 is not
    // needed.
    struct Case {
        int userSet, replacement, replacementNoImage, baseNoImage, blend;
        int expected;  // 0 base, 1 user, 2 replacement, 3 black, 4 white
    } cases[] = {
        {0, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 1, 3}, {0, 0, 0, 1, 2, 4}, {0, 1, 0, 1, 1, 2},
        {0, 1, 1, 1, 1, 3}, {0, 1, 1, 0, 2, 0}, {1, 1, 0, 1, 1, 1},
    };
    // Plain numbers set apart from the real handle, so the result shows which field was picked.
    // They are only compared, not bound to a stage.
    const int user = graphs_[0] + 1000, replacement = graphs_[0] + 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.userSet << c.replacement << c.replacementNoImage << c.baseNoImage << c.blend);
        ModelTexture& t = textures_[0];
        t.userGraphSet = c.userSet;
        t.userGraph = user;
        t.replacementLoaded = c.replacement;
        t.replacementGraph = replacement;
        t.replacementNoImage = c.replacementNoImage;
        textureBases_[0].noImage = c.baseNoImage;
        const int graph = ModelD3D9TextureGraph(*model_, 0, c.blend);
        const int expected[5] = {graphs_[0], user, replacement, GetModelBlackTexture(), GetModelWhiteTexture()};
        EXPECT_EQ(graph, expected[c.expected]);
        EXPECT_GT(graph, 0);
        // Outside the sphere the replacement is used whatever its flag.
        if (c.userSet == 0 && c.replacement == 1) {
            EXPECT_EQ(ModelD3D9TextureGraph(*model_, 0), replacement);
        }
    }
    EXPECT_NE(GetModelBlackTexture(), GetModelWhiteTexture());
    // One texture was added, so 1 is the first index past the end; out-of-range indices on both
    // sides give -1.
    EXPECT_EQ(ModelD3D9TextureGraph(*model_, 1), -1);
    EXPECT_EQ(ModelD3D9TextureGraph(*model_, -1), -1);
}

TEST_F(Stages, ShadowMapSamplersClampAndFilterLinearly) {
    MakeMesh();
    AddTextures(3);
    const int saved[3] = {GraphicsDrawState.shadowMaps[0], GraphicsDrawState.shadowMaps[1],
                          GraphicsDrawState.shadowMaps[2]};
    GraphicsDrawState.shadowMaps[0] = graphs_[1];
    GraphicsDrawState.shadowMaps[1] = 0;
    GraphicsDrawState.shadowMaps[2] = graphs_[2];
    // Address mode 1 beforehand makes both outcomes visible: samplers with a shadow map change to
    // 3, and the one for the empty slot keeps its 1.
    for (int k = 8; k <= 10; ++k) G_D3D9_State_SetTextureAddressUVW(1, 1, 1, k);
    Textures(1);
    // The shared slots can be restored before the checks, since those read the record and the
    // device state that the call has already filled.
    for (int k = 0; k < 3; ++k) GraphicsDrawState.shadowMaps[k] = saved[k];
    EXPECT_EQ(setting_.Stages[8].Texture, graphs_[1]);
    EXPECT_EQ(setting_.Stages[9].Texture, 0);
    EXPECT_EQ(setting_.Stages[10].Texture, graphs_[2]);
    EXPECT_EQ(D3D9State.AddressU[8], 3u);
    EXPECT_EQ(D3D9State.AddressV[10], 3u);
    EXPECT_EQ(D3D9State.AddressU[9], 1u) << "an empty slot's sampler stays";
    EXPECT_EQ(D3D9State.MagFilter[8], 2u);
    EXPECT_EQ(D3D9State.MinFilter[10], 2u);
}

}  // namespace
