// The Direct3D 9 device's creation with its fall-backs, what it can do, the
// formats chosen for it, its report in the log and the back-buffer lock test.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace VoDov {

using namespace Platform;

// G_D3D9_InitializeDevice drops the old device, makes a new one and fills D3D9Info, the shared
// record that the helpers here read and write. Order matters: the back buffer yields ScreenFormat,
// the format probes ask the adapter about that format, and the log reports and the lock test
// follow. Colour depth, screen size and device limits go to GraphicsSystem.
// G_D3D9_RestoreDeviceState is a separate entry that replays cached state onto an existing device,
// and G_D3D9_GetColorDataOfFormat maps a D3DFORMAT to a colour record, from which the lock test
// takes its bytes per pixel.
D3D9DeviceInfo D3D9Info = {};
// Nanoseconds from the last lock test: entry 0 for the direct back-buffer lock, entry 1 for the
// route through a drawable surface. -1 means no result; entry 1 is also -1 when only the second
// route failed.
int64_t D3D9LockTestTimes[2] = {-1, -1};
// Side in pixels of the square used by the last lock test that got as far as its passes; an early
// return in RunLockTest leaves the older value.
int32_t D3D9LockTestSide = 0;

namespace {

// Covers the formats that the choosers below can put in a log line through this function. Others
// give an empty string, not null, so the result can go straight to a %s. The DXT rows bring their
// own text and do not come through here.
const char16_t* FormatName(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8: return u"D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8: return u"D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5: return u"D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5: return u"D3DFMT_X1R5G5B5";
    case D3DFMT_A1R5G5B5: return u"D3DFMT_A1R5G5B5";
    case D3DFMT_A4R4G4B4: return u"D3DFMT_A4R4G4B4";
    case D3DFMT_G16R16: return u"D3DFMT_G16R16";
    case D3DFMT_A16B16G16R16: return u"D3DFMT_A16B16G16R16";
    case D3DFMT_L8: return u"D3DFMT_L8";
    case D3DFMT_A8L8: return u"D3DFMT_A8L8";
    case D3DFMT_L16: return u"D3DFMT_L16";
    case D3DFMT_R16F: return u"D3DFMT_R16F";
    case D3DFMT_G16R16F: return u"D3DFMT_G16R16F";
    case D3DFMT_A16B16G16R16F: return u"D3DFMT_A16B16G16R16F";
    case D3DFMT_R32F: return u"D3DFMT_R32F";
    case D3DFMT_G32R32F: return u"D3DFMT_G32R32F";
    case D3DFMT_A32B32G32R32F: return u"D3DFMT_A32B32G32R32F";
    case D3DFMT_D16: return u"D3DFMT_D16";
    case D3DFMT_D24X8: return u"D3DFMT_D24X8";
    case D3DFMT_D32: return u"D3DFMT_D32";
    default: return u"";
    }
}

UINT Adapter() {
    // The display-number setting, when on, names the adapter.
    return D3D9ChosenAdapter();
}

// Asks the adapter, not the device, whether a texture of this format works beside the current
// screen format, so D3D9Info.ScreenFormat must be set first. Usage 0 asks about plain sampling,
// D3DUSAGE_RENDERTARGET about drawing into it, and D3DUSAGE_QUERY_VERTEXTEXTURE about reading it
// in a vertex shader.
bool TextureUsable(D3DFORMAT format, DWORD usage) {
    return D3D9_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, D3D9Info.ScreenFormat, usage, D3DRTYPE_TEXTURE, format) ==
           S_OK;
}

// Two answers are needed: the format can be a depth surface at all, and it can be paired with a
// colour target in the screen format. A format may pass the first and still fail the second, so
// one check is not enough.
bool DepthUsable(D3DFORMAT format) {
    return D3D9_CheckDeviceFormat(Adapter(), D3DDEVTYPE_HAL, D3D9Info.ScreenFormat, D3DUSAGE_DEPTHSTENCIL,
                                  D3DRTYPE_SURFACE, format) == S_OK &&
           D3D9_CheckDepthStencilMatch(Adapter(), D3DDEVTYPE_HAL, D3D9Info.ScreenFormat, D3D9Info.ScreenFormat,
                                       format) == S_OK;
}

// One entry of the texture format table with its wishes. Candidates are in order of preference and
// the first usable one wins. Line is the log text with one %s for the name, Missing is logged when
// none fits, Fatal makes that end the whole choice, and Drawable asks for a render-target texture
// instead of a plain one.
struct FormatRow {
    int Index;
    const char16_t* Line;
    std::initializer_list<D3DFORMAT> Candidates;
    const char16_t* Missing;
    bool Fatal;
    bool Drawable;
};

// Fills one row from its candidates; false for a fatal row without one.
bool ChooseRow(const FormatRow& row, bool shortR5G5B5Name = false) {
    D3DFORMAT* table = D3D9Info.TextureFormats;
    for (D3DFORMAT f : row.Candidates) {
        // The same format can pass as a plain texture and fail as a drawable one, which is why the
        // two groups of rows are probed separately.
        if (!TextureUsable(f, row.Drawable ? D3DUSAGE_RENDERTARGET : 0)) continue;
        table[row.Index] = f;
        // The flag changes only the logged name of X1R5G5B5; the table still receives the real
        // format.
        LogFormatWide(row.Line, shortR5G5B5Name && f == D3DFMT_X1R5G5B5 ? u"D3DFMT_R5G5B5" : FormatName(f));
        return true;
    }
    // A row without a usable candidate is marked unknown rather than left with the format of an
    // earlier device, so later code can test for it.
    table[row.Index] = D3DFMT_UNKNOWN;
    LogWideText(row.Missing);
    return !row.Fatal;
}

// Entry 0 is D16 without a probe. Entry 1 tries D24X8, then D32, and ends at D16, again unprobed.
// Entry 2 starts from D32. An adapter that takes D24X8 but not D32 therefore gets D16, D24X8,
// D24X8.
void ChooseDepthFormats() {
    D3DFORMAT* depth = D3D9Info.DepthFormats;
    depth[0] = D3DFMT_D16;
    LogFormatWide(u"16bit Zバッファフォーマットは %s です", FormatName(D3DFMT_D16));
    depth[1] = DepthUsable(D3DFMT_D24X8) ? D3DFMT_D24X8 : DepthUsable(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
    LogFormatWide(u"24bit Zバッファフォーマットは %s です", FormatName(depth[1]));
    for (D3DFORMAT f : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16})
        if (DepthUsable(f)) {
            depth[2] = f;
            break;
        }
    // With none usable the entry keeps its value, and the line names it.
    LogFormatWide(u"32bit Zバッファフォーマットは %s です", FormatName(depth[2]));
}

// Fills the table in dependency order: entries 6 to 11 first, since 0 to 5, the block-compressed
// fall-backs and the closing entries copy from them. Returns -1 as soon as row 6, 8, 9, 10 or 11
// finds nothing; the other rows can miss without ending the start-up. Entries 19 to 23 are not
// written here.
int ChooseTextureFormats() {
    D3DFORMAT* t = D3D9Info.TextureFormats;
    const bool depth16 = GraphicsSystem.colourDepth == 16;
    if (!ChooseRow({6, u"16bit カラーフォーマットは %s です", {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
                    u"使用できる 16bit カラーフォーマットが見つかりませんでした\n", true, false}))
        return -1;
    // Entry 7 cannot fail: without X8R8G8B8 it takes the 16-bit format that row 6 has just
    // secured.
    if (TextureUsable(D3DFMT_X8R8G8B8, 0))
        t[7] = D3DFMT_X8R8G8B8;
    else
        t[7] = t[6];
    LogFormatWide(u"32bit カラーフォーマットは %s です", FormatName(t[7]));
    if (!ChooseRow({8, u"アルファ付き 16bit カラーフォーマットは %s です", {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
                    u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", true, false}) ||
        !ChooseRow({9, u"アルファ付き 32bit カラーフォーマットは %s です", {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
                    u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", true, false}) ||
        !ChooseRow({10, u"アルファテスト用 16bit カラーフォーマットは %s です",
                    {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
                    u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", true, false}) ||
        !ChooseRow({11, u"アルファテスト用 32bit カラーフォーマットは %s です",
                    {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
                    u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", true, false}))
        return -1;
    // The first six entries come in equal pairs that follow the screen's colour depth: plain,
    // alpha and alpha-test. At depth 16 they copy 6, 8 and 10, otherwise 7, 9 and 11.
    t[0] = t[1] = depth16 ? t[6] : t[7];
    t[2] = t[3] = depth16 ? t[8] : t[9];
    t[4] = t[5] = depth16 ? t[10] : t[11];
    // Block-compressed rows fall back to the alpha formats.
    const struct {
        int Index;
        D3DFORMAT Format;
        const char16_t* Line;
        const char16_t* Found;
        int Fallback;
    } blocks[] = {
        {12, D3DFMT_DXT1, u"ＤＸＴ１テクスチャフォーマットは%s", u"D3DFMT_DXT1 です", 10},
        {13, D3DFMT_DXT2, u"ＤＸＴ２テクスチャフォーマットは%s", u"D3DFMT_DXT2 です", 9},
        {14, D3DFMT_DXT3, u"ＤＸＴ３テクスチャフォーマットは%s", u"D3DFMT_DXT3 です", 9},
        {15, D3DFMT_DXT4, u"ＤＸＴ４テクスチャフォーマットは%s", u"D3DFMT_DXT4 です", 9},
        {16, D3DFMT_DXT5, u"ＤＸＴ５テクスチャフォーマットは%s", u"D3DFMT_DXT5 です", 9},
    };
    for (const auto& b : blocks) {
        const bool usable = TextureUsable(b.Format, 0);
        // The log says the compressed format cannot be used, yet the entry still holds a valid
        // uncompressed one, so a reader of the table needs no special case.
        t[b.Index] = usable ? b.Format : t[b.Fallback];
        LogFormatWide(b.Line, usable ? b.Found : u"使えません");
    }
    // Two more entries share the 32-bit alpha format of row 9.
    t[17] = t[18] = t[9];
    // Higher-precision formats, none of them fatal. Candidates go from the closest fit to wider
    // ones: with no R16F, row 29 takes G16R16F and then the four-channel formats, which waste
    // memory but keep the wanted channel.
    const FormatRow rows[] = {
        {24, u"ABGR 整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16},
         u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", false, false},
        {25, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16F},
         u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, false},
        {26, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, false},
        {27, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_A8R8G8B8},
         u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false, false},
        {28, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
         u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false, false},
        {29, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, false},
        {30, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, false},
        {31, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_A8R8G8B8},
         u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false, false},
        {32, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
         u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false, false},
        {33, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, false},
        {34, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, false},
    };
    for (const FormatRow& row : rows) ChooseRow(row);
    // The 16-bit drawable row prefers the layout of the screen itself. On an R5G6B5 screen the
    // order is R5G6B5, X1R5G5B5, X8R8G8B8; on other screens the first two change places.
    const bool screen565 = D3D9Info.ScreenFormat == D3DFMT_R5G6B5;
    ChooseRow({35, u"描画用 16bit カラーフォーマットは %s です",
               {screen565 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5, screen565 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5,
                D3DFMT_X8R8G8B8},
               u"使用できる描画用 16bit カラーフォーマットがありませんでした\n", false, true},
              true);
    ChooseRow({36, u"描画用 32bit カラーフォーマットは %s です", {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
               u"使用できる描画用 32bit カラーフォーマットがありませんでした\n", false, true},
              true);
    // Drawable counterparts of the plain rows, probed with D3DUSAGE_RENDERTARGET. The 8-bit and
    // 16-bit one-channel rows start from L8 and L16 here, which the plain rows do not try.
    const FormatRow drawable[] = {
        {37, u"描画用アルファ付き 32bit カラーフォーマットは %s です", {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
         u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", false, true},
        {38, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16},
         u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", false, true},
        {39, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", {D3DFMT_A16B16G16R16F},
         u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, true},
        {40, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
         {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, true},
        {41, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8},
         u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false, true},
        {42, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
         {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
         u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false, true},
        {43, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, true},
        {44, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, true},
        {45, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です", {D3DFMT_A8L8, D3DFMT_A8R8G8B8},
         u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false, true},
        {46, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です", {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
         u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false, true},
        {47, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
         {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
         u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false, true},
        {48, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
         {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
         u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false, true},
    };
    for (const FormatRow& row : drawable) ChooseRow(row);
    // These copies must follow rows 35 and 36 and the alpha-test rows 10 and 11. Entry 49 may be
    // D3DFMT_UNKNOWN, because the drawable rows are not fatal.
    t[49] = GraphicsSystem.colourDepth == 32 ? t[36] : t[35];
    t[50] = GraphicsSystem.colourDepth == 32 ? t[11] : t[10];
    return 0;
}

// Only writes to the log; the answers are not stored. A vertex shader can sample a texture only in
// formats the driver reports for that use, so this is asked apart from ordinary texture support.
void ReportVertexTextures() {
    const struct {
        D3DFORMAT Format;
        const char16_t* Yes;
        const char16_t* No;
    } lines[] = {
        {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
        {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
         u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
    };
    for (const auto& l : lines) LogWideText(TextureUsable(l.Format, D3DUSAGE_QUERY_VERTEXTEXTURE) ? l.Yes : l.No);
}

// Reads the limits back from GraphicsSystem and D3D9Info, so it has to run after
// G_D3D9_InitializeDevice has copied them there from the caps.
void ReportCapabilities(const D3DCAPS9& caps) {
    const GraphicsSystemState& g = GraphicsSystem;
    LogFormatWide(u"一度に描画できるプリミティブの最大数:%d", g.maxPrimitiveCount);
    LogFormatWide(u"対応している最大頂点インデックス:%d", g.maxVertexIndex);
    LogFormatWide(u"同時にレンダリングできるバッファの数:%d", g.renderTargetCount);
    LogFormatWide(u"最大テクスチャサイズ　幅:%d 高さ:%d", g.maxTextureWidth, g.maxTextureHeight);
    LogFormatWide(u"テクスチャステージテンポラリレジスタ：%s", D3D9Info.TempRegisterSupported ? u"使用可" : u"使用不可");
    LogFormatWide(u"減算合成のハードウェア対応：%s", D3D9Info.BlendOpSupported ? u"ネイティブ" : u"エミュレート");
    // The low word of a shader version holds major and minor, one byte each: 0xFFFE0300 becomes
    // 0x300 and is logged as 300.
    const unsigned device = caps.VertexShaderVersion & 0xFFFF;
    if (D3D9Info.HardwareVertexProcessing) {
        LogFormatWide(u"ハードウェア頂点シェーダーバージョンコード：%x", device);
        LogFormatWide(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
    } else {
        // Without hardware vertex processing the device's own number describes the software
        // emulation, so the hardware line uses the version kept from the adapter instead.
        LogFormatWide(u"ハードウェア頂点シェーダーバージョンコード：%x", unsigned(D3D9Info.AdapterVertexShaderVersion & 0xFFFF));
        LogFormatWide(u"エミュレーション頂点シェーダーバージョンコード：%x", device);
    }
    LogFormatWide(u"ピクセルシェーダーバージョンコード：%x", unsigned(caps.PixelShaderVersion & 0xFFFF));
}

// One pass of the lock test; false when method 1 did not complete.
bool LockTestPass(int side, int64_t* t1, int64_t* t2, bool* method2Failed) {
    const ColorFormatRecord* record = G_D3D9_GetColorDataOfFormat(D3D9Info.ScreenFormat);
    // Bytes of picture in one line: 256 pixels at 4 bytes give 1024. The pitch of a locked surface
    // can be larger, so the copies below go line by line and step each side by its own pitch.
    const size_t row = size_t(side) * record->BytesPerPixel;
    const RECT r{0, 0, side, side};
    IDirect3DSurface9* a = nullptr;
    if (D3D9_CreateOffscreenPlainSurface(UINT(side), UINT(side), D3D9Info.ScreenFormat, D3DPOOL_SYSTEMMEM, &a) != S_OK)
        return false;
    bool measured = false;
    D3DLOCKED_RECT la{};
    if (D3D9_LockSurfaceRect(a, &la, &r, D3DLOCK_READONLY) == S_OK) {
        // The clock starts before the back-buffer lock, because waiting for the GPU to finish is a
        // large part of what this route costs.
        const int64_t start = ReadRawPerformanceCounter();
        D3DLOCKED_RECT lb{};
        if (D3D9_LockSurfaceRect(D3D9Info.BackBuffer, &lb, &r, D3DLOCK_READONLY) == S_OK) {
            for (int y = 0; y < side; ++y)
                std::memcpy(static_cast<uint8_t*>(la.pBits) + size_t(y) * size_t(la.Pitch),
                            static_cast<const uint8_t*>(lb.pBits) + size_t(y) * size_t(lb.Pitch), row);
            D3D9_UnlockSurfaceRect(D3D9Info.BackBuffer);
            *t1 = ReadRawPerformanceCounter() - start;
            measured = true;
        }
        if (measured) {
            // Method 2: through a drawable surface copied into memory.
            *method2Failed = true;
            // This time includes creating and releasing both surfaces as well as the transfer.
            const int64_t start2 = ReadRawPerformanceCounter();
            // Both pointers start as null so that the release below works wherever the chain of
            // calls stops.
            IDirect3DSurface9 *b = nullptr, *c = nullptr;
            // GetRenderTargetData needs a render target as source and a system-memory surface of
            // the same size and format as destination. The square is therefore first stretched one
            // to one into b, then read into c, and only c is locked.
            if (D3D9_CreateRenderTarget(UINT(side), UINT(side), D3D9Info.ScreenFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                        &b) == S_OK &&
                D3D9_CreateOffscreenPlainSurface(UINT(side), UINT(side), D3D9Info.ScreenFormat, D3DPOOL_SYSTEMMEM,
                                                 &c) == S_OK &&
                D3D9_StretchRect(D3D9Info.BackBuffer, &r, b, &r, D3DTEXF_NONE) == S_OK &&
                D3D9_GetRenderTargetData(b, c) == S_OK) {
                D3DLOCKED_RECT lc{};
                if (D3D9_LockSurfaceRect(c, &lc, nullptr, D3DLOCK_READONLY) == S_OK) {
                    for (int y = 0; y < side; ++y)
                        std::memcpy(static_cast<uint8_t*>(la.pBits) + size_t(y) * size_t(la.Pitch),
                                    static_cast<const uint8_t*>(lc.pBits) + size_t(y) * size_t(lc.Pitch), row);
                    D3D9_UnlockSurfaceRect(c);
                    *method2Failed = false;
                }
            }
            if (b != nullptr) b->Release();
            if (c != nullptr) c->Release();
            *t2 = ReadRawPerformanceCounter() - start2;
        }
        D3D9_UnlockSurfaceRect(a);
    }
    a->Release();
    return measured;
}

// Decides UseBackBufferLock by measurement. The flag and both times are reset first, so each early
// return leaves the lock off and the times at -1.
void RunLockTest() {
    D3D9Info.UseBackBufferLock = 0;
    D3D9LockTestTimes[0] = D3D9LockTestTimes[1] = -1;
    // Without a colour record the bytes per pixel are unknown: no lock.
    if (G_D3D9_GetColorDataOfFormat(D3D9Info.ScreenFormat) == nullptr || D3D9Info.BackBuffer == nullptr) {
        LogWideText(u"バックバッファはロックできません\n");
        return;
    }
    // Halves the square until it fits the screen: on 640 by 480 it stays 256, on 200 by 100 it
    // goes 256, 128, 64.
    int side = 256;
    // A screen side of 0 or less leaves the smallest square, 1.
    while (side > 1 && (side > GraphicsSystem.screenWidth || side > GraphicsSystem.screenHeight)) side /= 2;
    if (side < 1) side = 1;
    int64_t t1 = 0, t2 = 0;
    bool measured = false, method2Failed = false;
    // Each pass overwrites the results of the one before, so only the third decides. A failure in
    // the first two is forgotten, while one in the third counts as a back buffer that cannot be
    // locked.
    for (int pass = 0; pass < 3; ++pass) measured = LockTestPass(side, &t1, &t2, &method2Failed);
    D3D9LockTestSide = side;
    if (!measured) {
        LogWideText(u"バックバッファはロックできません\n");
        return;
    }
    // Nanoseconds serve the log and the stored times. The decision below compares the raw ticks,
    // which come from the same counter; on a tie the lock is not used.
    const int64_t n1 = CounterTicksToNanoseconds(uint64_t(t1));
    const int64_t n2 = CounterTicksToNanoseconds(uint64_t(t2));
    D3D9LockTestTimes[0] = n1;
    D3D9LockTestTimes[1] = method2Failed ? -1 : n2;
    LogFormatWide(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec", int(n1),
                  int(n2));
    // A failed copy through the drawable surface counts as the slower way.
    if (method2Failed || t1 < t2) {
        D3D9Info.UseBackBufferLock = 1;
        LogWideText(u"バックバッファロックを使用します\n");
    } else {
        LogWideText(u"バックバッファロックを使用しません\n");
    }
}

}  // namespace

// Returns 0 on success, -1 without a Direct3D object or without a fatal texture format, and
// otherwise the last code of CreateD3D9DeviceWithMode. It can be called again: it first lets go of
// what an earlier call made.
int G_D3D9_InitializeDevice() {
    EnsureWinAPITable();
    if (D3D9.Direct3D == nullptr) return -1;
    // The held back buffer belongs to the old device and keeps a reference on it, so it goes
    // before the device is released. The pointer is cleared so that a failed creation below leaves
    // no stale surface behind.
    if (D3D9Info.BackBuffer != nullptr) D3D9Info.BackBuffer->Release();
    D3D9Info.BackBuffer = nullptr;
    D3D9_ReleaseDevice();
    D3D9SceneOpen = 0;
    G_D3D9_State_ClearDeviceObjects();
    GraphicsSystemState& g = GraphicsSystem;
    g.screenMultiSampleCount = g.screenMultiSampleQuality = 0;

    // A refused Ex device is not tried again on the same object: the start-up
    // opens Direct3D 9 anew without Ex (-2), so the failure is logged once.
    int made = CreateD3D9DeviceWithMode();
    // The fall-backs add up: first the same size at depth 32, then 800 by 600, then 1024 by 768,
    // both still at depth 32. Whatever was changed stays in GraphicsSystem, so the later code sees
    // the mode that really worked.
    if (made != 0 && made != -2) {
        g.colourDepth = 32;
        SetSoftScreenColorType(1);
        made = CreateD3D9DeviceWithMode();
    }
    if (made != 0 && made != -2) {
        SetMainScreenSize(800, 600);
        made = CreateD3D9DeviceWithMode();
    }
    if (made != 0 && made != -2) {
        SetMainScreenSize(1024, 768);
        made = CreateD3D9DeviceWithMode();
    }
    if (made != 0) return made;

    DDraw7_InitVBlankWait();
    D3D9_GetBackBuffer(0, 0, &D3D9Info.BackBuffer);
    LogWideText(u"成功\n");

    // In full screen the picture lies on the chosen adapter's monitor, whose top left corner need
    // not be 0, 0 on a desktop with several monitors. If the lookup fails, the old origin stays.
    if (!IsWindowedMode()) {
        DisplayInfo info;
        if (GetDisplayInfo(int(Adapter()), &info)) {
            Screen.originX = info.Bounds.left;
            Screen.originY = info.Bounds.top;
        }
    }

    D3DCAPS9& caps = D3D9Info.Caps;
    D3D9_GetDeviceCaps(&caps);
    // A reported limit of 0 would make the texture sizes derived from it useless, so 256 stands
    // in.
    if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
    if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
    D3D9Info.TextureStageCount = caps.MaxTextureBlendStages;
    // These values are fixed for this back end and do not depend on the caps.
    g.vertexColourBgra = 1;
    g.halfPixelFree = 0;
    g.graphSourceUsable = 1;
    // A Theora frame can arrive as a surface of the decoder that the device
    // stretches onto the movie's graph, and only a texture the device draws
    // into takes that: every Theora graph is made drawable here.
    g.theoraTargetCapable = 1;
    // Capped at 8 while still unsigned, so the conversion to a signed number cannot overflow.
    g.renderTargetCount = int32_t(caps.NumSimultaneousRTs > 8 ? 8 : caps.NumSimultaneousRTs);
    D3D9Info.TempRegisterSupported = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
    D3D9Info.BlendOpSupported = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
    g.subtractCapable = D3D9Info.BlendOpSupported;
    g.separateAlphaBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0 ? 1 : 0;
    // Version words compare as numbers once the high word is gone: 0x300 passes both tests, 0x200
    // only the first.
    const DWORD v = caps.VertexShaderVersion & 0xFFFF, p = caps.PixelShaderVersion & 0xFFFF;
    D3D9Info.VertexShader20 = v >= 0x200;
    D3D9Info.PixelShader20 = p >= 0x200;
    D3D9Info.VertexShader30 = v >= 0x300;
    D3D9Info.PixelShader30 = p >= 0x300;
    // Direct3D 9 wants shader model 3 vertex and pixel shaders used together. With vertex version
    // 0x300 but pixel version 0x200, both 3.0 flags are cleared and the 2.0 flags remain.
    if (!(D3D9Info.VertexShader30 && D3D9Info.PixelShader30)) D3D9Info.VertexShader30 = D3D9Info.PixelShader30 = 0;
    g.pow2TexturesRequired = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
    g.squareTexturesRequired = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
    g.nonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
    g.maxTextureWidth = int32_t(caps.MaxTextureWidth);
    g.maxTextureHeight = int32_t(caps.MaxTextureHeight);
    // The smaller side is the limit for a square texture: 4096 by 2048 gives 2048.
    g.maxTextureSize = g.maxTextureWidth < g.maxTextureHeight ? g.maxTextureWidth : g.maxTextureHeight;
    g.maxPrimitiveCount = int32_t(caps.MaxPrimitiveCount);
    g.maxVertexIndex = int32_t(caps.MaxVertexIndex);

    D3DADAPTER_IDENTIFIER9 id{};
    D3D9_GetAdapterIdentifier(0, 0, &id);
    // Ends both fixed-size arrays by force, so strlen below cannot run past them.
    id.Driver[sizeof id.Driver - 1] = id.Description[sizeof id.Description - 1] = '\0';
    // The log takes wide text, so each byte becomes one char16_t, without a code-page conversion.
    const std::u16string driver(id.Driver, id.Driver + std::strlen(id.Driver));
    const std::u16string description(id.Description, id.Description + std::strlen(id.Description));
    LogFormatWide(u"Driver:%s  Description:%s", driver.c_str(), description.c_str());
    std::memcpy(D3D9Info.DriverName, id.Driver, sizeof D3D9Info.DriverName);
    std::memcpy(D3D9Info.DriverDescription, id.Description, sizeof D3D9Info.DriverDescription);

    D3DSURFACE_DESC desc{};
    D3D9Info.BackBuffer->GetDesc(&desc);
    // The format comes from the back buffer that was really made, not from the one asked for. It
    // must be stored before the depth and texture choices, whose probes use it.
    D3D9Info.ScreenFormat = desc.Format;
    const char16_t* name = u"";
    // An unexpected format is logged by its number and the start-up goes on, with an empty name in
    // the next line.
    if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5)
        name = FormatName(desc.Format);
    else
        LogFormatWide(u"バックバッファが対応していないフォーマット %d です", int(desc.Format));
    LogFormatWide(u"画面のフォーマットは %s です", name);

    ChooseDepthFormats();
    if (ChooseTextureFormats() != 0) return -1;
    ReportVertexTextures();
    ReportCapabilities(caps);
    RunLockTest();
    return 0;
}

// Puts the kept device state back after a re-creation: every cached value
// goes to the new device through its setter with the apply-all flag up.
int G_D3D9_RestoreDeviceState() {
    // Returns -1 without a device and 0 otherwise; the results of the single setters are not
    // looked at.
    if (D3D9.Device == nullptr) return -1;
    D3D9DeviceStateCache& s = D3D9State;
    D3D9DrawSettings& p = D3D9Draw;
    // 1.
    D3D9_SetRenderState(D3DRS_DITHERENABLE, FALSE);
    // The earlier flag is kept and put back at the end, so a caller that already had it up finds
    // it unchanged.
    const int32_t applyAll = p.ApplyAll;
    p.ApplyAll = 1;
    p.PrepareNeeded = 1;
    // Forgets the bound texture, so that no pointer from before the re-creation is taken for the
    // current one.
    p.Texture = nullptr;
    // Vertices still waiting are dropped, not drawn. The write position returns to the head of the
    // current buffer; buffers lie in groups of three, so ThreeD 1 with TextureKind 2 selects entry
    // 5.
    D3D9VertexBatch.VertexCount = 0;
    D3D9VertexBatch.WritePosition = D3D9VertexBatch.Buffers[3 * D3D9VertexBatch.ThreeD + D3D9VertexBatch.TextureKind];
    // 2.
    G_D3D9_SetDrawBlendMode(p.BlendMode, p.TransparentColour, p.ImageAlpha);
    G_D3D9_SetDrawIgnoreTextureColor(p.IgnoreTextureColour);
    G_D3D9_SetDrawKeepTargetAlpha(p.KeepTargetAlpha);
    G_D3D9_State_SetCullMode(s.CullMode);
    G_D3D9_State_SetSamplingMode(s.SamplingMode);
    G_D3D9_State_SetShadeMode(s.ShadeMode);
    // The device's smallest valid anisotropy is 1, so a cached 0 is sent as 1.
    G_D3D9_State_SetMaxAnisotropy(s.MaxAnisotropyAll > 0 ? s.MaxAnisotropyAll : 1, -1);
    G_D3D9_State_SetCullMode(s.CullMode);
    // 3.
    for (int k = 0; k < 8; ++k) {
        G_D3D9_State_SetTextureAddressU(int(s.AddressU[k]), k);
        G_D3D9_State_SetTextureAddressV(int(s.AddressV[k]), k);
        G_D3D9_State_SetTextureAddressW(int(s.AddressW[k]), k);
    }
    for (int k = 0; k < 8; ++k) {
        Matrix4x4F m;
        // The cache and the setter use different matrix types; the bytes are copied across, which
        // relies on both having the same size and element order.
        std::memcpy(&m, &s.TextureTransform[k], sizeof m);
        G_D3D9_State_SetTextureTransform(s.TextureTransformOn[k], &m, k);
    }
    // 4.
    G_D3D9_State_SetFogEnable(s.FogEnable);
    G_D3D9_State_SetFogVertexMode(s.FogVertexMode);
    G_D3D9_State_SetFogColor(s.FogColour);
    G_D3D9_State_SetFogStartEnd(s.FogStart, s.FogEnd);
    G_D3D9_State_SetFogDensity(s.FogDensity);
    // 5.
    D3D9_SetRenderState(D3DRS_ZENABLE, s.ZEnable == 1 ? TRUE : FALSE);
    D3D9_SetRenderState(D3DRS_ZWRITEENABLE, DWORD(s.ZWriteEnable));
    D3D9_SetRenderState(D3DRS_ZFUNC, DWORD(s.ZFunc));
    D3D9_SetRenderState(D3DRS_DEPTHBIAS, DWORD(s.DepthBias));
    D3D9_SetRenderState(D3DRS_FILLMODE, DWORD(s.FillMode));
    // 6.
    G_D3D9_State_SetWorldMatrix(&GraphicsMatrices.worldF);
    G_D3D9_State_ViewMatrix(&GraphicsMatrices.viewF);
    G_D3D9_ApplyProjection(nullptr);
    // 7.
    const D3DMATERIAL9 material = s.Material;
    G_D3D9_State_SetMaterial(&material);
    D3D9_SetRenderState(D3DRS_SPECULARENABLE, DWORD(s.SpecularEnable));
    G_D3D9_State_SetUseVertexDiffuseColor(s.UseVertexDiffuse);
    G_D3D9_State_SetUseVertexSpecularColor(s.UseVertexSpecular);
    // Clamps before scaling, since a value outside 0 to 1 would spill into neighbouring bytes of
    // the packed colour. 0.5 gives 127.5, rounded to 128.
    auto channel = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    // The cache keeps red, green, blue, alpha, while the packed colour wants alpha in the top
    // byte. Ambient {1, 0.5, 0, 1} becomes 0xFFFF8000.
    G_D3D9_State_SetAmbient(channel(s.Ambient[3]) << 24 | channel(s.Ambient[0]) << 16 | channel(s.Ambient[1]) << 8 |
                            channel(s.Ambient[2]));
    // 8.
    G_D3D9_RefreshModelShaderIndex();
    D3D9_SetRenderState(D3DRS_LIGHTING, DWORD(s.Lighting));
    // 9.
    for (int i = 0; i < 256; ++i) {
        // Direct3D light types start at 1, so type 0 marks a slot without a light to restore.
        if (s.Lights[i].Type == 0) continue;
        const D3DLIGHT9 light = s.Lights[i];
        // The light is defined before it is switched, because enabling an undefined index makes
        // Direct3D 9 create a default light there.
        G_D3D9_State_SetLightState(i, &light);
        G_D3D9_State_SetLightEnable(i, s.LightEnabled[i]);
    }
    // 10.
    const RECT& area = GraphicsDrawState.clip;
    // The viewport covers the clip rectangle with the full depth range: left 10 and right 110 give
    // X 10 and width 100. A reversed rectangle gives 0, where a negative difference cast to DWORD
    // would become a huge size.
    const D3DVIEWPORT9 viewport{DWORD(area.left), DWORD(area.top), DWORD(std::max<LONG>(area.right - area.left, 0)),
                                DWORD(std::max<LONG>(area.bottom - area.top, 0)), 0.0f, 1.0f};
    G_D3D9_State_Viewport(&viewport);
    G_D3D9_State_SetScissorRect(&area);
    // 11.
    for (int k = 0; k < 8; ++k) {
        // Ties each stage to the texture coordinate set of its own number. The call goes to the
        // device directly, so the stage cache is updated by hand to stay in step.
        D3D9_SetTextureStageState(DWORD(k), D3DTSS_TEXCOORDINDEX, DWORD(k));
        D3D9StageCache[k].TexCoordIndex = uint32_t(k);
    }
    // 12.
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0);
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 1);
    G_D3D9_State_ReapplyAll();
    // Comes last, so that the steps above all ran with the apply-all flag up.
    p.ApplyAll = applyAll;
    return 0;
}

// Finds the record by a linear search and returns null for a format not listed, such as the DXT
// and depth formats, so callers must test the result. The record is static: callers share it and
// must not free it.
const ColorFormatRecord* G_D3D9_GetColorDataOfFormat(D3DFORMAT format) {
    // Rows describe a format in one of two ways: total bits with a mask per colour, or a channel
    // count with bits per channel and a float mark. The unused half is 0. G16R16, for instance, is
    // 2 channels of 16 bits.
    struct Row {
        D3DFORMAT Format;
        int Bits;
        uint32_t Red, Green, Blue, Alpha;
        int Channels, ChannelBits, Float;
        int Record;  // rows sharing a record name the same one
    };
    static const Row rows[] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0, 1},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0, 2},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0, 3},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0, 4},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0, 5},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0, 6},
        {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0, 7},
        {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0, 8},
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0, 9},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0, 10},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0, 11},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0, 12},
        {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0, 13},
        {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0, 14},
        {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0, 15},
        {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0, 16},
        {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0, 17},
        {D3DFMT_V8U8, 0, 0, 0, 0, 0, 2, 8, 0, 17},
        {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0, 18},
        {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1, 19},
        {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1, 20},
        {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1, 21},
        {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1, 22},
        {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1, 23},
        {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1, 24},
    };
    // C++ runs this initialiser once, on the first call, even if several threads arrive together.
    static ColorFormatRecord* records = [] {
        // Built once and kept for the life of the process.
        static ColorFormatRecord built[25];
        // A8L8 and V8U8 both name record 17 and carry the same figures, so filling it twice does
        // no harm. A new row needs a Record below the array size, which has to grow with a new
        // highest number.
        for (const Row& r : rows)
            InitColorFormat(&built[r.Record], r.Bits, r.Red, r.Green, r.Blue, r.Alpha, r.Channels, r.ChannelBits,
                            r.Float);
        return built;
    }();
    for (const Row& r : rows)
        if (r.Format == format) return &records[r.Record];
    return nullptr;
}

}  // namespace VoDov
