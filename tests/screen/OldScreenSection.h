// Screen-state sections of any format, built field by field as older
// writers laid them out; shared by the screen and save tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screen_section {

// Builds sections of any format field by field, as older writers laid them out.
class SectionWriter {
public:
    // A field without a `from` is in every format (versions 0 and below too).
    static constexpr int kAlways = -32768;
    explicit SectionWriter(int version) : v_(version) {}
    SectionWriter& I32(int32_t x, int from = kAlways) { return Put(&x, 4, from); }
    SectionWriter& I16(int16_t x, int from = kAlways) { return Put(&x, 2, from); }
    SectionWriter& U8(uint8_t x, int from = kAlways) { return Put(&x, 1, from); }
    SectionWriter& Str16(const std::string& s, int from = kAlways) {
        if (v_ < from) return *this;
        I16(static_cast<int16_t>(s.size() + 1));
        return Put(s.c_str(), s.size() + 1, kAlways);
    }
    SectionWriter& Str32(const std::string& s, int from = kAlways) {
        if (v_ < from) return *this;
        I32(static_cast<int32_t>(s.size() + 1));
        return Put(s.c_str(), s.size() + 1, kAlways);
    }
    std::vector<uint8_t> bytes;

private:
    SectionWriter& Put(const void* p, size_t n, int from) {
        if (v_ >= from) bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    int v_;
};

inline const std::string kOldMark("\x01\x05", 2);  // edge on, in the old two-byte form

// A section of format v with recognisable values: field n of the prefix is
// 1000 + n, texts name themselves.
inline std::vector<uint8_t> OldSection(int v) {
    SectionWriter w(v);
    w.U8(1).U8(2).I32(1002).I32(1003).I32(1004).I32(1005).I32(0x3F800000).I32(1);
    for (int i = 0; i < 9; ++i) w.I32(1010 + i);  // systemValue0 .. systemValue7
    for (int i = 0; i < 9; ++i) w.I16(static_cast<int16_t>(i - 4));  // tones
    w.I16(3).I16(9).I16(255).I16(0).I16(510).I16(5).I16(60);
    for (int i = 0; i < 9; ++i) w.I32(1100 + i);  // text size, far view, fog
    w.U8(1).I16(7).I32(20).I32(6).I16(320).I16(137).I16(150).I16(400).I32(90).I32(500).I32(2).U8(0);
    if (v <= 96) w.I32(-777);  // the word older formats kept here
    w.I32(1200).I32(1201, 98).I32(1202, 98);
    w.I32(-5, 100).I32(30, 100).U8(1, 100);
    w.I32(2, 100).Str32("Alice", 100).Str32("Bob", 100);
    w.I32(3, 100).I32(7, 100).I32(8, 100).I32(9, 100);
    for (int i = 0; i < 5; ++i) w.I32(1300 + i, 100);
    for (int i = 0; i < 6; ++i) w.I32(1400 + i, 101);
    w.I16(4, 102).Str16("str1", 103).Str16("str2", 103).I32(1500, 104);
    w.I32(80, 106).I32(70, 106).I32(60, 106);
    w.Str16("bgm.ogg", 108).I32(90, 108).I32(110, 108).I32(0, 108);
    w.Str16("bgs.ogg", 108).I32(91, 108).I32(111, 108).I32(1, 108);
    w.Str16("sky" + kOldMark, 109).Str16("fog" + kOldMark, 109).U8(1, 109).U8(0, 110);
    w.Str16("saved1", 119).Str16("saved3", 119).Str16("saved2", 119);
    w.I32(1600, 121).I32(1601, 122).I32(1602, 124).I32(1603, 126).I32(1604, 128);
    w.I32(1605, 129).I32(1606, 129).I32(1607, 130).I32(1608, 131);
    for (int i = 0; i < 4; ++i) w.I32(1610 + i, 132);
    w.U8(0, 134).U8(0, 136);
    w.I32(0, 137).I32(1, 137).I32(1, 137).I32(0, 137);
    for (int i = 0; i < 24; ++i) w.I32(i < 3 ? 10 * (i + 1) : 1700 + i, 137);
    w.I32(1800, 138).I32(1801, 138).I32(1802, 138).I32(1, 138).Str32("extra", 138);
    w.I32(2, 138).Str32("FaceA", 138).Str32("FaceB", 138);
    return w.bytes;
}

}  // namespace screen_section
