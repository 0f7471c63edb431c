// Toon lighting on the processor: the tables of its rules and random
// vertices, lights and materials against the independent reference.
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include "ProcessorReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace VoDov;
namespace Ref = ProcessorReference;

// Runs the library's toon lighting on vertices in plain memory and compares the outcome with fixed
// numbers or with ProcessorReference. A Scene holds the reference's lights, material and view and
// turns them into the library's environment; Light lays out the vertex and mesh buffers, calls
// ModelD3D9LightToonVertices and reads each vertex back as a Lit. ExpectReference puts the same
// scene through the reference and compares within small tolerances. One test instead fills the
// back end's global registers and view matrix, and clears them again afterwards.
constexpr int MeshStride = 32;

struct Scene {
    std::vector<Ref::Light> lights;
    Ref::Material material{};
    double view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 10, 1}};
    bool useVertexDiffuse = false, useVertexSpecular = false;

    std::vector<ModelToonLight> toonLights;
    std::vector<float> registers;
    // The result points into toonLights and registers, so it holds only while this Scene lives and
    // until the next call, which refills both. A copied Scene gets pointers of its own because
    // they are made here.
    ModelToonEnvironment Environment() {
        toonLights.clear();
        registers.assign(ModelToonRegisterCount * 4, 0.0f);
        auto put = [&](int r, int k, double v) { registers[size_t(4 * r + k)] = float(v); };
        for (int k = 0; k < 3; ++k) put(1, k, material.ambientEmissive[k]);
        for (int k = 0; k < 4; ++k) put(11, k, material.diffuse[k]), put(12, k, material.specular[k]);
        put(13, 0, material.power);
        for (size_t i = 0; i < lights.size(); ++i) {
            const Ref::Light& l = lights[i];
            ModelToonLight t{};
            t.type = l.type;
            t.position = {float(l.position[0]), float(l.position[1]), float(l.position[2])};
            t.direction = {float(l.direction[0]), float(l.direction[1]), float(l.direction[2])};
            t.theta = float(l.theta), t.phi = float(l.phi);
            toonLights.push_back(t);
            // Only four lights have registers: their blocks start at 14, 21, 28 and 35, and the
            // last ends at 41. A fifth light still goes into the list and lightCount, which
            // OnlyTheFirstFourLightsCount relies on.
            if (i >= 4) continue;
            const int b = 14 + 7 * int(i);
            for (int k = 0; k < 3; ++k) {
                put(b + 2, k, l.diffuse[k]), put(b + 3, k, l.specular[k]), put(b + 4, k, l.ambientTimesMaterial[k]);
            }
            put(b + 5, 2, l.constant), put(b + 5, 3, l.linear), put(b + 6, 0, l.quadratic);
        }
        ModelToonEnvironment e{};
        e.lightCount = int32_t(toonLights.size());
        e.lights = toonLights.data();
        e.registers = registers.data();
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) e.view.m[r][c] = float(view[r][c]);
        return e;
    }
};

// The members leave no padding and Light sets all of them, which lets tests compare two results
// with memcmp.
struct Lit {
    uint8_t diffuse[4], specular[4];  // red, green, blue, alpha
    float set1[2], set2[2];
};

// Lights the vertices through the library; `stride` is the copy's.
std::vector<Lit> Light(Scene& scene, const std::vector<Ref::ToonVertex>& vertices, int stride, int renormalise,
                       const Matrix4x4F* world) {
    // In the copy the position is at byte 0, the normal at 12, the lit colours at 24 and 28, set 1
    // at 48 and set 2 at 64. The stride must be at least 56 for set 1 to be read back.
    std::vector<uint8_t> copy(vertices.size() * size_t(stride), 0);
    std::vector<uint8_t> mesh(vertices.size() * MeshStride, 0);
    std::vector<int32_t> numbers;
    for (size_t v = 0; v < vertices.size(); ++v) {
        const Ref::ToonVertex& x = vertices[v];
        std::memcpy(copy.data() + v * size_t(stride), x.position, 12);
        std::memcpy(copy.data() + v * size_t(stride) + 12, x.normal, 12);
        // Mesh vertices hold blue, green, red, alpha; listed backwards.
        const size_t m = vertices.size() - 1 - v;
        uint8_t* mv = mesh.data() + m * MeshStride;
        const uint8_t d[4] = {x.diffuse[2], x.diffuse[1], x.diffuse[0], x.diffuse[3]};
        const uint8_t s[4] = {x.specular[2], x.specular[1], x.specular[0], x.specular[3]};
        std::memcpy(mv + 8, d, 4);
        std::memcpy(mv + 12, s, 4);
        // Of three vertices, vertex 0 is mesh vertex 2, so lighting that ignored the numbers would
        // take another vertex's colours.
        numbers.push_back(int32_t(m));
        // Set slots start with a marker that shows what was written.
        for (int at = 48; at + 8 <= stride; at += 4) {
            const float marker = -7.0f;
            std::memcpy(copy.data() + v * size_t(stride) + size_t(at), &marker, 4);
        }
    }
    ModelToonVertices list{};
    list.copy = copy.data();
    list.stride = stride;
    list.vertexCount = int32_t(vertices.size());
    list.meshVertexNumbers = numbers.data();
    list.meshVertices = mesh.data();
    list.meshVertexStride = MeshStride;
    list.meshVertexCount = int32_t(vertices.size());
    list.useVertexDiffuse = scene.useVertexDiffuse;
    list.useVertexSpecular = scene.useVertexSpecular;
    list.materialType = scene.material.type;
    list.sphereTexture = scene.material.sphereTexture;
    ModelD3D9LightToonVertices(scene.Environment(), list, renormalise, world);
    std::vector<Lit> out(vertices.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        const uint8_t* at = copy.data() + v * size_t(stride);
        Lit& l = out[v];
        l.diffuse[0] = at[26], l.diffuse[1] = at[25], l.diffuse[2] = at[24], l.diffuse[3] = at[27];
        l.specular[0] = at[30], l.specular[1] = at[29], l.specular[2] = at[28], l.specular[3] = at[31];
        std::memcpy(l.set1, at + 48, 8);
        // Set 2 ends at byte 72. In a shorter vertex this read would run into the next vertex or
        // past the buffer, so the marker is reported instead.
        if (stride >= 72) std::memcpy(l.set2, at + 64, 8);
        else l.set2[0] = l.set2[1] = -7.0f;
    }
    return out;
}

Ref::ToonVertex Vertex(float x, float y, float z, float nx, float ny, float nz) {
    Ref::ToonVertex v{};
    v.position[0] = x, v.position[1] = y, v.position[2] = z;
    v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
    for (int k = 0; k < 4; ++k) v.diffuse[k] = uint8_t(60 + 40 * k), v.specular[k] = uint8_t(200 - 30 * k);
    return v;
}

Ref::Material Material(int type) {
    Ref::Material m{};
    m.type = type;
    m.ambientEmissive[0] = 0.2, m.ambientEmissive[1] = 0.35, m.ambientEmissive[2] = 0.1;
    m.diffuse[0] = 0.8, m.diffuse[1] = 0.6, m.diffuse[2] = 0.4, m.diffuse[3] = 0.9;
    m.specular[0] = 0.5, m.specular[1] = 0.5, m.specular[2] = 0.25, m.specular[3] = 1.0;
    m.power = 8.0;
    m.sphereTexture = 0;
    return m;
}

// The direction is stored as given, so callers pass unit vectors. A constant term of 1 with the
// other two at 0 means distance does not weaken the light.
Ref::Light Directional(double x, double y, double z) {
    Ref::Light l{};
    l.type = 3;
    l.direction[0] = x, l.direction[1] = y, l.direction[2] = z;
    for (int k = 0; k < 3; ++k) l.diffuse[k] = 0.5 + 0.1 * k, l.specular[k] = 0.3, l.ambientTimesMaterial[k] = 0.05;
    l.constant = 1.0;
    return l;
}

Ref::Light Point(double x, double y, double z) {
    Ref::Light l = Directional(0, 0, 1);
    l.type = 1;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.constant = 0.5, l.linear = 0.1, l.quadratic = 0.01;
    return l;
}

// The tolerance is 1e-5 of the expected value, but never below 1e-6, so results near zero are not
// held to an impossible precision. A NaN fails, since it compares false.
void ExpectNear(double actual, double expected, const char* what) {
    EXPECT_LE(std::fabs(actual - expected), 1e-5 * std::max(std::fabs(expected), 0.1))
        << what << ": " << actual << " vs " << expected;
}

// A byte from a value the reference holds before truncation: any byte the
// value reaches within 1e-5 of itself.
void ExpectByte(int actual, double value, double limit, const char* what) {
    // Truncation can turn a tiny difference into a whole step: for 128.0005 the tolerance is about
    // 0.00128, so both 127 and 128 pass, while 128.5 allows only 128. Clamping first keeps the
    // range between 0 and the limit.
    const double tolerance = 1e-5 * std::max(std::fabs(value), 1.0);
    const double low = std::trunc(std::clamp(value - tolerance, 0.0, limit));
    const double high = std::trunc(std::clamp(value + tolerance, 0.0, limit));
    EXPECT_TRUE(actual >= low && actual <= high) << what << ": " << actual << " for " << value;
}

void ExpectReference(const Scene& scene, const std::vector<Ref::ToonVertex>& vertices, const std::vector<Lit>& lit,
                     int stride, bool renormalise, const double (*world)[4]) {
    for (size_t v = 0; v < vertices.size(); ++v) {
        SCOPED_TRACE(testing::Message() << "vertex " << v);
        const Ref::ToonResult r = Ref::LightVertex(scene.lights, scene.material, scene.view, vertices[v],
                                                   scene.useVertexDiffuse, scene.useVertexSpecular, renormalise, world);
        for (int k = 0; k < 3; ++k) {
            ExpectByte(lit[v].diffuse[k], r.diffuse[k], r.limit, "diffuse");
            ExpectByte(lit[v].specular[k], r.specular[k], r.limit, "specular");
        }
        EXPECT_EQ(lit[v].diffuse[3], r.diffuseAlpha);
        EXPECT_EQ(lit[v].specular[3], r.specularAlpha);
        ExpectNear(lit[v].set1[0], r.set1, "set 1 u");
        ExpectNear(lit[v].set1[1], r.set1, "set 1 v");
        if (r.set2Written && stride >= 80) {
            ExpectNear(lit[v].set2[0], r.set2[0], "set 2 u");
            ExpectNear(lit[v].set2[1], r.set2[1], "set 2 v");
        } else if (stride >= 72) {
            EXPECT_EQ(lit[v].set2[0], -7.0f) << "set 2 left alone";
        }
    }
}

TEST(ToonLighting, MaxBrightness) {
    struct Case {
        float in[3], out[3];
    };
    // The largest component is scaled to 1, down as well as up. Black has nothing to scale by and
    // becomes white, as does the case with the sum 0.000003 + 0.000004 = 0.000007, which would
    // otherwise give 0.75, 0, 1.
    const Case cases[] = {
        {{0.5f, 0.25f, 0.0f}, {1.0f, 0.5f, 0.0f}},
        {{0.3f, 0.3f, 0.3f}, {1.0f, 1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {{0.000003f, 0.0f, 0.000004f}, {1.0f, 1.0f, 1.0f}},  // sum below 1e-5
        {{2.0f, 1.0f, 0.5f}, {1.0f, 0.5f, 0.25f}},
        {{0.2f, 0.8f, 0.4f}, {0.25f, 1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        float out[3];
        ColorToMaxBrightness(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(ToonLighting, SpotFactor) {
    const float cp = std::nextafter(0.5f, 0.0f), ct = 0.5f;  // theta and phi all but equal
    EXPECT_EQ(ModelToonSpotFactor(0.4f, cp, ct), 0.0f) << "outside";
    EXPECT_EQ(ModelToonSpotFactor(0.6f, cp, ct), 1.0f) << "inside";
    // The gap between the two cosines is about 3e-8, but the expected value divides by 1e-7, which
    // gives about 0.298. Dividing by the gap itself would give 1.
    EXPECT_FLOAT_EQ(ModelToonSpotFactor(0.5f, cp, ct), (0.5f - cp) * 1e7f) << "at the edge";
    // Both differences are zero here, so a plain division would be 0 / 0 and give NaN.
    EXPECT_EQ(ModelToonSpotFactor(0.5f, 0.5f, 0.5f), 0.0f) << "theta equal to phi, on the edge";
    EXPECT_FLOAT_EQ(ModelToonSpotFactor(0.75f, 0.5f, 1.0f), 0.5f);
}

TEST(ToonLighting, VertexWithoutLight) {
    // With no light, and with one that cannot reach the vertex, the result has to be the same. The
    // second round clears the light's ambient and specular so that only diffuse light from behind
    // remains.
    for (int lightsBehind = 0; lightsBehind < 2; ++lightsBehind) {
        Scene scene;
        scene.material = Material(1);
        if (lightsBehind) {
            Ref::Light l = Directional(0, 0, 1);  // shines along +z onto a normal along +z: from behind
            l.ambientTimesMaterial[0] = l.ambientTimesMaterial[1] = l.ambientTimesMaterial[2] = 0.0;
            l.specular[0] = l.specular[1] = l.specular[2] = 0.0;
            scene.lights = {l};
        }
        const std::vector<Lit> lit = Light(scene, {Vertex(0, 0, 0, 0, 0, 1)}, 80, 0, nullptr);
        // White from the maximum brightness: the material's own bytes.
        EXPECT_EQ(lit[0].diffuse[0], 204);
        EXPECT_EQ(lit[0].diffuse[1], 153);
        EXPECT_EQ(lit[0].diffuse[2], 102);
        // Bytes are truncated, not rounded: 0.9 * 255 = 229.5 gives 229, and 0.25 * 255 = 63.75
        // gives 63 below.
        EXPECT_EQ(lit[0].diffuse[3], 229);
        EXPECT_EQ(lit[0].specular[0], 127);
        EXPECT_EQ(lit[0].specular[2], 63);
        EXPECT_FLOAT_EQ(lit[0].set1[0], 0.35f) << "the largest component of register 1";
        EXPECT_FLOAT_EQ(lit[0].set1[1], 0.35f);
        EXPECT_EQ(lit[0].set2[0], 0.0f);
    }
}

TEST(ToonLighting, SpotWithThetaEqualToPhi) {
    Scene scene;
    scene.material = Material(2);
    Ref::Light spot = Point(0, 0, -5);
    spot.type = 2;
    spot.direction[2] = 1.0;  // shining along +z
    spot.theta = spot.phi = 0.5;
    scene.lights = {spot};
    // The first vertex lies on the spot's axis. Seen from (0, 0, -5) the second is 45 degrees off
    // it, 0.785 radians, beyond a phi of 0.5.
    const std::vector<Ref::ToonVertex> vertices = {Vertex(0, 0, 0, 0, 0, -1), Vertex(5, 0, 0, 0, 0, -1)};
    const std::vector<Lit> lit = Light(scene, vertices, 80, 0, nullptr);
    EXPECT_GT(lit[0].set1[0], 0.0f) << "inside the cone";
    EXPECT_EQ(lit[1].set1[0], 0.0f) << "outside the cone";
    ExpectReference(scene, vertices, lit, 80, false, nullptr);
}

TEST(ToonLighting, OnlyTheFirstFourLightsCount) {
    for (int type = 1; type <= 2; ++type) {
        Scene six;
        six.material = Material(type);
        // The sixth light stands one unit in front of the first vertex, so it would change the
        // result if it were counted.
        six.lights = {Directional(0, 0, 1), Point(1, 2, -3), Directional(0, 1, 0), Point(-2, 0, -1),
                      Directional(1, 0, 0), Point(0, 0, -1)};
        Scene four = six;
        four.lights.resize(4);
        const std::vector<Ref::ToonVertex> vertices = {Vertex(0, 0, 0, 0, 0, -1), Vertex(1, 1, 0, 0.6f, 0, -0.8f)};
        const std::vector<Lit> a = Light(six, vertices, 80, 0, nullptr), b = Light(four, vertices, 80, 0, nullptr);
        for (size_t v = 0; v < vertices.size(); ++v)
            EXPECT_EQ(std::memcmp(&a[v], &b[v], sizeof(Lit)), 0) << "type " << type << " vertex " << v;
    }
}

TEST(ToonLighting, TypeTwoIntensityMayExceedOne) {
    Scene scene;
    scene.material = Material(2);
    // Against a normal along -z the lights give 1, 1 and 0.8, and the sum 2.8 is kept unclamped.
    // Their diffuse colours of 0.5 to 0.7 do not scale it.
    scene.lights = {Directional(0, 0, 1), Directional(0, 0, 1), Directional(0, 0.6, 0.8)};
    const std::vector<Lit> lit = Light(scene, {Vertex(0, 0, 0, 0, 0, -1)}, 80, 0, nullptr);
    EXPECT_NEAR(lit[0].set1[0], 2.8f, 1e-6f);
    EXPECT_NEAR(lit[0].set1[1], 2.8f, 1e-6f);
}

TEST(ToonLighting, VertexOnALightsPosition) {
    for (int type = 1; type <= 2; ++type) {
        for (int spot = 0; spot < 2; ++spot) {
            Scene with;
            with.material = Material(type);
            Ref::Light on = Point(1, 2, 3);
            if (spot) on.type = 2, on.theta = 0.5, on.phi = 1.0;
            with.lights = {Directional(0, 0, 1), on};
            Scene without = with;
            without.lights.resize(1);
            const std::vector<Ref::ToonVertex> vertices = {Vertex(1, 2, 3, 0, 0, -1)};
            // The distance to the light is zero, so there is no direction to normalise. Such a
            // light has to add nothing, not even its ambient share of 0.05, which makes both
            // results equal byte for byte.
            const std::vector<Lit> a = Light(with, vertices, 80, 0, nullptr), b = Light(without, vertices, 80, 0, nullptr);
            EXPECT_EQ(std::memcmp(&a[0], &b[0], sizeof(Lit)), 0) << "type " << type << " spot " << spot;
            // Two equal NaN patterns would pass the memcmp, so NaN is ruled out separately.
            EXPECT_FALSE(std::isnan(a[0].set1[0]));
            EXPECT_FALSE(std::isnan(a[0].set2[0]));
        }
    }
}

TEST(ToonLighting, SecondSlotAndSphereCoordinates) {
    Scene scene;
    scene.material = Material(2);
    scene.material.sphereTexture = -1;
    scene.lights = {Directional(0, 0, 1)};
    const std::vector<Ref::ToonVertex> vertices = {Vertex(0, 0, 0, 0.6f, 0.0f, -0.8f)};
    std::vector<Lit> lit = Light(scene, vertices, 80, 0, nullptr);
    EXPECT_EQ(lit[0].set2[0], -7.0f) << "no sphere map: set 2 untouched";
    scene.material.sphereTexture = 3;
    lit = Light(scene, vertices, 80, 0, nullptr);
    // The normal's x and y are mapped from -1..1 to 0..1: 0.6 * 0.5 + 0.5 = 0.8, and 0 gives 0.5.
    // The default view does not turn the normal.
    EXPECT_FLOAT_EQ(lit[0].set2[0], 0.8f);
    EXPECT_FLOAT_EQ(lit[0].set2[1], 0.5f);
    // A copy of 64 bytes (no sets of its own) has no third slot.
    scene.material.type = 1;
    lit = Light(scene, vertices, 64, 0, nullptr);
    EXPECT_GT(lit[0].set1[0], 0.0f);
    // A material type without toon rules is left alone.
    scene.material.type = 0;
    lit = Light(scene, vertices, 80, 0, nullptr);
    EXPECT_EQ(lit[0].set1[0], -7.0f);
    // The copy starts as zeros, so a zero here means no colour was written either.
    EXPECT_EQ(lit[0].diffuse[0], 0);
}

TEST(ToonLighting, GathersTheBackEndsValues) {
    // No graphics started: no active lights; registers and view as they stand.
    float* values = reinterpret_cast<float*>(D3D9ShaderConstants.DeviceValues[0]);
    // Every float gets its own value, half its index, so a shifted register shows: register 13
    // starts at float 52 and must read 26.
    for (int i = 0; i < ModelToonRegisterCount * 4; ++i) values[i] = float(i) * 0.5f;
    GraphicsMatrices.viewF.m[3][2] = 42.0f;
    ModelToonEnvironment e{};
    ModelToonLight lights[ModelToonMaxLights];
    float registers[ModelToonRegisterCount * 4];
    ModelD3D9GatherToonEnvironment(&e, lights, registers);
    EXPECT_EQ(e.lightCount, 0);
    EXPECT_EQ(e.registers, registers);
    EXPECT_EQ(registers[4 * 13], 26.0f);
    EXPECT_EQ(e.view.m[3][2], 42.0f);
    // The registers and the view are globals shared by the whole process, so they are set back to
    // zero for the tests that follow.
    std::memset(values, 0, sizeof(float) * 4 * ModelToonRegisterCount);
    GraphicsMatrices.viewF.m[3][2] = 0.0f;
}

TEST(ToonLighting, RandomVerticesMatchTheReference) {
    // The fixed seed repeats the same draws on each run. All values come from this one generator,
    // so adding or dropping a draw changes everything after it.
    std::mt19937 random(115);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), positive(0.0, 1.0);
    auto direction = [&](double out[3]) {
        double length;
        // Vectors shorter than 0.2 are drawn again, which keeps the division below away from zero.
        do {
            for (int k = 0; k < 3; ++k) out[k] = unit(random);
            length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        } while (length < 0.2);
        for (int k = 0; k < 3; ++k) out[k] /= length;
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Scene scene;
        scene.material.type = 1 + round % 2;
        for (int k = 0; k < 3; ++k) scene.material.ambientEmissive[k] = positive(random) * 0.4;
        for (int k = 0; k < 4; ++k) scene.material.diffuse[k] = positive(random), scene.material.specular[k] = positive(random);
        scene.material.power = round % 3 == 0 ? double(1 + random() % 30) : 1.0 + positive(random) * 20.0;
        // Together with the type this goes through all four pairs in four rounds: types 1 and 2
        // with a sphere map, then both without.
        scene.material.sphereTexture = round % 4 < 2 ? 0 : -1;
        scene.useVertexDiffuse = round % 3 == 1;
        scene.useVertexSpecular = round % 5 < 2;
        const int lightCount = int(random() % 6);
        for (int i = 0; i < lightCount; ++i) {
            Ref::Light l{};
            l.type = 1 + int(random() % 3);
            direction(l.direction);
            for (int k = 0; k < 3; ++k) {
                l.position[k] = unit(random) * 6.0;
                l.diffuse[k] = positive(random), l.specular[k] = positive(random);
                l.ambientTimesMaterial[k] = positive(random) * 0.3;
            }
            l.theta = 0.3 + positive(random) * 0.7;
            // Here phi stays at least 0.3 above theta, so the cone has a soft edge; equal angles
            // have a test of their own.
            l.phi = l.theta + 0.3 + positive(random) * 0.7;
            l.constant = 0.2 + positive(random), l.linear = positive(random) * 0.2, l.quadratic = positive(random) * 0.05;
            scene.lights.push_back(l);
        }
        // A view turned about y and x, ten units back.
        const double a = unit(random), b = unit(random) * 0.5;
        const double view[4][4] = {{std::cos(a), std::sin(a) * std::sin(b), std::sin(a) * std::cos(b), 0},
                                   {0, std::cos(b), -std::sin(b), 0},
                                   {-std::sin(a), std::cos(a) * std::sin(b), std::cos(a) * std::cos(b), 0},
                                   {unit(random), unit(random), 10.0, 1}};
        std::memcpy(scene.view, view, sizeof view);
        std::vector<Ref::ToonVertex> vertices;
        for (int v = 0; v < 60; ++v) {
            Ref::ToonVertex x{};
            double n[3];
            direction(n);
            for (int k = 0; k < 3; ++k) x.position[k] = float(unit(random) * 3.0), x.normal[k] = float(n[k]);
            for (int k = 0; k < 4; ++k) x.diffuse[k] = uint8_t(random() % 256), x.specular[k] = uint8_t(random() % 256);
            vertices.push_back(x);
        }
        // Every fourth round uses 64 bytes, which leaves no room for set 2; those are the rounds
        // of type 2 without a sphere map. The others use 80 or 96, so the stride cannot be taken
        // for granted.
        const int stride = round % 4 == 3 ? 64 : 80 + 16 * int(random() % 2);
        const bool withWorld = round % 2 == 0 || round % 5 == 0;
        const double s = round % 3 == 0 ? 1.5 : 1.0;
        const double c = std::cos(a * 2), sn = std::sin(a * 2);
        const double world[4][4] = {{c * s, 0, -sn * s, 0}, {0, s, 0, 0}, {sn * s, 0, c * s, 0}, {0.5, -0.25, 1.0, 1}};
        Matrix4x4F worldF{};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) worldF.m[r][k] = float(world[r][k]);
        // A world scale of 1.5 stretches the normals, so those rounds must renormalise. Others,
        // such as rounds 1 and 5, do it at scale 1 as well.
        const bool renormalise = round % 4 == 1 || s != 1.0;
        const std::vector<Lit> lit = Light(scene, vertices, stride, renormalise ? 1 : 0, withWorld ? &worldF : nullptr);
        ExpectReference(scene, vertices, lit, stride, renormalise, withWorld ? world : nullptr);
    }
}

}  // namespace
