/*
 * Turns backslashes into "/", deletes "..", has the folder levels made beneath a base folder and
 * hands back the file name: "a\..\b/c.txt" asks for "a/b/" and returns "c.txt".
 */
#include "game/base/FolderPath.h"

#include <algorithm>

#include "Source/Platform/File.h"
#include "game/base/TextHelpers.h"

std::string CreateFolderPath(std::string path, std::string baseFolder) {
    Platform::SetCurrentDirectoryW(Utf8ToWide(baseFolder).c_str());
    std::replace(path.begin(), path.end(), '\\', '/');
    path = ReplaceAll(std::move(path), "..", "");
    const size_t last = path.rfind('/');
    if (path.size() > 1 && last != std::string::npos) {
        // The folder levels in order; the empty and "." levels that the
        // deleted dots leave ("../a" is "/a") name the base folder itself.
        std::string folders;
        // The slash at last bounds the search, so end is never npos in here.
        for (size_t at = 0; at < last;) {
            size_t end = path.find('/', at);
            const std::string_view level(path.data() + at, end - at);
            if (!level.empty() && level != ".") {
                folders += level;
                folders += '/';
            }
            at = end + 1;
        }
        // The search resumes where a slash was erased, so "a///b" shrinks to "a/b".
        for (size_t at = baseFolder.find("//"); at != std::string::npos; at = baseFolder.find("//", at))
            baseFolder.erase(at, 1);
        if (!folders.empty()) Platform::CreateFolderBeneathA(baseFolder.c_str(), folders.c_str());
    }
    return last == std::string::npos ? path : path.substr(last + 1);
}
