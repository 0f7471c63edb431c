/*
 * Limits drawing to part of the screen through a mask of one byte per pixel. Mask handles are
 * loaded from image files, at once or by a loader job, and DrawMaskHandle combines them into the
 * buffer of the shared MaskScreen record. BeginMaskedDraw copies the target into a spare image and
 * EndMaskedDraw copies back the pixels the mask lets through; with a hardware device both hand the
 * work to the back end. StartMaskSystem has to come first, then CreateMaskLayer for the buffers,
 * which grow on demand and keep their contents.
 */
#include "Source/Library/Main/DxMask.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VoDov {

MaskScreenRecord MaskScreen = {};

namespace {

using Platform::RECT;

// The header has to stay the first member, because entries are cast between this type and
// HandleRecordHeader.
struct MaskHandleData {
    HandleRecordHeader header;
    // Written by the loader job: 0 for a loaded mask, -1 for a failed one.
    int32_t asyncResult;
    uint8_t* pixels;
    // Bytes from one line to the next, the width rounded up to a multiple of 4: a width of 5 gives
    // 8.
    int32_t pitch;
    int32_t width;
    int32_t height;
    // Non-zero while the entry owns pixels; DeleteMaskCallback frees them on that condition.
    int32_t allocated;
};

constexpr int MaskHandleMaximum = 32768;

// With a device the mask lives on the device as well.
bool OnDevice() { return GraphicsSystem.hardwareActive != 0; }

void WaitForWindow() {
    WaitUntilWindowActiveOutsideWindowWork();
}

// A line of mask bytes, rounded up to whole words (in 64 bits: any int may come in).
int64_t PitchOf(int width) { return (int64_t{width} + 3) & ~int64_t{3}; }

// The entry as it is, for the job that loads it.
MaskHandleData* RawMaskEntry(int handle) {
    // The kind bits are checked before the lookup, so a handle of another kind is not cast to mask
    // data.
    if (handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != HANDLEKIND_MASK) return nullptr;
    return reinterpret_cast<MaskHandleData*>(LookupHandle(handle));
}

// The entry once its load has ended; null when the load failed.
MaskHandleData* MaskEntry(int handle) {
    MaskHandleData* mask = RawMaskEntry(handle);
    // A use count other than 0 means a loader job still works on the entry.
    if (mask == nullptr || mask->header.asyncUseCount == 0) return mask;
    WaitHandleASyncDone(handle);
    // Looked up again after the wait, because a failed job deletes the handle and the old pointer
    // would then be stale.
    mask = RawMaskEntry(handle);
    return mask != nullptr && mask->header.asyncUseCount == 0 ? mask : nullptr;
}

// Runs for each deleted mask handle, also one whose load failed before it had pixels, hence the
// null test.
int DeleteMaskCallback(HandleRecordHeader* entry) {
    auto* mask = reinterpret_cast<MaskHandleData*>(entry);
    if (mask->allocated && mask->pixels != nullptr) FREE_TAGGED(mask->pixels);
    mask->pixels = nullptr;
    mask->allocated = 0;
    return 0;
}

// The edges come in 64 bits because a position plus a mask width can pass the int range. The
// result may be empty or reversed, which callers test for.
RECT ClippedByDrawClip(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    RECT r = HeldRect(left, top, right, bottom);
    ClipRectByRect(&r, &GraphicsDrawState.clip);
    // Nothing outside the mask buffer is ever touched, whatever the clip.
    const RECT buffer = {0, 0, MaskScreen.width, MaskScreen.height};
    ClipRectByRect(&r, &buffer);
    return r;
}

// Can be called repeatedly, since the pointer and the image are cleared once freed. Width, height
// and pitch keep their old values, so a null buffer is the sign that they describe nothing.
void FreeMaskBuffers() {
    if (MaskScreen.buffer != nullptr) FREE_TAGGED(MaskScreen.buffer);
    MaskScreen.buffer = nullptr;
    // Also the base a failed set-up of the draw image leaves behind.
    FreeSoftImage(&MaskScreen.drawImage);
    std::memset(&MaskScreen.drawImage, 0, sizeof(MEMIMG));
    MaskScreen.drawImageMade = 0;
}

// Copies a base image into the mask data: each byte takes the blue channel of
// its pixel.
int BlitBaseImageToMask(BASEIMAGE* image, int x, int y, MaskHandleData* mask) {
    const ColorFormatRecord& f = image->Format;
    // These masks put blue in the lowest byte, so in memory it comes first in a pixel: bytes 40 80
    // C0 give the mask byte 40. Other layouts are first converted to 24-bit RGB, which lets the
    // copy loop below read a single layout.
    const bool plain = f.Type == BASEIMAGE_TYPE_PLAIN && f.ChannelCount == 0 && !f.IsFloat &&
                       (f.ColorBits == 24 || f.ColorBits == 32) && f.RedMask == 0xFF0000 &&
                       f.GreenMask == 0x00FF00 && f.BlueMask == 0x0000FF;
    BASEIMAGE converted = {};
    BASEIMAGE* source = image;
    if (!plain) {
        if (CreateRgb24BaseImage(image->Width, image->Height, &converted) != 0) return -1;
        if (BlitWholeBaseImage(0, 0, image, &converted) != 0) {
            FreeImageBuffer(&converted);
            return -1;
        }
        source = &converted;
    }
    const int bytes = source->Format.BytesPerPixel;
    // Clamped to what the source has left from x and y; mask bytes beyond that are not written.
    const int width = std::min(mask->width, source->Width - x);
    const int height = std::min(mask->height, source->Height - y);
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = static_cast<const uint8_t*>(source->Pixels) +
                            static_cast<size_t>(row + y) * source->Pitch + static_cast<size_t>(x) * bytes;
        uint8_t* out = mask->pixels + static_cast<size_t>(row) * mask->pitch;
        for (int col = 0; col < width; ++col) out[col] = in[static_cast<size_t>(col) * bytes];
    }
    // The caller keeps its own image; just the temporary copy is freed here.
    if (source == &converted) FreeImageBuffer(&converted);
    return 0;
}

// Fills an existing entry and returns its handle, or -1. It does not delete the handle on failure;
// that is left to the caller or to the end of the loader job.
int LoadMaskFromFile(int handle, const char16_t* path) {
    MaskHandleData* mask = RawMaskEntry(handle);
    if (mask == nullptr) return -1;
    BASEIMAGE image = {};
    if (LoadBaseImageWithDefaults(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) != 0) return -1;
    if (image.Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(&image, 1) != 0) {
        FreeImageBuffer(&image);
        return -1;
    }
    const int64_t pitch = PitchOf(image.Width);
    // The pitch is 64-bit, so this product is exact; beyond the int range the mask is refused.
    if (pitch * image.Height > INT32_MAX) {
        FreeImageBuffer(&image);
        return -1;
    }
    // The added byte keeps the request above zero even for an image without pixels.
    mask->pixels = static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(pitch) * image.Height + 1));
    if (mask->pixels == nullptr) {
        FreeImageBuffer(&image);
        return -1;
    }
    // From here the entry owns the buffer. If the copy below fails, deleting the handle frees it,
    // so no clean-up of the pixels is needed on that path.
    mask->allocated = 1;
    mask->pitch = static_cast<int32_t>(pitch);
    mask->width = image.Width;
    mask->height = image.Height;
    int result = BlitBaseImageToMask(&image, 0, 0, mask);
    FreeImageBuffer(&image);
    return result == 0 ? handle : -1;
}

void LoadMaskAsyncJob(ASyncLoadRecord* job) {
    size_t offset = 0;
    // The values have to be taken in the order PackMaskLoad put them: the handle, then the path.
    const int handle = TakeLoaderParamInt(job->Param, &offset);
    const char16_t* path = TakeLoaderParamText(job->Param, &offset);
    const int result = LoadMaskFromFile(handle, path) < 0 ? -1 : 0;
    // Stored before the job is reported as finished, since a failure may take the entry away.
    if (MaskHandleData* mask = RawMaskEntry(handle)) mask->asyncResult = result;
    FinishHandleASyncJob(HANDLEKIND_MASK, handle, result);
}

// Called twice for a job: with a null block to get the size to allocate, then with the job's block
// to write the values. One routine for both keeps the size and the layout in step.
size_t PackMaskLoad(uint8_t* block, int handle, const char16_t* fullPath) {
    size_t offset = 0;
    PutLoaderParamInt(block, &offset, handle);
    PutLoaderParamText(block, &offset, fullPath);
    return offset;
}

// A Mask handle loaded from the file, or by a loader job when `async` is set
// (the handle comes back at once; a failed job deletes it). -1 on failure.
int LoadMaskCore(const char16_t* path, int async) {
    const int handle = CreateHandle(HANDLEKIND_MASK, 0, -1);
    if (handle == -1) return -1;
    if (!async) {
        if (LoadMaskFromFile(handle, path) < 0) {
            // Also frees pixels that a partly successful load has already attached to the entry.
            DeleteHandle(handle);
            return -1;
        }
        return handle;
    }
    // The path is made whole now, while the current folder is the caller's.
    char16_t fullPath[2048];
    ASyncLoadRecord* job = nullptr;
    if (BuildFullPath(path, fullPath, sizeof fullPath, nullptr) == 0)
        job = AllocASyncLoadData(PackMaskLoad(nullptr, handle, fullPath));
    if (job != nullptr) {
        PackMaskLoad(job->Param, handle, fullPath);
        job->Routine = LoadMaskAsyncJob;
    }
    // Without a queued job nothing would ever fill the handle, so a failed path, allocation or
    // queueing deletes it at once.
    if (job == nullptr || QueueHandleASyncJob(job, &handle, 1, 1) != 0) {
        DeleteHandle(handle);
        return -1;
    }
    return handle;
}

}  // namespace

// A second start without an end in between returns -1 and changes nothing.
int StartMaskSystem() {
    if (MaskScreen.systemStarted) return -1;
    RegisterHandleType(HANDLEKIND_MASK, sizeof(MaskHandleData), MaskHandleMaximum, nullptr, &DeleteMaskCallback,
                       u"Mask");
    MaskScreen.systemStarted = 1;
    MaskScreen.useRequested = 1;
    return 0;
}

int EndMaskSystem() {
    if (!MaskScreen.systemStarted) return -1;
    // The order matters: DeleteMaskLayer does nothing once systemStarted is 0, and the handles
    // have to go while their type and its delete callback are still registered.
    DeleteMaskLayer();
    DeleteHandlesOfType(HANDLEKIND_MASK, nullptr);
    MaskScreen.systemStarted = 0;
    UnregisterHandleType(HANDLEKIND_MASK);
    return 0;
}

// Calling it with a layer already there keeps the mask contents, since CreateMaskScreenBuffers
// reuses or enlarges the present buffer.
int CreateMaskLayer() {
    if (!MaskScreen.systemStarted) return -1;
    WaitForWindow();
    int32_t width = 0, height = 0;
    GetMainScreenSize(&width, &height);
    if (CreateMaskScreenBuffers(1, width, height) != 0) return -1;
    // Has to be set before SetMaskScreenEnabled, which puts the mask into effect on condition that
    // the layer exists.
    MaskScreen.exists = 1;
    MaskScreen.inEffect = MaskScreen.useRequested && MaskScreen.buffer != nullptr;
    SetMaskScreenEnabled(1);
    return 0;
}

int DeleteMaskLayer() {
    if (!MaskScreen.systemStarted) return -1;
    // Done while the buffer is still there, so that a pending masked draw is composed and the back
    // end selects its target again. It also drops the use request, which CreateMaskLayer turns
    // back on.
    if (MaskScreen.useRequested && MaskScreen.buffer != nullptr) SetMaskScreenEnabled(0);
    if (OnDevice()) ReleaseMaskScreenOnBackEnd();
    FreeMaskBuffers();
    MaskScreen.width = MaskScreen.height = MaskScreen.pitch = 0;
    MaskScreen.exists = 0;
    MaskScreen.inEffect = 0;
    // Open BeginMaskedDraw calls are forgotten; their later EndMaskedDraw calls find a count of 0
    // and do nothing.
    MaskScreen.nesting = 0;
    MaskScreen.endPending = 0;
    return 0;
}

// Any non-zero flag fills with 0xFF. In the software path, without reverse, that keeps later
// masked draws off the target in the filled lines, and 0 lets them through.
int FillMaskLayer(int flag) {
    if (!MaskScreen.systemStarted) return -1;
    WaitForWindow();
    if (MaskScreen.buffer == nullptr) return -1;
    // Draw-height lines, but never past the buffer (a draw target taller
    // than the screen would otherwise run past it).
    const int lines = std::min<int>(GraphicsDrawState.drawHeight, MaskScreen.height);
    if (lines > 0)
        std::memset(MaskScreen.buffer, flag ? 0xFF : 0, static_cast<size_t>(lines) * MaskScreen.pitch);
    if (OnDevice()) FillMaskScreenOnBackEnd(flag);
    return 0;
}

int SetMaskScreenEnabled(int flag) {
    if (!MaskScreen.systemStarted) return -1;
    if (MaskScreen.buffer == nullptr) {
        // The request is remembered although the call returns -1; RecreateMaskScreen acts on it
        // once there is a buffer again.
        MaskScreen.useRequested = flag;
        MaskScreen.inEffect = 0;
        return -1;
    }
    // Comes before the flags change, because the pending draw has to be composed under the setting
    // it was begun with.
    FinishPendingMaskedDraw();
    MaskScreen.useRequested = flag;
    // Without a buffer no mask is in effect.
    MaskScreen.inEffect = flag && MaskScreen.exists && MaskScreen.buffer != nullptr;
    if (OnDevice()) SelectMaskScreenTargetOnBackEnd();
    return 0;
}

// Reports the request, not the effect: it can be non-zero while there is no mask buffer.
int IsMaskScreenEnabled() { return MaskScreen.useRequested; }

// Mode 0 combines with AND, 1 with OR, and 2 replaces; other modes leave the buffer unchanged yet
// still return 0. A bad handle gives -1 even without a layer, while a good handle without a layer
// gives 0.
int DrawMaskHandle(int x, int y, int handle, int mode) {
    if (!MaskScreen.systemStarted) return -1;
    WaitForWindow();
    MaskHandleData* mask = MaskEntry(handle);
    if (mask == nullptr) return -1;
    if (MaskScreen.buffer == nullptr) return 0;
    const RECT r = ClippedByDrawClip(x, y, int64_t{x} + mask->width, int64_t{y} + mask->height);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    const int width = r.right - r.left;
    for (int row = r.top; row < r.bottom; ++row) {
        // Skips the clipped part of the mask: a mask 100 wide drawn at x = -10 with the clip
        // starting at 0 is read from column 10, and 90 bytes are handled per line.
        const uint8_t* in = mask->pixels + static_cast<size_t>(int64_t{row} - y) * mask->pitch +
                            static_cast<size_t>(int64_t{r.left} - x);
        uint8_t* out = MaskScreen.buffer + static_cast<size_t>(row) * MaskScreen.pitch + r.left;
        int col = 0;
        // Four bytes at a time, then the rest.
        switch (mode) {
        case 0:
            for (; col + 4 <= width; col += 4) {
                uint32_t a, b;
                // Copied through memcpy because r.left can put the pointers at addresses that are
                // not multiples of 4.
                std::memcpy(&a, out + col, 4);
                std::memcpy(&b, in + col, 4);
                a &= b;
                std::memcpy(out + col, &a, 4);
            }
            for (; col < width; ++col) out[col] &= in[col];
            break;
        case 1:
            for (; col + 4 <= width; col += 4) {
                uint32_t a, b;
                std::memcpy(&a, out + col, 4);
                std::memcpy(&b, in + col, 4);
                a |= b;
                std::memcpy(out + col, &a, 4);
            }
            for (; col < width; ++col) out[col] |= in[col];
            break;
        case 2:
            std::memcpy(out, in, static_cast<size_t>(width));
            break;
        default:
            break;
        }
    }
    // The back end gets just the rectangle that was touched.
    if (OnDevice()) UpdateMaskImageOnBackEnd(&r);
    return 0;
}

int LoadMaskImage(const char* path) {
    const WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    return LoadMaskImageWide(wide.get());
}

int LoadMaskImageWide(const char16_t* path) {
    if (!MaskScreen.systemStarted || path == nullptr) return -1;
    // With asynchronous loading the handle comes back before the mask is loaded; GetMaskSize and
    // DrawMaskHandle wait for it through MaskEntry.
    return LoadMaskCore(path, IsAsyncLoadEnabled());
}

// Either output pointer may be null when that size is not wanted.
int GetMaskSize(int* width, int* height, int handle) {
    if (!MaskScreen.systemStarted) return -1;
    MaskHandleData* mask = MaskEntry(handle);
    if (mask == nullptr) return -1;
    if (width != nullptr) *width = mask->width;
    if (height != nullptr) *height = mask->height;
    return 0;
}

int DeleteAllMaskHandles() {
    if (!MaskScreen.systemStarted) return -1;
    return DeleteHandlesOfType(HANDLEKIND_MASK, nullptr);
}

// Carries out an end that was put off, over the clip rectangle of this moment. It therefore has to
// run before the mask settings change or another masked draw begins.
void FinishPendingMaskedDraw() {
    if (!MaskScreen.endPending) return;
    MaskScreen.endPending = 0;
    if (MaskScreen.inEffect) {
        const RECT& c = GraphicsDrawState.clip;
        EndMaskedDraw(c.left, c.top, c.right, c.bottom);
    }
}

int BeginMaskedDraw(int left, int top, int right, int bottom) {
    FinishPendingMaskedDraw();
    // Calls are counted even when no mask is in effect, so each begin needs its end. In the
    // sequence begin, begin, end, end, the first begin prepares and the last end composes.
    if (MaskScreen.nesting++ != 0) return 0;
    if (OnDevice()) {
        if (!MaskScreen.inEffect || MaskScreen.buffer == nullptr) return 0;
        // An empty rectangle is still prepared: its copy changes nothing.
        RECT r = ClippedByDrawClip(left, top, right, bottom);
        // Clipping can leave the right edge left of the left one; the rectangle is then brought to
        // size zero, not reversed.
        if (r.right < r.left) r.right = r.left;
        if (r.bottom < r.top) r.bottom = r.top;
        return PrepareMaskedDrawOnBackEnd(&r);
    }
    if (!MaskScreen.inEffect || MaskScreen.buffer == nullptr || !MaskScreen.drawImageMade) return 0;
    const RECT r = ClippedByDrawClip(left, top, right, bottom);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    MEMIMG* target = GetSoftDrawTargetImage();
    if (target == nullptr) return 0;
    // The draw lands on a copy of the target, composed back at the end.
    CopyMemImgRect(&MaskScreen.drawImage, target, &r, r.left, r.top);
    return 0;
}

int EndMaskedDraw(int left, int top, int right, int bottom) {
    // An end without a begin is ignored, which keeps the count from going negative.
    if (MaskScreen.nesting <= 0) return 0;
    if (--MaskScreen.nesting != 0) return 0;
    if (OnDevice()) {
        if (!MaskScreen.inEffect || MaskScreen.buffer == nullptr) return 0;
        const RECT r = ClippedByDrawClip(left, top, right, bottom);
        if (r.right <= r.left || r.bottom <= r.top) return 0;
        return ComposeMaskedDrawOnBackEnd(&r);
    }
    if (!MaskScreen.inEffect || MaskScreen.buffer == nullptr || !MaskScreen.drawImageMade) return 0;
    RECT r = ClippedByDrawClip(left, top, right, bottom);
    MEMIMG* target = GetSoftDrawTargetImage();
    if (target == nullptr) return 0;
    // The mask buffer can be larger than the target, because it grows but does not shrink, so the
    // target's own size limits the copy as well.
    const RECT bounds = {0, 0, target->Width, target->Height};
    ClipRectByRect(&r, &bounds);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    // Only targets of 2 or 4 bytes per pixel are composed; others stay as they are.
    const int bytes = target->Base->Format->BytesPerPixel;
    if (bytes != 2 && bytes != 4) return 0;
    const MEMIMG& image = MaskScreen.drawImage;
    const uint8_t shown = MaskScreen.reverse ? 1 : 0;
    for (int row = r.top; row < r.bottom; ++row) {
        const uint8_t* mask = MaskScreen.buffer + static_cast<size_t>(row) * MaskScreen.pitch;
        uint8_t* out = target->Pixels + static_cast<size_t>(row) * target->Base->Pitch;
        const uint8_t* in = image.Pixels + static_cast<size_t>(row) * image.Base->Pitch;
        for (int col = r.left; col < r.right; ++col) {
            // Without reverse, a mask byte of 0xFF skips the pixel and the target keeps its old
            // one, while 0 copies the drawn pixel over. With reverse set the two cases swap.
            if ((mask[col] != 0) != (shown != 0)) continue;
            std::memcpy(out + static_cast<size_t>(col) * bytes, in + static_cast<size_t>(col) * bytes,
                        static_cast<size_t>(bytes));
        }
    }
    return 0;
}

// Sizes the mask after the current draw target, not the main screen. When no layer exists the
// first call returns at once. The result is 0 even if the buffers could not be made; inEffect then
// stays 0.
int RecreateMaskScreen() {
    CreateMaskScreenBuffers(MaskScreen.exists, GraphicsDrawState.drawWidth, GraphicsDrawState.drawHeight);
    if (MaskScreen.useRequested) SetMaskScreenEnabled(1);
    return 0;
}

// Unlike DeleteMaskLayer this leaves exists and useRequested alone, so RecreateMaskScreen can
// bring the layer back; the mask contents are lost.
int ReleaseMaskScreen() {
    if (OnDevice()) ReleaseMaskScreenOnBackEnd();
    FreeMaskBuffers();
    MaskScreen.inEffect = 0;
    return 0;
}

// Makes or enlarges the mask buffer, the draw image and the back end's set. The old set is held
// aside until the new one is complete, then copied over. On failure both are dropped and -1 is
// returned.
int CreateMaskScreenBuffers(int flag, int width, int height) {
    if (flag == 0) return 0;
    if (width <= 0 || height <= 0) return -1;
    // A mask is as large as a draw target: one whose bytes pass the int range
    // is not made (its draw image would be larger still). Only a buffer that
    // is there makes it larger: the size a released or failed one left
    // behind holds nothing.
    const bool kept = MaskScreen.buffer != nullptr;
    if (PitchOf(kept ? std::max<int>(width, MaskScreen.width) : width) *
            (kept ? std::max<int>(height, MaskScreen.height) : height) >
        INT32_MAX)
        return -1;
    uint8_t* oldBuffer = nullptr;
    int oldPitch = 0, oldWidth = 0, oldHeight = 0;
    MEMIMG oldImage = {};
    bool oldImageMade = false;
    if (MaskScreen.buffer != nullptr) {
        // Each side grows on its own: a 640 by 480 mask asked for 800 by 400 becomes 800 by 480.
        width = std::max<int>(width, MaskScreen.width);
        height = std::max<int>(height, MaskScreen.height);
        if (width > MaskScreen.width || height > MaskScreen.height) {
            oldBuffer = MaskScreen.buffer;
            oldPitch = MaskScreen.pitch;
            oldWidth = MaskScreen.width;
            oldHeight = MaskScreen.height;
            // Clearing the pointer makes the allocation below run; a buffer that is large enough
            // keeps it and is not replaced.
            MaskScreen.buffer = nullptr;
            if (OnDevice()) StashMaskScreenOnBackEnd();
            oldImage = MaskScreen.drawImage;
            oldImageMade = MaskScreen.drawImageMade != 0;
            // The plain copy above moved ownership to oldImage, so the record is wiped without
            // freeing it.
            std::memset(&MaskScreen.drawImage, 0, sizeof(MEMIMG));
            MaskScreen.drawImageMade = 0;
        }
    }
    MaskScreen.width = width;
    MaskScreen.height = height;
    MaskScreen.pitch = static_cast<int32_t>(PitchOf(width));
    bool failed = false;
    // The draw image first: it refuses a width it cannot hold before the
    // buffer is cleared, and either failure leaves no mask screen.
    if (!MaskScreen.drawImageMade) {
        if (CreateMemImgOfSize(&MaskScreen.drawImage, width, height, -1) != 0) {
            LogWideText(u"マスク用 MEMIMG の作成に失敗しました");
            failed = true;
        } else {
            MaskScreen.drawImageMade = 1;
        }
    }
    if (!failed && MaskScreen.buffer == nullptr) {
        MaskScreen.buffer =
            static_cast<uint8_t*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(MaskScreen.pitch) * height));
        failed = MaskScreen.buffer == nullptr;
    }
    if (!failed && OnDevice() && CreateMaskScreenOnBackEnd(width, height) != 0) failed = true;
    if (oldBuffer != nullptr) {
        if (!failed) {
            // Copied line by line because the pitches differ; widening from 640 to 800 bytes moves
            // every line but the first. The new buffer starts zeroed, so the added columns and
            // lines hold 0.
            for (int row = 0; row < oldHeight; ++row)
                std::memcpy(MaskScreen.buffer + static_cast<size_t>(row) * MaskScreen.pitch,
                            oldBuffer + static_cast<size_t>(row) * oldPitch, static_cast<size_t>(oldWidth));
            if (oldImageMade) {
                const RECT whole = {0, 0, oldImage.Width, oldImage.Height};
                CopyMemImgRect(&MaskScreen.drawImage, &oldImage, &whole, 0, 0);
            }
        }
        // After a failure the stashed set is dropped without carrying anything.
        if (OnDevice()) FinishMaskScreenResizeOnBackEnd(failed ? 0 : oldWidth, failed ? 0 : oldHeight);
        // Reached after success and failure alike, so the old buffer and image are released on
        // both paths.
        FREE_TAGGED(oldBuffer);
        if (oldImageMade) FreeSoftImage(&oldImage);
    }
    if (failed) {
        // A mask screen without its buffer is never read or composed.
        if (OnDevice()) ReleaseMaskScreenOnBackEnd();
        // Leaves a null buffer, which the other methods take as having no mask to draw on or
        // compose with.
        FreeMaskBuffers();
        MaskScreen.inEffect = 0;
        return -1;
    }
    return 0;
}

}  // namespace VoDov
