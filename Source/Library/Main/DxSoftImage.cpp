/*
 * Keeps XRGB8 images in handle records: starting registers the handle kind, creating takes a
 * handle and then builds an image inside its record, and the delete callback frees the pixels.
 * Lookups go through EntryOf, which checks the kind before it casts. softImagesStarted enforces
 * the order, so no handle is asked for before the kind is registered.
 */
#include "Source/Library/Main/DxSoftImage.h"

#include "Source/Library/Main/DxGraphicsReadBack.h"

namespace VoDov {

namespace {

int softImagesStarted = 0;

int DeleteSoftImageCallback(HandleRecordHeader* entry) {
    auto* soft = reinterpret_cast<SoftImageHandleData*>(entry);
    // A record whose image was never made arrives with Pixels null and has nothing to free.
    if (soft->image.Pixels != nullptr) FreeImageBuffer(&soft->image);
    soft->image.Pixels = nullptr;
    return 0;
}

SoftImageHandleData* EntryOf(int handle) {
    // The sign test comes first, so the -1 of a failed create is refused before its kind bits are
    // looked at.
    if (handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != HANDLEKIND_SOFTIMAGE) return nullptr;
    return reinterpret_cast<SoftImageHandleData*>(LookupHandle(handle));
}

}  // namespace

int StartSoftImageSystem() {
    if (softImagesStarted) return -1;
    if (RegisterHandleType(HANDLEKIND_SOFTIMAGE, sizeof(SoftImageHandleData), SOFT_IMAGE_HANDLE_MAXIMUM, nullptr,
                           &DeleteSoftImageCallback, u"SoftImage") < 0)
        return -1;
    softImagesStarted = 1;
    return 0;
}

int EndSoftImageSystem() {
    if (!softImagesStarted) return -1;
    UnregisterHandleType(HANDLEKIND_SOFTIMAGE);
    softImagesStarted = 0;
    return 0;
}

int CreateSoftImage(int width, int height) {
    if (!softImagesStarted) return -1;
    const int handle = CreateHandle(HANDLEKIND_SOFTIMAGE, 0, -1);
    if (handle == -1) return -1;
    SoftImageHandleData* soft = EntryOf(handle);
    if (soft == nullptr || CreateXRGB8BaseImage(width, height, &soft->image) < 0) {
        // Null tells the delete callback that no image was made, so destroying the handle frees no
        // pixels.
        if (soft != nullptr) soft->image.Pixels = nullptr;
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

int DeleteSoftImage(int handle) {
    if (EntryOf(handle) == nullptr) return -1;
    return DestroyHandle(handle);
}

int DeleteAllSoftImages() {
    if (!softImagesStarted) return 0;
    return DeleteHandlesOfType(HANDLEKIND_SOFTIMAGE, nullptr);
}

BASEIMAGE* GetSoftImageBaseImage(int handle) {
    SoftImageHandleData* soft = EntryOf(handle);
    return soft != nullptr ? &soft->image : nullptr;
}

int CaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int handle) {
    SoftImageHandleData* soft = EntryOf(handle);
    if (soft == nullptr) return -1;
    return CopyDrawScreenToBaseImage(x1, y1, x2, y2, &soft->image, 0, 0) < 0 ? -1 : 0;
}

}  // namespace VoDov
