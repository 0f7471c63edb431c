/*
 * Turns packed shader code into Direct3D 11 shader objects and input layouts, and picks the shader
 * pair for a 3-D draw. Each store goes from Base64 text through LZ unpacking to a table of code
 * pointers into one memory block, from which objects are made. Standard objects are made at
 * start-up, 3-D and model ones on first use. UnpackShaderCode must run before the standard layouts
 * are built and before a lit 3-D choice, as it also fills the light index tables. Releasing a
 * store empties its code tables too, since their pointers lead into the freed block.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11ShaderStore.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

// Holds the code pointers and sizes of the stores, their unpacked marks and the light index
// tables. It owns none of the code memory, which belongs to the blobs below.
D3D11ShaderStoreData D3D11ShaderCodes;
D3D11StandardShaderObjects D3D11Shaders;
ID3D11VertexShader* D3D11StandardVertexShaders[7] = {};
// While nonzero, the 3-D choice returns the shadow map shaders whatever the blend, fog and light
// state.
int32_t D3D11DrawingShadowMap = 0;
int32_t D3D11TargetHasAlpha = 0;

namespace {

// A store's Base64 text decoded once for the process (the text itself is
// read-only program data), and the memory of its unpacked form.
struct PackedBlob {
    D3D11ShaderStore which;
    int32_t decoded;
    uint8_t* bytes;
    int32_t size;
    // Owned here and pointed into by the code tables, so it may only be freed together with
    // clearing those tables.
    void* unpacked;
};
PackedBlob standardBlob = {D3D11ShaderStore::Standard, 0, nullptr, 0, nullptr};
PackedBlob channelMixBlob = {D3D11ShaderStore::ChannelMix, 0, nullptr, 0, nullptr};
PackedBlob filterBlob = {D3D11ShaderStore::Filter, 0, nullptr, 0, nullptr};
PackedBlob threeDBlob = {D3D11ShaderStore::ThreeD, 0, nullptr, 0, nullptr};
PackedBlob modelBlob = {D3D11ShaderStore::Model, 0, nullptr, 0, nullptr};
// Opened over the unpacked filter block in memory, so it has to be closed before that block is
// freed.
ArchiveRecord filterArchive;
int32_t filterArchiveOpen = 0;
const char* standardTextOverride = nullptr;

const char* BlobText(const PackedBlob& blob) {
    if (blob.which == D3D11ShaderStore::Standard && standardTextOverride != nullptr) return standardTextOverride;
    return GetD3D11ShaderStoreText(blob.which);
}

// Decodes in two passes: the first, without a destination, gives the length to allocate, and the
// second writes the bytes. A failure leaves decoded at 0, so the next call starts over.
bool DecodeBlob(PackedBlob& blob) {
    if (blob.decoded) return true;
    const char* text = BlobText(blob);
    if (text == nullptr) return false;
    const int length = DecodeBase64(text, nullptr);
    if (length < 0) return false;
    blob.bytes = static_cast<uint8_t*>(ALLOC_TAGGED(size_t(length)));
    if (blob.bytes == nullptr) return false;
    DecodeBase64(text, blob.bytes);
    blob.size = length;
    blob.decoded = 1;
    return true;
}

// The LZ form unpacked into fresh tagged memory; its size in *size.
void* UnpackBlob(PackedBlob& blob, int64_t* size) {
    if (!DecodeBlob(blob)) return nullptr;
    // With no destination this only measures the unpacked size. The second call must produce
    // exactly that many bytes, or the block is dropped.
    const int64_t plain = DecodeArchiveLZ(blob.bytes, uint64_t(blob.size), nullptr, 0);
    if (plain < 0) return nullptr;
    void* memory = ALLOC_TAGGED(size_t(plain));
    if (memory == nullptr) return nullptr;
    if (DecodeArchiveLZ(blob.bytes, uint64_t(blob.size), memory, uint64_t(plain)) != plain) {
        FREE_TAGGED(memory);
        return nullptr;
    }
    *size = plain;
    return memory;
}

// The size table and the codes must lie inside the unpacked block.
bool WalkTable(const uint8_t* block, int64_t blockSize, int entries, int64_t codeStart, D3D11ShaderCode* out) {
    // The codes may not start inside the size table of two bytes per entry, nor past the end of
    // the block.
    if (codeStart < int64_t(entries) * 2 || codeStart > blockSize) return false;
    int64_t at = codeStart;
    for (int i = 0; i < entries; ++i) {
        // Sizes are 16-bit, low byte first, so the bytes 0x34 0x12 mean 4660 and a code can have
        // at most 65535 bytes.
        const int32_t size = int32_t(block[2 * i]) | int32_t(block[2 * i + 1]) << 8;
        if (at + size > blockSize) return false;
        // Codes lie back to back in entry order, and an entry of size 0 gets a null pointer and
        // takes no space. With three entries of sizes 10, 0 and 20 and codes from offset 6, the
        // first is at 6, the second is null and the third is at 16.
        out[i].code = size != 0 ? block + at : nullptr;
        out[i].size = size;
        at += size;
    }
    return true;
}

// Unpacks a store whose codes follow directly after its size table. The blob takes the memory only
// on success.
bool UnpackTable(PackedBlob& blob, int entries, D3D11ShaderCode* out) {
    int64_t size = 0;
    void* memory = UnpackBlob(blob, &size);
    if (memory == nullptr) return false;
    if (!WalkTable(static_cast<const uint8_t*>(memory), size, entries, int64_t(entries) * 2, out)) {
        FREE_TAGGED(memory);
        // The walk may have filled some entries before it failed, and those point into the block
        // just freed.
        std::memset(out, 0, sizeof(D3D11ShaderCode) * size_t(entries));
        return false;
    }
    blob.unpacked = memory;
    return true;
}

void FreeUnpacked(PackedBlob& blob) {
    if (blob.unpacked != nullptr) FREE_TAGGED(blob.unpacked);
    blob.unpacked = nullptr;
}

// The decoded text goes with the device: the next start decodes it again.
void FreeDecoded(PackedBlob& blob) {
    if (blob.bytes != nullptr) FREE_TAGGED(blob.bytes);
    blob.bytes = nullptr;
    blob.size = 0;
    blob.decoded = 0;
}

// Numbers the sets of light types whose slots never increase from left to right. Six slots with
// types 0 to 3 give 84 sets, three slots give 20, and three slots with the reduced types 0 to 2
// give 10. These counts are the strides in the 3-D shader choice, so the loop order here must
// match the order of the shader entries.
void BuildLightTables() {
    D3D11ShaderStoreData& s = D3D11ShaderCodes;
    // Bytes of 0xFF read as -1 in the signed tables, which marks a set with no entry.
    std::memset(s.sixLightIndex, 0xFF, sizeof s.sixLightIndex);
    std::memset(s.threeLightIndex, 0xFF, sizeof s.threeLightIndex);
    std::memset(s.reducedLightIndex, 0xFF, sizeof s.reducedLightIndex);
    int n = 0;
    for (int t0 = 0; t0 <= 3; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2)
                for (int t3 = 0; t3 <= t2; ++t3)
                    for (int t4 = 0; t4 <= t3; ++t4)
                        for (int t5 = 0; t5 <= t4; ++t5, ++n) {
                            // The slot types are read as base-4 digits. The set (1, 1, 0, 0, 0, 0)
                            // is at 1024 + 256 = 1280 and gets number 2, after the all-zero set
                            // and (1, 0, 0, 0, 0, 0).
                            s.sixLightIndex[t0 * 1024 + t1 * 256 + t2 * 64 + t3 * 16 + t4 * 4 + t5] = int16_t(n);
                            const int8_t types[6] = {int8_t(t0), int8_t(t1), int8_t(t2),
                                                     int8_t(t3), int8_t(t4), int8_t(t5)};
                            std::memcpy(s.sixLightTypes[n], types, 6);
                        }
    n = 0;
    for (int t0 = 0; t0 <= 3; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2, ++n) {
                s.threeLightIndex[t0 * 16 + t1 * 4 + t2] = int16_t(n);
                s.threeLightTypes[n][0] = int8_t(t0), s.threeLightTypes[n][1] = int8_t(t1);
                s.threeLightTypes[n][2] = int8_t(t2);
            }
    n = 0;
    // Turns a reduced type back into a light type: 2 stands for type 3, while 1 stands for types 1
    // and 2 together and is written as 1.
    auto back = [](int r) { return int8_t(r == 2 ? 3 : r); };
    for (int r0 = 0; r0 <= 2; ++r0)
        for (int r1 = 0; r1 <= r0; ++r1)
            for (int r2 = 0; r2 <= r1; ++r2, ++n) {
                // Base-3 digits here, as only three reduced types exist; the choice below builds
                // its index the same way.
                s.reducedLightIndex[r0 * 9 + r1 * 3 + r2] = int16_t(n);
                s.reducedLightTypes[n][0] = back(r0), s.reducedLightTypes[n][1] = back(r1);
                s.reducedLightTypes[n][2] = back(r2);
            }
}

template <class T>
void ReleaseVS(T*& object) {
    if (object != nullptr) D3D11_ReleaseVertexShader(object);
    object = nullptr;
}
template <class T>
void ReleasePS(T*& object) {
    if (object != nullptr) D3D11_ReleasePixelShader(object);
    object = nullptr;
}

// The vertex entries form two ranges: everything before the per-pixel pixel shaders, and the
// shadow map vertex shaders. Release depends on this to treat each untyped slot as the right kind
// of object.
bool IsThreeDVertexEntry(int entry) {
    return entry < D3D11_3D_PerPixelPS || (entry >= D3D11_3D_ShadowMapVS && entry < D3D11_3D_ShadowMapPS);
}

// Creates the 3-D or model entry's object when missing: the object, or null.
IUnknownLike* MakeEntryObject(const D3D11ShaderCode& code, IUnknownLike*& slot, bool vertex) {
    // An object made by an earlier draw is reused. The slot does not record its kind, so the
    // vertex argument must be the same for an entry each time and agree with the casts of the
    // callers.
    if (slot != nullptr) return slot;
    if (code.code == nullptr) return nullptr;
    if (vertex) {
        ID3D11VertexShader* made = nullptr;
        if (D3D11_CreateVertexShader(code.code, size_t(code.size), nullptr, &made) != S_OK) return nullptr;
        slot = made;
    } else {
        ID3D11PixelShader* made = nullptr;
        if (D3D11_CreatePixelShader(code.code, size_t(code.size), nullptr, &made) != S_OK) return nullptr;
        slot = made;
    }
    return slot;
}

// The light data is raw bytes, so the value is copied out instead of being read through a cast
// pointer.
int32_t Word(const uint8_t* bytes) {
    int32_t v = 0;
    std::memcpy(&v, bytes, 4);
    return v;
}

}  // namespace

// ---- Unpacking.
int UnpackShaderCode() {
    D3D11ShaderStoreData& s = D3D11ShaderCodes;
    // Returns 1 when the codes are ready and 0 on failure, so repeated calls cost nothing.
    if (s.unpacked) return 1;
    BuildLightTables();
    // Undoes a partial unpack, so that either all three start-up stores are present or none is.
    // The decoded bytes are kept, and a retry can skip the Base64 step.
    auto fail = [] {
        FreeUnpacked(standardBlob);
        FreeUnpacked(channelMixBlob);
        FreeUnpacked(filterBlob);
        std::memset(D3D11ShaderCodes.standard, 0, sizeof D3D11ShaderCodes.standard);
        std::memset(D3D11ShaderCodes.channelMix, 0, sizeof D3D11ShaderCodes.channelMix);
        return 0;
    };
    if (!UnpackTable(standardBlob, D3D11StandardShaderEntries, s.standard)) return fail();
    if (!UnpackTable(channelMixBlob, D3D11ChannelMixShaderEntries, s.channelMix)) return fail();
    int64_t size = 0;
    filterBlob.unpacked = UnpackBlob(filterBlob, &size);
    if (filterBlob.unpacked == nullptr) return fail();
    ClearArchiveRecord(&filterArchive);
    if (OpenArchiveImage(&filterArchive, filterBlob.unpacked, uint64_t(size), 0, 0, nullptr, nullptr) != 0)
        return fail();
    // Set only after a successful open, so that release never closes an archive that was not
    // opened.
    filterArchiveOpen = 1;
    s.unpacked = 1;
    return 1;
}

// Null until the start-up stores are unpacked and again after their release. The record is shared,
// and callers must not keep the pointer past a release.
ArchiveRecord* GetD3D11FilterArchive() { return filterArchiveOpen ? &filterArchive : nullptr; }

// Drops the start-up stores but keeps their decoded bytes, so unpacking again needs only the LZ
// step. The 3-D and model stores are not touched.
int ReleaseShaderStore() {
    FreeUnpacked(standardBlob);
    FreeUnpacked(channelMixBlob);
    if (filterArchiveOpen) CloseArchiveRecord(&filterArchive);
    filterArchiveOpen = 0;
    FreeUnpacked(filterBlob);
    std::memset(D3D11ShaderCodes.standard, 0, sizeof D3D11ShaderCodes.standard);
    std::memset(D3D11ShaderCodes.channelMix, 0, sizeof D3D11ShaderCodes.channelMix);
    D3D11ShaderCodes.unpacked = 0;
    return 1;
}

namespace {
int UnpackLocked(int32_t& done, PackedBlob& blob, int entries, D3D11ShaderCode* out) {
    if (done) return 1;
    HandleTypeRecord& graphs = HandleKindTable[HANDLEKIND_GRAPH];
    EnterLock(&graphs.lock, __FILE__, __LINE__);
    // Checked again under the lock, because another thread may have finished the work while this
    // one waited. The mark is set only after the table is filled, and a failed unpack leaves it at
    // 0 for another try.
    if (!done && UnpackTable(blob, entries, out)) done = 1;
    LeaveLock(&graphs.lock);
    return done ? 1 : 0;
}
}  // namespace

// Returns 1 when the 3-D codes are ready. The first call does the unpacking under the graph
// handles' lock; later calls return right away.
int Unpack3DShaderCode() {
    return UnpackLocked(D3D11ShaderCodes.unpacked3D, threeDBlob, D3D11ThreeDShaderEntries, D3D11ShaderCodes.threeD);
}
int UnpackModelShaderCode() {
    return UnpackLocked(D3D11ShaderCodes.unpackedModel, modelBlob, D3D11ModelShaderEntries, D3D11ShaderCodes.model);
}

// Unlike ReleaseShaderStore, this also covers the 3-D and model stores and frees the decoded bytes
// of all five blobs.
int FreeAllShaderStores() {
    ReleaseShaderStore();
    FreeUnpacked(threeDBlob);
    FreeUnpacked(modelBlob);
    std::memset(D3D11ShaderCodes.threeD, 0, sizeof D3D11ShaderCodes.threeD);
    std::memset(D3D11ShaderCodes.model, 0, sizeof D3D11ShaderCodes.model);
    D3D11ShaderCodes.unpacked3D = D3D11ShaderCodes.unpackedModel = 0;
    for (PackedBlob* blob : {&standardBlob, &channelMixBlob, &filterBlob, &threeDBlob, &modelBlob}) FreeDecoded(*blob);
    return 0;
}

// Only the pointer is kept, so the text must live until it has been decoded; null goes back to the
// stored text. Dropping the decoded bytes makes the next decode read the new text, but codes
// already unpacked stay until the store is released.
void SetD3D11StandardStoreTextForTest(const char* text) {
    standardTextOverride = text;
    FreeDecoded(standardBlob);
}

// ---- Shader objects.
// A slot that already holds an object keeps it: making another would lose
// the first one uncounted and unreleased.
int CreateVertexShaderArray(const D3D11ShaderCode* codes, ID3D11VertexShader** objects, int count) {
    for (int i = 0; i < count; ++i) {
        if (objects[i] != nullptr) continue;
        if (codes[i].code == nullptr ||
            D3D11_CreateVertexShader(codes[i].code, size_t(codes[i].size), nullptr, &objects[i]) != S_OK) {
            objects[i] = nullptr;
            // The failed index is packed into a negative number: a failure at entry 4 gives -5,
            // and the caller gets 4 back as -1 - result. Objects made before it stay in their
            // slots.
            return -1 - i;
        }
    }
    return 0;
}

// The pixel shader twin of the function above, with the same rules: filled slots are kept, a
// missing code counts as a failure, and the result is 0 or -1 - index.
int CreatePixelShaderArray(const D3D11ShaderCode* codes, ID3D11PixelShader** objects, int count) {
    for (int i = 0; i < count; ++i) {
        if (objects[i] != nullptr) continue;
        if (codes[i].code == nullptr ||
            D3D11_CreatePixelShader(codes[i].code, size_t(codes[i].size), nullptr, &objects[i]) != S_OK) {
            objects[i] = nullptr;
            return -1 - i;
        }
    }
    return 0;
}

int ModelShaderFlagTest(int a, int b) { return a != 0 && b != 5 ? 1 : 0; }

// Releases the standard objects and also the 3-D and model objects that draws have made on demand.
// Without a device it returns -1 and leaves the slots alone.
int ReleaseStandardShaders() {
    if (GD3D11.Device == nullptr) return -1;
    D3D11StandardShaderObjects& o = D3D11Shaders;
    // Unbound before the release below, so that neither the state cache nor the device context
    // still refers to a released object.
    if (D3D11DeviceState.pixelShader != nullptr) G_D3D11_State_SetPixelShader(nullptr, 0);
    // The vertex shader goes too: the cache would otherwise keep a released
    // object, and a new one made at the same address would never be bound.
    if (D3D11DeviceState.vertexShader != nullptr) G_D3D11_State_SetVertexShader(nullptr, 0);
    for (ID3D11VertexShader*& v : D3D11StandardVertexShaders) ReleaseVS(v);
    for (ID3D11PixelShader*& p : o.noTexture) ReleasePS(p);
    for (ID3D11PixelShader*& p : o.textured) ReleasePS(p);
    ReleasePS(o.mask);
    ReleasePS(o.inverseMask);
    for (ID3D11PixelShader*& p : o.maskVariants) ReleasePS(p);
    for (ID3D11PixelShader*& p : o.inverseMaskVariants) ReleasePS(p);
    ReleaseVS(o.transferVS);
    ReleaseVS(o.transfer8VS);
    ReleasePS(o.transferPS);
    for (int i = 0; i < D3D11ThreeDShaderEntries; ++i) {
        if (o.threeD[i] == nullptr) continue;
        // The slots hold plain base pointers, so the entry number decides which release function
        // is right.
        if (IsThreeDVertexEntry(i))
            D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(o.threeD[i]));
        else
            D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(o.threeD[i]));
        o.threeD[i] = nullptr;
    }
    for (int i = 0; i < D3D11ModelShaderEntries; ++i) {
        if (o.model[i] == nullptr) continue;
        if (IsModelVertexShaderEntry(i)) D3D11_ReleaseVertexShader(static_cast<ID3D11VertexShader*>(o.model[i]));
        else D3D11_ReleasePixelShader(static_cast<ID3D11PixelShader*>(o.model[i]));
        o.model[i] = nullptr;
    }
    return 0;
}

// Starts by releasing the old objects, so it can be called again for a rebuild or after a partial
// failure. The unpacked codes stay in memory afterwards, because building the input layouts needs
// them.
int CreateStandardShaders() {
    ReleaseStandardShaders();
    LogWideText(u"シェーダーコード関係の初期化.... ");
    GraphicsSystem.shadersUsable = 1;
    if (UnpackShaderCode() == 0) {
        LogWideText(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        GraphicsSystem.shadersUsable = 0;
        return -1;
    }
    const D3D11ShaderCode* code = D3D11ShaderCodes.standard;
    D3D11StandardShaderObjects& o = D3D11Shaders;
    // One run of entries in the standard store and the slots it fills. The objects pointer is
    // untyped because both shader kinds share the table; vertex selects the cast and the creation
    // function.
    struct Group {
        bool vertex;
        int first, count;
        void* objects;
        const char16_t* message;
    };
    // The runs follow each other without gaps, from entry 0 to 257: seven vertex shaders at 0,
    // fourteen pixel shaders at 7, then 224 from 21 to 244, and so on. A changed count moves the
    // start of each later run.
    const Group groups[] = {
        {true, 0, 7, D3D11StandardVertexShaders,
         u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {false, 7, 14, o.noTexture,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
        {false, 21, 224, o.textured,
         u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
        {false, 245, 1, &o.mask, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {false, 246, 1, &o.inverseMask,
         u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {false, 247, 4, o.maskVariants, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {false, 251, 4, o.inverseMaskVariants,
         u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {true, 255, 1, &o.transferVS, u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {true, 256, 1, &o.transfer8VS,
         u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
        {false, 257, 1, &o.transferPS, u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
    };
    for (const Group& g : groups) {
        const int result =
            g.vertex ? CreateVertexShaderArray(code + g.first, static_cast<ID3D11VertexShader**>(g.objects), g.count)
                     : CreatePixelShaderArray(code + g.first, static_cast<ID3D11PixelShader**>(g.objects), g.count);
        if (result != 0) {
            // The number logged counts from the start of the group, not of the store: a failure at
            // entry 23 is No.2 of the group that starts at 21.
            LogFormatWide(g.message, -1 - result);
            return -1;
        }
    }
    LogWideText(u"成功\n");
    return 0;
}

// ---- Input layouts.
namespace {
using Element = D3D11_INPUT_ELEMENT_DESC;
// The colour format also works as a mark: MakeLayout swaps the byte order of exactly the elements
// that have it.
constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      F2 = DXGI_FORMAT_R32G32_FLOAT, C = DXGI_FORMAT_R8G8B8A8_UNORM;
// Describes one per-vertex element in input slot 0; offset is its byte position within the vertex.
Element E(const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    return {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
}
// Builds a layout against the given vertex shader code, which Direct3D needs to match the elements
// with the shader's inputs. Returns 0, or -1 when the code is missing or creation fails.
int MakeLayout(Element* elements, UINT count, const D3D11ShaderCode& code, ID3D11InputLayout** layout) {
    // Either setting means that vertex colours lie in memory as B, G, R, A. The caller's array is
    // changed in place.
    if (D3D11VertexColorBgra != 0 || GraphicsSystem.vertexColourBgra != 0)
        for (UINT i = 0; i < count; ++i)
            if (elements[i].Format == C) elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    if (code.code == nullptr) return -1;
    return D3D11_CreateInputLayout(elements, count, code.code, size_t(code.size), layout) == S_OK ? 0 : -1;
}
}  // namespace

int ReleaseStandardInputLayouts() {
    for (ID3D11InputLayout*& l : D3D11DeviceState.inputLayouts) {
        if (l != nullptr) {
            // The cache forgets a layout that is about to go. Otherwise a new layout at the same
            // address could be taken for the one already bound.
            if (D3D11DeviceState.inputLayout == l) D3D11DeviceState.inputLayout = nullptr;
            D3D11_ReleaseInputLayout(l);
        }
        l = nullptr;
    }
    for (ID3D11InputLayout** l : {&D3D11Shaders.transferLayout, &D3D11Shaders.transfer8Layout}) {
        if (*l != nullptr) D3D11_ReleaseInputLayout(*l);
        *l = nullptr;
    }
    return 0;
}

// Needs the unpacked standard codes, since a missing code makes MakeLayout fail. Old layouts are
// released first, and a failure leaves the layouts made so far for the next release.
int BuildStandardInputLayouts() {
    ReleaseStandardInputLayouts();
    LogWideText(u"各種 ID3D11InputLayout の作成.... ");
    // Row i describes the vertex that standard vertex shader i reads. Each offset is the sum of
    // the element sizes before it: in the second row the position takes 16 bytes and the colour 4,
    // so the texture coordinate is at 20 and the vertex ends at 28.
    Element lists[7][9] = {
        {E("POSITION", 0, F4, 0), E("COLOR", 0, C, 16)},
        {E("POSITION", 0, F4, 0), E("COLOR", 0, C, 16), E("TEXCOORD", 0, F2, 20)},
        {E("POSITION", 0, F4, 0), E("COLOR", 0, C, 16), E("COLOR", 1, C, 20), E("TEXCOORD", 0, F2, 24),
         E("TEXCOORD", 1, F2, 32)},
        {E("POSITION", 0, F3, 0), E("COLOR", 0, C, 12)},
        {E("POSITION", 0, F3, 0), E("COLOR", 0, C, 12), E("TEXCOORD", 0, F2, 16)},
        {E("POSITION", 0, F3, 0), E("NORMAL", 0, F3, 12), E("COLOR", 0, C, 24), E("COLOR", 1, C, 28),
         E("TEXCOORD", 0, F2, 32), E("TEXCOORD", 1, F2, 40)},
        {E("POSITION", 0, F3, 0), E("POSITION", 1, F4, 12), E("NORMAL", 0, F3, 28), E("TANGENT", 0, F3, 40),
         E("BINORMAL", 0, F3, 52), E("COLOR", 0, C, 64), E("COLOR", 1, C, 68), E("TEXCOORD", 0, F2, 72),
         E("TEXCOORD", 1, F2, 80)},
    };
    // The number of elements used in each row; the rest of a row is zero filler that must not
    // reach Direct3D.
    const UINT counts[7] = {2, 3, 5, 2, 3, 6, 9};
    for (int i = 0; i < 7; ++i) {
        if (MakeLayout(lists[i], counts[i], D3D11ShaderCodes.standard[i], &D3D11DeviceState.inputLayouts[i]) != 0) {
            D3D11DeviceState.inputLayouts[i] = nullptr;
            LogWideText(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    Element transfer[3] = {E("POSITION", 0, F2, 0), E("TEXCOORD", 0, F2, 8), E("TEXCOORD", 1, F2, 16)};
    if (MakeLayout(transfer, 3, D3D11ShaderCodes.standard[255], &D3D11Shaders.transferLayout) != 0) {
        D3D11Shaders.transferLayout = nullptr;
        LogWideText(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    Element transfer8[9] = {E("POSITION", 0, F2, 0)};
    // Coordinates follow the 8-byte position at 8-byte steps, so the last one is at 64 and the
    // vertex has 72 bytes.
    for (UINT k = 0; k < 8; ++k) transfer8[k + 1] = E("TEXCOORD", k, F2, 8 + 8 * k);
    if (MakeLayout(transfer8, 9, D3D11ShaderCodes.standard[256], &D3D11Shaders.transfer8Layout) != 0) {
        D3D11Shaders.transfer8Layout = nullptr;
        LogWideText(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    LogWideText(u"成功\n");
    return 0;
}

// Makes the layout for one mesh and skinning kind on first need and keeps it. Returns 0 when it
// exists or was made, and -1 for a kind out of range, a missing device or a failed creation.
int Graphics_D3D11_InputLayout_Model_Create(int meshKind, int skinningKind) {
    if (meshKind < 0 || meshKind > 1 || skinningKind < 0 || skinningKind > 2) return -1;
    ID3D11InputLayout*& layout = D3D11Shaders.modelLayouts[meshKind][skinningKind];
    if (layout != nullptr) return 0;
    if (GD3D11.Device == nullptr) return -1;
    Element elements[12] = {E("POSITION", 0, F3, 0),  E("NORMAL", 0, F3, 12),  E("COLOR", 0, C, 24),
                            E("COLOR", 1, C, 28),     E("TEXCOORD", 0, F4, 32), E("TEXCOORD", 1, F4, 48)};
    // The base vertex has six elements in 64 bytes. Tangent and binormal add 24, and each skinning
    // set adds 20: four index bytes and four float weights. With everything present that is 12
    // elements, which fills the array, and 128 bytes.
    UINT count = 6, next = 64;
    if (meshKind == 1) {
        elements[count++] = E("TANGENT", 0, F3, 64);
        elements[count++] = E("BINORMAL", 0, F3, 76);
        next = 88;
    }
    if (skinningKind >= 1) {
        elements[count++] = E("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, next);
        elements[count++] = E("BLENDWEIGHT", 0, F4, next + 4);
    }
    if (skinningKind == 2) {
        elements[count++] = E("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, next + 20);
        elements[count++] = E("BLENDWEIGHT", 1, F4, next + 24);
    }
    // Picks a shader whose inputs fit this vertex, within the model vertex shader group. Mesh kind
    // 1 with skinning kind 2 gives 80 + 320 = 400; the group starts at 632, so the entry is 1032.
    const int entry = 80 * meshKind + 160 * skinningKind;
    // The model vertex shaders are the 960-entry group after the 2, 48, 192,
    // 72, 240, 18, 1, 5, 24, 1, 5 and 24 entries before it.
    const int first = 2 + 48 + 192 + 72 + 240 + 18 + 1 + 5 + 24 + 1 + 5 + 24;
    if (UnpackModelShaderCode() == 0 ||
        MakeEntryObject(D3D11ShaderCodes.model[first + entry], D3D11Shaders.model[first + entry], true) == nullptr) {
        LogWideText(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    // Model colours keep their declared order.
    const D3D11ShaderCode& code = D3D11ShaderCodes.model[first + entry];
    return D3D11_CreateInputLayout(elements, count, code.code, size_t(code.size), &layout) == S_OK ? 0 : -1;
}

// Clears the layouts so that the next request for a kind builds it again. Without a device nothing
// is released and the result is -1.
int ReleaseModelInputLayouts() {
    if (GD3D11.Device == nullptr) return -1;
    for (auto& row : D3D11Shaders.modelLayouts)
        for (ID3D11InputLayout*& l : row) {
            if (l != nullptr) D3D11_ReleaseInputLayout(l);
            l = nullptr;
        }
    return 0;
}

// ---- The 3-D choice.
D3D11ThreeDChoice ChooseD3D11ThreeDShaders() {
    // Entries of -1 tell the caller that no shader pair fits and the draw must be refused.
    D3D11ThreeDChoice choice = {-1, -1, 0};
    const D3D11DeviceStateData& S = D3D11DeviceState;
    int blend = S.blendMode;
    // An unknown mode becomes 0 before the replacements below, so it is replaced like a real 0.
    // Mode 40, for example, ends as 14 when the target has alpha.
    if (blend < 0 || blend >= 32) blend = 0;
    if (blend == 0 && D3D11TargetHasAlpha != 0) blend = 14;
    else if (blend == 0 && S.texture != nullptr && S.useAlphaBlend == 1) blend = 1;
    else if (blend == 3) blend = 16;
    const int v = D3D11BlendTable[blend].shaderVariant;
    const int a = S.alphaCheck != 0 ? 1 : 0;
    int fog = S.fogEnable != 0 ? S.fogMode : 0;
    if (fog < 0 || fog > 3) fog = 0;  // past the tables otherwise
    const int sh = GraphicsDrawState.shadowMapCount > 0 ? 1 : 0;
    // Here only the alpha check matters, and it picks one of two pixel shaders.
    if (D3D11DrawingShadowMap != 0) {
        choice.vertexEntry = D3D11_3D_ShadowMapVS;
        choice.pixelEntry = D3D11_3D_ShadowMapPS + a;
        return choice;
    }
    if (S.lighting == 0) {
        choice.vertexEntry = D3D11_3D_UnlitVS + fog;
        // Pixel entries come in pairs, without and with the alpha check, for each blend variant:
        // variant 3 with the check is the eighth entry, at offset 7.
        choice.pixelEntry = D3D11_3D_UnlitPS + 2 * v + a;
        return choice;
    }
    int t[6] = {}, lights = 0;
    for (int i = 0; i < 6; ++i) {
        if (S.lightEnable[i] == 0) continue;
        const int type = Word(S.lights[i]);
        // The first four bytes of a light are its type. An unknown type is treated as no light in
        // the index but still counts as enabled below. Types keep their slot, so a disabled slot
        // before an enabled one leaves a gap that the tables do not contain.
        t[i] = type >= 1 && type <= 3 ? type : 0;
        ++lights;
    }
    const D3D11ShaderStoreData& store = D3D11ShaderCodes;
    // Four fog modes without shadow maps, then four with them: fog 2 with a shadow map is 6.
    const int V = fog + 4 * sh;
    const int L = store.sixLightIndex[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]];
    // Nested as light set, blend variant and alpha check, with seven variants per set and the 84
    // shadowed sets after the 84 plain ones. Set 1 with shadows, variant 2 and the check gives 1 +
    // 2 * (7 * 85 + 2) = 1195. When L is -1 this number is meaningless, and the test below stops
    // before using it.
    const int perPixelPS = a + 2 * (7 * (L + 84 * sh) + v);
    auto reduced = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
    const int M = store.threeLightIndex[t[0] * 16 + t[1] * 4 + t[2]];
    const int R = store.reducedLightIndex[reduced(t[0]) * 9 + reduced(t[1]) * 3 + reduced(t[2])];
    // Per-pixel lighting is taken only for more than three enabled lights and only when the store
    // has both codes. Otherwise the draw falls through to vertex lighting with the first three
    // slots.
    if (lights > 3 && L >= 0 && store.threeD[D3D11_3D_PerPixelVS + V].code != nullptr &&
        store.threeD[D3D11_3D_PerPixelPS + perPixelPS].code != nullptr) {
        choice.vertexEntry = D3D11_3D_PerPixelVS + V;
        choice.pixelEntry = D3D11_3D_PerPixelPS + perPixelPS;
        choice.perPixel = 1;
        return choice;
    }
    // Slots past the third are not lit on this path. The core fills the
    // slots by type (3, then 2, then 1); a set in another order has no entry
    // in the tables, and the draw is refused rather than read past them.
    if (M < 0 || R < 0) return choice;
    // The vertex shader needs the exact types, the pixel shader only the reduced ones. A single
    // light of type 2 has M = 4 and R = 1; with fog 1 and a shadow map, V is 5 and the vertex
    // offset is 4 + 20 * 5 = 104.
    choice.vertexEntry = D3D11_3D_VertexLitVS + M + 20 * V;
    choice.pixelEntry = D3D11_3D_VertexLitPS + a + 2 * (7 * (R + 10 * sh) + v);
    return choice;
}

// Chooses, creates if needed and binds the shaders for a 3-D draw. Returns 1 when both are bound;
// on 0 the draw must not go on, because the shaders of an earlier draw may still be bound.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (Unpack3DShaderCode() == 0) return 0;
    D3D11DeviceStateData& S = D3D11DeviceState;
    const int option15 = S.useAlphaBlend == 0 && S.alphaTest16 == 0 && GraphicsDrawState.depthTest == 0 ? 1 : 0;
    // Set only on a change, so that an unchanged option causes no state update.
    if (S.pixelOption15 != option15) G_D3D11_State_SetPixelOption15(option15);
    const D3D11ThreeDChoice choice = ChooseD3D11ThreeDShaders();
    if (choice.vertexEntry < 0 || choice.pixelEntry < 0) return 0;
    auto* vs = static_cast<ID3D11VertexShader*>(MakeEntryObject(
        D3D11ShaderCodes.threeD[choice.vertexEntry], D3D11Shaders.threeD[choice.vertexEntry], true));
    if (vs == nullptr) {
        LogWideText(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    auto* ps = static_cast<ID3D11PixelShader*>(MakeEntryObject(
        D3D11ShaderCodes.threeD[choice.pixelEntry], D3D11Shaders.threeD[choice.pixelEntry], false));
    if (ps == nullptr) {
        LogWideText(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    // A shader that is already bound is not set again unless applyAll asks for the full state. A
    // changed vertex shader also requests a new draw preparation.
    if (S.vertexShader != vs || S.applyAll != 0) {
        G_D3D11_State_SetVertexShader(vs, 0);
        S.prepareNeeded = 1;
    }
    // This path draws without a geometry shader, and one left from another draw would still
    // process the primitives.
    if (S.geometryShader != nullptr) G_D3D11_State_ResetGeometryShader();
    if (S.pixelShader != ps || S.applyAll != 0) G_D3D11_State_SetPixelShader(ps, 0);
    return 1;
}

}  // namespace VoDov
