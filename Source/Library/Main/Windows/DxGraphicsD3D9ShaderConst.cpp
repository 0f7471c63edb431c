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

// Registers first to first + count of the kind exist (and the layer, when
// one is named): indices outside the device's register files are refused.
bool Fits(int kind, int first, int count, int layer = 0) {
    return kind >= 0 && kind < ShaderConstKindCount && layer >= 0 && layer < ShaderConstLayerCount && first >= 0 &&
           count >= 0 && int64_t{first} + count <= int64_t{kindRegisters[kind]};
}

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
    // The ranges are kept in 16 bits and name registers of the files: a
    // range reaching past them is refused, the record unchanged.
    if (first < 0 || int64_t{first} + count > ShaderConstMaxRegisters) return -1;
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
    if (!Fits(kind, first, count)) return -1;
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
    if (!Fits(kind, first, count, layer)) return -1;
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
    if (!Fits(kind, first, count, layer)) return -1;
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
    // Kind by kind (which keeps the device calls in kind order): the new
    // owners, then the runs whose new owner is a layer and differs from the
    // old one. New owners lie only inside the active layers' ranges, so the
    // search stops at the highest range end.
    for (int kind = 0; kind < ShaderConstKindCount; ++kind) {
        uint8_t owners[ShaderConstMaxRegisters];
        std::memset(owners, ShaderConstNoOwner, sizeof owners);
        int limit = 0;
        for (int layer = 0; layer < ShaderConstLayerCount; ++layer) {
            if (layers->LayerActive[layer] == 0) continue;
            const ConstantLayerRecord& r = layers->Records[kind][layer];
            for (int i = 0; i < r.UsedRangeCount; ++i)
                std::memset(owners + r.UsedRanges[i][0], layer, size_t(r.UsedRanges[i][1] - r.UsedRanges[i][0]));
            if (r.UsedRangeCount > 0 && r.UsedRanges[r.UsedRangeCount - 1][1] > limit)
                limit = r.UsedRanges[r.UsedRangeCount - 1][1];
        }
        uint8_t* old = layers->Owner[kind];
        const uint32_t size = kindSizes[kind];
        for (int reg = 0; reg < limit;) {
            if (owners[reg] == ShaderConstNoOwner || owners[reg] == old[reg]) {
                ++reg;
                continue;
            }
            int end = reg + 1;
            while (end < limit && owners[end] != ShaderConstNoOwner && owners[end] != old[end]) ++end;
            uint8_t values[ShaderConstMaxRegisters * 16];
            for (int r = reg; r < end;) {
                // Registers of one owner in a row go in one copy.
                int same = r + 1;
                while (same < end && owners[same] == owners[r]) ++same;
                std::memcpy(values + size_t(r - reg) * size, layers->Records[kind][owners[r]].Values + size_t(r) * size,
                            size_t(same - r) * size);
                r = same;
            }
            Send(kind, reg, values, end - reg);
            std::memcpy(layers->DeviceValues[kind] + size_t(reg) * size, values, size_t(end - reg) * size);
            reg = end;
        }
        std::memcpy(old, owners, sizeof owners);
    }
    return 0;
}

}  // namespace VoDov
