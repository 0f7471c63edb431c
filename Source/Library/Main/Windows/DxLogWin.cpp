#include "Source/Library/Main/Windows/DxLogWin.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Debug.h"
#include "Source/Platform/File.h"

namespace VoDov {

int32_t CreateLogFileWin(const Platform::WCHAR* path) {
    Platform::DeleteFileW(path);
    Platform::HANDLE file = Platform::CreateFileW(path, Platform::GENERIC_WRITE, 0, Platform::CREATE_NEW,
                                                  Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return 0;
    static const unsigned char ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    Platform::DWORD written = 0;
    Platform::WriteFile(file, ByteOrderMark, sizeof(ByteOrderMark), &written);
    Platform::CloseHandle(file);
    return 0;
}

int32_t AppendLogFileWin(const Platform::WCHAR* path, const Platform::WCHAR* text) {
    size_t units = 0;
    while (text[units] != 0) ++units;
    // At most three UTF-8 bytes per UTF-16 unit. Short texts stay on the stack,
    // so the allocator's own dump never needs the allocator.
    const size_t need = units * 3 + 8;
    char local[4096];
    char* utf8 = local;
    if (need > sizeof(local)) {
        utf8 = static_cast<char*>(ALLOC_TAGGED(need));
        if (utf8 == nullptr) return -1;
    }
    const size_t bytes = ConvertString(text, -1, GetWideCharCodeFormat(), utf8, need, 65001);

    Platform::HANDLE file = Platform::CreateFileW(path, Platform::GENERIC_WRITE, 0, Platform::OPEN_ALWAYS,
                                                  Platform::FILE_ATTRIBUTE_NORMAL);
    if (file != Platform::INVALID_HANDLE_VALUE) {
        Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_END);
        Platform::DWORD written = 0;
        if (bytes > 1) Platform::WriteFile(file, utf8, static_cast<Platform::DWORD>(bytes - 1), &written);
    }
    Platform::OutputDebugStringW(text);
    if (file != Platform::INVALID_HANDLE_VALUE) Platform::CloseHandle(file);
    if (utf8 != local) FREE_TAGGED(utf8);
    return 0;
}

}  // namespace VoDov
