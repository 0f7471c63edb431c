// Paths, streams and search inside one open archive.
#include "Source/Library/Main/DxArchive_.h"

#include "Source/Library/Main/DxArchive_Access.h"
#include "Source/Library/Main/DxArchive_Internal.h"
#include "Source/Library/Main/DxIntRange.h"

#include <cstring>

namespace VoDov {

namespace {

// An LZ stream expands at most 8195 bytes out of 4 body bytes.
constexpr uint64_t LZMaxExpansion = 2049;

bool IsSeparator(uint32_t unit) { return unit == '\\' || unit == '/'; }

uint32_t UnitAt(const ArchiveRecord* record, const uint8_t* text) { return ArchiveCodeUnit(record->codePage, text); }

// True when the whole path is the ASCII text.
bool PathIs(const ArchiveRecord* record, const uint8_t* path, const char* ascii) {
    // Works in code units, not bytes, so the ASCII text is compared the same way under wide and
    // byte code pages. A path that ends early mismatches at its zero unit, which stops the loop
    // before it reads past the end.
    const int unitSize = ArchiveCodeUnitSize(record->codePage);
    size_t i = 0;
    for (; ascii[i]; ++i)
        if (UnitAt(record, path + i * static_cast<size_t>(unitSize)) != static_cast<uint8_t>(ascii[i])) return false;
    // The path must end here too, otherwise "..\DATA" would count as "..".
    return UnitAt(record, path + i * static_cast<size_t>(unitSize)) == 0;
}

bool HasSeparator(const ArchiveRecord* record, const uint8_t* path) {
    // Steps by whole characters, so the trail byte of a multi-byte character that happens to equal
    // a backslash is not taken for a separator.
    for (const uint8_t* p = path;; p += ArchiveCharBytes(record->codePage, p)) {
        const uint32_t unit = UnitAt(record, p);
        if (unit == 0) return false;
        if (IsSeparator(unit)) return true;
    }
}

// Linear scan over the entries of one directory. Gives the byte offset of the entry in the file
// table, not its index, or -1. Files and folders are told apart by wantFolder, so a file never
// answers a folder lookup or the reverse.
int64_t FindInFolder(const ArchiveRecord* record, uint64_t folder, const ArchiveNameRecord& name, bool wantFolder) {
    // Zero units marks a name that MakeArchiveNameRecord could not hold; it must match nothing.
    if (name.units == 0) return -1;
    const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, folder);
    for (uint64_t i = 0; i < directory.entryCount; ++i) {
        // The entries of a folder lie side by side in the file table, so entry i is found by plain
        // multiplication. ArchiveBuilder::AddFolder lays them out this way.
        const uint64_t offset = directory.firstEntry + i * ArchiveFileEntrySize;
        const ArchiveFileEntry entry = GetArchiveFileEntry(record, offset);
        if (((entry.attributes & ArchiveAttributeFolder) != 0) != wantFolder) continue;
        const uint8_t* head = record->nameTable + entry.nameOffset;
        // Length and parity are cheap filters before the byte comparison. The length test also has
        // to come first because the memcmp below reads 4 * units bytes of both names.
        if (ArchiveLoad16(head) != name.units || ArchiveLoad16(head + 2) != name.parity) continue;
        // The upper-cased name starts right after the 4-byte head, and the searched name is
        // upper-cased as well, which makes the lookup ignore the case of letters.
        if (std::memcmp(head + 4, name.name, 4ull * name.units) == 0) return static_cast<int64_t>(offset);
    }
    return -1;
}

// Walks the path from the current folder. On a failing segment gives -1,
// its name record and the byte offset just after it.
int WalkPath(ArchiveRecord* record, const uint8_t* path, ArchiveNameRecord* failedName, uint64_t* after) {
    const uint64_t unitSize = static_cast<uint64_t>(ArchiveCodeUnitSize(record->codePage));
    uint64_t position = 0;
    ArchiveNameRecord name;
    for (;;) {
        const uint32_t unit = UnitAt(record, path + position);
        // Reached for an empty path and after a trailing separator; both leave the walk successful
        // in the folder reached so far.
        if (unit == 0) return 0;
        if (IsSeparator(unit)) {
            // An empty segment before a separator: the root.
            record->currentFolder = 0;
            // Handles a leading separator and doubled ones alike: "A//B" enters A, returns to the
            // root at the second slash and then looks for B there.
            position += unitSize;
            continue;
        }
        uint64_t consumed = 0;
        const int made = MakeArchiveNameRecord(record, &name, path + position, &consumed);
        // Advance before the test, so that on failure the position is already just past the bad
        // segment. FindArchiveFileEntry relies on this to see whether that segment was the last.
        position += consumed;
        if (made != 0 || EnterArchiveSubfolder(record, &name) != 0) {
            if (failedName) *failedName = name;
            if (after) *after = position;
            // The current folder stays at the last folder that was entered; callers that need the
            // old one must restore it themselves.
            return -1;
        }
        if (UnitAt(record, path + position) == 0) return 0;
        // Skips the single separator that ended the segment. A second one directly after it is
        // then seen as an empty segment.
        position += unitSize;
    }
}

}  // namespace

// Blocks the caller, giving up its time slice between checks. The lookups below call it before
// they touch the directory tables or the current folder.
void WaitArchiveLoaded(ArchiveRecord* record) {
    while (!CheckArchiveLoaded(record)) ArchiveSleep(0);
}

// Turns the first segment of path into the form stored in the name table: upper-cased bytes,
// length in 4-byte units and parity. Consumed receives the bytes used, without the separator
// behind them, and is set on failure too so that a walk can go on from there.
int MakeArchiveNameRecord(const ArchiveRecord* record, ArchiveNameRecord* out, const uint8_t* path,
                          uint64_t* consumed) {
    uint64_t used = 0;
    const int64_t length = MakeUpperName(record->codePage, path, ~0ull, out->name, sizeof out->name, &used,
                                         &out->parity);
    if (length < 0) {
        // Longer than any name an archive can hold here: matches nothing.
        while (UnitAt(record, path + used) != 0 && !IsSeparator(UnitAt(record, path + used)))
            used += static_cast<uint64_t>(ArchiveCharBytes(record->codePage, path + used));
        out->units = 0;
        if (consumed) *consumed = used;
        return -1;
    }
    // Rounds up with room for at least one zero byte: 3 bytes give 1 unit, 4 bytes give 2. The
    // writer's AddName uses the same formula, and the two must stay equal or no name would be
    // found.
    out->units = static_cast<uint16_t>((static_cast<uint64_t>(length) + 4) / 4);
    if (consumed) *consumed = used;
    return 0;
}

// Moves the current folder one level down, or leaves it unchanged and gives -1 when there is no
// such folder.
int EnterArchiveSubfolder(ArchiveRecord* record, const ArchiveNameRecord* name) {
    const int64_t entry = FindInFolder(record, record->currentFolder, *name, true);
    if (entry < 0) return -1;
    // For a folder entry, dataOffset is the offset of its directory entry in the directory table,
    // not a position in the file data.
    record->currentFolder = GetArchiveFileEntry(record, static_cast<uint64_t>(entry)).dataOffset;
    return 0;
}

// Only a path that is exactly ".", "..", "\" or "/" is treated specially here; longer paths go
// through WalkPath segment by segment. failedName is filled only when that walk fails.
int ChangeArchiveDirectory(ArchiveRecord* record, const uint8_t* path, int restoreOnFailure,
                           ArchiveNameRecord* failedName) {
    WaitArchiveLoaded(record);
    if (PathIs(record, path, ".")) return 0;
    if (PathIs(record, path, "\\") || PathIs(record, path, "/")) {
        // Offset 0 in the directory table is the root, since the writer places the root directory
        // first.
        record->currentFolder = 0;
        return 0;
    }
    if (PathIs(record, path, "..")) {
        // The root has no parent folder to go to; its parent field holds a marker instead of an
        // offset.
        if (record->currentFolder == 0) return -1;
        record->currentFolder = GetArchiveDirectoryEntry(record, record->currentFolder).parent;
        return 0;
    }
    const uint64_t saved = record->currentFolder;
    if (WalkPath(record, path, failedName, nullptr) == 0) return 0;
    // Without restoring, a path that fails halfway leaves the archive in the deepest folder that
    // was reached.
    if (restoreOnFailure) record->currentFolder = saved;
    return -1;
}

// Finds a file by path and gives the offset of its entry, or -1. It borrows the record's current
// folder for the walk and puts it back at the end, so two threads must not run it on one archive
// at the same time without a lock.
int64_t FindArchiveFileEntry(ArchiveRecord* record, const uint8_t* path, uint64_t* folder) {
    WaitArchiveLoaded(record);
    const uint64_t saved = record->currentFolder;
    int64_t result = -1;
    ArchiveNameRecord name;
    // A name without a separator is looked up directly in the current folder and needs no walk.
    if (HasSeparator(record, path)) {
        uint64_t after = 0;
        // A path that walks into folders only names a folder, not a file.
        // Otherwise the segment that is no folder must be the last one: a
        // file is not a folder to look further into.
        if (WalkPath(record, path, &name, &after) != 0 && UnitAt(record, path + after) == 0)
            result = FindInFolder(record, record->currentFolder, name, false);
    } else if (MakeArchiveNameRecord(record, &name, path, nullptr) == 0) {
        result = FindInFolder(record, record->currentFolder, name, false);
    }
    // Taken before the restore below: this is the folder that holds the file, which
    // OpenArchivedFileStream needs to derive the file's key.
    if (folder) *folder = record->currentFolder;
    record->currentFolder = saved;
    return result;
}

// ---- streams ----------------------------------------------------------------------

namespace {

// Decodes the stored bytes of a file (its key already removed) into out,
// which holds the file's decoded size. False on any mismatch.
bool DecodeStoredContent(const ArchiveHeader& header, const ArchiveFileEntry& file, const uint8_t* stored,
                         uint64_t storedSize, uint8_t* out) {
    // A size of ArchiveNone in lzSize or huffmanSize means that stage was not used. With both
    // unused the function gives false, so plain files must be kept away from it. With both in use,
    // Huffman is undone first and LZ second, the reverse of the writer.
    const uint64_t size = file.size;
    const bool lz = file.lzSize != ArchiveNone;
    if (file.huffmanSize == ArchiveNone)
        return lz && DecodeArchiveLZ(stored, storedSize, out, size) == static_cast<int64_t>(size);

    // The number of bytes the Huffman stage has to produce: the LZ stream when there is one,
    // otherwise the file itself.
    const uint64_t base = lz ? file.lzSize : size;
    uint8_t* packed = out;  // where head + middle + tail (or the whole Huffman output) go
    // Only with LZ to follow is an extra buffer needed; otherwise the Huffman output is the file
    // and goes straight into out.
    if (lz) {
        packed = static_cast<uint8_t*>(ArchiveAlloc(base));
        if (packed == nullptr) return false;
    }
    bool ok;
    const uint64_t part = static_cast<uint64_t>(header.huffmanPartSize) * 1024;
    // The whole run is one Huffman stream when the part size is 255 or the two ends would cover
    // everything. With part size 10, each end is 10240 bytes, so data up to 20480 bytes is coded
    // whole. StoredBytes in the writer makes the same choice and must keep doing so.
    if (header.huffmanPartSize == 255 || 2 * part >= base) {
        ok = file.huffmanSize <= storedSize &&
             ExpandHuffmanData(stored, file.huffmanSize, packed, base) == static_cast<int64_t>(base);
    } else {
        // Head and tail are coded together; the middle follows as it is.
        const uint64_t middle = base - 2 * part;
        // The call without an output buffer only asks for the decoded size, so a stream that
        // disagrees with the header is refused before the buffer for the ends is allocated.
        ok = file.huffmanSize <= storedSize && storedSize - file.huffmanSize >= middle &&
             ExpandHuffmanData(stored, file.huffmanSize, nullptr, 0) == static_cast<int64_t>(2 * part);
        uint8_t* ends = ok ? static_cast<uint8_t*>(ArchiveAlloc(2 * part)) : nullptr;
        ok = ok && ends != nullptr &&
             ExpandHuffmanData(stored, file.huffmanSize, ends, 2 * part) == static_cast<int64_t>(2 * part);
        if (ok) {
            // Puts the three pieces back in file order: the first half of the decoded ends, the
            // uncoded middle, then the second half.
            std::memcpy(packed, ends, static_cast<size_t>(part));
            std::memcpy(packed + part, stored + file.huffmanSize, static_cast<size_t>(middle));
            std::memcpy(packed + part + middle, ends + part, static_cast<size_t>(part));
        }
        ArchiveFree(ends);
    }
    if (lz) {
        // The LZ stage runs only if the Huffman stage filled packed completely, but packed is
        // freed in either case.
        ok = ok && DecodeArchiveLZ(packed, base, out, size) == static_cast<int64_t>(size);
        ArchiveFree(packed);
    }
    return ok;
}

// Refuses decoded sizes no stored run of this size can produce, before the
// decoded buffer is allocated.
bool PlausibleDecodedSize(const ArchiveFileEntry& file, uint64_t storedSize) {
    // The configured limit is applied to both the file and its intermediate LZ stream, as each
    // gets a buffer of its own.
    const uint64_t limit = GetArchiveDecodeLimit();
    if (file.size > limit || (file.lzSize != ArchiveNone && file.lzSize > limit)) return false;
    // Huffman codes take at least one bit per byte; the open checked that
    // the stored run lies inside the archive, so these products stay small.
    const uint64_t huffmanLimit = file.huffmanSize == ArchiveNone ? storedSize : storedSize + 8 * storedSize;
    // One stored byte holds at most 8 Huffman codes, and the uncoded middle adds at most
    // storedSize more. A run of 1000 bytes can thus give 9000 at the most.
    if (file.lzSize == ArchiveNone) return file.size <= huffmanLimit;
    // The first test bounds lzSize, which is what keeps the product in the second from
    // overflowing.
    return file.lzSize <= huffmanLimit && file.size <= file.lzSize * LZMaxExpansion;
}

void FinishPending(ArchiveStreamRecord* stream);

// Turns the stored bytes in temporary into the file in decoded. Used both directly at open and
// later through FinishPending, and frees temporary whether or not decoding works.
bool FinishStoredRun(ArchiveStreamRecord* stream) {
    uint64_t storedSize = 0;
    GetArchiveStoredSize(stream->archive->header, stream->file, &storedSize);
    // The key runs over the stored bytes, so it has to come off before decoding. Its starting
    // position is the decoded file size, the same value the writer passes.
    if (!stream->noKey) ApplyArchiveKey(stream->temporary, storedSize, stream->file.size, stream->key);
    const bool ok =
        DecodeStoredContent(stream->archive->header, stream->file, stream->temporary, storedSize, stream->decoded);
    ArchiveFree(stream->temporary);
    // Cleared so that CloseArchiveStream does not free the buffer a second time.
    stream->temporary = nullptr;
    return ok;
}

// Completes an asynchronous read, waiting for it if necessary. Pending is 1 while the whole stored
// run is being loaded for decoding and 2 while a plain read goes into the caller's buffer. The
// functions that use position, size or data call this first.
void FinishPending(ArchiveStreamRecord* stream) {
    if (stream->pending == 0) return;
    while (!ArchiveIsFileIdle(stream->fileStream)) ArchiveSleep(1);
    if (stream->pending == 1) {
        if (!FinishStoredRun(stream)) {
            // Damaged content reads as empty rather than as garbage.
            std::memset(stream->decoded, 0, static_cast<size_t>(stream->file.size));
            // Must follow the memset, which still needs the old size. From here on each read sees
            // the end of the file at once.
            stream->file.size = 0;
            stream->position = 0;
        }
    } else if (!stream->noKey) {
        // The position saved with the request is used, as stream->position has already moved past
        // the data.
        ApplyArchiveKey(stream->pendingDestination, stream->pendingCount,
                        stream->file.size + stream->pendingPosition, stream->key);
    }
    stream->pending = 0;
}

// Absolute position of the file's stored bytes, valid both in the archive file and in the
// in-memory image; dataOffset itself counts from the start of the data area.
uint64_t FileDataPosition(const ArchiveStreamRecord* stream) {
    return stream->archive->header.dataStart + stream->file.dataOffset;
}

}  // namespace

// Opens a file of the archive. Plain files are read piece by piece later; packed ones are loaded
// and decoded into memory here as a whole. In asynchronous mode decoding is put off until the read
// completes, so damaged content then shows up as an empty file and not as a failed open.
int OpenArchivedFileStream(ArchiveStreamRecord* stream, ArchiveRecord* archive, const uint8_t* name,
                           int asynchronous) {
    WaitArchiveLoaded(archive);
    // Null pointers and a zero pending state are what the cleanup and FinishPending go by, so the
    // record is cleared before anything can fail.
    std::memset(stream, 0, sizeof *stream);
    stream->asynchronous = asynchronous ? 1 : 0;
    uint64_t folder = 0;
    const int64_t entry = FindArchiveFileEntry(archive, name, &folder);
    if (entry < 0) return -1;
    stream->archive = archive;
    stream->entry = static_cast<uint64_t>(entry);
    stream->file = GetArchiveFileEntry(archive, stream->entry);
    stream->noKey = archive->noKey;
    if (!archive->inMemory) {
        // Each stream opens the archive file for itself, so streams on the same archive do not
        // disturb each other's file position.
        stream->fileStream = ArchiveOpenFile(archive->path, stream->asynchronous);
        if (stream->fileStream == nullptr) return -1;
    }
    // The key depends on the folder as well as the entry, hence the folder from the lookup.
    if (!stream->noKey) DeriveFileKey(archive, folder, stream->entry, stream->key);
    const ArchiveFileEntry& file = stream->file;
    // Not packed: decoded stays null, which tells ReadArchiveStream to fetch the bytes straight
    // from the image or the file.
    if (file.lzSize == ArchiveNone && file.huffmanSize == ArchiveNone) return 0;

    uint64_t storedSize = 0;
    GetArchiveStoredSize(archive->header, file, &storedSize);
    bool ok = PlausibleDecodedSize(file, storedSize);
    if (ok) stream->decoded = static_cast<uint8_t*>(ArchiveAlloc(file.size));
    ok = ok && stream->decoded != nullptr;
    const uint8_t* stored = nullptr;
    // The image carries no key in this case, so the stored bytes can be decoded where they lie
    // without a copy.
    if (ok && archive->inMemory && (archive->keepKey == 0 || archive->noKey)) {
        stored = archive->image + FileDataPosition(stream);
        ok = DecodeStoredContent(archive->header, file, stored, storedSize, stream->decoded);
    } else if (ok) {
        stream->temporary = static_cast<uint8_t*>(ArchiveAlloc(storedSize));
        ok = stream->temporary != nullptr;
        if (ok && archive->inMemory) {
            // The key is removed in place, so it is done on a copy; the shared image must stay as
            // it is for other streams.
            std::memcpy(stream->temporary, archive->image + FileDataPosition(stream), static_cast<size_t>(storedSize));
            ok = FinishStoredRun(stream);
        } else if (ok) {
            ArchiveSeekFile(stream->fileStream, FileDataPosition(stream));
            ArchiveReadFile(stream->fileStream, stream->temporary, storedSize);
            if (stream->asynchronous) {
                // Temporary now belongs to the running read and must not be freed until
                // FinishPending has waited for it.
                stream->pending = 1;
            } else {
                while (!ArchiveIsFileIdle(stream->fileStream)) ArchiveSleep(1);
                ok = FinishStoredRun(stream);
            }
        }
    }
    // One exit for every failure after the file was opened. The record ends up cleared, so no
    // freed pointer is left in it.
    if (!ok) {
        ArchiveFree(stream->decoded);
        ArchiveFree(stream->temporary);
        if (stream->fileStream) ArchiveCloseFile(stream->fileStream);
        std::memset(stream, 0, sizeof *stream);
        return -1;
    }
    return 0;
}

// Gives the number of bytes read, cut down to what is left of the file. In asynchronous mode the
// count is returned before the data has arrived, and the destination must stay valid until the
// stream is idle again.
uint64_t ReadArchiveStream(ArchiveStreamRecord* stream, void* destination, uint64_t count) {
    FinishPending(stream);
    // Once set, the end mark holds until a seek clears it.
    if (stream->end) return 0;
    const uint64_t size = stream->file.size;
    // The mark is set by a read that starts at the end, not by the one that reaches it. For a
    // 100-byte file, a read of 100 gives 100 with no mark; the next gives 0 and sets it.
    if (stream->position >= size) {
        stream->end = 1;
        return 0;
    }
    // Subtracting from size cannot wrap, as position is below size here, whereas position + count
    // could overflow for a huge count.
    if (count > size - stream->position) count = size - stream->position;
    ArchiveRecord* archive = stream->archive;
    if (stream->decoded) {
        std::memcpy(destination, stream->decoded + stream->position, static_cast<size_t>(count));
    } else if (archive->inMemory) {
        std::memcpy(destination, archive->image + FileDataPosition(stream) + stream->position,
                    static_cast<size_t>(count));
        // The image still holds keyed bytes, so the key comes off the caller's copy. It starts at
        // size + position, which gives a byte the same key however the file is split into reads.
        if (archive->keepKey && !archive->noKey)
            ApplyArchiveKey(destination, count, size + stream->position, stream->key);
    } else {
        ArchiveSeekFile(stream->fileStream, FileDataPosition(stream) + stream->position);
        ArchiveReadFile(stream->fileStream, destination, count);
        if (stream->asynchronous) {
            // Records what FinishPending needs to take the key off once the bytes are there; until
            // then the destination may hold keyed data.
            stream->pending = 2;
            stream->pendingDestination = destination;
            stream->pendingCount = count;
            stream->pendingPosition = stream->position;
        } else {
            while (!ArchiveIsFileIdle(stream->fileStream)) ArchiveSleep(1);
            if (!stream->noKey) ApplyArchiveKey(destination, count, size + stream->position, stream->key);
        }
    }
    stream->end = 0;
    // Moved on at once even if the read is still running, so a following read continues in the
    // right place after it has waited.
    stream->position += count;
    return count;
}

// Origin 1 counts from the current position, 2 from the end, and other values from the start. The
// result is held within the file: in a 100-byte file, offset -30 from the end gives 70 and +50
// gives 100.
int SeekArchiveStream(ArchiveStreamRecord* stream, int64_t offset, int origin) {
    // Has to come before the size is read, since damaged content sets the size to 0.
    FinishPending(stream);
    const int64_t size = static_cast<int64_t>(stream->file.size);
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(stream->position);
    if (origin == 2) base = size;
    int64_t target = HeldSum64(base, offset);
    if (target < 0) target = 0;
    if (target > size) target = size;
    stream->position = static_cast<uint64_t>(target);
    // Cleared even when the target is the end itself; the next read sets it again.
    stream->end = 0;
    return 0;
}

int64_t TellArchiveStream(ArchiveStreamRecord* stream) {
    // Waiting is needed because a failed decode moves the position back to 0.
    FinishPending(stream);
    return static_cast<int64_t>(stream->position);
}

int EofArchiveStream(ArchiveStreamRecord* stream) {
    FinishPending(stream);
    return stream->end ? -1 : 0;
}

// Asks without blocking whether the last request is done. When the file has become idle it also
// finishes the work, so after a result of 1 the data is decoded and free of its key.
int CheckArchiveStreamIdle(ArchiveStreamRecord* stream) {
    if (!stream->asynchronous || stream->pending == 0) return 1;
    if (!ArchiveIsFileIdle(stream->fileStream)) return 0;
    FinishPending(stream);
    return 1;
}

int CloseArchiveStream(ArchiveStreamRecord* stream) {
    // A read still in progress writes into temporary or the caller's buffer, so it must end before
    // the buffers and the file are released.
    FinishPending(stream);
    ArchiveFree(stream->decoded);
    ArchiveFree(stream->temporary);
    if (stream->fileStream) ArchiveCloseFile(stream->fileStream);
    std::memset(stream, 0, sizeof *stream);
    return 0;
}

// ---- search --------------------------------------------------------------------

namespace {

// Upper-cases a whole text (a to z only, character by character) into out.
bool UpperText(const ArchiveRecord* record, const uint8_t* text, uint64_t bytes, uint8_t* out, size_t outSize) {
    const int unitSize = ArchiveCodeUnitSize(record->codePage);
    uint64_t i = 0;
    while (i < bytes) {
        const uint64_t n = static_cast<uint64_t>(ArchiveCharBytes(record->codePage, text + i));
        // Room for the terminator is required along with each character, so the final memset
        // always fits behind the copied text. With no room left the output is not terminated.
        if (i + n + static_cast<uint64_t>(unitSize) > outSize) return false;
        const uint32_t unit = UnitAt(record, text + i);
        std::memcpy(out + i, text + i, static_cast<size_t>(n));
        // Looks only at the first unit of a character, so a trail byte that equals a letter keeps
        // its value.
        if (unit >= 'a' && unit <= 'z') ArchiveStoreCodeUnit(record->codePage, out + i, unit - ('a' - 'A'));
        i += n;
    }
    std::memset(out + i, 0, static_cast<size_t>(unitSize));
    return true;
}

void PutAsciiName(int codePage, const char* ascii, uint8_t* out) {
    const size_t unitSize = static_cast<size_t>(ArchiveCodeUnitSize(codePage));
    // The buffer must hold 16 bytes. Clearing all of it terminates the name for any unit size that
    // this and "." or ".." leave room for.
    std::memset(out, 0, 16);
    for (size_t i = 0; ascii[i]; ++i) ArchiveStoreCodeUnit(codePage, out + i * unitSize, static_cast<uint8_t>(ascii[i]));
}

}  // namespace

int SplitArchiveSearchPath(const ArchiveRecord* record, const uint8_t* path, uint8_t* pattern, size_t patternSize,
                           uint8_t* folder, size_t folderSize) {
    const int unitSize = ArchiveCodeUnitSize(record->codePage);
    // All ones in split means that no separator was seen; 0 could not serve, as a path may begin
    // with one.
    uint64_t length = 0, split = ~0ull;
    for (;;) {
        const uint32_t unit = UnitAt(record, path + length);
        if (unit == 0) break;
        if (IsSeparator(unit) || unit == ':') split = length;
        length += static_cast<uint64_t>(ArchiveCharBytes(record->codePage, path + length));
    }
    const uint64_t folderBytes = split == ~0ull ? 0 : split;
    const uint64_t patternStart = split == ~0ull ? 0 : split + static_cast<uint64_t>(unitSize);
    const uint64_t patternBytes = length - patternStart;
    // Parts that do not fit their buffers make the search fail.
    if (folderBytes + static_cast<uint64_t>(unitSize) > folderSize ||
        patternBytes + static_cast<uint64_t>(unitSize) > patternSize)
        return -1;
    std::memcpy(folder, path, static_cast<size_t>(folderBytes));
    std::memset(folder + folderBytes, 0, static_cast<size_t>(unitSize));
    std::memcpy(pattern, path + patternStart, static_cast<size_t>(patternBytes));
    std::memset(pattern + patternBytes, 0, static_cast<size_t>(unitSize));
    return 0;
}

// Gives 0 for a match and -1 otherwise. Bytes are compared exactly, so ignoring case depends on
// both name and pattern being upper-cased beforehand, as the search functions do.
int MatchArchiveWildcard(const ArchiveRecord* record, const uint8_t* name, const uint8_t* pattern) {
    const int codePage = record->codePage;
    const uint64_t unitSize = static_cast<uint64_t>(ArchiveCodeUnitSize(codePage));
    uint64_t n = 0, p = 0;
    for (;;) {
        uint32_t pu = UnitAt(record, pattern + p);
        if (pu == '*') {
            while (UnitAt(record, pattern + p) == '*') p += unitSize;
            pu = UnitAt(record, pattern + p);
            // A star at the end of the pattern takes whatever is left of the name, even nothing.
            if (pu == 0) return 0;
            if (pu != '?') {
                // Jump to the first occurrence of the next pattern character;
                // no backtracking after that.
                const uint64_t pb = static_cast<uint64_t>(ArchiveCharBytes(codePage, pattern + p));
                for (;;) {
                    if (UnitAt(record, name + n) == 0) return -1;
                    const uint64_t nb = static_cast<uint64_t>(ArchiveCharBytes(codePage, name + n));
                    // Stops without consuming the character; the ordinary comparison below then
                    // takes it from both sides. For "*.TXT" and "A.TXT" the star skips "A" and the
                    // rest is compared from the dot.
                    if (nb == pb && std::memcmp(name + n, pattern + p, static_cast<size_t>(pb)) == 0) break;
                    n += nb;
                }
            }
            continue;
        }
        const uint32_t nu = UnitAt(record, name + n);
        // Both must end together, so a pattern without a trailing star has to cover the whole
        // name.
        if (pu == 0) return nu == 0 ? 0 : -1;
        if (nu == 0) return -1;
        const uint64_t nb = static_cast<uint64_t>(ArchiveCharBytes(codePage, name + n));
        const uint64_t pb = static_cast<uint64_t>(ArchiveCharBytes(codePage, pattern + p));
        // A question mark stands for one whole character, however many bytes it has; n and p then
        // move by their own widths.
        if (pu != '?' && (nb != pb || std::memcmp(name + n, pattern + p, static_cast<size_t>(nb)) != 0)) return -1;
        n += nb;
        p += pb;
    }
}

// Continues from search->position and gives 0 with the next match or -1 when none is left. The out
// pointer may be null to step on without a result.
int FindNextInArchive(ArchiveSearchRecord* search, ArchiveSearchResult* out) {
    ArchiveRecord* record = search->archive;
    WaitArchiveLoaded(record);
    PutAsciiName(record->codePage, ".", search->dotName);
    PutAsciiName(record->codePage, "..", search->dotDotName);
    const ArchiveDirectoryEntry directory = GetArchiveDirectoryEntry(record, search->folder);
    // Behind the real entries come the virtual "." and "..", the latter left out at the root. A
    // folder with 5 entries thus has 7 candidates, and the root with 5 has 6.
    const uint64_t candidates = directory.entryCount + (search->folder == 0 ? 1 : 2);
    for (uint64_t i = search->position; i < candidates; ++i) {
        ArchiveSearchResult result{};
        const uint8_t* upper;
        if (i < directory.entryCount) {
            const ArchiveFileEntry entry =
                GetArchiveFileEntry(record, directory.firstEntry + i * ArchiveFileEntrySize);
            // Matching uses the upper-cased name, while the caller gets the name as it was
            // written.
            upper = GetArchiveUpperName(record, entry.nameOffset);
            result.name = GetArchiveWrittenName(record, entry.nameOffset);
            result.folder = (entry.attributes & ArchiveAttributeFolder) ? 1 : 0;
            result.size = result.folder ? 0 : entry.size;
            result.creationTime = entry.creationTime;
            result.lastWriteTime = entry.lastWriteTime;
        } else {
            upper = i == directory.entryCount ? search->dotName : search->dotDotName;
            // Points into the search record itself, so this name is valid only until
            // CloseArchiveSearch.
            result.name = upper;
            result.folder = 1;
        }
        if (MatchArchiveWildcard(record, upper, search->pattern) != 0) continue;
        // Stored before returning, so the next call starts behind this match and does not report
        // it twice.
        search->position = i + 1;
        if (out) *out = result;
        return 0;
    }
    // Keeps later calls at the end without matching the whole folder again.
    search->position = candidates;
    return -1;
}

// Starts a search and delivers its first match. Null stands for every failure alike: a path too
// long, no memory, an unknown folder or no match. A returned record belongs to the caller and goes
// to CloseArchiveSearch.
ArchiveSearchRecord* FindFirstInArchive(ArchiveRecord* record, const uint8_t* patternPath, ArchiveSearchResult* out) {
    WaitArchiveLoaded(record);
    uint8_t folder[ArchiveSearchPatternBytes];
    uint8_t pattern[ArchiveSearchPatternBytes];
    if (SplitArchiveSearchPath(record, patternPath, pattern, sizeof pattern, folder, sizeof folder) != 0) return nullptr;
    auto* search = static_cast<ArchiveSearchRecord*>(ArchiveAlloc(sizeof(ArchiveSearchRecord)));
    if (search == nullptr) return nullptr;
    std::memset(search, 0, sizeof *search);
    search->archive = record;
    uint64_t patternBytes = 0;
    const int unitSize = ArchiveCodeUnitSize(record->codePage);
    while (UnitAt(record, pattern + patternBytes) != 0) patternBytes += static_cast<uint64_t>(unitSize);
    UpperText(record, pattern, patternBytes, search->pattern, sizeof search->pattern);
    // The folder is kept in the search record, so changing the archive's current folder later does
    // not affect a running search.
    search->folder = record->currentFolder;
    if (UnitAt(record, folder) != 0) {
        uint8_t upperFolder[ArchiveSearchPatternBytes];
        uint64_t folderBytes = 0;
        while (UnitAt(record, folder + folderBytes) != 0) folderBytes += static_cast<uint64_t>(unitSize);
        UpperText(record, folder, folderBytes, upperFolder, sizeof upperFolder);
        const uint64_t saved = record->currentFolder;
        const int changed = ChangeArchiveDirectory(record, upperFolder, 1, nullptr);
        search->folder = record->currentFolder;
        // Entering the folder was only a way to resolve its offset; the archive's own current
        // folder must come out unchanged, whether or not that worked.
        record->currentFolder = saved;
        if (changed != 0) {
            ArchiveFree(search);
            return nullptr;
        }
    }
    if (FindNextInArchive(search, out) != 0) {
        ArchiveFree(search);
        return nullptr;
    }
    return search;
}

void CloseArchiveSearch(ArchiveSearchRecord* search) { ArchiveFree(search); }

}  // namespace VoDov
