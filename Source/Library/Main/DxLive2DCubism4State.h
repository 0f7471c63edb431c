// The state of the Live2D support, its shader blobs and the data of a Live2D
// model handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Platform/Module.h"

namespace VoDov {

struct Live2DStringTable;
class D_FrameworkObject;

inline constexpr int Live2DCoreEntryPointCount = 36;

struct Live2DState {
    int32_t started;
    Platform::HMODULE coreModule;
    Platform::FARPROC Live2DCoreEntryPoints[Live2DCoreEntryPointCount];
    Live2DStringTable* stringTable;
    ArchiveRecord shaderArchive;
    void* shaderImage;
};
extern Live2DState Live2D;

// The embedded shader blob of each hardware back end (0 Direct3D 9,
// 1 Direct3D 11): Base64 text, decoded in place once per process.
struct Live2DShaderBlob {
    char* text;
    int32_t decoded;
    size_t capacity;  // bytes of the text's array, measured before decoding
};
extern Live2DShaderBlob Live2DShaderBlobs[2];

struct Live2DModelHandleData {
    HandleRecordHeader header;
    int32_t firstValue;
    int32_t secondValue;
    float thirdValue;
    float fourthValue;
    int32_t fifthValue;
    D_FrameworkObject* modelObject;  // owned
};

// The plain and the decorated name of each entry point, in fetch order, and
// the tabs between the decorated name and the rest of the failure message.
struct Live2DCoreEntryName {
    const char* name;
    const char* decorated;
    int tabs;
};
extern const Live2DCoreEntryName Live2DCoreEntryNames[Live2DCoreEntryPointCount];

}  // namespace VoDov
