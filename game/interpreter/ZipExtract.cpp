#include "game/interpreter/ZipExtract.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Source/Platform/File.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

namespace {

// minizip reads the archive from memory through these.
struct MemoryArchive {
    const unsigned char* data;
    uint64_t size;
    uint64_t position;
};

voidpf MemoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* m = static_cast<MemoryArchive*>(stream);
    uint64_t count = std::min<uint64_t>(size, m->size - m->position);
    if (count != 0) std::memcpy(buffer, m->data + m->position, count);
    m->position += count;
    return static_cast<uLong>(count);
}

uLong MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->position; }

long MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* m = static_cast<MemoryArchive*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->position : m->size;
    if (offset > m->size || base > m->size - offset) return -1;
    m->position = base + offset;
    return 0;
}

int MemoryClose(voidpf, voidpf) { return 0; }
int MemoryError(voidpf, voidpf) { return 0; }

// The entry's name as UTF-8 with "/" separators: marked UTF-8 names are
// checked, others are code page 932 as the archivers of the game's players
// write them.
bool EntryName(const char* raw, uLong flags, std::string& name) {
    if ((flags & 0x800) != 0) {
        if (!IsValidUtf8(raw)) return false;
        name = raw;
    } else {
        bool ascii = true;
        for (const char* p = raw; *p != '\0'; ++p) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
        name = ascii ? std::string(raw) : CodePageToUtf8(raw, "jpn_jpn.932");
        if (name.empty()) return false;
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    return true;
}

// A name the path rule accepts and without hidden levels (the folder move
// leaves those behind, so they could never arrive whole).
bool SafeEntryPath(const std::string& path) {
    if (!IsSafeGamePath(path.c_str()) || path.find("//") != std::string::npos) return false;
    for (size_t at = 0; at < path.size();) {
        if (path[at] == '.') return false;
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return true;
}

// Unix archivers keep the entry's file type (the st_mode bits) in the upper
// half of the external attributes; only files and folders are unpacked.
bool PlainEntryType(const unz_file_info64& info) {
    constexpr uLong TypeMask = 0170000, RegularFile = 0100000, Folder = 0040000;
    if ((info.version >> 8) != 3) return true;
    const uLong type = (info.external_fa >> 16) & TypeMask;
    return type == 0 || type == RegularFile || type == Folder;
}

std::string JoinPath(const std::string& base, const std::string& relative) {
    if (relative.empty()) return base;
    if (!base.empty() && base.back() != '/') return base + "/" + relative;
    return base + relative;
}

// The staging folders of unpacks, hidden in the base folder: an entry name
// can never be hidden, so never one of these.
constexpr char StagingPrefix[] = ".unpack";

void (*UnpackStepHook)(int) = nullptr;

struct ArchiveCloser {
    void operator()(void* zip) const { unzClose(zip); }
};

// Unpacks every entry into stagingPath; false with the entry's name on failure.
bool UnpackEntries(unzFile zip, const std::string& stagingPath, const ZipLimits& limits, std::string& failedEntry) {
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return false;
    if (global.number_entry > static_cast<ZPOS64_T>(limits.maxEntries)) {
        failedEntry.clear();
        return false;
    }
    std::vector<char> piece(81920);
    int64_t inflated = 0;
    int32_t entries = 0;
    for (int step = unzGoToFirstFile(zip); step != UNZ_END_OF_LIST_OF_FILE; step = unzGoToNextFile(zip)) {
        if (step != UNZ_OK || ++entries > limits.maxEntries) return false;
        unz_file_info64 info;
        char raw[512];
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        if (info.size_filename >= sizeof raw) {
            failedEntry.assign(raw, sizeof raw - 1);
            return false;
        }
        failedEntry = raw;
        std::string name;
        if (!EntryName(raw, info.flag, name)) return false;
        failedEntry = name;
        const bool folder = !name.empty() && name.back() == '/';
        while (!name.empty() && name.back() == '/') name.pop_back();
        if (!SafeEntryPath(name) || !PlainEntryType(info)) return false;
        if (folder) {
            if (!Platform::CreateFolderBeneathA(stagingPath.c_str(), name.c_str())) return false;
            continue;
        }
        size_t slash = name.rfind('/');
        if (slash != std::string::npos &&
            !Platform::CreateFolderBeneathA(stagingPath.c_str(), name.substr(0, slash).c_str()))
            return false;
        if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
        Platform::HANDLE file = Platform::CreateFileBeneathA(stagingPath.c_str(), name.c_str(), Platform::GENERIC_WRITE,
                                                             Platform::CREATE_ALWAYS);
        bool ok = file != Platform::INVALID_HANDLE_VALUE;
        uint64_t entryBytes = 0;
        while (ok) {
            int got = unzReadCurrentFile(zip, piece.data(), static_cast<unsigned>(piece.size()));
            if (got == 0) break;
            entryBytes += got > 0 ? static_cast<uint64_t>(got) : 0;
            if (got < 0 || (inflated += got) > limits.maxInflatedBytes) {
                ok = false;
                break;
            }
            Platform::DWORD written = 0;
            ok = Platform::WriteFile(file, piece.data(), static_cast<Platform::DWORD>(got), &written) &&
                 written == static_cast<Platform::DWORD>(got);
        }
        if (file != Platform::INVALID_HANDLE_VALUE) Platform::CloseHandle(file);
        // A stream that ends early is damaged too: minizip checks the CRC
        // only when the announced size was read whole.
        if (entryBytes != info.uncompressed_size) ok = false;
        // Closing the entry checks its CRC: a damaged entry fails here.
        if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
        if (!ok) return false;
        if (UnpackStepHook != nullptr) UnpackStepHook(entries);
    }
    failedEntry.clear();
    return true;
}

// The recovery's report of a folder set aside: kept for the caller, or told now.
void OnSetAside(void* context, const char* name, const char* aside) {
    SetAsideUnpack folder{name, aside};
    if (context != nullptr)
        static_cast<std::vector<SetAsideUnpack>*>(context)->push_back(std::move(folder));
    else
        NoteSetAsideUnpack(folder);
}

}  // namespace

// A staging folder whose journal could not be read, whose leftovers could not
// be removed, or whose moves could not be taken back, keeps what it holds (it
// may be the only copy of files an update replaced) under another name; the
// error log says where, so that its owner can look.
void NoteSetAsideUnpack(const SetAsideUnpack& folder) {
    const bool aside = !folder.aside.empty();
    std::string line;
    if (MessageLanguage == 0) {
        line = std::string("更新の途中で残ったフォルダ ") + folder.name +
               " を片付けられませんでした（記録が読めないか、中身を削除できないか、移したファイルを戻せません）。";
        line += aside ? std::string("中身はそのまま ") + folder.aside + " に移しました。" : std::string("中身はそのまま残しました。");
    } else {
        line = "The folder " + folder.name +
               " left by an interrupted update could not be put in order: its record could not be read, its "
               "contents could not be removed or the files it had moved could not be put back. ";
        line += aside ? "Its contents were kept as they are and moved to " + folder.aside + "."
                      : std::string("Its contents were left as they are.");
    }
    AppendErrorLog(line);
}

void FinishInterruptedUnpacks(const std::string& baseFolder, std::vector<SetAsideUnpack>* setAside) {
    Platform::RecoverStagingFoldersBeneathA(baseFolder.c_str(), StagingPrefix, OnSetAside, setAside);
}

void SetUnpackStepHook(void (*afterEntry)(int entry)) { UnpackStepHook = afterEntry; }

bool ExtractZipToFolder(const void* archive, size_t archiveBytes, const std::string& baseFolder,
                        const std::string& relativeFolder, std::string& failedEntry, const ZipLimits& limits) {
    failedEntry.clear();
    // Whatever an update killed before left half done is put in order first.
    FinishInterruptedUnpacks(baseFolder);
    MemoryArchive memory{static_cast<const unsigned char*>(archive), archiveBytes, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemoryOpen;
    functions.zread_file = MemoryRead;
    functions.zwrite_file = MemoryWrite;
    functions.ztell64_file = MemoryTell;
    functions.zseek64_file = MemorySeek;
    functions.zclose_file = MemoryClose;
    functions.zerror_file = MemoryError;
    functions.opaque = &memory;
    std::unique_ptr<void, ArchiveCloser> zip(unzOpen2_64("", &functions));
    if (!zip) return false;

    char staging[64];
    const Platform::HANDLE held =
        Platform::CreateStagingFolderBeneathA(baseFolder.c_str(), StagingPrefix, staging, sizeof staging);
    if (held == Platform::INVALID_HANDLE_VALUE) return false;
    bool ok = UnpackEntries(zip.get(), JoinPath(baseFolder, staging), limits, failedEntry);
    zip.reset();
    // The commit removes the staging folder whether it lands or not.
    if (ok)
        ok = Platform::CommitStagingFolderBeneathA(held, relativeFolder.c_str());
    else
        Platform::RemoveFolderTreeBeneathA(baseFolder.c_str(), staging);
    Platform::CloseHandle(held);
    return ok;
}
