#include "Source/Platform/File.h"
#include "Source/Platform/Utf.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Platform {
namespace {

struct FileObject final : KernelObject {
    int fd;
    explicit FileObject(int f) : fd(f) {}
    ~FileObject() override { ::close(fd); }
};

struct SearchObject final : KernelObject {
    std::vector<WIN32_FIND_DATAW> results;
    size_t next = 0;
};

// Beneath the confinement root; defined with the confined access below.
bool BeneathRoot(const std::string& path, std::string& relative);
HANDLE OpenBeneathRoot(const std::string& relativePath, DWORD access, DWORD disposition);

FileObject* AsFile(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    return dynamic_cast<FileObject*>(static_cast<KernelObject*>(h));
}

// ---- UTF-16 <-> UTF-8 -------------------------------------------------------

// `\` becomes `/`; a lone surrogate becomes U+FFFD.
std::string ToUtf8Path(const WCHAR* s) {
    return Utf16ToUtf8(s, [](char32_t c) { return c == U'\\' ? U'/' : c; });
}

std::u16string ToUtf16(const std::string& s) { return Utf8ToUtf16(s); }

// Copies with terminator; the Windows return convention for text queries.
DWORD CopyOut(const std::u16string& text, WCHAR* buffer, DWORD units) {
    if (buffer == nullptr || units <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// ---- case-insensitive lookup -------------------------------------------------

char FoldAsciiChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string FoldAscii(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = FoldAsciiChar(c);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Folder listings by folded name. A hit is checked against the disk; a miss
// rescans the folder unless the folder is unchanged since a listing that was
// taken well after its last change (its modification time stamps are coarse,
// so a change in the same tick as a listing could look like none). The cache
// never hides a change; it saves the scans of folders whose names are looked
// up again and again, the names that are not there included.
class FolderCache {
public:
    // The real name of `name` in `folder` in any case, or empty.
    std::string Find(const std::string& folder, const std::string& name) {
        std::string key = FoldAscii(name);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = folders_.find(folder);
        if (it != folders_.end()) {
            auto hit = it->second.names.find(key);
            if (hit != it->second.names.end() && Exists(Join(folder, hit->second))) return hit->second;
            if (hit == it->second.names.end() && it->second.Settled(folder)) return std::string();
        } else if (folders_.size() >= nextSweep_) {
            // Now and then a new folder's listing first drops those of
            // folders that are gone (staging folders, removed saves): the
            // cache stays within twice the folders that exist rather than
            // growing with every folder ever seen. Sweeping only once the
            // cache has doubled keeps each listing's share of the sweeps
            // constant: a sweep at every new folder made a walk down a deep
            // tree cost the cube of its depth.
            std::erase_if(folders_, [](const auto& entry) { return !Exists(entry.first.empty() ? "." : entry.first); });
            nextSweep_ = std::max(kFirstSweep, folders_.size() * 2);
        }
        Listing& listing = folders_[folder];
        if (!Scan(folder, listing)) {
            // A folder that cannot be listed is scanned afresh every time in
            // any case: keeping an empty listing for each such name only grows
            // the cache with every missing folder that is named.
            folders_.erase(folder);
            return std::string();
        }
        auto hit = listing.names.find(key);
        return hit == listing.names.end() ? std::string() : hit->second;
    }

    static std::string Join(const std::string& folder, const std::string& name) {
        if (folder.empty()) return name;
        if (folder.back() == '/') return folder + name;
        return folder + "/" + name;
    }

private:
    struct Listing {
        std::unordered_map<std::string, std::string> names;
        // The folder's modification time at the listing; settled when the
        // listing came at least a second after it.
        timespec modified{};
        bool settled = false;

        bool Settled(const std::string& folder) const {
            struct stat st;
            return settled && ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 &&
                   st.st_mtim.tv_sec == modified.tv_sec && st.st_mtim.tv_nsec == modified.tv_nsec;
        }
    };

    // False when the folder cannot be listed.
    static bool Scan(const std::string& folder, Listing& listing) {
        listing.names.clear();
        listing.settled = false;
        const char* path = folder.empty() ? "." : folder.c_str();
        struct stat before;
        const bool stamped = ::stat(path, &before) == 0;
        DIR* dir = ::opendir(path);
        if (dir == nullptr) return false;
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // Of several spellings the first in byte order wins, whatever
            // order the folder lists them in.
            auto [it, added] = listing.names.emplace(FoldAscii(name), name);
            if (!added && name < it->second) it->second = name;
        }
        ::closedir(dir);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (stamped && now.tv_sec - before.st_mtim.tv_sec >= 2) {
            listing.modified = before.st_mtim;
            listing.settled = true;
        }
        return true;
    }

    static constexpr size_t kFirstSweep = 64;

    std::mutex mutex_;
    std::unordered_map<std::string, Listing> folders_;
    size_t nextSweep_ = kFirstSweep;
};

FolderCache& Folders() {
    static FolderCache cache;
    return cache;
}

std::string Resolve(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    std::string out = path[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool found = true;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        std::string next = FolderCache::Join(out, part);
        if (found && part != "." && part != ".." && !Exists(next)) {
            std::string real = Folders().Find(out, part);
            if (real.empty()) found = false;  // deeper levels cannot exist
            else next = FolderCache::Join(out, real);
        }
        out = next;
    }
    // A name ending in separators names a folder, however many there are.
    if (path.back() == '/' && !out.empty() && out.back() != '/') out += '/';
    return out;
}

std::string ResolveWide(const WCHAR* path) { return Resolve(ToUtf8Path(path)); }

// ---- search -------------------------------------------------------------------

char16_t FoldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool MatchPattern(const char16_t* p, const char16_t* n) {
    // Iterative `*` / `?` matching with one backtrack point.
    const char16_t* starP = nullptr;
    const char16_t* starN = nullptr;
    while (*n != 0) {
        if (*p == u'*') {
            starP = ++p;
            starN = n;
        } else if (*p != 0 && (*p == u'?' || FoldUnit(*p) == FoldUnit(*n))) {
            ++p;
            ++n;
        } else if (starP != nullptr) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == u'*') ++p;
    return *p == 0;
}

bool MatchName(const std::u16string& pattern, const std::u16string& name) {
    // "*.*" means every name, also one without a dot, as on Windows.
    if (pattern == u"*.*") return true;
    return MatchPattern(pattern.c_str(), name.c_str());
}

FILETIME ToFileTime(const statx_timestamp& t) {
    // Seconds between 1601-01-01 and 1970-01-01.
    const int64_t epochDiff = 11644473600LL;
    int64_t ticks = (static_cast<int64_t>(t.tv_sec) + epochDiff) * 10000000LL + t.tv_nsec / 100;
    if (ticks < 0) ticks = 0;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

bool FillFindData(const std::string& full, const std::u16string& name, WIN32_FIND_DATAW& data) {
    struct statx sx;
    if (::statx(AT_FDCWD, full.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = S_ISDIR(sx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.ftLastWriteTime = ToFileTime(sx.stx_mtime);
    data.ftLastAccessTime = ToFileTime(sx.stx_atime);
    data.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : data.ftLastWriteTime;
    uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + n, data.cFileName);
    data.cFileName[n] = 0;
    return true;
}

}  // namespace

// ---- files ------------------------------------------------------------------------

HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD /*share*/, DWORD disposition, DWORD /*attributes*/) {
    if (path == nullptr) return INVALID_HANDLE_VALUE;
    // Relative names (those game data gives), and names inside the root, stay
    // beneath the root when one is set.
    if (std::string relative; BeneathRoot(ToUtf8Path(path), relative))
        return OpenBeneathRoot(relative, access, disposition);
    std::string real = ResolveWide(path);
    if (real.empty()) return INVALID_HANDLE_VALUE;
    int flags = O_CLOEXEC;
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case OPEN_EXISTING: break;
        default: return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(real.c_str(), flags, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return new FileObject(fd);
}

int DuplicateFileDescriptor(HANDLE file) {
    FileObject* f = AsFile(file);
    return f == nullptr ? -1 : ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    FileObject* f = AsFile(file);
    if (f == nullptr || (buffer == nullptr && bytes != 0)) return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t r = ::read(f->fd, static_cast<char*>(buffer) + done, bytes - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return FALSE;
        if (r == 0) break;
        done += static_cast<DWORD>(r);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL ReadFileAt(HANDLE file, void* buffer, DWORD bytes, ULONGLONG position, DWORD* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    FileObject* f = AsFile(file);
    if (f == nullptr || (buffer == nullptr && bytes != 0) || position > static_cast<ULONGLONG>(INT64_MAX))
        return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t r = ::pread(f->fd, static_cast<char*>(buffer) + done, bytes - done,
                            static_cast<off_t>(position + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return FALSE;
        if (r == 0) break;
        done += static_cast<DWORD>(r);
    }
    if (bytesRead != nullptr) *bytesRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* bytesWritten) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    FileObject* f = AsFile(file);
    if (f == nullptr || (data == nullptr && bytes != 0)) return FALSE;
    DWORD done = 0;
    while (done < bytes) {
        ssize_t r = ::write(f->fd, static_cast<const char*>(data) + done, bytes - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(r);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
    FileObject* f = AsFile(file);
    if (f == nullptr) return FALSE;
    int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    if (method > FILE_END) return FALSE;
    off_t r = ::lseek(f->fd, static_cast<off_t>(distance), whence);
    if (r < 0) return FALSE;
    if (newPosition != nullptr) *newPosition = r;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG* size) {
    FileObject* f = AsFile(file);
    struct stat st;
    if (f == nullptr || size == nullptr || ::fstat(f->fd, &st) != 0) return FALSE;
    *size = st.st_size;
    return TRUE;
}

BOOL DeleteFileW(const WCHAR* path) {
    if (path == nullptr) return FALSE;
    std::string real = ResolveWide(path);
    return !real.empty() && ::unlink(real.c_str()) == 0 ? TRUE : FALSE;
}

namespace {

BOOL MoveResolved(const std::string& src, const std::string& dst) {
    if (src.empty() || dst.empty()) return FALSE;
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
    if (errno != EINVAL) return FALSE;
    // A file system without RENAME_NOREPLACE: link refuses an existing target too.
    if (::link(src.c_str(), dst.c_str()) != 0) return FALSE;
    ::unlink(src.c_str());
    return TRUE;
}

std::string NarrowPath(const char* path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace

BOOL MoveFileW(const WCHAR* from, const WCHAR* to) {
    if (from == nullptr || to == nullptr) return FALSE;
    return MoveResolved(ResolveWide(from), ResolveWide(to));
}

BOOL MoveFileA(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return FALSE;
    return MoveResolved(Resolve(NarrowPath(from)), Resolve(NarrowPath(to)));
}

DWORD GetCurrentDirectoryW(DWORD bufferUnits, WCHAR* buffer) {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return 0;
        cwd.resize(cwd.size() * 2);
    }
    return CopyOut(ToUtf16(cwd.data()), buffer, bufferUnits);
}

BOOL SetCurrentDirectoryW(const WCHAR* path) {
    if (path == nullptr) return FALSE;
    std::string real = ResolveWide(path);
    return !real.empty() && ::chdir(real.c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetTempPathW(DWORD bufferUnits, WCHAR* buffer) {
    const char* env = std::getenv("TMPDIR");
    std::string dir = env != nullptr && env[0] != 0 ? env : "/tmp";
    if (dir.back() != '/') dir += '/';
    return CopyOut(ToUtf16(dir), buffer, bufferUnits);
}

HANDLE CreateTempFileW(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, WCHAR* pathOut,
                       DWORD pathUnits) {
    if (folder == nullptr) return INVALID_HANDLE_VALUE;
    std::string name = ResolveWide(folder);
    if (name.empty()) return INVALID_HANDLE_VALUE;
    if (name.back() != '/') name += '/';
    std::string pre = ToUtf8Path(prefix);
    std::string suffix;
    if (extension != nullptr && extension[0] != 0) suffix.append(".").append(ToUtf8Path(extension));
    if (pre.find('/') != std::string::npos || suffix.find('/') != std::string::npos) return INVALID_HANDLE_VALUE;
    name.append(pre).append("XXXXXX").append(suffix);
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back(0);
    // mkostemps creates the file with mode 0600: only this user can read it.
    int fd = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    std::u16string wide = ToUtf16(tmpl.data());
    if (pathOut != nullptr) {
        if (pathUnits <= wide.size()) {
            ::close(fd);
            ::unlink(tmpl.data());
            return INVALID_HANDLE_VALUE;
        }
        CopyOut(wide, pathOut, pathUnits);
    }
    return new FileObject(fd);
}

BOOL GetFileAttributesExW(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, WIN32_FILE_ATTRIBUTE_DATA* data) {
    if (path == nullptr || data == nullptr || level != GetFileExInfoStandard) return FALSE;
    // The archive lookup asks this of every folder of every path it opens:
    // a name that is there as spelt is read at once, without first checking
    // that it exists (what the case-insensitive lookup starts with).
    const std::string spelt = ToUtf8Path(path);
    WIN32_FIND_DATAW found;
    if (spelt.empty() || !FillFindData(spelt, std::u16string(), found)) {
        const std::string real = Resolve(spelt);
        if (real.empty() || real == spelt || !FillFindData(real, std::u16string(), found)) return FALSE;
    }
    data->dwFileAttributes = found.dwFileAttributes;
    data->ftCreationTime = found.ftCreationTime;
    data->ftLastAccessTime = found.ftLastAccessTime;
    data->ftLastWriteTime = found.ftLastWriteTime;
    data->nFileSizeHigh = found.nFileSizeHigh;
    data->nFileSizeLow = found.nFileSizeLow;
    return TRUE;
}

// ---- searches -----------------------------------------------------------------------

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
    if (pattern == nullptr) return INVALID_HANDLE_VALUE;
    std::string path = ToUtf8Path(pattern);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::u16string wanted = ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    if (wanted.empty()) return INVALID_HANDLE_VALUE;
    folder = Resolve(folder);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return INVALID_HANDLE_VALUE;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    auto* search = new SearchObject;
    for (const std::string& name : names) {
        std::u16string wide = ToUtf16(name);
        if (!MatchName(wanted, wide)) continue;
        WIN32_FIND_DATAW found;
        if (FillFindData(FolderCache::Join(folder, name), wide, found)) search->results.push_back(found);
    }
    if (search->results.empty()) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    if (data != nullptr) *data = search->results[0];
    search->next = 1;
    return search;
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
    if (search == nullptr || search == INVALID_HANDLE_VALUE) return FALSE;
    auto* s = dynamic_cast<SearchObject*>(static_cast<KernelObject*>(search));
    if (s == nullptr || s->next >= s->results.size()) return FALSE;
    if (data != nullptr) *data = s->results[s->next];
    ++s->next;
    return TRUE;
}

BOOL FindClose(HANDLE search) {
    if (search == nullptr || search == INVALID_HANDLE_VALUE) return FALSE;
    if (dynamic_cast<SearchObject*>(static_cast<KernelObject*>(search)) == nullptr) return FALSE;
    return CloseHandle(search);
}

size_t ResolvePath(const WCHAR* path, char* out, size_t outBytes) {
    std::string real = ResolveWide(path);
    if (out == nullptr || real.size() + 1 > outBytes) return 0;
    std::memcpy(out, real.c_str(), real.size() + 1);
    return real.size();
}

}  // namespace Platform

namespace Platform {

BOOL CreateFolderBeneathA(const char* baseFolder, const char* relativeFolder) {
    if (baseFolder == nullptr || relativeFolder == nullptr) return FALSE;
    std::string relative = relativeFolder;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative[0] == '/') return FALSE;
    std::vector<std::string> levels;
    for (size_t at = 0; at <= relative.size();) {
        size_t end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        std::string level = relative.substr(at, end - at);
        if (level == "." || level == "..") return FALSE;
        if (!level.empty()) levels.push_back(std::move(level));
        at = end + 1;
    }
    std::string base = Resolve(baseFolder);
    int folder = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return FALSE;
    std::string path = base;
    // Beneath a level this call made, every level is new: nothing there to
    // look up in another case.
    bool made = false;
    for (const std::string& level : levels) {
        // A level that exists in another case is that level, as elsewhere in the file layer.
        std::string name = level;
        struct stat st;
        if (!made && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            std::string real = Folders().Find(path, level);
            if (!real.empty()) name = real;
        }
        if (::mkdirat(folder, name.c_str(), 0777) == 0) {
            made = true;
        } else if (errno != EEXIST) {
            ::close(folder);
            return FALSE;
        }
        // Grown in place: a new copy of the path at each level cost a deep
        // folder the square of its depth in every call.
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
        int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (next < 0) return FALSE;
        folder = next;
    }
    ::close(folder);
    return TRUE;
}

}  // namespace Platform

namespace Platform {
namespace {

// The entry of `folderPath` (open as `folder`) named `name` in any case, or
// `name` itself when none exists.
std::string NameInFolder(int folder, const std::string& folderPath, const std::string& name) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    std::string real = Folders().Find(folderPath, name);
    return real.empty() ? name : real;
}

// The names in the open folder `folder` ("." and ".." among them), read
// through a copy of its descriptor so that the folder stays open. The copy
// shares the read position, so the listing starts over from the first entry.
bool ListOpenFolder(int folder, std::vector<std::string>* names) {
    int listFd = ::dup(folder);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) names->emplace_back(e->d_name);
    ::closedir(dir);
    return true;
}

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder as the kernel knows it, to tell it again after a walk went below
// it, and the mount it is reached through (when some source told it).
struct FolderId {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount = 0;
    bool mountKnown = false;
};

std::atomic<bool> StatxMountIds{true}, HandleMountIds{true}, ProcMountIds{true};

// How the mount id of a folder can be had, each when the one before does
// not tell it.
enum class MountIdFound {
    Told,
    Untold,  // this source does not tell it: the next may
    Short,   // descriptors or memory short for the look (errno set)
};

#ifndef AT_HANDLE_FID
#define AT_HANDLE_FID 0x200  // a handle that only identifies: any file system gives one
#endif

// Whether name_to_handle_at takes AT_HANDLE_FID (kernels before 6.5 refuse it).
std::atomic<bool> HandleFidTaken{true};

// The mount that the open `fd` is reached through as name_to_handle_at tells
// it, without /proc: a handle of no bytes is asked for, which is refused
// with EOVERFLOW once the mount id is written. A file system that gives no
// handles (where AT_HANDLE_FID is not taken) does not tell it.
MountIdFound HandleMountId(int fd, uint64_t& id) {
    for (;;) {
        const bool fid = HandleFidTaken.load(std::memory_order_relaxed);
        struct file_handle probe {};
        probe.handle_bytes = 0;
        int mount = -1;
        const int got = ::name_to_handle_at(fd, "", &probe, &mount, AT_EMPTY_PATH | (fid ? AT_HANDLE_FID : 0));
        if ((got == 0 || errno == EOVERFLOW) && mount >= 0) {
            id = static_cast<uint64_t>(mount);
            return MountIdFound::Told;
        }
        if (got != 0 && errno == EINVAL && fid) {
            HandleFidTaken.store(false, std::memory_order_relaxed);
            continue;
        }
        return got != 0 && errno == ENOMEM ? MountIdFound::Short : MountIdFound::Untold;
    }
}

// The mount that the open `fd` is reached through as /proc tells it, for a
// kernel whose statx does not (before 5.8, or under a C library's
// emulation of statx) where no handle tells it either.
MountIdFound ProcMountId(int fd, uint64_t& id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const int info = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (info < 0) return errno == EMFILE || errno == ENFILE || errno == ENOMEM ? MountIdFound::Short
                                                                                : MountIdFound::Untold;
    char text[4096];
    ssize_t n;
    do n = ::read(info, text, sizeof text);
    while (n < 0 && errno == EINTR);
    ::close(info);
    if (n <= 0) return MountIdFound::Untold;
    const std::string_view lines(text, static_cast<size_t>(n));
    constexpr std::string_view key = "mnt_id:";
    size_t at = lines.compare(0, key.size(), key) == 0 ? 0 : lines.find("\nmnt_id:");
    if (at == std::string_view::npos) return MountIdFound::Untold;
    at = lines.find_first_not_of(" \t", at + (lines[at] == '\n' ? 1 : 0) + key.size());
    if (at >= lines.size() || lines[at] < '0' || lines[at] > '9') return MountIdFound::Untold;
    id = 0;
    for (; at < lines.size() && lines[at] >= '0' && lines[at] <= '9' && id < (UINT64_MAX - 9) / 10; ++at)
        id = id * 10 + static_cast<uint64_t>(lines[at] - '0');
    return MountIdFound::Told;
}

// The folder's identity and its mount, from statx, else a handle, else
// /proc; the mount stays unknown where none of them tells it. False, with
// errno, when descriptors or memory are short for the look: a folder whose
// mount is not told then must not pass for one on the walk's mount.
bool IdOf(int folder, FolderId& id) {
    struct statx sx;
    if (::statx(folder, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
    id = {makedev(sx.stx_dev_major, sx.stx_dev_minor), static_cast<ino_t>(sx.stx_ino), 0, false};
    if ((sx.stx_mask & STATX_MNT_ID) != 0 && StatxMountIds.load(std::memory_order_relaxed)) {
        id.mount = sx.stx_mnt_id;
        id.mountKnown = true;
        return true;
    }
    for (const auto& [use, look] : {std::pair{&HandleMountIds, &HandleMountId}, std::pair{&ProcMountIds, &ProcMountId}}) {
        if (!use->load(std::memory_order_relaxed)) continue;
        const MountIdFound found = look(folder, id.mount);
        if (found == MountIdFound::Short) return false;
        if (found == MountIdFound::Told) {
            id.mountKnown = true;
            return true;
        }
    }
    return true;
}

// Removes the emptied folder `name` of the open folder `parent` only while
// that name still stands for `id`, the folder a walk emptied: one moved
// away within `parent` and a new one made under its name is no folder the
// walk saw (errno ESTALE then, and the new one stays). (A swap in the moment
// between the look and the removal is not seen; only an empty folder goes.)
bool RemoveWalkedFolder(int parent, const std::string& name, const FolderId& id) {
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_dev != id.device || st.st_ino != id.inode) {
        errno = ESTALE;
        return false;
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// Whether the folder `below`, met inside a walk's tree, lies on the mount
// of the walk's top: a folder mounted inside the tree (another file system,
// or a bind mount of a folder from anywhere, which has the same device) is
// no part of it. Its ".." leads back into the tree like any folder's, so
// only its mount tells it. Where no source tells a mount, the folder
// counts as another too: two folders are never taken for one mount on a
// guess. errno EXDEV otherwise: no later walk finds it any different.
bool OnMountOf(const FolderId& below, const FolderId& top) {
    if (below.device == top.device && below.mountKnown && top.mountKnown && below.mount == top.mount) return true;
    errno = EXDEV;
    return false;
}

// Closes the open folder `folder` and opens the one above it, which must be
// `above`, the folder a walk came down from; -1 otherwise (errno ESTALE when
// the tree was moved meanwhile: a walk goes on only in folders it came
// through).
int ClimbTo(int folder, const FolderId& above) {
    const int up = ::openat(folder, "..", FolderFlags);
    const int error = errno;
    ::close(folder);
    if (up < 0) {
        errno = error;
        return -1;
    }
    FolderId id;
    if (!IdOf(up, id) || id.device != above.device || id.inode != above.inode) {
        ::close(up);
        errno = ESTALE;
        return -1;
    }
    return up;
}

// Whether a failure is of the moment (descriptors or memory short), so that
// the same work may succeed at another time.
bool PassingShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Whether the open folder `folder`, which a walk came down into, still
// stands in `above`, the folder it came down from: its ".." must be that
// folder (errno ESTALE otherwise). One look at one link, so that a walk may
// make it before each entry it touches at any depth.
bool StillIn(int folder, const FolderId& above) {
    struct stat st;
    if (::fstatat(folder, "..", &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_dev != above.device || st.st_ino != above.inode) {
        errno = ESTALE;
        return false;
    }
    return true;
}

// The folder that the open folder `folder` stands in now (its ".."), to
// check the top of a walk against as StillIn checks the folders below it.
bool AboveOf(int folder, FolderId& above) {
    struct stat st;
    if (::fstatat(folder, "..", &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    above = {st.st_dev, st.st_ino, 0, false};
    return true;
}

void (*FolderWalkHook)(int) = nullptr;
int FolderWalkEntries = 0;

// Counts the entries a walk removed or moved, for the test seam, from 1.
void FolderWalkEntry() {
    if (FolderWalkHook != nullptr) FolderWalkHook(++FolderWalkEntries);
}

// Moves every regular file and folder of the open folder `from` into the
// open folder `to` (at `toPath`): a file replaces a file or a link of its
// name, a folder merges into a folder of its name (made when missing) and is
// removed once emptied. The walk goes down a level at a time without
// recursion, with only the pair of folders being moved open (and a copy
// while one is listed), so a tree of any depth costs no stack and a few
// descriptors; the way back up goes through "..", which must lead to the
// folders recorded on the way down, or the walk stops. Before each entry it
// moves and each folder it removes, the pair of folders it works in must
// still stand in the pair it came down from (their ".." links), the tops in
// the folders they stood in when the walk began: a folder moved out of
// either tree while the walk is in it, the tops themselves included, stops
// the walk before anything more moves out of it or into it. A folder
// mounted inside either tree is no part of it: the walk stops there rather
// than go down into it. A move further up is found when the walk climbs
// back to the folder moved; until then the walk goes on in the folders
// below it, which it came down to from the tops. (Looking at every link up
// to the tops before each entry would cost a deep tree the square of its
// depth.) Stops at the first entry that cannot be moved (false); what moved
// before it stays moved. `left` is raised for each entry that stays behind
// on purpose.
bool MoveEntries(int fromTop, int toTop, const std::string& toTopPath, bool& left) {
    struct Level {
        std::string name, target;  // in the folders above
        FolderId from, to;
        size_t toPathSize = 0;  // of the folder above's path
        std::vector<std::string> names;
        size_t next = 0;
    };
    std::string toPath = toTopPath;
    int from = ::fcntl(fromTop, F_DUPFD_CLOEXEC, 0), to = ::fcntl(toTop, F_DUPFD_CLOEXEC, 0);
    auto finish = [&](bool moved) {
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        return moved;
    };
    std::vector<Level> levels(1);
    FolderId fromAbove, toAbove;  // where the tops stood when the walk began
    // Whether the pair worked in still stands where the walk came down.
    auto inPlace = [&] {
        if (levels.size() < 2) return StillIn(from, fromAbove) && StillIn(to, toAbove);
        const Level& above = levels[levels.size() - 2];
        return StillIn(from, above.from) && StillIn(to, above.to);
    };
    FolderWalkEntries = 0;
    if (from < 0 || to < 0 || !IdOf(from, levels[0].from) || !IdOf(to, levels[0].to) || !AboveOf(from, fromAbove) ||
        !AboveOf(to, toAbove) || !ListOpenFolder(from, &levels[0].names))
        return finish(false);
    std::sort(levels[0].names.begin(), levels[0].names.end());

    for (;;) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            if (levels.size() == 1) return finish(true);
            const Level done = std::move(level);
            levels.pop_back();
            from = ClimbTo(from, levels.back().from);
            to = ClimbTo(to, levels.back().to);
            if (from < 0 || to < 0 || !inPlace()) return finish(false);
            toPath.resize(done.toPathSize);
            if (!RemoveWalkedFolder(from, done.name, done.from)) left = true;
            else FolderWalkEntry();
            continue;
        }
        const std::string name = level.names[level.next++];
        if (name == "." || name == "..") continue;
        if (!inPlace()) return finish(false);
        struct stat st;
        if (name[0] == '.' || ::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            left = true;  // hidden names, links, pipes and devices stay
            continue;
        }
        std::string target = NameInFolder(to, toPath, name);
        struct stat there;
        const bool exists = ::fstatat(to, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISREG(st.st_mode)) {
            // A file replaces a file or a link of its name, never a folder.
            if (exists && S_ISDIR(there.st_mode)) return finish(false);
            if (::renameat(from, name.c_str(), to, target.c_str()) != 0) return finish(false);
            FolderWalkEntry();
            continue;
        }
        // A folder merges into a folder of its name, never into a file or a link.
        if (exists && !S_ISDIR(there.st_mode)) return finish(false);
        Level below;
        below.name = name;
        below.target = target;
        below.toPathSize = toPath.size();
        // A folder mounted in the source is found before its namesake is
        // made in the destination, where it would only stay empty.
        const int sub = ::openat(from, name.c_str(), FolderFlags);
        if (sub < 0 || !IdOf(sub, below.from) || !OnMountOf(below.from, levels[0].from) ||
            (!exists && ::mkdirat(to, target.c_str(), 0777) != 0)) {
            if (sub >= 0) ::close(sub);
            return finish(false);
        }
        const int subTo = ::openat(to, target.c_str(), FolderFlags);
        const bool opened = subTo >= 0 && IdOf(subTo, below.to) && OnMountOf(below.to, levels[0].to) &&
                            ListOpenFolder(sub, &below.names);
        if (!opened) {
            ::close(sub);
            if (subTo >= 0) ::close(subTo);
            return finish(false);
        }
        std::sort(below.names.begin(), below.names.end());
        ::close(from);
        ::close(to);
        from = sub;
        to = subTo;
        // Grown in place, as FolderCache::Join would: a new copy per level
        // would cost a deep tree the square of its depth.
        if (!toPath.empty() && toPath.back() != '/') toPath += '/';
        toPath += target;
        levels.push_back(std::move(below));
    }
}

}  // namespace

BOOL MoveFolderContentsBeneathA(const char* baseFolder, const char* stagingName) {
    std::string staging = stagingName;
    if (staging.empty() || staging == "." || staging == ".." || staging.find_first_of("/\\") != std::string::npos)
        return FALSE;
    std::string base = Resolve(baseFolder);
    const int to = ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to < 0) return FALSE;
    std::string name = NameInFolder(to, base.empty() ? "." : base, staging);
    const int from = ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool left = false;
    FolderId id;
    const bool moved = from >= 0 && IdOf(from, id) && MoveEntries(from, to, base, left);
    if (from >= 0) ::close(from);
    const bool removed = moved && !left && RemoveWalkedFolder(to, name, id);
    ::close(to);
    return removed ? TRUE : FALSE;
}

BOOL MoveFolderContentsA(const char* source, const char* destination) {
    std::string from = source, to = destination;
    std::replace(from.begin(), from.end(), '\\', '/');
    std::replace(to.begin(), to.end(), '\\', '/');
    from = Resolve(from);
    to = Resolve(to);
    int fromFd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fromFd < 0) return FALSE;
    if (::mkdir(to.c_str(), 0777) != 0 && errno != EEXIST) {
        ::close(fromFd);
        return FALSE;
    }
    const int toFd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool left = false;  // what stays behind on purpose is no failure here
    // The walk stops at the first entry that cannot move; what moved before
    // it stays moved.
    const bool moved = toFd >= 0 && MoveEntries(fromFd, toFd, to, left);
    ::close(fromFd);
    if (toFd >= 0) ::close(toFd);
    return moved ? TRUE : FALSE;
}

}  // namespace Platform

// ---- confined access ------------------------------------------------------------

namespace Platform {
namespace {

std::mutex RootMutex;
int RootFd = -1;
// The root as given and as the kernel spells it, each ending in '/': absolute
// names inside it are confined like relative ones.
std::string RootPath, RootRealPath;

// A relative path as its levels; false for an absolute path or a ".." level.
bool SplitRelative(const char* relativePath, std::vector<std::string>& levels) {
    if (relativePath == nullptr) return false;
    std::string relative = relativePath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!relative.empty() && relative[0] == '/') return false;
    for (size_t at = 0; at <= relative.size();) {
        size_t end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        std::string level = relative.substr(at, end - at);
        at = end + 1;
        if (level == "..") return false;
        if (!level.empty() && level != ".") levels.push_back(std::move(level));
    }
    return true;
}

// The base folder's descriptor (the caller closes it), or -1.
int OpenBase(const char* baseFolder) {
    if (baseFolder == nullptr) {
        std::lock_guard<std::mutex> lock(RootMutex);
        if (RootFd >= 0) return ::fcntl(RootFd, F_DUPFD_CLOEXEC, 0);
        return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    std::string base = NarrowPath(baseFolder);
    base = Resolve(base);
    return ::open(base.empty() ? "." : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Listings of open folders by folded name, keyed by the folder's device and
// inode. A listing answers only while the folder's modification and change
// times are exactly those it was taken at, and only when it was taken at
// least two seconds after them (their stamps are coarse: a change in the same
// tick as a listing could look like none). Any entry added, removed or
// renamed changes both times, so the cache never hides a change; it saves the
// scans of a folder whose missing names are asked for again and again.
class OpenFolderNames {
public:
    // The entry's real name: `found` set, true. False when the listing of
    // `folder` cannot answer (none kept, or the folder changed since).
    bool Find(const struct stat& folder, const std::string& key, bool& hit, std::string& found) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = listings_.find(Key{folder.st_dev, folder.st_ino});
        if (it == listings_.end() || !Same(it->second.modified, folder.st_mtim) ||
            !Same(it->second.changed, folder.st_ctim))
            return false;
        auto name = it->second.names.find(key);
        hit = name != it->second.names.end();
        if (hit) found = name->second;
        return true;
    }

    // Whether a listing taken now may be kept: the folder's times lie two
    // seconds back or more.
    static bool MayKeep(const struct stat& folder) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const time_t latest = std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec);
        return now.tv_sec - latest >= 2;
    }

    // Keeps a listing taken after MayKeep allowed it.
    void Keep(const struct stat& folder, std::unordered_map<std::string, std::string> names) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Folders come and go (saves, staging folders): past a few hundred
        // the kept listings start afresh rather than grow with every one.
        if (listings_.size() >= 256) listings_.clear();
        listings_[Key{folder.st_dev, folder.st_ino}] = Listing{std::move(names), folder.st_mtim, folder.st_ctim};
    }

private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const { return std::hash<uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device); }
    };
    struct Listing {
        std::unordered_map<std::string, std::string> names;
        timespec modified, changed;
    };
    static bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

    std::mutex mutex_;
    std::unordered_map<Key, Listing, KeyHash> listings_;
};

OpenFolderNames& OpenFolders() {
    static OpenFolderNames names;
    return names;
}

// Calls visit(name) for every entry of the open folder but "." and "..",
// read straight from the descriptor into a buffer on the stack: no directory
// stream, and no heap block for one, per listing. The descriptor's read
// position is shared with its copies and is set to the start first. False
// when the folder cannot be read from its start; a read that fails later
// ends the listing, as a directory stream's does.
template <typename Visit>
bool ForEachEntry(int folder, Visit&& visit) {
    if (::lseek(folder, 0, SEEK_SET) < 0) return false;
    alignas(struct dirent64) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(folder, buffer, sizeof buffer);
        if (got <= 0) return true;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            const std::string_view entry(e->d_name);
            if (entry != "." && entry != "..") visit(entry);
        }
    }
}

bool SameFolded(std::string_view entry, const std::string& key) {
    if (entry.size() != key.size()) return false;
    for (size_t i = 0; i < entry.size(); ++i)
        if (FoldAsciiChar(entry[i]) != key[i]) return false;
    return true;
}

// The entry of the folder named `name` in any ASCII case (the first in byte
// order of several), `name` itself when it exists as written or not at all.
std::string RealName(int folder, const std::string& name) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const std::string key = FoldAscii(name);
    struct stat self;
    const bool known = ::fstat(folder, &self) == 0;
    if (known) {
        bool hit = false;
        std::string found;
        if (OpenFolders().Find(self, key, hit, found)) {
            if (!hit) return name;
            if (::fstatat(folder, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return found;
        }
    }
    // A listing that may be kept is taken whole; any other (a folder changed
    // in the last two seconds, as one that saves are written to) serves only
    // this call and looks for the one name. Of several spellings the first in
    // byte order wins either way.
    if (!known || !OpenFolderNames::MayKeep(self)) {
        std::string found;
        bool hit = false;
        if (!ForEachEntry(folder, [&](std::string_view entry) {
                if (SameFolded(entry, key) && (!hit || entry < found)) {
                    found = entry;
                    hit = true;
                }
            }))
            return name;
        return hit ? found : name;
    }
    std::unordered_map<std::string, std::string> names;
    if (!ForEachEntry(folder, [&](std::string_view view) {
            std::string entry(view);
            auto [it, added] = names.emplace(FoldAscii(entry), entry);
            if (!added && entry < it->second) it->second = std::move(entry);
        }))
        return name;
    auto it = names.find(key);
    std::string found = it == names.end() ? name : it->second;
    OpenFolders().Keep(self, std::move(names));
    return found;
}

// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; -1 with errno ENOSYS
// where the kernel (or a filter in front of it) lacks the call.
int OpenAt2(int folder, const std::string& path, int flags, mode_t mode) {
#if defined(SYS_openat2)
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EAGAIN);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG)) errno = ENOSYS;
    return static_cast<int>(fd);
#else
    (void)folder, (void)path, (void)flags, (void)mode;
    errno = ENOSYS;
    return -1;
#endif
}

std::atomic<bool> UseOpenAt2{true};

// Opens the folder of the given levels beneath `base`: the exact spelling
// through openat2 first, else one level at a time with openat and O_NOFOLLOW,
// each level's name looked up in any case. -1 when a level is missing, a link
// or no folder.
int OpenFolderBeneath(int base, const std::vector<std::string>& levels, size_t count) {
    if (count == 0) return ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    if (UseOpenAt2.load(std::memory_order_relaxed)) {
        std::string joined;
        for (size_t i = 0; i < count; ++i) joined += (i == 0 ? "" : "/") + levels[i];
        int fd = OpenAt2(base, joined, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (fd >= 0) return fd;
        if (errno == ENOSYS) UseOpenAt2.store(false, std::memory_order_relaxed);
        else if (errno != ENOENT) return -1;  // a link, or a level that is no folder
    }
    int folder = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i < count && folder >= 0; ++i) {
        const std::string name = RealName(folder, levels[i]);
        int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    return folder;
}

// The folder holding the last level, open, and the last level's real name.
struct Parent {
    int fd = -1;
    std::string name;
    Parent() = default;
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    ~Parent() {
        if (fd >= 0) ::close(fd);
    }
};

bool OpenParent(const char* baseFolder, const char* relativePath, Parent& parent) {
    std::vector<std::string> levels;
    if (!SplitRelative(relativePath, levels) || levels.empty()) return false;
    int base = OpenBase(baseFolder);
    if (base < 0) return false;
    parent.fd = OpenFolderBeneath(base, levels, levels.size() - 1);
    ::close(base);
    if (parent.fd < 0) return false;
    parent.name = RealName(parent.fd, levels.back());
    return true;
}

// Whether a name ends in a separator: it names a folder, never a file.
bool NamesFolder(const char* relativePath) {
    const size_t length = relativePath != nullptr ? std::strlen(relativePath) : 0;
    return length > 0 && (relativePath[length - 1] == '/' || relativePath[length - 1] == '\\');
}

// The folder holding a file that is opened, made, replaced, moved or
// deleted. A name ending in a separator names a folder, never a file: it is
// refused here (ENOTDIR, as the system's own open answers), where splitting
// the path into levels would drop the separator and reach the file before it.
bool OpenFileParent(const char* baseFolder, const char* relativePath, Parent& parent) {
    if (NamesFolder(relativePath)) {
        errno = ENOTDIR;
        return false;
    }
    return OpenParent(baseFolder, relativePath, parent);
}

int OpenFlags(DWORD access, DWORD disposition, bool& ok) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | O_NOFOLLOW | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    ok = true;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case OPEN_EXISTING: break;
        default: ok = false;
    }
    return flags;
}

HANDLE OpenConfined(const char* baseFolder, const char* relativePath, DWORD access, DWORD disposition) {
    bool ok;
    const int flags = OpenFlags(access, disposition, ok);
    Parent parent;
    if (!ok || !OpenFileParent(baseFolder, relativePath, parent)) return INVALID_HANDLE_VALUE;
    // O_NOFOLLOW refuses a link as the last level; O_EXCL refuses even a
    // dangling one. A truncating open first checks that it meets no folder.
    // O_NONBLOCK keeps a FIFO or a device of that name from holding the open
    // until a peer appears; anything but a regular file is then refused.
    int fd = ::openat(parent.fd, parent.name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return new FileObject(fd);
}

}  // namespace

void UseOpenAt2ForConfinedAccess(BOOL use) { UseOpenAt2.store(use != FALSE, std::memory_order_relaxed); }

BOOL SetConfinementRootA(const char* folder) {
    int fd = -1;
    std::string given, real;
    if (folder != nullptr) {
        std::string path = Resolve(NarrowPath(folder));
        fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return FALSE;
        auto withSlash = [](std::string text) { return text.empty() || text.back() == '/' ? text : text + "/"; };
        if (!path.empty() && path[0] == '/') given = withSlash(path);
        if (char* canonical = ::realpath(path.empty() ? "." : path.c_str(), nullptr)) {
            real = withSlash(canonical);
            std::free(canonical);
        }
    }
    std::lock_guard<std::mutex> lock(RootMutex);
    if (RootFd >= 0) ::close(RootFd);
    RootFd = fd;
    RootPath = given;
    RootRealPath = real;
    return TRUE;
}

DWORD GetConfinementRootUnitsW(const WCHAR* path) {
    std::lock_guard<std::mutex> lock(RootMutex);
    if (RootFd < 0) return 0;
    if (path == nullptr) return ConfinementOutside;
    const auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
    for (const std::string* root : {&RootPath, &RootRealPath}) {
        if (root->empty()) continue;
        const std::u16string wide = Utf8ToUtf16(*root);
        size_t i = 0;
        while (i < wide.size() && path[i] != 0 && (path[i] == wide[i] || (separator(path[i]) && separator(wide[i]))))
            ++i;
        if (i == wide.size()) return static_cast<DWORD>(i);
    }
    return ConfinementOutside;
}

namespace {

// The name beneath the root of a relative name, or of an absolute name that
// lies inside the root; false for any other name or without a root.
bool BeneathRoot(const std::string& path, std::string& relative) {
    std::lock_guard<std::mutex> lock(RootMutex);
    if (RootFd < 0 || path.empty()) return false;
    if (path[0] != '/') {
        relative = path;
        return true;
    }
    for (const std::string* root : {&RootPath, &RootRealPath}) {
        if (!root->empty() && path.size() > root->size() && path.compare(0, root->size(), *root) == 0) {
            relative = path.substr(root->size());
            return true;
        }
    }
    return false;
}

HANDLE OpenBeneathRoot(const std::string& relativePath, DWORD access, DWORD disposition) {
    return OpenConfined(nullptr, relativePath.c_str(), access, disposition);
}

}  // namespace

HANDLE CreateFileBeneathA(const char* baseFolder, const char* relativePath, DWORD access, DWORD disposition) {
    return OpenConfined(baseFolder, relativePath, access, disposition);
}

// The letters of temporary names: a generator seeded once per thread from
// the system's entropy (seeding is far dearer than drawing, and a save makes
// one name each time). Creation with O_EXCL settles any collision.
static std::mt19937& TemporaryNameRandom() {
    thread_local std::mt19937 random{std::random_device{}()};
    return random;
}

HANDLE CreateTempFileBeneathA(const char* baseFolder, const char* relativeFolder, const char* prefix,
                              const char* extension, char* pathOut, size_t pathBytes) {
    std::vector<std::string> levels;
    if (prefix == nullptr || !SplitRelative(relativeFolder == nullptr ? "" : relativeFolder, levels))
        return INVALID_HANDLE_VALUE;
    std::string suffix = extension != nullptr && extension[0] != 0 ? std::string(".") + extension : std::string();
    if (std::string(prefix).find_first_of("/\\") != std::string::npos ||
        suffix.find_first_of("/\\") != std::string::npos)
        return INVALID_HANDLE_VALUE;
    int base = OpenBase(baseFolder);
    if (base < 0) return INVALID_HANDLE_VALUE;
    int folder = OpenFolderBeneath(base, levels, levels.size());
    ::close(base);
    if (folder < 0) return INVALID_HANDLE_VALUE;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937& random = TemporaryNameRandom();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
        name += suffix;
        // The file takes its target's place once written: it gets the mode a
        // save gets (0644 less the umask), not a private one.
        int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        std::string path;
        for (const std::string& level : levels) path += level + "/";
        path += name;
        if (pathOut != nullptr) {
            if (path.size() + 1 > pathBytes) {
                ::close(fd);
                ::unlinkat(folder, name.c_str(), 0);
                break;
            }
            std::memcpy(pathOut, path.c_str(), path.size() + 1);
        }
        ::close(folder);
        return new FileObject(fd);
    }
    ::close(folder);
    return INVALID_HANDLE_VALUE;
}

HANDLE FindFirstFileBeneathA(const char* baseFolder, const char* relativePattern, WIN32_FIND_DATAW* data) {
    Parent parent;
    if (!OpenParent(baseFolder, relativePattern, parent)) return INVALID_HANDLE_VALUE;
    // A pattern ending in a separator names folders: it finds no file.
    const bool foldersOnly = NamesFolder(relativePattern);
    std::vector<std::string> levels;
    SplitRelative(relativePattern, levels);
    const std::u16string wanted = ToUtf16(levels.back());
    int listFd = ::fcntl(parent.fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0) ::close(listFd);
        return INVALID_HANDLE_VALUE;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    auto* search = new SearchObject;
    for (const std::string& name : names) {
        const std::u16string wide = ToUtf16(name);
        if (!MatchName(wanted, wide)) continue;
        struct statx sx;
        if (::statx(parent.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
            S_ISLNK(sx.stx_mode) || (foldersOnly && !S_ISDIR(sx.stx_mode)))
            continue;
        WIN32_FIND_DATAW found;
        std::memset(&found, 0, sizeof found);
        found.dwFileAttributes = S_ISDIR(sx.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        found.ftLastWriteTime = ToFileTime(sx.stx_mtime);
        found.ftLastAccessTime = ToFileTime(sx.stx_atime);
        found.ftCreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : found.ftLastWriteTime;
        const uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
        found.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        found.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
        const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);
        std::copy(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(n), found.cFileName);
        search->results.push_back(found);
    }
    if (search->results.empty()) {
        delete search;
        return INVALID_HANDLE_VALUE;
    }
    if (data != nullptr) *data = search->results[0];
    search->next = 1;
    return search;
}

BOOL FileExistsBeneathA(const char* baseFolder, const char* relativePath) {
    Parent parent;
    if (!OpenParent(baseFolder, relativePath, parent)) return FALSE;
    struct stat st;
    if (::fstatat(parent.fd, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return FALSE;
    // A name ending in a separator names a folder: a file there does not
    // answer it, as an open of it is refused.
    return !NamesFolder(relativePath) || S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

BOOL DeleteFileBeneathA(const char* baseFolder, const char* relativePath) {
    Parent parent;
    if (!OpenFileParent(baseFolder, relativePath, parent)) return FALSE;
    return ::unlinkat(parent.fd, parent.name.c_str(), 0) == 0 ? TRUE : FALSE;
}

BOOL MoveFileBeneathA(const char* baseFolder, const char* from, const char* to, BOOL replaceExisting) {
    Parent source, target;
    if (!OpenFileParent(baseFolder, from, source) || !OpenFileParent(baseFolder, to, target)) return FALSE;
    struct stat st;
    if (::fstatat(source.fd, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) return FALSE;
    if (replaceExisting) {
        // Only a file (or a link, which goes itself) is replaced, never a folder.
        if (::fstatat(target.fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return FALSE;
        return ::renameat(source.fd, source.name.c_str(), target.fd, target.name.c_str()) == 0 ? TRUE : FALSE;
    }
    if (::renameat2(source.fd, source.name.c_str(), target.fd, target.name.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno != EINVAL) return FALSE;
    if (::linkat(source.fd, source.name.c_str(), target.fd, target.name.c_str(), 0) != 0) return FALSE;
    ::unlinkat(source.fd, source.name.c_str(), 0);
    return TRUE;
}

namespace {
size_t ReplaceChunk = 0;
void (*ReplaceStepHook)(int) = nullptr;
}  // namespace

void SetReplaceFileSeams(size_t writeChunk, void (*afterStep)(int step)) {
    ReplaceChunk = writeChunk;
    ReplaceStepHook = afterStep;
}

DWORD ReplaceFileBeneathA(const char* baseFolder, const char* relativePath, const void* data, size_t size) {
    Parent target;
    if (!OpenFileParent(baseFolder, relativePath, target)) return REPLACE_FAILED;
    struct stat st;
    if (::fstatat(target.fd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return REPLACE_FAILED;
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937& random = TemporaryNameRandom();
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary.assign(1, '.').append(target.name, 0, 200).push_back('.');
        for (int i = 0; i < 6; ++i) temporary += letters[random() % (sizeof letters - 1)];
        temporary += ".tmp";
        fd = ::openat(target.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errno == ENOSPC || errno == EDQUOT ? REPLACE_DISK_FULL : REPLACE_FAILED;
    int step = 0;
    auto stepDone = [&] {
        if (ReplaceStepHook != nullptr) ReplaceStepHook(++step);
    };
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(target.fd, temporary.c_str(), 0);
        return error == ENOSPC || error == EDQUOT ? REPLACE_DISK_FULL : REPLACE_FAILED;
    };
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        size_t n = size - done;
        if (ReplaceChunk != 0 && n > ReplaceChunk) n = ReplaceChunk;
        ssize_t r = ::write(fd, bytes + done, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(r == 0 ? ENOSPC : errno);
        done += static_cast<size_t>(r);
        stepDone();
    }
    if (::fsync(fd) != 0) return fail(errno);
    stepDone();
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::renameat(target.fd, temporary.c_str(), target.fd, target.name.c_str()) != 0) return fail(errno);
    stepDone();
    ::fsync(target.fd);
    stepDone();
    return REPLACE_DONE;
}

BOOL GetFreeBytesBeneathA(const char* baseFolder, const char* relativePath, uint64_t* freeBytes) {
    Parent parent;
    if (!OpenParent(baseFolder, relativePath, parent)) return FALSE;
    struct statvfs vs;
    if (::fstatvfs(parent.fd, &vs) != 0) return FALSE;
    if (freeBytes != nullptr) *freeBytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
    return TRUE;
}

namespace {
// Empties the open folder `top`, depth first, never following a link, the
// names in `keep` at its own level excepted. A tree of any depth costs no
// stack and a few descriptors: only the folder being emptied is open (and a
// copy while it is listed); the way down is kept as each level's name and
// identity, and the way back up goes through "..", which must lead to the
// folder recorded on the way down. Before each entry it removes, the folder
// being emptied must still stand in the folder it was come down to from
// (its ".." link), `top` in the folder it stood in when the walk began: one
// moved out of the tree meanwhile, `top` itself included, stops the walk
// before anything more in it goes, and so does one found elsewhere on the
// way back up. A folder mounted inside the tree is never gone down into (it
// is no part of the tree, and its ".." leads back into the tree like any
// folder's): it stays, as a failure of its own (EXDEV) that no later walk
// finds any different. A move further up is found when the walk climbs back
// to the folder moved; until then the walk goes on in the folders below it,
// which it came down to from `top`. (Looking at every link up to `top`
// before each entry would cost a deep tree the square of its depth.) An
// entry that cannot go is passed over and the walk goes on. 0 when
// everything went, else the reason (an errno) of a failure: one that is no
// passing shortage (of descriptors or memory) when there was such a one.
int RemoveContents(int top, std::initializer_list<const char*> keep = {}) {
    struct Level {
        std::string name;  // in the folder above
        FolderId id;
        size_t failuresBefore = 0;
        std::vector<std::string> names;
        size_t next = 0;
    };
    int lasting = 0, passing = 0;
    size_t failures = 0;
    auto note = [&](int error) {
        if (error == 0) error = EIO;
        ++failures;
        int& first = PassingShortage(error) ? passing : lasting;
        if (first == 0) first = error;
    };
    auto result = [&] { return lasting != 0 ? lasting : passing; };
    std::vector<Level> levels(1);
    FolderId topAbove;  // where `top` stood when the walk began
    FolderWalkEntries = 0;
    int folder = ::fcntl(top, F_DUPFD_CLOEXEC, 0);
    if (folder < 0 || !IdOf(folder, levels[0].id) || !AboveOf(folder, topAbove) ||
        !ListOpenFolder(folder, &levels[0].names)) {
        note(errno);
        if (folder >= 0) ::close(folder);
        return result();
    }
    // Whether the folder being emptied still stands where the walk came down.
    auto inPlace = [&] { return StillIn(folder, levels.size() < 2 ? topAbove : levels[levels.size() - 2].id); };
    for (;;) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            if (levels.size() == 1) break;
            const Level done = std::move(level);
            levels.pop_back();
            folder = ClimbTo(folder, levels.back().id);
            if (folder >= 0 && !inPlace()) {
                const int error = errno;
                ::close(folder);
                folder = -1;
                errno = error;
            }
            if (folder < 0) {
                note(errno);
                return result();
            }
            // A folder that kept an entry cannot go: only its own failure counts.
            if (failures == done.failuresBefore) {
                if (RemoveWalkedFolder(folder, done.name, done.id)) FolderWalkEntry();
                else if (errno != ENOENT) note(errno);
            }
            continue;
        }
        const std::string name = level.names[level.next++];
        if (name == "." || name == "..") continue;
        if (levels.size() == 1 &&
            std::any_of(keep.begin(), keep.end(), [&](const char* kept) { return name == kept; }))
            continue;
        if (!inPlace()) {
            note(errno);
            ::close(folder);
            return result();
        }
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(folder, name.c_str(), 0) == 0) FolderWalkEntry();
            else if (errno != ENOENT) note(errno);
            continue;
        }
        Level below;
        below.name = name;
        below.failuresBefore = failures;
        const int sub = ::openat(folder, name.c_str(), FolderFlags);
        if (sub < 0) {
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (!IdOf(sub, below.id) || !OnMountOf(below.id, levels[0].id) || !ListOpenFolder(sub, &below.names)) {
            note(errno);
            ::close(sub);
            continue;
        }
        ::close(folder);
        folder = sub;
        levels.push_back(std::move(below));
    }
    ::close(folder);
    return result();
}
}  // namespace

BOOL RemoveFolderTreeBeneathA(const char* baseFolder, const char* relativePath) {
    Parent parent;
    if (!OpenParent(baseFolder, relativePath, parent)) return FALSE;
    int folder = ::openat(parent.fd, parent.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return FALSE;
    FolderId id;
    const bool ok = IdOf(folder, id) && RemoveContents(folder) == 0;
    ::close(folder);
    return ok && RemoveWalkedFolder(parent.fd, parent.name, id) ? TRUE : FALSE;
}

}  // namespace Platform

// ---- staged moves that survive a kill -------------------------------------------

namespace Platform {
namespace {

// The journal of a commit, inside its staging folder: written under a draft
// name and renamed, so that a journal present is a journal whole.
constexpr char JournalName[] = ".journal";
constexpr char JournalDraft[] = ".journal.new";
constexpr char JournalHead[] = "staged moves 1\n";
constexpr char JournalEnd[] = "end\n";
// The mark of a staging folder this layer made, written before anything else
// goes in: recovery touches no folder without it or a journal, whatever its
// name, so a game's own hidden folder of a similar name is never its.
constexpr char StagingMark[] = ".staged";
// A journal is never written larger: one that is names no commit of ours,
// and reading it whole would cost every start its size in time and memory.
// Ten thousand moves of two long paths each fit well within it.
constexpr size_t JournalMostBytes = size_t{32} << 20;
// The letters after the prefix of a staging folder's name.
constexpr char StagingLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t StagingLetterCount = 8;

struct StagingObject final : KernelObject {
    int base = -1;    // the folder holding the staging folder
    int folder = -1;  // the staging folder, locked while this object lives
    std::string name;
    bool marked = false;
    ~StagingObject() override {
        if (folder >= 0) ::close(folder);
        if (base >= 0) ::close(base);
    }
};

// One step of a commit. A file move names the new file by its inode, which
// a rename keeps: after a swap the names alone could not tell new from old.
struct StagedMove {
    char kind = 0;  // 'D' make a folder, 'M' move a file, 'S' swap a file with its namesake
    uint64_t inode = 0;
    std::string from;  // beneath the staging folder
    std::string to;    // beneath the base folder
};

void (*StagingStepHook)(int) = nullptr;
int StagingSteps = 0;

// Counts the steps of a commit for the test seam, from 1.
void StagingStep() {
    if (StagingStepHook != nullptr) StagingStepHook(++StagingSteps);
}

std::string JoinRelative(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// Whether `level` names an entry of the folder it is opened in: not empty,
// "." or ".." (which would name the folder itself or climb out of it), and
// without a NUL (where the kernel would end the name) or a separator.
bool PlainLevel(std::string_view level) {
    return !level.empty() && level != "." && level != ".." && level.find('\0') == std::string_view::npos &&
           level.find('/') == std::string_view::npos;
}

// The folder at the exact relative path beneath `root`, opened level by level
// without following links; "" is `root` itself. -1 when a level is missing,
// or is no plain level (errno EINVAL): nothing opened here leaves `root`.
int OpenExactFolder(int root, const std::string& path) {
    int folder = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (size_t at = 0; folder >= 0 && at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string level = path.substr(at, end - at);
        at = end + 1;
        if (!PlainLevel(level)) {
            ::close(folder);
            errno = EINVAL;
            return -1;
        }
        const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    return folder;
}

// The parent folder of a relative path beneath `root`, open, and its last
// level; fd -1 when the path is empty or any level is no plain level.
struct ExactParent {
    int fd = -1;
    std::string name;
    ExactParent(int root, const std::string& path) {
        const size_t slash = path.rfind('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!PlainLevel(name)) {
            errno = EINVAL;
            return;
        }
        fd = OpenExactFolder(root, slash == std::string::npos ? std::string() : path.substr(0, slash));
    }
    ExactParent(const ExactParent&) = delete;
    ExactParent& operator=(const ExactParent&) = delete;
    ~ExactParent() {
        if (fd >= 0) ::close(fd);
    }
};

bool AddJournalLevels(const StagedMove& m, size_t& levels);

// Plans the move of the open folder `from` (at `fromPath` beneath the
// staging folder) into `to` (at `toPath` beneath the base folder; -1 when
// that folder is made by the plan). False for anything that could not move
// or would stay behind: hidden names, links and devices, a file onto a
// folder, a folder onto a file. The walk goes down a level at a time without
// recursion, as MoveEntries does: only the folder being planned is open, with
// its counterpart beneath the base folder or, where the plan makes that, the
// deepest one that exists; the way back up must meet the folders of the way
// down. A plan whose journal would pass its bounds (the steps already in
// `moves` counted) ends there: it would be refused, and a deep tree's steps
// would otherwise hold the square of its depth in memory.
bool PlanMoves(int fromTop, const std::string& fromTopPath, int toTop, const std::string& toTopPath,
               std::vector<StagedMove>& moves) {
    struct Level {
        FolderId from, to;
        bool hasTo = false;  // its counterpart exists and is `to`
        size_t fromPathSize = 0, toPathSize = 0;  // of the folder above's paths
        std::vector<std::string> names;
        size_t next = 0;
    };
    size_t journalLevels = 0;
    for (const StagedMove& m : moves)
        if (!AddJournalLevels(m, journalLevels)) return false;
    std::string fromPath = fromTopPath, toPath = toTopPath;
    int from = ::fcntl(fromTop, F_DUPFD_CLOEXEC, 0);
    int to = toTop >= 0 ? ::fcntl(toTop, F_DUPFD_CLOEXEC, 0) : -1;
    auto finish = [&](bool planned) {
        if (from >= 0) ::close(from);
        if (to >= 0) ::close(to);
        return planned;
    };
    std::vector<Level> levels(1);
    levels[0].hasTo = toTop >= 0;
    if (from < 0 || !IdOf(from, levels[0].from) || (toTop >= 0 && (to < 0 || !IdOf(to, levels[0].to))) ||
        !ListOpenFolder(from, &levels[0].names))
        return finish(false);
    std::sort(levels[0].names.begin(), levels[0].names.end());

    for (;;) {
        Level& level = levels.back();
        if (level.next == level.names.size()) {
            if (levels.size() == 1) return finish(true);
            const Level done = std::move(level);
            levels.pop_back();
            from = ClimbTo(from, levels.back().from);
            // Beneath a folder the plan makes, `to` stayed the one above.
            if (done.hasTo) to = ClimbTo(to, levels.back().to);
            if (from < 0 || (done.hasTo && to < 0)) return finish(false);
            fromPath.resize(done.fromPathSize);
            toPath.resize(done.toPathSize);
            continue;
        }
        const int here = level.hasTo ? to : -1;
        const std::string name = level.names[level.next++];
        if (name == "." || name == ".." || (fromPath.empty() && name == StagingMark)) continue;
        struct stat st;
        if (name[0] == '.' || ::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            return finish(false);
        const std::string target = here >= 0 ? RealName(here, name) : name;
        struct stat there;
        const bool exists = here >= 0 && ::fstatat(here, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISREG(st.st_mode)) {
            // A file replaces a file or a link of its name, never a folder.
            if (exists && S_ISDIR(there.st_mode)) return finish(false);
            moves.push_back({exists ? 'S' : 'M', static_cast<uint64_t>(st.st_ino), JoinRelative(fromPath, name),
                             JoinRelative(toPath, target)});
            if (!AddJournalLevels(moves.back(), journalLevels)) return finish(false);
            continue;
        }
        // A folder merges into a folder of its name, never into a file or a link.
        if (exists && !S_ISDIR(there.st_mode)) return finish(false);
        if (!exists) {
            moves.push_back({'D', 0, {}, JoinRelative(toPath, target)});
            if (!AddJournalLevels(moves.back(), journalLevels)) return finish(false);
        }
        Level below;
        below.hasTo = exists;
        below.fromPathSize = fromPath.size();
        below.toPathSize = toPath.size();
        const int sub = ::openat(from, name.c_str(), FolderFlags);
        const int subTo = exists ? ::openat(here, target.c_str(), FolderFlags) : -1;
        const bool opened = sub >= 0 && (!exists || (subTo >= 0 && IdOf(subTo, below.to))) &&
                            IdOf(sub, below.from) && ListOpenFolder(sub, &below.names);
        if (!opened) {
            if (sub >= 0) ::close(sub);
            if (subTo >= 0) ::close(subTo);
            return finish(false);
        }
        std::sort(below.names.begin(), below.names.end());
        ::close(from);
        from = sub;
        if (exists) {
            ::close(to);
            to = subTo;
        }
        // Grown in place: a new copy per level would cost a deep tree the
        // square of its depth.
        if (!fromPath.empty()) fromPath += '/';
        fromPath += name;
        if (!toPath.empty()) toPath += '/';
        toPath += target;
        levels.push_back(std::move(below));
    }
}

std::string EncodeJournal(const std::vector<StagedMove>& moves) {
    std::string text = JournalHead;
    for (const StagedMove& m : moves) {
        text += m.kind;
        text += ' ' + std::to_string(m.inode) + ' ' + std::to_string(m.from.size()) + ':' + m.from + ' ' +
                std::to_string(m.to.size()) + ':' + m.to + '\n';
    }
    return text + JournalEnd;
}

// The most levels a path the kernel takes can hold: a byte and a separator each.
constexpr size_t MostPathLevels = PATH_MAX / 2;

// The levels of a journal's path, as the bytes it holds, when it is a relative
// path of plain levels that the kernel takes: no more levels than a path can
// hold, none longer than a name can be (ENAMETOOLONG). 0 for any other: a
// commit writes no other, and a level the kernel refuses would leave every
// later recovery unable to tell its step.
size_t JournalPath(const std::string& path) {
    size_t levels = 0;
    for (size_t at = 0; at <= path.size(); ++levels) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view level = std::string_view(path).substr(at, end - at);
        if (levels == MostPathLevels || level.size() > NAME_MAX || !PlainLevel(level)) return 0;
        at = end + 1;
    }
    return levels;
}

// Adds the levels of a step's paths to `levels`, the sum over a journal so
// far. False when a path is none a commit writes or the sum passes
// StagingJournalMostLevels: recovery walks every path level by level, so
// the sum is what a journal costs a start in time.
bool AddJournalLevels(const StagedMove& m, size_t& levels) {
    const size_t to = JournalPath(m.to), from = m.kind == 'D' ? 0 : JournalPath(m.from);
    if (to == 0 || (m.kind != 'D' && from == 0)) return false;
    levels += to + from;
    return levels <= StagingJournalMostLevels;
}

// The steps of a journal's text; `levels` the levels of their paths in all
// (of those kept, when the text is refused).
bool DecodeJournal(const std::string& text, std::vector<StagedMove>& moves, size_t& levels) {
    const std::string head = JournalHead, end = JournalEnd;
    if (text.size() < head.size() + end.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    size_t at = head.size();
    const size_t stop = text.size() - end.size();
    auto number = [&](uint64_t& value, char after) {
        const size_t first = at;
        value = 0;
        while (at < stop && text[at] >= '0' && text[at] <= '9' && at - first < 20)
            value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
        return at > first && at < stop && text[at++] == after;
    };
    auto field = [&](std::string& value, char after) {
        uint64_t length;
        if (!number(length, ':') || length > stop - at) return false;
        value = text.substr(at, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
        return at < stop && text[at++] == after;
    };
    levels = 0;
    while (at < stop) {
        StagedMove m;
        m.kind = text[at++];
        if ((m.kind != 'D' && m.kind != 'M' && m.kind != 'S') || at >= stop || text[at++] != ' ' ||
            !number(m.inode, ' ') || !field(m.from, ' ') || !field(m.to, '\n'))
            return false;
        // Refused at the step that passes a bound, before the next is kept.
        if (!AddJournalLevels(m, levels)) return false;
        moves.push_back(std::move(m));
    }
    return true;
}

// Whether recovery would read the journal of these steps: a commit that
// could not be recovered after a kill is refused before anything moves.
bool JournalReadable(const std::vector<StagedMove>& moves) {
    size_t levels = 0;
    for (const StagedMove& m : moves)
        if (!AddJournalLevels(m, levels)) return false;
    return true;
}

bool WriteJournal(int staging, const std::vector<StagedMove>& moves) {
    if (!JournalReadable(moves)) return false;
    const std::string text = EncodeJournal(moves);
    if (text.size() > JournalMostBytes) return false;
    const int fd = ::openat(staging, JournalDraft, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    // The journal's name must reach the disk before any rename it covers.
    return ok && ::renameat(staging, JournalDraft, staging, JournalName) == 0 && ::fsync(staging) == 0;
}

// What reading a staging folder's journal found.
enum class Journal {
    Read,
    None,     // no journal: the move never began
    Damaged,  // the file's own fault: a link, no regular file, too large, not understood
    NotNow,   // not read for a passing reason (descriptors or memory short, a read error)
};

// The journal of a staging folder. Only a regular file of at most
// JournalMostBytes is read: the open never waits (a pipe or a device in its
// place would block it), and a file that grows while it is read is refused
// at the bound rather than read on.
// `levels` gets the levels of its steps' paths in all, what walking them costs.
Journal ReadJournal(int staging, std::vector<StagedMove>& moves, size_t& levels) {
    levels = 0;
    const int fd = ::openat(staging, JournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return Journal::None;
        // A link (O_NOFOLLOW), a socket or a device without a driver, or a
        // file this player may not read: none of them changes by the next
        // start, and a commit writes none of them.
        if (errno == ELOOP || errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP || errno == EACCES ||
            errno == EPERM || errno == ENAMETOOLONG)
            return Journal::Damaged;
        return Journal::NotNow;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Journal::NotNow;
    }
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<uint64_t>(st.st_size) > JournalMostBytes) {
        ::close(fd);
        return Journal::Damaged;
    }
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[8192];
    Journal found = Journal::Read;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) found = Journal::NotNow;
            break;
        }
        if (static_cast<size_t>(n) > JournalMostBytes - text.size()) {
            found = Journal::Damaged;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (found == Journal::Read && !DecodeJournal(text, moves, levels)) found = Journal::Damaged;
    return found;
}

// Whether `name` has the form of the staging folders made with `prefix`.
bool StagingName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + StagingLetterCount || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] == 0 || std::strchr(StagingLetters, name[i]) == nullptr) return false;
    return true;
}

// Whether the open folder holds `entry` in any form (a link or a pipe too).
bool HoldsEntry(int folder, const char* entry) {
    struct stat st;
    return ::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames a staging folder whose journal cannot be read, or whose leftovers
// cannot be removed, out of recovery's way, under its name and ".broken"
// (then with "x" appended while that name is taken, a bounded number of
// times); the new name, or empty.
std::string SetStagingAside(int base, const std::string& name) {
    std::string aside = name + ".broken";
    for (int attempt = 0; attempt < 64; ++attempt, aside += 'x') {
        if (::renameat2(base, name.c_str(), base, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno != EEXIST) break;
    }
    return std::string();
}

bool DoMove(int base, int staging, const StagedMove& m) {
    ExactParent to(base, m.to);
    if (to.fd < 0) return false;
    if (m.kind == 'D') return ::mkdirat(to.fd, to.name.c_str(), 0777) == 0;
    ExactParent from(staging, m.from);
    if (from.fd < 0) return false;
    if (m.kind == 'M')
        return ::renameat2(from.fd, from.name.c_str(), to.fd, to.name.c_str(), RENAME_NOREPLACE) == 0;
    // What is swapped out is removed once the move is whole: never a folder.
    struct stat there;
    if (::fstatat(to.fd, to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(there.st_mode)) return false;
    return ::renameat2(from.fd, from.name.c_str(), to.fd, to.name.c_str(), RENAME_EXCHANGE) == 0;
}

// What a look at a step of a journal found.
enum class Step {
    Made,
    NotMade,
    Unknown,  // not told now: tried again at the next start
    Refused,  // never told: a level too long or not this player's to look at
};

// A lookup that failed for a reason of the moment (descriptors or memory
// short) tells nothing about the step: taking it for one not made would
// lose what the staging folder holds. One the kernel refuses for the path
// itself (a name too long, a level this player may not read) is refused
// again at every start: the journal names a step no commit of this player
// made.
Step StepUnknownOr(Step otherwise) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EINVAL) return otherwise;
    if (errno == ENAMETOOLONG || errno == EACCES || errno == EPERM) return Step::Refused;
    return Step::Unknown;
}

// Whether the step was made: the new file stands at its destination, or the
// folder exists.
Step MoveDone(int base, const StagedMove& m) {
    ExactParent to(base, m.to);
    if (to.fd < 0) return StepUnknownOr(Step::NotMade);
    struct stat st;
    if (::fstatat(to.fd, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return StepUnknownOr(Step::NotMade);
    const bool made =
        m.kind == 'D' ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_ino) == m.inode;
    return made ? Step::Made : Step::NotMade;
}

// What taking back the steps of a journal came to.
enum class Undo {
    Done,
    NotNow,  // a step not told or not taken back for a shortage: the next start tries again
    Never,   // a step that no start could take back: the way back refused (a file
             // where the old one would go, a folder this player may not change, ...)
};

// Takes back the steps made of the first `count`, last first, each that can
// be. Anything but Done leaves the staging folder with what it still holds:
// the files of the steps not taken back are where the moves put them.
Undo UndoMoves(int base, int staging, const std::vector<StagedMove>& moves, size_t count) {
    Undo undo = Undo::Done;
    auto failed = [&](bool passing) {
        if (undo == Undo::Done || !passing) undo = passing ? Undo::NotNow : Undo::Never;
    };
    for (size_t i = count; i-- > 0;) {
        const StagedMove& m = moves[i];
        const Step done = MoveDone(base, m);
        if (done == Step::Unknown || done == Step::Refused) failed(done == Step::Unknown);
        if (done != Step::Made) continue;
        ExactParent to(base, m.to);
        if (to.fd < 0) {
            failed(PassingShortage(errno));
            continue;
        }
        if (m.kind == 'D') {
            // A folder that something else has filled since stays.
            ::unlinkat(to.fd, to.name.c_str(), AT_REMOVEDIR);
            continue;
        }
        ExactParent from(staging, m.from);
        const unsigned how = m.kind == 'M' ? RENAME_NOREPLACE : RENAME_EXCHANGE;
        if (from.fd < 0 || ::renameat2(to.fd, to.name.c_str(), from.fd, from.name.c_str(), how) != 0)
            failed(PassingShortage(errno));
    }
    return undo;
}

// Removes a staging folder whose moves are all made or all taken back: what
// it still holds, then its journal, then itself. 0 when it went, else the
// reason (an errno) it stayed, as RemoveContents tells it.
int RemoveStaging(int base, int staging, const std::string& name) {
    if (const int failed = RemoveContents(staging, {JournalName, StagingMark}); failed != 0) return failed;
    StagingStep();
    if (::unlinkat(staging, JournalName, 0) != 0 && errno != ENOENT) return errno;
    StagingStep();
    FolderId id;
    if (!IdOf(staging, id)) return errno;
    // The mark goes last: a folder killed before this still shows as ours.
    if (::unlinkat(staging, StagingMark, 0) != 0 && errno != ENOENT) return errno;
    return RemoveWalkedFolder(base, name, id) ? 0 : errno;
}

}  // namespace

HANDLE CreateStagingFolderBeneathA(const char* baseFolder, const char* prefix, char* nameOut, size_t nameBytes) {
    if (prefix == nullptr || prefix[0] != '.' || std::strpbrk(prefix, "/\\") != nullptr) return INVALID_HANDLE_VALUE;
    auto* staging = new StagingObject;
    staging->base = OpenBase(baseFolder);
    std::mt19937& random = TemporaryNameRandom();
    for (int attempt = 0; staging->base >= 0 && attempt < 100 && staging->folder < 0; ++attempt) {
        std::string name = prefix;
        for (size_t i = 0; i < StagingLetterCount; ++i) name += StagingLetters[random() % (sizeof StagingLetters - 1)];
        if (::mkdirat(staging->base, name.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            break;
        }
        const int fd = ::openat(staging->base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Another process's recovery may have taken the new folder for a
        // leftover in the moment before the lock: a fresh name then.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const int mark =
                ::openat(fd, StagingMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            // The same when it removed the new folder, empty and not locked
            // yet, as one planted there.
            if (mark < 0 && errno == ENOENT) {
                ::close(fd);
                continue;
            }
            staging->folder = fd;
            staging->name = name;
            if (mark < 0) break;
            ::close(mark);
            staging->marked = true;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (staging->folder < 0 || !staging->marked || staging->name.size() + 1 > nameBytes || nameOut == nullptr) {
        if (staging->folder >= 0) {
            ::unlinkat(staging->folder, StagingMark, 0);
            ::unlinkat(staging->base, staging->name.c_str(), AT_REMOVEDIR);
        }
        delete staging;
        return INVALID_HANDLE_VALUE;
    }
    std::memcpy(nameOut, staging->name.c_str(), staging->name.size() + 1);
    return staging;
}

BOOL CommitStagingFolderBeneathA(HANDLE stagingHandle, const char* destination) {
    auto* staging = dynamic_cast<StagingObject*>(static_cast<KernelObject*>(stagingHandle));
    std::vector<std::string> levels;
    if (staging == nullptr || !SplitRelative(destination == nullptr ? "" : destination, levels)) return FALSE;
    const int base = staging->base, folder = staging->folder;
    StagingSteps = 0;
    // The destination's levels as they exist (in any case), the missing ones
    // made by the move itself; a file or a link in the way refuses it.
    std::vector<StagedMove> moves;
    std::string toPath;
    int to = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    bool blocked = to < 0;
    for (size_t i = 0; i < levels.size() && !blocked; ++i) {
        std::string name = levels[i];
        if (to >= 0) {
            name = RealName(to, name);
            struct stat st;
            if (::fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                const int next = S_ISDIR(st.st_mode)
                                     ? ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                     : -1;
                blocked = next < 0;
                ::close(to);
                to = next;
                toPath = JoinRelative(toPath, name);
                continue;
            }
            ::close(to);
            to = -1;
        }
        toPath = JoinRelative(toPath, name);
        moves.push_back({'D', 0, {}, toPath});
    }
    const bool planned = !blocked && PlanMoves(folder, "", to, toPath, moves);
    if (to >= 0) ::close(to);
    if (!planned || !WriteJournal(folder, moves)) {
        RemoveStaging(base, folder, staging->name);
        return FALSE;
    }
    StagingStep();
    for (size_t i = 0; i < moves.size(); ++i) {
        if (!DoMove(base, folder, moves[i])) {
            // Taken back whole, or else left with its journal for recovery.
            if (UndoMoves(base, folder, moves, i) == Undo::Done) RemoveStaging(base, folder, staging->name);
            return FALSE;
        }
        StagingStep();
    }
    RemoveStaging(base, folder, staging->name);
    return TRUE;
}

namespace {
// The most levels of journal steps one recovery walks in all, over every
// staging folder it puts in order: a few journals at their own bound. The
// journals past it wait for the next start as they are, so that a start costs
// a few seconds at most however many a game folder holds, and each start
// puts at least one in order.
constexpr size_t RecoveryMostLevels = 3 * StagingJournalMostLevels;

// The most folders of the staging form but none of ours that one start
// tries to remove and finds not empty (only an empty one goes).
constexpr size_t StagingMostRemovalsRefused = 256;

// The record of the turn, beside the staging folders: the first line, then
// the names of the staging folders in the order the next recovery takes
// them, one a line.
constexpr char OrderHead[] = "staging order 1\n";
// A record is read up to this size however few folders there are: one the
// last start wrote for more folders than are left is still read whole.
constexpr size_t OrderLeastBound = size_t{1} << 20;

int64_t (*StagingClock)() = nullptr;
int (*StagingFolderTimes)(int folder, const timespec* times) = nullptr;

// Sets an open staging folder's times (nullptr: both to now).
int SetStagingFolderTimes(int folder, const timespec* times) {
    return StagingFolderTimes != nullptr ? StagingFolderTimes(folder, times) : ::futimens(folder, times);
}

// The wall clock, in nanoseconds since 1970.
int64_t WallClockNow() {
    if (StagingClock != nullptr) return StagingClock();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A staging folder as recovery finds it: its name, when its status last
// changed, its place in the record of the turn, and the walk it was last
// left by.
struct Leftover {
    std::string name;
    timespec changed{};
    bool ahead = false;  // changed later than now: the clock was set back since
    size_t turn = 0;     // its line in the record, from 1; 0 when it has none
    int64_t walked = 0;  // the turn of the walk that last left it, from 1; 0 when none did
};

// Each folder a walk leaves carries that walk's turn in itself, where no
// name planted beside it or inside it can take its place: its modification
// time is set to that many seconds before 1970, a time no clock makes (a
// folder whose entries change again gets the time of that change, and is
// taken for one no walk has left). The turns count up from the highest any
// folder carries; they stay within what a 32-bit time holds, and are
// counted again from 1 before they would pass it.
constexpr int64_t StagingTurnMost = INT32_MAX;

// The turn a folder's modification time carries, or 0.
int64_t WalkedTurn(const timespec& modified) {
    return modified.tv_sec < 0 && modified.tv_sec >= -StagingTurnMost && modified.tv_nsec == 0
               ? -static_cast<int64_t>(modified.tv_sec)
               : 0;
}

// Leaves the turn in the open folder (setting its times also sets its
// status-change time to now). A time of one's choosing may be set only by
// the folder's owner, and some file systems hold no time before 1970 (they
// refuse it, or keep another): where the turn does not hold, the folder is
// stamped with the present instead, which write permission allows. Its
// status-change time then puts it behind every folder no walk has left
// since, as it did before folders carried turns; but a clock set back
// before the next start makes that time lie ahead of it, and puts the folder
// first: there only the record, which any start can write somewhere, keeps
// it behind them.
void LeaveWalkedTurn(int folder, int64_t turn) {
    turn = std::min(turn, StagingTurnMost);
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(-turn), 0}};
    struct stat st;
    if (SetStagingFolderTimes(folder, times) == 0 && ::fstat(folder, &st) == 0 && WalkedTurn(st.st_mtim) == turn)
        return;
    SetStagingFolderTimes(folder, nullptr);
}

std::string OrderRecordName(const std::string& prefix) { return prefix + ".order"; }

// Where something that cannot be removed (a folder that holds a file) stands
// at the record's name, the record is kept under that name, a dot and
// letters of chance, which nothing planted beforehand can take.
constexpr size_t KeptRecordLetters = 6;

bool KeptRecordName(const std::string& name, const std::string& prefix) {
    const std::string head = OrderRecordName(prefix) + '.';
    if (name.size() != head.size() + KeptRecordLetters || name.compare(0, head.size(), head) != 0) return false;
    for (size_t i = head.size(); i < name.size(); ++i)
        if (name[i] == 0 || std::strchr(StagingLetters, name[i]) == nullptr) return false;
    return true;
}

// The text of the record `name` in `base`: only a regular file of at most
// `most` bytes, read without following a link or waiting on a pipe; empty
// for anything else.
std::string ReadRecordText(int base, const std::string& name, size_t most) {
    std::string text;
    const int fd = ::openat(base, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return text;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= most) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

// The line of the record that names where the last start stopped looking
// into folders of the staging form (ResumeLine and the name).
constexpr char ResumeLine[] = "resume after ";

// The names the record of the turn lists, each with its line from 1: only names
// of the staging form, each once, each on a whole line; and in `resume` the
// name the last start stopped looking after, or nothing. The record is the
// file at its name, or where that is none, the one kept under a name of
// chance (`kept`, or nothing). A record that is no regular file, larger than `most` bytes,
// unreadable or without its head line lists nothing; so does a planted or
// damaged one in what it lacks.
std::unordered_map<std::string, size_t> ReadStagingOrder(int base, const std::string& prefix, size_t most,
                                                         const std::string& kept, std::string& resume) {
    std::unordered_map<std::string, size_t> turns;
    resume.clear();
    const size_t head = sizeof OrderHead - 1;
    std::string text = ReadRecordText(base, OrderRecordName(prefix), most);
    if (text.compare(0, head, OrderHead) != 0 && !kept.empty()) text = ReadRecordText(base, kept, most);
    if (text.compare(0, head, OrderHead) != 0) return turns;
    for (size_t at = head, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string name = text.substr(at, end - at);
        const size_t resumeHead = sizeof ResumeLine - 1;
        if (name.compare(0, resumeHead, ResumeLine) == 0 && StagingName(name.substr(resumeHead), prefix))
            resume = name.substr(resumeHead);
        else if (StagingName(name, prefix))
            turns.emplace(std::move(name), turns.size() + 1);
    }
    return turns;
}

// Replaces the record of the turn with `names` and the name the looks
// resume after, or removes it when there is neither. The new record is written under a draft name and renamed over
// the old, so that it is never written through a link or into a file of
// another name; where that name stays taken, it is kept under a name of
// chance, and the records `kept` under such names before go. When it
// cannot be written (the disk full, say) the old one goes too: a record
// that no longer changes would hold every start to the same turn, where
// without one the folders' own times decide.
void WriteStagingOrder(int base, const std::string& prefix, const std::vector<std::string>& names,
                       const std::string& resume, const std::vector<std::string>& kept) {
    const std::string record = OrderRecordName(prefix), draft = record + ".new";
    // Whatever stands at a name of the record's goes: a file, a link, a
    // pipe, an empty folder.
    const auto clear = [&](const std::string& name) {
        if (::unlinkat(base, name.c_str(), 0) != 0 && errno != ENOENT) ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
    };
    if (names.empty() && resume.empty()) {
        clear(record);
        clear(draft);
        for (const std::string& name : kept) clear(name);
        return;
    }
    std::string text = OrderHead;
    if (!resume.empty()) text.append(ResumeLine).append(resume).push_back('\n');
    for (const std::string& name : names) text.append(name).push_back('\n');
    std::string drafted = draft;
    int fd = -1;
    bool taken = false;  // something stands at the name tried
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::openat(base, draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        taken = fd < 0 && errno == EEXIST;
        // One left by a start killed while it wrote (or planted) goes.
        if (taken) clear(draft);
    }
    // A folder that holds something keeps the draft's name: a name no one
    // could plant beforehand serves instead.
    std::mt19937& random = TemporaryNameRandom();
    for (int attempt = 0; attempt < 16 && taken; ++attempt) {
        drafted = draft + '.';
        for (int i = 0; i < 6; ++i) drafted += StagingLetters[random() % (sizeof StagingLetters - 1)];
        fd = ::openat(base, drafted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        taken = fd < 0 && errno == EEXIST;
    }
    bool written = fd >= 0;
    for (size_t done = 0; written && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) written = false;
        else done += static_cast<size_t>(n);
    }
    if (fd >= 0 && ::close(fd) != 0) written = false;
    std::string placed = record;
    if (written && ::renameat(base, drafted.c_str(), base, record.c_str()) != 0) {
        // A folder of the record's name: an empty one makes way.
        clear(record);
        written = ::renameat(base, drafted.c_str(), base, record.c_str()) == 0;
        // One that holds something stays, and the record is kept beside it,
        // where the next start finds it among the names it lists.
        for (int attempt = 0; attempt < 16 && !written; ++attempt) {
            placed = record + '.';
            for (size_t i = 0; i < KeptRecordLetters; ++i)
                placed += StagingLetters[random() % (sizeof StagingLetters - 1)];
            written = ::renameat2(base, drafted.c_str(), base, placed.c_str(), RENAME_NOREPLACE) == 0;
        }
    }
    // Without a record (no room for one, say), the turns the folders carry
    // decide.
    if (!written) {
        if (fd >= 0) clear(drafted);
        clear(record);
    }
    for (const std::string& name : kept)
        if (name != placed) clear(name);
}

// The staging folders made with `prefix` in the open folder `base` (those
// that carry the mark or a journal) in the order recovery takes them. The
// record of the turn beside them decides: a
// start that walks a folder and leaves it (for any reason) writes it after
// the folders it has not walked, so that each start walks at least the
// first and every folder comes first in its turn, whatever any clock says.
// The folders the record does not list (never seen by a recovery, or the
// record lost) come before those it lists. Among them the turns the folders
// carry decide the same way: those no walk has left first, then those left
// longest ago; so a start that finds no record still walks last the folders
// the starts before it walked. Those no walk has left go the least recently
// changed first (by their status-change times, which no process can set
// but to the moment of a change), a folder whose time lies ahead of now
// (the clock was set back since) before them all; then by name. `lastTurn`
// gets the highest turn a folder carries.
//
// A start looks into every folder the record lists, and into at most
// StagingMostLookups others, in the order of their names, from the first
// after the one the start before stopped at (`resume`, kept in the record),
// round to the start: so a game folder full of folders of the staging form
// that are none of ours costs a start a bounded number of looks, and each
// folder is looked into within a few starts. `resume` gets the name this
// start stopped after, or nothing when it looked into them all.
std::vector<Leftover> StagingFoldersOf(int base, const std::string& prefix, int64_t& lastTurn, std::string& resume,
                                       std::vector<std::string>& keptRecords) {
    std::vector<std::string> names;
    ListOpenFolder(base, &names);
    // Records kept under names of chance: files of this player's, the last
    // written counting; all go when the next is written. Anything else at
    // such a name (a file another user planted, which may not be removable,
    // a folder) is no record and is left as it is.
    keptRecords.clear();
    std::string kept;
    timespec keptChanged{};
    for (const std::string& name : names) {
        struct stat st;
        if (!KeptRecordName(name, prefix) || ::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        keptRecords.push_back(name);
        if (kept.empty() ||
            std::tie(keptChanged.tv_sec, keptChanged.tv_nsec) < std::tie(st.st_ctim.tv_sec, st.st_ctim.tv_nsec)) {
            kept = name;
            keptChanged = st.st_ctim;
        }
    }
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const std::string& name) { return !StagingName(name, prefix); }),
                names.end());
    std::sort(names.begin(), names.end());
    const size_t formed = names.size();  // names of the staging form
    // The record the last start wrote lists at most these names.
    const size_t most = std::max(OrderLeastBound, sizeof OrderHead + sizeof ResumeLine +
                                                      (formed + 1) * (prefix.size() + StagingLetterCount + 1));
    std::string resumeAfter;
    const std::unordered_map<std::string, size_t> turns = ReadStagingOrder(base, prefix, most, kept, resumeAfter);
    const size_t first = static_cast<size_t>(std::upper_bound(names.begin(), names.end(), resumeAfter) - names.begin());
    const int64_t now = WallClockNow();
    const auto nowSeconds = static_cast<time_t>(now / 1000000000);
    const auto nowNanoseconds = static_cast<long>(now % 1000000000);
    std::vector<Leftover> found;
    std::vector<std::pair<timespec, std::string>> others;  // none of ours
    size_t looked = 0;  // folders the record does not list, looked into
    resume.clear();
    for (size_t k = 0; k < formed; ++k) {
        const std::string& name = names[(first + k) % formed];
        if (turns.count(name) == 0) {
            if (looked == StagingMostLookups) {
                if (resume.empty()) resume = names[(first + k + formed - 1) % formed];
                continue;
            }
            ++looked;
        }
        struct stat st;
        if (::fstatat(base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A folder with neither the mark nor a journal was never a commit's
        // (a game's own folder of that form, or a planted one): it is left
        // alone, but for an empty one, which holds nothing of anyone's.
        // It is looked at by name, so that a game folder full of such
        // folders costs a start a few lookups for each.
        if (!HoldsEntry(base, (name + '/' + StagingMark).c_str()) &&
            !HoldsEntry(base, (name + '/' + JournalName).c_str())) {
            others.emplace_back(st.st_ctim, name);
            continue;
        }
        const bool ahead = std::tie(nowSeconds, nowNanoseconds) < std::tie(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        found.push_back({name, st.st_ctim, ahead, 0, WalkedTurn(st.st_mtim)});
        lastTurn = std::max(lastTurn, found.back().walked);
    }
    // The others are tried for removal, those whose status changed last
    // first: one that became empty did so in a change of its own, later
    // than that of any folder that stayed as it was. An attempt that finds a
    // folder not empty costs far more than the looks, and such a folder is
    // found again at every start: past a bounded number of those the rest
    // wait, so that however many stay they cost a start little. (Each that
    // goes, goes once.)
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.tv_sec, a.first.tv_nsec) > std::tie(b.first.tv_sec, b.first.tv_nsec);
    });
    size_t stayed = 0;
    for (size_t i = 0; i < others.size() && stayed < StagingMostRemovalsRefused; ++i) {
        const char* name = others[i].second.c_str();
        const int folder = ::openat(base, name, FolderFlags);
        if (folder < 0) continue;
        // One that a live process holds is its own (a staging folder being
        // made, or emptied by its own recovery).
        if (::flock(folder, LOCK_EX | LOCK_NB) != 0 || ::unlinkat(base, name, AT_REMOVEDIR) != 0) ++stayed;
        ::close(folder);
    }
    for (Leftover& leftover : found)
        if (const auto at = turns.find(leftover.name); at != turns.end()) leftover.turn = at->second;
    // Those without a line first, then by line; among them by the turn they
    // carry, those without one first; among those, those ahead of now
    // first, then by time, then by name.
    const auto order = [](const Leftover& l) {
        return std::tuple<size_t, int64_t, bool, time_t, long, const std::string&>(
            l.turn, l.walked, !l.ahead, l.changed.tv_sec, l.changed.tv_nsec, l.name);
    };
    std::sort(found.begin(), found.end(), [&](const Leftover& a, const Leftover& b) { return order(a) < order(b); });
    return found;
}

// Leaves the turns 1, 2, ... in the folders that carry one, in the order of
// the turns they carry (then as StagingFoldersOf orders them); the last
// turn left. A folder that cannot carry its new turn is stamped instead.
int64_t CountTurnsAgain(int base, std::vector<Leftover>& leftovers) {
    std::vector<Leftover*> carrying;
    for (Leftover& leftover : leftovers)
        if (leftover.walked != 0) carrying.push_back(&leftover);
    const auto order = [](const Leftover* l) {
        return std::tuple<int64_t, bool, time_t, long, const std::string&>(l->walked, !l->ahead, l->changed.tv_sec,
                                                                          l->changed.tv_nsec, l->name);
    };
    std::sort(carrying.begin(), carrying.end(),
              [&](const Leftover* a, const Leftover* b) { return order(a) < order(b); });
    int64_t turn = 0;
    for (Leftover* leftover : carrying) {
        const int folder = ::openat(base, leftover->name.c_str(), FolderFlags);
        if (folder < 0) continue;
        leftover->walked = ++turn;
        LeaveWalkedTurn(folder, turn);
        ::close(folder);
    }
    return turn;
}
}  // namespace

void RecoverStagingFoldersBeneathA(const char* baseFolder, const char* prefix,
                                   void (*setAside)(void* context, const char* name, const char* aside),
                                   void* context) {
    if (prefix == nullptr || prefix[0] != '.' || std::strpbrk(prefix, "/\\") != nullptr) return;
    const int base = OpenBase(baseFolder);
    if (base < 0) return;
    size_t walked = 0;  // levels of the journals taken so far
    bool full = false;  // a journal waits for the next start
    // The next turn: the folders of ours this start leaves unwalked, in their
    // order, then those it walks and leaves.
    std::vector<std::string> waiting, walkedAndLeft;
    int64_t turn = 0;  // the highest turn a folder carries, then those this start leaves
    std::string resume;
    std::vector<std::string> keptRecords;  // records kept under names of chance
    std::vector<Leftover> leftovers = StagingFoldersOf(base, prefix, turn, resume, keptRecords);
    // A folder may carry any turn (one planted at the highest, say). Before
    // this start's turns could pass the highest a time holds, where they
    // would all be the same and no longer order the folders, the turns the
    // folders carry are counted again from 1, in their order.
    if (turn > StagingTurnMost - static_cast<int64_t>(leftovers.size())) turn = CountTurnsAgain(base, leftovers);
    for (const Leftover& leftover : leftovers) {
        const std::string& name = leftover.name;
        const bool listed = leftover.turn != 0;
        const int folder = ::openat(base, name.c_str(), FolderFlags);
        if (folder < 0) {
            if (listed && errno != ENOENT) waiting.push_back(name);
            continue;
        }
        // A folder another process still holds is that process's own; one
        // that carries neither the mark nor a journal was never a commit's.
        const bool hasJournal = HoldsEntry(folder, JournalName);
        const bool ours = hasJournal || HoldsEntry(folder, StagingMark);
        if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
            if (ours || listed) waiting.push_back(name);
            ::close(folder);
            continue;
        }
        if (!ours) {
            // An empty one holds nothing of anyone's, and would cost every
            // start a look for ever: it goes (a folder that holds anything
            // stays as it is).
            ::unlinkat(base, name.c_str(), AT_REMOVEDIR);
            ::close(folder);
            continue;
        }
        // Once a journal waits, only folders without one (whose move never
        // began, and which cost no steps) are taken: the rest wait unread.
        if (full && hasJournal) {
            waiting.push_back(name);
            ::close(folder);
            continue;
        }
        std::vector<StagedMove> moves;
        size_t levels = 0;
        Journal journal = ReadJournal(folder, moves, levels);
        if (walked != 0 && levels > RecoveryMostLevels - walked) {
            // Past what this start walks: the next takes it, untouched.
            full = true;
            waiting.push_back(name);
            ::close(folder);
            continue;
        }
        walked += levels;
        // Every step is looked at before any is taken back: one that can
        // never be told makes the journal as damaged as one not read.
        bool whole = true;
        for (size_t i = 0; i < moves.size() && journal == Journal::Read; ++i) {
            const Step done = MoveDone(base, moves[i]);
            if (done == Step::Refused) journal = Journal::Damaged;
            // A step not told now leaves the folder as the kill left it.
            if (done == Step::Unknown) journal = Journal::NotNow;
            whole = whole && done == Step::Made;
        }
        // A journal not read now stays for the next start, as does a folder
        // whose moves cannot be taken back now.
        bool broken = journal == Journal::Damaged, waits = journal == Journal::NotNow;
        if (journal == Journal::Read || journal == Journal::None) {
            const Undo undo =
                journal == Journal::None || whole ? Undo::Done : UndoMoves(base, folder, moves, moves.size());
            if (undo == Undo::Done) {
                // What would not go for a passing shortage goes at the next
                // start; what would not go for any other reason never would,
                // and is not walked again at every start.
                const int failed = RemoveStaging(base, folder, name);
                broken = failed != 0 && !PassingShortage(failed);
                waits = failed != 0 && PassingShortage(failed);
            } else {
                // A step whose way back is refused (a file now where the old
                // one would go back, a folder this player may not change) is
                // refused again at every start.
                broken = undo == Undo::Never;
                waits = undo == Undo::NotNow;
            }
        }
        bool stays = waits;
        if (broken) {
            // A journal not understood, leftovers that cannot go, or moves
            // that cannot be taken back leave the folder as it is (it may
            // hold the only copy of files a move swapped out), but out of
            // the way of every later start, which it would cost the same.
            const std::string aside = SetStagingAside(base, name);
            // Set aside for good, it carries no turn any more, but a time a
            // player can read.
            if (!aside.empty() && leftover.walked != 0) SetStagingFolderTimes(folder, nullptr);
            if (setAside != nullptr) setAside(context, name.c_str(), aside.c_str());
            // One that could not be renamed (every name of that form taken)
            // is walked again, in its turn.
            stays = aside.empty();
        }
        if (stays) {
            walkedAndLeft.push_back(name);
            // Its turn goes with it too, for a start that finds no record.
            LeaveWalkedTurn(folder, ++turn);
        }
        ::close(folder);
    }
    waiting.insert(waiting.end(), walkedAndLeft.begin(), walkedAndLeft.end());
    WriteStagingOrder(base, prefix, waiting, resume, keptRecords);
    ::close(base);
}

void SetStagingStepHook(void (*afterStep)(int step)) { StagingStepHook = afterStep; }

void SetFolderWalkHook(void (*afterEntry)(int entry)) { FolderWalkHook = afterEntry; }

void SetStagingWallClock(int64_t (*now)()) { StagingClock = now; }

void SetStagingFolderTimesHook(int (*setTimes)(int folder, const struct timespec* times)) {
    StagingFolderTimes = setTimes;
}

void UseStatxMountId(BOOL use) { StatxMountIds.store(use != FALSE, std::memory_order_relaxed); }

void UseHandleMountId(BOOL use) { HandleMountIds.store(use != FALSE, std::memory_order_relaxed); }

void UseProcMountId(BOOL use) { ProcMountIds.store(use != FALSE, std::memory_order_relaxed); }

}  // namespace Platform
