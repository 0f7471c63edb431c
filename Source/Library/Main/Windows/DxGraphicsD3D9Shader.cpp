/*
 * Turns three packed texts into two archives and a block of mix codes, creates the 2-D and mask
 * shaders from one archive by file name, and picks model shaders by number. G_D3D9_InitShaders
 * comes first: it releases old shader objects, unpacks the store if needed and settles
 * GraphicsSystem.shadersUsable, which gates the model functions. For drawing,
 * G_D3D9_RefreshModelShaderIndex packs the cached lights, fog and shadow state into
 * D3D9ModelShaderIndex. G_D3D9_SetupModelShader splits such indices into digits, finds the table
 * slot, creates the shader on first use and sets it. Shader objects belong to the device and the
 * store does not, so the store outlives G_D3D9_TerminateShaders.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderStore.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace VoDov {

using namespace Platform;

// Static storage starts zeroed, so Ready is 0 and the shader pointers are null before the first
// call. G_D3D9_InitShaders depends on this, because it releases whatever the tables hold before it
// creates anything.
D3D9ShaderStore D3D9Shaders;
D3D9ShaderTables D3D9ShaderObjects;
D3D9ModelShaderCode D3D9ModelCode;
ModelShaderIndex D3D9ModelShaderIndex;

namespace {

// The decoded texts, kept for the whole process: the Base64 decoding runs
// once (the program's texts are read-only, so not over their own bytes).
std::vector<uint8_t> decodedTexts[3];
// Set only after a complete decode, so a text that failed is decoded again at the next unpack.
bool textDecoded[3] = {};

// Uses the standard Base64 alphabet. The padding sign '=' also gives -1, so a text must not have
// padding where a character is read.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Length-first Base64: 6 characters give the 32-bit length, then groups of 4
// give 3 bytes, a last partial group the rest. False on any bad character or
// a text shorter than its length.
bool DecodeText(const char* text, std::vector<uint8_t>* out) {
    if (text == nullptr) return false;
    const size_t available = std::strlen(text);
    // Packs four 6-bit values into 24 bits and takes the bytes from the top. Positions past the
    // given characters count as zero bits, which is how a partial group is read.
    auto group = [&](size_t at, size_t characters, uint8_t* bytes, size_t count) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) {
            int s = 0;
            if (i < characters) {
                if (at + i >= available || (s = Sextet(text[at + i])) < 0) return false;
            }
            v = (v << 6) | uint32_t(s);
        }
        for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(v >> (16 - 8 * i));
        return true;
    };
    uint8_t head[4];
    if (!group(0, 4, head, 3) || !group(4, 2, head + 3, 1)) return false;
    // The length is stored low byte first. "EAAAAA" gives the bytes 16, 0, 0, 0 and so n = 16.
    const size_t n = size_t(head[0]) | size_t(head[1]) << 8 | size_t(head[2]) << 16 | size_t(head[3]) << 24;
    // Refuses an impossible length before memory is allocated for it. The subtraction cannot wrap,
    // since six characters were just read. With n = 16 a full text has 28 characters, and 22 / 4 *
    // 3 + 2 = 17 lets it pass; the exact end is checked by group.
    if ((available - 6) / 4 * 3 + 2 < n) return false;
    out->assign(n, 0);
    size_t at = 6, i = 0;
    for (; i + 3 <= n; i += 3, at += 4)
        if (!group(at, 4, out->data() + i, 3)) return false;
    // One left-over byte needs two characters and two bytes need three, hence n - i + 1. For n =
    // 16 the loop stops at i = 15, at = 26, and the last two characters give the last byte.
    if (n - i > 0 && !group(at, n - i + 1, out->data() + i, n - i)) return false;
    return true;
}

// A text decoded (once) and LZ-unpacked into a tagged block.
uint8_t* Unpack(int text, size_t* size) {
    if (!textDecoded[text]) {
        if (!DecodeText(GetD3D9ShaderStoreText(text), &decodedTexts[text])) return nullptr;
        textDecoded[text] = true;
        ++D3D9Shaders.TextsDecoded;
    }
    const std::vector<uint8_t>& packed = decodedTexts[text];
    // The call without a destination yields only the unpacked size, or a negative value on
    // failure; the second call fills the block and must report the same size.
    const int64_t plain = DecodeArchiveLZ(packed.data(), packed.size(), nullptr, 0);
    if (plain < 0) return nullptr;
    auto* block = static_cast<uint8_t*>(AllocTagged(size_t(plain), __FILE__, __LINE__));
    if (block == nullptr) return nullptr;
    if (DecodeArchiveLZ(packed.data(), packed.size(), block, uint64_t(plain)) != plain) {
        FreeTagged(block);
        return nullptr;
    }
    *size = size_t(plain);
    // The caller owns the block and gives it back with FreeTagged, as FreeBlocks does.
    return block;
}

// Numbers the light combinations whose types never increase from one light to the next: 84 for six
// lights, 20 for three, and 10 for three lights by kind. Types (3, 1, 0) sit at (3 * 4 + 1) * 4 +
// 0 = 52 in ThreeLights and get number 11. Number 0 is the combination without lights, and
// combinations in another order keep the 0 from the memset.
void FillLightTables() {
    D3D9ShaderStore& s = D3D9Shaders;
    std::memset(s.SixLights, 0, sizeof s.SixLights);
    std::memset(s.ThreeLights, 0, sizeof s.ThreeLights);
    std::memset(s.ThreeLightKinds, 0, sizeof s.ThreeLightKinds);
    int16_t n = 0;
    for (int t0 = 0; t0 < 4; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2)
                for (int t3 = 0; t3 <= t2; ++t3)
                    for (int t4 = 0; t4 <= t3; ++t4)
                        for (int t5 = 0; t5 <= t4; ++t5)
                            s.SixLights[(((((t0 * 4 + t1) * 4 + t2) * 4 + t3) * 4 + t4) * 4) + t5] = n++;
    n = 0;
    for (int t0 = 0; t0 < 4; ++t0)
        for (int t1 = 0; t1 <= t0; ++t1)
            for (int t2 = 0; t2 <= t1; ++t2) s.ThreeLights[(t0 * 4 + t1) * 4 + t2] = n++;
    n = 0;
    for (int k0 = 0; k0 < 3; ++k0)
        for (int k1 = 0; k1 <= k0; ++k1)
            for (int k2 = 0; k2 <= k1; ++k2) s.ThreeLightKinds[9 * k0 + 3 * k1 + k2] = n++;
}

// Skips null blocks and nulls what it frees, so the failure path can call it however far the
// unpacking got.
void FreeBlocks() {
    D3D9ShaderStore& s = D3D9Shaders;
    for (uint8_t** b : {&s.BlockA, &s.MixBlock, &s.BlockC})
        if (*b != nullptr) FreeTagged(*b), *b = nullptr;
}

bool OpenArchive(ArchiveRecord* record, uint8_t* block, size_t size) {
    ClearArchiveRecord(record);
    return OpenArchiveImage(record, block, size, 0, 0, nullptr, u"") == 0;
}

// The bytes of a file in archive A; empty when absent.
std::vector<uint8_t> ReadNamed(const char* name) {
    std::vector<uint8_t> bytes;
    ArchiveStreamRecord stream{};
    if (OpenArchivedFileStream(&stream, &D3D9Shaders.ArchiveA, reinterpret_cast<const uint8_t*>(name), 0) != 0)
        return bytes;
    uint8_t chunk[4096];
    for (;;) {
        const uint64_t got = ReadArchiveStream(&stream, chunk, sizeof chunk);
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    CloseArchiveStream(&stream);
    // Rounds up to a multiple of four with zero bytes, so 10 bytes become 12. An empty result
    // stays empty, and CreateNamed relies on that to see an absent file.
    bytes.resize((bytes.size() + 3) / 4 * 4);  // handed over as DWORDs
    return bytes;
}

// 1 created, 0 absent, -1 creation failed.
template <class Shader>
int CreateNamed(const char* name, Shader** into) {
    const std::vector<uint8_t> code = ReadNamed(name);
    if (code.empty()) return 0;
    const auto* words = reinterpret_cast<const DWORD*>(code.data());
    HRESULT result;
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        result = D3D9_CreateVertexShader(words, into);
    else
        result = D3D9_CreatePixelShader(words, into);
    // The three results let callers differ: the 2-D shaders may be absent and only a negative
    // result stops them, while the mask shaders must give 1.
    return result == S_OK && *into != nullptr ? 1 : -1;
}

// The array size is deduced, so a table whose size changes in the header is still released to its
// end.
template <class T, size_t N>
void ReleaseAll(T* (&table)[N]) {
    for (T*& entry : table)
        if (entry != nullptr) entry->Release(), entry = nullptr;
}
template <class T>
void ReleaseOne(T*& entry) {
    if (entry != nullptr) entry->Release(), entry = nullptr;
}

}  // namespace

// Returns 1 when the store is ready and 0 on failure. Ready is set last, so after a failure the
// next call starts again from the beginning.
int G_D3D9_UnpackShaderStore() {
    D3D9ShaderStore& s = D3D9Shaders;
    if (s.Ready == 1) return 1;
    FillLightTables();
    s.BlockA = s.MixBlock = s.BlockC = nullptr;
    bool openA = false;
    // The archive is closed before the block it was opened on is freed. ArchiveC needs no flag,
    // because nothing can fail after it has opened.
    auto fail = [&] {
        if (openA) CloseArchiveRecord(&s.ArchiveA);
        FreeBlocks();
        return 0;
    };
    size_t sizeA = 0, sizeB = 0, sizeC = 0;
    s.BlockA = Unpack(0, &sizeA);
    if (s.BlockA == nullptr || !OpenArchive(&s.ArchiveA, s.BlockA, sizeA)) return fail();
    openA = true;
    s.MixBlock = Unpack(1, &sizeB);
    // The first 1024 bytes are 512 sizes of two bytes each, low byte first; the codes follow
    // without gaps in the same order.
    if (s.MixBlock == nullptr || sizeB < 1024) return fail();
    // The size table and the codes it counts must lie inside the block.
    size_t at = 1024;
    for (int i = 0; i < 512; ++i) {
        s.MixSize[i] = uint16_t(s.MixBlock[2 * i] | s.MixBlock[2 * i + 1] << 8);
        s.MixCode[i] = nullptr;
        if (s.MixSize[i] == 0) continue;
        // at never passes sizeB, so the subtraction cannot wrap. With sizes 200, 0 and 300 the
        // first code starts at 1024, the second stays null, the third starts at 1224 and the next
        // would start at 1524.
        if (s.MixSize[i] > sizeB - at) return fail();
        s.MixCode[i] = s.MixBlock + at;
        at += s.MixSize[i];
    }
    s.BlockC = Unpack(2, &sizeC);
    if (s.BlockC == nullptr || !OpenArchive(&s.ArchiveC, s.BlockC, sizeC)) return fail();
    s.Ready = 1;
    return 1;
}

// MixCode points into MixBlock, so its entries may be used only while Ready is 1. The decoded
// texts are kept, and a later unpack repeats only the LZ step.
int G_D3D9_ReleaseShaderStore() {
    D3D9ShaderStore& s = D3D9Shaders;
    if (s.Ready == 1) {
        CloseArchiveRecord(&s.ArchiveA);
        CloseArchiveRecord(&s.ArchiveC);
        FreeBlocks();
        s.Ready = 0;
    }
    return 1;
}

// Must run while the device still exists, since without one it returns before releasing anything.
// The shaders are taken off the device first and their objects released afterwards.
int G_D3D9_TerminateShaders() {
    if (D3D9.Device == nullptr) return 0;
    G_D3D9_State_ResetVertexShader(0);
    // ApplyAll forces the call even when the cache already says that no pixel shader is set. The
    // cache is then brought into line and PrepareNeeded marks the draw settings for renewal.
    if (D3D9State.PixelShader != nullptr || D3D9Draw.ApplyAll != 0) {
        D3D9_SetPixelShader(nullptr);
        D3D9State.PixelShader = nullptr;
        D3D9State.UserPixelShader = 0;
        D3D9Draw.PrepareNeeded = 1;
    }
    D3D9ShaderTables& t = D3D9ShaderObjects;
    ReleaseOne(t.Base2DVertex);
    ReleaseAll(t.NoTexture);
    ReleaseAll(t.Blend);
    ReleaseOne(t.MaskBlend);
    ReleaseAll(t.MaskChannel);
    ReleaseAll(t.MaskChannelReverse);
    ReleaseAll(t.ModelVertex);
    ReleaseAll(t.ModelVertexNoLight);
    ReleaseAll(t.ModelVertexShadowPass);
    ReleaseAll(t.ModelVertexShadowPassSkinned);
    ReleaseAll(t.ModelVertexAlternative);
    ReleaseAll(t.ModelPixelSpecial);
    ReleaseAll(t.ModelPixel);
    ReleaseAll(t.ModelPixelNoLight);
    ReleaseAll(t.ModelPixelToon);
    ReleaseAll(t.ModelPixelToonNoLight);
    ReleaseAll(t.ModelPixelShadowPass);
    ReleaseOne(t.ModelPixelShadowPassSingle);
    ReleaseOne(t.ModelPixelShadowPassOther);
    ReleaseAll(t.ModelPixelAlternative);
    ReleaseAll(t.ModelPixelAlternativeToon);
    return 0;
}

// Returns 1 even when shaders cannot be used; callers learn the outcome from
// GraphicsSystem.shadersUsable. Shaders made before a failure stay in their tables until
// G_D3D9_TerminateShaders runs.
int G_D3D9_InitShaders() {
    G_D3D9_TerminateShaders();
    GraphicsSystem.shadersUsable = 0;
    const D3D9DeviceInfo& info = D3D9Info;
    // Both stages must support the same version: vertex 3.0 with only pixel 2.0 counts only if
    // vertex 2.0 is reported as well.
    const bool supported =
        (info.VertexShader30 && info.PixelShader30) || (info.VertexShader20 && info.PixelShader20);
    bool usable = false;
    if (supported) {
        GraphicsSystem.shadersUsable = 1;
        usable = [&] {
            if (G_D3D9_UnpackShaderStore() == 0) {
                LogWideText(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
                return false;
            }
            D3D9ShaderTables& t = D3D9ShaderObjects;
            if (CreateNamed("Base2DVertexShader.vso", &t.Base2DVertex) < 0) {
                LogWideText(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
                return false;
            }
            char name[96];
            for (int type = 0; type < 7; ++type)
                for (int ach = 0; ach < 2; ++ach) {
                    std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
                    if (CreateNamed(name, &t.NoTexture[type * 2 + ach]) < 0) {
                        LogWideText(u"基本シェーダーオブジェクトの作成に失敗しました\n");
                        return false;
                    }
                }
            for (int blend = 0; blend < 4; ++blend)
                for (int type = 0; type < 7; ++type)
                    for (int colour = 0; colour < 2; ++colour)
                        for (int alpha = 0; alpha < 2; ++alpha)
                            for (int ach = 0; ach < 2; ++ach) {
                                std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso",
                                              blend, type, colour, alpha, ach);
                                // Each factor is the number of values of the next digit, which
                                // fills the 224 entries exactly. Blend 2, type 3, colour 1, alpha
                                // 0, ach 1 gives 17, 35, 70 and then 141. Code that reads the
                                // table must use the same digit order.
                                const int at = (((blend * 7 + type) * 2 + colour) * 2 + alpha) * 2 + ach;
                                if (CreateNamed(name, &t.Blend[at]) < 0) {
                                    LogWideText(u"基本シェーダーオブジェクトの作成に失敗しました\n");
                                    return false;
                                }
                            }
            auto mask = [&](const char* n, IDirect3DPixelShader9** into) {
                if (CreateNamed(n, into) == 1) return true;
                LogWideText(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
                return false;
            };
            if (!mask("ps_mask_blend.pso", &t.MaskBlend)) return false;
            const char channels[4] = {'a', 'r', 'g', 'b'};
            for (int c = 0; c < 4; ++c) {
                std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", channels[c]);
                if (!mask(name, &t.MaskChannel[c])) return false;
                std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", channels[c]);
                if (!mask(name, &t.MaskChannelReverse[c])) return false;
            }
            LogWideText(u"プログラマブルシェーダーを使用します\n");
            return true;
        }();
        if (!usable) GraphicsSystem.shadersUsable = 0;
    }
    if (!usable) LogWideText(u"プログラマブルシェーダーを使用しません\n");
    const float vertexC0[4] = {0.0f, 1.0f, 0.0f, 0.0f}, pixelC0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    // Kinds 0 and 3 are the vertex and pixel float registers; both calls write register 0 of layer
    // 0. They come after shadersUsable is settled, because the upload reaches the device only when
    // it is 1. The layer keeps the values in either case.
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, 0, vertexC0, 1, 1);
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, 0, pixelC0, 1, 1);
    return 1;
}

// Leaves the old indices in place when shaders are not usable. The digits that lights, fog and
// shadow maps do not decide, such as the lowest bit, stay zero here.
int G_D3D9_RefreshModelShaderIndex() {
    if (GraphicsSystem.shadersUsable == 0) return 0;
    const D3D9DeviceStateCache& c = D3D9State;
    const bool lit = c.Lighting != 0;
    int t[6];
    // A disabled light counts as type 0, and the mask keeps each type a base-4 digit. The tables
    // number only non-increasing types, so the lights have to be in that order to get a number of
    // their own.
    for (int i = 0; i < 6; ++i) t[i] = lit && c.LightEnabled[i] != 0 ? int(c.Lights[i].Type) & 3 : 0;
    ModelShaderIndex& m = D3D9ModelShaderIndex;
    m.MoreThanThreeLights = lit && (c.LightEnabled[3] != 0 || c.LightEnabled[4] != 0 || c.LightEnabled[5] != 0);
    const DrawState& core = GraphicsDrawState;
    const int shadow = core.shadowMaps[0] > 0 || core.shadowMaps[1] > 0 || core.shadowMaps[2] > 0 ? 1 : 0;
    const int pass = ShadowMapIsDrawTarget != 0 ? 1 : 0;
    // The factor 4 moves pass past the digits between it and shadow: in the vertex index shadow is
    // worth 960 and pass 3840, in the pixel index 19200 and 76800.
    const int s = shadow + 4 * pass;
    // Fog vertex modes are 0-3; any other value picks no fog shader rather
    // than an index past the tables.
    const int fog = c.FogEnable != 0 && c.FogVertexMode >= 0 && c.FogVertexMode <= 3 ? c.FogVertexMode : 0;
    // Types 1 and 2 share a kind. The mapping never reverses the order of two types, so sorted
    // types give sorted kinds, as ThreeLightKinds needs.
    auto kind = [](int type) { return type == 0 ? 0 : type == 3 ? 2 : 1; };
    const D3D9ShaderStore& st = D3D9Shaders;
    // Light number 11 with fog mode 2 and a shadow map, but no shadow pass, gives 2 * (11 + 20 *
    // (2 + 24)) = 1062. VertexSlot splits this back into a1 = 11, a2 = 2 and a5 = 1.
    m.Vertex = 2 * (st.ThreeLights[(t[0] * 4 + t[1]) * 4 + t[2]] + 20 * (fog + 24 * s));
    // Types (3, 1, 0) become kinds (2, 1, 0), which is entry 21 with number 5. With a shadow map
    // the index is 2 * (5 + 9600) = 19210, which PixelSlot reads as c1 = 5 and c10 = 1.
    m.Pixel = 2 * (st.ThreeLightKinds[9 * kind(t[0]) + 3 * kind(t[1]) + kind(t[2])] + 9600 * s);
    m.AlternativeVertex = fog + 24 * shadow;
    // Here all six lights count, and shadow is worth 80640, the digit d9 of AlternativePixelSlot.
    m.AlternativePixel =
        2 * (st.SixLights[((((t[0] * 4 + t[1]) * 4 + t[2]) * 4 + t[3]) * 4 + t[4]) * 4 + t[5]] + 40320 * shadow);
    return 0;
}

namespace {

// A table position: its shader slot and code slot.
template <class Shader>
struct Slot {
    // Points at the table entry itself, so a shader that Ensure creates is stored there and found
    // by later calls.
    Shader** Object = nullptr;
    const DWORD* const* Code = nullptr;
};

// Creates the shader on first use; an existing object is accepted without looking at its code. An
// entry with neither object nor code fails, which lets G_D3D9_SetupModelShader try the other set.
template <class Shader>
bool Ensure(Slot<Shader> slot) {
    if (slot.Object == nullptr) return false;
    if (*slot.Object != nullptr) return true;
    if (slot.Code == nullptr || *slot.Code == nullptr) return false;
    HRESULT result;
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        result = D3D9_CreateVertexShader(*slot.Code, slot.Object);
    else
        result = D3D9_CreatePixelShader(*slot.Code, slot.Object);
    return result == S_OK && *slot.Object != nullptr;
}

Slot<IDirect3DVertexShader9> VertexSlot(int a) {
    D3D9ShaderTables& t = D3D9ShaderObjects;
    D3D9ModelShaderCode& k = D3D9ModelCode;
    // Undoes the mixed-radix packing. Each remainder bounds its digit, so any index that is not
    // negative lands inside the tables.
    const int a0 = a % 2, a1 = a / 2 % 20, a2 = a / 40 % 4, a3 = a / 160 % 2, a4 = a / 320 % 3, a5 = a / 960 % 2,
              a6 = a / 1920 % 2, a7 = a / 3840 % 3;
    if (a7 == 0 && a1 > 0) {
        // With vertex shader 3.0 the upper half of the table is used whatever a6 says, so index
        // 1062 reads entry 1062 + 1920 = 2982.
        const int p = a0 + 2 * a1 + 40 * a2 + 160 * a3 + 320 * a4 + 960 * a5 + 1920 * (D3D9Info.VertexShader30 ? 1 : a6);
        return {&t.ModelVertex[p], &k.Vertex[p]};
    }
    if (a7 == 0) return {&t.ModelVertexNoLight[4 * a4 + a2], &k.VertexNoLight[4 * a4 + a2]};
    if (a7 == 1) return {&t.ModelVertexShadowPass[a4], &k.VertexShadowPass[a4]};
    return {&t.ModelVertexShadowPassSkinned[4 * a4 + a2], &k.VertexShadowPassSkinned[4 * a4 + a2]};
}

Slot<IDirect3DPixelShader9> PixelSlot(int c) {
    D3D9ShaderTables& t = D3D9ShaderObjects;
    D3D9ModelShaderCode& k = D3D9ModelCode;
    const int c0 = c % 2, c1 = c / 2 % 10, c2 = c / 20 % 2, c3 = c / 40 % 2, c4 = c / 80 % 2, c5 = c / 160 % 2,
              c6 = c / 320 % 3, c7 = c / 960 % 2, c8 = c / 1920 % 2, c9 = c / 3840 % 5, c10 = c / 19200 % 2,
              c11 = c / 38400 % 2, c12 = c / 76800 % 3, c13 = c / 230400 % 9;
    const int h = D3D9Info.PixelShader30 ? 1 : c11;
    // Tested first, so values 3 to 8 override the other digits and entries 0 to 2 of the special
    // table are never picked here.
    if (c13 >= 3) return {&t.ModelPixelSpecial[c13], &k.PixelSpecial[c13]};
    if (c12 == 0 && c8 == 1 && c1 > 0) {
        const int p = c0 + 2 * c1 + 20 * c2 + 40 * c3 + 80 * c4 + 160 * c5 + 320 * c6 + 960 * c7 + 1920 * c10 + 3840 * h;
        return {&t.ModelPixel[p], &k.Pixel[p]};
    }
    if (c12 == 0 && c8 == 1) return {&t.ModelPixelNoLight[2 * c7 + c5], &k.PixelNoLight[2 * c7 + c5]};
    if (c12 == 0 && c1 > 0) {
        // The toon table leaves out c4 to c7 and has c9 instead. The largest digits give 19 + 20 *
        // 79 = 1599, its last entry.
        const int p = c0 + 2 * c1 + 20 * (c2 + 2 * (c3 + 2 * (5 * (c10 + 2 * h) + c9)));
        return {&t.ModelPixelToon[p], &k.PixelToon[p]};
    }
    if (c12 == 0) return {&t.ModelPixelToonNoLight[c9], &k.PixelToonNoLight[c9]};
    if (c12 == 1 && c8 == 1) {
        const int p = 2 * (3 * c7 + c6) + c5;
        return {&t.ModelPixelShadowPass[p], &k.PixelShadowPass[p]};
    }
    if (c12 == 1) return {&t.ModelPixelShadowPassSingle, &k.PixelShadowPassSingle};
    return {&t.ModelPixelShadowPassOther, &k.PixelShadowPassOther};
}

Slot<IDirect3DPixelShader9> AlternativePixelSlot(int d) {
    D3D9ShaderTables& t = D3D9ShaderObjects;
    D3D9ModelShaderCode& k = D3D9ModelCode;
    const int d0 = d % 2, d1 = d / 2 % 84, d2 = d / 168 % 2, d3 = d / 336 % 2, d4 = d / 672 % 2, d5 = d / 1344 % 2,
              d6 = d / 2688 % 3, d7 = d / 8064 % 2, d8 = d / 16128 % 5, d9 = d / 80640 % 2, d10 = d / 161280 % 2;
    // d10 picks the table. The plain one skips d4 to d7, so d8 moves down to weight 672; the toon
    // one keeps those digits and skips d8.
    if (d10 == 0) {
        const int p = d0 + 2 * d1 + 168 * d2 + 336 * d3 + 672 * d8 + 3360 * d9;
        return {&t.ModelPixelAlternative[p], &k.PixelAlternative[p]};
    }
    const int p = d0 + 2 * d1 + 168 * d2 + 336 * d3 + 672 * d4 + 1344 * d5 + 2688 * d6 + 8064 * d7 + 16128 * d9;
    return {&t.ModelPixelAlternativeToon[p], &k.PixelAlternativeToon[p]};
}

}  // namespace

// The parameters are the vertex, alternative vertex, pixel and alternative pixel index, in that
// order. A negative a or c leaves that stage as it is. Returns 1 when the wanted shaders were set,
// otherwise 0.
int G_D3D9_SetupModelShader(int a, int b, int c, int d) {
    if (GraphicsSystem.shadersUsable == 0) return 0;
    const bool standardVertexLit = a >= 0 && a / 3840 % 3 == 0 && a / 2 % 20 > 0;
    const bool standardPixelLit = c >= 0 && c / 76800 % 3 == 0 && c / 2 % 10 > 0;
    // The alternative set stands in only for lit standard shaders on both stages, with 3.0 support
    // and code for both. The order of the tests matters: b and d are checked before they index a
    // table.
    const bool alternativeUsable = b >= 0 && b < 48 && D3D9Info.VertexShader30 && standardVertexLit &&
                                   D3D9ModelCode.VertexAlternative[b] != nullptr && d >= 0 &&
                                   D3D9Info.PixelShader30 && standardPixelLit &&
                                   *AlternativePixelSlot(d).Code != nullptr;
    auto alternative = [&] {
        if (a >= 0) {
            Slot<IDirect3DVertexShader9> v{&D3D9ShaderObjects.ModelVertexAlternative[b],
                                           &D3D9ModelCode.VertexAlternative[b]};
            if (!Ensure(v)) return 0;
            G_D3D9_State_SetVertexShader(*v.Object, 0);
        }
        if (c < 0) return 1;
        const Slot<IDirect3DPixelShader9> p = AlternativePixelSlot(d);
        if (!Ensure(p)) return 0;
        G_D3D9_State_SetPixelShader(*p.Object, 0);
        return 1;
    };
    // The standard indices cover only the first three lights, so with more the alternative set
    // goes first, and its result is final.
    if (D3D9ModelShaderIndex.MoreThanThreeLights == 1 && alternativeUsable) return alternative();
    bool failed = false;
    if (a >= 0) {
        const Slot<IDirect3DVertexShader9> v = VertexSlot(a);
        if (Ensure(v))
            G_D3D9_State_SetVertexShader(*v.Object, 0);
        else
            failed = true;
    }
    // The pixel stage is tried only if the vertex stage did not fail. A failure in either one
    // falls through to the alternative set, which replaces both shaders.
    if (!failed) {
        if (c < 0) return 1;
        const Slot<IDirect3DPixelShader9> p = PixelSlot(c);
        if (Ensure(p)) {
            G_D3D9_State_SetPixelShader(*p.Object, 0);
            return 1;
        }
    }
    return alternativeUsable ? alternative() : 0;
}

}  // namespace VoDov
