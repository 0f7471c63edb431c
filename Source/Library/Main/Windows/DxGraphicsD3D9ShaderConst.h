// Shader-constant layers of the Direct3D 9 back end: each user of the shader
// constant registers (the back end's base state, the GPU filters, the model
// drawing) keeps its values in a layer of its own; for every register the
// device holds the value of the highest active layer that uses it.
#pragma once

#include <cstdint>

namespace VoDov {

inline constexpr int ShaderConstKindCount = 6;  // vertex float, int, bool, pixel float, int, bool
inline constexpr int ShaderConstLayerCount = 4;
inline constexpr int ShaderConstMaxRegisters = 256;
inline constexpr int ShaderConstMaxRanges = 256;
inline constexpr uint8_t ShaderConstNoOwner = 255;

struct ConstantLayerRecord {
    uint16_t UsedRanges[ShaderConstMaxRanges][2];  // (first, end): sorted, disjoint, never touching
    int32_t UsedRangeCount;
    uint32_t RegisterCount;
    uint32_t RegisterSize;
    uint8_t Values[ShaderConstMaxRegisters * 16];
};

struct ShaderConstantLayers {
    int32_t LayerActive[ShaderConstLayerCount];
    uint32_t UseMask;
    ConstantLayerRecord Records[ShaderConstKindCount][ShaderConstLayerCount];
    uint8_t UsedMarks[ShaderConstKindCount][ShaderConstLayerCount][ShaderConstMaxRegisters];
    uint8_t DeviceValues[ShaderConstKindCount][ShaderConstMaxRegisters * 16];
    uint8_t Owner[ShaderConstKindCount][ShaderConstMaxRegisters];
};

// The back end's instance for its device.
extern ShaderConstantLayers D3D9ShaderConstants;

int G_D3D9_ShaderConst_Initialize(ShaderConstantLayers* layers);
int G_D3D9_ShaderConst_Set(ShaderConstantLayers* layers, int kind, int layer, int first, const void* values, int count,
                           int markUsed);
int G_D3D9_ShaderConst_Reset(ShaderConstantLayers* layers, int kind, int layer, int first, int count);
int G_D3D9_ShaderConst_SetUseMask(ShaderConstantLayers* layers, uint32_t mask);
int G_D3D9_ShaderConst_Upload(ShaderConstantLayers* layers, int kind, int first, const void* values, int count);
// 0; -1, the record unchanged, for a range reaching outside registers 0-255.
int G_D3D9_ShaderConst_UpdateUsedRanges(ConstantLayerRecord* record, int used, int first, int count);

}  // namespace VoDov
