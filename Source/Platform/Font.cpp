// Fonts over FreeType and fontconfig in the shape of the GDI font calls.
// The numbers follow what GDI reports for the same tables: the cell height is
// the OS/2 Windows ascent plus descent, glyph bitmaps come in GDI's row
// layout and level ranges, and kerning comes from the `kern` table only.
#include "Source/Platform/Font.h"

#include "Source/Platform/File.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/GdiObjects.h"
#include "Source/Platform/Utf.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
#define VODOV_FONT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VODOV_FONT_LEAK_CHECKED 1
#endif
#endif
#ifdef VODOV_FONT_LEAK_CHECKED
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif
#include <malloc.h>
#include <vector>

#include <unistd.h>

namespace Platform {

namespace {

// FreeType objects are not safe to share between threads; every entry point
// holds this lock (the library creates fonts on loader threads too).
std::recursive_mutex fontLock;

// fontconfig links each pattern it keeps (those of its configuration and of
// private fonts) to its element array by the array's offset from the
// pattern, not by a pointer. The leak checker cannot follow that link, so
// while such a pattern lives every leak check would report its elements; what
// fontconfig allocates for them is kept from the checker instead. Only the
// calls that build those patterns are covered.
struct FontconfigKeeps {
#ifdef VODOV_FONT_LEAK_CHECKED
    __lsan::ScopedDisabler unchecked;
#endif
};

// fontconfig keeps its configuration for the process; it is released at
// exit so that nothing it allocated outlives the program's own memory.
bool StartFontconfig() {
    static const bool started = [] {
        [[maybe_unused]] const FontconfigKeeps keeps;
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return started;
}

// One opened face, shared by every font made from it (the game recreates
// fonts often), with what is read from it once.
struct CachedFace {
    FT_Face face = nullptr;
    bool rangesRead = false;
    std::vector<WCRANGE> ranges;
    DWORD rangeGlyphs = 0;
    bool kerningRead = false;
    struct Pair {
        WORD first, second;
        int value;  // font units
    };
    std::vector<Pair> kerning;
    // The glyph the face's slot holds: GDI's callers ask a glyph's size and
    // then its bits, which then renders once.
    const void* slotFont = nullptr;
    unsigned slotIndex = 0;
    bool slotMono = false;
    bool slotNoInk = false;
    bool slotRendered = false;
};

// FreeType's memory. A size's hinting set-up takes zeroed blocks as large as
// the face declares it needs (megabytes for some faces), and the game makes a
// size for every font it creates: large blocks are kept for the next set-up
// rather than handed back to the system and faulted in afresh each time.
// While kept, and past what each use asked for, a block is out of bounds to
// the address checker as freed memory would be.
class BlockStore {
public:
    static constexpr size_t Large = size_t{64} << 10;

    void* Take(size_t bytes) {
        if (bytes >= Large) {
            std::lock_guard<std::mutex> hold(lock_);
            // The smallest kept block that fits without wasting half of it.
            size_t best = kept_.size();
            for (size_t i = 0; i < kept_.size(); ++i)
                if (kept_[i].second >= bytes && kept_[i].second / 2 <= bytes &&
                    (best == kept_.size() || kept_[i].second < kept_[best].second))
                    best = i;
            if (best != kept_.size()) {
                auto [block, capacity] = kept_[best];
                kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(best));
                keptBytes_ -= capacity;
                Unpoison(block, bytes);
                return block;
            }
        }
        return std::malloc(bytes);
    }

    void Give(void* block) {
        if (block == nullptr) return;
        const size_t capacity = malloc_usable_size(block);
        if (capacity < Large || capacity > Kept) {
            std::free(block);
            return;
        }
        std::lock_guard<std::mutex> hold(lock_);
        while (keptBytes_ + capacity > Kept) {
            Release(kept_.front().first);
            keptBytes_ -= kept_.front().second;
            kept_.erase(kept_.begin());
        }
        Poison(block, capacity);
        kept_.emplace_back(block, capacity);
        keptBytes_ += capacity;
    }

    void* Resize(void* block, size_t oldBytes, size_t newBytes) {
        if (block == nullptr) return Take(newBytes);
        const size_t capacity = malloc_usable_size(block);
        if (capacity < Large && newBytes < Large) return std::realloc(block, newBytes);
        void* moved = Take(newBytes);
        if (moved == nullptr) return nullptr;  // the old block stays the caller's
        std::memcpy(moved, block, std::min({oldBytes, newBytes, capacity}));
        Give(block);
        return moved;
    }

    ~BlockStore() {
        for (auto& entry : kept_) Release(entry.first);
    }

private:
    static constexpr size_t Kept = size_t{32} << 20;

    static void Poison(void* block, size_t bytes) {
#ifdef VODOV_FONT_LEAK_CHECKED
        ASAN_POISON_MEMORY_REGION(block, bytes);
#else
        (void)block;
        (void)bytes;
#endif
    }
    // The block's first bytes for a use, the rest of its capacity poisoned.
    static void Unpoison(void* block, size_t bytes) {
#ifdef VODOV_FONT_LEAK_CHECKED
        const size_t capacity = malloc_usable_size(block);
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + bytes, capacity - bytes);
#else
        (void)block;
        (void)bytes;
#endif
    }
    static void Release(void* block) {
#ifdef VODOV_FONT_LEAK_CHECKED
        ASAN_UNPOISON_MEMORY_REGION(block, malloc_usable_size(block));
#endif
        std::free(block);
    }

    std::mutex lock_;
    std::vector<std::pair<void*, size_t>> kept_;  // block, capacity; oldest first
    size_t keptBytes_ = 0;
};

BlockStore& Blocks() {
    static BlockStore store;
    return store;
}

void* FreeTypeAlloc(FT_Memory, long bytes) { return Blocks().Take(static_cast<size_t>(bytes)); }
void FreeTypeFree(FT_Memory, void* block) { Blocks().Give(block); }
void* FreeTypeRealloc(FT_Memory, long oldBytes, long newBytes, void* block) {
    return Blocks().Resize(block, static_cast<size_t>(oldBytes), static_cast<size_t>(newBytes));
}

FT_MemoryRec_ freeTypeMemory = {nullptr, FreeTypeAlloc, FreeTypeFree, FreeTypeRealloc};

struct FreeTypeState {
    FT_Library library = nullptr;
    std::map<std::pair<std::string, int>, CachedFace*> faces;
    ~FreeTypeState() {
        for (auto& entry : faces) {
            FT_Done_Face(entry.second->face);
            delete entry.second;
        }
        if (library != nullptr) FT_Done_Library(library);
    }
};

FreeTypeState& FreeType() {
    Blocks();  // made first, so that it outlives the library
    static FreeTypeState state;
    if (state.library == nullptr && FT_New_Library(&freeTypeMemory, &state.library) == 0) {
        // As the library's own start does: every module, and the properties
        // named in the environment.
        FT_Add_Default_Modules(state.library);
        FT_Set_Default_Properties(state.library);
    }
    return state;
}


// ---- The installed faces.

enum CharSetBit : uint32_t { SetAnsi = 1, SetJis = 2, SetHangul = 4, SetGb = 8, SetBig5 = 16 };

struct CharSetInfo {
    BYTE charSet;
    uint32_t bit;
    const char* language;
    const char16_t* script;
};

const CharSetInfo charSets[] = {
    {ANSI_CHARSET, SetAnsi, "en", u"欧文"},
    {SHIFTJIS_CHARSET, SetJis, "ja", u"日本語"},
    {HANGUL_CHARSET, SetHangul, "ko", u"ハングル"},
    {GB2312_CHARSET, SetGb, "zh-cn", u"簡体中国語"},
    {CHINESEBIG5_CHARSET, SetBig5, "zh-tw", u"繁体中国語"},
};

const CharSetInfo* FindCharSet(DWORD charSet) {
    for (const CharSetInfo& info : charSets)
        if (info.charSet == charSet) return &info;
    return nullptr;
}

struct FaceInfo {
    std::string file;  // empty for the test seam's names
    int index = 0;
    std::vector<std::string> families;  // every language's name
    int weight = 400;
    bool italic = false;
    bool trueType = false;  // outlines in a `glyf` table
    bool scalable = true;
    uint32_t charSets = 0;
    bool privateFont = false;
};

// A font added for this process: the name it was added under (resolved as
// the file layer spells it), its faces as the catalogue lists them, and
// their patterns for fontconfig's matching, all with that name as their
// file. Nothing is kept open: the file is read through the file layer's
// confined open when it is added and again when a face of it is opened.
struct PrivateFont {
    std::string name;
    std::string openAs;  // the name as given, for the confined open
    std::vector<FaceInfo> faces;
    std::vector<FcPattern*> patterns;
};
std::vector<PrivateFont> privateFontFiles;
// Every private font's patterns in one set (see PrivateFontSet).
FcFontSet* privateFontSet = nullptr;
bool privateFontSetStale = false;

// Opens a font file as game data is opened: a relative name beneath the
// confinement root (else the current folder), an absolute one beneath its
// own folder; a link as any level beneath, a FIFO or a device is refused.
int OpenFontFile(const std::string& path) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!path.empty() && path[0] == '/') {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        file = CreateFileBeneathA(folder.c_str(), path.c_str() + slash + 1, GENERIC_READ, OPEN_EXISTING);
    } else if (!path.empty()) {
        file = CreateFileBeneathA(nullptr, path.c_str(), GENERIC_READ, OPEN_EXISTING);
    }
    if (file == INVALID_HANDLE_VALUE) return -1;
    const int fd = DuplicateFileDescriptor(file);
    CloseHandle(file);
    return fd;
}

// The private fonts' set for matching, made again when a font came or went
// since it was last asked for.
FcFontSet* PrivateFontSet() {
    if (!privateFontSetStale) return privateFontSet;
    privateFontSetStale = false;
    [[maybe_unused]] const FontconfigKeeps keeps;
    if (privateFontSet != nullptr) FcFontSetDestroy(privateFontSet);
    privateFontSet = FcFontSetCreate();
    for (const PrivateFont& font : privateFontFiles)
        for (FcPattern* pattern : font.patterns) {
            FcPattern* copy = FcPatternDuplicate(pattern);
            if (copy != nullptr && (privateFontSet == nullptr || !FcFontSetAdd(privateFontSet, copy)))
                FcPatternDestroy(copy);
        }
    return privateFontSet;
}

// The face of a file, opened once and kept. A private font's file is opened
// again as it was added, and FreeType reads the face through that descriptor.
CachedFace* OpenFace(const std::string& file, int index) {
    FreeTypeState& ft = FreeType();
    if (ft.library == nullptr) return nullptr;
    auto key = std::make_pair(file, index);
    auto found = ft.faces.find(key);
    if (found != ft.faces.end()) return found->second;
    auto privateFont = std::find_if(privateFontFiles.begin(), privateFontFiles.end(),
                                    [&](const PrivateFont& font) { return font.name == file; });
    std::string readFrom = file;
    int fd = -1;
    if (privateFont != privateFontFiles.end()) {
        fd = OpenFontFile(privateFont->openAs);
        if (fd < 0) return nullptr;
        readFrom = "/proc/self/fd/" + std::to_string(fd);
    }
    FT_Face face = nullptr;
    const bool opened = FT_New_Face(ft.library, readFrom.c_str(), index, &face) == 0;
    if (fd >= 0) ::close(fd);
    if (!opened) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto* cached = new CachedFace;
    cached->face = face;
    ft.faces[key] = cached;
    return cached;
}
bool fakeFaces = false;
std::vector<std::string> fakeFaceNames;
int catalogueGeneration = 1;

bool SameName(const std::string& a, const std::string& b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()),
                              reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

// The code pages the face declares (OS/2), else those of the languages
// fontconfig finds it covering.
uint32_t CharSetsOf(FcPattern* pattern, const std::string& file, int index) {
    uint32_t sets = 0;
    FT_Face face = nullptr;
    if (FreeType().library != nullptr && FT_New_Face(FreeType().library, file.c_str(), index, &face) == 0) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 != nullptr && os2->version != 0xFFFF) {
            const FT_ULong pages = os2->ulCodePageRange1;
            if (pages & (1u << 0)) sets |= SetAnsi;
            if (pages & (1u << 17)) sets |= SetJis;
            if (pages & (1u << 18)) sets |= SetGb;
            if (pages & ((1u << 19) | (1u << 21))) sets |= SetHangul;
            if (pages & (1u << 20)) sets |= SetBig5;
        }
        FT_Done_Face(face);
    }
    if (sets != 0) return sets;
    FcLangSet* langs = nullptr;
    if (FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) == FcResultMatch) {
        for (const CharSetInfo& info : charSets)
            if (FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(info.language)) == FcLangEqual)
                sets |= info.bit;
    }
    return sets != 0 ? sets : SetAnsi;  // every face is listed under some set
}

// A face of a fontconfig pattern; false for one without a file or family.
// The face's file is read at `readFrom` when given (a private font's open
// descriptor), else at the pattern's file.
bool FaceFromPattern(FcPattern* font, const char* readFrom, FaceInfo& info) {
    FcChar8* text = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &text) != FcResultMatch) return false;
    info.file = reinterpret_cast<const char*>(text);
    FcPatternGetInteger(font, FC_INDEX, 0, &info.index);
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &text) == FcResultMatch; ++n)
        info.families.emplace_back(reinterpret_cast<const char*>(text));
    if (info.families.empty()) return false;
    double weight = FC_WEIGHT_REGULAR;
    if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) != FcResultMatch) {
        int w = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &w);
        weight = w;
    }
    info.weight = static_cast<int>(FcWeightToOpenTypeDouble(weight));
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    info.italic = slant != FC_SLANT_ROMAN;
    FcBool outline = FcTrue;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    info.scalable = outline != FcFalse;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &text) == FcResultMatch)
        info.trueType = info.scalable && std::strcmp(reinterpret_cast<const char*>(text), "TrueType") == 0;
    info.charSets = CharSetsOf(font, readFrom != nullptr ? readFrom : info.file, info.index);
    return true;
}

const std::vector<FaceInfo>& Catalogue() {
    static std::vector<FaceInfo> faces;
    static int builtGeneration = 0;
    if (builtGeneration == catalogueGeneration) return faces;
    builtGeneration = catalogueGeneration;
    faces.clear();
    if (fakeFaces) {
        for (const std::string& name : fakeFaceNames) {
            FaceInfo info;
            info.families.push_back(name);
            info.trueType = true;
            info.charSets = SetAnsi | SetJis;
            faces.push_back(info);
        }
        return faces;
    }
    if (!StartFontconfig()) return faces;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT,
                                            FC_OUTLINE, FC_LANG, nullptr);
    FcFontSet* set = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    // Private fonts first, as their names hide installed ones.
    for (const PrivateFont& font : privateFontFiles) faces.insert(faces.end(), font.faces.begin(), font.faces.end());
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FaceInfo info;
        if (FaceFromPattern(set->fonts[i], nullptr, info)) faces.push_back(std::move(info));
    }
    if (set != nullptr) FcFontSetDestroy(set);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    return faces;
}

// ---- Choosing the face of a requested name.

struct Alias {
    const char16_t* name;
    const char* family;
};

// Windows faces the data names, by the face here that fills the same role.
// Used only to create fonts: listings stay truthful.
const Alias aliases[] = {
    {u"ＭＳ ゴシック", "IPAGothic"},
    {u"MS Gothic", "IPAGothic"},
    {u"ＭＳ Ｐゴシック", "IPAPGothic"},
    {u"MS PGothic", "IPAPGothic"},
    {u"MS UI Gothic", "IPAPGothic"},
    {u"ＭＳ 明朝", "IPAMincho"},
    {u"MS Mincho", "IPAMincho"},
    {u"ＭＳ Ｐ明朝", "IPAPMincho"},
    {u"MS PMincho", "IPAPMincho"},
    {u"メイリオ", "IPAexGothic"},
    {u"Meiryo", "IPAexGothic"},
    {u"Malgun Gothic", "Noto Sans CJK KR"},
    {u"Batang", "Noto Sans CJK KR"},
    {u"Gulim", "Noto Sans CJK KR"},
    {u"Microsoft JhengHei", "Noto Sans CJK TC"},
    {u"微軟正黑體", "Noto Sans CJK TC"},
    {u"PMingLiu", "Noto Sans CJK TC"},
    {u"新細明體", "Noto Sans CJK TC"},
    {u"Microsoft YaHei", "Noto Sans CJK SC"},
    {u"黑体", "Noto Sans CJK SC"},
    {u"SimHei", "Noto Sans CJK SC"},
    {u"KaiTi", "Noto Sans CJK SC"},
    {u"楷体", "Noto Sans CJK SC"},
    {u"SimSun", "Noto Sans CJK SC"},
    {u"宋体", "Noto Sans CJK SC"},
    {u"SimSun-ExtB", "Noto Sans CJK SC"},
    {u"中易宋体", "Noto Sans CJK SC"},
};

// The aliases' names in UTF-8, in the table's order: converted once, not for
// every font the game makes.
const std::vector<std::string>& AliasNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> converted;
        for (const Alias& alias : aliases) converted.push_back(Utf16ToUtf8(alias.name));
        return converted;
    }();
    return names;
}

struct ChosenFace {
    std::string file;
    int index = 0;
    int weight = 400;
    bool italic = false;
};

// Closest weight on the same side of semi-bold (GDI emboldens from 600 on),
// then the right slant.
int StyleDistance(int weight, bool italic, int wantWeight, bool wantItalic) {
    int d = std::abs(weight - wantWeight);
    if ((weight >= 600) != (wantWeight >= 600)) d += 1000;
    if (italic != wantItalic) d += 2000;
    return d;
}

bool FindFamily(const std::string& name, int weight, bool italic, ChosenFace* out) {
    auto named = [&](const FaceInfo& face) {
        if (face.file.empty()) return false;
        for (const std::string& family : face.families)
            if (SameName(family, name)) return true;
        return false;
    };
    // A private font of the name hides installed ones (the catalogue lists
    // private fonts first).
    const FaceInfo* best = nullptr;
    int bestDistance = 0;
    for (const FaceInfo& face : Catalogue()) {
        if (!named(face) || (best != nullptr && best->privateFont != face.privateFont)) continue;
        const int distance = StyleDistance(face.weight, face.italic, weight, italic);
        if (best == nullptr || distance < bestDistance) {
            best = &face;
            bestDistance = distance;
        }
    }
    if (best == nullptr) return false;
    out->file = best->file;
    out->index = best->index;
    out->weight = best->weight;
    out->italic = best->italic;
    return true;
}

bool MatchFace(const std::string& name, const CharSetInfo* set, int weight, bool italic, ChosenFace* out) {
    if (!StartFontconfig()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return false;
    if (!name.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    if (set != nullptr) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(set->language));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The installed faces and the private ones, which fontconfig's own
    // configuration does not hold.
    FcFontSet* sets[3];
    int count = 0;
    for (FcFontSet* fonts : {FcConfigGetFonts(nullptr, FcSetSystem), FcConfigGetFonts(nullptr, FcSetApplication),
                             PrivateFontSet()})
        if (fonts != nullptr) sets[count++] = fonts;
    FcPattern* match = FcFontSetMatch(nullptr, sets, count, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* file = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        out->file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
        int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(match, FC_SLANT, 0, &slant);
        out->weight = FcWeightToOpenType(w);
        out->italic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return ok;
}

}  // namespace

// ---- Font objects.

struct FontObject {
    LOGFONTW requested{};
    CachedFace* face = nullptr;
    bool ownsFace = false;  // a face opened for this font alone
    FT_Size size = nullptr;
    bool scalable = true;
    bool emboldened = false;
    bool slanted = false;
    double scale = 0;  // pixels per font unit
    TEXTMETRICW metrics{};
};

void DestroyFontObject(FontObject* font) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    if (font == nullptr) return;
    if (font->face != nullptr && font->face->slotFont == font) font->face->slotFont = nullptr;
    if (font->size != nullptr) FT_Done_Size(font->size);
    if (font->ownsFace && font->face != nullptr) {
        FT_Done_Face(font->face->face);
        delete font->face;
    }
    delete font;
}

namespace {

LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

// The heights of the rasteriser's reach: larger requests fail as GDI's do.
constexpr int MaxPixelHeight = 16384;

// Sets the face's size for the font and fills its TEXTMETRICW.
bool SetUpMetrics(FontObject* font, int height, int weight, DWORD charSet) {
    FT_Face face = font->face->face;
    if (FT_New_Size(face, &font->size) != 0) return false;
    FT_Activate_Size(font->size);
    TEXTMETRICW& tm = font->metrics;
    if (height == 0) height = 16;
    font->scalable = FT_IS_SCALABLE(face) && face->units_per_EM > 0;
    if (font->scalable) {
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
        if (os2 != nullptr && os2->version == 0xFFFF) os2 = nullptr;
        const double em = face->units_per_EM;
        double ascent, descent;
        if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        } else if (hhea != nullptr && hhea->Ascender - hhea->Descender > 0) {
            ascent = hhea->Ascender;
            descent = -hhea->Descender;
        } else {
            ascent = em * 0.8;
            descent = em * 0.2;
        }
        font->scale = height > 0 ? height / (ascent + descent) : -static_cast<double>(height) / em;
        const double ppem = em * font->scale;
        if (ppem > MaxPixelHeight) return false;
        if (FT_Set_Char_Size(face, 0, std::max<FT_F26Dot6>(1, std::lround(ppem * 64)), 72, 72) != 0) return false;
        tm.tmAscent = Round(ascent * font->scale);
        tm.tmDescent = Round(descent * font->scale);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
        tm.tmInternalLeading = tm.tmHeight - Round(em * font->scale);
        if (hhea != nullptr) {
            const double gap = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
            tm.tmExternalLeading = std::max<LONG>(0, Round(gap * font->scale));
        }
        const double box = head != nullptr ? static_cast<double>(head->xMax) - head->xMin
                                           : static_cast<double>(face->bbox.xMax) - face->bbox.xMin;
        tm.tmMaxCharWidth = Round(box * font->scale);
        tm.tmAveCharWidth = os2 != nullptr ? Round(os2->xAvgCharWidth * font->scale) : tm.tmMaxCharWidth / 2;
        tm.tmPitchAndFamily = 0x02 | 0x04;  // vector, TrueType
    } else {
        if (face->num_fixed_sizes <= 0) return false;
        // The strike nearest the height (GDI scales bitmap faces by whole
        // multiples; one strike as it is stands in for that).
        const int want = std::abs(height);
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (std::abs(face->available_sizes[i].height - want) < std::abs(face->available_sizes[best].height - want))
                best = i;
        if (FT_Select_Size(face, best) != 0) return false;
        const FT_Size_Metrics& m = face->size->metrics;
        tm.tmAscent = static_cast<LONG>((m.ascender + 32) >> 6);
        tm.tmDescent = static_cast<LONG>((-m.descender + 32) >> 6);
        tm.tmHeight = tm.tmAscent + tm.tmDescent;
        tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - m.y_ppem);
        tm.tmMaxCharWidth = static_cast<LONG>((m.max_advance + 32) >> 6);
        tm.tmAveCharWidth = tm.tmMaxCharWidth;
        font->scale = m.y_ppem / static_cast<double>(std::max<FT_UShort>(1, face->units_per_EM));
    }
    tm.tmWeight = weight > 0 ? weight : 400;
    tm.tmItalic = font->requested.lfItalic ? 1 : 0;
    tm.tmCharSet = static_cast<BYTE>(charSet);
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    return true;
}

HFONT MakeFont(CachedFace* face, bool ownsFace, const LOGFONTW& requested, int faceWeight, bool faceItalic) {
    // An owned face is released on every failure: the caller never frees it.
    auto* font = new (std::nothrow) FontObject;
    if (font == nullptr) {
        if (ownsFace) {
            FT_Done_Face(face->face);
            delete face;
        }
        return nullptr;
    }
    font->requested = requested;
    font->face = face;
    font->ownsFace = ownsFace;
    font->emboldened = requested.lfWeight >= 600 && faceWeight < 600;
    font->slanted = requested.lfItalic != 0 && !faceItalic;
    if (!SetUpMetrics(font, requested.lfHeight, requested.lfWeight, requested.lfCharSet)) {
        DestroyFontObject(font);
        return nullptr;
    }
    auto* object = new (std::nothrow) GdiObject{};
    if (object == nullptr) {
        DestroyFontObject(font);
        return nullptr;
    }
    object->font = font;
    return object;
}

FontObject* SelectedFont(HDC context) {
    return context != nullptr && context->font != nullptr ? context->font->font : nullptr;
}

FT_UInt GlyphIndex(FontObject* font, char32_t code) {
    return FT_Get_Char_Index(font->face->face, code);
}

// Loads and renders one glyph at the font's size; false when FreeType
// cannot, or when its box is beyond any text size.
bool RenderGlyph(FontObject* font, FT_UInt index, bool mono, bool* noInk = nullptr) {
    CachedFace* cached = font->face;
    if (cached->slotFont == font && cached->slotIndex == index && cached->slotMono == mono) {
        if (noInk != nullptr) *noInk = cached->slotNoInk;
        return cached->slotRendered;
    }
    cached->slotFont = font;
    cached->slotIndex = index;
    cached->slotMono = mono;
    cached->slotRendered = false;
    cached->slotNoInk = false;
    FT_Face face = cached->face;
    FT_Activate_Size(font->size);
    FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (font->emboldened || font->slanted) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(face, index, flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    cached->slotNoInk = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0;
    if (noInk != nullptr) *noInk = cached->slotNoInk;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font->slanted) FT_GlyphSlot_Oblique(slot);
        if (font->emboldened) FT_GlyphSlot_Embolden(slot);
        // A glyph reaches past its cell (wide letters, tall accents), but
        // not by much: one whose outline spans more than four cells comes
        // from a broken font (a face whose ascent and descent are a sliver of
        // its em scales its glyphs far past the height asked for), and
        // rendering it would fill gigabytes.
        const long most = 4L * std::clamp<long>(font->metrics.tmHeight, 64, MaxPixelHeight);
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if ((box.xMax - box.xMin) / 64 > most || (box.yMax - box.yMin) / 64 > most) return false;
        if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    }
    cached->slotRendered = slot->format == FT_GLYPH_FORMAT_BITMAP;
    return cached->slotRendered;
}

// A pixel of the rendered bitmap as coverage 0..255.
int Coverage(const FT_Bitmap& bitmap, unsigned x, unsigned y) {
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    if (bitmap.pitch < 0) row = bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - y) * -bitmap.pitch;
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO: return (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
        case FT_PIXEL_MODE_GRAY: return bitmap.num_grays > 1 ? row[x] * 255 / (bitmap.num_grays - 1) : row[x];
        case FT_PIXEL_MODE_GRAY2: return ((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85;
        case FT_PIXEL_MODE_GRAY4: return ((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 17;
        case FT_PIXEL_MODE_BGRA: return row[x * 4 + 3];
        default: return 0;
    }
}

std::u16string FaceName(const WCHAR* face) {
    std::u16string name;
    for (int i = 0; face != nullptr && i < 31 && face[i] != 0; ++i) name.push_back(face[i]);
    return name;
}

}  // namespace

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const WCHAR* face) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    if (height < -MaxPixelHeight || height > MaxPixelHeight) return nullptr;
    LOGFONTW requested{};
    requested.lfHeight = height;
    requested.lfWidth = width;
    requested.lfEscapement = escapement;
    requested.lfOrientation = orientation;
    requested.lfWeight = weight;
    requested.lfItalic = italic ? 1 : 0;
    requested.lfUnderline = underline ? 1 : 0;
    requested.lfStrikeOut = strikeOut ? 1 : 0;
    requested.lfCharSet = static_cast<BYTE>(charSet);
    requested.lfOutPrecision = static_cast<BYTE>(outPrecision);
    requested.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    requested.lfQuality = static_cast<BYTE>(quality);
    requested.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    const std::u16string wide = FaceName(face);
    std::copy(wide.begin(), wide.end(), requested.lfFaceName);

    // A vertical face ("@" first) is made as its horizontal face.
    std::u16string lookup = !wide.empty() && wide[0] == u'@' ? wide.substr(1) : wide;
    std::string name = Utf16ToUtf8(lookup.c_str());
    const std::vector<std::string>& aliasNames = AliasNames();
    for (size_t i = 0; i < aliasNames.size(); ++i)
        if (SameName(aliasNames[i], name)) {
            name = aliases[i].family;
            break;
        }
    const bool wantItalic = italic != 0;
    const int wantWeight = weight > 0 ? weight : 400;
    // The game recreates its fonts often: each request's choice is kept
    // until the installed faces change, for up to 64 requests.
    constexpr size_t MaxChoices = 64;
    static std::map<std::tuple<std::string, int, bool, DWORD>, ChosenFace> choices;
    static int choicesGeneration = 0;
    if (choicesGeneration != catalogueGeneration) {
        choices.clear();
        choicesGeneration = catalogueGeneration;
    }
    const auto key = std::make_tuple(name, wantWeight, wantItalic, charSet);
    ChosenFace chosen;
    auto known = choices.find(key);
    if (known != choices.end()) {
        chosen = known->second;
    } else {
        bool found = !name.empty() && FindFamily(name, wantWeight, wantItalic, &chosen);
        if (!found) found = MatchFace(name, FindCharSet(charSet), wantWeight, wantItalic, &chosen);
        if (!found) return nullptr;
        // Past them an entry goes for each new one, so that names never met
        // again (texts may name any face) do not pile up.
        if (choices.size() >= MaxChoices) choices.erase(choices.begin());
        choices[key] = chosen;
    }
    CachedFace* cached = OpenFace(chosen.file, chosen.index);
    if (cached == nullptr) return nullptr;
    return MakeFont(cached, false, requested, chosen.weight, chosen.italic);
}

GdiObject* CreateProportionalFontFor(const char16_t* text, int pixelHeight) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    if (pixelHeight <= 0 || pixelHeight > MaxPixelHeight || !StartFontconfig()) return nullptr;
    FcCharSet* wanted = FcCharSetCreate();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    if (wanted == nullptr || pattern == nullptr) {
        if (wanted != nullptr) FcCharSetDestroy(wanted);
        if (pattern != nullptr) FcPatternDestroy(pattern);
        return nullptr;
    }
    for (size_t i = 0; text != nullptr && text[i] != 0; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code > 0x20 && !(code >= 0xD800 && code < 0xE000)) FcCharSetAddChar(wanted, code);
    }
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* ranked = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    // Faces whose Latin letters all take one width (the "dual" Japanese
    // faces among them) are passed over: in running text they read as a
    // typewriter's. The first face that has every character wins; without
    // one, the first proportional face, then fontconfig's first.
    ChosenFace chosen;
    int quality = -1;  // 2 proportional with every character, 1 proportional, 0 any
    for (int i = 0; ranked != nullptr && i < ranked->nfont && quality < 2; ++i) {
        FcPattern* font = ranked->fonts[i];
        FcChar8* file = nullptr;
        FcBool outline = FcTrue;
        FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || outline == FcFalse) continue;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        FcCharSet* has = nullptr;
        const bool proportional = spacing == FC_PROPORTIONAL;
        const bool covers = FcPatternGetCharSet(font, FC_CHARSET, 0, &has) == FcResultMatch &&
                            FcCharSetIsSubset(wanted, has) == FcTrue;
        const int q = proportional ? (covers ? 2 : 1) : 0;
        if (q <= quality) continue;
        quality = q;
        chosen.file = reinterpret_cast<const char*>(file);
        chosen.index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &chosen.index);
        int w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &w);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        chosen.weight = FcWeightToOpenType(w);
        chosen.italic = slant != FC_SLANT_ROMAN;
    }
    if (ranked != nullptr) FcFontSetDestroy(ranked);
    FcCharSetDestroy(wanted);
    if (quality < 0) return nullptr;
    CachedFace* cached = OpenFace(chosen.file, chosen.index);
    if (cached == nullptr) return nullptr;
    LOGFONTW requested{};
    requested.lfHeight = -pixelHeight;
    requested.lfWeight = 400;
    requested.lfCharSet = DEFAULT_CHARSET;
    return MakeFont(cached, false, requested, chosen.weight, chosen.italic);
}

HFONT CreateFontFromFileForTest(const char* path, int index, int height) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FreeTypeState& ft = FreeType();
    if (ft.library == nullptr || path == nullptr || height < -MaxPixelHeight || height > MaxPixelHeight)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(ft.library, path, index, &face) != 0) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto* cached = new CachedFace;
    cached->face = face;
    LOGFONTW requested{};
    requested.lfHeight = height;
    requested.lfWeight = 400;
    requested.lfCharSet = DEFAULT_CHARSET;
    return MakeFont(cached, true, requested, 400, false);
}

int GetObjectW(GdiObject* object, int bytes, void* out) {
    if (object == nullptr || out == nullptr || bytes <= 0) return 0;
    if (object->font == nullptr) return GetObjectA(object, bytes, out);
    const int n = std::min<int>(bytes, sizeof(LOGFONTW));
    std::memcpy(out, &object->font->requested, static_cast<size_t>(n));
    return n;
}

BOOL GetTextMetricsW(HDC context, TEXTMETRICW* metrics) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr || metrics == nullptr) return FALSE;
    *metrics = font->metrics;
    return TRUE;
}

DWORD GetGlyphOutlineW(HDC context, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD bytes, void* buffer,
                       const MAT2*) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr || metrics == nullptr || !font->scalable) return GDI_ERROR;
    const UINT kind = format & ~GGO_GLYPH_INDEX;
    int levels;
    switch (kind) {
        case GGO_METRICS:
        case GGO_BITMAP: levels = 1; break;
        case GGO_GRAY2_BITMAP: levels = 4; break;
        case GGO_GRAY4_BITMAP: levels = 16; break;
        case GGO_GRAY8_BITMAP: levels = 64; break;
        default: return GDI_ERROR;
    }
    const FT_UInt index = (format & GGO_GLYPH_INDEX) ? code : GlyphIndex(font, code);
    if (index >= static_cast<FT_UInt>(font->face->face->num_glyphs)) return GDI_ERROR;
    bool noInk = false;  // an outline without points (a space) is blank, whatever its render
    if (!RenderGlyph(font, index, levels == 1, &noInk)) return GDI_ERROR;
    FT_GlyphSlot slot = font->face->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const unsigned w = noInk ? 0 : bitmap.width, rows = noInk ? 0 : bitmap.rows;
    const bool blank = w == 0 || rows == 0;
    *metrics = GLYPHMETRICS{};
    metrics->gmBlackBoxX = blank ? 1 : w;
    metrics->gmBlackBoxY = blank ? 1 : rows;
    metrics->gmptGlyphOrigin.x = slot->bitmap_left;
    metrics->gmptGlyphOrigin.y = slot->bitmap_top;
    metrics->gmCellIncX = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    if (kind == GGO_METRICS || blank) return 0;
    const size_t pitch = levels == 1 ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    const size_t size = pitch * rows;
    if (size > 0x7FFFFFFF) return GDI_ERROR;
    if (buffer == nullptr || bytes == 0) return static_cast<DWORD>(size);
    if (bytes < size) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, size);
    // The usual renders go by row: 1-bit rows are GDI's bit order already,
    // 8-bit coverage maps through a table of levels.
    if (bitmap.pitch > 0 && levels == 1 && bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (unsigned y = 0; y < rows; ++y)
            std::memcpy(out + y * pitch, bitmap.buffer + static_cast<size_t>(y) * bitmap.pitch, (w + 7) / 8);
        return static_cast<DWORD>(size);
    }
    if (bitmap.pitch > 0 && levels > 1 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
        uint8_t table[256];
        for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>((v * levels + 127) / 255);
        for (unsigned y = 0; y < rows; ++y) {
            const uint8_t* in = bitmap.buffer + static_cast<size_t>(y) * bitmap.pitch;
            uint8_t* row = out + y * pitch;
            for (unsigned x = 0; x < w; ++x) row[x] = table[in[x]];
        }
        return static_cast<DWORD>(size);
    }
    for (unsigned y = 0; y < rows; ++y) {
        uint8_t* row = out + y * pitch;
        for (unsigned x = 0; x < w; ++x) {
            const int c = Coverage(bitmap, x, y);
            if (levels == 1) {
                if (c >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                row[x] = static_cast<uint8_t>((c * levels + 127) / 255);
            }
        }
    }
    return static_cast<DWORD>(size);
}

DWORD GetFontUnicodeRanges(HDC context, GLYPHSET* set) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr) return 0;
    CachedFace* cached = font->face;
    if (!cached->rangesRead) {
        cached->rangesRead = true;
        FT_Face face = cached->face;
        if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE) {
            FT_UInt glyph = 0;
            for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c < 0x10000;
                 c = FT_Get_Next_Char(face, c, &glyph)) {
                if (c >= 0xD800 && c < 0xE000) continue;
                ++cached->rangeGlyphs;
                WCRANGE* last = cached->ranges.empty() ? nullptr : &cached->ranges.back();
                if (last != nullptr && last->wcLow + last->cGlyphs == c && last->cGlyphs < 0xFFFF) {
                    ++last->cGlyphs;
                } else {
                    cached->ranges.push_back(WCRANGE{static_cast<WCHAR>(c), 1});
                }
            }
        }
    }
    const DWORD size = static_cast<DWORD>(16 + 4 * std::max<size_t>(1, cached->ranges.size()));
    if (set == nullptr) return size;
    set->cbThis = size;
    set->flAccel = 0;
    set->cGlyphsSupported = cached->rangeGlyphs;
    set->cRanges = static_cast<DWORD>(cached->ranges.size());
    if (!cached->ranges.empty())
        std::memcpy(set->ranges, cached->ranges.data(), cached->ranges.size() * sizeof(WCRANGE));
    return size;
}

namespace {

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The horizontal format-0 pairs of a `kern` table (the form GDI reads), by
// character: each glyph stands for every character below U+10000 that
// maps to it. Every field is checked against the table's length.
void ReadKerning(CachedFace* cached) {
    constexpr size_t MaxPairs = 1 << 20;
    cached->kerningRead = true;
    FT_Face face = cached->face;
    FT_ULong length = 0;
    if (!FT_IS_SFNT(face) || FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4 ||
        length > (16u << 20))
        return;
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return;
    if (Read16(table.data()) != 0) return;  // the Apple form is not read by GDI either
    const unsigned count = Read16(table.data() + 2);
    std::vector<std::vector<WORD>> chars;
    if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE && face->num_glyphs > 0) {
        chars.resize(static_cast<size_t>(std::min<FT_Long>(face->num_glyphs, 65536)));
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c < 0x10000;
             c = FT_Get_Next_Char(face, c, &glyph))
            if (glyph < chars.size()) chars[glyph].push_back(static_cast<WORD>(c));
    }
    size_t offset = 4;
    for (unsigned t = 0; t < count && offset + 6 <= length; ++t) {
        const size_t subLength = Read16(table.data() + offset + 2);
        const uint16_t coverage = Read16(table.data() + offset + 4);
        const size_t start = offset + 6;
        offset += std::max<size_t>(subLength, 6);
        if ((coverage >> 8) != 0 || (coverage & 0x07) != 1 || start + 8 > length) continue;  // horizontal, plain
        const unsigned pairs = Read16(table.data() + start);
        for (unsigned i = 0; i < pairs; ++i) {
            const size_t at = start + 8 + 6 * static_cast<size_t>(i);
            if (at + 6 > length) break;
            const uint16_t left = Read16(table.data() + at), right = Read16(table.data() + at + 2);
            const int value = static_cast<int16_t>(Read16(table.data() + at + 4));
            if (left >= chars.size() || right >= chars.size()) continue;
            for (WORD a : chars[left])
                for (WORD b : chars[right]) {
                    if (cached->kerning.size() >= MaxPairs) return;
                    cached->kerning.push_back(CachedFace::Pair{a, b, value});
                }
        }
    }
}

}  // namespace

namespace {

// The pairs at the font's scale. A face's table runs to thousands of pairs,
// copied for every font made from it: the loop stays out of the fuzz build's
// coverage hooks (no effect in other builds).
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void ScaleKerning(const CachedFace::Pair* all, size_t n, double scale, KERNINGPAIR* pairs) {
    for (size_t i = 0; i < n; ++i) pairs[i] = KERNINGPAIR{all[i].first, all[i].second, Round(all[i].value * scale)};
}

}  // namespace

DWORD GetKerningPairsW(HDC context, DWORD count, KERNINGPAIR* pairs) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr) return 0;
    if (!font->face->kerningRead) ReadKerning(font->face);
    const std::vector<CachedFace::Pair>& all = font->face->kerning;
    if (pairs == nullptr) return static_cast<DWORD>(all.size());
    const size_t n = std::min<size_t>(count, all.size());
    ScaleKerning(all.data(), n, font->scale, pairs);
    return static_cast<DWORD>(n);
}

DWORD GetCharacterPlacementW(HDC context, const WCHAR* text, int count, int, GCP_RESULTSW* results, DWORD flags) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr || text == nullptr || count <= 0 || results == nullptr) return 0;
    if ((flags & GCP_GLYPHSHAPE) == 0 || results->lpGlyphs == nullptr) return 0;
    UINT n = 0;
    for (int i = 0; i < count && n < results->nGlyphs; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        const FT_UInt glyph = GlyphIndex(font, c);
        results->lpGlyphs[n++] = static_cast<WCHAR>(glyph > 0xFFFF ? 0 : glyph);
    }
    results->nGlyphs = n;
    return static_cast<DWORD>(font->metrics.tmHeight) << 16 | 1;
}

namespace {

// Pen advance of each character and, when drawing, its ink.
template <typename Ink>
LONG WalkText(FontObject* font, const WCHAR* text, int count, Ink ink) {
    LONG pen = 0;
    for (int i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        if (!RenderGlyph(font, GlyphIndex(font, c), true)) continue;
        FT_GlyphSlot slot = font->face->face->glyph;
        ink(pen, slot);
        pen += static_cast<LONG>((slot->advance.x + 32) >> 6);
    }
    return pen;
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC context, const WCHAR* text, int count, SIZE* size) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
    size->cx = WalkText(font, text, count, [](LONG, FT_GlyphSlot) {});
    size->cy = font->metrics.tmHeight;
    return TRUE;
}

BOOL TextOutW(HDC context, int x, int y, const WCHAR* text, int count) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    FontObject* font = SelectedFont(context);
    if (font == nullptr || context->selected == nullptr || count < 0 || (text == nullptr && count > 0))
        return FALSE;
    GdiObject* dib = context->selected;
    if (dib->bitCount != 8 || dib->bits == nullptr) return FALSE;
    auto grey = [](COLORREF c) { return static_cast<uint8_t>(((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3); };
    const uint8_t inkIndex = grey(context->textColour);
    auto plot = [&](int64_t px, int64_t py, uint8_t value) {
        if (px >= 0 && py >= 0 && px < dib->width && py < dib->height)
            dib->bits[static_cast<size_t>(py) * dib->pitch + static_cast<size_t>(px)] = value;
    };
    if (context->backMode == OPAQUE) {
        SIZE extent{};
        GetTextExtentPoint32W(context, text, count, &extent);
        const int64_t endY = std::min<int64_t>(static_cast<int64_t>(y) + extent.cy, dib->height);
        const int64_t endX = std::min<int64_t>(static_cast<int64_t>(x) + extent.cx, dib->width);
        for (int64_t py = std::max(y, 0); py < endY; ++py)
            for (int64_t px = std::max(x, 0); px < endX; ++px) plot(px, py, grey(context->backColour));
    }
    const int64_t baseline = static_cast<int64_t>(y) + font->metrics.tmAscent;
    WalkText(font, text, count, [&](LONG pen, FT_GlyphSlot slot) {
        const FT_Bitmap& bitmap = slot->bitmap;
        // Only the part of the glyph that lands on the bitmap is read.
        const int64_t left = static_cast<int64_t>(x) + pen + slot->bitmap_left, top = baseline - slot->bitmap_top;
        const int64_t firstRow = std::max<int64_t>(0, -top);
        const int64_t endRow = std::min<int64_t>(bitmap.rows, dib->height - top);
        const int64_t firstCol = std::max<int64_t>(0, -left);
        const int64_t endCol = std::min<int64_t>(bitmap.width, dib->width - left);
        for (int64_t row = firstRow; row < endRow; ++row)
            for (int64_t col = firstCol; col < endCol; ++col)
                if (Coverage(bitmap, static_cast<unsigned>(col), static_cast<unsigned>(row)) >= 128)
                    plot(left + col, top + row, inkIndex);
    });
    return TRUE;
}

COLORREF SetTextColor(HDC context, COLORREF colour) {
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF old = context->textColour;
    context->textColour = colour;
    return old;
}

COLORREF SetBkColor(HDC context, COLORREF colour) {
    if (context == nullptr) return 0xFFFFFFFF;
    const COLORREF old = context->backColour;
    context->backColour = colour;
    return old;
}

int SetBkMode(HDC context, int mode) {
    if (context == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
    const int old = context->backMode;
    context->backMode = mode;
    return old;
}

int EnumFontFamiliesExW(HDC, LOGFONTW* request, FONTENUMPROCW proc, LPARAM data, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    if (request == nullptr || proc == nullptr) return 0;
    const std::string filter = Utf16ToUtf8(FaceName(request->lfFaceName).c_str());
    const CharSetInfo* only = request->lfCharSet == DEFAULT_CHARSET ? nullptr : FindCharSet(request->lfCharSet);
    if (request->lfCharSet != DEFAULT_CHARSET && only == nullptr) return 1;
    std::vector<std::pair<std::string, BYTE>> seen;
    int result = 1;
    for (const FaceInfo& face : Catalogue()) {
        for (const std::string& family : face.families) {
            if (!filter.empty() && !SameName(family, filter)) continue;
            for (const CharSetInfo& set : charSets) {
                if ((face.charSets & set.bit) == 0 || (only != nullptr && only != &set)) continue;
                bool listed = false;
                for (const auto& s : seen) listed = listed || (s.second == set.charSet && SameName(s.first, family));
                if (listed) continue;
                seen.emplace_back(family, set.charSet);
                ENUMLOGFONTEXW entry{};
                const std::u16string name = Utf8ToUtf16(family);
                const size_t faceUnits = std::min<size_t>(name.size(), 31), fullUnits = std::min<size_t>(name.size(), 63);
                std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(faceUnits), entry.elfLogFont.lfFaceName);
                std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(fullUnits), entry.elfFullName);
                const std::u16string style = face.italic ? u"Italic" : u"Regular";
                std::copy(style.begin(), style.end(), entry.elfStyle);
                const std::u16string script = set.script;
                std::copy(script.begin(), script.end(), entry.elfScript);
                entry.elfLogFont.lfCharSet = set.charSet;
                entry.elfLogFont.lfWeight = face.weight;
                entry.elfLogFont.lfItalic = face.italic ? 1 : 0;
                TEXTMETRICW metrics{};
                metrics.tmCharSet = set.charSet;
                metrics.tmWeight = face.weight;
                const DWORD type = face.trueType ? TRUETYPE_FONTTYPE : face.scalable ? 0 : RASTER_FONTTYPE;
                result = proc(&entry.elfLogFont, &metrics, type, data);
                if (result == 0) return 0;
            }
        }
    }
    return result;
}

void SetInstalledFontFacesForTest(const char* const* faces, int count) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    fakeFaces = faces != nullptr;
    fakeFaceNames.clear();
    for (int i = 0; fakeFaces && i < count; ++i) fakeFaceNames.emplace_back(faces[i]);
    ++catalogueGeneration;
}

// ---- Uniscribe.

HRESULT ScriptItemize(const WCHAR* text, int count, int maxItems, const SCRIPT_CONTROL*, const SCRIPT_STATE*,
                      SCRIPT_ITEM* items, int* itemCount) {
    if (text == nullptr || count <= 0 || items == nullptr || maxItems < 2) return E_INVALIDARG;
    items[0] = SCRIPT_ITEM{0, {}};
    items[1] = SCRIPT_ITEM{count, {}};
    if (itemCount != nullptr) *itemCount = 1;
    return S_OK;
}

HRESULT ScriptShape(HDC context, SCRIPT_CACHE*, const WCHAR* text, int count, int maxGlyphs, SCRIPT_ANALYSIS*,
                    WORD* glyphs, WORD* clusters, SCRIPT_VISATTR* attributes, int* glyphCount) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    if (text == nullptr || count <= 0 || glyphs == nullptr || glyphCount == nullptr) return E_INVALIDARG;
    FontObject* font = SelectedFont(context);
    if (font == nullptr) return E_PENDING;
    auto isSelector = [](char32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); };
    auto codeAt = [&](int& i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
        ++i;
        return c;
    };
    int n = 0;
    for (int i = 0; i < count;) {
        const int start = i;
        const char32_t c = codeAt(i);
        FT_UInt glyph = 0;
        int next = i;
        if (next < count) {
            const char32_t selector = codeAt(next);
            if (isSelector(selector)) {
                glyph = FT_Face_GetCharVariantIndex(font->face->face, c, selector);
                i = next;
            }
        }
        if (glyph == 0) glyph = GlyphIndex(font, c);
        if (n >= maxGlyphs) return E_OUTOFMEMORY;
        if (attributes != nullptr) attributes[n] = SCRIPT_VISATTR{};
        for (int k = start; clusters != nullptr && k < i; ++k) clusters[k] = static_cast<WORD>(n);
        glyphs[n++] = static_cast<WORD>(glyph > 0xFFFF ? 0 : glyph);
    }
    *glyphCount = n;
    return S_OK;
}

// ---- Private fonts.

namespace {

std::string ResolvedFontPath(const WCHAR* name) {
    char path[4096];
    if (name == nullptr || ResolvePath(name, path, sizeof path) == 0) return {};
    return path;
}


}  // namespace

int AddFontResourceExW(const WCHAR* name, DWORD, void*) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    const std::string path = ResolvedFontPath(name);
    if (path.empty() || !StartFontconfig()) return 0;
    std::string openAs = Utf16ToUtf8(name);
    std::replace(openAs.begin(), openAs.end(), '\\', '/');
    const int fd = OpenFontFile(openAs);
    if (fd < 0) return 0;
    // Read through the descriptor's own name in /proc, so that a file swapped
    // for a link after the open is never what is read; every face of a
    // collection is listed.
    const std::string file = "/proc/self/fd/" + std::to_string(fd);
    PrivateFont font;
    font.name = path;
    font.openAs = openAs;
    // The patterns are kept: built where the leak checker does not look.
    [[maybe_unused]] const FontconfigKeeps keeps;
    FcFontSet* found = FcFontSetCreate();
    if (found != nullptr)
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()), static_cast<unsigned>(-1), nullptr,
                           nullptr, found);
    for (int i = 0; found != nullptr && i < found->nfont; ++i) {
        FcPattern* pattern = FcPatternDuplicate(found->fonts[i]);
        if (pattern == nullptr) continue;
        // The pattern names the font by its name, which outlives the descriptor.
        FcPatternDel(pattern, FC_FILE);
        FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(path.c_str()));
        FaceInfo info;
        if (!FaceFromPattern(pattern, file.c_str(), info)) {
            FcPatternDestroy(pattern);
            continue;
        }
        info.privateFont = true;
        font.faces.push_back(std::move(info));
        font.patterns.push_back(pattern);
    }
    if (found != nullptr) FcFontSetDestroy(found);
    ::close(fd);
    if (font.faces.empty()) return 0;
    privateFontFiles.push_back(std::move(font));
    privateFontSetStale = true;
    ++catalogueGeneration;
    return 1;
}

BOOL RemoveFontResourceExW(const WCHAR* name, DWORD, void*) {
    std::lock_guard<std::recursive_mutex> guard(fontLock);
    std::string path = ResolvedFontPath(name);
    auto found = std::find_if(privateFontFiles.begin(), privateFontFiles.end(),
                              [&](const PrivateFont& font) { return font.name == path; });
    if (path.empty() || found == privateFontFiles.end()) return 0;
    for (FcPattern* pattern : found->patterns) FcPatternDestroy(pattern);
    privateFontFiles.erase(found);
    privateFontSetStale = true;
    ++catalogueGeneration;
    return 1;
}

}  // namespace Platform
