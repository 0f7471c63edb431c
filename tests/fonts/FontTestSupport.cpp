/*
 * Gives the font tests FreeType faces to measure against, and font files patched from DejaVu Sans.
 * Faces are opened through one process-wide FreeType library and go back through the closing call.
 * A patched font is read whole into memory, its tables are located through the sfnt directory, and
 * bytes are overwritten in place. Because no replacement changes a length, every table offset in
 * the file stays valid.
 */
#include "FontTestSupport.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fonttest {

namespace {

// The static's initialiser runs once, on the first call, and later calls share its result. It is
// not freed here, so faces can be closed at any time up to exit.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        FT_Init_FreeType(&l);
        return l;
    }();
    return library;
}

// Sfnt numbers are big-endian: bytes 00 01 00 2C read as 65580. The casts come before the larger
// shifts so that a high first byte does not land in the sign bit of an int.
uint32_t Read32(const std::vector<uint8_t>& f, size_t at) {
    return static_cast<uint32_t>(f[at]) << 24 | static_cast<uint32_t>(f[at + 1]) << 16 | f[at + 2] << 8 | f[at + 3];
}

void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

// Offset and length of a table of an sfnt file.
bool FindTable(const std::vector<uint8_t>& f, const char* tag, size_t* offset, size_t* length) {
    const unsigned count = static_cast<unsigned>(f[4] << 8 | f[5]);
    for (unsigned i = 0; i < count; ++i) {
        // The directory follows a 12-byte header in 16-byte records: tag, checksum, offset,
        // length. Record 2 starts at byte 44, so its offset is at 52 and its length at 56.
        const size_t record = 12 + 16 * static_cast<size_t>(i);
        if (std::memcmp(&f[record], tag, 4) == 0) {
            *offset = Read32(f, record + 8);
            *length = Read32(f, record + 12);
            // A table reaching past the end of the file counts as not found, which lets callers
            // index inside the range unchecked.
            return *offset + *length <= f.size();
        }
    }
    return false;
}

// Overwrites in place within [from, to), so b must be exactly as long as a.
void ReplaceAll(std::vector<uint8_t>& f, size_t from, size_t to, const std::vector<uint8_t>& a,
                const std::vector<uint8_t>& b) {
    for (size_t i = from; i + a.size() <= to; ++i)
        if (std::equal(a.begin(), a.end(), f.begin() + static_cast<ptrdiff_t>(i)))
            std::copy(b.begin(), b.end(), f.begin() + static_cast<ptrdiff_t>(i));
}

// Each ASCII byte gets a zero byte before it: "De" becomes 00 44 00 65.
std::vector<uint8_t> Utf16Be(const char* ascii) {
    std::vector<uint8_t> out;
    for (const char* p = ascii; *p; ++p) {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

}  // namespace

FT_Face OpenFace(const char* path, const char* family) {
    for (FT_Long index = 0; index < 64; ++index) {
        FT_Face face = nullptr;
        if (FT_New_Face(Library(), path, index, &face) != 0) return nullptr;
        if (family == nullptr || (face->family_name != nullptr && std::strcmp(face->family_name, family) == 0 &&
                                  face->style_name != nullptr && std::strcmp(face->style_name, "Regular") == 0))
            return face;
        // Read before the face is freed, since the count lives in it.
        const FT_Long faces = face->num_faces;
        FT_Done_Face(face);
        if (index + 1 >= faces) break;
    }
    return nullptr;
}

void CloseFace(FT_Face face) {
    if (face != nullptr) FT_Done_Face(face);
}

std::string MakeRenamedDejaVu(const char* family, bool hugeBox) {
    std::ifstream in(DejaVuSans, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t offset = 0, length = 0;
    // The size test must come first, as the table search reads the header. A font file that could
    // not be opened gives zero bytes and ends here too.
    if (f.size() < 12 || std::strlen(family) != 11 || !FindTable(f, "name", &offset, &length)) return "";
    const std::vector<uint8_t> from(reinterpret_cast<const uint8_t*>("DejaVu Sans"),
                                    reinterpret_cast<const uint8_t*>("DejaVu Sans") + 11);
    const std::vector<uint8_t> to(reinterpret_cast<const uint8_t*>(family), reinterpret_cast<const uint8_t*>(family) + 11);
    ReplaceAll(f, offset, offset + length, from, to);
    // A name table can hold the same name in single-byte and in UTF-16 records, so both spellings
    // are replaced.
    ReplaceAll(f, offset, offset + length, Utf16Be("DejaVu Sans"), Utf16Be(family));
    if (hugeBox) {
        if (!FindTable(f, "head", &offset, &length) || length < 44) return "";
        Put16(f, offset + 18, 16);     // unitsPerEm
        Put16(f, offset + 36, 0);      // xMin
        Put16(f, offset + 40, 20000);  // xMax
        if (!FindTable(f, "OS/2", &offset, &length) || length < 78) return "";
        // 13 + 3 equals the em of 16, so a cell height of 16 makes one font unit one pixel.
        Put16(f, offset + 74, 13);  // usWinAscent
        Put16(f, offset + 76, 3);   // usWinDescent
    }
    std::string name = std::string(family) + ".ttf";
    for (char& c : name)
        if (c == ' ') c = '_';
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return out ? name : "";
}

}  // namespace fonttest
