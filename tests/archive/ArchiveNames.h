// Names in an archive's own code page for the archive fuzz targets: one, two
// (1200, 1201) or four bytes (32766, 32767) a code unit, ended by a zero unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Source/Library/Main/DxArchive_.h"

namespace archivenames {

class Name {
public:
    explicit Name(int codePage)
        : unit_(static_cast<size_t>(VoDov::ArchiveCodeUnitSize(codePage))),
          bigEndian_(codePage == 1201 || codePage == 32767) {
        if (unit_ == 0 || unit_ > 4) unit_ = 1;
    }
    // An ASCII text, one unit a character.
    Name& Add(const char* text) {
        for (; *text != '\0'; ++text) AddUnit(static_cast<uint8_t>(*text));
        return *this;
    }
    // Raw bytes as they stand, cut to whole units.
    Name& AddBytes(const uint8_t* bytes, size_t count) {
        bytes_.insert(bytes_.end(), bytes, bytes + count - count % unit_);
        return *this;
    }
    // Units of another name up to its zero unit, at most limit units.
    Name& AddName(const uint8_t* name, size_t limit) {
        for (size_t i = 0; i < limit; ++i, name += unit_) {
            bool zero = true;
            for (size_t k = 0; k < unit_; ++k) zero = zero && name[k] == 0;
            if (zero) break;
            bytes_.insert(bytes_.end(), name, name + unit_);
        }
        return *this;
    }
    // The bytes with their zero unit (and a margin of zeros past it).
    const uint8_t* Terminated() {
        terminated_ = bytes_;
        terminated_.resize(terminated_.size() + 8, 0);
        return terminated_.data();
    }
    bool Empty() const { return bytes_.empty(); }
    bool IsDot() const { return bytes_.size() == unit_ && IsDotAt(0); }
    bool IsDotDot() const { return bytes_.size() == 2 * unit_ && IsDotAt(0) && IsDotAt(unit_); }

private:
    bool IsDotAt(size_t at) const { return bytes_[bigEndian_ ? at + unit_ - 1 : at] == '.'; }
    void AddUnit(uint32_t value) {
        for (size_t k = 0; k < unit_; ++k)
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * (bigEndian_ ? unit_ - 1 - k : k))));
    }
    size_t unit_;
    bool bigEndian_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> terminated_;
};

// Walks every folder below folder (depth-first, at most depth 6 and budget
// entries), reading each file whole through a stream and seeking in it.
inline void WalkAndRead(VoDov::ArchiveRecord* archive, const Name& folder, int depth, int* budget) {
    using namespace VoDov;
    if (depth > 6) return;
    Name pattern = folder;
    if (!folder.Empty()) pattern.Add("\\");
    pattern.Add("*");
    ArchiveSearchResult result;
    ArchiveSearchRecord* search = FindFirstInArchive(archive, pattern.Terminated(), &result);
    if (search == nullptr) return;
    std::vector<std::pair<Name, int>> entries;
    do {
        Name name(archive->codePage);
        name.AddName(result.name, 64);
        if (!name.IsDot() && !name.IsDotDot() && !name.Empty()) entries.emplace_back(name, result.folder);
    } while (--*budget > 0 && FindNextInArchive(search, &result) == 0);
    CloseArchiveSearch(search);
    for (auto& [name, isFolder] : entries) {
        Name path = folder;
        if (!folder.Empty()) path.Add("\\");
        path.AddName(name.Terminated(), 64);
        if (isFolder) {
            WalkAndRead(archive, path, depth + 1, budget);
            continue;
        }
        ArchiveStreamRecord stream;
        if (OpenArchivedFileStream(&stream, archive, path.Terminated(), 0) != 0) continue;
        uint8_t buffer[4096];
        while (ReadArchiveStream(&stream, buffer, sizeof buffer) > 0) {}
        SeekArchiveStream(&stream, -3, 2);
        ReadArchiveStream(&stream, buffer, 7);
        CloseArchiveStream(&stream);
    }
}

}  // namespace archivenames
