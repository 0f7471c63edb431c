// How graphs are refilled after a device loss: each graph keeps a shared,
// counted restore source (the full path of its file, a copy of the file's
// bytes, or copies of its base images) that its sub-graphs and division
// cells share, and the default restore routine reloads every graph from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {
struct GdiObject;
}

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;
struct GraphHandleData;

// One allocation: this head, then the copied path, bytes or images.
struct GraphRestoreSource {
    int32_t unused;
    char16_t* path;
    BASEIMAGE* colourImage;
    BASEIMAGE* alphaImage;
    void* memoryImage;
    size_t memorySize;
    void* alphaMemoryImage;
    size_t alphaMemorySize;
    int32_t mirror;
    int32_t loadSetting;
    int32_t colourKeyOff;
    int32_t referenceCount;
};

// Replaces the graph's source. A parent (other than -1) makes the graph
// share the parent's source whatever else is passed; a set no-source flag
// leaves the graph without one. Path wins over memory, memory over images.
int SetGraphRestoreSource(const int32_t* noSourceFlag, int handle, const char16_t* path,
                          const ColorFormatRecord* colourFormat, Platform::GdiObject* colourBitmap,
                          Platform::GdiObject* alphaBitmap, const void* memoryImage, size_t memorySize,
                          const void* alphaMemoryImage, size_t alphaMemorySize, const BASEIMAGE* colourImage,
                          const BASEIMAGE* alphaImage, int mirror, int loadSetting, int colourKeyOff, int parentHandle,
                          void* loaderContext);
int InheritGraphRestoreSource(int handle, const char16_t* path, int mirror, int loadSetting, int colourKeyOff,
                              int parentHandle, void* loaderContext);
// Lets go of the entry's source (freed with its last user).
void DropGraphRestoreSource(GraphHandleData* entry);

// The library's default restore routine: reloads every graph from its source.
int RestoreAllGraphs();
// Deletes the graphs marked to go on a device loss.
int DeleteDeviceLostGraphs();

}  // namespace VoDov
