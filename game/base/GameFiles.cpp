#include "game/base/GameFiles.h"

#include <filesystem>

#include "Source/Platform/File.h"
#include "Source/Platform/Utf.h"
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
    if (!IsSafeGamePath(name.c_str()) || name.find_first_of("/\\") != std::string::npos) return ReplaceResult::Failed;
    const char* base = folder.empty() ? "." : folder.c_str();
    // An entry that exists yet does not count as existing beneath the folder
    // is a link (or lies behind one): it stays as it is.
    Platform::WIN32_FIND_DATAW found;
    Platform::HANDLE search = Platform::FindFirstFileW(Platform::Utf8ToUtf16(folder + name).c_str(), &found);
    const bool present = search != Platform::INVALID_HANDLE_VALUE;
    if (present) Platform::FindClose(search);
    std::error_code error;
    const bool link = std::filesystem::is_symlink(std::filesystem::path(folder.empty() ? name : folder + name), error);
    if (link || (present && !Platform::FileExistsBeneathA(base, name.c_str()))) return ReplaceResult::Link;

    char temporary[512];
    Platform::HANDLE file = Platform::CreateTempFileBeneathA(base, "", name.c_str(), "tmp", temporary, sizeof temporary);
    if (file == Platform::INVALID_HANDLE_VALUE) return ReplaceResult::Failed;
    Platform::DWORD written = 0;
    const bool wrote = Platform::WriteFile(file, bytes.data(), static_cast<Platform::DWORD>(bytes.size()), &written) &&
                       written == bytes.size();
    Platform::CloseHandle(file);
    if (wrote && Platform::MoveFileBeneathA(base, temporary, name.c_str(), Platform::TRUE)) return ReplaceResult::Written;
    Platform::DeleteFileBeneathA(base, temporary);
    return ReplaceResult::Failed;
}
