// Unpacking a downloaded zip archive below the game folder. The archive is
// outside input: every entry name must pass the game's path rule, links and
// special files are refused, and the entry count and the unpacked size are
// capped. The entries are first unpacked into a new hidden folder of the base
// folder and moved into place only when all of them succeeded, so a refused
// archive leaves nothing behind. The move itself is journaled: an update
// killed half way is finished or taken back whole by the next start or the
// next update, so the folder holds either the old files or the new ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZipLimits {
    int32_t maxEntries;
    int64_t maxInflatedBytes;
};

// Unpacks the archive held in memory into relativeFolder (empty: the base
// folder itself) beneath baseFolder. On failure returns false and names the
// entry that failed in failedEntry (empty when the archive itself is broken).
bool ExtractZipToFolder(const void* archive, size_t archiveBytes, const std::string& baseFolder,
                        const std::string& relativeFolder, std::string& failedEntry, const ZipLimits& limits);

// A staging folder whose journal could not be read, or whose leftovers could
// not be removed, kept under another name:
// its name and the new one (empty when the rename failed).
struct SetAsideUnpack {
    std::string name;
    std::string aside;
};

// Finishes or takes back the unpacks that a killed process left half done
// in baseFolder, and removes their staging folders. ExtractZipToFolder does
// this first; the game start does it before it reads any data. A folder set
// aside is told in the error log at once, or, with setAside given, added
// there for the caller to tell with NoteSetAsideUnpack once the log is open.
void FinishInterruptedUnpacks(const std::string& baseFolder, std::vector<SetAsideUnpack>* setAside = nullptr);

// Tells the error log, in the current message language, that a staging
// folder was set aside and where its contents are.
void NoteSetAsideUnpack(const SetAsideUnpack& folder);

// Test seam: called after each entry is unpacked, counted from 1.
void SetUnpackStepHook(void (*afterEntry)(int entry));
