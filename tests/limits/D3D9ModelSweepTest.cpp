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

}  // namespace
