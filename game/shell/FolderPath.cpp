#include "game/shell/FolderPath.h"

#include <algorithm>

#include "Source/Platform/File.h"
#include "game/base/TextHelpers.h"

namespace {

bool HasDotLevel(const std::string& path) {
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string_view level(path.data() + at, end - at);
        if (level == "." || level == "..") return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::string CreateFolderPath(std::string path, std::string baseFolder) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::u16string wideBase = Utf8ToWide(baseFolder);
    Platform::SetCurrentDirectoryW(wideBase.c_str());
    // Deleting the dots would quietly write somewhere else than the game named.
    if (HasDotLevel(path)) return {};
    size_t last = path.rfind('/');
    if (path.size() <= 1 || last == std::string::npos) return path;
    // Levels are created beneath the base folder only, also for a path that starts with "/".
    size_t first = path.find_first_not_of('/');
    if (first < last) Platform::CreateFolderBeneathA(baseFolder.c_str(), path.substr(first, last - first).c_str());
    return path.substr(last + 1);
}
