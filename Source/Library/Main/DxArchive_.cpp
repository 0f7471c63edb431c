// Keyed "DX" archives: key scheme, opening from a file, from a whole file in
// memory or from a caller's image, full validation of the directory, the
// in-place key toggle and closing.
#include "Source/Library/Main/DxArchive_.h"

#include "Source/Library/Main/DxArchive_Internal.h"
#include "Source/Library/Main/DxArchive_Access.h"
#include "Source/Library/Main/DxArchive_Settings.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace VoDov {

namespace {
// The largest decoded size, in bytes, that opening accepts for a directory block. It is atomic so
// that one thread may change it while another opens an archive; relaxed order is enough because no
// other data depends on it.
std::atomic<uint64_t> DecodeLimit{DefaultArchiveDecodeLimit};
}  // namespace

int SetArchiveDecodeLimit(uint64_t bytes) {
    DecodeLimit.store(bytes, std::memory_order_relaxed);
    return 0;
}

uint64_t GetArchiveDecodeLimit() { return DecodeLimit.load(std::memory_order_relaxed); }

namespace {

// Folders may nest at most this deep; deeper trees are refused at open, so
// every walk over the tree is bounded.
constexpr int MaxFolderDepth = 1024;

}  // namespace

// ---- text of names ------------------------------------------------------------

int ArchiveCodeUnitSize(int codePage) {
    // Bytes of one code unit: 2 for UTF-16 (1200 and 1201), 4 for 32766 and 32767, and 1 for the
    // rest, double-byte code pages included. Characters of those are measured by ArchiveCharBytes
    // instead.
    switch (codePage) {
        case 1200:
        case 1201: return 2;
        case 32766:
        case 32767: return 4;
        default: return 1;
    }
}

uint32_t ArchiveCodeUnit(int codePage, const uint8_t* text) {
    switch (codePage) {
        case 1200: return static_cast<uint32_t>(text[0] | (text[1] << 8));
        case 1201: return static_cast<uint32_t>((text[0] << 8) | text[1]);
        case 32766: return ArchiveLoad32(text);
        case 32767:
            return (static_cast<uint32_t>(text[0]) << 24) | (static_cast<uint32_t>(text[1]) << 16) |
                   (static_cast<uint32_t>(text[2]) << 8) | text[3];
        default: return text[0];
    }
}

int ArchiveCharBytes(int codePage, const uint8_t* text) {
    const uint8_t b = text[0];
    switch (codePage) {
        // A lead byte followed by zero counts as one byte, so that the terminator is not swallowed
        // as a trail byte. In 932 the bytes 0x82 0x60 are one character of 2 bytes, while 0x82
        // 0x00 gives 1.
        case 932: return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && text[1] != 0 ? 2 : 1;
        case 936:
        case 949:
        case 950: return b >= 0x81 && b <= 0xFE && text[1] != 0 ? 2 : 1;
        default: return ArchiveCodeUnitSize(codePage);
    }
}

void ArchiveStoreCodeUnit(int codePage, uint8_t* out, uint32_t unit) {
    switch (codePage) {
        case 1200: out[0] = static_cast<uint8_t>(unit); out[1] = static_cast<uint8_t>(unit >> 8); break;
        case 1201: out[0] = static_cast<uint8_t>(unit >> 8); out[1] = static_cast<uint8_t>(unit); break;
        case 32766: ArchiveStore32(out, unit); break;
        case 32767:
            out[0] = static_cast<uint8_t>(unit >> 24); out[1] = static_cast<uint8_t>(unit >> 16);
            out[2] = static_cast<uint8_t>(unit >> 8); out[3] = static_cast<uint8_t>(unit);
            break;
        default: out[0] = static_cast<uint8_t>(unit); break;
    }
}

namespace {

bool IsZeroUnit(const uint8_t* p, int unitSize) {
    for (int i = 0; i < unitSize; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

int64_t MakeUpperName(int codePage, const uint8_t* text, uint64_t length, uint8_t* out, uint64_t outCapacity,
                      uint64_t* consumed, uint16_t* parity) {
    const int unitSize = ArchiveCodeUnitSize(codePage);
    uint64_t position = 0, written = 0;
    // Takes one path part, up to a zero unit or a separator. It steps by whole characters because
    // the second byte of a double-byte character can equal a backslash or a lower-case letter:
    // 0x95 0x5C in 932 is one character, not a separator.
    while (position + static_cast<uint64_t>(unitSize) <= length) {
        const uint32_t unit = ArchiveCodeUnit(codePage, text + position);
        if (unit == 0 || unit == '\\' || unit == '/') break;
        uint64_t bytes = static_cast<uint64_t>(ArchiveCharBytes(codePage, text + position));
        // A double-byte character cut off by the end of the text is copied as its single remaining
        // byte.
        if (position + bytes > length) bytes = static_cast<uint64_t>(unitSize);
        if (written + bytes >= outCapacity) return -1;
        // Only a to z are raised; other letters are copied as they stand, so names that differ in
        // the case of such letters stay different.
        if (unit >= 'a' && unit <= 'z') {
            ArchiveStoreCodeUnit(codePage, out + written, unit - ('a' - 'A'));
        } else {
            std::memcpy(out + written, text + position, static_cast<size_t>(bytes));
        }
        position += bytes;
        written += bytes;
    }
    // The zero padding fills up to a multiple of 4 and is at least one byte long: 5 bytes written
    // are padded to 8, and 4 are padded to 8 as well.
    const uint64_t padded = (written + 4) / 4 * 4;
    if (padded > outCapacity) return -1;
    std::memset(out + written, 0, static_cast<size_t>(padded - written));
    // The parity is the byte sum of the raised name without its padding, cut to 16 bits.
    uint32_t sum = 0;
    for (uint64_t i = 0; i < written; ++i) sum += out[i];
    if (parity) *parity = static_cast<uint16_t>(sum);
    // Points at the separator or zero unit that ended the part, not past it, so the caller has to
    // step over it. When the buffer is too small, neither consumed nor parity is set.
    if (consumed) *consumed = position;
    return static_cast<int64_t>(written);
}

int JoinFileKeyString(const char* keyString, int codePage, const uint8_t* const* names, const uint64_t* nameBytes,
                      int nameCount, char* out) {
    const int unitSize = ArchiveCodeUnitSize(codePage);
    // A bounded concatenation into FileKeyStringLimit bytes: one code unit of
    // it stays for the terminator, so the text ends one unit short of it.
    const size_t limit = FileKeyStringLimit - static_cast<size_t>(unitSize);
    size_t length = 0;
    bool full = false;
    auto append = [&](const uint8_t* text, uint64_t bytes) {
        for (uint64_t i = 0; !full && i + static_cast<uint64_t>(unitSize) <= bytes; i += static_cast<uint64_t>(unitSize)) {
            // Stored names are padded with zeros, so each piece ends at its first zero unit and
            // the next follows directly, without a separator.
            if (IsZeroUnit(text + i, unitSize)) return;
            if (length + static_cast<size_t>(unitSize) > limit) {
                full = true;
                return;
            }
            std::memcpy(out + length, text + i, static_cast<size_t>(unitSize));
            length += static_cast<size_t>(unitSize);
        }
    };
    // The key string is read in units of the archive's code page and must be padded with zeros, as
    // StoreKeyString leaves it. With 2-byte units "abc" gives the units "ab" and "c" plus a zero
    // byte, so 4 bytes are joined.
    append(reinterpret_cast<const uint8_t*>(keyString), ArchiveKeyStringMax + 1);
    for (int i = 0; i < nameCount && !full; ++i) append(names[i], nameBytes[i]);
    // The whole rest of the buffer is cleared, which also terminates the text; the length returned
    // leaves the terminator out.
    std::memset(out + length, 0, FileKeyStringBytes - length);
    return static_cast<int>(length);
}

// ---- key scheme -------------------------------------------------------------------

uint32_t ComputeCrc32(const void* bytes, size_t count) {
    // zlib's CRC-32 is the reflected 0xEDB88320 code with the usual
    // initial value and final complement.
    uLong crc = crc32(0L, Z_NULL, 0);
    const Bytef* p = static_cast<const Bytef*>(bytes);
    while (count > 0) {
        // zlib takes the count as a uInt, which can be narrower than size_t, so long data goes in
        // runs of at most 1 GiB with the CRC carried along.
        const uInt n = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
        crc = crc32(crc, p, n);
        p += n;
        count -= n;
    }
    return static_cast<uint32_t>(crc);
}

void DeriveArchiveKeyBytes(const void* bytes, size_t length, uint8_t key[7]) {
    const uint8_t* text = static_cast<const uint8_t*>(bytes);
    // A length of 0 means zero-terminated text, so the bytes must then have a terminator.
    if (length == 0) length = std::strlen(reinterpret_cast<const char*>(text));
    // Declared outside the branch because text may point into it until the loop is done. At most 3
    // own bytes come before the default string, which gives its size.
    uint8_t extended[3 + DefaultArchiveKeyStringLength];
    if (length < 4) {
        std::memcpy(extended, text, length);
        std::memcpy(extended + length, DefaultArchiveKeyString, DefaultArchiveKeyStringLength);
        length += DefaultArchiveKeyStringLength;
        text = extended;
    }
    // CRC-32 of the bytes at even positions and of those at odd positions.
    uLong even = crc32(0L, Z_NULL, 0), odd = even;
    uint8_t chunk[2][256];
    size_t filled[2] = {0, 0};
    for (size_t i = 0; i < length; ++i) {
        // "ABCDE" feeds A, C and E to the even CRC and B and D to the odd one. The chunks gather
        // each side, so zlib is not called for single bytes.
        const int side = static_cast<int>(i & 1);
        chunk[side][filled[side]++] = text[i];
        if (filled[side] == sizeof chunk[side]) {
            (side ? odd : even) = crc32(side ? odd : even, chunk[side], static_cast<uInt>(filled[side]));
            filled[side] = 0;
        }
    }
    even = crc32(even, chunk[0], static_cast<uInt>(filled[0]));
    odd = crc32(odd, chunk[1], static_cast<uInt>(filled[1]));
    // The key is the even CRC, low byte first, then the three low bytes of the odd one; the top
    // byte of the odd CRC is not used.
    for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(even >> (8 * i));
    for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<uint8_t>(odd >> (8 * i));
}

void ApplyArchiveKey(void* bytes, uint64_t count, uint64_t position, const uint8_t key[7]) {
    uint8_t* p = static_cast<uint8_t*>(bytes);
    // 56 bytes hold the 7-byte key exactly eight times, so the pattern can
    // be XORed a word at a time.
    uint8_t pattern[56];
    // The position sets where in the 7-byte key the run begins: at position 9 the first byte meets
    // key[2]. Parts of a run can so be handled separately. Applying the same key at the same
    // position twice restores the bytes.
    const unsigned phase = static_cast<unsigned>(position % 7);
    for (unsigned i = 0; i < 56; ++i) pattern[i] = key[(phase + i) % 7];
    uint64_t words[7];
    std::memcpy(words, pattern, sizeof words);
    uint64_t i = 0;
    for (; i + 56 <= count; i += 56) {
        for (int w = 0; w < 7; ++w) {
            uint64_t v;
            // memcpy is used because the data may start at any address, and since both words are
            // loaded the same way, the byte order of the machine does not matter.
            std::memcpy(&v, p + i + 8 * w, 8);
            v ^= words[w];
            std::memcpy(p + i + 8 * w, &v, 8);
        }
    }
    // The tail starts the pattern afresh, which is right because the blocks before it were whole
    // multiples of 7 bytes. Of 60 bytes, 56 go by words and the last 4 meet pattern[0] to
    // pattern[3].
    for (unsigned k = 0; i < count; ++i, ++k) p[i] ^= pattern[k];
}

// ---- entries ------------------------------------------------------------------

namespace {

// Whether `bytes` from `offset` lie inside the decoded directory block from
// the table start `table` (an offset into the block). An offset no entry
// has is read as nothing, never past the block.
bool InsideBlock(const ArchiveRecord* record, uint64_t table, uint64_t offset, uint64_t bytes) {
    const uint64_t block = record->directoryBlock != nullptr ? record->header.directoryBlockSize : 0;
    // Each limit is subtracted only after it is known to fit, so no sum can wrap. With a block of
    // 100, a table at 40 and an offset of 50, 10 bytes are left, and an entry of 16 is refused.
    return table <= block && offset <= block - table && bytes <= block - table - offset;
}

}  // namespace

ArchiveFileEntry GetArchiveFileEntry(const ArchiveRecord* record, uint64_t offset) {
    // An offset outside the table gives an entry of zeros, which looks like an empty file. Callers
    // that get offsets from elsewhere must check them first, as IsEntryOfFolder does.
    ArchiveFileEntry entry{};
    if (InsideBlock(record, record->header.fileTableOffset, offset, sizeof entry))
        std::memcpy(&entry, record->fileTable + offset, sizeof entry);
    return entry;
}

ArchiveDirectoryEntry GetArchiveDirectoryEntry(const ArchiveRecord* record, uint64_t offset) {
    ArchiveDirectoryEntry entry{};
    if (InsideBlock(record, record->header.directoryTableOffset, offset, sizeof entry))
        std::memcpy(&entry, record->directoryTable + offset, sizeof entry);
    return entry;
}

uint16_t GetArchiveNameUnits(const ArchiveRecord* record, uint64_t nameOffset) {
    // A name record starts with 4 bytes whose first 16 bits count the name in steps of 4 bytes.
    // The raised name follows, then the written one, equally long: with a count of 3 they start at
    // 4 and 16 and the record ends at 28.
    return InsideBlock(record, 0, nameOffset, 4) ? ArchiveLoad16(record->nameTable + nameOffset) : 0;
}

const uint8_t* GetArchiveUpperName(const ArchiveRecord* record, uint64_t nameOffset) {
    const uint64_t units = GetArchiveNameUnits(record, nameOffset);
    // The head is tested on its own because a count of 0 can also mean that the record lies
    // outside the block.
    if (!InsideBlock(record, 0, nameOffset, 4) || !InsideBlock(record, 0, nameOffset + 4, 4 * units)) return nullptr;
    return record->nameTable + nameOffset + 4;
}

const uint8_t* GetArchiveWrittenName(const ArchiveRecord* record, uint64_t nameOffset) {
    const uint64_t units = GetArchiveNameUnits(record, nameOffset);
    if (!InsideBlock(record, 0, nameOffset, 4) || !InsideBlock(record, 0, nameOffset + 4, 8 * units)) return nullptr;
    return record->nameTable + nameOffset + 4 + 4 * units;
}

namespace {

// Whether a folder offset is one of the archive's folders: each link from
// it to the root must be a folder entry of its parent naming it. (The open
// checked every folder it reached; an offset between them is none.)
bool IsArchiveFolder(const ArchiveRecord* record, uint64_t folder) {
    // Climbs from parent to parent and is bounded by the depth limit, so links that form a ring
    // end in false instead of looping.
    for (int depth = 0; depth <= MaxFolderDepth; ++depth) {
        if (folder == 0) return record->directoryBlock != nullptr;
        if (!InsideBlock(record, record->header.directoryTableOffset, folder, ArchiveDirectoryEntrySize)) return false;
        const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, folder);
        if (!InsideBlock(record, record->header.directoryTableOffset, directory.parent, ArchiveDirectoryEntrySize))
            return false;
        const ArchiveDirectoryEntry parent = GetArchiveDirectoryEntry(record, directory.parent);
        // The folder's own entry must lie on an entry boundary inside the parent's range; an
        // offset into the middle of an entry is refused by the remainder.
        if (directory.ownEntry < parent.firstEntry || (directory.ownEntry - parent.firstEntry) % ArchiveFileEntrySize != 0 ||
            (directory.ownEntry - parent.firstEntry) / ArchiveFileEntrySize >= parent.entryCount ||
            !InsideBlock(record, record->header.fileTableOffset, directory.ownEntry, ArchiveFileEntrySize))
            return false;
        const ArchiveFileEntry own = GetArchiveFileEntry(record, directory.ownEntry);
        // For a folder entry dataOffset is an offset in the directory table, so it must lead back
        // to the folder the climb came from.
        if ((own.attributes & ArchiveAttributeFolder) == 0 || own.dataOffset != folder) return false;
        folder = directory.parent;
    }
    return false;
}

// Whether an entry offset is one of the folder's entries.
bool IsEntryOfFolder(const ArchiveRecord* record, uint64_t folder, uint64_t entry) {
    if (!IsArchiveFolder(record, folder)) return false;
    const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, folder);
    return entry >= directory.firstEntry && (entry - directory.firstEntry) % ArchiveFileEntrySize == 0 &&
           (entry - directory.firstEntry) / ArchiveFileEntrySize < directory.entryCount &&
           InsideBlock(record, record->header.fileTableOffset, entry, ArchiveFileEntrySize);
}

}  // namespace

bool GetArchiveStoredSize(const ArchiveHeader& header, const ArchiveFileEntry& entry, uint64_t* stored) {
    const bool lz = entry.lzSize != ArchiveNone;
    // ArchiveNone in a size field means that this step was not applied, so the stored size is the
    // LZ size if there is one, else the plain size.
    if (entry.huffmanSize == ArchiveNone) {
        *stored = lz ? entry.lzSize : entry.size;
        return true;
    }
    const uint64_t base = lz ? entry.lzSize : entry.size;
    // Huffman coding may cover only the first and last huffmanPartSize KiB, with the middle kept
    // as it is. For 102400 bytes and a part size of 10, two times 10240 are coded and 81920 are
    // not; a huffmanSize of 15000 then gives 96920 stored bytes.
    const uint64_t part = static_cast<uint64_t>(header.huffmanPartSize) * 1024;
    if (header.huffmanPartSize == 255 || 2 * part >= base) {
        *stored = entry.huffmanSize;
        return true;
    }
    const uint64_t middle = base - 2 * part;
    // A size from a damaged entry could wrap the sum and pass the later range check as a small
    // number, so it is refused here.
    if (entry.huffmanSize > ~0ull - middle) return false;
    *stored = entry.huffmanSize + middle;
    return true;
}

int BuildFileKeyString(const ArchiveRecord* record, uint64_t folder, uint64_t fileEntry, char* out) {
    // Only an entry of one of the archive's folders has a key string.
    if (!IsEntryOfFolder(record, folder, fileEntry)) {
        std::memset(out, 0, FileKeyStringBytes);
        return -1;
    }
    // Room for the file's name and for one name per folder level down to the depth limit.
    const uint8_t* names[MaxFolderDepth + 1];
    uint64_t bytes[MaxFolderDepth + 1];
    int count = 0;
    const ArchiveFileEntry file = GetArchiveFileEntry(record, fileEntry);
    names[count] = GetArchiveUpperName(record, file.nameOffset);
    bytes[count++] = 4ull * GetArchiveNameUnits(record, file.nameOffset);
    // The open validated the tree: parents lead to the root within the depth limit.
    while (folder != 0 && count <= MaxFolderDepth) {
        const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, folder);
        const ArchiveFileEntry own = GetArchiveFileEntry(record, directory.ownEntry);
        names[count] = GetArchiveUpperName(record, own.nameOffset);
        bytes[count++] = 4ull * GetArchiveNameUnits(record, own.nameOffset);
        folder = directory.parent;
    }
    return JoinFileKeyString(record->keyString, record->codePage, names, bytes, count, out);
}

void DeriveFileKey(const ArchiveRecord* record, uint64_t folder, uint64_t fileEntry, uint8_t key[7]) {
    char text[FileKeyStringBytes];
    const int length = BuildFileKeyString(record, folder, fileEntry, text);
    if (length < 0) return;  // no entry of the archive: the key stays as it was
    // Each file so gets a key of its own, made from the archive's key string and the raised names
    // on its path.
    DeriveArchiveKeyBytes(text, static_cast<size_t>(length), key);
}

namespace {

int ToggleFolderKeys(ArchiveRecord* record, uint64_t folder, int depth) {
    if (depth > MaxFolderDepth) return -1;
    const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, folder);
    // The key is applied by XOR, so the same walk takes the keys off an image and puts them back
    // on.
    for (uint64_t i = 0; i < directory.entryCount; ++i) {
        const uint64_t offset = directory.firstEntry + i * ArchiveFileEntrySize;
        const ArchiveFileEntry entry = GetArchiveFileEntry(record, offset);
        if (entry.attributes & ArchiveAttributeFolder) {
            ToggleFolderKeys(record, entry.dataOffset, depth + 1);
            continue;
        }
        // An empty file has no data to toggle.
        if (entry.size == 0) continue;
        uint64_t stored = 0;
        GetArchiveStoredSize(record->header, entry, &stored);
        uint8_t key[7];
        DeriveFileKey(record, folder, offset, key);
        // File data is keyed from its own size as position, not from where it lies: a file of 10
        // bytes starts at key[3]. Readers of single ranges must use the same start, entry.size
        // plus the offset within the stored data.
        ApplyArchiveKey(record->image + record->header.dataStart + entry.dataOffset, stored, entry.size, key);
    }
    return 0;
}

}  // namespace

int ToggleArchiveFileKeys(ArchiveRecord* record, uint64_t folder) {
    // Refused for archives read from their file, as there is no image to change, and for those
    // without a key.
    if (record->image == nullptr || !record->inMemory || record->noKey || !IsArchiveFolder(record, folder)) return -1;
    return ToggleFolderKeys(record, folder, 0);
}

// ---- validation ----------------------------------------------------------------

namespace {

// Tests a + b <= limit without forming the sum: with a limit of 10, a of 8 and b of 3 fail because
// only 2 are left.
bool AddWithin(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

// Whether a zero code unit lies within the bytes of a name: every search
// and walk reads a name up to its zero unit.
bool NameEndsWithin(const uint8_t* name, uint64_t bytes, int codePage) {
    const uint64_t unitSize = static_cast<uint64_t>(ArchiveCodeUnitSize(codePage));
    for (uint64_t at = 0; at + unitSize <= bytes; at += unitSize)
        if (ArchiveCodeUnit(codePage, name + at) == 0) return true;
    return false;
}

// Checks every folder, entry, name record and data range reachable from the
// root against the directory block and the archive size. Each folder may be
// reached once only, so a folder that contains itself or an ancestor (or is
// shared by two entries) is refused.
bool ValidateArchiveDirectory(const ArchiveRecord* record) {
    const ArchiveHeader& header = record->header;
    const uint64_t blockSize = header.directoryBlockSize;
    if (header.fileTableOffset > blockSize || header.directoryTableOffset > blockSize) return false;
    const uint64_t fileTableSize = blockSize - header.fileTableOffset;
    const uint64_t directoryTableSize = blockSize - header.directoryTableOffset;
    if (directoryTableSize < ArchiveDirectoryEntrySize) return false;
    if (header.dataStart > record->archiveSize) return false;
    const uint64_t dataSize = record->archiveSize - header.dataStart;

    // One flag for each offset in the directory table. The size stays moderate because the block
    // itself was held to the decode limit.
    std::vector<bool> visited(directoryTableSize, false);
    struct Pending {
        uint64_t folder, parent, ownEntry;
        int depth;
    };
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the thread's stack
    // before the depth limit refuses it.
    std::vector<Pending> stack{{0, ArchiveNone, ArchiveNone, 0}};
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        // This must come before visited is indexed, since the folder offset comes straight from an
        // entry and may be any number.
        if (!AddWithin(item.folder, ArchiveDirectoryEntrySize, directoryTableSize)) return false;
        if (visited[item.folder]) return false;
        visited[item.folder] = true;
        const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, item.folder);
        // The links back must match the way the folder was reached; BuildFileKeyString and
        // IsArchiveFolder climb by them later. The root has no such way, so its links are not
        // checked.
        if (item.folder != 0 && (directory.parent != item.parent || directory.ownEntry != item.ownEntry)) return false;
        // The count is limited first, so that the multiplication in the next test cannot overflow.
        if (directory.entryCount > fileTableSize / ArchiveFileEntrySize) return false;
        if (!AddWithin(directory.firstEntry, directory.entryCount * ArchiveFileEntrySize, fileTableSize)) return false;
        for (uint64_t i = 0; i < directory.entryCount; ++i) {
            const uint64_t offset = directory.firstEntry + i * ArchiveFileEntrySize;
            const ArchiveFileEntry entry = GetArchiveFileEntry(record, offset);
            if (!AddWithin(entry.nameOffset, 4, blockSize)) return false;
            const uint64_t units = GetArchiveNameUnits(record, entry.nameOffset);
            // The two names together take 8 bytes for each counted step, 4 for the raised and 4
            // for the written one.
            if (units == 0 || !AddWithin(entry.nameOffset + 4, 8 * units, blockSize)) return false;
            if (!NameEndsWithin(GetArchiveUpperName(record, entry.nameOffset), 4 * units, record->codePage) ||
                !NameEndsWithin(GetArchiveWrittenName(record, entry.nameOffset), 4 * units, record->codePage))
                return false;
            if (entry.attributes & ArchiveAttributeFolder) {
                if (item.depth + 1 > MaxFolderDepth) return false;
                stack.push_back({entry.dataOffset, item.folder, offset, item.depth + 1});
                // A folder's dataOffset is no data range, so the size checks below do not apply;
                // its offset is checked when it is taken from the stack.
                continue;
            }
            if (entry.lzSize != ArchiveNone && (entry.lzSize < 9 || entry.lzSize > 0xFFFFFFFFull ||
                                                entry.size > 0xFFFFFFFFull))
                return false;
            uint64_t stored = 0;
            if (!GetArchiveStoredSize(header, entry, &stored)) return false;
            if (!AddWithin(entry.dataOffset, stored, dataSize)) return false;
        }
    }
    return true;
}

void StoreKeyString(ArchiveRecord* record, const char* keyString) {
    const char* key = keyString ? keyString : DefaultArchiveKeyString;
    size_t length = std::strlen(key);
    // Longer strings are cut, and the key is made from the cut text. The buffer is cleared first
    // because JoinFileKeyString reads it up to a zero unit.
    if (length > static_cast<size_t>(ArchiveKeyStringMax)) length = ArchiveKeyStringMax;
    std::memset(record->keyString, 0, sizeof record->keyString);
    std::memcpy(record->keyString, key, length);
    record->keyStringLength = static_cast<int32_t>(length);
    DeriveArchiveKeyBytes(record->keyString, length, record->key);
}

void StorePath(ArchiveRecord* record, const char16_t* path) {
    std::memset(record->path, 0, sizeof record->path);
    if (path == nullptr) return;
    // Stops one unit early, so that the cleared last unit ends a path that had to be cut.
    for (int i = 0; i < ArchivePathUnits - 1 && path[i] != 0; ++i) record->path[i] = path[i];
}

int SettleCodePage(uint32_t value) {
    switch (value) {
        case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
        case 32764: case 32766: case 32767: case 65001:
            return static_cast<int>(value);
        // A code page not listed above is treated as 932.
        default: return 932;
    }
}

bool CheckSignature(const uint8_t* first4) {
    return ArchiveLoad16(first4) == ArchiveSignature && ArchiveLoad16(first4 + 2) == ArchiveVersion;
}

// Decodes the stored directory block (an owned copy, the archive key still
// on it) into the record's directory block of exactly the stated size, then
// validates the tree. False on any mismatch.
bool DecodeDirectoryBlock(ArchiveRecord* record, uint8_t* stored, uint64_t storedSize) {
    const uint64_t blockSize = record->header.directoryBlockSize;
    if (blockSize > GetArchiveDecodeLimit()) return false;
    // Changes the caller's buffer in place, which is why it has to be an owned copy. The directory
    // is keyed from position 0.
    if (!record->noKey) ApplyArchiveKey(stored, storedSize, 0, record->key);
    uint8_t* block = nullptr;
    if (record->header.flags & ArchiveFlagPlainDirectory) {
        if (storedSize < blockSize) return false;
        block = static_cast<uint8_t*>(ArchiveAlloc(blockSize));
        if (block == nullptr) return false;
        std::memcpy(block, stored, static_cast<size_t>(blockSize));
    } else {
        // The decoders refuse sizes their input cannot produce, so nothing
        // larger than a plausible multiple of the stored run is allocated.
        const int64_t lzSize = ExpandHuffmanData(stored, storedSize, nullptr, 0);
        if (lzSize < 9 || static_cast<uint64_t>(lzSize) > GetArchiveDecodeLimit()) return false;
        uint8_t* lz = static_cast<uint8_t*>(ArchiveAlloc(static_cast<uint64_t>(lzSize)));
        if (lz == nullptr) return false;
        // The size that the LZ data states must equal the header's before the block is allocated,
        // so a mismatch costs no allocation.
        bool ok = ExpandHuffmanData(stored, storedSize, lz, static_cast<uint64_t>(lzSize)) == lzSize &&
                  DecodeArchiveLZ(lz, static_cast<uint64_t>(lzSize), nullptr, 0) == static_cast<int64_t>(blockSize);
        if (ok) block = static_cast<uint8_t*>(ArchiveAlloc(blockSize));
        ok = ok && block != nullptr &&
             DecodeArchiveLZ(lz, static_cast<uint64_t>(lzSize), block, blockSize) == static_cast<int64_t>(blockSize);
        ArchiveFree(lz);
        if (!ok) {
            ArchiveFree(block);
            return false;
        }
    }
    // From here the record owns the block. The checks below can still fail, and then the callers
    // free record->directoryBlock on their error path.
    record->directoryBlock = block;
    if (record->header.fileTableOffset > blockSize || record->header.directoryTableOffset > blockSize) return false;
    // The table pointers must be set before the validation, because it reads entries and names
    // through them.
    record->nameTable = block;
    record->fileTable = block + record->header.fileTableOffset;
    record->directoryTable = block + record->header.directoryTableOffset;
    record->currentFolder = 0;
    return ValidateArchiveDirectory(record);
}

// Copies the stored directory block out of an image and decodes it.
bool DecodeDirectoryFromImage(ArchiveRecord* record, const uint8_t* image, uint64_t imageSize) {
    const uint64_t offset = record->header.directoryBlockOffset;
    if (offset > imageSize) return false;
    // A packed directory is taken to run to the end of the image, since the header gives only its
    // unpacked size. For a plain one the exact size is known and any bytes after it are left out.
    uint64_t storedSize = imageSize - offset;
    if (record->header.flags & ArchiveFlagPlainDirectory) {
        if (storedSize < record->header.directoryBlockSize) return false;
        storedSize = record->header.directoryBlockSize;
    }
    uint8_t* stored = static_cast<uint8_t*>(ArchiveAlloc(storedSize == 0 ? 1 : storedSize));
    if (stored == nullptr) return false;
    std::memcpy(stored, image + offset, static_cast<size_t>(storedSize));
    const bool ok = DecodeDirectoryBlock(record, stored, storedSize);
    ArchiveFree(stored);
    return ok;
}

}  // namespace

// ---- open and close ----------------------------------------------------------------

int ClearArchiveRecord(ArchiveRecord* record) {
    // Frees nothing. A record must be cleared before its first use, because the open functions
    // refuse one whose stream or image is not null.
    std::memset(record, 0, sizeof *record);
    return 0;
}

int OpenArchiveImage(ArchiveRecord* record, void* image, uint64_t imageSize, int copy, int keepKey,
                     const char* keyString, const char16_t* path) {
    if (record->fileStream != nullptr || record->image != nullptr) return -1;
    if (image == nullptr || imageSize < ArchiveHeaderSize || !CheckSignature(static_cast<const uint8_t*>(image)))
        return -1;
    ClearArchiveRecord(record);
    StoreKeyString(record, keyString);
    StorePath(record, path);
    uint8_t* bytes = static_cast<uint8_t*>(image);
    // Without a copy the caller's image is used in place, so it must stay valid until the close,
    // and writable unless the archive has no key or keepKey is set.
    if (copy) {
        bytes = static_cast<uint8_t*>(ArchiveAlloc(imageSize));
        if (bytes == nullptr) return -1;
        std::memcpy(bytes, image, static_cast<size_t>(imageSize));
        record->sourceImage = image;
    }
    std::memcpy(&record->header, bytes, ArchiveHeaderSize);
    record->header.codePage = 0;
    // Images opened this way are read as 932 whatever their header says, unlike archives opened
    // from a file.
    record->codePage = 932;
    record->noKey = (record->header.flags & ArchiveFlagNoKey) ? 1 : 0;
    record->archiveSize = imageSize;
    // The directory is decoded in a separate buffer, so a failed open leaves the caller's image
    // unchanged.
    if (!DecodeDirectoryFromImage(record, bytes, imageSize)) {
        ArchiveFree(record->directoryBlock);
        if (copy) ArchiveFree(bytes);
        ClearArchiveRecord(record);
        return -1;
    }
    record->image = bytes;
    record->imageSize = imageSize;
    record->inMemory = 1;
    record->callerImage = 1;
    record->ownCopy = copy ? 1 : 0;
    // With an own copy keepKey is ignored, and the keys are taken off the copy.
    record->keepKey = copy ? 0 : (keepKey ? 1 : 0);
    // Takes the keys off all files at once, so later reads need none. This needs image, inMemory
    // and the directory to be set already.
    if (!record->noKey && !record->keepKey) ToggleArchiveFileKeys(record, 0);
    return 0;
}

int CloseArchiveData(ArchiveRecord* record) {
    if (record->fileStream == nullptr && record->image == nullptr) return 0;
    while (!CheckArchiveLoaded(record)) ArchiveSleep(0);
    if (!record->inMemory) {
        ArchiveCloseFile(record->fileStream);
    } else if (!record->callerImage) {
        ArchiveFree(record->image);
    } else if (record->ownCopy) {
        // The copy made by OpenArchiveImage is freed here; the image it was copied from belongs to
        // the caller.
        ArchiveFree(record->image);
    } else if (!record->noKey && !record->keepKey) {
        // Put the keys back, so the caller gets its image back unchanged
        // (this needs the directory, so it is freed after).
        ToggleArchiveFileKeys(record, 0);
    }
    ArchiveFree(record->directoryBlock);
    ClearArchiveRecord(record);
    return 0;
}

int CloseArchiveRecord(ArchiveRecord* record) {
    CloseArchiveData(record);
    // Clears once more because CloseArchiveData returns early, without clearing, when nothing is
    // open.
    return ClearArchiveRecord(record);
}

// ---- archives read from their file -----------------------------------------------

void ReadArchiveBytesKeyed(void* destination, uint64_t count, void* stream, const uint8_t* key,
                           uint64_t keyPosition) {
    // ArchiveNone means that the key runs from the current place in the file. It has to be asked
    // before the read, which moves that place.
    if (keyPosition == ArchiveNone) keyPosition = static_cast<uint64_t>(ArchiveTellFile(stream));
    // The read may finish in the background, so the key is applied only once the stream is idle;
    // bytes arriving later would otherwise stay keyed.
    ArchiveReadFile(stream, destination, count);
    while (!ArchiveIsFileIdle(stream)) ArchiveSleep(1);
    if (key != nullptr) ApplyArchiveKey(destination, count, keyPosition, key);
}

namespace {

// Reads the header at the stream's start and settles the record's fields
// that come from it.
bool ReadHeaderFromStream(ArchiveRecord* record, void* stream) {
    uint8_t bytes[ArchiveHeaderSize];
    if (ArchiveFileSize(stream) < static_cast<int64_t>(ArchiveHeaderSize)) return false;
    ArchiveSeekFile(stream, 0);
    // The first 4 bytes are checked before the rest is read, so a file of another kind is refused
    // early.
    if (!ArchiveReadExact(stream, bytes, 4) || !CheckSignature(bytes)) return false;
    if (!ArchiveReadExact(stream, bytes + 4, ArchiveHeaderSize - 4)) return false;
    std::memcpy(&record->header, bytes, ArchiveHeaderSize);
    record->noKey = (record->header.flags & ArchiveFlagNoKey) ? 1 : 0;
    record->codePage = SettleCodePage(record->header.codePage);
    return true;
}

}  // namespace

int OpenArchiveFile(ArchiveRecord* record, const char16_t* path, const char* keyString) {
    if (record->fileStream != nullptr || record->image != nullptr) return -1;
    ClearArchiveRecord(record);
    void* stream = ArchiveOpenFile(path, 0);
    if (stream == nullptr) return -1;
    StorePath(record, path);
    StoreKeyString(record, keyString);
    bool ok = ReadHeaderFromStream(record, stream);
    uint8_t* stored = nullptr;
    if (ok) {
        const uint64_t fileSize = static_cast<uint64_t>(ArchiveFileSize(stream));
        record->archiveSize = fileSize;
        const uint64_t offset = record->header.directoryBlockOffset;
        // An offset past the end of the file must not wrap the subtraction; it gives 0 here and is
        // refused a few lines below.
        uint64_t storedSize = offset <= fileSize ? fileSize - offset : 0;
        if (record->header.flags & ArchiveFlagPlainDirectory) {
            ok = storedSize >= record->header.directoryBlockSize;
            storedSize = record->header.directoryBlockSize;
        }
        ok = ok && offset <= fileSize;
        if (ok) stored = static_cast<uint8_t*>(ArchiveAlloc(storedSize == 0 ? 1 : storedSize));
        ok = ok && stored != nullptr;
        if (ok) {
            ArchiveSeekFile(stream, offset);
            ok = ArchiveReadExact(stream, stored, storedSize) && DecodeDirectoryBlock(record, stored, storedSize);
        }
    }
    ArchiveFree(stored);
    if (!ok) {
        ArchiveFree(record->directoryBlock);
        ArchiveCloseFile(stream);
        ClearArchiveRecord(record);
        return -1;
    }
    // The stream is stored only on success, so after a failure the record is empty and can be
    // opened again. The file stays open, and its data are read and unkeyed on demand.
    record->fileStream = stream;
    return 0;
}

int OpenArchiveFileInMemory(ArchiveRecord* record, const char16_t* path, const char* keyString, int asynchronous) {
    if (record->fileStream != nullptr || record->image != nullptr) return -1;
    ClearArchiveRecord(record);
    void* stream = ArchiveOpenFile(path, asynchronous);
    if (stream == nullptr) return -1;
    StorePath(record, path);
    StoreKeyString(record, keyString);
    const int64_t fileSize = ArchiveFileSize(stream);
    uint8_t* image = nullptr;
    bool ok = fileSize >= static_cast<int64_t>(ArchiveHeaderSize);
    if (ok) image = static_cast<uint8_t*>(ArchiveAlloc(static_cast<uint64_t>(fileSize)));
    ok = ok && image != nullptr;
    if (ok) {
        // The header is needed at once; the rest may arrive later.
        ArchiveSeekFile(stream, 0);
        ok = ArchiveReadExact(stream, image, ArchiveHeaderSize) && CheckSignature(image);
    }
    if (ok) {
        std::memcpy(&record->header, image, ArchiveHeaderSize);
        record->noKey = (record->header.flags & ArchiveFlagNoKey) ? 1 : 0;
        record->codePage = SettleCodePage(record->header.codePage);
        record->archiveSize = static_cast<uint64_t>(fileSize);
        // The directory block is read synchronously from the file, so the
        // archive can be checked before the whole image has arrived.
        const uint64_t offset = record->header.directoryBlockOffset;
        uint64_t storedSize = offset <= record->archiveSize ? record->archiveSize - offset : 0;
        if (record->header.flags & ArchiveFlagPlainDirectory) {
            ok = storedSize >= record->header.directoryBlockSize;
            storedSize = record->header.directoryBlockSize;
        }
        ok = ok && offset <= record->archiveSize;
        // The directory gets its own buffer: decoding takes the key off in place, and the image is
        // still to be filled with the file's bytes.
        uint8_t* stored = ok ? static_cast<uint8_t*>(ArchiveAlloc(storedSize == 0 ? 1 : storedSize)) : nullptr;
        ok = ok && stored != nullptr;
        if (ok) {
            ArchiveSeekFile(stream, offset);
            ok = ArchiveReadExact(stream, stored, storedSize) && DecodeDirectoryBlock(record, stored, storedSize);
        }
        ArchiveFree(stored);
    }
    if (ok) {
        // Whole-file read into the image; with the asynchronous flag it
        // completes in the background.
        ArchiveSeekFile(stream, ArchiveHeaderSize);
        ArchiveReadFile(stream, image + ArchiveHeaderSize, static_cast<uint64_t>(fileSize) - ArchiveHeaderSize);
    }
    if (!ok) {
        ArchiveFree(image);
        ArchiveFree(record->directoryBlock);
        ArchiveCloseFile(stream);
        ClearArchiveRecord(record);
        return -1;
    }
    record->image = image;
    record->imageSize = static_cast<uint64_t>(fileSize);
    record->inMemory = 1;
    // Set for both kinds of open, so that CheckArchiveLoaded is the one place that closes the
    // stream and takes the keys off.
    record->loading = 1;
    record->loadingStream = stream;
    // With the asynchronous flag the caller gets the record at once and must see
    // CheckArchiveLoaded return 1 before it reads file data.
    if (!asynchronous) {
        while (!CheckArchiveLoaded(record)) ArchiveSleep(0);
    }
    return 0;
}

int CheckArchiveLoaded(ArchiveRecord* record) {
    if (!record->loading) return 1;
    // The keys can come off only when all bytes are there, since later arrivals would overwrite
    // toggled bytes with keyed ones.
    if (!ArchiveIsFileIdle(record->loadingStream)) return 0;
    ArchiveCloseFile(record->loadingStream);
    record->loadingStream = nullptr;
    // Cleared so that the toggle below runs once only; a second pass would put the keys back on.
    record->loading = 0;
    if (!record->noKey) ToggleArchiveFileKeys(record, 0);
    return 1;
}

}  // namespace VoDov
