// The save buffer: the in-memory image of a save file, through which every
// section writer and reader of every floor works. A save is written in two
// passes over the same writers: a counting pass that only measures, then the
// writing pass into a block of exactly that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The format version this program writes.
inline constexpr int16_t kSaveFormatVersion = 138;
// Texts longer than this are cut when written.
inline constexpr size_t kSaveTextLimit = 32000;

struct SaveBuffer {
    std::vector<uint8_t> bytes;  // written bytes, or the save file being read
    size_t position = 0;         // read / write position
    bool overrun = false;        // a bounds-checked read would have passed the end
    bool counting = false;       // counting pass: writers only advance the position
    bool utf8 = true;            // the save's texts are UTF-8 (else in the data code page)
    // Format version of the save being read (any signed 16-bit value; 0 and
    // below are old formats); kSaveFormatVersion while one is written, and in
    // a buffer that holds sections written by this run.
    int16_t version = kSaveFormatVersion;
    uint32_t lastFieldWidth = 0;   // width of the last field read or written
    bool databaseSection = false;  // the variable-database types are being written or read

    void WriteBytes(const void* data, size_t n);
    // Fields are written inline in the counting pass and while the writing
    // pass has its bytes in place (the counting pass sized the buffer): most
    // fields are int32.
    void WriteByte(uint8_t v) { WriteLittleEndian<1>(v); }
    void WriteInt16(int16_t v) { WriteLittleEndian<2>(static_cast<uint16_t>(v)); }
    void WriteInt32(int32_t v) { WriteLittleEndian<4>(static_cast<uint32_t>(v)); }
    // n int32 fields in a row: the same bytes, position and field width as n
    // WriteInt32 calls, in one step where the bytes are in place.
    void WriteInt32s(const int32_t* values, size_t n);
    // int16 or int32 length counting the NUL, the UTF-8 bytes, the NUL; a text
    // over kSaveTextLimit bytes is cut first (CutSaveText).
    void WriteShortString(const std::string& text);
    void WriteLongString(const std::string& text);

    // Each read first tests that its bytes lie inside the buffer; when they do
    // not, it raises the overrun flag and returns false.
    bool ReadByte(uint8_t& value);
    bool ReadInt16(int16_t& value);
    bool ReadInt32(int32_t& value);
    // The next int32 without moving past it; false (no overrun) when fewer
    // than 4 bytes remain.
    bool PeekInt32(int32_t& value) const;
    // n bytes into out; the overrun flag and false when they are not there.
    bool ReadBytes(void* out, size_t n);
    // A string whose length (int16 or int32) counts its NUL: the bytes before
    // the first NUL, converted to UTF-8 when the save's texts are in the data
    // code page (code blocks untouched), and, when messageText is set and the
    // save predates version 125, with the older code marks upgraded. A
    // negative length or one past the end raises the overrun flag.
    bool ReadShortString(std::string& text, bool messageText);
    bool ReadLongString(std::string& text, bool messageText);
    // True when count entries of at least entryBytes bytes each can still
    // follow; otherwise the overrun flag is raised (a count from the file is
    // checked before anything is sized by it).
    bool CountFits(int64_t count, size_t entryBytes);

    size_t Remaining() const { return position < bytes.size() ? bytes.size() - position : 0; }

private:
    // One field of N bytes, lowest first: only the position moves in the
    // counting pass; in place where the buffer holds the bytes, else through
    // WriteBytes, which grows it.
    template <int N>
    void WriteLittleEndian(uint32_t v) {
        if (counting) {
            position += N;
            lastFieldWidth = N;
            return;
        }
        uint8_t b[N];
        for (int i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        if (position <= bytes.size() && bytes.size() - position >= N) {
            std::memcpy(bytes.data() + position, b, N);
            position += N;
            lastFieldWidth = N;
            return;
        }
        WriteBytes(b, N);
    }
    // The first `length` bytes of the text and a NUL, as one field.
    void WriteTextAndNul(const std::string& text, size_t length);
    bool TakeString(int64_t length, std::string& text, bool messageText);
};

// The first `limit` bytes of text or less, ending before a UTF-8 character
// or a code block that the limit would split.
std::string CutSaveText(const std::string& text, size_t limit = kSaveTextLimit);
// The length of that cut (the text's own length when it fits).
size_t CutSaveTextLength(const std::string& text, size_t limit = kSaveTextLimit);
// How much of a text a read gives back when a save holds its first `written`
// bytes: those, or less when a zero byte among them ends it.
size_t ReadBackLength(const std::string& text, size_t written);
// Ends the text there (a shortened text takes a block of its own size).
void KeepAsRead(std::string& text, size_t written);
