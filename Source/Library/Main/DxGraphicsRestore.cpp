/*
 * Keeps what a graph needs to be filled again after a device loss, and does the refilling.
 * SetGraphRestoreSource copies a path, file bytes or base images into one counted block behind a
 * GraphRestoreSource head, or lets the graph share its parent's block; DropGraphRestoreSource
 * gives that share back. RestoreAllGraphs walks the graph handle table, turns path and memory
 * sources into base images through Load and hands them to the transfer routines. Which pointer in
 * the record is set tells the walk what kind of source it has.
 */
#include "Source/Library/Main/DxGraphicsRestore.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <cstring>
#include <string>

namespace VoDov {

namespace {

constexpr int kFullPathCharacters = 2048;

// Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32. Offsets inside a record's block go
// through it, so the sizes reserved for them must too.
size_t AlignUp(size_t n) { return (n + 15) & ~size_t{15}; }

// Copies an image record and its pixels to `at`; returns the bytes used.
size_t CopyImageTo(const BASEIMAGE* image, uint8_t* at, BASEIMAGE** out) {
    auto* record = reinterpret_cast<BASEIMAGE*>(at);
    *record = *image;
    const size_t pixelBytes = static_cast<size_t>(CalcBaseImageDataSize(image));
    // The struct copy still points at the caller's pixels, so it is turned to the bytes behind it.
    // After that the block no longer depends on the caller's image.
    record->Pixels = at + AlignUp(sizeof(BASEIMAGE));
    CopyBaseImagePixels(image, record->Pixels);
    *out = record;
    return AlignUp(sizeof(BASEIMAGE)) + AlignUp(pixelBytes);
}

// Head and data are one allocation, so one free lets go of both. The zeroing matters: pointers
// that are not set stay null, and RestoreAllGraphs picks the kind of source by the one that is
// not. The count starts at 1 for the graph that will hold the record.
GraphRestoreSource* NewRecord(size_t extra, int mirror, int loadSetting, int colourKeyOff) {
    auto* record = static_cast<GraphRestoreSource*>(ALLOC_TAGGED_ZEROED(AlignUp(sizeof(GraphRestoreSource)) + extra));
    if (record == nullptr) return nullptr;
    record->mirror = mirror;
    record->loadSetting = loadSetting;
    record->colourKeyOff = colourKeyOff;
    record->referenceCount = 1;
    return record;
}

uint8_t* DataOf(GraphRestoreSource* record) {
    return reinterpret_cast<uint8_t*>(record) + AlignUp(sizeof(GraphRestoreSource));
}

// Keeps the full path, so a later change of the current directory does not lead the restore to
// another file.
GraphRestoreSource* RecordForPath(const char16_t* path, int mirror, int loadSetting, int colourKeyOff) {
    char16_t full[kFullPathCharacters + 1];
    if (BuildFullPath(path, full, sizeof full, nullptr) < 0) return nullptr;
    const size_t length = std::char_traits<char16_t>::length(full);
    // length leaves out the terminator, so one more character is reserved and copied: a path of 20
    // characters takes 42 bytes.
    GraphRestoreSource* record = NewRecord((length + 1) * sizeof(char16_t), mirror, loadSetting, colourKeyOff);
    if (record == nullptr) {
        LogWideText(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    record->path = reinterpret_cast<char16_t*>(DataOf(record));
    std::memcpy(record->path, full, (length + 1) * sizeof(char16_t));
    return record;
}

// Copies the bytes, so the caller's buffers are not needed afterwards. The alpha bytes follow at
// the next multiple of 16: behind 100 bytes of colour data they start at offset 112. Without alpha
// the size passed for it is ignored.
GraphRestoreSource* RecordForMemory(const void* data, size_t size, const void* alpha, size_t alphaSize, int mirror,
                                    int loadSetting, int colourKeyOff) {
    const size_t alphaBytes = alpha != nullptr ? alphaSize : 0;
    GraphRestoreSource* record = NewRecord(AlignUp(size) + alphaBytes, mirror, loadSetting, colourKeyOff);
    if (record == nullptr) {
        LogWideText(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    record->memoryImage = DataOf(record);
    record->memorySize = size;
    std::memcpy(record->memoryImage, data, size);
    if (alpha != nullptr) {
        record->alphaMemoryImage = DataOf(record) + AlignUp(size);
        record->alphaMemorySize = alphaSize;
        std::memcpy(record->alphaMemoryImage, alpha, alphaSize);
    }
    return record;
}

GraphRestoreSource* RecordForImages(const BASEIMAGE* colour, const BASEIMAGE* alpha, int mirror, int loadSetting,
                                    int colourKeyOff) {
    const int colourBytes = CalcBaseImageDataSize(colour);
    const int alphaBytes = alpha != nullptr ? CalcBaseImageDataSize(alpha) : 0;
    GraphRestoreSource* record = nullptr;
    // A negative data size leaves record null and so ends like a failed allocation. CopyImageTo
    // relies on this, since it casts the size to an unsigned type.
    if (colourBytes >= 0 && alphaBytes >= 0)
        record = NewRecord(2 * AlignUp(sizeof(BASEIMAGE)) + AlignUp(size_t(colourBytes)) + AlignUp(size_t(alphaBytes)),
                           mirror, loadSetting, colourKeyOff);
    if (record == nullptr) {
        LogWideText(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    uint8_t* at = DataOf(record);
    at += CopyImageTo(colour, at, &record->colourImage);
    if (alpha != nullptr) CopyImageTo(alpha, at, &record->alphaImage);
    return record;
}

// The images of one source while a restore walks the graphs.
struct LoadedSource {
    bool loaded = false;
    const GraphRestoreSource* record = nullptr;  // the record they came from
    BASEIMAGE colour{}, alpha{};
    bool hasAlpha = false;

    void Free() {
        if (loaded) {
            FreeImageBuffer(&colour);
            if (hasAlpha) FreeImageBuffer(&alpha);
        }
        loaded = false;
        hasAlpha = false;
        record = nullptr;
    }
};

// The compared length takes in the terminator, so a path that merely begins with the other one
// does not match.
bool SamePath(const GraphRestoreSource* a, const GraphRestoreSource* b) {
    return a->mirror == b->mirror && a->loadSetting == b->loadSetting &&
           std::char_traits<char16_t>::compare(a->path, b->path, std::char_traits<char16_t>::length(a->path) + 1) == 0;
}

// Compares addresses, not bytes. A memory record points into its own block, so this matches graphs
// that share one record, and not two separate copies of the same file.
bool SameMemory(const GraphRestoreSource* a, const GraphRestoreSource* b) {
    return a->memoryImage == b->memoryImage && a->alphaMemoryImage == b->alphaMemoryImage && a->mirror == b->mirror &&
           a->loadSetting == b->loadSetting;
}

// Frees the images held before, so a failed load leaves out empty and the next graph loads again
// instead of getting old pixels.
bool Load(const GraphRestoreSource* record, LoadedSource* out, bool fromMemory) {
    out->Free();
    ImageLoadParams params;
    InitLoadImageParams(&params, 0);
    params.PremultiplyOnLoad = record->loadSetting;
    const int result =
        fromMemory ? LoadImagesWithAlphaToBaseImages(&params, nullptr, record->memoryImage, record->memorySize, 1,
                                                     record->alphaMemoryImage, record->alphaMemorySize,
                                                     record->alphaMemoryImage != nullptr ? 1 : 2, &out->colour,
                                                     &out->alpha, record->mirror, record->colourKeyOff)
                   : LoadImagesWithAlphaToBaseImages(&params, record->path, nullptr, 0, 0, nullptr, 0, 0,
                                                     &out->colour, &out->alpha, record->mirror, record->colourKeyOff);
    if (result < 0) return false;
    out->loaded = true;
    // Besides the failure below 0, the result tells about alpha: 0 is taken as both images made, a
    // positive value as colour only.
    out->hasAlpha = result == 0;
    out->record = record;
    return true;
}

}  // namespace

// The entry's pointer is cleared before the count goes down, so the entry does not refer to a
// block that may be gone. An entry without a source is left as it is.
void DropGraphRestoreSource(GraphHandleData* entry) {
    GraphRestoreSource* old = entry->restoreSource;
    entry->restoreSource = nullptr;
    if (old != nullptr && --old->referenceCount <= 0) FREE_TAGGED(old);
}

int SetGraphRestoreSource(const int32_t* noSourceFlag, int handle, const char16_t* path,
                          const ColorFormatRecord* colourFormat, Platform::GdiObject* colourBitmap,
                          Platform::GdiObject* alphaBitmap, const void* memoryImage, size_t memorySize,
                          const void* alphaMemoryImage, size_t alphaMemorySize, const BASEIMAGE* colourImage,
                          const BASEIMAGE* alphaImage, int mirror, int loadSetting, int colourKeyOff, int parentHandle,
                          void* loaderContext) {
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr) return -1;
    // A parent handle that does not resolve counts as no parent, and the data passed is used
    // instead.
    GraphHandleData* parent = parentHandle != -1 ? GetGraphEntry(parentHandle, loaderContext) : nullptr;
    // The old source goes first whatever follows, so after a failed copy, or with no data at all,
    // the graph has none. The data passed must not lie in the old record's block.
    DropGraphRestoreSource(entry);

    // Windows bitmaps stand in for the two base images.
    BASEIMAGE colourView{}, alphaView{};
    if (colourBitmap != nullptr) {
        EnsureWinAPITable();
        // A viewed colour bitmap replaces both image parameters, alpha included. If that view
        // fails, the images passed in stay in use. The views live in this call only, which is
        // enough because RecordForImages copies them.
        if (ViewBitmapAsBaseImage(colourFormat, colourBitmap, &colourView)) {
            colourImage = &colourView;
            alphaImage = alphaBitmap != nullptr && ViewBitmapAsBaseImage(colourFormat, alphaBitmap, &alphaView)
                             ? &alphaView
                             : nullptr;
        }
    }
    // Tested before the parent, so a set flag also keeps the graph from sharing the parent's
    // source.
    if (noSourceFlag != nullptr && *noSourceFlag) return 0;
    if (parent != nullptr) {
        // Sharing costs one count and no copy. A parent without a source gives the graph none, and
        // that still succeeds.
        entry->restoreSource = parent->restoreSource;
        if (entry->restoreSource != nullptr) ++entry->restoreSource->referenceCount;
        return 0;
    }
    GraphRestoreSource* record = nullptr;
    if (path != nullptr) {
        record = RecordForPath(path, mirror, loadSetting, colourKeyOff);
    } else if (memoryImage != nullptr) {
        record = RecordForMemory(memoryImage, memorySize, alphaMemoryImage, alphaMemorySize, mirror, loadSetting,
                                 colourKeyOff);
    } else if (colourImage != nullptr) {
        record = RecordForImages(colourImage, alphaImage, mirror, loadSetting, colourKeyOff);
    } else {
        return 0;
    }
    if (record == nullptr) return -1;
    entry->restoreSource = record;
    return 0;
}

int InheritGraphRestoreSource(int handle, const char16_t* path, int mirror, int loadSetting, int colourKeyOff,
                              int parentHandle, void* loaderContext) {
    return SetGraphRestoreSource(nullptr, handle, path, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                 nullptr, mirror, loadSetting, colourKeyOff, parentHandle, loaderContext);
}

int RestoreAllGraphs() {
    LogWideText(u"グラフィックを復帰します\n");
    HandleTypeRecord& graphs = HandleKindTable[HANDLEKIND_GRAPH];
    if (!graphs.registered) return 0;
    // Cleared for the whole table before any transfer, because several graphs can share one image
    // and the walk below skips an image already marked.
    for (int s = graphs.lowestUsed; s <= graphs.highestUsed; ++s)
        if (auto* entry = reinterpret_cast<GraphHandleData*>(graphs.slots[s]); entry != nullptr && entry->image)
            entry->image->restored = 0;

    // One load serves every graph in a row that shares the file or the bytes.
    LoadedSource pathImages, memoryImages;
    // The file images and the memory images are held apart, so a graph restored from memory
    // between two graphs of one file does not cost a second load of that file.
    for (int s = graphs.lowestUsed; s <= graphs.highestUsed; ++s) {
        auto* entry = reinterpret_cast<GraphHandleData*>(graphs.slots[s]);
        if (entry == nullptr || entry->image == nullptr || entry->restoreSource == nullptr || entry->image->restored)
            continue;
        const GraphRestoreSource* record = entry->restoreSource;
        const bool compressed = entry->image->formatIndex >= 12 && entry->image->formatIndex <= 18;
        const BASEIMAGE* colour = nullptr;
        const BASEIMAGE* alpha = nullptr;
        if (record->path != nullptr) {
            if (!(pathImages.loaded && SamePath(pathImages.record, record)) && !Load(record, &pathImages, false)) {
                LogFormatWide(u"Image File Load Error : %s\n", record->path);
                continue;
            }
            colour = &pathImages.colour;
            alpha = pathImages.hasAlpha ? &pathImages.alpha : nullptr;
        } else if (record->memoryImage != nullptr) {
            if (!(memoryImages.loaded && SameMemory(memoryImages.record, record)) &&
                !Load(record, &memoryImages, true)) {
                LogWideText(u"メモリからの画像データのローができませんでした\n");
                continue;
            }
            colour = &memoryImages.colour;
            alpha = memoryImages.hasAlpha ? &memoryImages.alpha : nullptr;
        } else if (record->colourImage != nullptr) {
            // These images belong to the record and are used in place, so nothing here frees them.
            colour = record->colourImage;
            alpha = record->alphaImage;
        } else {
            continue;
        }
        const int handle = entry->header.handle;
        if (compressed) {
            // Block-compressed images go whole into the shared image, once.
            const Platform::RECT whole{0, 0, colour->Width, colour->Height};
            TransferImageToGraphTextures(&whole, 0, 0, handle, colour, alpha, 0, !record->colourKeyOff, 1, nullptr);
            // Other graphs on the same image meet this mark at the top of the loop and are passed
            // over.
            entry->image->restored = 1;
        } else {
            // Each graph gets a transfer of its own with its own sourceX and sourceY. The restored
            // mark is not set here, or the other graphs on the image would be skipped unfilled.
            TransferWholeBaseImageToGraph(colour, alpha, entry->sourceX, entry->sourceY, handle, !record->colourKeyOff,
                                          nullptr);
        }
    }
    pathImages.Free();
    memoryImages.Free();
    return LogWideText(u"グラフィックの復帰が完了しました\n");
}

int DeleteDeviceLostGraphs() {
    HandleTypeRecord& graphs = HandleKindTable[HANDLEKIND_GRAPH];
    if (!graphs.registered) return 0;
    // The highest used slot is read again after every deletion.
    for (int s = graphs.lowestUsed; s <= graphs.highestUsed; ++s) {
        auto* entry = reinterpret_cast<GraphHandleData*>(graphs.slots[s]);
        // The mark alone decides: a graph that carries it goes even if it has a restore source.
        if (entry != nullptr && entry->image != nullptr && entry->deleteOnDeviceLost)
            DeleteGraphHandle(entry->header.handle);
    }
    return 0;
}

}  // namespace VoDov
