// Keyed "DX" archives, format version 8: one file holding a folder tree, with
// optional LZ and Huffman compression and a 7-byte XOR key per file.
//
// Archives come from outside (they may be replaced by downloaded files), so
// every byte is untrusted: opening an archive validates the header, every
// table offset, count, name record and data range against the archive's size,
// and the decoders take input and output capacities.
//
// Folder and file entries are named by their byte offsets inside the
// directory and file tables; the tables sit at arbitrary offsets in the
// decoded directory block, so entries are read by value, never through
// pointers that could be misaligned.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

inline constexpr uint16_t ArchiveSignature = 0x5844;  // "DX"
inline constexpr uint16_t ArchiveVersion = 8;
inline constexpr uint32_t ArchiveFlagNoKey = 1;           // nothing is XORed
inline constexpr uint32_t ArchiveFlagPlainDirectory = 2;  // directory block stored uncompressed
inline constexpr uint64_t ArchiveNone = ~0ull;             // "not LZ-packed", "no Huffman", root's parent
inline constexpr uint64_t ArchiveAttributeFolder = 0x10;
inline constexpr size_t ArchiveHeaderSize = 64;
inline constexpr size_t ArchiveFileEntrySize = 72;
inline constexpr size_t ArchiveDirectoryEntrySize = 32;
inline constexpr int ArchiveKeyStringMax = 63;
inline constexpr int ArchivePathUnits = 1024;
inline constexpr size_t FileKeyStringBytes = 2048;  // buffer of BuildFileKeyString
inline constexpr size_t FileKeyStringLimit = 2040;  // bound of the text with its terminator

struct ArchiveHeader {
    uint16_t signature;
    uint16_t version;
    uint32_t directoryBlockSize;
    uint64_t dataStart;
    uint64_t directoryBlockOffset;
    uint64_t fileTableOffset;
    uint64_t directoryTableOffset;
    uint32_t codePage;
    uint32_t flags;
    uint8_t huffmanPartSize;  // N: head and tail of N KiB each are Huffman-coded; 255 = whole files
    uint8_t reserved[15];
};
static_assert(sizeof(ArchiveHeader) == ArchiveHeaderSize);

struct ArchiveFileEntry {
    uint64_t nameOffset;
    uint64_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint64_t dataOffset;  // file: from the data start; folder: its directory entry
    uint64_t size;
    uint64_t lzSize;       // ArchiveNone when not LZ-packed
    uint64_t huffmanSize;  // ArchiveNone when not Huffman-coded
};
static_assert(sizeof(ArchiveFileEntry) == ArchiveFileEntrySize);

struct ArchiveDirectoryEntry {
    uint64_t ownEntry;
    uint64_t parent;  // ArchiveNone for the root
    uint64_t entryCount;
    uint64_t firstEntry;
};
static_assert(sizeof(ArchiveDirectoryEntry) == ArchiveDirectoryEntrySize);

// One open archive. Zero-filled by ClearArchiveRecord before an open.
struct ArchiveRecord {
    ArchiveHeader header;
    int32_t codePage;             // name code page in use
    void* fileStream;             // plain-set stream while read from the file
    uint8_t* image;               // the archive's bytes when held in memory
    uint8_t* directoryBlock;      // decoded directory block (owned)
    const uint8_t* fileTable;     // into the directory block
    const uint8_t* directoryTable;
    const uint8_t* nameTable;
    uint64_t currentFolder;       // offset of the current folder's directory entry
    char16_t path[ArchivePathUnits];
    uint8_t noKey;
    uint8_t key[7];
    char keyString[ArchiveKeyStringMax + 1];
    int32_t keyStringLength;
    int32_t inMemory;
    int32_t callerImage;
    uint64_t imageSize;
    int32_t ownCopy;
    int32_t keepKey;
    const void* sourceImage;
    int32_t loading;
    void* loadingStream;
    uint64_t archiveSize;         // bytes of the archive file or image, for range checks
};

// ---- format and key scheme --------------------------------------------------

// The largest decoded size of one archived file and of the directory block
// (default 256 MiB, far above any game file). A stated size above it makes the
// archive broken: no decoder runs and nothing of that size is allocated.
inline constexpr uint64_t DefaultArchiveDecodeLimit = uint64_t{256} << 20;
int SetArchiveDecodeLimit(uint64_t bytes);
uint64_t GetArchiveDecodeLimit();

int ClearArchiveRecord(ArchiveRecord* record);
int OpenArchiveFile(ArchiveRecord* record, const char16_t* path, const char* keyString);
int OpenArchiveFileInMemory(ArchiveRecord* record, const char16_t* path, const char* keyString,
                            int asynchronous);
int OpenArchiveImage(ArchiveRecord* record, void* image, uint64_t imageSize, int copy, int keepKey,
                     const char* keyString, const char16_t* path);
int CloseArchiveData(ArchiveRecord* record);
int CloseArchiveRecord(ArchiveRecord* record);

uint32_t ComputeCrc32(const void* bytes, size_t count);
void DeriveArchiveKeyBytes(const void* bytes, size_t length, uint8_t key[7]);
void ApplyArchiveKey(void* bytes, uint64_t count, uint64_t position, const uint8_t key[7]);
// Writes the file key string of the file entry (in the folder) into out
// (FileKeyStringBytes bytes); gives its length in bytes, or -1 and an empty
// text when the folder is none of the archive's or the entry none of its
// entries (DeriveFileKey then leaves the key as it was).
int BuildFileKeyString(const ArchiveRecord* record, uint64_t folder, uint64_t fileEntry, char* out);
void DeriveFileKey(const ArchiveRecord* record, uint64_t folder, uint64_t fileEntry, uint8_t key[7]);
int ToggleArchiveFileKeys(ArchiveRecord* record, uint64_t folder);
void ReadArchiveBytesKeyed(void* destination, uint64_t count, void* stream, const uint8_t* key,
                           uint64_t keyPosition);
// Finishes a pending whole-file load; 1 when none is pending (any more).
int CheckArchiveLoaded(ArchiveRecord* record);

// Entry access inside an open, validated archive. An offset whose entry or
// name record does not lie wholly inside the directory block reads as an
// all-zero entry, 0 units or a null name.
ArchiveFileEntry GetArchiveFileEntry(const ArchiveRecord* record, uint64_t offset);
ArchiveDirectoryEntry GetArchiveDirectoryEntry(const ArchiveRecord* record, uint64_t offset);
// The name record at nameOffset: units, upper-cased name (4 x units bytes)
// and the name as written (4 x units bytes, zero-terminated).
uint16_t GetArchiveNameUnits(const ArchiveRecord* record, uint64_t nameOffset);
const uint8_t* GetArchiveUpperName(const ArchiveRecord* record, uint64_t nameOffset);
const uint8_t* GetArchiveWrittenName(const ArchiveRecord* record, uint64_t nameOffset);
// Bytes of one character of the code page at text (1, 2 or 4); the code unit
// size of the code page (1, 2 or 4); the value of the code unit at text.
int ArchiveCharBytes(int codePage, const uint8_t* text);
int ArchiveCodeUnitSize(int codePage);
uint32_t ArchiveCodeUnit(int codePage, const uint8_t* text);
// Stored bytes of a file entry (see the table of stored forms) with the
// Huffman part size; false on overflow.
bool GetArchiveStoredSize(const ArchiveHeader& header, const ArchiveFileEntry& entry, uint64_t* stored);

// ---- decoders -----------------------------------------------------------------

// Both decoders read at most sourceSize bytes and write at most
// destinationCapacity bytes. With a null destination they give the decoded
// size from the header. They give -1 on any damage: a header or body running
// past the source, a distance before the output start, bits past the coded
// data, or a decoded size that does not fit the destination.
int64_t DecodeArchiveLZ(const void* source, uint64_t sourceSize, void* destination,
                        uint64_t destinationCapacity);
int64_t ExpandHuffmanData(const void* source, uint64_t sourceSize, void* destination,
                          uint64_t destinationCapacity);
// A long decode asks the calling thread's stop hook after each MiB it writes
// (decodes on other threads are not affected); nonzero stops it, and the
// decode fails as damaged data would. A quit during the start-up's loading
// thus need not wait for a large archived file. Null: no hook.
void SetArchiveDecodeStopHook(int (*stop)());

struct ArchiveBitReader {
    const uint8_t* data;
    uint64_t size;         // bytes available
    uint64_t bytePosition;
    uint32_t bitPosition;  // 0 is the byte's top bit
    bool overrun;          // set when a read ran past size
};
// Reads count bits (0 to 64), most significant first. Bits past the data
// read as 0 and set the overrun flag. Any other count reads nothing and
// gives 0.
uint64_t ReadBits(ArchiveBitReader* reader, int count);

// ---- paths, streams and search inside one archive ------------------------

inline constexpr size_t ArchiveNameRecordBytes = 1536;
inline constexpr size_t ArchiveSearchPatternBytes = 1536;

// One path segment, upper-cased, in the shape of a name record's head.
struct ArchiveNameRecord {
    uint16_t units;
    uint16_t parity;
    uint8_t name[ArchiveNameRecordBytes];
};

struct ArchiveStreamRecord {
    ArchiveRecord* archive;
    uint64_t entry;           // offset of the file's entry in the file table
    ArchiveFileEntry file;    // copy of that entry
    uint8_t* decoded;         // whole content of a compressed file (owned)
    uint8_t* temporary;       // stored bytes while an asynchronous read runs (owned)
    void* fileStream;         // own stream on the archive file when not in memory
    uint8_t noKey;
    uint8_t key[7];
    int32_t end;
    uint64_t position;
    int32_t asynchronous;
    int32_t pending;          // 0 none, 1 stored run requested, 2 raw part requested
    uint64_t pendingPosition; // position inside the file of a pending raw part
    void* pendingDestination;
    uint64_t pendingCount;
};

struct ArchiveSearchRecord {
    ArchiveRecord* archive;
    uint8_t pattern[ArchiveSearchPatternBytes];  // upper-cased, archive code page
    uint64_t folder;                             // directory entry searched
    uint64_t position;                           // candidates already passed
    uint8_t dotName[16];                         // "." and ".." in the archive's code page
    uint8_t dotDotName[16];
};

// One search result as the archive holds it; the file layer turns it into
// its search record.
struct ArchiveSearchResult {
    const uint8_t* name;  // as written, zero-terminated in the archive's code page
    int folder;
    uint64_t size;
    uint64_t creationTime;   // Windows file times; 0 for "." and ".."
    uint64_t lastWriteTime;
};

// Finishes a pending whole-file load, waiting for it.
void WaitArchiveLoaded(ArchiveRecord* record);
int MakeArchiveNameRecord(const ArchiveRecord* record, ArchiveNameRecord* out, const uint8_t* path,
                          uint64_t* consumed);
int EnterArchiveSubfolder(ArchiveRecord* record, const ArchiveNameRecord* name);
int ChangeArchiveDirectory(ArchiveRecord* record, const uint8_t* path, int restoreOnFailure,
                           ArchiveNameRecord* failedName);
// Offset of the file's entry in the file table, or -1; folder receives the
// offset of the folder holding it.
int64_t FindArchiveFileEntry(ArchiveRecord* record, const uint8_t* path, uint64_t* folder);

int OpenArchivedFileStream(ArchiveStreamRecord* stream, ArchiveRecord* archive, const uint8_t* name,
                           int asynchronous);
uint64_t ReadArchiveStream(ArchiveStreamRecord* stream, void* destination, uint64_t count);
int SeekArchiveStream(ArchiveStreamRecord* stream, int64_t offset, int origin);
int64_t TellArchiveStream(ArchiveStreamRecord* stream);
int EofArchiveStream(ArchiveStreamRecord* stream);
int CheckArchiveStreamIdle(ArchiveStreamRecord* stream);
int CloseArchiveStream(ArchiveStreamRecord* stream);

// Null when the folder cannot be entered or nothing matches.
ArchiveSearchRecord* FindFirstInArchive(ArchiveRecord* record, const uint8_t* pattern, ArchiveSearchResult* out);
int FindNextInArchive(ArchiveSearchRecord* search, ArchiveSearchResult* out);
void CloseArchiveSearch(ArchiveSearchRecord* search);
int SplitArchiveSearchPath(const ArchiveRecord* record, const uint8_t* path, uint8_t* pattern,
                           size_t patternSize, uint8_t* folder, size_t folderSize);
int MatchArchiveWildcard(const ArchiveRecord* record, const uint8_t* name, const uint8_t* pattern);

}  // namespace VoDov
