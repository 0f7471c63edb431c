/*
 * Lights toon-material vertices on the processor and writes their colours and texture coordinates
 * back into the same vertex copy. The list entry point snapshots the back end's lights, shader
 * constants and view matrix into local arrays, adds the mesh and material settings, and calls the
 * vertex loop. That loop prepares the light terms once, sums them for each vertex, and packs the
 * sums differently for material types 1 and 2. Positions and normals must already be in the copy;
 * they are read but never changed, even when a world matrix is applied.
 */
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

namespace VoDov {

namespace {

// Light types; a point light (1) is the case neither test below names.
constexpr int32_t LightSpot = 2, LightDirectional = 3;

// A float into a colour byte: clamped to 0..limit and truncated; NaN is 0.
inline uint8_t ToByte(float value, float limit) {
    if (!(value > 0.0f)) return 0;
    // The limit must come before the cast, since converting a float too large for a byte is
    // undefined. A limit of 254.9999 makes 254 the highest result, while 255 lets 255 through.
    if (value > limit) value = limit;
    return static_cast<uint8_t>(value);
}

// Vectors are rows here, so the translation sits in m[3] and is left out; Transform adds it. This
// is the transpose of the layout used by the 3x4 bone matrices.
inline Vector3F Rotate(const Vector3F& v, const Matrix4x4F& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
inline Vector3F Transform(const Vector3F& v, const Matrix4x4F& m) {
    const Vector3F r = Rotate(v, m);
    return {r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2]};
}
inline float Dot(const Vector3F& a, const Vector3F& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// NormalizeVector3, Vector3Length and PowFloat of the library kit, inline in
// the per-vertex loop: the same results ((-1, -1, -1) and 0 below a squared
// length of 1e-7; roots and powers through the double functions).
inline float Root(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }
// A finite vector whose float square overflows still has a float length:
// that length is worked in double, as the kit does.
inline bool SquareOverflows(float squared, const Vector3F& v) {
    // A component of 1e20 squares to 1e40, past the float range, yet its length fits a float.
    // Vectors that hold an infinity or NaN stay on the float path.
    return std::isinf(squared) && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline double WideLength(const Vector3F& v) {
    return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
}
inline Vector3F Unit(const Vector3F& v) {
    const float squared = Dot(v, v);
    if (squared < 1e-7f) return {-1, -1, -1};
    if (SquareOverflows(squared, v)) {
        const double length = WideLength(v);
        return {static_cast<float>(v.x / length), static_cast<float>(v.y / length), static_cast<float>(v.z / length)};
    }
    const float length = Root(squared);
    return {v.x / length, v.y / length, v.z / length};
}
inline float Length(const Vector3F& v) {
    const float squared = Dot(v, v);
    // Lengths under about 0.00032 become exactly 0, which the light loop relies on when it
    // compares the distance with 0.
    if (squared < 1e-7f) return 0.0f;
    return SquareOverflows(squared, v) ? static_cast<float>(WideLength(v)) : Root(squared);
}
inline float Power(float x, float y) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

// What one light contributes through the call, read once.
struct LightTerms {
    int32_t type;
    Vector3F position, direction;
    Vector3F directionView;  // directional lights: the direction in view space
    // Phi bounds the outer cone and theta the inner one, so cosHalfPhi is normally the smaller
    // cosine.
    float cosHalfPhi, cosHalfTheta;
    float diffuse[3], specular[3], ambient[3];  // ambient x material ambient
    float constant, linear, quadratic;
};

}  // namespace

// Gives 0 outside the outer cone, 1 inside the inner one and a straight ramp between, all in
// cosines. With cosHalfPhi 0.5, cosHalfTheta 0.9 and r 0.7 the factor is 0.2 / 0.4 = 0.5.
float ModelToonSpotFactor(float r, float cosHalfPhi, float cosHalfTheta) {
    if (cosHalfPhi > r) return 0.0f;
    if (r > cosHalfTheta) return 1.0f;
    float difference = cosHalfTheta - cosHalfPhi;
    // When both cosines are equal, an r equal to them passes both tests above; the raised divisor
    // turns 0 / 0 into 0.
    if (difference < 1e-7f && difference > -1e-7f) difference = 1e-7f;
    return (r - cosHalfPhi) / difference;
}

// Scales the colour so that its largest channel becomes 1 and the ratios stay, which amounts to
// dividing by the largest. (0.2, 0.4, 0.1) has spread 0.3 and s 0.75, giving (0.5, 1, 0.25).
void ColorToMaxBrightness(float red, float green, float blue, float* outRed, float* outGreen, float* outBlue) {
    const float largest = std::max(red, std::max(green, blue));
    const float smallest = std::min(red, std::min(green, blue));
    const float spread = largest - smallest;
    // Grey has no spread to divide by and black has no largest channel, so both give white.
    if (red + green + blue < 1e-5f || spread < 1e-5f) {
        *outRed = *outGreen = *outBlue = 1.0f;
        return;
    }
    const float s = spread / largest;
    *outRed = 1.0f - s * (largest - red) / spread;
    *outGreen = 1.0f - s * (largest - green) / spread;
    *outBlue = 1.0f - s * (largest - blue) / spread;
}

void ModelD3D9LightToonVertices(const ModelToonEnvironment& environment, const ModelToonVertices& vertices,
                                int renormalise, const Matrix4x4F* world) {
    const int type = vertices.materialType;
    // Leaves the copy untouched for other material types. Past this point the stride must be at
    // least 56, because texture coordinates are written at bytes 48 to 55 of each vertex.
    if ((type != 1 && type != 2) || vertices.copy == nullptr || environment.registers == nullptr) return;
    const float* reg = environment.registers;
    const Matrix4x4F& view = environment.view;

    // The lights, with their half-angle cosines, once per call.
    const int lightCount =
        std::clamp(environment.lights != nullptr ? environment.lightCount : 0, 0, ModelToonMaxLights);
    LightTerms lights[ModelToonMaxLights];
    for (int i = 0; i < lightCount; ++i) {
        const ModelToonLight& l = environment.lights[i];
        LightTerms& t = lights[i];
        t.type = l.type;
        t.position = l.position;
        t.direction = l.direction;
        t.directionView = Rotate(l.direction, view);
        float sine;
        // Phi and theta are full cone angles, so they are halved before the cosine; the sine is
        // not used.
        ComputeSinCos(l.phi / 2.0f, &sine, &t.cosHalfPhi);
        ComputeSinCos(l.theta / 2.0f, &sine, &t.cosHalfTheta);
        // A register is four floats and each light takes seven registers from 14 on. Light 1
        // starts at register 21, float 84, and its diffuse colour is at float 92.
        const float* block = reg + 4 * (14 + 7 * i);
        for (int k = 0; k < 3; ++k) {
            t.diffuse[k] = block[4 * 2 + k];
            t.specular[k] = block[4 * 3 + k];
            t.ambient[k] = block[4 * 4 + k];
        }
        t.constant = block[4 * 5 + 2];
        t.linear = block[4 * 5 + 3];
        t.quadratic = block[4 * 6 + 0];
    }
    const float* ambientEmissive = reg + 4 * 1;
    const float power = reg[4 * 13];
    uint8_t materialDiffuse[4], materialSpecular[4];  // red, green, blue, alpha
    // The material colours are turned into bytes up front so that a mesh vertex's own colour bytes
    // can replace them below.
    for (int k = 0; k < 4; ++k) {
        materialDiffuse[k] = ToByte(reg[4 * 11 + k] * 255.0f, 255.0f);
        materialSpecular[k] = ToByte(reg[4 * 12 + k] * 255.0f, 255.0f);
    }
    // The second texture set takes bytes 64 to 79, so a shorter vertex has no room for it.
    const bool secondSlot = vertices.stride >= 80;

    for (int v = 0; v < vertices.vertexCount; ++v) {
        uint8_t* at = vertices.copy + static_cast<size_t>(v) * vertices.stride;
        Vector3F p, n;
        std::memcpy(&p, at, 12);
        std::memcpy(&n, at + 12, 12);
        // This has to come before the lighting, because distances and diffuse angles are worked in
        // the space of the light positions and only the specular part uses view space.
        if (world != nullptr) {
            p = Transform(p, *world);
            n = Unit(Rotate(n, *world));
        }
        if (renormalise) {
            // Unit is not used here because it would turn a zero normal into (-1, -1, -1); this
            // way it stays zero and takes no diffuse light.
            const float length = Root(Dot(n, n));
            if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
        }
        const Vector3F pv = Transform(p, view);
        const Vector3F nv = Rotate(n, view);
        // The camera is at the origin of view space, so the negated position points from the
        // vertex to the eye.
        const Vector3F eye = Unit({-pv.x, -pv.y, -pv.z});

        float d[3] = {}, a[3] = {}, b[3] = {}, s[3] = {};
        float toon = 0.0f;
        for (int i = 0; i < lightCount; ++i) {
            const LightTerms& t = lights[i];
            float nDotL, weight = 1.0f;  // weight: attenuation x spot factor
            Vector3F lv;                 // the light's direction in view space
            if (t.type == LightDirectional) {
                // The direction runs from the light towards the scene, so the dot is negated;
                // surfaces facing away are held at 0.
                nDotL = std::max(0.0f, -Dot(n, t.direction));
                lv = t.directionView;
            } else {
                const Vector3F toLight = {t.position.x - p.x, t.position.y - p.y, t.position.z - p.z};
                const float distance = Length(toLight);
                // A vertex on the light's position has no direction to it:
                // it takes no light from it.
                if (distance == 0.0f) continue;
                const Vector3F ln = {toLight.x / distance, toLight.y / distance, toLight.z / distance};
                nDotL = std::max(0.0f, Dot(n, ln));
                // With constant 1, linear 0 and quadratic 0.25, a distance of 2 gives 1 / (1 + 0 +
                // 1) = 0.5.
                weight = 1.0f / (t.constant + t.linear * distance + t.quadratic * distance * distance);
                // The negated dot is the cosine between the spot's axis and the ray from light to
                // vertex, provided the direction has unit length.
                if (t.type == LightSpot)
                    weight *= ModelToonSpotFactor(-Dot(t.direction, ln), t.cosHalfPhi, t.cosHalfTheta);
                // Negated to run from light to vertex like a directional light's direction, so the
                // half vector below works for both.
                lv = Rotate({-ln.x, -ln.y, -ln.z}, view);
            }
            if (type == 2) {
                // For type 2, angle and attenuation go only into the toon coordinate; the diffuse
                // and ambient colours are added at full strength.
                toon += nDotL * weight;
                for (int k = 0; k < 3; ++k) a[k] += t.diffuse[k], b[k] += t.ambient[k];
            } else {
                for (int k = 0; k < 3; ++k) {
                    // For type 1, d supplies the hue and leaves ambient out, while a includes
                    // ambient and supplies the brightness.
                    d[k] += t.diffuse[k] * nDotL * weight;
                    a[k] += (t.diffuse[k] * nDotL + t.ambient[k]) * weight;
                }
            }
            // Subtracting lv adds the direction towards the light, which makes this the half
            // vector between eye and light.
            const Vector3F h = Unit({eye.x - lv.x, eye.y - lv.y, eye.z - lv.z});
            // A negative dot with a fractional exponent gives NaN, which the next line turns into
            // 0.
            const float raised = Power(Dot(nv, h), power);
            const float shine = raised > 0.0f ? raised : 0.0f;  // NaN counts as 0
            const float scale = t.type == LightDirectional ? shine : shine * weight;
            for (int k = 0; k < 3; ++k) s[k] += t.specular[k] * scale;
        }

        // Colour bytes of this vertex, red, green, blue, alpha.
        uint8_t diffuse[4], specular[4];
        std::memcpy(diffuse, materialDiffuse, 4);
        std::memcpy(specular, materialSpecular, 4);
        // A missing number table gives -1, which fails the range test below and keeps the material
        // colours.
        const int32_t number = vertices.meshVertexNumbers != nullptr ? vertices.meshVertexNumbers[v] : -1;
        if (vertices.meshVertices != nullptr && number >= 0 && number < vertices.meshVertexCount) {
            const uint8_t* mv = vertices.meshVertices + static_cast<size_t>(number) * vertices.meshVertexStride;
            // The mesh stores its colours as blue, green, red, alpha, so the indices run backwards
            // to give red first.
            if (vertices.useVertexDiffuse) diffuse[0] = mv[10], diffuse[1] = mv[9], diffuse[2] = mv[8], diffuse[3] = mv[11];
            if (vertices.useVertexSpecular)
                specular[0] = mv[14], specular[1] = mv[13], specular[2] = mv[12], specular[3] = mv[15];
        }

        uint8_t outDiffuse[4], outSpecular[4];  // blue, green, red, alpha
        float set1, set2[2];
        bool writeSet2;
        if (type == 2) {
            for (int k = 0; k < 3; ++k) {
                // The diffuse byte is already on the 0..255 scale, while the ambient sum is not
                // and needs the factor. A byte of 200 with a of 0.5 and an ambient sum of 0.1
                // gives 100 + 25.5, cut to 125. Index 2 - k puts red at byte 2.
                outDiffuse[2 - k] = ToByte(diffuse[k] * a[k] + (ambientEmissive[k] + b[k]) * 255.0f, 254.9999f);
                outSpecular[2 - k] = ToByte(specular[k] * s[k], 254.9999f);
            }
            set1 = toon;
            writeSet2 = vertices.sphereTexture >= 0;
            // Maps the view-space normal from -1..1 to 0..1 with y flipped: a normal pointing
            // straight up gives (0.5, 0).
            set2[0] = nv.x * 0.5f + 0.5f;
            set2[1] = 0.5f - nv.y * 0.5f;
        } else {
            float c[3], scaleD[3], scaleS[3];
            for (int k = 0; k < 3; ++k) c[k] = ambientEmissive[k] + a[k];
            // Type 1 splits each light sum in two: the colour bytes carry the hue at full
            // brightness, and the strongest channel goes into the texture coordinates.
            ColorToMaxBrightness(d[0], d[1], d[2], &scaleD[0], &scaleD[1], &scaleD[2]);
            ColorToMaxBrightness(s[0], s[1], s[2], &scaleS[0], &scaleS[1], &scaleS[2]);
            for (int k = 0; k < 3; ++k) {
                outDiffuse[2 - k] = ToByte(diffuse[k] * scaleD[k], 255.0f);
                outSpecular[2 - k] = ToByte(specular[k] * scaleS[k], 255.0f);
            }
            set1 = std::max(c[0], std::max(c[1], c[2]));
            writeSet2 = true;
            set2[0] = set2[1] = std::max(s[0], std::max(s[1], s[2]));
        }
        // Alpha comes straight from the material or mesh vertex; lighting does not change it.
        outDiffuse[3] = diffuse[3];
        outSpecular[3] = specular[3];
        std::memcpy(at + 24, outDiffuse, 4);
        std::memcpy(at + 28, outSpecular, 4);
        // Both coordinates get the same value, and the last two floats of this set keep what the
        // copy held.
        const float first[2] = {set1, set1};
        std::memcpy(at + 48, first, 8);
        if (writeSet2 && secondSlot) std::memcpy(at + 64, set2, 8);
    }
}

// The environment keeps pointers to the caller's two arrays, so they must outlive its use. Lights
// beyond ModelToonMaxLights are dropped.
void ModelD3D9GatherToonEnvironment(ModelToonEnvironment* environment, ModelToonLight lights[ModelToonMaxLights],
                                    float registers[ModelToonRegisterCount * 4]) {
    // The core lists its active lights in the order it gives them device
    // slots, so active light i is the back end's light i.
    const int active = GetLightTableView().activeCount;
    const int count = std::clamp(active, 0, ModelToonMaxLights);
    for (int i = 0; i < count; ++i) {
        const Platform::D3DLIGHT9& l = D3D9State.Lights[i];
        lights[i].type = static_cast<int32_t>(l.Type);
        lights[i].position = {l.Position.x, l.Position.y, l.Position.z};
        lights[i].direction = {l.Direction.x, l.Direction.y, l.Direction.z};
        lights[i].theta = l.Theta;
        lights[i].phi = l.Phi;
    }
    // Takes consecutive registers from register 0 on, so the light blocks keep the positions the
    // vertex loop expects.
    std::memcpy(registers, D3D9ShaderConstants.DeviceValues[0], sizeof(float) * 4 * ModelToonRegisterCount);
    environment->lightCount = count;
    environment->lights = lights;
    environment->registers = registers;
    environment->view = GraphicsMatrices.viewF;
}

void MV1_D3D9_LightToonTriangleList(const ModelMesh& mesh, const ModelTriangleListBase& list, uint8_t* copy,
                                    int stride, int renormalise, const Matrix4x4F* world) {
    const ModelMeshBase* base = mesh.base;
    // Without a mesh base or material the copy stays as it was, and the caller is not told.
    if (base == nullptr || mesh.material == nullptr || mesh.material->base == nullptr) return;
    ModelToonEnvironment environment;
    ModelToonLight lights[ModelToonMaxLights];
    float registers[ModelToonRegisterCount * 4];
    ModelD3D9GatherToonEnvironment(&environment, lights, registers);
    ModelToonVertices vertices{};
    vertices.copy = copy;
    vertices.stride = stride;
    vertices.vertexCount = list.vertexCount;
    vertices.meshVertexNumbers = list.meshVertexNumbers;
    vertices.meshVertices = base->vertices;
    vertices.meshVertexStride = base->vertexStride;
    vertices.meshVertexCount = base->vertexCount;
    vertices.useVertexDiffuse = base->useVertexDiffuseColour;
    vertices.useVertexSpecular = base->useVertexSpecularColour;
    vertices.materialType = mesh.material->base->type;
    vertices.sphereTexture = mesh.material->sphereTexture;
    // The environment points into this function's local arrays, which is fine because they are
    // needed only during this call.
    ModelD3D9LightToonVertices(environment, vertices, renormalise, world);
}

}  // namespace VoDov
