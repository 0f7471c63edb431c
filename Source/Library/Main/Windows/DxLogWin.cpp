#include "Source/Library/Main/Windows/DxLogWin.h"

#include "Source/Library/Main/DxChar.h"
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
    Platform::HANDLE file = Platform::CreateFileW(path, Platform::GENERIC_WRITE, 0, Platform::OPEN_ALWAYS,
                                                  Platform::FILE_ATTRIBUTE_NORMAL);
    if (file != Platform::INVALID_HANDLE_VALUE) {
        Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_END);
        // Converted to UTF-8 piece by piece on the stack: the log needs no memory
        // of its own, so it still works when the allocator writes its dump after
        // running out, and it never takes the allocator lock under the log lock.
        const CharCodeFormat format = GetWideCharCodeFormat();
        constexpr size_t Piece = 1024;
        char utf8[Piece * 3 + 8];
        for (size_t at = 0; text[at] != 0;) {
            size_t units = 0;
            while (units < Piece && text[at + units] != 0) ++units;
            // Never cut a surrogate pair in two.
            const Platform::WCHAR last = text[at + units - 1];
            if (units == Piece && last >= 0xD800 && last < 0xDC00 && format == 1200) --units;
            const size_t bytes =
                ConvertString(text + at, static_cast<int32_t>(units), format, utf8, sizeof(utf8), 65001);
            Platform::DWORD written = 0;
            if (bytes > 1) Platform::WriteFile(file, utf8, static_cast<Platform::DWORD>(bytes - 1), &written);
            at += units;
        }
    }
    Platform::OutputDebugStringW(text);
    if (file != Platform::INVALID_HANDLE_VALUE) Platform::CloseHandle(file);
    return 0;
}

}  // namespace VoDov
