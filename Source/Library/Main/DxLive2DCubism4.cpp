/*
 * Starts and stops Live2D support around one shared state, Live2D. InitializeLive2DHandles
 * registers the model handle kind, creates the framework's shared tables, then has
 * L2D_InitPlatform load the core DLL and unpack the shader blob that matches the graphics API in
 * use. The blob goes from Base64 text to LZ data to an archive image, which stays open in Live2D.
 * ShutdownLive2D takes all of this down and also serves as the cleanup for a start that failed
 * halfway.
 */
#include "Source/Library/Main/DxLive2DCubism4State.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <string>

namespace VoDov {

// Weak: the blob tool links this library before the blobs exist; a program
// that starts Live2D takes the blobs' object file (see tools/live2dblobs).
extern char Live2DShaderBlobD3D9[] __attribute__((weak));
extern char Live2DShaderBlobD3D11[] __attribute__((weak));

Live2DState Live2D = {};
Live2DShaderBlob Live2DShaderBlobs[2] = {{Live2DShaderBlobD3D9, 0, 0}, {Live2DShaderBlobD3D11, 0, 0}};

// The position of a row is the index of its address in Live2D.Live2DCoreEntryPoints, so rows must
// not be reordered on their own. Lookup uses the plain name; the decorated name and the tab count
// only shape the error line in the log.
const Live2DCoreEntryName Live2DCoreEntryNames[Live2DCoreEntryPointCount] = {
    {"csmGetVersion", "_csmGetVersion@0", 5},
    {"csmGetLatestMocVersion", "_csmGetLatestMocVersion@0", 3},
    {"csmGetMocVersion", "_csmGetMocVersion@8", 4},
    {"csmGetLogFunction", "_csmGetLogFunction@0", 4},
    {"csmSetLogFunction", "_csmSetLogFunction@4", 4},
    {"csmReviveMocInPlace", "_csmReviveMocInPlace@8", 4},
    {"csmGetSizeofModel", "_csmGetSizeofModel@4", 4},
    {"csmInitializeModelInPlace", "_csmInitializeModelInPlace@12", 2},
    {"csmUpdateModel", "_csmUpdateModel@4", 5},
    {"csmReadCanvasInfo", "_csmReadCanvasInfo@16", 4},
    {"csmGetParameterCount", "_csmGetParameterCount@4", 3},
    {"csmGetParameterIds", "_csmGetParameterIds@4", 4},
    {"csmGetParameterMinimumValues", "_csmGetParameterMinimumValues@4", 1},
    {"csmGetParameterMaximumValues", "_csmGetParameterMaximumValues@4", 1},
    {"csmGetParameterDefaultValues", "_csmGetParameterDefaultValues@4", 1},
    {"csmGetParameterValues", "_csmGetParameterValues@4", 3},
    {"csmGetPartCount", "_csmGetPartCount@4", 5},
    {"csmGetPartIds", "_csmGetPartIds@4", 5},
    {"csmGetPartOpacities", "_csmGetPartOpacities@4", 4},
    {"csmGetPartParentPartIndices", "_csmGetPartParentPartIndices@4", 2},
    {"csmGetDrawableCount", "_csmGetDrawableCount@4", 4},
    {"csmGetDrawableIds", "_csmGetDrawableIds@4", 4},
    {"csmGetDrawableConstantFlags", "_csmGetDrawableConstantFlags@4", 2},
    {"csmGetDrawableDynamicFlags", "_csmGetDrawableDynamicFlags@4", 2},
    {"csmGetDrawableTextureIndices", "_csmGetDrawableTextureIndices@4", 1},
    {"csmGetDrawableDrawOrders", "_csmGetDrawableDrawOrders@4", 2},
    {"csmGetDrawableRenderOrders", "_csmGetDrawableRenderOrders@4", 2},
    {"csmGetDrawableOpacities", "_csmGetDrawableOpacities@4", 3},
    {"csmGetDrawableMaskCounts", "_csmGetDrawableMaskCounts@4", 2},
    {"csmGetDrawableMasks", "_csmGetDrawableMasks@4", 4},
    {"csmGetDrawableVertexCounts", "_csmGetDrawableVertexCounts@4", 2},
    {"csmGetDrawableVertexPositions", "_csmGetDrawableVertexPositions@4", 1},
    {"csmGetDrawableVertexUvs", "_csmGetDrawableVertexUvs@4", 3},
    {"csmGetDrawableIndexCounts", "_csmGetDrawableIndexCounts@4", 2},
    {"csmGetDrawableIndices", "_csmGetDrawableIndices@4", 3},
    {"csmResetDrawableDynamicFlags", "_csmResetDrawableDynamicFlags@4", 1},
};

void InitLive2DModelHandle(HandleRecordHeader* entry) {
    auto* data = reinterpret_cast<Live2DModelHandleData*>(entry);
    data->firstValue = 0;
    data->secondValue = 0;
    data->thirdValue = 1.0f;
    data->fourthValue = 1.0f;
    data->fifthValue = 0;
}

// Clearing the pointer after deletion makes a second call on the same record harmless, and a
// handle that never got a model object passes straight through.
int TermLive2DModelHandle(HandleRecordHeader* entry) {
    auto* data = reinterpret_cast<Live2DModelHandleData*>(entry);
    if (data->modelObject != nullptr) {
        L2D_DeleteFrameworkObject(data->modelObject);
        data->modelObject = nullptr;
    }
    return 0;
}

int InitializeLive2DHandles() {
    if (Live2D.started == 1) return 0;
    RegisterHandleType(HANDLEKIND_LIVE2D_MODEL, sizeof(Live2DModelHandleData), 32768, &InitLive2DModelHandle,
                       &TermLive2DModelHandle, u"Live2DModel");
    L2D_CreateJsonStatics();
    Live2D.stringTable = L2D_CreateStringTable();
    // The started flag is still 0 here, so after a failure a later call runs the whole start
    // again.
    if (L2D_InitPlatform() < 0) {
        ShutdownLive2D();
        return -1;
    }
    Live2D.started = 1;
    return 0;
}

int ShutdownLive2D() {
    // Models go first, because their terminator deletes framework objects and L2D_TermPlatform
    // below unloads the core library.
    DeleteHandlesOfType(HANDLEKIND_LIVE2D_MODEL, nullptr);
    UnregisterHandleType(HANDLEKIND_LIVE2D_MODEL);
    L2D_TermPlatform();
    L2D_ReleaseJsonStatics();
    L2D_DeleteStringTable(Live2D.stringTable);
    Live2D.stringTable = nullptr;
    L2D_ReleaseRenderObjects();
    // The archive was opened from shaderImage, so it is closed before that memory is released.
    CloseArchiveRecord(&Live2D.shaderArchive);
    if (Live2D.shaderImage != nullptr) FREE_TAGGED(Live2D.shaderImage);
    Live2D.shaderImage = nullptr;
    Live2D.started = 0;
    return 0;
}

// Unlike ShutdownLive2D, this leaves the handle kind registered and the core library loaded, so
// new models can still be made.
int DeleteAllLive2DModelHandles() { return DeleteHandlesOfType(HANDLEKIND_LIVE2D_MODEL, nullptr); }

// A module that is already loaded counts as success without a new lookup. When an entry point is
// missing, the module stays loaded on return; the failure path of InitializeLive2DHandles unloads
// it through ShutdownLive2D.
int L2D_LoadCoreDll() {
    if (Live2D.coreModule != nullptr) return 0;
    EnsureWinAPITable();
    if (WinAPI.LoadLibraryWFunc == nullptr || WinAPI.GetProcAddressFunc == nullptr) return -1;
    Live2D.coreModule = WinAPI.LoadLibraryWFunc(u"Live2DCubismCore.dll");
    if (Live2D.coreModule == nullptr) return -1;
    LogWideText(u"Live2DCubismCore.dll の読み込みに成功しました\n");
    for (int i = 0; i < Live2DCoreEntryPointCount; ++i)
        Live2D.Live2DCoreEntryPoints[i] = WinAPI.GetProcAddressFunc(Live2D.coreModule, Live2DCoreEntryNames[i].name);
    // All addresses are stored before this check, which logs just the first missing one and gives
    // up.
    for (int i = 0; i < Live2DCoreEntryPointCount; ++i) {
        if (Live2D.Live2DCoreEntryPoints[i] != nullptr) continue;
        std::u16string line = u"Error : Live2D API ";
        for (const char* c = Live2DCoreEntryNames[i].decorated; *c != 0; ++c) line += static_cast<char16_t>(*c);
        line.append(static_cast<size_t>(Live2DCoreEntryNames[i].tabs), u'\t');
        line += u"を取得できませんでした\n";
        LogWideText(line.c_str());
        return -1;
    }
    return 0;
}

int L2D_UnloadCoreDll() {
    if (Live2D.coreModule != nullptr) {
        if (WinAPI.FreeLibraryFunc != nullptr) WinAPI.FreeLibraryFunc(Live2D.coreModule);
        else Platform::FreeLibrary(Live2D.coreModule);
    }
    Live2D.coreModule = nullptr;
    // The addresses point into the unloaded module, so they are cleared with it.
    for (Platform::FARPROC& entry : Live2D.Live2DCoreEntryPoints) entry = nullptr;
    return 0;
}

int L2D_TermPlatform() { return L2D_UnloadCoreDll(); }

int L2D_InitPlatform() {
    if (L2D_LoadCoreDll() < 0) return -1;
    Live2DShaderBlob* blob = nullptr;
    switch (GraphicsApiType) {
    case 1: blob = &Live2DShaderBlobs[0]; break;
    case 2: blob = &Live2DShaderBlobs[1]; break;
    default: return -1;
    }
    // The blob symbols are weak, so the address is null in a program linked without them.
    if (blob->text == nullptr) return -1;
    // The length can be measured only while the array is still text, since decoded data may
    // contain zero bytes. It is kept for later starts: 1000 characters give a capacity of 1001
    // with the terminator.
    if (!blob->decoded && blob->capacity == 0) blob->capacity = std::char_traits<char>::length(blob->text) + 1;
    return UnpackLive2DShaders(&blob->decoded, blob->text, blob->capacity) < 0 ? -1 : 0;
}

int UnpackLive2DShaders(int32_t* decodedFlag, char* text, size_t capacity) {
    if (text == nullptr || capacity == 0) return -1;
    // Decoding overwrites the text, so the flag lets it happen once; a restart goes straight to
    // the LZ step. A null flag means the data is taken as already decoded.
    if (decodedFlag != nullptr && *decodedFlag == 0) {
        *decodedFlag = 1;
        // The decoded bytes are fewer than the text's characters, so they fit.
        if (static_cast<size_t>(DecodeBase64(text, nullptr)) >= capacity) return -1;
        DecodeBase64(text, text);
    }
    // The LZ block's header gives its sizes; they are read within the array.
    const uint64_t available = capacity;
    // Without a destination the call only reports the unpacked size, which the second call must
    // match exactly.
    const int64_t size = DecodeArchiveLZ(text, available, nullptr, 0);
    if (size < 0) return -1;
    // An empty result still asks for one byte, so a null pointer here means the allocation failed.
    Live2D.shaderImage = ALLOC_TAGGED(static_cast<size_t>(size > 0 ? size : 1));
    if (Live2D.shaderImage == nullptr) return -1;
    if (DecodeArchiveLZ(text, available, Live2D.shaderImage, static_cast<uint64_t>(size)) != size) {
        FREE_TAGGED(Live2D.shaderImage);
        Live2D.shaderImage = nullptr;
        return -1;
    }
    ClearArchiveRecord(&Live2D.shaderArchive);
    // On success the image stays allocated for the open archive until ShutdownLive2D. On failure
    // it is freed and nulled here, so shutdown does not free it again.
    if (OpenArchiveImage(&Live2D.shaderArchive, Live2D.shaderImage, static_cast<uint64_t>(size), 0, 0, nullptr,
                         nullptr) == 0)
        return 0;
    FREE_TAGGED(Live2D.shaderImage);
    Live2D.shaderImage = nullptr;
    return -1;
}

}  // namespace VoDov
