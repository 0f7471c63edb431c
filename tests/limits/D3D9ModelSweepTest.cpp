// The sweep over the Direct3D 9 model side's mesh texture set-up: its shader
// form and specular flag at the ends of their ranges, on a model mesh of
// the test scene with the graphics system started on Direct3D 9. Any form
// but 0 is the built-in shaders' fixed sampler assignment, 0 the
// fixed-function stage chain; the specular flag goes to the device as it is
// given, but for a toon material in the stage chain, which has none.
#include "ModelFixture.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"

#include <cstring>

using namespace VoDov;
using namespace d3d9model;

namespace {

class GpuSweepD3D9ModelTextures : public D3D9Model {
protected:
    void TearDown() override {
        scene_.reset();
        D3D9Model::TearDown();
    }
    // A one-mesh scene of the material type, without textures: the mesh
    // takes the white default.
    void MakeMesh(int type) {
        SceneSpec spec;
        spec.meshes[0].materialType = type;
        scene_ = std::make_unique<Scene>(spec);
        ASSERT_TRUE(scene_->Make());
        mesh_ = &scene_->ModelOf(0)->meshes[0];
        mesh_->material->diffuseLayerCount = 0;
        mesh_->material->sphereTexture = -1;
    }
    std::unique_ptr<Scene> scene_;
    ModelMesh* mesh_ = nullptr;
};

TEST_F(GpuSweepD3D9ModelTextures, EveryArgumentAtTheEndsOfItsRange) {
    SCOPED_TRACE("MV1_D3D9_SetupMeshTextures");
    int failures = 0;
    for (int type : {0, 1}) {
        MakeMesh(type);
        if (HasFatalFailure()) return;
        for (int64_t form : LimitsTest::IntEnds())
            for (int64_t specular : LimitsTest::IntEnds()) {
                UserDrawSetting setting{};
                ModelD3D9InitDrawSetting(&setting);
                G_D3D9_State_SetSpecularEnable(12345);
                MV1_D3D9_SetupMeshTextures(scene_->base, &setting, mesh_, static_cast<int>(form),
                                           static_cast<int>(specular));
                const int white = GetModelWhiteTexture();
                const int64_t wantSpecular = form == 0 && type == 1 ? 0 : specular;
                std::string why;
                if (D3D9State.SpecularEnable != wantSpecular)
                    why = "specular " + std::to_string(D3D9State.SpecularEnable);
                else if (white <= 0 || setting.Stages[0].Texture != white)
                    why = "stage 0 holds " + std::to_string(setting.Stages[0].Texture) + ", not the white default";
                if (!why.empty() && ++failures <= 10)
                    ADD_FAILURE() << "type " << type << ", form " << form
                                  << ", specular " << specular << "): " << why;
            }
    }
    EXPECT_EQ(failures, 0);
}

// The caller's setting record: its render states go to the device as they
// are (-1 leaves what was sent before); the stage count and the stages the
// set-up writes are its own, and a stage past what it uses is not read:
// the record's values there change nothing.
TEST_F(GpuSweepD3D9ModelTextures, TheSettingsStatesGoToTheDevice) {
    SCOPED_TRACE("MV1_D3D9_SetupMeshTextures");
    MakeMesh(0);
    if (HasFatalFailure()) return;
    int failures = 0;
    for (int form : {0, 1}) {
        UserDrawSetting base{};
        ModelD3D9InitDrawSetting(&base);
        // The device's stages and states after the set-up with the ordinary
        // record.
        auto run = [&](UserDrawSetting setting) {
            MV1_D3D9_SetupMeshTextures(scene_->base, &setting, mesh_, form, 0);
        };
        // The stages after the set-up with `setting` against those after the
        // same set-up with the ordinary record just before it.
        auto sameAsOrdinary = [&](const UserDrawSetting& setting) {
            run(base);
            D3D9StageCacheEntry ordinary[16];
            std::memcpy(ordinary, D3D9StageCache, sizeof ordinary);
            run(setting);
            return std::memcmp(ordinary, D3D9StageCache, sizeof ordinary) == 0;
        };
        auto fail = [&failures, form](const std::string& field, int64_t v, const std::string& why) {
            if (++failures <= 10) ADD_FAILURE() << "form " << form << ", " << field << " = " << v << ": " << why;
        };
        const struct {
            const char* name;
            size_t at;
            int32_t D3D9BlendStateCache::*sent;
        } states[] = {
            {"AlphaTestEnable", offsetof(UserDrawSetting, AlphaTestEnable), &D3D9BlendStateCache::AlphaTestEnable},
            {"AlphaRef", offsetof(UserDrawSetting, AlphaRef), &D3D9BlendStateCache::AlphaRef},
            {"AlphaFunc", offsetof(UserDrawSetting, AlphaFunc), &D3D9BlendStateCache::AlphaFunc},
            {"BlendEnable", offsetof(UserDrawSetting, BlendEnable), &D3D9BlendStateCache::BlendEnable},
            {"SeparateAlphaEnable", offsetof(UserDrawSetting, SeparateAlphaEnable),
             &D3D9BlendStateCache::SeparateAlphaEnable},
            {"SrcBlend", offsetof(UserDrawSetting, SrcBlend), &D3D9BlendStateCache::SrcBlend},
            {"DestBlend", offsetof(UserDrawSetting, DestBlend), &D3D9BlendStateCache::DestBlend},
            {"BlendOp", offsetof(UserDrawSetting, BlendOp), &D3D9BlendStateCache::BlendOp},
            {"SrcBlendAlpha", offsetof(UserDrawSetting, SrcBlendAlpha), &D3D9BlendStateCache::SrcBlendAlpha},
            {"DestBlendAlpha", offsetof(UserDrawSetting, DestBlendAlpha), &D3D9BlendStateCache::DestBlendAlpha},
            {"BlendOpAlpha", offsetof(UserDrawSetting, BlendOpAlpha), &D3D9BlendStateCache::BlendOpAlpha},
        };
        for (const auto& f : states)
            for (int32_t v : LimitsTest::TypeEnds<int32_t>()) {
                UserDrawSetting setting = base;
                std::memcpy(reinterpret_cast<char*>(&setting) + f.at, &v, 4);
                const int32_t before = D3D9BlendState.*f.sent;
                run(setting);
                if (D3D9BlendState.*f.sent != (v == -1 ? before : v)) fail(f.name, v, "another value went out");
            }
        for (int32_t v : LimitsTest::TypeEnds<int32_t>()) {
            UserDrawSetting setting = base;
            setting.TextureFactor = v;
            run(setting);
            if (D3D9BlendState.TextureFactor != uint32_t(v)) fail("TextureFactor", v, "another factor went out");
            setting = base;
            setting.StageCount = v;
            if (!sameAsOrdinary(setting)) fail("StageCount", v, "the stages differ from the ordinary record's");
            // Stage 15 lies past every stage the set-up uses.
            for (size_t at : {offsetof(TextureStageRecord, TexCoordIndex), offsetof(TextureStageRecord, ResultToTemp)}) {
                setting = base;
                std::memcpy(reinterpret_cast<char*>(&setting.Stages[15]) + at, &v, 4);
                if (!sameAsOrdinary(setting)) fail("Stages[15] word", v, "the stages differ from the ordinary record's");
            }
        }
        for (int16_t v : LimitsTest::TypeEnds<int16_t>()) {
            UserDrawSetting setting = base;
            TextureStageRecord& st = setting.Stages[15];
            st.AlphaArg1 = st.AlphaArg2 = st.AlphaOp = st.ColorArg1 = st.ColorArg2 = st.ColorOp = v;
            if (!sameAsOrdinary(setting)) fail("Stages[15] operation", v, "the stages differ from the ordinary record's");
        }
        for (int64_t v : LimitsTest::TypeEnds<int64_t>()) {
            UserDrawSetting setting = base;
            setting.Stages[15].Texture = intptr_t(v);
            if (!sameAsOrdinary(setting)) fail("Stages[15].Texture", v, "the stages differ from the ordinary record's");
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
