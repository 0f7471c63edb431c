/*
 * Brings the Direct3D 11 device up and down and hands the rest of the library a table of functions
 * that drive it. G_D3D11_SetupGraphics loads the two system libraries, makes the factory, adapter
 * and device, fills the format tables, then builds the fixed buffers, shaders and states. A
 * failing step goes through G_D3D11_TerminateGraphics, so the teardown has to cope with a
 * half-built device. The live objects sit in the shared GD3D11, D3D11Transfer and
 * D3D11DeviceState. GetD3D11BackEndSide supplies the function table through which the other
 * drawing code reaches all this.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Target.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"

#include <cfloat>
#include <cstring>

namespace VoDov {

using namespace Platform;

// Indexed by the library's own texture format number; ProbeFormats writes entries 0 to 18 and 24
// to 50, and 19 to 23 stay DXGI_FORMAT_UNKNOWN.
DXGI_FORMAT TextureFormatTable[D3D11TextureFormatCount] = {};
// Rows for 16, 24 and 32 bit depth, in that order, filled by ProbeDepthFormats. A depth the device
// lacks repeats the row before it.
D3D11DepthFormatRow DepthFormatTable[3] = {};
// The adapter's description, cut to 127 characters plus the terminator by SetupD3D11Device.
char16_t D3D11DeviceName[128] = {};
char16_t GraphicsApiName[32] = {};
// Made by CreateSimpleTransferStates and emptied by ReleaseSimpleTransferStates; a null member
// means that state still has to be made.
D3D11SimpleTransferStates D3D11Transfer = {};

namespace {

// Both handles are null while the library is not loaded, which is what the Free functions and the
// factory and device creation test before using them.
HMODULE d3d11Module = nullptr;
HMODULE dxgiModule = nullptr;

using CreateDeviceProc = HRESULT (*)(IDXGIAdapter*, D3D_DRIVER_TYPE, void*, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                     UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**);
using CreateFactoryProc = HRESULT (*)(const IID&, void**);
using CreateFactory2Proc = HRESULT (*)(UINT, const IID&, void**);

// Takes the pointer by reference so that the caller's own variable is cleared. A second call on
// the same variable then does nothing, which lets the failure paths and the teardown overlap
// freely.
template <class T>
void ReleaseAndNull(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// While no screen size has been set (0 or less) the two give 640 and 480, so the default viewport
// in G_D3D11_SetDefaultDeviceState always has an area.
int ScreenW() { return GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640; }
int ScreenH() { return GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480; }

// ---- Format names.
struct FormatName {
    // The value compared by GetDXGIFormatName, which takes the first row that matches.
    DXGI_FORMAT format;
    const char16_t* name;
};
// Holds the formats the probes below may choose. A format added to a probe needs a row here too,
// or its log line shows no name.
const FormatName formatNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, u"DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, u"DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, u"DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, u"DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT(99), u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

// The plain mask asks only that the format works as a 2D texture; the drawable one asks in
// addition that it can be bound as a render target.
constexpr UINT PlainSupport = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr UINT DrawableSupport = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

// True only when the query succeeds and each bit of the mask is present. A format that has the
// texture bit but not the render target bit passes PlainSupport and fails DrawableSupport. The
// device must exist by now, so the probes run after CreateD3D11Device.
bool Usable(DXGI_FORMAT format, UINT mask) {
    UINT support = 0;
    return D3D11_CheckFormatSupport(format, &support) == S_OK && (support & mask) == mask;
}

// A row of candidates: the first usable one, logged with the row's text, or
// 0 with the row's "none" text.
struct CandidateRow {
    // The entry of TextureFormatTable that the row fills. It also selects the test: from 35 up the
    // format has to be drawable.
    int index;
    // Has one %s, which receives the chosen format's name.
    const char16_t* text;
    // Logged without an argument, so it must not contain a placeholder.
    const char16_t* none;
    // In order of preference. Places left out of a row are zero, which is DXGI_FORMAT_UNKNOWN, and
    // ProbeFormats skips them.
    DXGI_FORMAT candidates[4];
};
// Short names to keep the rows below on one line each. Where a narrow format is missing, the rows
// go on to wider ones: a one-channel 8 bit request tries R8, then RG8, then RGBA8.
constexpr DXGI_FORMAT RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM, RGBA16 = DXGI_FORMAT_R16G16B16A16_UNORM,
                      RGBA16F = DXGI_FORMAT_R16G16B16A16_FLOAT, RGBA32F = DXGI_FORMAT_R32G32B32A32_FLOAT,
                      RG8 = DXGI_FORMAT_R8G8_UNORM, RG16 = DXGI_FORMAT_R16G16_UNORM, RG16F = DXGI_FORMAT_R16G16_FLOAT,
                      RG32F = DXGI_FORMAT_R32G32_FLOAT, R8 = DXGI_FORMAT_R8_UNORM, R16 = DXGI_FORMAT_R16_UNORM,
                      R16F = DXGI_FORMAT_R16_FLOAT, R32F = DXGI_FORMAT_R32_FLOAT, NONE = DXGI_FORMAT_UNKNOWN;
// clang-format off
const CandidateRow candidateRows[] = {
    {24, u"ABGR 整数 16 ビット型カラーフォーマットは %s です", u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした", {RGBA16}},
    {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした", {RGBA16F}},
    {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした", {RGBA32F, RGBA16F}},
    {27, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした", {R8, RG8, RGBA8}},
    {28, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした", {R16, RG16, RGBA16}},
    {29, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした", {R16F, RG16F, RGBA16F, RGBA32F}},
    {30, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした", {R32F, RG32F, RGBA32F, RGBA16F}},
    {31, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした", {RG8, RGBA8}},
    {32, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした", {RG16, RGBA16}},
    {33, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした", {RG16F, RGBA16F, RGBA32F}},
    {34, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした", {RG32F, RGBA32F, RGBA16F}},
    {35, u"描画用 16bit カラーフォーマットは %s です", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした", {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, RGBA8}},
    {36, u"描画用 32bit カラーフォーマットは %s です", u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした", {DXGI_FORMAT_B8G8R8X8_UNORM, RGBA8}},
    {37, u"描画用アルファ付き 32bit カラーフォーマットは %s です", u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした", {RGBA8}},
    {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした", {RGBA16}},
    {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした", {RGBA16F}},
    {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした", {RGBA32F, RGBA16F}},
    {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした", {R8, RG8, RGBA8}},
    {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした", {R16, RG16, RGBA16}},
    {43, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした", {R16F, RG16F, RGBA16F, RGBA32F}},
    {44, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした", {R32F, RG32F, RGBA32F, RGBA16F}},
    {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした", {RG8, RGBA8}},
    {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした", {RG16, RGBA16}},
    {47, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした", {RG16F, RGBA16F, RGBA32F}},
    {48, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした", {RG32F, RGBA32F, RGBA16F}},
};
// clang-format on

// The first usable of the candidates (none: the fallback), logged with the text.
DXGI_FORMAT Pick(const char16_t* text, std::initializer_list<DXGI_FORMAT> candidates, DXGI_FORMAT fallback) {
    // The fallback is taken as it is, without a support test, and the log line names it just as it
    // would a tested candidate.
    DXGI_FORMAT chosen = fallback;
    for (DXGI_FORMAT f : candidates)
        if (Usable(f, PlainSupport)) {
            chosen = f;
            break;
        }
    LogFormatWide(text, GetDXGIFormatName(chosen));
    return chosen;
}

// The block-compressed rows: " <name> です", or "使えません" and the fallback.
DXGI_FORMAT PickCompressed(const char16_t* text, DXGI_FORMAT format, DXGI_FORMAT fallback) {
    // Differs from Pick in that the log says outright that the format cannot be used, while the
    // fallback is returned without being named there.
    if (Usable(format, PlainSupport)) {
        // Room for the leading space, the name and the tail. The copy stops at index 55, the tail
        // adds 3 characters up to index 58, and the terminator goes there, inside the 64. The
        // longest name in the table, 26 characters, ends well before the cut.
        char16_t line[64] = u" ";
        const char16_t* name = GetDXGIFormatName(format);
        size_t n = 1;
        for (; *name != 0 && n < 55; ++name) line[n++] = *name;
        for (const char16_t* tail = u" です"; *tail != 0; ++tail) line[n++] = *tail;
        line[n] = 0;
        LogFormatWide(text, line);
        return format;
    }
    LogFormatWide(text, u"使えません");
    return fallback;
}

// Fills TextureFormatTable from what the device reports. The order of the lines matters, because
// later entries use earlier ones as their fallback: 7 uses 6, 12 uses 10, and 13 to 18 use 9.
void ProbeFormats() {
    DXGI_FORMAT* t = TextureFormatTable;
    // Clears the results of an earlier device first, so that entries no line below writes do not
    // keep an old format.
    for (int i = 0; i < D3D11TextureFormatCount; ++i) t[i] = DXGI_FORMAT_UNKNOWN;
    // The first six entries are the screen's format and are set without a support query.
    for (int i = 0; i <= 5; ++i) t[i] = RGBA8;
    LogFormatWide(u"画面のフォーマットは %s です", GetDXGIFormatName(RGBA8));
    t[6] = Pick(u"16bit カラーフォーマットは %s です", {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, RGBA8);
    // Falls back to the 16 bit choice just made: with no B8G8R8X8 and no B5G6R5, but B5G5R5A1
    // present, both entries 6 and 7 become B5G5R5A1.
    t[7] = Pick(u"32bit カラーフォーマットは %s です", {DXGI_FORMAT_B8G8R8X8_UNORM}, t[6]);
    t[8] = Pick(u"アルファ付き 16bit カラーフォーマットは %s です", {DXGI_FORMAT_B4G4R4A4_UNORM}, RGBA8);
    t[9] = RGBA8;
    LogFormatWide(u"アルファ付き 32bit カラーフォーマットは %s です", GetDXGIFormatName(t[9]));
    t[10] = Pick(u"アルファテスト用 16bit カラーフォーマットは %s です", {DXGI_FORMAT_B5G5R5A1_UNORM}, RGBA8);
    t[11] = RGBA8;
    LogFormatWide(u"アルファテスト用 32bit カラーフォーマットは %s です", GetDXGIFormatName(t[11]));
    // BC1 falls back to the alpha test format in entry 10, while the other compressed formats fall
    // back to the 32 bit alpha format in entry 9.
    t[12] = PickCompressed(u"ＤＸＴ１テクスチャフォーマットは%s", DXGI_FORMAT_BC1_UNORM, t[10]);
    // DXGI has no separate formats for DXT2 and DXT4, so both are logged as unusable without a
    // query and given the uncompressed alpha format.
    LogWideText(u"ＤＸＴ２テクスチャフォーマットは使えません\n");
    t[13] = t[9];
    t[14] = PickCompressed(u"ＤＸＴ３テクスチャフォーマットは%s", DXGI_FORMAT_BC2_UNORM, t[9]);
    LogWideText(u"ＤＸＴ４テクスチャフォーマットは使えません\n");
    t[15] = t[9];
    t[16] = PickCompressed(u"ＤＸＴ５テクスチャフォーマットは%s", DXGI_FORMAT_BC3_UNORM, t[9]);
    t[17] = PickCompressed(u"BC7_UNORM テクスチャフォーマットは%s", DXGI_FORMAT_BC7_UNORM, t[9]);
    // The cast is the same one the name table uses for its BC7 sRGB row, so GetDXGIFormatName
    // finds the text for it.
    t[18] = PickCompressed(u"BC7_UNORM_SRGB テクスチャフォーマットは%s", DXGI_FORMAT(99), t[9]);
    for (const CandidateRow& row : candidateRows) {
        // Rows 24 to 34 are for textures that are only read; rows 35 to 48 are drawn to, so the
        // same candidate may pass in the first group and fail in the second.
        const UINT mask = row.index >= 35 ? DrawableSupport : PlainSupport;
        // These rows have no fallback. With no usable candidate the entry stays
        // DXGI_FORMAT_UNKNOWN, and whoever reads the table has to expect that.
        DXGI_FORMAT chosen = NONE;
        for (DXGI_FORMAT f : row.candidates)
            if (f != NONE && Usable(f, mask)) {
                chosen = f;
                break;
            }
        t[row.index] = chosen;
        if (chosen != NONE)
            LogFormatWide(row.text, GetDXGIFormatName(chosen));
        else
            LogFormatWide(row.none);
    }
    // Copies one of the two drawable entries by the screen's colour depth, so it has to come after
    // the loop that fills 35 and 36. A depth other than 32 takes the 16 bit entry.
    t[49] = GraphicsSystem.colourDepth == 32 ? t[36] : t[35];
    t[50] = R8;
}

// Fills the three rows from shallow to deep so that each missing depth can copy the row before it.
// On a device without D24S8 and D32 all three rows end up as D16.
void ProbeDepthFormats() {
    D3D11DepthFormatRow* d = DepthFormatTable;
    d[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    LogFormatWide(u"16bit Zバッファフォーマットは %s です", u"DXGI_FORMAT_D16_UNORM");
    // Follows whatever row 1 ends up holding, because the 32 bit log line below needs the same
    // name when row 2 copies row 1.
    const char16_t* name24 = u"DXGI_FORMAT_D16_UNORM";
    if (Usable(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
        // The first format is typeless so that one texture can carry two views: the second format
        // reads the depth in a shader, and the third binds it as a depth buffer with stencil.
        d[1] = {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT};
        name24 = u"DXGI_FORMAT_D24_UNORM_S8_UINT";
    } else {
        d[1] = d[0];
    }
    LogFormatWide(u"24bit Zバッファフォーマットは %s です", name24);
    if (Usable(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)) {
        // The same arrangement with 32 bits: typeless storage, a float format for reading and a
        // depth format for binding. This row has no stencil bits, unlike the 24 bit one.
        d[2] = {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT};
        LogFormatWide(u"32bit Zバッファフォーマットは %s です", u"DXGI_FORMAT_D32_FLOAT");
    } else {
        // Copies the result of the 24 bit test, which may itself be the 16 bit row.
        d[2] = d[1];
        LogFormatWide(u"32bit Zバッファフォーマットは %s です", name24);
    }
}

// Fixed values instead of queries. CreateD3D11Device accepts no feature level below 11_0, and that
// level already guarantees 16384 texels per side and 8 render targets. SetupD3D11Device logs these
// fields, so the call has to come before those lines.
void WriteCapabilities() {
    GraphicsSystemState& g = GraphicsSystem;
    // Set together with D3D11VertexColorBgra so that the common code and the Direct3D 11 code
    // agree on the byte order of vertex colours.
    g.vertexColourBgra = 1;
    D3D11VertexColorBgra = 1;
    g.halfPixelFree = 1;
    g.maxTextureWidth = g.maxTextureHeight = 16384;
    g.maxTextureSize = 16384;
    g.renderTargetCount = 8;
    g.maxPrimitiveCount = 0x7FFFFFFF;
    // The highest index a 16 bit index buffer can hold.
    g.maxVertexIndex = 0xFFFF;
    g.pow2TexturesRequired = 0;
    g.squareTexturesRequired = 0;
    g.nonPow2Conditional = 1;
    g.graphSourceUsable = 1;
    g.subtractCapable = 1;
    g.separateAlphaBlend = 1;
}

// Starts from the table whose entries do nothing and replaces those that Direct3D 11 serves, so an
// entry not assigned here keeps its do-nothing function. Where the signatures match, the address
// is stored directly; a lambda stands where the common signature has parameters that the function
// here does not take. These lambdas capture nothing and therefore hold no state.
GraphicsBackEndSide MakeD3D11Side() {
    GraphicsBackEndSide side = MakeDoNothingBackEndSide();
    side.SetFrontScreenPresentOnBackEnd = &G_D3D11_SetFrontScreenPresent;
    side.InitializeDeviceOnBackEnd = &G_D3D11_SetDefaultDeviceState;
    side.InitDeviceStateOnBackEnd = &G_D3D11_InitDeviceState;
    side.TerminateDeviceOnBackEnd = &G_D3D11_TerminateDevice;
    side.HasGraphicsDeviceOnBackEnd = &D3D11_HasDevice;
    side.GetShaderModelLevelOnBackEnd = &G_D3D11_GetShaderModelLevel;
    side.ReleaseDeviceObjectsOnBackEnd = &G_D3D11_ReleaseDeviceObjects;
    side.RebuildDeviceOnBackEnd = &G_D3D11_RebuildDevice;
    side.PrepareSubBackBufferOnBackEnd = [](int) { return G_D3D11_PrepareSubBackBuffer(); };
    side.ClearDrawTargetOnBackEnd = &G_D3D11_ClearDrawTarget;
    // The mask screen.
    side.StashMaskScreenOnBackEnd = &G_D3D11_StashMaskScreen;
    side.CreateMaskScreenOnBackEnd = &G_D3D11_CreateMaskScreen;
    side.FinishMaskScreenResizeOnBackEnd = &G_D3D11_FinishMaskScreenResize;
    side.ComposeMaskedDrawOnBackEnd = &G_D3D11_ComposeMaskedDraw;
    side.PrepareMaskedDrawOnBackEnd = &G_D3D11_PrepareMaskedDraw;
    side.FillMaskScreenOnBackEnd = &G_D3D11_FillMaskScreen;
    side.ReleaseMaskScreenOnBackEnd = &G_D3D11_ReleaseMaskScreen;
    side.SelectMaskScreenTargetOnBackEnd = &G_D3D11_SelectMaskScreenTarget;
    side.UpdateMaskImageOnBackEnd = &G_D3D11_UpdateMaskImage;
    // The int the caller passes is dropped, and the flush is called with the fixed pair -1 and
    // null.
    side.FlushPendingVertices = [](int) { return FlushD3D11Vertices(-1, nullptr); };
    // Buffers, shaders, lights, fog, matrices and shadow maps.
    side.ReleaseVertexBufferOnBackEnd = &G_D3D11_ReleaseVertexBuffer;
    // Vertex and index buffers share one update function, so a change to G_D3D11_UpdateBufferData
    // reaches both entries.
    side.UpdateVertexBufferOnBackEnd = &G_D3D11_UpdateBufferData;
    side.UpdateIndexBufferOnBackEnd = &G_D3D11_UpdateBufferData;
    side.ReleaseConstantBufferOnBackEnd = &G_D3D11_ReleaseConstantBuffer;
    // The fifth argument is dropped and 0 is passed in its place; the async pointer still goes
    // through.
    side.CreateShaderOnBackEnd = [](int handle, int kind, const void* code, int size, int, void* async) {
        return G_D3D11_CreateShader(handle, kind, code, size, 0, async);
    };
    side.ReleaseShaderOnBackEnd = &G_D3D11_ReleaseShader;
    side.ResetShaderStateOnBackEnd = [](int, int) { return G_D3D11_ResetShaderState(); };
    side.SetShadowMapParamsOnBackEnd = &G_D3D11_SetShadowMapParams;
    side.SetShadowMapMatricesOnBackEnd = &G_D3D11_SetShadowMapMatrices;
    side.ReleaseShadowMapOnBackEnd = &G_D3D11_ReleaseShadowMap;
    side.SetLightEnableOnBackEnd = &G_D3D11_SetLightEnable;
    side.SetLightStateOnBackEnd = &G_D3D11_SetLightState;
    side.SetLightingOnBackEnd = [](int flag) { return G_D3D11_State_SetLighting(flag); };
    side.SetFogEnabledOnBackEnd = &G_D3D11_SetFogEnabled;
    side.SetFogModeOnBackEnd = &G_D3D11_SetFogMode;
    side.SetFogColorOnBackEnd = &G_D3D11_SetFogColor;
    side.SetFogStartEndOnBackEnd = &G_D3D11_SetFogStartEnd;
    side.ApplyFogEnabledState = &G_D3D11_SyncFogEnable;
    side.SetTextureTransformOnBackEnd = [](int use, const Matrix4x4F* matrix, int) {
        return G_D3D11_SetTextureTransform(use, matrix);
    };
    side.SetViewMatrixOnBackEnd = &G_D3D11_SetViewMatrix;
    side.SetWorldMatrixOnBackEnd = &G_D3D11_SetWorldMatrix;
    // The Apply entries lead to the same functions as the Set entries above, so there is no
    // separate deferred path for these two matrices.
    side.ApplyViewMatrixOnBackEnd = &G_D3D11_SetViewMatrix;
    side.ApplyWorldMatrixOnBackEnd = &G_D3D11_SetWorldMatrix;
    side.ResetDrawStateOnBackEnd = &G_D3D11_ResetDrawState;
    // Graph textures and pixel transfer.
    side.CreateImageTextureOnBackEnd = &CreateD3D11Texture;
    side.ReleaseImageTextureOnBackEnd = &G_D3D11_ReleaseImageTexture;
    side.SelectTransferFormatOnBackEnd = &G_D3D11_SelectTransferFormat;
    side.TransferImageToTextureOnBackEnd = &G_D3D11_TransferImageToTexture;
    side.FillGraphOnBackEnd = &G_D3D11_FillGraph;
    // The two unnamed ints after the mip level are dropped; the source rectangle and the
    // destination point are passed on in their order. Both signatures are long runs of ints, so a
    // swapped argument would still compile.
    side.CopyRectToGraphOnBackEnd = [](GraphHandleData* dest, GraphHandleData* source, int sourceValue, int surface,
                                       int mip, int, int, int x1, int y1, int x2, int y2, int destX, int destY) {
        return G_D3D11_CopyRectToGraph(dest, source, sourceValue, surface, mip, x1, y1, x2, y2, destX, destY);
    };
    side.GetPixelOnBackEnd = &ReadPixelD3D11;
    // Three ints of the common signature are dropped, and the last parameter of
    // G_D3D11_LockBackBuffer is fixed at 0.
    side.LockBackBufferOnBackEnd = [](const RECT* rect, BASEIMAGE* out, int, GraphHandleData* graph, int surface,
                                      int mip, int, int) {
        return G_D3D11_LockBackBuffer(rect, out, graph, surface, mip, 0);
    };
    side.UnlockBackBufferOnBackEnd = &G_D3D11_UnlockBackBuffer;
    // Image draws.
    side.DrawGraphOnBackEnd = &DrawGraphD3D11Dispatch;
    side.DrawGraphStretchedOnBackEnd = &DrawGraphStretchedD3D11Dispatch;
    side.DrawGraphRotatedOnBackEnd = &DrawRotatedGraphD3D11Dispatch;
    side.DrawGraphRotatedFastOnBackEnd = &DrawRotatedGraphFastD3D11Dispatch;
    side.DrawGraphQuadOnBackEnd = &DrawGraphQuadD3D11Dispatch;
    // Shapes.
    side.DrawFillBoxOnBackEnd = &G_D3D11_DrawFillBox;
    side.DrawBoxOutlineOnBackEnd = &G_D3D11_DrawBoxOutline;
    side.DrawLineOnBackEnd = &G_D3D11_DrawLine;
    side.DrawTriangleOnBackEnd = &G_D3D11_DrawTriangle;
    side.DrawGraphQuadFOnBackEnd = &G_D3D11_DrawQuadrangle;
    side.DrawCircleOnBackEnd = &G_D3D11_DrawCircle;
    side.DrawThickCircleOnBackEnd = &G_D3D11_DrawCircleThickness;
    side.DrawOvalOnBackEnd = &G_D3D11_DrawOval;
    side.DrawThickOvalOnBackEnd = &G_D3D11_DrawThickOval;
    // The last four ints are ignored and replaced by zeros.
    side.DrawVertexList2DOnBackEnd = [](const void* vertices, int count, int primitive, GraphHandleData* graph,
                                        int transparent, int, int, int, int) {
        return G_D3D11_DrawVertexList2D(vertices, count, primitive, graph, transparent, 0, 0, 0, 0);
    };
    side.DrawGraphPolygonOnBackEnd = &G_D3D11_DrawGraphPolygon;
    // The draw state the preparation reads.
    side.SetSamplingModeOnBackEnd = [](int mode) { return G_D3D11_State_SetDrawMode(mode); };
    side.SetBlendImageOnBackEnd = &G_D3D11_SetBlendImage;
    side.UpdateBlendStateOnBackEnd = &G_D3D11_UpdateBlendState;
    side.SetAddedDrawColorOnBackEnd = &G_D3D11_SetAddedDrawColor;
    // Where drawing goes.
    side.SetViewportOnBackEnd = [](int, int, int, int) { return G_D3D11_SetViewport(); };
    side.ApplyProjectionOnBackEnd = &G_D3D11_ApplyProjection;
    side.SetDrawTargetOnBackEnd = &G_D3D11_SetDrawTarget;
    side.SetRenderTargetOnBackEnd = &G_D3D11_SetRenderTarget;
    // Passes null for the depth buffer argument, as the common entry has no parameter for it.
    side.SetTargetDepthBufferOnBackEnd = []() { return G_D3D11_SetTargetDepthBufferWith(nullptr); };
    side.UpdateTargetAlphaStateOnBackEnd = &G_D3D11_UpdateTargetAlphaState;
    return side;
}

}  // namespace

// A linear search, used only for log text. It returns a string literal in every case, never null,
// which PickCompressed needs because it reads through the pointer at once.
const char16_t* GetDXGIFormatName(DXGI_FORMAT format) {
    for (const FormatName& n : formatNames)
        if (n.format == format) return n.name;
    return u"";
}

// ---- Libraries.
int LoadD3D11Dll() {
    LogWideText(u"d3d11.dll の読み込み.... ");
    d3d11Module = LoadLibraryA("d3d11.dll");
    if (d3d11Module == nullptr) {
        LogWideText(u"失敗\n");
        return -1;
    }
    LogWideText(u"成功\n");
    return 0;
}

// Clearing the handle makes a repeated call harmless. That happens in a failed start: LoadDxgiDll
// frees this library, and then G_D3D11_TerminateGraphics calls here again.
int FreeD3D11Dll() {
    if (d3d11Module != nullptr) {
        LogWideText(u"d3d11.dll の解放 1\n");
        FreeLibrary(d3d11Module);
        d3d11Module = nullptr;
    }
    return 0;
}

// Call it only after the factory, adapter and DXGI device are released, since their code lives in
// this library.
int FreeDxgiDll() {
    if (dxgiModule != nullptr) {
        LogWideText(u"dxgi.dll の解放 1\n");
        FreeLibrary(dxgiModule);
        dxgiModule = nullptr;
    }
    return 0;
}

// A missing dxgi.dll also gives d3d11.dll back.
int LoadDxgiDll() {
    LogWideText(u"dxgi.dll の読み込み.... ");
    dxgiModule = LoadLibraryA("dxgi.dll");
    if (dxgiModule == nullptr) {
        LogWideText(u"失敗\n");
        FreeD3D11Dll();
        return -1;
    }
    LogWideText(u"成功\n");
    return 0;
}

// ---- Factory and device.
int ReleaseDXGIFactory() {
    ReleaseAndNull(GD3D11.Factory);
    GD3D11.Factory1 = nullptr;
    GD3D11.Factory2 = nullptr;
    return 0;
}

// One route to the factory: find the entry point, then make the factory of
// type T through it; each step logs its line and its outcome.
template <class T, class Proc, class Make>
T* TryFactoryRoute(const char* name, const char16_t* findLine, const char16_t* makeLine, Make make) {
    // Expects dxgiModule to be loaded. Both a missing entry point and a failed creation give null,
    // so the caller can simply try the next older route. On success the caller owns the single
    // reference.
    LogWideText(findLine);
    const auto proc = reinterpret_cast<Proc>(GetProcAddress(dxgiModule, name));
    if (proc == nullptr) {
        LogWideText(u"失敗\n");
        return nullptr;
    }
    LogWideText(u"成功\n");
    LogWideText(makeLine);
    T* made = nullptr;
    // Both the result code and the pointer are checked, so a returned pointer can be used without
    // further tests.
    const bool ok = make(proc, reinterpret_cast<void**>(&made)) == S_OK && made != nullptr;
    LogWideText(ok ? u"成功\n" : u"失敗\n");
    return ok ? made : nullptr;
}

// Tries the newest interface first and stops at the first that works. Factory is set on every
// successful route, so common calls go through it. Factory2 is set only by the first route and
// Factory1 only by the second; after the first route Factory1 is null, and code testing for
// features must not read that as an old system.
int CreateDXGIFactoryByName() {
    ReleaseDXGIFactory();
    if (dxgiModule == nullptr) return -1;
    if (auto* f = TryFactoryRoute<IDXGIFactory2, CreateFactory2Proc>(
            "CreateDXGIFactory2", u"API CreateDXGIFactory2 のアドレスを取得します.... ",
            u"IDXGIFactory2 を作成します.... ",
            [](CreateFactory2Proc proc, void** out) { return proc(0, IID_IDXGIFactory2, out); })) {
        GD3D11.Factory = f;
        GD3D11.Factory2 = f;
        return 0;
    }
    if (auto* f = TryFactoryRoute<IDXGIFactory1, CreateFactoryProc>(
            "CreateDXGIFactory1", u"API CreateDXGIFactory1 のアドレスを取得します.... ",
            u"IDXGIFactory1 を作成します.... ",
            [](CreateFactoryProc proc, void** out) { return proc(IID_IDXGIFactory1, out); })) {
        GD3D11.Factory = f;
        GD3D11.Factory1 = f;
        return 0;
    }
    if (auto* f = TryFactoryRoute<IDXGIFactory, CreateFactoryProc>(
            "CreateDXGIFactory", u"API CreateDXGIFactory のアドレスを取得します.... ",
            u"IDXGIFactory を作成します.... ",
            [](CreateFactoryProc proc, void** out) { return proc(IID_IDXGIFactory, out); })) {
        GD3D11.Factory = f;
        return 0;
    }
    return -1;
}

// Lets go of the device objects in the order context, DXGI device, device, adapter, factory.
// Members that are null are skipped, so it also serves as the clean start of SetupD3D11Device and
// after a failure at any step. Objects made from the device should be released before this.
int ReleaseD3D11Core() {
    if (GD3D11.Context != nullptr) {
        // Direct3D 11 puts off destroying objects until the queued commands are done; the flush
        // sends off what is still queued before the context goes.
        GD3D11.Context->Flush();
        GD3D11.Context->Release();
        GD3D11.Context = nullptr;
    }
    ReleaseAndNull(GD3D11.DxgiDevice);
    ReleaseAndNull(GD3D11.Device);
    ReleaseAndNull(GD3D11.Adapter);
    ReleaseDXGIFactory();
    return 0;
}

// Needs d3d11.dll loaded and the factory made. Returns 0 with adapter, device and context set, or
// -1 with all of them released again; the factory is left for the caller in both cases.
int CreateD3D11Device() {
    if (d3d11Module == nullptr) return -1;
    if (IsWindowedMode()) SetDesktopComposition(1);
    LogWideText(u"API D3D11CreateDevice のアドレスを取得します.... ");
    auto create = reinterpret_cast<CreateDeviceProc>(GetProcAddress(d3d11Module, "D3D11CreateDevice"));
    if (create == nullptr) {
        LogWideText(u"失敗\n");
        return -1;
    }
    LogWideText(u"成功\n");
    // Closes the log line that is open at the moment of failure and releases whatever had been
    // made by then. ReleaseAndNull skips the members not reached yet.
    auto fail = [] {
        LogWideText(u"失敗\n");
        ReleaseAndNull(GD3D11.Context);
        ReleaseAndNull(GD3D11.Device);
        ReleaseAndNull(GD3D11.Adapter);
        ReleaseAndNull(GD3D11.DxgiDevice);
        return -1;
    };
    LogWideText(u"IDXGIAdapter を取得します.... ");
    // Takes adapter 0, the first one DXGI lists.
    if (GD3D11.Factory == nullptr || GD3D11.Factory->EnumAdapters(0, &GD3D11.Adapter) != S_OK) return fail();
    LogWideText(u"成功\n");
    LogWideText(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
    // In order of preference: 11_1 where the adapter has it, else 11_0. The level obtained is kept
    // in GD3D11.FeatureLevel and logged later.
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    LogWideText(u"ID3D11Device オブジェクトを取得します.... ");
    // Direct3D requires the driver type UNKNOWN when an adapter is given; HARDWARE together with
    // an adapter is refused. The single-threaded flag switches off the runtime's locking, so calls
    // on this device have to come from one thread at a time.
    if (create(GD3D11.Adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
               D3D11_SDK_VERSION, &GD3D11.Device, &GD3D11.FeatureLevel, &GD3D11.Context) != S_OK)
        return fail();
    LogWideText(u"成功\n");
    LogWideText(u"IDXGIDevice1 を取得します.... ");
    // This interface is wanted only for the frame latency setting, so its absence is logged and
    // the start goes on with DxgiDevice null.
    if (GD3D11.Device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&GD3D11.DxgiDevice)) == S_OK &&
        GD3D11.DxgiDevice != nullptr) {
        LogWideText(u"成功\n");
        // Allows one frame to wait for the display instead of the default three, which shortens
        // the time from input to picture.
        GD3D11.DxgiDevice->SetMaximumFrameLatency(1);
        LogWideText(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    } else {
        GD3D11.DxgiDevice = nullptr;
        LogWideText(u"失敗\n");
    }
    return 0;
}

// Builds from the factory up to the format tables, and each step uses the one before: the factory
// gives the adapter, the adapter the device, and the device answers the format queries. On -1 the
// objects made so far remain; G_D3D11_SetupGraphics then clears them through its failure path.
int SetupD3D11Device() {
    ReleaseD3D11Core();
    if (CreateDXGIFactoryByName() != 0) return -1;
    G_D3D11_EnumerateAdapters();
    if (CreateD3D11Device() != 0) return -1;
    // The first output window added is the main one, hence the index 0 below. A negative result
    // means failure here; other values are accepted.
    if (AddOutputWindow(GetOutputWindowHandle(), 1) < 0) return -1;
    MainOutputIndex = 0;
    // In full screen the origin is that of the chosen display, which need not be (0, 0) with
    // several displays: one to the right of a 1920 wide primary display begins at x = 1920. If the
    // query fails, the old origin is kept.
    if (!IsWindowedMode()) {
        DisplayInfo info;
        if (GetDisplayInfo(GetChosenDisplayIndex(), &info)) {
            Screen.originX = info.Bounds.left;
            Screen.originY = info.Bounds.top;
        }
    }
    WriteCapabilities();
    const char16_t* description = D3D11Adapters.count > 0 ? D3D11Adapters.adapters[0].desc.Description : u"";
    LogFormatWide(u"Graphics Device:%s", description);
    size_t n = 0;
    // Stops at 127 so that the terminator always fits into the 128 characters.
    for (; description[n] != 0 && n < 127; ++n) D3D11DeviceName[n] = description[n];
    D3D11DeviceName[n] = 0;
    ProbeFormats();
    ProbeDepthFormats();
    LogFormatWide(u"使用する機能レベル:%s", GD3D11.FeatureLevel == D3D_FEATURE_LEVEL_11_1 ? u"D3D_FEATURE_LEVEL_11_1"
                                                                                            : u"D3D_FEATURE_LEVEL_11_0");
    LogFormatWide(u"同時にレンダリングできるバッファの数:%d", GraphicsSystem.renderTargetCount);
    LogFormatWide(u"最大テクスチャサイズ　幅:%d 高さ:%d", GraphicsSystem.maxTextureWidth, GraphicsSystem.maxTextureHeight);
    // The result is not used. The call makes the static table of records get built during start-up
    // instead of at the first lookup.
    GetD3D11FormatColorRecord(DXGI_FORMAT_R8G8B8A8_UNORM);
    return 0;
}

// Returns a pointer into a static table that is built once and stays valid for the whole run, or
// null for a format without a row, such as the compressed and depth formats. Callers must check
// for null.
const ColorFormatRecord* GetD3D11FormatColorRecord(DXGI_FORMAT format) {
    static ColorFormatRecord records[17];
    static bool built = false;
    if (!built) {
        // Records 0 to 10 have no channel masks and are described by total bits, channel count,
        // bits per channel and a float flag. Record 0 is 128 bits because it has 4 channels of 32;
        // record 6 is 16 bits from 2 channels of 8.
        InitColorFormat(&records[0], 128, 0, 0, 0, 0, 4, 32, 1);
        InitColorFormat(&records[1], 64, 0, 0, 0, 0, 4, 16, 1);
        InitColorFormat(&records[2], 64, 0, 0, 0, 0, 4, 16, 0);
        InitColorFormat(&records[3], 64, 0, 0, 0, 0, 2, 32, 1);
        InitColorFormat(&records[4], 32, 0, 0, 0, 0, 2, 16, 1);
        InitColorFormat(&records[5], 32, 0, 0, 0, 0, 2, 16, 0);
        InitColorFormat(&records[6], 16, 0, 0, 0, 0, 2, 8, 0);
        InitColorFormat(&records[7], 32, 0, 0, 0, 0, 1, 32, 1);
        InitColorFormat(&records[8], 16, 0, 0, 0, 0, 1, 16, 1);
        InitColorFormat(&records[9], 16, 0, 0, 0, 0, 1, 16, 0);
        InitColorFormat(&records[10], 8, 0, 0, 0, 0, 1, 8, 0);
        // From here on the records carry masks for red, green, blue and alpha. For B5G6R5 these
        // are 0xF800, 0x07E0 and 0x001F, 5 + 6 + 5 bits that together fill 0xFFFF. B8G8R8X8
        // differs from B8G8R8A8 only in its alpha mask of 0.
        InitColorFormat(&records[11], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0);
        InitColorFormat(&records[12], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0);
        InitColorFormat(&records[13], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0);
        InitColorFormat(&records[14], 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0);
        InitColorFormat(&records[15], 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0);
        InitColorFormat(&records[16], 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0);
        built = true;
    }
    // The indices repeat the order of the block above, so a record inserted in the middle shifts
    // every case after it.
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT: return &records[0];
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return &records[1];
    case DXGI_FORMAT_R16G16B16A16_UNORM: return &records[2];
    case DXGI_FORMAT_R32G32_FLOAT: return &records[3];
    case DXGI_FORMAT_R16G16_FLOAT: return &records[4];
    case DXGI_FORMAT_R16G16_UNORM: return &records[5];
    case DXGI_FORMAT_R8G8_UNORM: return &records[6];
    case DXGI_FORMAT_R32_FLOAT: return &records[7];
    case DXGI_FORMAT_R16_FLOAT: return &records[8];
    case DXGI_FORMAT_R16_UNORM: return &records[9];
    case DXGI_FORMAT_R8_UNORM: return &records[10];
    case DXGI_FORMAT_R8G8B8A8_UNORM: return &records[11];
    case DXGI_FORMAT_B8G8R8A8_UNORM: return &records[12];
    case DXGI_FORMAT_B8G8R8X8_UNORM: return &records[13];
    case DXGI_FORMAT_B5G6R5_UNORM: return &records[14];
    case DXGI_FORMAT_B5G5R5A1_UNORM: return &records[15];
    case DXGI_FORMAT_B4G4R4A4_UNORM: return &records[16];
    default: return nullptr;
    }
}

// ---- Simple-transfer states.
int CreateSimpleTransferStates() {
    LogWideText(u"画像の単純転送処理の初期化... ");
    D3D11SimpleTransferStates& t = D3D11Transfer;
    auto fail = [](const char16_t* message) {
        LogWideText(message);
        return -1;
    };
    D3D11_BLEND_DESC blend = {};
    for (auto& target : blend.RenderTarget) {
        // Source times one plus destination times zero is a plain copy, even though blending is
        // switched on.
        target.BlendEnable = TRUE;
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ZERO;
        target.BlendOp = D3D11_BLEND_OP_ADD;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        target.RenderTargetWriteMask = 15;
    }
    if (t.blend == nullptr && D3D11_CreateBlendState(&blend, &t.blend) != S_OK)
        return fail(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
    // Only target 0 is changed: IndependentBlendEnable is zero from the cleared description, so
    // Direct3D applies target 0 to all targets. The alpha channel uses the same factors as the
    // colour, so a source alpha of 0.5 over a destination alpha of 1 gives 0.5 * 0.5 + 1 * 0.5 =
    // 0.75.
    blend.RenderTarget[0].SrcBlend = blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_SRC_ALPHA;
    blend.RenderTarget[0].DestBlend = blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    if (t.alphaBlend == nullptr && D3D11_CreateBlendState(&blend, &t.alphaBlend) != S_OK)
        return fail(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxAnisotropy = 16;
    sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    // The full range keeps every mip level reachable. With the zeroes of the cleared description,
    // sampling would be held at the top level.
    sampler.MinLOD = -FLT_MAX;
    sampler.MaxLOD = FLT_MAX;
    if (t.point == nullptr && D3D11_CreateSamplerState(&sampler, &t.point) != S_OK)
        return fail(u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    if (t.linear == nullptr && D3D11_CreateSamplerState(&sampler, &t.linear) != S_OK)
        return fail(u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    // Back to point sampling, because the description still holds the linear filter of the state
    // before.
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    if (t.pointWrap == nullptr && D3D11_CreateSamplerState(&sampler, &t.pointWrap) != S_OK)
        return fail(u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n");
    D3D11_RASTERIZER_DESC rasterizer = {};
    rasterizer.FillMode = D3D11_FILL_SOLID;
    // With FrontCounterClockwise left at zero, counter-clockwise triangles are culled, so transfer
    // geometry has to be wound clockwise on the screen.
    rasterizer.CullMode = D3D11_CULL_BACK;
    rasterizer.DepthClipEnable = TRUE;
    if (t.rasterizer == nullptr && D3D11_CreateRasterizerState(&rasterizer, &t.rasterizer) != S_OK)
        return fail(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
    // Depth is neither tested nor written, so a transfer covers its area whatever the depth buffer
    // holds. The stencil test is off as well, as StencilEnable stays zero.
    D3D11_DEPTH_STENCIL_DESC depth = {};
    depth.DepthEnable = FALSE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    depth.StencilReadMask = depth.StencilWriteMask = 0xFF;
    for (D3D11_DEPTH_STENCILOP_DESC* face : {&depth.FrontFace, &depth.BackFace}) {
        face->StencilFailOp = face->StencilDepthFailOp = face->StencilPassOp = 1u;
        face->StencilFunc = D3D11_COMPARISON_ALWAYS;
    }
    if (t.depthStencil == nullptr && D3D11_CreateDepthStencilState(&depth, &t.depthStencil) != S_OK)
        return fail(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
    LogWideText(u"成功\n");
    return 0;
}

// Needs the device still alive. Clearing the whole structure at the end matters, because
// CreateSimpleTransferStates skips members that are not null and would otherwise keep using
// released states after a restart.
int ReleaseSimpleTransferStates() {
    D3D11SimpleTransferStates& t = D3D11Transfer;
    if (t.blend != nullptr) D3D11_ReleaseBlendState(t.blend);
    if (t.alphaBlend != nullptr) D3D11_ReleaseBlendState(t.alphaBlend);
    if (t.point != nullptr) D3D11_ReleaseSamplerState(t.point);
    if (t.linear != nullptr) D3D11_ReleaseSamplerState(t.linear);
    if (t.pointWrap != nullptr) D3D11_ReleaseSamplerState(t.pointWrap);
    if (t.rasterizer != nullptr) D3D11_ReleaseRasterizerState(t.rasterizer);
    if (t.depthStencil != nullptr) D3D11_ReleaseDepthStencilState(t.depthStencil);
    t = {};
    return 0;
}

// ---- Start-up.
int G_D3D11_Initialize() {
    if (G_D3D11_SetupGraphics() != 0) return -1;
    return 0;
}

// The whole start-up in dependency order. deviceReady is 0 throughout and becomes 1 only after the
// last step that can fail. Each failure runs the complete teardown, so a new step needs its
// release in G_D3D11_TerminateGraphics, written to accept the case where the step was never
// reached.
int G_D3D11_SetupGraphics() {
    GraphicsSystem.deviceReady = 0;
    // A failed start keeps nothing of the shader stores: the program draws
    // on without this device, and a later start unpacks them again.
    auto fail = [] {
        G_D3D11_TerminateGraphics();
        FreeAllShaderStores();
        return -1;
    };
    // Direct3D first, then DXGI: LoadDxgiDll counts on this order when it gives d3d11.dll back on
    // failure.
    if (LoadD3D11Dll() != 0) return fail();
    if (LoadDxgiDll() != 0) return fail();
    if (SetupD3D11Device() != 0) return fail();
    LogWideText(u"標準描画用の頂点バッファの作成.... ");
    if (G_D3D11_CreateStandardVertexBuffer() != 0) {
        LogWideText(u"失敗\n");
        return fail();
    }
    LogWideText(u"成功\n");
    if (CreateStandardShaders() != 0) return fail();
    if (G_D3D11_CreateConstantBuffers() != 0) return fail();
    // Comes after the shaders, since Direct3D checks an input layout against the bytecode of a
    // vertex shader.
    if (BuildStandardInputLayouts() != 0) return fail();
    G_D3D11_CreateLookupVolume();  // a failure is logged there and does not stop the start
    if (CreateSimpleTransferStates() != 0) return fail();
    if (G_D3D11_CreateScreenDepthBuffer() != 0) return fail();
    // Tried only in full screen; in a window the step is skipped and cannot fail the start.
    if (!IsWindowedMode() && G_D3D11_SetupSubBackBuffer() != 0) return fail();
    GraphicsSystem.hardwareActive = 1;
    GraphicsSystem.deviceReady = 1;
    InstallD3D11ModelSide();
    return 0;
}

// Puts the cached state and the device into the library's defaults. The descriptions are written
// first, then the setters run, and G_D3D11_State_ReapplyAll sends the whole state at the end. It
// expects the screen target and the standard buffers to exist already.
int G_D3D11_SetDefaultDeviceState() {
    D3D11DeviceStateData& S = D3D11DeviceState;
    ResetFilterShaderHandles();
    // Starts from zero, so fields not named here are off or 0. Culling is none, unlike the
    // transfer state, so both windings are drawn.
    S.rasterizerDesc = {};
    S.rasterizerDesc.FillMode = D3D11_FILL_SOLID;
    S.rasterizerDesc.CullMode = D3D11_CULL_NONE;
    S.rasterizerDesc.DepthClipEnable = TRUE;
    S.rasterizerDesc.MultisampleEnable = TRUE;
    // DepthEnable stays zero here, so depth testing is off by default; the comparison and masks
    // are only prepared for when it is switched on.
    S.depthStencilDesc = {};
    S.depthStencilDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    S.depthStencilDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    S.depthStencilDesc.StencilReadMask = S.depthStencilDesc.StencilWriteMask = 0xFF;
    for (D3D11_DEPTH_STENCILOP_DESC* face : {&S.depthStencilDesc.FrontFace, &S.depthStencilDesc.BackFace}) {
        face->StencilFailOp = face->StencilDepthFailOp = face->StencilPassOp = 1u;
        face->StencilFunc = D3D11_COMPARISON_ALWAYS;
    }
    // BlendEnable stays zero, unlike in the transfer states; the factors are filled in as a plain
    // copy.
    S.userBlendDesc = {};
    for (auto& target : S.userBlendDesc.RenderTarget) {
        target.SrcBlend = target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlend = target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOp = target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        target.RenderTargetWriteMask = 15;
    }
    for (D3D11_SAMPLER_DESC& d : S.samplerDesc) {
        d = {};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MaxAnisotropy = 16;
        d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        d.MinLOD = -FLT_MAX;
        d.MaxLOD = FLT_MAX;
    }
    // Stays 1 while the setters below run and returns to 0 just before the closing reapply; a
    // setter added to the defaults belongs between the two.
    S.applyAll = 1;
    DrawState& ds = GraphicsDrawState;
    for (int i = 0; i < 16; ++i) {
        // Only entries still at 0 get the default, so address modes chosen before this call
        // survive it.
        if (ds.addressModeU[i] == 0) ds.addressModeU[i] = 3;
        if (ds.addressModeV[i] == 0) ds.addressModeV[i] = 3;
        if (ds.addressModeW[i] == 0) ds.addressModeW[i] = 3;
    }
    G_D3D11_State_SetDrawMode(0);
    G_D3D11_State_SetMaxAnisotropy(16, -1);
    float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    G_D3D11_State_SetTextureTransform(0, identity);
    G_D3D11_State_SetLighting(1);
    // Four groups of four floats and then a single value: 20.0 lands at index 16. The last four
    // elements are not listed and are therefore 0.
    float material[17 + 4] = {0.8f, 0.8f, 0.8f, 1.0f, 0, 0, 0, 0, 0.8f, 0.8f, 0.8f, 0.0f, 0, 0, 0, 0, 20.0f};
    G_D3D11_State_SetMaterial(material);
    G_D3D11_State_SetUseVertexDiffuseColor(1);
    G_D3D11_State_SetUseVertexSpecularColor(1);
    G_D3D11_State_SetSpecularEnable(1);
    G_D3D11_State_SetFogEnable(0);
    G_D3D11_State_SetFogColor(0);
    S.fogMode = 0;
    S.fogDensity = 1.0f;
    G_D3D11_State_SetFogStartEnd(0.0f, 1.0f);
    G_D3D11_State_SetViewportRect(0, 0, float(ScreenW()), float(ScreenH()));
    G_D3D11_State_SetIgnoreColor(0);
    G_D3D11_State_SetPixelOption15(0);
    G_D3D11_State_SetPixelOption9(0);
    G_D3D11_State_SetKeepDestAlpha(0);
    // Both start as null, so nothing undefined reaches the setter below if no target is filled in.
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    GetD3D11ScreenTarget(&texture, &view);
    G_D3D11_State_SetRenderTarget(texture, view, 0);
    G_D3D11_State_SetBlendMode(0, 0);
    G_D3D11_State_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    G_D3D11_State_SetAlphaTestMode(-1, 0);
    G_D3D11_State_SetBlendTexture(nullptr, nullptr, 0, 0);
    G_D3D11_State_SetBlendTextureParam(0, -1, 0);
    BindD3D11Texture(nullptr, nullptr);
    S.useAlphaBlend = 0;
    S.alphaTest16 = 0;
    S.applyAll = 0;
    G_D3D11_State_ReapplyAll();
    S.prepareNeeded = 1;
    S.shaderChoiceDirty = 1;
    S.batchTextureKind = 1;
    S.vertexColor2D = 0xFFFFFFFF;
    S.skipDraw = 0;
    // The vertex batch starts empty; vertices still waiting from before are given up, not drawn.
    S.batchCount = 0;
    S.batchType = 0;
    // The batch buffer is kept mapped between draws so that vertices can be written straight into
    // it. One that is already mapped is left alone, because a mapped resource cannot be mapped
    // again. Discard hands out fresh memory, so the device can finish reading the old contents. If
    // mapping fails, batchMapped stays null.
    if (S.batchMapped == nullptr && S.batchBuffer != nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (D3D11_Map(S.batchBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
            S.batchMapped = S.batchWrite = static_cast<uint8_t*>(mapped.pData);
    }
    return 0;
}

// Sends the state again, clears the draw target and records the name of the interface in use.
int G_D3D11_InitDeviceState() {
    G_D3D11_State_ReapplyAll();
    ClearDrawTargetOnBackEnd(nullptr);
    const char16_t name[] = u"DirectX 11";
    // sizeof counts bytes and includes the terminator: 11 characters of 2 bytes are 22 bytes,
    // within the 32 characters of GraphicsApiName.
    std::memcpy(GraphicsApiName, name, sizeof name);
    return 0;
}

// A constant instead of a query, since both feature levels that CreateD3D11Device accepts bring
// shader model 5.
int G_D3D11_GetShaderModelLevel() { return 500; }

// ---- Shut-down.
int G_D3D11_TerminateGraphics() {
    D3D11DeviceStateData& S = D3D11DeviceState;
    // The models' device buffers go before the device that made them.
    DropModelVertexBuffers();
    G_D3D11_UnlockBackBuffer();
    G_D3D11_ReleaseMaskScreen();
    ReleaseD3D11TextureCommonBuffer();
    ReleaseSimpleTransferStates();
    G_D3D11_ReleaseSamplerStates();
    G_D3D11_ReleaseRasterizerStates();
    G_D3D11_ReleaseDepthStencilStates();
    G_D3D11_ReleaseBlendStates();
    // The bound vertex buffer may be the common one that the next line releases. Forgetting it
    // first keeps the cached pointer from outliving the buffer.
    if (S.commonVertexBuffer != nullptr && S.vertexBuffer == S.commonVertexBuffer) S.vertexBuffer = nullptr;
    G_D3D11_ReleaseCommonVertexBuffer();
    G_D3D11_ReleaseCommonIndexBuffer();
    G_D3D11_ReleaseStandardVertexBuffer();
    ReleaseStandardInputLayouts();
    ReleaseModelInputLayouts();
    ReleaseStandardShaders();
    G_D3D11_ReleaseConstantBuffers();
    // DXGI does not allow a swap chain to be released while it is in full screen, so it is
    // switched back to a window before ReleaseOutputWindow gets to it.
    if (D3D11MainFullscreenState != 0 && OutputWindows[MainOutputIndex].swapChain != nullptr)
        DXGISwapChain_SetFullscreenState(OutputWindows[MainOutputIndex].swapChain, 0, nullptr);
    D3D11MainFullscreenState = 0;
    G_D3D11_ReleaseScreenDepthBuffer();
    ReleaseSubBackBuffer();
    G_D3D11_ReleaseLookupVolume();
    for (int i = 0; i < D3D11OutputWindowCount; ++i) ReleaseOutputWindow(i);
    ReleaseD3D11Core();
    // ReleaseD3D11Core has already released the factory, so this finds null and changes nothing.
    ReleaseDXGIFactory();
    // The libraries go only after the last COM object, because Release itself runs code inside
    // them.
    FreeD3D11Dll();
    FreeDxgiDll();
    DumpD3D11ObjectCounts();
    // D3D11DeviceState outlives the device. These members only remember what was bound, so they
    // are cleared without a release; left as they are, they would point to destroyed objects when
    // the next device starts.
    for (auto*& t : S.targetTexture) t = nullptr;
    for (auto*& v : S.targetView) v = nullptr;
    S.depthTexture = nullptr;
    S.depthView = nullptr;
    for (auto*& v : S.psResources) v = nullptr;
    S.vertexShader = nullptr;
    S.pixelShader = nullptr;
    S.geometryShader = nullptr;
    S.inputLayout = nullptr;
    S.vertexBuffer = nullptr;
    S.indexBuffer = nullptr;
    for (auto*& b : S.vsConstantBuffers) b = nullptr;
    for (auto*& b : S.psConstantBuffers) b = nullptr;
    // Lights are dropped along with the device, so a later start begins with none enabled.
    std::memset(S.lights, 0, sizeof S.lights);
    std::memset(S.lightEnable, 0, sizeof S.lightEnable);
    S.highestLight = 0;
    return 0;
}

// The complete end of the back end: besides the teardown it frees the unpacked shader data and
// marks the device as gone. After it, G_D3D11_SetupGraphics can be run again from the beginning.
int G_D3D11_TerminateDevice() {
    G_D3D11_TerminateGraphics();
    FreeAllShaderStores();
    GraphicsSystem.deviceReady = 0;
    GraphicsSystem.hardwareActive = 0;
    return 0;
}

// The table is built on the first call and the same object is returned afterwards, so the
// reference stays valid. Building it only stores function addresses and needs no device.
const GraphicsBackEndSide& GetD3D11BackEndSide() {
    static const GraphicsBackEndSide side = MakeD3D11Side();
    return side;
}

}  // namespace VoDov
