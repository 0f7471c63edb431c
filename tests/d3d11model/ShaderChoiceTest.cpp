// The model shader choice over the store's sixteen groups: the cases of the
// index terms, every index the choice can make naming an entry with code,
// and every entry with code compiling on the stand-in.
#include "../graphics/GraphicsTestSupport.h"
#include "StateFixture.h"

#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace {

using namespace VoDov;
using namespace Platform;

class ShaderChoice : public StateTest::BackEndState {
protected:
    void SetUp() override {
        StateTest::BackEndState::SetUp();
        ASSERT_NE(UnpackShaderCode(), 0);
        ASSERT_NE(UnpackModelShaderCode(), 0);
        mesh.base = &meshBase;
        mesh.material = &material;
        meshBase.material = &materialBase;
        material.diffuseLayerCount = 1;
        material.sphereTexture = -1;
        material.alphaFunction = 5;
    }
    void TearDown() override {
        GraphicsDrawState.shadowMapCount = 0;
        D3D11DrawingShadowMap = 0;
        StateTest::BackEndState::TearDown();
    }
    // Lights by type in slots 0 .. (types given).
    void Lights(std::initializer_list<int> types) {
        int i = 0;
        for (int& on : S.lightEnable) on = 0;
        for (int type : types) {
            S.lightEnable[i] = 1;
            std::memcpy(S.lights[i], &type, 4);
            ++i;
        }
    }
    ModelShaderChoice Choose(int vertexType = 0, int outline = 0, int active = -1) {
        int lights = 0;
        for (int on : S.lightEnable) lights += on != 0;
        return ChooseModelShaders(&mesh, vertexType, outline, active >= 0 ? active : lights);
    }
    ModelMesh mesh{};
    ModelMeshBase meshBase{};
    ModelMaterial material{};
    ModelMaterialBase materialBase{};
};

int G(int group, int index) { return ModelShaderGroupOf(group) + index; }

TEST_F(ShaderChoice, TheCasesOfTheTerms) {
    // Rigid with a normal map, fog mode 3, lighting off, no shadow map.
    materialBase.normalMapLayerCount = 1;
    S.fogEnable = 1;
    S.fogMode = 3;
    S.lighting = 0;
    ModelShaderChoice c = Choose();
    EXPECT_EQ(c.vertexEntry, G(10, 7));
    EXPECT_EQ(c.pixelEntry, G(13, 10));
    // Lighting on, two point lights: family 2 (no more than three active).
    S.lighting = 1;
    Lights({1, 1});
    const int C20 = D3D11ShaderCodes.threeLightIndex[0 + 4 * (1 + 4 * 1)];
    const int C10 = D3D11ShaderCodes.reducedLightIndex[0 + 3 * (1 + 3 * 1)];
    c = Choose();
    EXPECT_EQ(c.family, 2);
    EXPECT_EQ(c.vertexEntry, G(11, C20 + 20 * 7));
    EXPECT_EQ(c.pixelEntry, G(16, 0 + 2 * (C10 + 10 * 1)));
    // Four lights, family-1 entries present: family 1.
    Lights({3, 3, 1, 1});
    c = Choose();
    EXPECT_EQ(c.family, 1);
    EXPECT_EQ(c.vertexEntry, G(2, 3 + 4 * 1));
    EXPECT_EQ(c.pixelEntry, G(5, 0 + 2 * (4 - 1 + 6 * (1 + 2 * 0))));
    // Without the family-1 pixel entry, family 2 all the same.
    const D3D11ShaderCode saved = D3D11ShaderCodes.model[c.pixelEntry];
    D3D11ShaderCodes.model[c.pixelEntry].code = nullptr;
    EXPECT_EQ(Choose().family, 2);
    D3D11ShaderCodes.model[c.pixelEntry] = saved;
    // Alpha test: comparison 5 gives A = 0, any other A = 1.
    material.alphaTest = 1;
    material.alphaFunction = 5;
    EXPECT_EQ(Choose().alphaTerm, 0);
    material.alphaFunction = 4;
    EXPECT_EQ(Choose().alphaTerm, 1);
    EXPECT_EQ(Choose().pixelEntry, G(5, 1 + 2 * (4 - 1 + 6 * 1)));
    // A free-bone list draws as a rigid one with the rigid layout.
    c = Choose(3);
    EXPECT_EQ(c.layoutType, 0);
    EXPECT_EQ(c.vertexEntry, Choose(0).vertexEntry);
    // The outline into a shadow map: group 7 whatever the fog.
    D3D11DrawingShadowMap = 1;
    for (int fog = 0; fog < 4; ++fog) {
        S.fogMode = fog;
        c = Choose(2, 1);
        EXPECT_EQ(c.vertexEntry, G(7, 1 + 2 * 2)) << fog;
        EXPECT_EQ(c.pixelEntry, G(13, 1));
    }
    // Material types 3 to 8: group 10 without fog, group 6 by type.
    D3D11DrawingShadowMap = 0;
    materialBase.type = 5;
    c = Choose(1);
    EXPECT_EQ(c.vertexEntry, G(10, 4 * (1 + 2 * 1)));
    EXPECT_EQ(c.pixelEntry, G(6, 1 + 2 * 5));
}

TEST_F(ShaderChoice, SetupPassesTheReferenceAndLogsAMissingEntry) {
    S.lighting = 0;
    material.alphaTest = 1;
    material.alphaFunction = 5;
    material.alphaReference = 77;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 0, 0), 1);
    EXPECT_EQ(S.alphaTestRef, 77);
    EXPECT_NE(S.vertexShader, nullptr);
    EXPECT_NE(S.pixelShader, nullptr);
    EXPECT_EQ(S.inputLayout, D3D11Shaders.modelLayouts[0][0]);
    material.alphaTest = 0;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 0, 0), 1);
    EXPECT_EQ(S.alphaTestRef, -1);

    material.alphaTest = 1;
    material.alphaFunction = 4;  // a pixel entry not made yet
    const ModelShaderChoice c = Choose(1);
    const D3D11ShaderCode saved = D3D11ShaderCodes.model[c.pixelEntry];
    D3D11ShaderCodes.model[c.pixelEntry].code = nullptr;
    GraphicsTest::LogMark mark;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 1, 0), 0);
    EXPECT_NE(mark.Since().find("MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２"),
              std::string::npos)
        << mark.Since();
    D3D11ShaderCodes.model[c.pixelEntry] = saved;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, 1, 0), 1) << "tried again on the next draw";
    // Every layout: four-bone and eight-bone inputs are fed as integers.
    for (int bump = 0; bump < 2; ++bump) {
        materialBase.normalMapLayerCount = bump;
        for (int type = 0; type < 3; ++type) {
            EXPECT_EQ(MV1_D3D11_ShaderSetup(&mesh, type, 0), 1) << bump << " " << type;
            EXPECT_NE(D3D11Shaders.modelLayouts[bump][type], nullptr) << bump << " " << type;
        }
    }
    ReleaseModelInputLayouts();
    ReleaseStandardShaders();
}

// Entries never selected: group 1, group 12 between and after the toon-2
// entries, group 13 entries 8 and 9.
bool NeverSelected(int entry) {
    if (entry < ModelShaderGroupOf(2)) return true;
    const int g12 = entry - ModelShaderGroupOf(12);
    if (g12 >= 4 && g12 < 12) return true;
    if (g12 >= 12 && g12 < 24 && (g12 - 12) % 4 >= 2) return true;
    const int g13 = entry - ModelShaderGroupOf(13);
    return g13 == 8 || g13 == 9;
}

TEST_F(ShaderChoice, EveryChoiceNamesAnEntryWithCode) {
    std::set<int> chosen;
    const std::vector<std::vector<int>> lightSets = {
        {}, {1}, {2}, {3}, {3, 1}, {2, 2}, {3, 2, 1}, {3, 3, 3}, {1, 1, 1, 1}, {3, 2, 1, 1, 1}, {3, 3, 2, 2, 1, 1}};
    for (int shadowTarget = 0; shadowTarget < 2; ++shadowTarget)
        for (int outline = 0; outline < 2; ++outline)
            for (int type = 0; type <= 8; ++type)
                for (int lighting = 0; lighting < 2; ++lighting)
                    for (int fog = 0; fog < 5; ++fog)
                        for (int shadow = 0; shadow < 2; ++shadow)
                            for (int vertexType = 0; vertexType < 4; ++vertexType)
                                for (int bump = 0; bump < 2; ++bump)
                                    for (int alpha = 0; alpha < 2; ++alpha)
                                        for (int toon = 0; toon < 12; ++toon)
                                            for (const auto& set : lightSets) {
                                                D3D11DrawingShadowMap = shadowTarget;
                                                materialBase.type = type;
                                                S.lighting = lighting;
                                                S.fogEnable = fog < 4;
                                                S.fogMode = fog;
                                                GraphicsDrawState.shadowMapCount = shadow;
                                                materialBase.normalMapLayerCount = bump;
                                                material.alphaTest = alpha;
                                                material.alphaFunction = 2;
                                                // Toon and layer terms: d, s, h, L.
                                                material.diffuseGradationBlend = toon % 2 == 0 ? 2 : 0;
                                                material.specularGradationBlend = toon % 3 == 0 ? 1 : 0;
                                                material.sphereTexture = toon % 4 == 0 ? -1 : 0;
                                                material.sphereBlend = toon % 3;
                                                material.diffuseLayerCount = toon < 7 ? 1 : 2;
                                                material.secondLayerBlend = toon % 4;
                                                int i = 0;
                                                for (int& on : S.lightEnable) on = 0;
                                                for (int t : set) {
                                                    S.lightEnable[i] = 1;
                                                    std::memcpy(S.lights[i++], &t, 4);
                                                }
                                                const ModelShaderChoice c =
                                                    Choose(vertexType, outline, int(set.size()));
                                                ASSERT_GE(c.vertexEntry, 0);
                                                ASSERT_GE(c.pixelEntry, 0);
                                                ASSERT_TRUE(IsModelVertexShaderEntry(c.vertexEntry));
                                                ASSERT_FALSE(IsModelVertexShaderEntry(c.pixelEntry));
                                                ASSERT_NE(D3D11ShaderCodes.model[c.vertexEntry].code, nullptr)
                                                    << c.vertexEntry;
                                                ASSERT_NE(D3D11ShaderCodes.model[c.pixelEntry].code, nullptr)
                                                    << c.pixelEntry;
                                                chosen.insert(c.vertexEntry);
                                                chosen.insert(c.pixelEntry);
                                            }
    // Only the never-selected entries are empty. (Family-1 entries for one to
    // three lights have code though the choice reaches them only with more
    // than three lights active.)
    int withCode = 0;
    for (int e = 0; e < D3D11ModelShaderEntries; ++e) {
        const bool code = D3D11ShaderCodes.model[e].code != nullptr;
        EXPECT_EQ(code, !NeverSelected(e)) << "entry " << e;
        withCode += code;
    }
    EXPECT_EQ(withCode, D3D11ModelShaderEntries - 2 - 8 - 6 - 2);
    EXPECT_GT(chosen.size(), 1300u);
}

// Compiling all 2458 entries takes minutes on llvmpipe under the sanitizers:
// every entry of the small groups and every fifth of the large ones (each
// define still takes all its values), or all of them with
// VODOV_ALL_MODEL_SHADERS=1.
bool Sampled(int entry) {
    static const bool all = std::getenv("VODOV_ALL_MODEL_SHADERS") != nullptr;
    if (all) return true;
    for (int group : {3, 4, 5, 11, 14, 15, 16})
        if (entry >= ModelShaderGroupOf(group) && entry < ModelShaderGroupStart[group]) return entry % 5 == 0;
    return true;
}

TEST_F(ShaderChoice, EveryEntryWithCodeCompilesOnTheStandIn) {
    SetD3D11CompileAtCreation(true);
    int made = 0;
    for (int e = 0; e < D3D11ModelShaderEntries; ++e) {
        const D3D11ShaderCode& code = D3D11ShaderCodes.model[e];
        if (code.code == nullptr || !Sampled(e)) continue;
        if (IsModelVertexShaderEntry(e)) {
            ID3D11VertexShader* shader = nullptr;
            ASSERT_EQ(device->CreateVertexShader(code.code, size_t(code.size), nullptr, &shader), S_OK) << e;
            shader->Release();
        } else {
            ID3D11PixelShader* shader = nullptr;
            ASSERT_EQ(device->CreatePixelShader(code.code, size_t(code.size), nullptr, &shader), S_OK) << e;
            shader->Release();
        }
        ++made;
    }
    SetD3D11CompileAtCreation(false);
    EXPECT_GT(made, 600);
}

}  // namespace
