// Minimal stand-in until the full file area lands: writes, appends and deletes
// for the log, and the current folder (read and set).
#include "Source/Platform/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace Platform {
namespace {

std::string ToUtf8Path(const WCHAR* path) {
    std::string out;
    for (size_t i = 0; path[i] != 0; ++i) {
        uint32_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00 && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (path[++i] - 0xDC00u);
        if (c == '\\') c = '/';
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct FileObject final : KernelObject {
    int fd;
    explicit FileObject(int descriptor) : fd(descriptor) {}
    ~FileObject() override { close(fd); }
};

HANDLE FromFd(int fd) { return static_cast<KernelObject*>(new FileObject(fd)); }
int ToFd(HANDLE handle) {
    auto* file = dynamic_cast<FileObject*>(static_cast<KernelObject*>(handle));
    return file != nullptr ? file->fd : -1;
}

}  // namespace

HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD, DWORD disposition, DWORD) {
    int flags = (access & GENERIC_WRITE) ? O_WRONLY : O_RDONLY;
    if (disposition == CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
    if (disposition == OPEN_ALWAYS) flags |= O_CREAT;
    const int fd = open(ToUtf8Path(path).c_str(), flags | O_CLOEXEC, 0644);
    return fd < 0 ? INVALID_HANDLE_VALUE : FromFd(fd);
}

BOOL WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* bytesWritten) {
    const ssize_t n = write(ToFd(file), data, bytes);
    if (bytesWritten != nullptr) *bytesWritten = n < 0 ? 0 : static_cast<DWORD>(n);
    return n == static_cast<ssize_t>(bytes) ? TRUE : FALSE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
    const off_t at = lseek(ToFd(file), distance, method == FILE_END ? SEEK_END : method == 1 ? SEEK_CUR : SEEK_SET);
    if (newPosition != nullptr) *newPosition = at;
    return at < 0 ? FALSE : TRUE;
}

BOOL DeleteFileW(const WCHAR* path) { return unlink(ToUtf8Path(path).c_str()) == 0 ? TRUE : FALSE; }

DWORD GetCurrentDirectoryW(DWORD bufferUnits, WCHAR* buffer) {
    char* folder = getcwd(nullptr, 0);
    if (folder == nullptr) return 0;
    std::u16string wide;
    for (size_t i = 0; folder[i] != '\0';) {
        const auto b = static_cast<unsigned char>(folder[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = b & (0x7F >> extra);
        ++i;
        for (int k = 0; k < extra && folder[i] != '\0'; ++k) c = (c << 6) | (folder[i++] & 0x3F);
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    std::free(folder);
    if (wide.size() + 1 > bufferUnits) return static_cast<DWORD>(wide.size() + 1);
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

BOOL SetCurrentDirectoryW(const WCHAR* path) { return chdir(ToUtf8Path(path).c_str()) == 0 ? TRUE : FALSE; }

}  // namespace Platform
