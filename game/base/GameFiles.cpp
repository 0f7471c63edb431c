/*
 * Opens, deletes, replaces, writes and lists files for the game. Opening and deleting check the
 * name with IsSafeGamePath and then go through the platform's calls that stay beneath the game
 * folder. Replacing works in a folder the caller names and swaps in a finished temporary file.
 * Text writes and listings build a full path from GameFolderBase instead and do not check the name
 * themselves, so their callers must have done so.
 */
#include "game/base/GameFiles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "Source/Platform/File.h"
#include "Source/Platform/Utf.h"
#include "game/base/FolderPath.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

bool SetGameFolderRoot(const std::string& folder) { return Platform::SetConfinementRootA(folder.c_str()) != Platform::FALSE; }

Platform::HANDLE OpenGameFile(const std::string& path, Platform::DWORD access, Platform::DWORD disposition) {
    if (!IsSafeGamePath(path.c_str())) return Platform::INVALID_HANDLE_VALUE;
    return Platform::CreateFileBeneathA(nullptr, path.c_str(), access, disposition);
}

bool DeleteGameFile(const std::string& path) {
    return IsSafeGamePath(path.c_str()) && Platform::DeleteFileBeneathA(nullptr, path.c_str()) != Platform::FALSE;
}

ReplaceResult ReplaceFolderFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    // The temporary file and the rename both work directly in the folder, so a name with a
    // separator of either kind is refused.
    if (!IsSafeGamePath(name.c_str()) || name.find_first_of("/\\") != std::string::npos) return ReplaceResult::Failed;
    const char* base = folder.empty() ? "." : folder.c_str();
    // An entry that exists yet does not count as existing beneath the folder
    // is a link (or lies behind one): it stays as it is.
    Platform::WIN32_FIND_DATAW found;
    // Folder and name are joined as they are, so a folder that is not empty must end in "/": "Out"
    // and "a.txt" would look for "Outa.txt".
    Platform::HANDLE search = Platform::FindFirstFileW(Platform::Utf8ToUtf16(folder + name).c_str(), &found);
    const bool present = search != Platform::INVALID_HANDLE_VALUE;
    if (present) Platform::FindClose(search);
    std::error_code error;
    // is_symlink looks at the entry itself, so a link whose target is gone is noticed too; with
    // the error code a failed look gives false instead of throwing.
    const bool link = std::filesystem::is_symlink(std::filesystem::path(folder.empty() ? name : folder + name), error);
    if (link || (present && !Platform::FileExistsBeneathA(base, name.c_str()))) return ReplaceResult::Link;

    char temporary[512];
    Platform::HANDLE file = Platform::CreateTempFileBeneathA(base, "", name.c_str(), "tmp", temporary, sizeof temporary);
    if (file == Platform::INVALID_HANDLE_VALUE) return ReplaceResult::Failed;
    Platform::DWORD written = 0;
    // A short write counts as a failure, so the old file is replaced only once every byte is
    // written and the handle is closed.
    const bool wrote = Platform::WriteFile(file, bytes.data(), static_cast<Platform::DWORD>(bytes.size()), &written) &&
                       written == bytes.size();
    Platform::CloseHandle(file);
    if (wrote && Platform::MoveFileBeneathA(base, temporary, name.c_str(), Platform::TRUE)) return ReplaceResult::Written;
    // Reached after a failed write or a failed rename; only the temporary file is removed.
    Platform::DeleteFileBeneathA(base, temporary);
    return ReplaceResult::Failed;
}

std::string GameFolderBase() {
    if (GameFolder.empty()) return "./";
    return GameFolder.back() == '/' ? GameFolder : GameFolder + "/";
}

namespace {

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Sort key for ListGameFolder. Only a to z are raised, other characters compare by their code
// unit: "a_" sorts after "AZ", since "_" is 0x5F and "Z" is 0x5A.
std::u16string UpperWide(const std::string& name) {
    std::u16string wide = Utf8ToWide(name);
    for (char16_t& c : wide)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return wide;
}

}  // namespace

bool WriteGameTextFile(const std::string& relativePath, const std::string& text) {
    std::string path = Slashes(relativePath);
    // Called for the folders alone, so the returned file name is dropped. A level that could not
    // be made shows up as a failed open below.
    CreateFolderPath(path, GameFolderBase());
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    // "a\nb" grows from 3 bytes to 4.
    for (char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    std::u16string full = Utf8ToWide(GameFolderBase() + path);
    Platform::HANDLE file =
        Platform::CreateFileW(full.c_str(), Platform::GENERIC_WRITE, 0, Platform::CREATE_ALWAYS, 0);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::DWORD written = 0;
    // The size is tested first, so the cast to a 32-bit count cannot cut it.
    bool ok = bytes.size() <= 0x7FFFFFFF &&
              Platform::WriteFile(file, bytes.data(), static_cast<Platform::DWORD>(bytes.size()), &written) &&
              written == bytes.size();
    Platform::CloseHandle(file);
    // CREATE_ALWAYS has already emptied any earlier file, so a failed write leaves nothing worth
    // keeping.
    if (!ok) Platform::DeleteFileW(full.c_str());
    return ok;
}

GameFolderListing ListGameFolder(const std::string& relativePath, std::vector<std::string>& names) {
    // Cleared before anything can fail, so a Missing or NotFolder result comes with an empty list.
    names.clear();
    std::string folder = GameFolderBase() + Slashes(relativePath);
    if (folder.back() != '/') folder += '/';
    std::u16string pattern = Utf8ToWide(folder + "*");
    Platform::WIN32_FIND_DATAW data{};
    Platform::HANDLE search = Platform::FindFirstFileW(pattern.c_str(), &data);
    // No match can mean an empty folder, a missing one or a plain file; a second search for the
    // name without its final "/" tells them apart.
    if (search == Platform::INVALID_HANDLE_VALUE) {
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
    // Names that differ only in the case of a to z compare equal and keep the order the search
    // gave them.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return UpperWide(a) < UpperWide(b); });
    return GameFolderListing::Listed;
}
