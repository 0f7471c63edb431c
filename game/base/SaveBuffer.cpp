/*
 * Turns fields into little-endian bytes in a vector and reads them back, with one position shared
 * by writers and readers. Texts go out behind a length, cut at a whole character or code block,
 * and come back through TakeString, which converts them by the utf8 and version members, so both
 * must be set before the first string is read. The checked reads raise overrun on failure and
 * nothing here lowers it, so a caller can test it once after a series of reads.
 */
#include "game/base/SaveBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/CodedText.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"

DX_NO_COVERAGE void SaveBuffer::WriteBytes(const void* data, size_t n) {
    if (!counting) {
        // Grows the vector only when the write passes its end, so rewriting bytes inside it keeps
        // what follows them.
        if (bytes.size() < position + n) bytes.resize(position + n);
        if (n > 0) std::memcpy(bytes.data() + position, data, n);
    }
    position += n;
    lastFieldWidth = static_cast<uint32_t>(n);
}

DX_NO_COVERAGE void SaveBuffer::WriteInt32s(const int32_t* values, size_t n) {
    // Returning before lastFieldWidth is touched matches what zero WriteInt32 calls would do.
    if (n == 0) return;
    if (counting) {
        position += 4 * n;
        lastFieldWidth = 4;
        return;
    }
    // Dividing the room by 4 instead of multiplying n keeps the test from wrapping for a huge n.
    // With 10 bytes left, 10 / 4 = 2 fields fit, so n = 3 goes to the loop at the end, which grows
    // the buffer.
    if (position <= bytes.size() && (bytes.size() - position) / 4 >= n) {
        uint8_t* p = bytes.data() + position;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, values, 4 * n);
        } else {
            for (size_t i = 0; i < n; ++i, p += 4) {
                const uint32_t v = static_cast<uint32_t>(values[i]);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
                p[2] = static_cast<uint8_t>(v >> 16);
                p[3] = static_cast<uint8_t>(v >> 24);
            }
        }
        position += 4 * n;
        lastFieldWidth = 4;
        return;
    }
    for (size_t i = 0; i < n; ++i) WriteInt32(values[i]);
}

std::string CutSaveText(const std::string& text, size_t limit) {
    return text.substr(0, CutSaveTextLength(text, limit));
}

size_t CutSaveTextLength(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    // Walk whole units (a code block or one UTF-8 character) while they fit.
    size_t p = 0;
    // A unit that would pass the limit is left out whole: with limit 32000, a three-byte character
    // at 31999 would end at 32002, so the result is 31999. A stray continuation byte counts as a
    // unit of one byte.
    while (p < text.size()) {
        size_t unit = CodeBlockSizeAt(text, p);
        if (unit == 0) {
            const uint8_t c = static_cast<uint8_t>(text[p]);
            unit = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        }
        if (p + unit > limit) break;
        p += unit;
    }
    return p;
}

size_t ReadBackLength(const std::string& text, size_t written) {
    const size_t n = std::min(written, text.size());
    const void* zero = std::memchr(text.data(), 0, n);
    return zero == nullptr ? n : static_cast<size_t>(static_cast<const char*>(zero) - text.data());
}

void KeepAsRead(std::string& text, size_t written) {
    const size_t n = ReadBackLength(text, written);
    if (n < text.size()) text = text.substr(0, n);
}

void SaveBuffer::WriteShortString(const std::string& text) {
    const size_t length = CutSaveTextLength(text);
    // The cut makes the prefix fit: at most 32000 + 1 = 32001, below the int16 maximum of 32767.
    WriteInt16(static_cast<int16_t>(length + 1));
    WriteTextAndNul(text, length);
}

void SaveBuffer::WriteLongString(const std::string& text) {
    const size_t length = CutSaveTextLength(text);
    WriteInt32(static_cast<int32_t>(length + 1));
    WriteTextAndNul(text, length);
}

void SaveBuffer::WriteTextAndNul(const std::string& text, size_t length) {
    if (length == text.size()) {
        WriteBytes(text.c_str(), length + 1);
        return;
    }
    // After a cut the next byte is still text, so the NUL is written on its own. WriteByte sets
    // lastFieldWidth to 1, which is why the whole field's width is put back afterwards.
    WriteBytes(text.data(), length);
    WriteByte(0);
    lastFieldWidth = static_cast<uint32_t>(length + 1);
}

bool SaveBuffer::ReadByte(uint8_t& value) {
    if (position >= bytes.size()) {
        overrun = true;
        return false;
    }
    value = bytes[position++];
    lastFieldWidth = 1;
    return true;
}

bool SaveBuffer::ReadInt32(int32_t& value) {
    if (Remaining() < 4) {
        overrun = true;
        return false;
    }
    const uint8_t* p = bytes.data() + position;
    value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    position += 4;
    lastFieldWidth = 4;
    return true;
}

bool SaveBuffer::ReadInt16(int16_t& value) {
    uint8_t b[2];
    if (!ReadBytes(b, 2)) return false;
    value = static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
    return true;
}

bool SaveBuffer::PeekInt32(int32_t& value) const {
    if (Remaining() < 4) return false;
    const uint8_t* p = bytes.data() + position;
    value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return true;
}

bool SaveBuffer::ReadBytes(void* out, size_t n) {
    if (Remaining() < n) {
        overrun = true;
        return false;
    }
    if (n > 0) std::memcpy(out, bytes.data() + position, n);
    position += n;
    lastFieldWidth = static_cast<uint32_t>(n);
    return true;
}

bool SaveBuffer::TakeString(int64_t length, std::string& text, bool messageText) {
    if (length < 0 || static_cast<uint64_t>(length) > Remaining()) {
        overrun = true;
        return false;
    }
    const char* p = reinterpret_cast<const char*>(bytes.data() + position);
    const size_t n = static_cast<size_t>(length);
    const void* nul = std::memchr(p, 0, n);
    std::string raw(p, nul != nullptr ? static_cast<const char*>(nul) - p : n);
    // Moves by the stored length even when a NUL came earlier: for length 6 and the bytes "ab",
    // NUL, "xyz" the text is "ab", yet the next field is read 6 bytes on.
    position += n;
    lastFieldWidth = static_cast<uint32_t>(n);
    text = utf8 ? std::move(raw) : CodePageToUtf8KeepingCodes(raw, DataLocaleName());
    if (messageText && version < 125) text = UpgradeTextCodes(std::move(text));
    return true;
}

bool SaveBuffer::ReadShortString(std::string& text, bool messageText) {
    int16_t n;
    // The && keeps TakeString from seeing n when ReadInt16 failed and left it unset.
    return ReadInt16(n) && TakeString(n, text, messageText);
}

bool SaveBuffer::ReadLongString(std::string& text, bool messageText) {
    int32_t n;
    return ReadInt32(n) && TakeString(n, text, messageText);
}

bool SaveBuffer::CountFits(int64_t count, size_t entryBytes) {
    // A negative count is refused before the cast would turn it into a huge one. With 100 bytes
    // left, 25 entries of 4 bytes pass and 26 do not.
    if (count < 0 || static_cast<uint64_t>(count) * entryBytes > Remaining()) {
        overrun = true;
        return false;
    }
    return true;
}
