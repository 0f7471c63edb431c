/*
 * Writes text files beneath the game folder and lists its folders through the platform's
 * Win32-style calls. Both entry points join the slash-normalised relative path to the base folder
 * in UTF-8 and convert to UTF-16 just before the platform call. Neither keeps state between calls.
 */
#include "game/interpreter/GameFiles.h"

#include <algorithm>
#include <cstdint>

#include "Source/Platform/File.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

namespace {

// The result ends in a slash so that callers can append directly: empty gives "./", "game" gives
// "game/" and "game/" stays.
std::string BaseFolder() {
    if (GameFolder.empty()) return "./";
    return GameFolder.back() == '/' ? GameFolder : GameFolder + "/";
}

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::u16string UpperWide(const std::string& name) {
    std::u16string wide = Utf8ToWide(name);
    // Folds ASCII letters only; other characters compare by code unit. Upper case puts "_" (5F)
    // after "B" (42), where lower case would put it before "b" (62).
    for (char16_t& c : wide)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return wide;
}

}  // namespace

bool WriteGameTextFile(const std::string& relativePath, const std::string& text) {
    std::string path = Slashes(relativePath);
    size_t slash = path.rfind('/');
    // "Save/a/b.txt" needs the folder "Save/a"; a bare file name needs none.
    if (slash != std::string::npos &&
        !Platform::CreateFolderBeneathA(BaseFolder().c_str(), path.substr(0, slash).c_str()))
        return false;
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    std::u16string full = Utf8ToWide(BaseFolder() + path);
    Platform::HANDLE file =
        Platform::CreateFileW(full.c_str(), Platform::GENERIC_WRITE, 0, Platform::CREATE_ALWAYS, 0);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::DWORD written = 0;
    // The size is tested before the cast, so a text too long for the count fails instead of being
    // written in part.
    bool ok = bytes.size() <= 0x7FFFFFFF &&
              Platform::WriteFile(file, bytes.data(), static_cast<Platform::DWORD>(bytes.size()), &written) &&
              written == bytes.size();
    // The file was opened without sharing, so it must be closed before it can be deleted.
    Platform::CloseHandle(file);
    if (!ok) Platform::DeleteFileW(full.c_str());
    return ok;
}

GameFolderListing ListGameFolder(const std::string& relativePath, std::vector<std::string>& names) {
    names.clear();
    std::string folder = BaseFolder() + Slashes(relativePath);
    if (folder.back() != '/') folder += '/';
    std::u16string pattern = Utf8ToWide(folder + "*");
    Platform::WIN32_FIND_DATAW data{};
    Platform::HANDLE search = Platform::FindFirstFileW(pattern.c_str(), &data);
    if (search == Platform::INVALID_HANDLE_VALUE) {
        // No match can mean a missing folder, a plain file or a folder without entries, so the
        // path is looked up again without its trailing slash to tell them apart.
        std::u16string self = Utf8ToWide(folder.substr(0, folder.size() - 1));
        Platform::HANDLE probe = Platform::FindFirstFileW(self.c_str(), &data);
        if (probe == Platform::INVALID_HANDLE_VALUE) return GameFolderListing::Missing;
        Platform::FindClose(probe);
        return (data.dwFileAttributes & Platform::FILE_ATTRIBUTE_DIRECTORY) ? GameFolderListing::Listed
                                                                             : GameFolderListing::NotFolder;
    }
    do {
        std::string name = WideToUtf8(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (Platform::FindNextFileW(search, &data));
    Platform::FindClose(search);
    // Names that differ only in ASCII case compare equal and keep the order in which they were
    // found.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return UpperWide(a) < UpperWide(b); });
    return GameFolderListing::Listed;
}
