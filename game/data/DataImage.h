// The data image: a game data file read whole into memory, the bounded field
// readers that walk it, the common 10-byte header, the scrambler and the body
// check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A read position over bytes held elsewhere. Every read checks the bytes that
// remain; a read that would pass the end reads nothing, raises `overrun` and
// returns false, so a chain of reads joined with && stops at the first one.
class DataReader {
public:
    DataReader() = default;
    DataReader(const uint8_t* data, size_t size, size_t position = 0) : data_(data), size_(size), pos_(position) {}

    bool ReadByte(uint8_t& v);
    bool ReadSByte(int8_t& v);
    bool ReadInt16(int16_t& v);
    bool ReadInt32(int32_t& v);
    bool ReadUInt32(uint32_t& v);
    bool PeekInt32(int32_t& v) const;
    bool Skip(size_t n);
    // int32 n, then n bytes; the list becomes exactly those bytes.
    bool ReadByteList(std::vector<uint8_t>& list);
    // int32 n (counting the NUL), then n bytes; the text before the first NUL,
    // converted from the data character set's code page unless utf8.
    bool ReadDataString(std::string& text);
    // One unsigned byte n (counting the NUL), then n bytes, never converted.
    bool ReadShortText(std::string& text);
    // True when count items of at least itemBytes bytes each can still follow.
    bool CanHold(int64_t count, size_t itemBytes) const;
    bool Fail() {
        overrun = true;
        return false;
    }

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Data() const { return data_; }

    bool utf8 = true;      // strings are taken as they stand
    bool overrun = false;  // a read would have passed the end

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

// Reads the whole file through the library's file layer (archives included).
// False when the file cannot be opened or read.
bool LoadDataImage(const std::string& path, std::vector<uint8_t>& image);
// Asked between the pieces of a read and during the decode of an archived
// file: true stops it, and the read fails.
// Set only around a read whose caller treats that failure as "not read"
// (the start-up's basic data, where a quit may arrive during a large file).
extern bool (*DataReadStopHook)();

// Test seam: the widest vector unit the scrambling passes may use, in bits:
// 512 (the default: AVX-512 where the processor has it, else AVX2), 256
// (AVX2 at most) or 0 (plain code), so that every path can be checked on one
// machine.
extern int ScrambleWidestVector;

// Scrambles or unscrambles bytes start .. end - 1 of buffer with the given
// seeds (all-zero seeds: nothing happens): for seed k (at most three, in
// order) with stride 1, 2 or 5, srand(seed) of the C runtime generator, then
// each visited byte is XORed with (rand() >> 12) & 0xFF. The same call
// restores the body; it leaves the generator where the passes end. checkMode < 0 stores the plain body
// sum in checkByte first; checkMode > 0 with no seeds compares the body sum
// with checkByte and, on a mismatch, renames fileName to fileName + ".broken"
// (then ".brokenx" ...), shows the message and ends the program with code 1.
void DescrambleDataFile(uint8_t* buffer, size_t bufferSize, size_t start, size_t end, int seedCount,
                        const uint8_t* seeds, int checkMode, uint8_t& checkByte, const std::string& fileName);

// Byte sum modulo 256 of buffer[start .. end - 1].
uint8_t DataBodySum(const uint8_t* buffer, size_t start, size_t end);

// Renames a file that failed its body check, tells the player and ends the
// program with exit code 1.
[[noreturn]] void ReportBrokenDataFile(const std::string& fileName);
// Test and fuzz programs take the failed check here in place of the rename,
// the message and the end; the hook leaves by an exception (when it returns,
// the program ends as above).
extern void (*BrokenDataFileHook)(const std::string& fileName);

// The common 10-byte header of Game.dat, the databases, the tilesets and the
// common events.
struct DataFileHeader {
    uint8_t seeds[3] = {0, 0, 0};
    uint8_t checkByte = 0;
    bool HasSeeds() const { return seeds[0] != 0 || seeds[1] != 0 || seeds[2] != 0; }
};

// Reads the common header of image (steps H1 to H4): unscrambles the body when
// the header says so, skips the key block of the protected variant and leaves
// the reader at the body with its utf8 flag from byte utf8Byte. False when the
// image is too short.
bool OpenCommonHeader(std::vector<uint8_t>& image, char typeLetter, size_t utf8Byte, DataFileHeader& header,
                      DataReader& reader);

// The body check of a file with seed bytes: the sum of bytes start .. end - 1
// must equal the header's check byte, else the file is renamed and the
// program ends with code 1.
void CheckDataBody(std::vector<uint8_t>& image, size_t start, size_t end, const DataFileHeader& header,
                   const std::string& fileName);

// printf-style "%s" and "%d" filling for the message texts.
std::string FormatDataMessage(const char* format, const std::string& arg);
