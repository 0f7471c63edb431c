// The draw of the pending model: mesh order, culling, translucency and the
// draw-material update with its change bits.
#include "ModelTestSupport.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include <cmath>

namespace ModelTest {
namespace {

using namespace VoDov;

// Shared by the draw tests: FlatBase builds a model whose draw list depends on order and
// visibility alone, and Draw runs one draw against an emptied call log.
class ModelDrawTest : public ModelFixture {
protected:
    // One frame per entry, each with `meshes` meshes, never culled.
    static BaseSpec FlatBase(int frames, int meshes) {
        BaseSpec spec;
        for (int f = 0; f < frames; ++f) {
            FrameSpec frame;
            frame.meshCount = meshes;
            frame.noCulling = 1;
            spec.frames.push_back(frame);
        }
        // Meshes are numbered through the frames in order: with two meshes a frame, frame 1 holds
        // meshes 2 and 3.
        spec.meshes.resize(static_cast<size_t>(frames * meshes));
        return spec;
    }
    int Draw(int model) {
        // The log is emptied first so that DrawnMeshes tells of this draw only, not of an earlier
        // one in the same test.
        ModelCalls.clear();
        return DrawPendingModel(Instance(model));
    }
};

TEST_F(ModelDrawTest, MaterialOrderSortsStablyWithoutTranslucency) {
    StartModels();
    BaseSpec spec = FlatBase(2, 2);
    spec.materialOrder = 1;
    spec.materials.resize(3);
    // Mesh 1 has material 0 and mesh 3 material 1, so they come first; meshes 0 and 2 share
    // material 2 and keep their own order, which gives 1, 3, 0, 2.
    const int materials[4] = {2, 0, 2, 1};
    for (int m = 0; m < 4; ++m) spec.meshes[static_cast<size_t>(m)].material = materials[m];
    spec.meshes[0].blendMode = 0;  // translucent, yet only the material counts
    const int model = MakeModel(MakeModelBase(spec));
    ASSERT_EQ(Draw(model), 0);
    EXPECT_EQ(DrawnMeshes(), (std::vector<int>{1, 3, 0, 2}));
    // The flag still being 0 shows that this order is reached without judging any mesh's
    // translucency.
    for (int m = 0; m < 4; ++m) EXPECT_EQ(Instance(model)->meshes[m].translucencyKnown, 0);
}

TEST_F(ModelDrawTest, OpaqueThenTranslucentThenLateTranslucent) {
    StartModels();
    BaseSpec spec = FlatBase(2, 3);
    // Frame 0: late translucent, opaque, translucent; frame 1: translucent,
    // late translucent, opaque.
    spec.meshes[0].blendMode = 2;
    spec.meshes[0].lateTranslucent = 1;
    spec.meshes[2].blendParam = 254;
    spec.meshes[3].blendMode = 0;
    spec.meshes[4].blendMode = 0;
    spec.meshes[4].lateTranslucent = 1;
    spec.meshes[5].lateTranslucent = 1;  // opaque: the switch does not matter
    const int model = MakeModel(MakeModelBase(spec));
    ASSERT_EQ(Draw(model), 0);
    // Three passes over the whole model, each in mesh order: opaque 1 and 5, translucent 2 and 3,
    // late translucent 0 and 4. The passes cross the frame boundary, so frame 1's opaque mesh
    // comes before frame 0's translucent one.
    EXPECT_EQ(DrawnMeshes(), (std::vector<int>{1, 5, 2, 3, 0, 4}));
    EXPECT_EQ(ModelCalls.front(), "begin");
    EXPECT_EQ(ModelCalls.back(), "end");
}

TEST_F(ModelDrawTest, InvisibleFramesAndMeshesAreSkipped) {
    StartModels();
    const int model = MakeModel(MakeModelBase(FlatBase(3, 2)));
    // Hiding frame 1 takes out its meshes 2 and 3, and mesh 4 is hidden by its own switch, which
    // leaves 0, 1 and 5.
    Instance(model)->frames[1].values.visible = 0;
    Instance(model)->meshes[4].values.visible = 0;
    ASSERT_EQ(Draw(model), 0);
    EXPECT_EQ(DrawnMeshes(), (std::vector<int>{0, 1, 5}));
    // A frame without meshes is passed over without an update.
    BaseSpec spec = FlatBase(2, 1);
    spec.frames[0].meshCount = 0;
    // Frame 0 owns no mesh, so the single mesh, number 0, belongs to frame 1 and must still be
    // drawn.
    spec.meshes.resize(1);
    const int empty = MakeModel(MakeModelBase(spec));
    ASSERT_EQ(Draw(empty), 0);
    EXPECT_EQ(DrawnMeshes(), (std::vector<int>{0}));
}

// ---- culling

struct CullCase {
    const char* name;
    // The first three each switch culling off by themselves; the last chooses whether the frame's
    // matrix is read as floats or as doubles.
    int packDraw, noCulling, shadowMap, doublePrecision;
    double screenX;      // where the frame sits on the screen
    float halfSize;      // of its box
    bool drawn;
};

class ModelCullTest : public ModelDrawTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(ModelCullTest, FrameBoxAgainstTheView) {
    const CullCase& c = GetParam();
    StartModels();
    ResetCameraForDrawSize(640, 480);
    // The camera must be set before this, as the conversion from screen to world depends on it.
    // The case can then name a place on the 640 by 480 screen and have the frame put there,
    // halfway into the depth range.
    const Vector3D at = ScreenToWorldPosition(c.screenX, 240.0, 0.5);
    BaseSpec spec;
    FrameSpec frame;
    frame.meshCount = 1;
    frame.noCulling = c.noCulling;
    for (int k = 0; k < 3; ++k) {
        frame.boxMin[k] = -c.halfSize;
        frame.boxMax[k] = c.halfSize;
    }
    frame.translate[0] = static_cast<float>(at.x);
    frame.translate[1] = static_cast<float>(at.y);
    frame.translate[2] = static_cast<float>(at.z);
    spec.frames.push_back(frame);
    spec.meshes.resize(1);
    spec.packDraw = c.packDraw;
    const int model = MakeModel(MakeModelBase(spec));
    if (c.doublePrecision) {
        ModelFrame& f = Instance(model)->frames[0];
        // The float and double matrices share storage, so the floats are copied out before the
        // doubles are written over them.
        const Matrix3x4F single = f.localToWorld;
        f.localToWorldD = {};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) f.localToWorldD.m[r][k] = single.m[r][k];
        MatrixDoublePrecision = 1;
    }
    ShadowMapIsDrawTarget = c.shadowMap;
    // An EXPECT, not an ASSERT: a failed draw must not leave the test before the shadow-map switch
    // is put back.
    EXPECT_EQ(Draw(model), 0);
    ShadowMapIsDrawTarget = 0;
    EXPECT_EQ(DrawnMeshes().size(), c.drawn ? 1u : 0u) << c.name;
}

// The straddling rows put the box's centre 30 pixels left of the screen, with a box large enough
// to reach back into view, so a test of the centre alone would fail them. The rows outside that
// are drawn nonetheless each set one switch that turns culling off.
const CullCase cullCases[] = {
    {"inside", 0, 0, 0, 0, 320.0, 5.0f, true},
    {"outside", 0, 0, 0, 0, -5000.0, 5.0f, false},
    {"straddling", 0, 0, 0, 0, -30.0, 60.0f, true},
    {"outside, pack draw", 1, 0, 0, 0, -5000.0, 5.0f, true},
    {"outside, no culling", 0, 1, 0, 0, -5000.0, 5.0f, true},
    {"outside, shadow map", 0, 0, 1, 0, -5000.0, 5.0f, true},
    {"inside, doubles", 0, 0, 0, 1, 320.0, 5.0f, true},
    {"outside, doubles", 0, 0, 0, 1, -5000.0, 5.0f, false},
    {"straddling, doubles", 0, 0, 0, 1, -30.0, 60.0f, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, ModelCullTest, ::testing::ValuesIn(cullCases));

TEST_F(ModelDrawTest, DoublePrecisionCornersRoundOnce) {
    // Under the double-precision setting the frame matrix is read as doubles
    // (the float words of the same storage hold other values).
    StartModels();
    ResetCameraForDrawSize(640, 480);
    BaseSpec spec;
    FrameSpec frame;
    frame.meshCount = 1;
    spec.frames.push_back(frame);
    spec.meshes.resize(1);
    const int model = MakeModel(MakeModelBase(spec));
    ModelFrame& f = Instance(model)->frames[0];
    f.localToWorldD = {};
    // With the zeroed matrix this makes an identity, so only the last column, the translation,
    // moves the frame.
    for (int r = 0; r < 3; ++r) f.localToWorldD.m[r][r] = 1.0;
    // Far to the side: culled.
    f.localToWorldD.m[0][3] = 16777217.0;
    // Only the translation changes between the two draws that follow, so the cull must read the
    // matrix afresh at each draw. The first value, 16777217, is 2^24 + 1, which a float cannot
    // hold and would round to 16777216.
    MatrixDoublePrecision = 1;
    ASSERT_EQ(Draw(model), 0);
    EXPECT_TRUE(DrawnMeshes().empty());
    const Vector3D at = ScreenToWorldPosition(320.0, 240.0, 0.5);
    f.localToWorldD.m[0][3] = at.x;
    f.localToWorldD.m[1][3] = at.y;
    f.localToWorldD.m[2][3] = at.z;
    ASSERT_EQ(Draw(model), 0);
    EXPECT_EQ(DrawnMeshes().size(), 1u);
}

// ---- translucency

struct TranslucencyCase {
    const char* name;
    // -1 leaves the choice to the material; another value overrides the material's.
    int meshBlendMode, meshBlendParam;
    int materialBlendMode, materialBlendParam;
    // Counts only while the mesh does not take its diffuse colour from the vertices; otherwise
    // `vertexNotOpaque` decides in its place.
    float diffuseAlpha;
    float opacity;
    int useVertexDiffuse, vertexNotOpaque;
    float drawDiffuseAlpha;  // the model's diffuse scale alpha; NaN: no scales
    int translucent;
};

class ModelTranslucencyTest : public ModelDrawTest, public ::testing::WithParamInterface<TranslucencyCase> {};

TEST_P(ModelTranslucencyTest, Rules) {
    const TranslucencyCase& c = GetParam();
    StartModels();
    BaseSpec spec = FlatBase(1, 1);
    spec.meshes[0].blendMode = c.meshBlendMode;
    spec.meshes[0].blendParam = c.meshBlendParam;
    spec.meshes[0].useVertexDiffuse = c.useVertexDiffuse;
    spec.meshes[0].vertexColoursNotOpaque = c.vertexNotOpaque;
    spec.materials[0].blendMode = c.materialBlendMode;
    spec.materials[0].blendParam = c.materialBlendParam;
    spec.materials[0].diffuseAlpha = c.diffuseAlpha;
    const int model = MakeModel(MakeModelBase(spec));
    Model* m = Instance(model);
    // The opacity and the scales are written before the first query, because the answer is cached
    // by it.
    m->opacity = c.opacity;
    // NaN compares unequal even to itself, so the marker for "no scales" can only be found with
    // isnan.
    if (!std::isnan(c.drawDiffuseAlpha)) {
        m->colourScalesSet = 1;
        for (float& s : m->colourScales) s = 1.0f;
        m->colourScales[3] = c.drawDiffuseAlpha;
    }
    EXPECT_EQ(GetModelMeshTranslucency(model, 0), c.translucent) << c.name;
    EXPECT_EQ(m->meshes[0].translucencyKnown, 1);
    // Cached until the draw values change.
    m->meshes[0].blendMode = c.translucent ? 1 : 0;
    // The blend mode was just turned round: the row "opaque" now has mode 0 and the row "mode 0"
    // has mode 1. Judged afresh, both would give the other answer, so the old one must come from
    // the cache.
    EXPECT_EQ(GetModelMeshTranslucency(model, 0), c.translucent);
}

const float noScales = NAN;
// The first row is opaque in every respect, and the others depart from it to show one rule at a
// time. An alpha of NaN counts as translucent, so the comparison must not let an unordered value
// pass as opaque.
const TranslucencyCase translucencyCases[] = {
    {"opaque", -1, -1, 1, 255, 1.0f, 1.0f, 0, 0, noScales, 0},
    {"mode 0", -1, -1, 0, 255, 1.0f, 1.0f, 0, 0, noScales, 1},
    {"mode 2", -1, -1, 2, 255, 1.0f, 1.0f, 0, 0, noScales, 1},
    {"parameter 254", -1, -1, 1, 254, 1.0f, 1.0f, 0, 0, noScales, 1},
    {"opacity 0.999", -1, -1, 1, 255, 1.0f, 0.999f, 0, 0, noScales, 1},
    {"diffuse alpha 0.5", -1, -1, 1, 255, 0.5f, 1.0f, 0, 0, noScales, 1},
    {"diffuse alpha NaN", -1, -1, 1, 255, NAN, 1.0f, 0, 0, noScales, 1},
    {"mesh mode over material", 1, -1, 0, 255, 1.0f, 1.0f, 0, 0, noScales, 0},
    {"mesh parameter over material", -1, 100, 1, 255, 1.0f, 1.0f, 0, 0, noScales, 1},
    {"vertex colours opaque", -1, -1, 1, 255, 0.5f, 1.0f, 1, 0, noScales, 0},
    {"vertex colours not opaque", -1, -1, 1, 255, 1.0f, 1.0f, 1, 1, noScales, 1},
    {"scale alpha 1", -1, -1, 1, 255, 1.0f, 1.0f, 0, 0, 1.0f, 0},
    {"scale alpha 0.5", -1, -1, 1, 255, 1.0f, 1.0f, 0, 0, 0.5f, 1},
    {"scale alpha ignored with vertex colours", -1, -1, 1, 255, 1.0f, 1.0f, 1, 0, 0.5f, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, ModelTranslucencyTest, ::testing::ValuesIn(translucencyCases));

TEST_F(ModelDrawTest, TextureAlphaIsJudgedUserReplacementAlternativeBase) {
    StartModels();
    struct Case {
        int user, userAlpha, replacement, replacementAlpha, alternative, alternativeAlpha, baseAlpha;
        int translucent;
    };
    // The first source present in the order user, replacement, alternative, base decides alone,
    // even when it has no alpha. In the row {1, 0, 1, 1, 1, 1, 1, 0} a user graph without alpha
    // hides three others that have it, and the mesh is opaque.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 0, 1, 0}, {0, 0, 0, 0, 1, 1, 0, 1},
        {0, 0, 1, 0, 1, 1, 1, 0}, {0, 0, 1, 1, 0, 0, 0, 1}, {1, 0, 1, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        BaseSpec spec = FlatBase(1, 1);
        // The material uses texture 1 and texture 0 keeps its defaults, so looking up the wrong
        // number would show.
        spec.textures.resize(2);
        spec.textures[1].hasAlpha = c.baseAlpha;
        spec.textures[1].alternative = c.alternative;
        spec.textures[1].alternativeHasAlpha = c.alternativeAlpha;
        spec.materials[0].layerCount = 1;
        spec.materials[0].firstTexture = 1;
        const int model = MakeModel(MakeModelBase(spec));
        if (c.user) SetUserGraph(model, 1, -1, c.userAlpha);
        if (c.replacement) SetReplacementImage(model, 1, -1, c.replacementAlpha);
        EXPECT_EQ(GetModelMeshTranslucency(model, 0), c.translucent)
            << c.user << c.replacement << c.alternative << c.baseAlpha;
    }
    // Without layers the texture does not count.
    BaseSpec spec = FlatBase(1, 1);
    spec.textures.resize(1);
    spec.textures[0].hasAlpha = 1;
    EXPECT_EQ(GetModelMeshTranslucency(MakeModel(MakeModelBase(spec)), 0), 0);
}

TEST_F(ModelDrawTest, TranslucencyRejectsBadHandlesAndNumbers) {
    StartModels();
    const int base = MakeModelBase(FlatBase(1, 2));
    const int model = MakeModel(base);
    EXPECT_EQ(GetModelMeshTranslucency(model, -1), -1);
    EXPECT_EQ(GetModelMeshTranslucency(model, 2), -1);
    EXPECT_EQ(GetModelMeshTranslucency(base, 0), -1);  // the other kind
    EXPECT_EQ(GetModelMeshTranslucency(-1, 0), -1);
    // The last valid number of the same model still answers, so the refusals above come from their
    // arguments and not from the model.
    EXPECT_EQ(GetModelMeshTranslucency(model, 1), 0);
}

// ---- draw materials and change bits

// Frames: 0 root with children 1 and 3; 2 child of 1; 4 a second root.
BaseSpec TreeBase() {
    BaseSpec spec;
    // A parent of -1 makes a root, and here every parent comes before its children.
    const int parents[5] = {-1, 0, 1, 0, -1};
    for (int parent : parents) {
        FrameSpec frame;
        frame.parent = parent;
        // One mesh a frame makes mesh numbers equal frame numbers, which the tests use to check
        // both in one loop.
        frame.meshCount = 1;
        frame.noCulling = 1;
        spec.frames.push_back(frame);
    }
    spec.meshes.resize(5);
    return spec;
}

TEST_F(ModelDrawTest, WholeModelChangeRecomputesEverythingAndClearsTheArray) {
    StartModels();
    const int model = MakeModel(MakeModelBase(TreeBase()));
    Model* m = Instance(model);
    m->opacity = 0.5f;
    for (int f = 0; f < 5; ++f) m->frames[f].values.opacity = 0.5f;
    // A newly made model counts as changed as a whole, so asking for frame 3 alone brings all five
    // frames and their meshes up to date, the other root included.
    UpdateModelDrawMaterial(&m->frames[3], nullptr);
    // The size is in bytes, hence the division by 4 to get words.
    for (int w = 0; w < m->changeBitsSize / 4; ++w) EXPECT_EQ(m->changeBits[w], 0u);
    // Opacities multiply down the tree from the model's 0.5: root 0 gets 0.25, its child 1 gets
    // 0.125, and frame 2 below that 0.0625. Halves are exact in floats, so the values can be
    // compared for equality.
    const float expected[5] = {0.25f, 0.125f, 0.0625f, 0.125f, 0.25f};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(m->frames[f].values.drawOpacity, expected[f]) << f;
        EXPECT_EQ(m->meshes[f].values.drawOpacity, expected[f]) << f;
        EXPECT_EQ(m->frames[f].values.drawVisible, 1);
    }
}

TEST_F(ModelDrawTest, OneFrameChangeRecomputesTheSubtreeOfItsHighestChangedAncestor) {
    StartModels();
    const int model = MakeModel(MakeModelBase(TreeBase()));
    Model* m = Instance(model);
    // Uses up the whole-model change of a new model; without this the marks set below would not
    // decide what is recomputed.
    UpdateModelDrawMaterial(&m->frames[0], nullptr);
    // Every frame gets a new opacity, but no mark goes with it, so the draw values stay old
    // wherever the update does not reach.
    for (int f = 0; f < 5; ++f) m->frames[f].values.opacity = 0.5f;
    SetModelChangeBits(&m->frames[2].drawMaterialBits);
    SetModelChangeBits(&m->frames[1].drawMaterialBits);
    // Frame 1's fill words cover frame 2 and both meshes already.
    EXPECT_TRUE(IsModelChangeBitSet(m->meshes[2].changeBits));
    // Set by hand to see that the update drops the cached judgement of each mesh it recomputes.
    m->meshes[1].translucencyKnown = 1;
    UpdateModelDrawMaterial(&m->frames[2], nullptr);
    // Asked for frame 2, the update starts at its marked ancestor, frame 1. Frame 0 is unmarked
    // and still has a draw opacity of 1, so frame 1 gets 1 * 0.5 = 0.5 and frame 2 gets 0.5 * 0.5
    // = 0.25.
    EXPECT_EQ(m->frames[1].values.drawOpacity, 0.5f);
    EXPECT_EQ(m->frames[2].values.drawOpacity, 0.25f);
    EXPECT_EQ(m->meshes[2].values.drawOpacity, 0.25f);
    EXPECT_EQ(m->meshes[1].translucencyKnown, 0);
    // Not in the subtree: unchanged.
    for (int f : {0, 3, 4}) EXPECT_EQ(m->frames[f].values.drawOpacity, 1.0f) << f;
    for (int w = 0; w < m->changeBitsSize / 4; ++w) EXPECT_EQ(m->changeBits[w], 0u);
    // A mesh change alone updates that mesh from its frame.
    m->meshes[3].values.opacity = 0.5f;
    SetModelChangeBits(&m->meshes[3].changeBits);
    UpdateModelDrawMaterial(nullptr, &m->meshes[3]);
    // Frame 3's draw opacity is still 1, its own 0.5 not having been taken up, so the mesh gets 1
    // * 0.5 and not 0.25.
    EXPECT_EQ(m->meshes[3].values.drawOpacity, 0.5f);
    EXPECT_FALSE(IsModelChangeBitSet(m->meshes[3].changeBits));
    // Nothing set: nothing happens.
    m->frames[4].values.opacity = 0.1f;
    UpdateModelDrawMaterial(&m->frames[4], nullptr);
    EXPECT_EQ(m->frames[4].values.drawOpacity, 1.0f);
}

TEST_F(ModelDrawTest, ColourScalesOfATopLevelFrame) {
    StartModels();
    for (int modelScales : {0, 1}) {
        const int model = MakeModel(MakeModelBase(FlatBase(1, 1)));
        Model* m = Instance(model);
        ModelFrame& frame = m->frames[0];
        // A value that no calculation here gives: if it is still there after the update, the
        // scales were left unwritten.
        for (float& s : frame.values.drawColourScales) s = 7.0f;
        if (modelScales) {
            m->colourScalesSet = 1;
            for (int i = 0; i < 16; ++i) m->colourScales[i] = 0.5f + static_cast<float>(i);
        }
        UpdateModelDrawMaterial(&frame, nullptr);
        EXPECT_EQ(frame.values.drawColourScalesValid, modelScales);
        // With the model's scales the sixth is 0.5 + 5 = 5.5; without any, the flag is 0 and the
        // old 7 stays, so the scales mean something only while the flag is set.
        EXPECT_EQ(frame.values.drawColourScales[5], modelScales ? 5.5f : 7.0f);
        EXPECT_EQ(m->meshes[0].values.drawColourScalesValid, modelScales);
    }
    // A frame with its own scales multiplies the model's.
    const int model = MakeModel(MakeModelBase(FlatBase(1, 1)));
    Model* m = Instance(model);
    m->colourScalesSet = 1;
    for (float& s : m->colourScales) s = 0.5f;
    m->frames[0].values.colourScalesSet = 1;
    for (float& s : m->frames[0].values.colourScales) s = 0.5f;
    m->meshes[0].values.colourScalesSet = 1;
    for (float& s : m->meshes[0].values.colourScales) s = 2.0f;
    UpdateModelDrawMaterial(&m->frames[0], nullptr);
    // The scales multiply element by element: 0.5 * 0.5 = 0.25 for the frame, then 0.25 * 2 = 0.5
    // for the mesh. A 4 by 4 matrix product would give the frame 1 instead.
    EXPECT_EQ(m->frames[0].values.drawColourScales[0], 0.25f);
    EXPECT_EQ(m->meshes[0].values.drawColourScales[15], 0.5f);
}

TEST_F(ModelDrawTest, ChangeBitsWithAndWithoutFillWords) {
    uint32_t words[3] = {0, 0, 0};
    const uint32_t fill[2] = {0xF0000000u, 0x0000000Fu};
    // This node covers the top four bits of one word and the low four of the next; the third value
    // is its own bit, the one tested to see whether it is set already.
    const ModelChangeBitsBase filled = {fill, 2, 0x10000000u};
    const ModelChangeBits node = {&filled, &words[0]};
    SetModelChangeBits(&node);
    EXPECT_EQ(words[0], 0xF0000000u);
    EXPECT_EQ(words[1], 0x0000000Fu);
    words[1] = 0;
    // The node's own bit still stands in the first word, so the call returns without filling, and
    // the second word stays 0.
    SetModelChangeBits(&node);  // already set: nothing
    EXPECT_EQ(words[1], 0u);
    words[1] = 0xFFu;
    ClearModelChangeBits(&node);
    EXPECT_EQ(words[0], 0u);
    // Clearing takes out only the bits in the fill words: 0xFF without 0x0F leaves 0xF0, the marks
    // of other nodes in the same word.
    EXPECT_EQ(words[1], 0xF0u);
    // Without fill words the node covers just its own bit.
    const ModelChangeBitsBase single = {nullptr, 0, 0x4u};
    const ModelChangeBits leaf = {&single, &words[2]};
    SetModelChangeBits(&leaf);
    EXPECT_EQ(words[2], 0x4u);
    ClearModelChangeBits(&leaf);
    EXPECT_EQ(words[2], 0u);
}

TEST_F(ModelDrawTest, DeepFrameTreesDoNotOverflowTheWalk) {
    StartModels();
    // A chain deeper than the walk's in-place stack, each frame with a
    // sibling leaf so that entries stay on the stack.
    BaseSpec spec;
    const int depth = 1500;
    for (int i = 0; i < depth; ++i) {
        FrameSpec chain;
        // Chain frame i is number 2i and its leaf 2i + 1, both children of chain frame i - 1,
        // number 2(i - 1). At i = 0 both are roots.
        chain.parent = i == 0 ? -1 : 2 * (i - 1);
        chain.meshCount = 0;
        spec.frames.push_back(chain);
        FrameSpec leaf;
        leaf.parent = i == 0 ? -1 : 2 * (i - 1);
        leaf.meshCount = 0;
        spec.frames.push_back(leaf);
    }
    // The last frame added, the leaf at the deepest level, holds the only mesh, so the walk must
    // get to the bottom to update it.
    spec.frames.back().meshCount = 1;
    spec.frames.back().noCulling = 1;
    spec.meshes.resize(1);
    const int model = MakeModel(MakeModelBase(spec));
    Model* m = Instance(model);
    m->opacity = 0.5f;
    UpdateModelDrawMaterial(&m->frames[0], nullptr);
    // Frame 2 * 1500 - 1 = 2999 is that deepest leaf. The model's 0.5 enters once at the root and
    // each frame multiplies by 1, so it arrives unchanged.
    EXPECT_EQ(m->frames[2 * depth - 1].values.drawOpacity, 0.5f);
    EXPECT_EQ(m->meshes[0].values.drawOpacity, 0.5f);
}

}  // namespace
}  // namespace ModelTest
