/*
 * Finds the game data list file and takes from it a key text and the extension it names.
 * FindGameDataList tries fixed base names and extensions in one folder, ReadListFile loads a
 * candidate, and ParseGameDataList descrambles and checks it. The first candidate that can be
 * opened settles the search, whether it proves valid or not. A separate function moves the data
 * folder's contents for net downloads.
 */
#include "game/data/GameDataList.h"

#include <cstring>

#include "Source/Platform/File.h"
#include "game/data/DataImage.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

const char* const GameDataListBaseNames[5] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
// The order matters twice: it is the search order within a base name, and the index stored in a
// list file selects from this table.
const char* const GameDataListExtensions[8] = {".yelt",    ".data", ".pak", ".bin", ".assets",
                                               ".content", ".res",  ".resource"};

namespace {

// A list file is a few hundred bytes at most; anything larger is not one.
constexpr size_t kMaxListFileBytes = GameDataListBodyStart + 2 + GameDataListMaxKey;

// Reads a plain file of the folder (not through the archive-aware file
// layer). 0 when it does not exist, -1 when it exists but cannot be read whole
// or is too large to be a list file, 1 when read.
int ReadListFile(const std::string& path, std::vector<uint8_t>& image) {
    std::u16string wide = Utf8ToWide(path);
    Platform::HANDLE file = Platform::CreateFileW(wide.c_str(),
                                                  Platform::GENERIC_READ, Platform::FILE_SHARE_READ,
                                                  Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return 0;
    Platform::LONGLONG size = 0;
    // Stays -1 unless the whole file arrives, so a short read counts as unreadable.
    int result = -1;
    if (Platform::GetFileSizeEx(file, &size) && size >= 0 && static_cast<uint64_t>(size) <= kMaxListFileBytes) {
        image.assign(static_cast<size_t>(size), 0);
        Platform::DWORD read = 0;
        // An empty file counts as read; the parser then refuses it for its size.
        if (size == 0 || (Platform::ReadFile(file, image.data(), static_cast<Platform::DWORD>(size), &read) &&
                          read == static_cast<Platform::DWORD>(size)))
            result = 1;
    }
    Platform::CloseHandle(file);
    return result;
}

}  // namespace

bool ParseGameDataList(std::vector<uint8_t>& image, GameDataListContent& content) {
    // The length test comes first and covers every fixed position read below, up to the key length
    // byte.
    if (image.size() < GameDataListBodyStart + 2 || std::memcmp(image.data(), GameDataListMagic, 4) != 0) return false;
    uint8_t seed = image[4];
    uint8_t check = image[5];
    // Descrambles in place from the body start on, so the sum, index, length and key below must
    // all be read after it.
    DescrambleDataFile(image.data(), image.size(), GameDataListBodyStart, image.size(), 1, &seed, 0, check, {});
    if (DataBodySum(image.data(), GameDataListBodyStart, image.size()) != check) return false;
    uint8_t index = image[GameDataListBodyStart], length = image[GameDataListBodyStart + 1];
    // The size must match exactly. A key of 5 bytes needs an image of GameDataListBodyStart + 7
    // bytes, and one trailing byte more is refused. Indexes 0 to 7 cover the eight extensions.
    if (index > 7 || length > GameDataListMaxKey || image.size() != GameDataListBodyStart + 2 + length) return false;
    const char* key = reinterpret_cast<const char*>(image.data() + GameDataListBodyStart + 2);
    if (std::memchr(key, 0, length) != nullptr) return false;
    // The content is touched only after all checks have passed. A length of 0 passes them and
    // gives an empty key text.
    content.extensionIndex = index;
    content.keyText.assign(key, length);
    return true;
}

// Mode -1 searches the program folder and mode 0 the data folder beneath it; other modes find
// nothing. The extension is set only when a list file was accepted, which also tells an accepted
// file with an empty key from a failed search.
std::string FindGameDataList(int32_t mode, std::string& extensionOut) {
    if (mode != -1 && mode != 0) return {};
    std::string folder = mode == -1 ? ProgramFolder : ProgramFolder + DataFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // All eight extensions of one base name are tried before the next name, so "Game.resource"
    // wins over "List.yelt".
    for (const char* base : GameDataListBaseNames) {
        for (const char* extension : GameDataListExtensions) {
            std::vector<uint8_t> image;
            int found = ReadListFile(folder + base + extension, image);
            if (found == 0) continue;
            GameDataListContent content;
            // A file that is present but unreadable or invalid ends the search with an empty
            // result; later names are not tried as a substitute.
            if (found < 0 || !ParseGameDataList(image, content)) return {};
            extensionOut = GameDataListExtensions[content.extensionIndex];
            return content.keyText;
        }
    }
    return {};
}

void PrepareNetDownloadFolder() {
    // Paths are UTF-8 here, so the data folder needs no code-page form.
    Platform::MoveFolderContentsBeneathA(DataFolderPath.empty() ? "." : DataFolderPath.c_str(), "_NetDownloadData");
}
