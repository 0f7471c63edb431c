/*
 * Turns a save body into a file and back. To write, PrepareSaveStore comes first, then
 * SealSaveImage and FinishSaveStore; StoreSaveImage joins the two store steps for an image already
 * sealed. To read, LoadSaveImage fetches the bytes and UnsealSaveImage makes them plain, which
 * SaveChecksumMatches and ReadSaveScreenNote rely on. SaveBuffer carries the bytes and the read
 * position between the steps, and SaveKeys takes the header's keys and checksum to the check.
 */
#include "game/data/SaveFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Source/Platform/Base.h"
#include "Source/Platform/Crt.h"
#include "Source/Platform/File.h"
#include "game/base/FolderPath.h"
#include "game/base/GameFiles.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/DataImage.h"

namespace {

int64_t CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool FileSystemFreeSpace(const std::string& fileName, uint64_t& bytes) {
    return Platform::GetFreeBytesBeneathA(nullptr, fileName.c_str(), &bytes) != Platform::FALSE;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops one trailing "/" so that "Data/" and "Data" compare alike.
std::string FolderName(std::string folder) {
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // Every trailing slash of either kind is gone by now, so "Data//" gives "Data" as well.
    return folder;
}

}  // namespace

int64_t (*SaveClock)() = CalendarSeconds;
bool (*SaveFreeSpace)(const std::string&, uint64_t&) = FileSystemFreeSpace;

std::string SaveFileName(int32_t slot, const std::string& name) {
    if (slot == 0) return name;
    char digits[16];
    // At least two digits: "Save" gives "Save03.sav" for slot 3 and "Save100.sav" for slot 100.
    // Slot 0 has returned the bare name, without an extension.
    std::snprintf(digits, sizeof digits, "%.2i", static_cast<int>(slot));
    return name + digits + ".sav";
}

bool IsAllowedSaveName(const std::string& fileName) {
    if (fileName.size() > 255 || !IsSafeGamePath(fileName.c_str())) return false;
    std::string path = fileName;
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::string lower = Lower(path);
    const size_t slash = lower.find('/');
    const std::string first = slash == std::string::npos ? lower : lower.substr(0, slash);
    // The data folder as a name beneath the game folder.
    std::string dataFolder = DataFolder;
    // DataFolder may carry the game folder in front, while save names are relative to that folder,
    // so the prefix is cut before comparing.
    if (!GameFolder.empty() && dataFolder.compare(0, GameFolder.size(), GameFolder) == 0)
        dataFolder.erase(0, GameFolder.size());
    const std::string data = Lower(FolderName(dataFolder));
    // Only the first path part is compared, in lower case: with the data folder "Data/", the name
    // "DATA\a.sav" is refused while "Saves/a.sav" goes on.
    if (!data.empty() && (first == data || first == data + Lower(ArchiveExtension)))
        return false;
    // The names below lie directly in the game folder, so a name with a folder part needs no
    // comparison with them.
    if (slash != std::string::npos) return true;
    static const char* const kProgramFiles[] = {"game.ini", "game", "game.exe", "game_errorlog.txt", "log.txt",
                                                "debuglog.txt"};
    for (const char* name : kProgramFiles)
        if (lower == name) return false;
    return true;
}

void SealSaveImage(SaveBuffer& save, uint32_t seconds, size_t bodyEnd) {
    std::vector<uint8_t>& image = save.bytes;
    uint8_t keys[3];
    Platform::srand(seconds);
    // Three zero keys mean a body in the clear to SaveKeys::Scrambled, so they are drawn once
    // more. Each key is bits 4 to 11 of a draw: 0x1234 gives 0x23.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (uint8_t& k : keys) k = static_cast<uint8_t>(Platform::rand() >> 4);
        if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) break;
    }
    // The sum up to bodyEnd must be taken while the body is still plain. With the default
    // SIZE_MAX, or a bodyEnd at the image's end, the checksum that DescrambleDataFile hands back
    // is kept instead.
    const bool noted = bodyEnd > kSaveHeaderSize && bodyEnd < image.size();
    const uint8_t bodySum = noted ? DataBodySum(image.data(), kSaveHeaderSize, bodyEnd) : 0;
    uint8_t checksum = 0;
    DescrambleDataFile(image.data(), image.size(), kSaveHeaderSize, image.size(), 3, keys, -1, checksum, {});
    if (noted) checksum = bodySum;
    // Filler goes in first, then the fixed bytes over it: keys at 0, 3 and 9, the checksum at 2
    // and the text mark at 6, where UnsealSaveImage looks for them.
    for (size_t i = 0; i < kSaveHeaderSize && i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(Platform::rand() >> 8);
    if (image.size() < kSaveHeaderSize) return;
    image[0] = keys[0];
    image[2] = checksum;
    image[3] = keys[1];
    image[6] = 'U';
    image[8] = 0;
    image[9] = keys[2];
}

SaveKeys UnsealSaveImage(SaveBuffer& save) {
    SaveKeys k;
    std::vector<uint8_t>& image = save.bytes;
    // A shorter image keeps zero keys and unchanged bytes, yet the position is still set to 20,
    // past its end, so callers must know the size.
    if (image.size() >= kSaveHeaderSize) {
        k.keys[0] = image[0];
        k.keys[1] = image[3];
        k.keys[2] = image[9];
        k.checksum = image[2];
        uint8_t unused = 0;
        DescrambleDataFile(image.data(), image.size(), kSaveHeaderSize, image.size(), 3, k.keys, 0, unused, {});
    }
    save.utf8 = image.size() > 6 && image[6] == 0x55;
    save.position = kSaveHeaderSize;
    save.overrun = false;
    save.counting = false;
    return k;
}

namespace {
constexpr char kScreenNoteTag[4] = {'S', 'C', 'R', 'N'};
}  // namespace

void WriteSaveScreenNote(SaveBuffer& save, const SaveScreenNote& note) {
    save.WriteBytes(kScreenNoteTag, sizeof kScreenNoteTag);
    save.WriteInt32(note.width);
    save.WriteInt32(note.height);
}

SaveScreenNote ReadSaveScreenNote(const SaveBuffer& save) {
    SaveScreenNote note;
    const std::vector<uint8_t>& b = save.bytes;
    // The position is compared first, since the unsigned subtraction would wrap if it lay past the
    // end.
    if (save.position > b.size() || b.size() - save.position < kSaveScreenNoteSize) return note;
    const uint8_t* at = b.data() + save.position;
    if (std::memcmp(at, kScreenNoteTag, sizeof kScreenNoteTag) != 0) return note;
    // Copied rather than cast, because the position after the end marker need not be aligned for
    // int32_t.
    int32_t w, h;
    std::memcpy(&w, at + 4, 4);
    std::memcpy(&h, at + 8, 4);
    // A screen no game can have says nothing.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return note;
    note.width = w, note.height = h;
    return note;
}

bool SaveChecksumMatches(const SaveBuffer& save, const SaveKeys& keys, size_t endMarker) {
    if (!keys.Scrambled()) return true;
    // The end is exclusive, hence the + 1: a marker at 499 sums bytes 20 to 499, the range
    // SealSaveImage sums for bodyEnd 500. The body must be unscrambled by then.
    return DataBodySum(save.bytes.data(), kSaveHeaderSize, endMarker + 1) == keys.checksum;
}

SaveLoad LoadSaveImage(const std::string& fileName, SaveBuffer& save) {
    save.bytes.clear();
    save.position = 0;
    Platform::HANDLE file = OpenGameFile(fileName, Platform::GENERIC_READ, Platform::OPEN_EXISTING);
    if (file == Platform::INVALID_HANDLE_VALUE) return SaveLoad::Missing;
    Platform::LONGLONG size = 0;
    const bool sized = Platform::SetFilePointerEx(file, 0, &size, Platform::FILE_END) != Platform::FALSE &&
                       Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_BEGIN) != Platform::FALSE;
    if (!sized || size < 0) {
        Platform::CloseHandle(file);
        return SaveLoad::Missing;
    }
    // Tested before the buffer is sized; the limit of 256 MiB also keeps the DWORD casts below
    // from cutting the size.
    if (static_cast<uint64_t>(size) > kSaveLargestFile) {
        Platform::CloseHandle(file);
        return SaveLoad::TooLarge;
    }
    save.bytes.assign(static_cast<size_t>(size), 0);
    Platform::DWORD got = 0;
    // An empty file skips the read and ends as Short; a read that returns fewer bytes than the
    // size counts as Missing.
    const bool read = size == 0 || (Platform::ReadFile(file, save.bytes.data(), static_cast<Platform::DWORD>(size),
                                                       &got) != Platform::FALSE &&
                                    got == static_cast<Platform::DWORD>(size));
    Platform::CloseHandle(file);
    if (!read) {
        save.bytes.clear();
        return SaveLoad::Missing;
    }
    return save.bytes.size() < kSaveHeaderSize + 1 ? SaveLoad::Short : SaveLoad::Loaded;
}

namespace {

// The file at the name is absent, or a save this program may replace: 21
// bytes or more whose start marker, unscrambled, is 25. Only the header and
// the marker are read.
bool MayReplace(const std::string& fileName) {
    if (Platform::FileExistsBeneathA(nullptr, fileName.c_str()) == Platform::FALSE) return true;
    Platform::HANDLE file = OpenGameFile(fileName, Platform::GENERIC_READ, Platform::OPEN_EXISTING);
    // A file that is there but cannot be opened or read to 21 bytes is not replaced.
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    SaveBuffer head;
    head.bytes.assign(kSaveHeaderSize + 1, 0);
    Platform::DWORD got = 0;
    const bool read = Platform::ReadFile(file, head.bytes.data(), static_cast<Platform::DWORD>(head.bytes.size()),
                                         &got) != Platform::FALSE &&
                      got == head.bytes.size();
    Platform::CloseHandle(file);
    if (!read) return false;
    // Judging the marker from 21 bytes relies on the scrambler giving byte 20 the same value in a
    // prefix as in the whole file.
    UnsealSaveImage(head);
    return head.bytes[kSaveHeaderSize] == kSaveMarker;
}

}  // namespace

SaveStore StoreSaveImage(const std::string& fileName, const SaveBuffer& save) {
    const SaveStore prepared = PrepareSaveStore(fileName, save.bytes.size());
    return prepared == SaveStore::Written ? FinishSaveStore(fileName, save, false) : prepared;
}

SaveStore PrepareSaveStore(const std::string& fileName, size_t imageSize) {
    if (!IsAllowedSaveName(fileName)) return SaveStore::Failed;
    // A level that cannot be made fails the write that follows.
    CreateFolderPath(fileName, GameFolderBase());
    uint64_t freeBytes = 0;
    // Unknown free space does not stop the save; a disk that fills up during the write is reported
    // as DiskFull by FinishSaveStore.
    if (SaveFreeSpace(fileName, freeBytes) && freeBytes < imageSize) return SaveStore::NoSpace;
    return SaveStore::Written;
}

SaveStore FinishSaveStore(const std::string& fileName, const SaveBuffer& save, bool setAsideNonSave) {
    // Neither the name rule nor the folders are looked at again here, so PrepareSaveStore must
    // have returned Written for this name.
    if (!MayReplace(fileName)) {
        // What is not a save is kept under another name, as a read keeps a
        // broken save, and the new save takes its place.
        if (!setAsideNonSave || SetSaveAside(fileName, ".broken").empty()) return SaveStore::Failed;
    }
    switch (Platform::ReplaceFileBeneathA(nullptr, fileName.c_str(), save.bytes.data(), save.bytes.size())) {
    case Platform::REPLACE_DONE: return SaveStore::Written;
    case Platform::REPLACE_DISK_FULL: return SaveStore::DiskFull;
    default: return SaveStore::Failed;
    }
}

std::string SetSaveAside(const std::string& fileName, const std::string& suffix) {
    std::string target = fileName + suffix;
    // Taken names are stepped over: "a.sav.broken", then "a.sav.brokenx", then "a.sav.brokenxx".
    for (int attempt = 0; attempt < 64 && target.size() <= 255; ++attempt, target += 'x') {
        if (Platform::MoveFileBeneathA(nullptr, fileName.c_str(), target.c_str(), Platform::FALSE) != Platform::FALSE)
            return target;
        // A vanished file or a folder that refuses every rename ends the loop.
        if (Platform::FileExistsBeneathA(nullptr, fileName.c_str()) == Platform::FALSE) break;
        if (Platform::FileExistsBeneathA(nullptr, target.c_str()) == Platform::FALSE) break;
    }
    return {};
}
