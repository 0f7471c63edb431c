#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

ShaderConstantLayers D3D9ShaderConstants;

namespace {

constexpr uint32_t kindRegisters[ShaderConstKindCount] = {256, 16, 16, 224, 16, 16};
constexpr uint32_t kindSizes[ShaderConstKindCount] = {16, 16, 4, 16, 16, 4};

// Sends a register run with the device call of its kind.
void Send(int kind, int first, const uint8_t* values, int count) {
    IDirect3DDevice9* d = D3D9.Device;
    switch (kind) {
    case 0: d->SetVertexShaderConstantF(UINT(first), reinterpret_cast<const float*>(values), UINT(count)); break;
    case 1: d->SetVertexShaderConstantI(UINT(first), reinterpret_cast<const int*>(values), UINT(count)); break;
    case 2: d->SetVertexShaderConstantB(UINT(first), reinterpret_cast<const BOOL*>(values), UINT(count)); break;
    case 3: d->SetPixelShaderConstantF(UINT(first), reinterpret_cast<const float*>(values), UINT(count)); break;
    case 4: d->SetPixelShaderConstantI(UINT(first), reinterpret_cast<const int*>(values), UINT(count)); break;
    default: d->SetPixelShaderConstantB(UINT(first), reinterpret_cast<const BOOL*>(values), UINT(count)); break;
    }
}

}  // namespace

int G_D3D9_ShaderConst_Initialize(ShaderConstantLayers* layers) {
    std::memset(layers, 0, sizeof *layers);
    std::memset(layers->Owner, ShaderConstNoOwner, sizeof layers->Owner);
    for (int kind = 0; kind < ShaderConstKindCount; ++kind)
        for (int layer = 0; layer < ShaderConstLayerCount; ++layer) {
            layers->Records[kind][layer].RegisterCount = kindRegisters[kind];
            layers->Records[kind][layer].RegisterSize = kindSizes[kind];
        }
    return 0;
}

int G_D3D9_ShaderConst_UpdateUsedRanges(ConstantLayerRecord* record, int used, int first, int count) {
    if (count <= 0) return 0;
    const int end = first + count;
    uint16_t kept[ShaderConstMaxRanges + 1][2];
    int n = 0;
    if (used != 0) {
        // Union: every range that overlaps or touches [first, end) joins it.
        int low = first, high = end;
        bool placed = false;
        for (int i = 0; i < record->UsedRangeCount; ++i) {
            const int a = record->UsedRanges[i][0], b = record->UsedRanges[i][1];
            if (b < low) {
                kept[n][0] = uint16_t(a), kept[n][1] = uint16_t(b), ++n;
            } else if (a > high) {
                if (!placed) kept[n][0] = uint16_t(low), kept[n][1] = uint16_t(high), ++n, placed = true;
                kept[n][0] = uint16_t(a), kept[n][1] = uint16_t(b), ++n;
            } else {
                low = a < low ? a : low;
                high = b > high ? b : high;
            }
        }
        if (!placed) kept[n][0] = uint16_t(low), kept[n][1] = uint16_t(high), ++n;
    } else {
        // Subtraction: shorten, delete or split what [first, end) covers.
        for (int i = 0; i < record->UsedRangeCount; ++i) {
            const int a = record->UsedRanges[i][0], b = record->UsedRanges[i][1];
            if (b <= first || a >= end) {
                kept[n][0] = uint16_t(a), kept[n][1] = uint16_t(b), ++n;
                continue;
            }
            if (a < first) kept[n][0] = uint16_t(a), kept[n][1] = uint16_t(first), ++n;
            if (b > end) kept[n][0] = uint16_t(end), kept[n][1] = uint16_t(b), ++n;
        }
    }
    // The registers are at most 256, so disjoint, non-touching ranges number
    // at most 128: the table never overflows.
    std::memcpy(record->UsedRanges, kept, sizeof kept[0] * size_t(n));
    record->UsedRangeCount = n;
    return 0;
}

int G_D3D9_ShaderConst_Upload(ShaderConstantLayers* layers, int kind, int first, const void* values, int count) {
    if (D3D9.Device == nullptr) return -1;
    const uint32_t size = kindSizes[kind];
    uint8_t merged[ShaderConstMaxRegisters * 16];
    const uint8_t* run = static_cast<const uint8_t*>(values);
    if (run == nullptr) {
        // Each register from the layer that owns it, zero when none does.
        for (int i = 0; i < count; ++i) {
            const int reg = first + i;
            const uint8_t owner = layers->Owner[kind][reg];
            if (owner == ShaderConstNoOwner)
                std::memset(merged + size_t(i) * size, 0, size);
            else
                std::memcpy(merged + size_t(i) * size, layers->Records[kind][owner].Values + size_t(reg) * size, size);
        }
        run = merged;
    }
    if (GraphicsSystem.shadersUsable == 1) Send(kind, first, run, count);
    std::memcpy(layers->DeviceValues[kind] + size_t(first) * size, run, size_t(count) * size);
    return 0;
}

int G_D3D9_ShaderConst_Set(ShaderConstantLayers* layers, int kind, int layer, int first, const void* values, int count,
                           int markUsed) {
    ConstantLayerRecord& record = layers->Records[kind][layer];
    if (markUsed == 1) G_D3D9_ShaderConst_UpdateUsedRanges(&record, 1, first, count);
    std::memcpy(record.Values + size_t(first) * record.RegisterSize, values, size_t(count) * record.RegisterSize);
    const bool active = layers->LayerActive[layer] != 0;
    bool shared = false;
    for (int reg = first; reg < first + count; ++reg) {
        layers->UsedMarks[kind][layer][reg] = 1;
        if (!active) continue;
        uint8_t& owner = layers->Owner[kind][reg];
        if (owner == ShaderConstNoOwner || owner <= layer)
            owner = uint8_t(layer);
        else
            shared = true;
    }
    if (active) G_D3D9_ShaderConst_Upload(layers, kind, first, shared ? nullptr : values, count);
    return 0;
}

int G_D3D9_ShaderConst_Reset(ShaderConstantLayers* layers, int kind, int layer, int first, int count) {
    G_D3D9_ShaderConst_UpdateUsedRanges(&layers->Records[kind][layer], 0, first, count);
    bool passed = false;
    for (int reg = first; reg < first + count; ++reg) {
        layers->UsedMarks[kind][layer][reg] = 0;
        uint8_t& owner = layers->Owner[kind][reg];
        if (owner != layer) continue;
        // The register goes to the highest lower layer that is active and
        // uses it, as every other owner decision counts active layers only.
        owner = ShaderConstNoOwner;
        for (int below = layer - 1; below >= 0; --below)
            if (layers->LayerActive[below] != 0 && layers->UsedMarks[kind][below][reg] != 0) {
                owner = uint8_t(below);
                passed = true;
                break;
            }
    }
    if (passed) G_D3D9_ShaderConst_Upload(layers, kind, first, nullptr, count);
    return 0;
}

int G_D3D9_ShaderConst_SetUseMask(ShaderConstantLayers* layers, uint32_t mask) {
    if (D3D9.Device == nullptr) return -1;
    if (mask == layers->UseMask) return 0;
    layers->UseMask = mask;
    for (int i = 0; i < ShaderConstLayerCount; ++i) layers->LayerActive[i] = int32_t((mask >> i) & 1);
    uint8_t owners[ShaderConstKindCount][ShaderConstMaxRegisters];
    std::memset(owners, ShaderConstNoOwner, sizeof owners);
    for (int layer = 0; layer < ShaderConstLayerCount; ++layer) {
        if (layers->LayerActive[layer] == 0) continue;
        for (int kind = 0; kind < ShaderConstKindCount; ++kind) {
            const ConstantLayerRecord& r = layers->Records[kind][layer];
            for (int i = 0; i < r.UsedRangeCount; ++i)
                for (int reg = r.UsedRanges[i][0]; reg < r.UsedRanges[i][1]; ++reg) owners[kind][reg] = uint8_t(layer);
        }
    }
    // Runs of registers whose new owner is a layer and differs from the old.
    struct Run {
        int16_t First, Count;
    };
    Run runs[ShaderConstKindCount][ShaderConstMaxRegisters / 2 + 1];
    int runCount[ShaderConstKindCount] = {};
    for (int kind = 0; kind < ShaderConstKindCount; ++kind) {
        const int registers = int(kindRegisters[kind]);
        for (int reg = 0; reg < registers;) {
            const bool changed = owners[kind][reg] != ShaderConstNoOwner && owners[kind][reg] != layers->Owner[kind][reg];
            if (!changed) {
                ++reg;
                continue;
            }
            int end = reg + 1;
            while (end < registers && owners[kind][end] != ShaderConstNoOwner &&
                   owners[kind][end] != layers->Owner[kind][end])
                ++end;
            runs[kind][runCount[kind]++] = {int16_t(reg), int16_t(end - reg)};
            reg = end;
        }
    }
    std::memcpy(layers->Owner, owners, sizeof owners);
    for (int kind = 0; kind < ShaderConstKindCount; ++kind) {
        const uint32_t size = kindSizes[kind];
        for (int i = 0; i < runCount[kind]; ++i) {
            uint8_t values[ShaderConstMaxRegisters * 16];
            const int first = runs[kind][i].First, count = runs[kind][i].Count;
            for (int j = 0; j < count; ++j) {
                const int reg = first + j;
                std::memcpy(values + size_t(j) * size,
                            layers->Records[kind][owners[kind][reg]].Values + size_t(reg) * size, size);
            }
            Send(kind, first, values, count);
            std::memcpy(layers->DeviceValues[kind] + size_t(first) * size, values, size_t(count) * size);
        }
    }
    return 0;
}

}  // namespace VoDov
