/*
 * Turns image files, image data in memory and caller-held base images into graphs, and copies or
 * fills pixels in existing ones. The public loaders fill one request record; RunGraphLoad or
 * RunDivGraphLoad checks it, creates handles for a new load, then packs it for a loader job or
 * runs it at once. Both roads end in the same FromRequest functions, which gather the images, make
 * the graph image, transfer the pixels and record a restore source. Transfers meet in
 * TransferImageToGraphTextures, which cuts the source and picks the software copy or the back end.
 * Two cached utility graphs close the file.
 */
#include "Source/Library/Main/DxGraphicsLoad.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Gdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VoDov {

namespace {

using Platform::RECT;

// One load call: where the pixels come from and what to make of them.
struct GraphLoadRequest {
    GraphLoadParams params;
    // Non-zero puts the pixels into graphs that exist already, and those survive a failure. With 0
    // the run functions create the handles and delete them again when the load fails.
    int reuse;
    // For a reload the caller's graph. For a new single graph RunGraphLoad overwrites it with the
    // handle it creates; a division uses `handles` instead.
    int handle;
    // The public loaders set one source each: path, memory or colourImage. Should several be set,
    // a path or memory block wins over the base images.
    const char16_t* path;
    const void* memory;
    size_t memorySize;
    const void* alphaMemory;
    size_t alphaMemorySize;
    BASEIMAGE* colourImage;  // caller's
    BASEIMAGE* alphaImage;   // caller's
    // Division.
    int count, across, down;
    // With 0 the float sizes are ignored, and LoadDivGraphFromRequest converts the integer sizes
    // instead. The integer sizes must be positive in both modes, since RunDivGraphLoad checks
    // them.
    int floatMode;
    int cellWidth, cellHeight;
    float fCellWidth, fCellHeight;
    // In a direct call this is the caller's array, which receives the new handles. Inside a job it
    // is the copy in the job's parameters, so the caller's array may be gone by then.
    int* handles;
    // Plays no part in a plain image load: it is handed on to the movie loader and to the making
    // of division cells.
    int textureFlag;
    int mirror;
    int movieFlag;
};

// The images one request yields; `owned` when this load made them.
struct LoadedImages {
    BASEIMAGE colour{};
    BASEIMAGE alpha{};
    // Points at `colour` above or at the caller's image. As it can lead into this very object, the
    // object must not be copied once the images are gathered.
    BASEIMAGE* colourView = nullptr;
    // Null means that there is no separate alpha image; `alpha` then holds nothing to read or
    // free.
    BASEIMAGE* alphaView = nullptr;
    bool owned = false;
};

// Step 1 of a load: the images of the request's source, mirrored when asked.
bool GatherGraphLoadImages(const GraphLoadRequest& r, LoadedImages* out) {
    // Images decoded from a path or a memory block belong to the load, so `owned` is set for
    // ReleaseGraphLoadImages to free them. Base images are only borrowed.
    if (r.path != nullptr || r.memory != nullptr) {
        // Where the alpha image is looked for. A path gives 0, or 2 when noSeparateAlphaFile is
        // set. A memory block gives 1, but the call below replaces that by 2 when no alpha block
        // came with it. So 2 stands for no separate alpha source.
        const int alphaSource = r.path != nullptr ? (r.params.createParams.noSeparateAlphaFile ? 2 : 0) : 1;
        const int result = LoadImagesWithAlphaToBaseImages(
            &r.params.imageParams, r.path, r.memory, r.memorySize, r.path == nullptr, r.alphaMemory, r.alphaMemorySize,
            r.alphaMemory != nullptr || r.path != nullptr ? alphaSource : 2, &out->colour, &out->alpha, r.mirror,
            r.params.colourKeyOff);
        // A negative result is a failure, 0 means that both images were filled, and a positive one
        // that there is a colour image alone, for which alphaView stays null.
        if (result < 0) return false;
        out->owned = true;
        out->colourView = &out->colour;
        out->alphaView = result == 0 ? &out->alpha : nullptr;
        return true;
    }
    if (r.colourImage == nullptr) return false;
    out->colourView = r.colourImage;
    out->alphaView = r.alphaImage;
    // Mirror 1 mirrors, as the image loader reads it for files and memory:
    // one rule for every source, and for the cell layout that follows it.
    if (r.mirror == 1) {
        // The caller's own pixels are flipped in place, not in a copy. After a successful gather
        // ReleaseGraphLoadImages must therefore run on every path, or the caller gets its image
        // back mirrored.
        MirrorBaseImageHorizontally(r.colourImage);
        if (r.alphaImage != nullptr) MirrorBaseImageHorizontally(r.alphaImage);
    }
    return true;
}

// Frees what a load made, or mirrors the caller's images back.
void ReleaseGraphLoadImages(const GraphLoadRequest& r, LoadedImages* images) {
    if (images->owned) {
        FreeImageBuffer(&images->colour);
        if (images->alphaView != nullptr) FreeImageBuffer(&images->alpha);
    } else if (r.mirror == 1 && images->colourView != nullptr) {
        // Mirroring is its own inverse: a row 1 2 3 became 3 2 1 for the load and becomes 1 2 3
        // again here.
        MirrorBaseImageHorizontally(images->colourView);
        if (images->alphaView != nullptr) MirrorBaseImageHorizontally(images->alphaView);
    }
}

// An ARGB8 copy in which every transparent pixel next to an opaque one takes
// that pixel's colour with alpha 0, so that filtering shows no dark fringe.
bool FixTransparentEdges(const BASEIMAGE* source, uint32_t transparent, BASEIMAGE* out) {
    if (CreateARGB8BaseImage(source->Width, source->Height, out) != 0) return false;
    BASEIMAGE src = *source;
    if (BlitWholeBaseImage(0, 0, &src, out) != 0) {
        // A failed blit leaves no buffer behind, so the caller has something to free only after
        // true.
        FreeImageBuffer(out);
        return false;
    }
    const int w = out->Width, h = out->Height;
    // Rows are stepped by Pitch, which counts bytes and may exceed w * 4; only then is x added in
    // whole 32-bit pixels.
    auto at = [&](int x, int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->Pixels) + static_cast<size_t>(y) * out->Pitch) + x;
    };
    // Without alpha bits the source cannot say how opaque a pixel is, so the loop below makes
    // every pixel opaque that is not the key. A source with alpha keeps its own values there.
    const bool hasAlpha = source->Format.AlphaBits != 0;
    // Which pixels held the key colour is settled before any colour spreads. Otherwise a pixel
    // just painted would count as an image pixel and pass its colour on; this way the colour
    // reaches exactly one pixel outwards.
    std::vector<uint8_t> isKey(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t& p = *at(x, y);
            // Only the low 24 bits are compared, so with the key 0xFF00FF a pixel 0x80FF00FF
            // matches as well. A match loses its alpha at once, even if no neighbour ever paints
            // it.
            isKey[static_cast<size_t>(y) * w + x] = (p & 0xFFFFFF) == (transparent & 0xFFFFFF);
            if (isKey[static_cast<size_t>(y) * w + x]) p &= 0xFFFFFF;
            else if (!hasAlpha) p |= 0xFF000000u;
        }
    const int dx[4] = {-1, 0, 1, 0}, dy[4] = {0, -1, 0, 1};
    // Colours are kept without their alpha byte, so whatever is written into a key pixel below is
    // fully transparent.
    std::vector<uint32_t> colours(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) colours[static_cast<size_t>(y) * w + x] = *at(x, y) & 0xFFFFFF;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (isKey[static_cast<size_t>(y) * w + x]) continue;
            // Looks left, up, right and down, not diagonally. A key pixel with several image
            // neighbours ends with the colour of the one scanned last: in the row red, key, blue
            // it gets red at x = 0 and then blue at x = 2, both with alpha 0.
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !isKey[static_cast<size_t>(ny) * w + nx]) continue;
                *at(nx, ny) = colours[static_cast<size_t>(y) * w + x];
            }
        }
    return true;
}

// Makes the image of a fresh graph handle, or checks that a reload fits, and then transfers the
// pixels: 0 or -1. On failure the handle itself is left alone; deleting it is up to the caller,
// which knows whether it created it.
int MakeGraphFromBaseImages(const GraphLoadParams& params, int reuse, int handle, const BASEIMAGE* colour,
                            const BASEIMAGE* alpha, void* loaderContext) {
    BASEIMAGE fixed = {};
    bool useFixed = false;
    // The edge fix needs a key colour to work with, so it is skipped when colour keying is off. A
    // reload skips it too. From here on `colour` may point at the local copy, which must live
    // until the transfer is done.
    if (params.transparentEdgeFix && !reuse && !params.colourKeyOff) {
        if (!FixTransparentEdges(colour, static_cast<uint32_t>(params.createParams.transparentColour), &fixed)) return -1;
        colour = &fixed;
        useFixed = true;
    }
    int result = 0;
    // A copy, because the transparent colour may be replaced by the top-left pixel's while
    // `params` stays as the caller gave it.
    GraphCreateParams create = params.createParams;
    if (reuse) {
        GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
        // A reload never resizes: the colour image must have exactly the graph's width and height,
        // and an alpha image the size of the colour image. A 64 by 64 graph refuses a 64 by 32
        // image.
        if (entry == nullptr || entry->width != colour->Width || entry->height != colour->Height ||
            (alpha != nullptr && (alpha->Width != colour->Width || alpha->Height != colour->Height)))
            result = -1;
    } else {
        if (params.transparentFromTopLeft && colour->Width > 0 && colour->Height > 0) {
            int r = 0, g = 0, b = 0, a = 0;
            GetBaseImagePixelChannels(const_cast<BASEIMAGE*>(colour), 0, 0, &r, &g, &b, &a);
            // Packed as 0x00RRGGBB, the order transparentColour uses: red 255, green 0, blue 255
            // give 0xFF00FF. The pixel's alpha is dropped.
            create.transparentColour = r << 16 | g << 8 | b;
        }
        result = CreateGraphImageForBaseImage(&create, handle, colour, alpha, 0, loaderContext) < 0 ? -1 : 0;
    }
    if (result == 0)
        result = TransferWholeBaseImageToGraph(colour, alpha, 0, 0, handle, !params.colourKeyOff, loaderContext);
    // Reached on success and failure alike, since the steps above set `result` instead of
    // returning.
    if (useFixed) FreeImageBuffer(&fixed);
    return result;
}

// Where a loaded graph's pixels come from, for a restore after a device loss.
void SetLoadRestoreSource(const GraphLoadRequest& r, int handle, int parent, void* loaderContext) {
    // A parent of -1 gives the graph a source of its own; a graph handle there makes it share that
    // graph's source, as the later cells of a division do.
    SetGraphRestoreSource(&r.params.noRestoreSource, handle, r.path, nullptr, nullptr, nullptr, r.memory,
                          r.memorySize, r.alphaMemory, r.alphaMemorySize, r.colourImage, r.alphaImage, r.mirror,
                          r.params.imageParams.PremultiplyOnLoad, r.params.colourKeyOff, parent, loaderContext);
}

// Tells a missing file from one that is simply no image, by opening it through the stream
// functions and closing it at once.
bool FileExists(const char16_t* path) {
    const StreamHandle stream = OpenStreamFile(path, 0, 0, 0);
    if (stream == 0) return false;
    CloseStreamFile(stream);
    return true;
}

// Loads one graph on the calling thread or inside a loader job: 0 or -1. The source is tried as an
// image first; when that fails, a new graph from a path or memory is tried as a movie.
int LoadGraphFromRequest(const GraphLoadRequest& r, void* loaderContext) {
    LoadedImages images;
    if (GatherGraphLoadImages(r, &images)) {
        int result =
            MakeGraphFromBaseImages(r.params, r.reuse, r.handle, images.colourView, images.alphaView, loaderContext);
        // Set only once the pixels are in the graph, so a failed reload does not change which
        // source the graph is restored from.
        if (result == 0) SetLoadRestoreSource(r, r.handle, -1, loaderContext);
        ReleaseGraphLoadImages(r, &images);
        return result;
    }
    // A reload cannot turn an existing graph into a movie, and base images have no data that a
    // movie could be read from, so both end here.
    if (r.reuse || (r.path == nullptr && r.memory == nullptr)) return -1;
    if (r.path != nullptr && !FileExists(r.path)) {
        LogFormatWide(u"画像ファイル %s がありません", r.path);
        return -1;
    }
    // Not an image: a movie shows in the graph, black until its first frame.
    if (LoadMovieIntoGraph(&r.params, r.handle, r.path, r.memory, r.memorySize, r.textureFlag, r.movieFlag,
                           loaderContext) != 0)
        return -1;
    // Alpha is 0 as well as the colour. The result is not looked at, so a fill that fails does not
    // undo a movie that opened.
    FillGraphWithColor(r.handle, 0, 0, 0, 0, loaderContext);
    return 0;
}

// Cells of the request's image into its handle list (new cells become views
// of `wholeHandle`): 0 / -1.
int LoadDivGraphFromRequest(const GraphLoadRequest& r, int wholeHandle, void* loaderContext) {
    LoadedImages images;
    if (!GatherGraphLoadImages(r, &images)) {
        if (r.path != nullptr) LogFormatWide(u"画像ファイル %s のロードに失敗しました", r.path);
        return -1;
    }
    GraphLoadParams params = r.params;
    // The division takes both integer and float sizes. Outside float mode the float ones are
    // derived here, so a float size left in the request has no effect.
    const float fCellWidth = r.floatMode ? r.fCellWidth : static_cast<float>(r.cellWidth);
    const float fCellHeight = r.floatMode ? r.fCellHeight : static_cast<float>(r.cellHeight);
    // Both steps are passed as 0, which stands for the cell size: the cells lie edge to edge, and
    // with cells 32 wide the third one across starts at 64.
    int result = CreateDivGraphFromGraphImage(&params, r.reuse, wholeHandle, images.colourView, images.alphaView,
                                              r.count, r.across, r.down, r.floatMode, r.cellWidth, fCellWidth,
                                              r.cellHeight, fCellHeight, 0, 0.0f, 0, 0.0f, r.handles, r.textureFlag,
                                              r.mirror, loaderContext);
    // The first cell keeps the source, the others share it.
    if (result == 0)
        for (int i = 0; i < r.count; ++i)
            SetLoadRestoreSource(r, r.handles[i], i == 0 ? -1 : r.handles[0], loaderContext);
    ReleaseGraphLoadImages(r, &images);
    if (result != 0 && r.path != nullptr) LogFormatWide(u"画像ファイル %s の分割読み込みに失敗しました", r.path);
    return result;
}

// ---- loads as loader jobs

// A caller's base image in a job's parameters: its record, then its pixels.
void PutLoadImage(uint8_t* block, size_t* offset, const BASEIMAGE* image) {
    // The flag tells TakeLoadImage whether a record and pixels follow. Without it, a missing image
    // would make the reader take the next item for an image record.
    PutLoaderParamInt(block, offset, image != nullptr ? 1 : 0);
    if (image == nullptr) return;
    PutLoaderParamBlock(block, offset, image, sizeof *image);
    // The data size must not be negative here, since it is cast to size_t; QueueGraphLoad refuses
    // such images beforehand. `pixels` is null while only the size is being measured.
    uint8_t* pixels = ReserveLoaderParamBytes(block, offset, static_cast<size_t>(CalcBaseImageDataSize(image)));
    if (pixels != nullptr) CopyBaseImagePixels(image, pixels);
}

// The image in `out`, its pixels those of the job's copy; null when none.
BASEIMAGE* TakeLoadImage(const uint8_t* block, size_t* offset, BASEIMAGE* out) {
    if (TakeLoaderParamInt(block, offset) == 0) return nullptr;
    std::memcpy(out, TakeLoaderParamBlock(block, offset), sizeof *out);
    // The copied record still holds the caller's pixel address, so it is turned to the pixels
    // packed behind it. These belong to the job's block: the image must not be freed by itself.
    out->Pixels = const_cast<uint8_t*>(TakeLoaderParamBytes(block, offset, nullptr));
    return out;
}

// A request packed for a loader job, with the full path, the cell handles
// and copies of the caller's memory and base images, so that the caller may
// free or change them as soon as the call returns. With a null block only
// the size is measured.
size_t PackGraphLoadRequest(uint8_t* block, const GraphLoadRequest& r, const char16_t* fullPath, int wholeHandle) {
    static_assert(sizeof(GraphLoadRequest) < 0xFFFD, "a block item holds at most 0xFFFD bytes");
    size_t offset = 0;
    // The raw bytes carry the caller's pointers along. They mean nothing inside the job, and
    // QueuedGraphLoad replaces each source and handle pointer with one into the block.
    PutLoaderParamBlock(block, &offset, &r, sizeof r);
    // From here on the items have no names, only an order. The constructor of QueuedGraphLoad has
    // to take them in the same sequence and with the matching kind of call, so a change here needs
    // the same change there.
    PutLoaderParamInt(block, &offset, wholeHandle);
    PutLoaderParamText(block, &offset, fullPath);
    // A single graph has no handle array and packs zero bytes; its handle travels inside the
    // request. Four cells pack 4 * sizeof(int) bytes.
    const size_t handleBytes = r.handles != nullptr ? sizeof(int) * static_cast<size_t>(r.count) : 0;
    PutLoaderParamBytes(block, &offset, r.handles, handleBytes);
    PutLoaderParamBytes(block, &offset, r.memory, r.memorySize);
    PutLoaderParamBytes(block, &offset, r.alphaMemory, r.alphaMemorySize);
    PutLoadImage(block, &offset, r.colourImage);
    PutLoadImage(block, &offset, r.alphaImage);
    return offset;
}

// A packed request as the job sees it: every pointer leads into the job's
// own parameters.
struct QueuedGraphLoad {
    GraphLoadRequest request;
    int wholeHandle;
    // The request's image pointers lead to these members, so the object must stay where it was
    // built for as long as the request is in use.
    BASEIMAGE colour, alpha;

    // Takes the items in the order in which PackGraphLoadRequest put them. The job's parameter
    // block must outlive this object, because path, handles, memory and pixels are used in place
    // and not copied again.
    explicit QueuedGraphLoad(const ASyncLoadRecord* job) {
        const uint8_t* block = job->Param;
        size_t offset = 0;
        std::memcpy(&request, TakeLoaderParamBlock(block, &offset), sizeof request);
        wholeHandle = TakeLoaderParamInt(block, &offset);
        request.path = TakeLoaderParamText(block, &offset);
        request.handles = reinterpret_cast<int*>(const_cast<uint8_t*>(TakeLoaderParamBytes(block, &offset, nullptr)));
        request.memory = TakeLoaderParamBytes(block, &offset, &request.memorySize);
        request.alphaMemory = TakeLoaderParamBytes(block, &offset, &request.alphaMemorySize);
        request.colourImage = TakeLoadImage(block, &offset, &colour);
        request.alphaImage = TakeLoadImage(block, &offset, &alpha);
    }
};

// Work a loader job hands to the main thread: the deletion of failed graphs,
// whose textures are released there.
template <class F>
void RunOnMainThread(F call) {
    // Derives from the request type that the main thread knows, so that the routine can cast the
    // pointer it is given back and find the callable.
    struct Request : MainThreadRequest {
        F* call;
    };
    // Request and callable both live in this stack frame. That works only while
    // RequestMainThreadCall returns after the routine has run; the callable also refers to the
    // locals of its caller.
    Request request{};
    request.Routine = [](MainThreadRequest* r) {
        (*static_cast<Request*>(r)->call)();
        return 0;
    };
    request.call = &call;
    // When the call cannot be handed over, the work is done on this thread, so that the handles do
    // not stay in the loading state.
    if (RequestMainThreadCall(&request) < 0) call();
}

// The end of a load job for its handles: a failure deletes the graphs it
// made (a reload keeps the graphs and their previous pixels).
void FinishGraphLoadJob(const GraphLoadRequest& r, const int* handles, int count, int wholeHandle, int result) {
    // Ends the asynchronous use of each handle. The last argument is 1 for new graphs and 0 for a
    // reload, which decides whether a failed one is deleted.
    auto finish = [&] {
        for (int i = 0; i < count; ++i)
            FinishHandleASyncJob(HANDLEKIND_GRAPH, handles[i], result == 0 ? 0 : -1, r.reuse ? 0 : 1);
        // The cells hold the whole image now; its own handle goes.
        if (wholeHandle != -1) FinishHandleASyncJob(HANDLEKIND_GRAPH, wholeHandle, -1);
    };
    // On success the cells still hold their references to the shared image, so letting the
    // whole-image handle go releases no textures and can happen on this thread. A failure may
    // release them and goes to the main thread.
    if (result == 0) finish();
    else RunOnMainThread(finish);
}

// The job behind a single load. It passes itself as the loader context, which lets the steps below
// it reach a graph that still counts as loading.
void GraphLoadAsyncJob(ASyncLoadRecord* job) {
    QueuedGraphLoad load(job);
    const int result = LoadGraphFromRequest(load.request, job);
    FinishGraphLoadJob(load.request, &load.request.handle, 1, -1, result);
}

// The job behind a division. Cells and whole-image graph are finished together, so no cell becomes
// usable before the transfers have ended.
void DivGraphLoadAsyncJob(ASyncLoadRecord* job) {
    QueuedGraphLoad load(job);
    const int result = LoadDivGraphFromRequest(load.request, load.wholeHandle, job);
    FinishGraphLoadJob(load.request, load.request.handles, load.request.count, load.wholeHandle, result);
}

// Queues the request as a loader job for `handles` (the single graph, or the
// cells and the whole-image graph), which stay in asynchronous use until it
// has run: 0 / -1.
int QueueGraphLoad(const GraphLoadRequest& r, ASyncLoadRoutine routine, const int* handles, int count,
                   int wholeHandle) {
    // The path is made whole now, while the current folder is the caller's.
    char16_t fullPath[2048];
    // The buffer is used by both packing calls below, after which the job has its own copy of the
    // text.
    if (r.path != nullptr && BuildFullPath(r.path, fullPath, sizeof fullPath, nullptr) != 0) return -1;
    // An image whose data size cannot be worked out is refused before anything is allocated; the
    // negative size would become a huge count when cast to size_t.
    for (const BASEIMAGE* image : {r.colourImage, r.alphaImage})
        if (image != nullptr && CalcBaseImageDataSize(image) < 0) return -1;
    const char16_t* path = r.path != nullptr ? fullPath : nullptr;
    // Packing runs twice, first with a null block to learn the size and then into the allocated
    // one. Both calls must get the same arguments, or the second would not match the space
    // reserved.
    ASyncLoadRecord* job = AllocASyncLoadData(PackGraphLoadRequest(nullptr, r, path, wholeHandle));
    if (job == nullptr) return -1;
    PackGraphLoadRequest(job->Param, r, path, wholeHandle);
    job->Routine = routine;
    // A division's job serves every cell: deleting one waits for it.
    return QueueHandleASyncJob(job, handles, count, count == 1 ? 1 : 0);
}

// Runs a single load now or as a job. It returns the new handle, 0 for a reload, or -1. In an
// asynchronous load the handle comes back before the pixels are there, so a bad file shows only
// when the job ends.
int RunGraphLoad(GraphLoadRequest& r, int async, void* loaderContext = nullptr) {
    if (!GraphicsSystem.started) return -1;
    // A loader context means that this already runs inside a job, where waiting for the window is
    // left out.
    if (loaderContext == nullptr) WaitUntilWindowActiveOutsideWindowWork();
    bool created = false;
    if (!r.reuse) {
        // The handle comes before the image: the job needs something to attach to, and the caller
        // something to hold. `created` remembers that a failure has to delete it.
        r.handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
        if (r.handle == -1) return -1;
        created = true;
    } else if (IsHandleASyncLoading(r.handle) != 0 || GetGraphEntry(r.handle, loaderContext) == nullptr) {
        return -1;  // a graph still loading takes no other image
    }
    // A load that is already inside a job never queues another one; it runs to its end here even
    // when `async` is set.
    if (async && loaderContext == nullptr) {
        if (QueueGraphLoad(r, GraphLoadAsyncJob, &r.handle, 1, -1) != 0) {
            // The job was never queued, so nobody else will finish this handle. A reloaded graph
            // is the caller's and stays.
            if (created) DeleteGraphHandle(r.handle);
            return -1;
        }
        return r.reuse ? 0 : r.handle;
    }
    // Inside another job the graph is that job's until the load is done.
    const bool marked = r.reuse && loaderContext != nullptr && BeginHandleASyncUse(r.handle, -1) == 0;
    const int result = LoadGraphFromRequest(r, loaderContext);
    if (marked) EndHandleASyncUse(r.handle);
    if (result != 0) {
        if (created) DeleteGraphHandle(r.handle);
        return -1;
    }
    return r.reuse ? 0 : r.handle;
}

// Runs a division now or as a job: 0 or -1, with new handles written into the caller's array.
// Arguments refused by the first checks leave that array untouched; a later failure of a new
// division sets each entry to -1.
int RunDivGraphLoad(GraphLoadRequest& r, int async) {
    if (!GraphicsSystem.started || r.count <= 0 || r.handles == nullptr) return -1;
    WaitUntilWindowActiveOutsideWindowWork();
    if (r.across <= 0 || r.down <= 0 || r.cellWidth <= 0 || r.cellHeight <= 0) return -1;
    // A reload goes into the cells the caller holds, which must all be live
    // and loaded. New cells share one graph of the whole image.
    std::vector<int> handles(r.handles, r.handles + r.count);
    int wholeHandle = -1;
    if (r.reuse) {
        for (int handle : handles)
            if (IsHandleASyncLoading(handle) != 0 || GetGraphEntry(handle) == nullptr) return -1;
    } else {
        // Cleared first, so that the cleanup below can tell handles that were created from those
        // never reached when CreateHandle fails halfway.
        std::fill(r.handles, r.handles + r.count, -1);
        bool made = true;
        // Stops at the first failure. With four cells and the third one failing, entries 0 and 1
        // hold handles and 2 and 3 stay -1.
        for (int i = 0; made && i < r.count; ++i) made = (r.handles[i] = CreateHandle(HANDLEKIND_GRAPH, 0, -1)) != -1;
        if (made) wholeHandle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
        handles.assign(r.handles, r.handles + r.count);
        // The whole-image graph joins the list so that the job holds it as well: four new cells
        // queue five handles. A reload has no such graph and queues only its cells.
        handles.push_back(wholeHandle);
    }
    // The whole-image handle is created last, so -1 there covers a failed cell too. For a reload
    // -1 is normal.
    int result = wholeHandle == -1 && !r.reuse ? -1 : 0;
    if (result == 0 && async) {
        result = QueueGraphLoad(r, DivGraphLoadAsyncJob, handles.data(), static_cast<int>(handles.size()), wholeHandle);
        // From here the job owns the cleanup: FinishGraphLoadJob lets the whole-image handle go,
        // and deleting it below as well would pull it from under the running job.
        if (result == 0) return 0;
    } else if (result == 0) {
        result = LoadDivGraphFromRequest(r, wholeHandle, nullptr);
    }
    if (!r.reuse) {
        if (result != 0)
            for (int i = 0; i < r.count; ++i) {
                if (r.handles[i] != -1) DeleteGraphHandle(r.handles[i]);
                r.handles[i] = -1;
            }
        // In a direct load this handle goes on success too. It was only needed to cut the cells
        // out, and they keep the shared image alive.
        if (wholeHandle != -1) DeleteGraphHandle(wholeHandle);
    }
    return result;
}

// Starts a request from the caller's parameters, or from the current settings when there are none.
// The source and division fields begin empty; each loader fills in its own.
GraphLoadRequest MakeRequest(const GraphLoadParams* params) {
    GraphLoadRequest r = {};
    if (params != nullptr) r.params = *params;
    else InitGraphLoadParams(&r.params);
    r.handle = -1;
    return r;
}

}  // namespace

// Clears the whole block first, so fields not named here, such as transparentEdgeFix and
// noRestoreSource, start as 0. The creation words and the colour-key word then follow the graphics
// settings of the moment.
void InitGraphLoadParams(GraphLoadParams* params) {
    *params = GraphLoadParams{};
    InitGraphCreateParams(&params->createParams);
    InitLoadImageParams(&params->imageParams, 0);
    params->colourKeyOff = GetGraphColourKeyOffSetting();
}

// The flag is passed on inverted: 0 here becomes textureFlag 1, and anything else becomes 0.
int LoadGraphFromFile(const char* path, int flag) { return LoadGraphFromFileWithFlags(path, !flag, 0, 0); }

int LoadGraphFromFileWithFlags(const char* path, int textureFlag, int mirror, int movieFlag) {
    // Owns the converted path, which the call below uses by pointer; it lives until that call is
    // back. A path that cannot be converted ends the load with -1.
    const WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    return LoadGraphFromWidePath(wide.get(), textureFlag, mirror, movieFlag);
}

int LoadGraphFromWidePath(const char16_t* path, int textureFlag, int mirror, int movieFlag) {
    GraphLoadRequest r = MakeRequest(nullptr);
    r.path = path;
    r.textureFlag = textureFlag;
    r.mirror = mirror;
    r.movieFlag = movieFlag;
    return RunGraphLoad(r, IsAsyncLoadEnabled());
}

int LoadBlendImageGraph(const char* path) {
    GraphLoadRequest r = MakeRequest(nullptr);
    // Marks the graph's format as a blend image, which later makes TransferImageToGraphTextures
    // copy the red value into alpha on hardware.
    r.params.createParams.blendImage = 1;
    const WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    // The text belongs to `wide`, which outlives the load call; a queued job gets its own copy of
    // the full path.
    r.path = wide.get();
    return RunGraphLoad(r, IsAsyncLoadEnabled());
}

int GraphFromImageMemory(const void* data, size_t size, const void* alphaData, size_t alphaSize, int textureFlag,
                         int mirror) {
    return CreateGraphFromImageMemoryWithParams(nullptr, 0, -1, data, size, alphaData, alphaSize, textureFlag, mirror,
                                                IsAsyncLoadEnabled());
}

// The common end of the loads from memory. `handle` counts only with `reuse`, and the result is
// then 0 instead of a handle. A queued load copies both data blocks, so the caller may free them
// on return.
int CreateGraphFromImageMemoryWithParams(const GraphLoadParams* params, int reuse, int handle, const void* data,
                                         size_t size, const void* alphaData, size_t alphaSize, int textureFlag,
                                         int mirror, int async) {
    if (data == nullptr) return -1;
    GraphLoadRequest r = MakeRequest(params);
    r.reuse = reuse;
    r.handle = handle;
    r.memory = data;
    r.memorySize = size;
    r.alphaMemory = alphaData;
    r.alphaMemorySize = alphaSize;
    r.textureFlag = textureFlag;
    r.mirror = mirror;
    return RunGraphLoad(r, async);
}

int GraphFromBaseImageWithAlpha(BASEIMAGE* colourImage, BASEIMAGE* alphaImage, int textureFlag, int mirror) {
    return CreateGraphFromBaseImagesWithParams(nullptr, 0, -1, colourImage, alphaImage, textureFlag, mirror,
                                               IsAsyncLoadEnabled());
}

int GraphFromBaseImage(BASEIMAGE* image) { return GraphFromBaseImageWithAlpha(image, nullptr, 1, 0); }

// Borrows the software image's base image and copies its pixels into a new graph, so the software
// image stays the caller's. An unknown handle, for which no image comes back, gives -1.
int GraphFromSoftImageHandle(int softImage) {
    BASEIMAGE* image = GetSoftImageBaseImage(softImage);
    return image != nullptr ? GraphFromBaseImage(image) : -1;
}

// Takes non-const images because mirror 1 flips them in place and back during a direct load; a
// queued load flips its own copies. With a loader context it runs at once, whatever `async` says.
int CreateGraphFromBaseImagesWithParams(const GraphLoadParams* params, int reuse, int handle, BASEIMAGE* colourImage,
                                        BASEIMAGE* alphaImage, int textureFlag, int mirror, int async,
                                        void* loaderContext) {
    if (colourImage == nullptr) return -1;
    GraphLoadRequest r = MakeRequest(params);
    r.reuse = reuse;
    r.handle = handle;
    r.colourImage = colourImage;
    r.alphaImage = alphaImage;
    r.textureFlag = textureFlag;
    r.mirror = mirror;
    return RunGraphLoad(r, async, loaderContext);
}

// Puts a file's pixels into a graph that exists: 0 or -1. The image must have exactly the graph's
// size, and a movie file is refused.
int ReloadGraphFromFile(const char* path, int handle, int mirror) {
    GraphLoadRequest r = MakeRequest(nullptr);
    const WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    r.path = wide.get();
    r.reuse = 1;
    r.handle = handle;
    r.mirror = mirror;
    return RunGraphLoad(r, IsAsyncLoadEnabled());
}

int ReloadGraphFromMemory(const void* data, size_t size, int handle, const void* alphaData, size_t alphaSize,
                          int textureFlag, int mirror) {
    return CreateGraphFromImageMemoryWithParams(nullptr, 1, handle, data, size, alphaData, alphaSize, textureFlag,
                                                mirror, IsAsyncLoadEnabled());
}

int CreateDivGraphsFromImageMemory(const void* data, size_t size, int count, int across, int down, int cellWidth,
                                   int cellHeight, int* handles, int textureFlag, int mirror, const void* alphaData,
                                   size_t alphaSize) {
    return LoadDivGraphWithParams(nullptr, 0, data, size, count, across, down, 0, cellWidth,
                                  static_cast<float>(cellWidth), cellHeight, static_cast<float>(cellHeight), handles,
                                  textureFlag, mirror, alphaData, alphaSize);
}

// The common end of the divisions from memory. Even with floatMode set, cellWidth and cellHeight
// must be positive, or RunDivGraphLoad refuses the call.
int LoadDivGraphWithParams(const GraphLoadParams* params, int reuse, const void* data, size_t size, int count,
                           int across, int down, int floatMode, int cellWidth, float fCellWidth, int cellHeight,
                           float fCellHeight, int* handles, int textureFlag, int mirror, const void* alphaData,
                           size_t alphaSize) {
    if (data == nullptr) return -1;
    GraphLoadRequest r = MakeRequest(params);
    r.reuse = reuse;
    r.memory = data;
    r.memorySize = size;
    r.alphaMemory = alphaData;
    r.alphaMemorySize = alphaSize;
    r.count = count;
    r.across = across;
    r.down = down;
    r.floatMode = floatMode;
    r.cellWidth = cellWidth;
    r.cellHeight = cellHeight;
    r.fCellWidth = fCellWidth;
    r.fCellHeight = fCellHeight;
    r.handles = handles;
    r.textureFlag = textureFlag;
    r.mirror = mirror;
    return RunDivGraphLoad(r, IsAsyncLoadEnabled());
}

// A shorter road without a request: it runs at once, applies the colour key whatever the setting
// says, and records no restore source. The unnamed argument has no effect.
int CreateGraphFromBaseImages(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int, void* loaderContext) {
    if (!GraphicsSystem.started || colourImage == nullptr) return -1;
    const int handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
    if (handle == -1) return -1;
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    if (CreateGraphImageForBaseImage(&create, handle, colourImage, alphaImage, 0, loaderContext) < 0 ||
        TransferWholeBaseImageToGraph(colourImage, alphaImage, 0, 0, handle, 1, loaderContext) != 0) {
        // Covers both a failed image creation and a failed transfer, so no half-made graph
        // escapes.
        DeleteGraphHandle(handle);
        return -1;
    }
    return handle;
}

// Here x and y are a position in the source, not in the graph: image pixel (x, y) lands on the
// graph's top-left corner. With a 100-wide image and x = 10 the rectangle runs from 10 to 110 and
// is later cut to 10 to 100, so 90 columns are copied.
int TransferWholeBaseImageToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int x, int y,
                                  int handle, int applyColourKey, void* loaderContext) {
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr) return -1;
    entry->sourceX = x;
    entry->sourceY = y;
    const RECT rect = HeldRect(x, y, int64_t{x} + colourImage->Width, int64_t{y} + colourImage->Height);
    return TransferImageToGraphTextures(&rect, 0, 0, handle, colourImage, alphaImage, 0, applyColourKey, 0,
                                        loaderContext);
}

// Copies a rectangle of the images to (x, y) of the graph, unlike the whole transfer above, where
// x and y belong to the source.
int BlitBaseImagesToGraph(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, const RECT* rect, int x, int y,
                          int handle, int applyColourKey, void* loaderContext) {
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr) return -1;
    // Remembers which image position would fall on the graph's corner: a rectangle starting at 30
    // and placed at x = 10 gives 20. Worked out in 64 bits, as the difference of two ints may not
    // fit into one.
    entry->sourceX = HeldInt(int64_t{rect->left} - x);
    entry->sourceY = HeldInt(int64_t{rect->top} - y);
    return TransferImageToGraphTextures(rect, x, y, handle, colourImage, alphaImage, 0, applyColourKey, 0,
                                        loaderContext);
}

// Describes a bitmap's own pixels as a base image without copying them. The result must not be
// freed as an image, and the bitmap has to stay alive while it is in use.
bool ViewBitmapAsBaseImage(const ColorFormatRecord* format, Platform::HBITMAP bitmap, BASEIMAGE* out) {
    Platform::BITMAP bm{};
    if (format == nullptr || Platform::GetObjectA(bitmap, sizeof(bm), &bm) != static_cast<int>(sizeof(bm)))
        return false;
    // Bitmaps without directly readable pixels have null bmBits. The other tests make sure that
    // the format really describes these bits and that a full row fits into the stride, since later
    // code reads by them.
    if (bm.bmBits == nullptr || bm.bmWidth <= 0 || bm.bmHeight <= 0 || format->Type != BASEIMAGE_TYPE_PLAIN ||
        format->BytesPerPixel == 0 || bm.bmBitsPixel != format->BytesPerPixel * 8 ||
        static_cast<int64_t>(bm.bmWidth) * format->BytesPerPixel > bm.bmWidthBytes)
        return false;
    *out = BASEIMAGE{};
    out->Format = *format;
    out->Width = bm.bmWidth;
    out->Height = bm.bmHeight;
    out->Pitch = bm.bmWidthBytes;
    out->Pixels = bm.bmBits;
    return true;
}

namespace {

// The colour and alpha images of a bitmap pair call; false when they cannot be had.
bool PairImages(const ColorFormatRecord* colourFormat, Platform::HBITMAP colourBitmap, Platform::HBITMAP alphaBitmap,
                int useBitmaps, const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, BASEIMAGE* colour,
                BASEIMAGE* alpha, bool* hasAlpha) {
    // Without bitmaps the records are copied but still share the caller's pixels. Nothing gained
    // here is freed, on either branch.
    if (!useBitmaps) {
        if (colourImage == nullptr) return false;
        *colour = *colourImage;
        *hasAlpha = alphaImage != nullptr;
        if (*hasAlpha) *alpha = *alphaImage;
        return true;
    }
    if (!ViewBitmapAsBaseImage(colourFormat, colourBitmap, colour)) return false;
    *hasAlpha = alphaBitmap != nullptr;
    // A null alpha bitmap is fine and means no alpha; one that is given but cannot be viewed fails
    // the whole pair. It is read with the colour bitmap's format, so both must have the same
    // layout.
    return !*hasAlpha || ViewBitmapAsBaseImage(colourFormat, alphaBitmap, alpha);
}

}  // namespace

// The images (or the bitmaps) become the graph's restore source.
int BitmapPairToGraph(const ColorFormatRecord* colourFormat, Platform::HBITMAP colourBitmap,
                      Platform::HBITMAP alphaBitmap, int useBitmaps, const BASEIMAGE* colourImage,
                      const BASEIMAGE* alphaImage, int x, int y, int handle, void* loaderContext) {
    if (!GraphicsSystem.started) return -1;
    // Only views of the caller's pixels; `alpha` is filled only when hasAlpha is true and must not
    // be read otherwise.
    BASEIMAGE colour, alpha;
    bool hasAlpha = false;
    if (!PairImages(colourFormat, colourBitmap, alphaBitmap, useBitmaps, colourImage, alphaImage, &colour, &alpha,
                    &hasAlpha))
        return -1;
    const int colourKeyOff = GetGraphColourKeyOffSetting();
    const int result = TransferWholeBaseImageToGraph(&colour, hasAlpha ? &alpha : nullptr, x, y, handle, !colourKeyOff,
                                                     loaderContext);
    if (result == 0)
        SetGraphRestoreSource(nullptr, handle, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &colour,
                              hasAlpha ? &alpha : nullptr, 0, 0, colourKeyOff, -1, loaderContext);
    return result;
}

// Copies one rectangle and leaves the restore source alone, so after a device loss these pixels
// are not brought back by this call.
int BitmapPairToGraphRaw(const ColorFormatRecord* colourFormat, Platform::HBITMAP colourBitmap,
                         Platform::HBITMAP alphaBitmap, int useBitmaps, const BASEIMAGE* colourImage,
                         const BASEIMAGE* alphaImage, const RECT* rect, int x, int y, int handle) {
    if (!GraphicsSystem.started || rect == nullptr) return -1;
    BASEIMAGE colour, alpha;
    bool hasAlpha = false;
    if (!PairImages(colourFormat, colourBitmap, alphaBitmap, useBitmaps, colourImage, alphaImage, &colour, &alpha,
                    &hasAlpha))
        return -1;
    return BlitBaseImagesToGraph(&colour, hasAlpha ? &alpha : nullptr, rect, x, y, handle,
                                 !GetGraphColourKeyOffSetting(), nullptr);
}

// Spreads one image over the graphs of a division. The first loop checks each handle and notes
// each cell's source position before any pixel moves; then the pixels go over in one transfer or
// cell by cell. `mirror` says that the image is mirrored already, it flips nothing.
int TransferImageToDivGraphs(const BASEIMAGE* colourImage, const BASEIMAGE* alphaImage, int total, int across,
                             int stepX, float fStepX, int stepY, float fStepY, const int* handles, int mirror,
                             int applyColourKey, void* loaderContext) {
    if (colourImage == nullptr || handles == nullptr || total < 1 || across < 1) return -1;
    GraphImageData* shared = nullptr;
    bool oneImage = true;
    for (int j = 0; j < total; ++j) {
        GraphHandleData* entry = GetGraphEntry(handles[j], loaderContext);
        if (entry == nullptr || entry->image == nullptr) return -1;
        // In a mirrored image the first cell lies at the right end. With 4 cells across, cell 5 is
        // in row 1, column 1, and in a mirrored image in column 4 - 1 - 1 = 2, so handle order
        // still follows the unmirrored picture.
        const int column = mirror == 1 ? across - 1 - j % across : j % across;
        const int row = j / across;
        entry->sourceX = HeldInt(int64_t{column} * stepX);
        entry->sourceY = HeldInt(int64_t{row} * stepY);
        entry->fSourceX = static_cast<float>(column) * fStepX;
        entry->fSourceY = static_cast<float>(row) * fStepY;
        if (j == 0) shared = entry->image;
        else if (entry->image != shared) oneImage = false;
    }
    // A lone cell that is the whole of its own image is no part of a shared
    // one: it takes its own rectangle like any separate cell (its source
    // position need not be the image's origin).
    if (oneImage && total == 1) {
        const GraphHandleData* entry = GetGraphEntry(handles[0], loaderContext);
        if (entry->imageX == 0 && entry->imageY == 0 && entry->width == entry->image->width &&
            entry->height == entry->image->height)
            oneImage = false;
    }
    // When the cells share one image, a single transfer through the first handle fills them all.
    // The last flag switches to image coordinates, so the target is the shared image and not just
    // the first cell's rectangle.
    if (oneImage) {
        const RECT whole = {0, 0, colourImage->Width, colourImage->Height};
        return TransferImageToGraphTextures(&whole, 0, 0, handles[0], colourImage, alphaImage, 0, applyColourKey, 1,
                                            loaderContext);
    }
    // Separate images each take their own rectangle, as large as the graph. A failure stops the
    // loop, and cells done before it keep their new pixels.
    for (int j = 0; j < total; ++j) {
        const GraphHandleData* entry = GetGraphEntry(handles[j], loaderContext);
        const RECT cell = HeldRect(entry->sourceX, entry->sourceY, int64_t{entry->sourceX} + entry->width,
                                   int64_t{entry->sourceY} + entry->height);
        if (TransferImageToGraphTextures(&cell, 0, 0, handles[j], colourImage, alphaImage, 0, applyColourKey, 0,
                                         loaderContext) != 0)
            return -1;
    }
    return 0;
}

namespace {

// A palette image's transparent colour is an index: the entry that holds the
// graph's transparent colour (entries of 32 bits compare their colour bits),
// or entry 0 when none does.
void FindTransparentIndex(GraphImageData* image) {
    // Leaves at once for an image without a palette, whose transparent colour is no index.
    const MemImgBase* base = image->softImage.Base;
    if (base == nullptr || !base->UsePalette || base->Palette32 == nullptr) return;
    const uint32_t colour = image->transparentColour;
    // The colour 0x00RRGGBB is brought into the palette's own format first, so that entries of
    // fewer bits are compared after the same rounding.
    const uint32_t packed = PackColorByFormat(GetMemImgColorFormat(base->ColorType, 0, 0), (colour >> 16) & 255,
                                              (colour >> 8) & 255, colour & 255, 0);
    uint32_t index = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // Colour type 1 has 32-bit entries, whose top byte is ignored. Other types are read as
        // 16-bit entries through the same pointer. The first match wins when a colour occurs
        // twice.
        const bool match = base->ColorType == 1
                               ? ((static_cast<const uint32_t*>(base->Palette32)[i] ^ packed) & 0x00FFFFFFu) == 0
                               : static_cast<const uint16_t*>(base->Palette32)[i] == (packed & 0xFFFFu);
        if (match) {
            index = i;
            break;
        }
    }
    SetMemImgTransColor(&image->softImage, index);
}

// The software road: the rectangle of the images (cut to them already) goes
// to (x, y) of the graph (of the whole image in image coordinates). Only the
// part that lies inside the graph is copied; the rest of the graph keeps its
// pixels. Worked out in 64 bits, since any int may come in.
int CopySoftwareTransfer(GraphHandleData* entry, const RECT* rect, int x, int y, const BASEIMAGE* colour,
                         const BASEIMAGE* alpha, int applyColourKey, int imageCoordinates) {
    GraphImageData* image = entry->image;
    // The limits of the target: the whole software image in image coordinates, otherwise the
    // graph's own rectangle, so that a cell cannot write over its neighbours.
    const int64_t limitW = imageCoordinates ? image->softImage.Width : entry->width;
    const int64_t limitH = imageCoordinates ? image->softImage.Height : entry->height;
    const int64_t sourceRight = std::min<int64_t>(rect->right, colour->Width);
    const int64_t sourceBottom = std::min<int64_t>(rect->bottom, colour->Height);
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    // For a 64-wide source at x = -8 in a 64-wide graph, left is 0 and right is min(64, -8 + 64) =
    // 56. The copy below then starts at source column 0 + (0 - -8) = 8 and is 56 wide.
    const int64_t right = std::min<int64_t>(limitW, int64_t{x} + (sourceRight - rect->left));
    const int64_t bottom = std::min<int64_t>(limitH, int64_t{y} + (sourceBottom - rect->top));
    // Nothing overlaps; that counts as success, not as an error.
    if (left >= right || top >= bottom) return 0;
    // Graph positions are moved to the graph's place in the shared image: column 0 of a cell with
    // imageX 32 is written at column 32.
    const int64_t offsetX = imageCoordinates ? 0 : entry->imageX, offsetY = imageCoordinates ? 0 : entry->imageY;
    const int copied = CopyImageToSoftImage(colour, alpha, &image->softImage, static_cast<int>(rect->left + (left - x)),
                                            static_cast<int>(rect->top + (top - y)), static_cast<int>(right - left),
                                            static_cast<int>(bottom - top), static_cast<int>(left + offsetX),
                                            static_cast<int>(top + offsetY), applyColourKey);
    if (copied < 0) return -1;
    // Done after the copy, so the index is looked up in the palette as the copy left it.
    FindTransparentIndex(image);
    return 0;
}

}  // namespace

// Cuts the rectangle to the image and moves the target by what fell off at the left and top: with
// left = -4 and x = 10 the cut starts at 0 and x becomes 14. Returns false when nothing is left,
// with x, y and `cut` unchanged.
bool CutTransferSourceToImage(const BASEIMAGE* image, const RECT* rect, int* x, int* y, RECT* cut) {
    // Formats in 4 by 4 blocks store whole blocks, so the limit is rounded up to them: an image 5
    // wide may be read up to column 8.
    const bool block = image->Format.Type >= 1 && image->Format.Type <= 7;
    const int64_t width = block ? (int64_t{image->Width} + 3) / 4 * 4 : image->Width;
    const int64_t height = block ? (int64_t{image->Height} + 3) / 4 * 4 : image->Height;
    const int64_t left = std::max<int64_t>(rect->left, 0), top = std::max<int64_t>(rect->top, 0);
    const int64_t right = std::min<int64_t>(rect->right, width), bottom = std::min<int64_t>(rect->bottom, height);
    if (right <= left || bottom <= top) return false;
    // A place pushed past the int range lies off every graph; held there.
    *x = HeldInt(int64_t{*x} + (left - rect->left));
    *y = HeldInt(int64_t{*y} + (top - rect->top));
    *cut = RECT{static_cast<Platform::LONG>(left), static_cast<Platform::LONG>(top), static_cast<Platform::LONG>(right),
                static_cast<Platform::LONG>(bottom)};
    return true;
}

// The one gate to a graph's pixels for the transfers here: it checks, cuts, converts formats and
// then picks the software copy or the back end. `rect` must not be null. With imageCoordinates
// set, x and y count from the shared image's corner instead of the graph's.
int TransferImageToGraphTextures(const RECT* rect, int x, int y, int handle, const BASEIMAGE* colourImage,
                                 const BASEIMAGE* alphaImage, int blendImageFlag, int applyColourKey,
                                 int imageCoordinates, void* loaderContext) {
    if (!GraphicsSystem.started) return -1;
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr || entry->image == nullptr || colourImage == nullptr) return -1;
    // Six images belong to a cube map and to nothing else: a cube image for a flat graph is
    // refused, and so is a flat image for a cube graph.
    if ((colourImage->ImageCount == 6) != (entry->image->format.cubeMap != 0)) return -1;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    // The source is cut to the image once, before the road is chosen, so
    // that the software renderer and both devices copy the same part.
    RECT cut;
    // The rectangle misses the image entirely: nothing to copy, and no error.
    if (!CutTransferSourceToImage(colourImage, rect, &x, &y, &cut)) return 0;
    rect = &cut;
    GraphImageData* image = entry->image;
    const bool hardware = !image->format.softwareImage;
    // Images the textures cannot take as they are become ARGB8 first: the
    // back end knows its texture formats; a software image takes no blocks.
    int convertColour = 0, convertAlpha = 0;
    if (hardware) {
        SelectTransferFormatOnBackEnd(image, colourImage->Format.Type, &convertColour,
                                      alphaImage != nullptr ? alphaImage->Format.Type : -1, &convertAlpha);
    } else {
        convertColour = colourImage->Format.Type != BASEIMAGE_TYPE_PLAIN;
        convertAlpha = alphaImage != nullptr && alphaImage->Format.Type != BASEIMAGE_TYPE_PLAIN;
    }
    // Copies of the records, so that decoding can swap in new pixels without touching the caller's
    // images.
    BASEIMAGE colour = *colourImage, alpha = alphaImage != nullptr ? *alphaImage : BASEIMAGE{};
    BASEIMAGE decodedColour = {}, decodedAlpha = {};
    if (convertColour && colour.Format.Type != BASEIMAGE_TYPE_PLAIN) {
        if (DecodeCompressedBaseImage(&colour, 0) != 0) {
            LogWideText(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
        // Remembers the buffer made by decoding. Its Pixels stay null when nothing was decoded,
        // which is how the cleanup avoids freeing the caller's pixels.
        decodedColour = colour;
    }
    if (alphaImage != nullptr && convertAlpha && alpha.Format.Type != BASEIMAGE_TYPE_PLAIN) {
        if (DecodeCompressedBaseImage(&alpha, 0) != 0) {
            // The colour image may have been decoded just before; this early return has to free it
            // itself.
            if (decodedColour.Pixels != nullptr) FreeImageBuffer(&decodedColour);
            LogWideText(u"標準イメージ用のメモリ確保に失敗しました\n");
            return -1;
        }
        decodedAlpha = alpha;
    }
    int result = 0;
    if (hardware) {
        // A blend-image graph holds one value per pixel, the image's red: its
        // texture carries it in the alpha too, which is where the devices'
        // blend stages read it (whatever load, reload or restore brings it).
        if (image->format.blendImage != 0) blendImageFlag = 1;
        // A released device has no textures to take the pixels: the restore
        // after the rebuild brings them from the graph's source.
        if (IsGraphicsDeviceReleased()) result = 0;
        else result = TransferImageToTextureOnBackEnd(rect, x, y, handle, &colour, alphaImage != nullptr ? &alpha : nullptr,
                                                 blendImageFlag, applyColourKey, imageCoordinates, loaderContext);
    } else {
        result = CopySoftwareTransfer(entry, rect, x, y, &colour, alphaImage != nullptr ? &alpha : nullptr,
                                      applyColourKey, imageCoordinates);
    }
    if (decodedColour.Pixels != nullptr) FreeImageBuffer(&decodedColour);
    if (decodedAlpha.Pixels != nullptr) FreeImageBuffer(&decodedAlpha);
    return result;
}

namespace {

// Holds a colour value to a byte: -5 becomes 0 and 300 becomes 255, instead of wrapping round.
uint8_t Channel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Whether the graph is the whole of its image (not a sub-graph or a cell).
bool CoversItsImage(const GraphHandleData* entry) {
    return entry->imageX == 0 && entry->imageY == 0 && entry->width == entry->image->width &&
           entry->height == entry->image->height;
}

// The graph's software view cleared to the colour in its own format (the
// software screen keeps no alpha of its own: pixels stay opaque).
int ClearSoftView(GraphHandleData* entry, const RECT* box, uint8_t r, uint8_t g, uint8_t b) {
    MEMIMG& view = entry->softView;
    if (!IsMemImgValid(&view)) return -1;
    const ColorFormatRecord* f = view.Base->Format;
    // Keeps the top bits of an 8-bit value and moves them to the channel's place: 255 in a channel
    // of 5 bits at shift 11 gives 31 << 11 = 0xF800. A channel with no bits gives 0. Holds for
    // channels of at most 8 bits.
    auto pack = [](uint32_t value, uint32_t mask, int bits, int shift) {
        return bits == 0 ? 0u : ((value >> (8 - bits)) << shift) & mask;
    };
    const uint32_t colour = pack(r, f->RedMask, f->RedBits, f->RedShift) |
                            pack(g, f->GreenMask, f->GreenBits, f->GreenShift) |
                            pack(b, f->BlueMask, f->BlueBits, f->BlueShift) | f->AlphaMask;
    ClearSoftImage(&view, box, colour);
    return 0;
}

// An image of the colour, transferred into the graph: the whole graph
// (which then keeps the image as its restore source) or a rectangle of it.
int TransferColourImage(int handle, bool whole, int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b,
                        uint8_t a, void* loaderContext = nullptr) {
    BASEIMAGE filled{};
    if (CreateARGB8BaseImage(width, height, &filled) != 0) return -1;
    FillImageSolid(&filled, r, g, b, a);
    const RECT box = {0, 0, width, height};
    // For a whole fill x and y are not used. The rectangle road records no restore source and
    // takes no loader context.
    const int transferred =
        whole ? BitmapPairToGraph(nullptr, nullptr, nullptr, 0, &filled, nullptr, 0, 0, handle, loaderContext)
              : BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, &filled, nullptr, &box, x, y, handle);
    FreeImageBuffer(&filled);
    return transferred;
}

}  // namespace

// Fills a graph by the cheapest road it allows: a software clear, the back end's own fill, or an
// uploaded image of the colour. It and FillGraphRectWithColor call each other, but under opposite
// conditions, so the calls cannot go round in a circle.
int FillGraphWithColor(int handle, int r, int g, int b, int a, void* loaderContext) {
    GraphHandleData* entry = GetGraphEntry(handle, loaderContext);
    if (entry == nullptr || entry->image == nullptr) return -1;
    // A part of a shared image is filled as a rectangle, so that the rest
    // of the image keeps its pixels.
    if (!CoversItsImage(entry)) return FillGraphRectWithColor(handle, 0, 0, entry->width, entry->height, r, g, b, a);
    if (entry->image->format.softwareImage) return ClearSoftView(entry, nullptr, Channel(r), Channel(g), Channel(b));
    const int result = FillGraphOnBackEnd(entry, Channel(r), Channel(g), Channel(b), Channel(a), loaderContext);
    // 2 means that the back end did not do the fill and asks for the upload below. Other results
    // are final, failures included.
    if (result != 2) return result;
    // The device draws only into drawable graphs.
    return TransferColourImage(handle, true, 0, 0, entry->width, entry->height, Channel(r), Channel(g), Channel(b),
                               Channel(a), loaderContext);
}

int FillGraphRectWithColor(int handle, int x, int y, int width, int height, int r, int g, int b, int a) {
    GraphHandleData* entry = GetGraphEntry(handle);
    if (entry == nullptr || entry->image == nullptr) return -1;
    // The rectangle must lie fully inside the graph; it is refused, not cut. The sums are made in
    // 64 bits, because x + width could overflow an int. Once this has passed, the int sums further
    // down are in range.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t{x} + width > entry->width ||
        int64_t{y} + height > entry->height)
        return -1;
    const bool wholeImage = CoversItsImage(entry);
    // Goes over only when the graph covers its image. A cell filled completely stays here, because
    // the whole fill would send it straight back.
    if (wholeImage && x == 0 && y == 0 && width == entry->width && height == entry->height)
        return FillGraphWithColor(handle, r, g, b, a);
    if (entry->image->format.softwareImage) {
        const RECT box = {x, y, x + width, y + height};
        return ClearSoftView(entry, &box, Channel(r), Channel(g), Channel(b));
    }
    if (!wholeImage || !entry->image->format.drawable)
        return TransferColourImage(handle, false, x, y, width, height, Channel(r), Channel(g), Channel(b), Channel(a));
    // Drawn into itself: a box in blend mode 14 writes the colour and the
    // blend parameter as alpha as they are. The tint is set aside with the
    // rest of the draw settings.
    DrawSettingsSnapshot saved;
    SaveDrawSettings(&saved);
    const uint32_t bright = GraphicsDrawState.drawBright;
    // Clip, blend and tint are set only once the graph is the draw target. If the switch fails
    // nothing is drawn, but the settings below are still put back.
    int result = SetDrawTargetScreen(handle);
    if (result == 0) {
        SetDrawClipRect(0, 0, entry->width, entry->height);
        SetDrawBlendState(14, Channel(a));
        // A white tint leaves the fill colour unchanged.
        SetDrawBrightRGB(255, 255, 255);
        result = DrawFilledRect(x, y, x + width, y + height, MakeScreenColorValue(Channel(r), Channel(g), Channel(b)));
    }
    SetDrawBrightRGB((bright >> 16) & 0xFF, (bright >> 8) & 0xFF, bright & 0xFF);
    RestoreDrawSettings(&saved);
    return result;
}

// ---- transfer rectangles ----------------------------------------------------------------------

namespace {

// Finds the part of a (width by height) source placed at (x, y) that falls into one area, and
// gives it in texture and in source coordinates. Example: an area at 256, 256 wide, and a source
// 300 wide at 0 overlap from 256 to 300, giving texture columns 0 to 44 and source columns 256 to
// 300. Without overlap it returns -1 and leaves both outputs alone.
int ClipTransfer(int areaX, int areaY, int areaWidth, int areaHeight, int textureX, int textureY,
                 const Platform::POINT* origin, int width, int height, int x, int y, RECT* outTexture,
                 RECT* outSource, int blockAligned) {
    const int64_t left = std::max<int64_t>(areaX, x), top = std::max<int64_t>(areaY, y);
    const int64_t right = std::min<int64_t>(int64_t{areaX} + areaWidth, int64_t{x} + width);
    const int64_t bottom = std::min<int64_t>(int64_t{areaY} + areaHeight, int64_t{y} + height);
    if (left >= right || top >= bottom) return -1;
    // The origin shifts only the source rectangle, for a source that is itself a part of a larger
    // image.
    const int64_t ox = origin != nullptr ? origin->x : 0, oy = origin != nullptr ? origin->y : 0;
    // Moved by an origin or an offset far out, a corner can pass the int
    // range: it holds at the range's end (rounded up to whole blocks, at the
    // range's last block) rather than wrapping round to the other side.
    const int64_t wide[2][4] = {{left - areaX + textureX, top - areaY + textureY, right - areaX + textureX,
                                 bottom - areaY + textureY},
                                {left - x + ox, top - y + oy, right - x + ox, bottom - y + oy}};
    auto corner = [blockAligned](int64_t v) {
        // Corners are rounded up to a multiple of 4, left and top ones included: 5 becomes 8 and 8
        // stays 8.
        return blockAligned ? static_cast<int32_t>(std::clamp<int64_t>((v + 3) & ~int64_t{3}, INT32_MIN, INT32_MAX & ~3))
                            : HeldInt(v);
    };
    const RECT texture = {corner(wide[0][0]), corner(wide[0][1]), corner(wide[0][2]), corner(wide[0][3])};
    const RECT source = {corner(wide[1][0]), corner(wide[1][1]), corner(wide[1][2]), corner(wide[1][3])};
    if (outTexture != nullptr) *outTexture = texture;
    if (outSource != nullptr) *outSource = source;
    return 0;
}

}  // namespace

// Works in image coordinates on a whole tile. Only the used part of the texture counts, so padding
// beyond it is never a target.
int CalcTextureTransferRect(const GraphTextureTile* tile, const Platform::POINT* origin, int width, int height, int x,
                            int y, RECT* outTextureRect, RECT* outSourceRect, int blockAligned) {
    if (tile == nullptr) return -1;
    return ClipTransfer(tile->x, tile->y, tile->usedWidth, tile->usedHeight, 0, 0, origin, width, height, x, y,
                        outTextureRect, outSourceRect, blockAligned);
}

// Works in graph coordinates on one draw piece. The piece may begin inside its texture, so the
// texture rectangle is moved by sourceX and sourceY.
int CalcTileTransferRect(const GraphDrawPiece* piece, const Platform::POINT* origin, int width, int height, int x,
                         int y, RECT* outTextureRect, RECT* outSourceRect, int blockAligned) {
    if (piece == nullptr) return -1;
    return ClipTransfer(piece->x, piece->y, piece->width, piece->height, piece->sourceX, piece->sourceY, origin, width,
                        height, x, y, outTextureRect, outSourceRect, blockAligned);
}

// Halves both sides once per level, rounding down but not below 1: 16 by 4 at level 3 goes 8 by 2,
// 4 by 1, 2 by 1. It stops early at 1 by 1, so a level past the chain's end is harmless, and sizes
// below 1 come out as 1.
void CalcMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
    for (int i = 0; i < level && (width > 1 || height > 1); ++i) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    if (outWidth != nullptr) *outWidth = width < 1 ? 1 : width;
    if (outHeight != nullptr) *outHeight = height < 1 ? 1 : height;
}

// ---- utility graphs ---------------------------------------------------------------------------

namespace {

int SsaoNoiseGraph = -1;
int WhiteTextureGraph = -1;

// Loads the image with explicit parameters; deleting the graph resets the cache.
int MakeUtilityGraph(int* cache, BASEIMAGE* image, const GraphCreateParams& create) {
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    // Replaces just the creation words; the other load parameters stay as the settings gave them.
    params.createParams = create;
    const int handle = CreateGraphFromBaseImagesWithParams(&params, 0, -1, image, nullptr, 1, 0);
    // The image is freed here whether the load worked or not, so the getters must not free it
    // again.
    FreeImageBuffer(image);
    if (handle == -1) return -1;
    // Registering clears the variable; the handle goes in afterwards.
    RegisterGraphLostFlag(handle, cache);
    // The graph is dropped on a device loss instead of being restored; the getter makes a new one
    // when it is next asked.
    SetGraphDeleteOnDeviceLost(handle, 1);
    *cache = handle;
    return handle;
}

}  // namespace

// Returns the cached 4 by 4 noise graph, making it on first use or after it was deleted; -1 when
// it cannot be made.
int GetSSAONoiseGraph() {
    if (SsaoNoiseGraph != -1 && IsGraphHandleValid(SsaoNoiseGraph)) return SsaoNoiseGraph;
    static constexpr float noise[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                        0.570049f,  0.168796f,  -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                        -0.282207f, 0.222607f,  0.469522f,  0.743825f};
    BASEIMAGE image{};
    if (CreateFloatRgbaBaseImage(4, 4, &image) != 0) return -1;
    for (int k = 0; k < 16; ++k) {
        // The same value goes into red, green and blue, with alpha 1. Four floats take 16 bytes,
        // so value 6 lands in row 1 at byte 32.
        const float pixel[4] = {noise[k], noise[k], noise[k], 1.0f};
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(k / 4) * image.Pitch + (k % 4) * 16,
                    pixel, sizeof(pixel));
    }
    GraphCreateParams create;
    InitGraphParamsExplicit(&create, 32, 0, 0);
    // Asks for four float channels of 32 bits, the layout of the pixels written above.
    create.floatChannels = 1;
    create.channelCount = 4;
    create.bitsPerChannel = 32;
    return MakeUtilityGraph(&SsaoNoiseGraph, &image, create);
}

// Returns the cached 8 by 8 graph of opaque white, made again whenever the old handle is no longer
// valid.
int GetWhiteTextureGraph() {
    if (WhiteTextureGraph != -1 && IsGraphHandleValid(WhiteTextureGraph)) return WhiteTextureGraph;
    BASEIMAGE image{};
    if (CreateARGB8BaseImage(8, 8, &image) != 0) return -1;
    // 32 bytes are 8 pixels of 4 bytes, each 0xFFFFFFFF. Rows are set one by one because Pitch may
    // be larger than that.
    for (int y = 0; y < 8; ++y) std::memset(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch, 0xFF, 32);
    GraphCreateParams create;
    InitGraphParamsExplicit(&create, 16, 1, 0);
    // The key colour must not be white, or a transfer with colour keying would turn the whole
    // texture transparent. It is set after the call above, which fills the record.
    create.transparentColour = 0xFF00FF;
    return MakeUtilityGraph(&WhiteTextureGraph, &image, create);
}

}  // namespace VoDov
