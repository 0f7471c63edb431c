// Our shader container: what CreateVertexShader, CreatePixelShader and
// CreateGeometryShader take as "code". Layout, little-endian:
//   "VOSH", u16 version (1), u8 stage, u8 flavour,
//   u16 attribute count, then per attribute: u8 name length (1-63), the name,
//     u8 semantic index, u8 location;
//   u16 sampler count, then per sampler: u8 unit, u8 texture slot, u8 sampler slot;
//   u32 text length, then that many bytes of GLSL 4.50 (no #version line,
//   no NUL); nothing may follow.
// The attribute table maps input-layout semantics to vertex attribute
// locations; the sampler table says which texture and sampler slots feed each
// combined sampler unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

enum class ShaderStage : uint8_t { Vertex = 0, Pixel = 1, Geometry = 2 };

struct ShaderAttribute {
    std::string Semantic;
    uint8_t SemanticIndex;
    uint8_t Location;
};
struct ShaderSampler {
    uint8_t Unit;
    uint8_t TextureSlot;
    uint8_t SamplerSlot;
};
struct ShaderContainer {
    ShaderStage Stage = ShaderStage::Vertex;
    uint8_t Flavour = 0;
    std::vector<ShaderAttribute> Attributes;
    std::vector<ShaderSampler> Samplers;
    std::string Text;
};

inline constexpr uint16_t ShaderContainerVersion = 1;
inline constexpr size_t ShaderSemanticMaxLength = 63;
inline constexpr uint8_t ShaderMaxUnits = 16;

// False for anything that is not a whole, well-formed container.
bool ParseShaderContainer(const void* bytes, size_t size, ShaderContainer* out);
// The bytes of a container (the writer of the shader tool and of tests).
std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container);

}  // namespace Platform
