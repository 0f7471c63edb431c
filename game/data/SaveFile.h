// The save file around its sections: the file name of a slot, which names a
// save may have, the 20-byte header with its keys and checksum, the scrambled
// body, the checked load of a file and the atomic write of one, and the
// renames that set an unusable save aside.
#pragma once

#include <cstdint>
#include <string>

struct SaveBuffer;

// Header bytes, then the start marker at offset 20.
inline constexpr size_t kSaveHeaderSize = 20;
inline constexpr uint8_t kSaveMarker = 25;
inline constexpr uint8_t kSaveDatabaseMarker = 111;
// Files under 21 bytes are no save; files over this are refused as broken.
inline constexpr size_t kSaveLargestFile = size_t(256) << 20;
// A file may carry fewer than this many bytes after its end marker.
inline constexpr size_t kSaveSlack = 200;

// "%s%.2i.sav" of the name and the slot, or the name itself for slot 0.
std::string SaveFileName(int32_t slot, const std::string& name);

// Whether a save may live at the file name (relative to the game folder):
// it passes the game's path rule, is at most 255 bytes, and is neither in
// the data folder or its archive nor Game.ini, the program or its logs.
bool IsAllowedSaveName(const std::string& fileName);

// Seconds of the calendar clock that seed a save's keys (a test seam).
extern int64_t (*SaveClock)();
// Free bytes for a file at the relative path, false when unknown (a test
// seam; the file system's figure otherwise).
extern bool (*SaveFreeSpace)(const std::string& fileName, uint64_t& bytes);

// Seals the image in save.bytes (body from offset 20, header bytes zero):
// draws the three keys from the clock's seed, stores the body's checksum,
// scrambles the body and fills the header. The checksum covers the body up
// to bodyEnd (the byte after the end marker); what follows it is scrambled
// with the body but not summed, as a reader sums only up to the marker.
void SealSaveImage(SaveBuffer& save, uint32_t seconds, size_t bodyEnd = SIZE_MAX);

// A save of this program notes after its end marker the size of the game
// screen (its pixels over the magnification) that its view was made for, so
// that a load at another size can tell the two apart. A reader takes bytes
// there without reading them and the checksum ends at the marker, so the
// file loads wherever a save without the note does.
struct SaveScreenNote {
    int32_t width = 0, height = 0;  // 0: the save does not say
    bool Known() const { return width > 0 && height > 0; }
    bool operator==(const SaveScreenNote&) const = default;
};
inline constexpr size_t kSaveScreenNoteSize = 12;
void WriteSaveScreenNote(SaveBuffer& save, const SaveScreenNote& note);
// The note at the buffer's position, or an unknown one when the bytes there
// are not a note (none, too few, another tag, a size out of range).
SaveScreenNote ReadSaveScreenNote(const SaveBuffer& save);

struct SaveKeys {
    uint8_t keys[3] = {0, 0, 0};
    uint8_t checksum = 0;
    bool Scrambled() const { return keys[0] != 0 || keys[1] != 0 || keys[2] != 0; }
};
// Takes keys and checksum from the header, unscrambles the body in place,
// sets the text flag from the mark and puts the position at the start marker.
SaveKeys UnsealSaveImage(SaveBuffer& save);
// True when the checksum matches the body up to and including the end
// marker at endMarker (always for a body stored in the clear).
bool SaveChecksumMatches(const SaveBuffer& save, const SaveKeys& keys, size_t endMarker);

enum class SaveLoad { Loaded, Missing, Short, TooLarge };
// Reads the whole file at the save's file name into save.bytes.
SaveLoad LoadSaveImage(const std::string& fileName, SaveBuffer& save);

enum class SaveStore { Written, NoSpace, DiskFull, Failed };
// Creates the file's folders, checks the free space against the image and
// replaces the file atomically. Only a file that is a save (21 bytes or more,
// start marker 25) or no file at all is replaced.
SaveStore StoreSaveImage(const std::string& fileName, const SaveBuffer& save);
// The same in two steps, so that an image the disk has no room for is
// refused before it is made: the first creates the folders and checks the
// free space against the image's size (Written when the image may follow),
// the second replaces the file with the image. A file there that is not a
// save is refused, or, with setAsideNonSave, renamed to its name plus
// ".broken" (as a read sets a broken save aside) before the image is written.
SaveStore PrepareSaveStore(const std::string& fileName, size_t imageSize);
SaveStore FinishSaveStore(const std::string& fileName, const SaveBuffer& save, bool setAsideNonSave);

// Renames the file to its name plus suffix, then with "x" appended while that
// fails (at most 64 tries, never over an existing file, never over 255
// bytes); the new name, or empty when every try failed.
std::string SetSaveAside(const std::string& fileName, const std::string& suffix);
