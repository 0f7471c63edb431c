#include "game/data/DataImage.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Platform/Crt.h"
#include "Source/Platform/File.h"
#include "game/data/DataSettings.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

bool DataReader::ReadByte(uint8_t& v) {
    if (Remaining() < 1) return Fail();
    v = data_[pos_++];
    return true;
}

bool DataReader::ReadSByte(int8_t& v) {
    uint8_t b;
    if (!ReadByte(b)) return false;
    v = static_cast<int8_t>(b);
    return true;
}

bool DataReader::ReadInt16(int16_t& v) {
    if (Remaining() < 2) return Fail();
    v = static_cast<int16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
}

bool DataReader::ReadUInt32(uint32_t& v) {
    if (Remaining() < 4) return Fail();
    v = static_cast<uint32_t>(data_[pos_]) | static_cast<uint32_t>(data_[pos_ + 1]) << 8 |
        static_cast<uint32_t>(data_[pos_ + 2]) << 16 | static_cast<uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
}

bool DataReader::ReadInt32(int32_t& v) {
    uint32_t u;
    if (!ReadUInt32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool DataReader::PeekInt32(int32_t& v) const {
    DataReader copy = *this;
    return copy.ReadInt32(v);
}

bool DataReader::Skip(size_t n) {
    if (Remaining() < n) return Fail();
    pos_ += n;
    return true;
}

bool DataReader::CanHold(int64_t count, size_t itemBytes) const {
    if (count < 0) return false;
    return itemBytes == 0 || static_cast<uint64_t>(count) <= Remaining() / itemBytes;
}

bool DataReader::ReadByteList(std::vector<uint8_t>& list) {
    int32_t n;
    if (!ReadInt32(n)) return false;
    if (!CanHold(n, 1)) return Fail();
    list.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += static_cast<size_t>(n);
    return true;
}

bool DataReader::ReadDataString(std::string& text) {
    int32_t n;
    if (!ReadInt32(n)) return false;
    if (!CanHold(n, 1)) return Fail();
    const char* s = reinterpret_cast<const char*>(data_ + pos_);
    size_t len = n > 0 ? strnlen(s, static_cast<size_t>(n)) : 0;
    pos_ += static_cast<size_t>(n);
    text.assign(s, len);
    if (!utf8 && !text.empty()) text = CodePageToUtf8(text, DataLocaleName(), 0);
    return true;
}

bool DataReader::ReadShortText(std::string& text) {
    uint8_t n;
    if (!ReadByte(n)) return false;
    if (Remaining() < n) return Fail();
    const char* s = reinterpret_cast<const char*>(data_ + pos_);
    text.assign(s, strnlen(s, n));
    pos_ += n;
    return true;
}

bool (*DataReadStopHook)() = nullptr;

namespace {

int DecodeStopRequested() { return DataReadStopHook != nullptr && DataReadStopHook() ? 1 : 0; }

}  // namespace

bool LoadDataImage(const std::string& path, std::vector<uint8_t>& image) {
    // Opening an archived file decodes it whole: the stop is asked during
    // that decode too, so a quit need not wait for a large file.
    if (DataReadStopHook != nullptr) VoDov::SetArchiveDecodeStopHook(DecodeStopRequested);
    int handle = VoDov::OpenFileForRead(path.c_str(), 0);
    if (DataReadStopHook != nullptr) VoDov::SetArchiveDecodeStopHook(nullptr);
    if (handle == 0) return false;
    // Read to the end through this one open: asking for the size by name
    // would open the file again, and decode an archived one a second time.
    // Pieces start small and double up to 1 MiB, so that a small file never
    // costs a large zero-filled block.
    int64_t chunk = int64_t{16} << 10;
    image.clear();
    bool ok = true;
    for (;;) {
        const size_t at = image.size();
        if (at > static_cast<size_t>(INT32_MAX)) {
            ok = false;
            break;
        }
        image.resize(at + static_cast<size_t>(chunk));
        const int64_t got = VoDov::ReadFileData(image.data() + at, chunk, handle);
        image.resize(at + static_cast<size_t>(got > 0 ? got : 0));
        if (got < 0) ok = false;
        if (got < chunk) break;
        chunk = std::min<int64_t>(chunk * 2, int64_t{1} << 20);
        if (DataReadStopHook != nullptr && DataReadStopHook()) {
            ok = false;
            break;
        }
    }
    VoDov::DeleteHandle(handle);
    return ok;
}

// The sum and the scrambling passes run over whole files and saves: they take
// eight bytes a round, so that the loop's own test (and the hook a fuzzing
// build puts on every comparison) comes once per eight bytes.
uint8_t DataBodySum(const uint8_t* buffer, size_t start, size_t end) {
    uint8_t sum = 0;
    if (start >= end) return sum;
    size_t i = start;
    for (; end - i >= 8; i += 8)
        sum = static_cast<uint8_t>(sum + buffer[i] + buffer[i + 1] + buffer[i + 2] + buffer[i + 3] + buffer[i + 4] +
                                   buffer[i + 5] + buffer[i + 6] + buffer[i + 7]);
    for (; i < end; ++i) sum = static_cast<uint8_t>(sum + buffer[i]);
    return sum;
}

void (*BrokenDataFileHook)(const std::string&) = nullptr;

void ReportBrokenDataFile(const std::string& fileName) {
    if (BrokenDataFileHook != nullptr) BrokenDataFileHook(fileName);
    // The rename never replaces a file, so an earlier ".broken" file stays;
    // a file that cannot be renamed at all (inside an archive) ends the loop.
    std::string newName = fileName + ".broken";
    for (int i = 0; i < GetDataFormatLimits().brokenRenameAttempts; ++i) {
        if (Platform::MoveFileA(fileName.c_str(), newName.c_str())) break;
        newName += "x";
    }
    ShowErrorMessage(
        FormatDataMessage(GetMessageText("ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。"),
                      fileName),
        "", "");
    std::exit(1);
}

namespace {

// n steps of the generator at once: state x a[n - 1] + c[n - 1].
struct RandJumps {
    uint32_t a[128], c[128];
};

const RandJumps& Jumps() {
    static const RandJumps jumps = [] {
        RandJumps j{};
        uint32_t fromZero = 0, fromOne = 1;
        for (int n = 0; n < 128; ++n) {
            fromZero = Platform::NextRandState(fromZero);
            fromOne = Platform::NextRandState(fromOne);
            j.c[n] = fromZero;
            j.a[n] = fromOne - fromZero;
        }
        return j;
    }();
    return jumps;
}

inline uint8_t ScrambleBits(uint32_t state) { return static_cast<uint8_t>((Platform::RandOfState(state) >> 12) & 0xFF); }

#if defined(__x86_64__)
// The stride-1 pass sixteen bytes a round where the processor has AVX2: two
// sets of eight states, each sixteen steps on from the last round's. Returns
// the bytes done and leaves the state of the last one in `state`.
__attribute__((target("avx2"))) size_t ScrambleContiguousAvx2(uint8_t* p, size_t count, uint32_t& state) {
    const RandJumps& j = Jumps();
    const __m256i a16 = _mm256_set1_epi32(static_cast<int>(j.a[15]));
    const __m256i c16 = _mm256_set1_epi32(static_cast<int>(j.c[15]));
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
    __m256i low = _mm256_add_epi32(_mm256_mullo_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.a))),
                                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.c)));
    __m256i high =
        _mm256_add_epi32(_mm256_mullo_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.a + 8))),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.c + 8)));
    size_t done = 0;
    for (; count - done >= 16; done += 16) {
        // Bits 12-14 of the 15-bit number are bits 28-30 of the state.
        const __m256i bl = _mm256_and_si256(_mm256_srli_epi32(low, 28), seven);
        const __m256i bh = _mm256_and_si256(_mm256_srli_epi32(high, 28), seven);
        const __m128i wl = _mm_packus_epi32(_mm256_castsi256_si128(bl), _mm256_extracti128_si256(bl, 1));
        const __m128i wh = _mm_packus_epi32(_mm256_castsi256_si128(bh), _mm256_extracti128_si256(bh, 1));
        __m128i* at = reinterpret_cast<__m128i*>(p + done);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), _mm_packus_epi16(wl, wh)));
        state = static_cast<uint32_t>(_mm256_extract_epi32(high, 7));
        low = _mm256_add_epi32(_mm256_mullo_epi32(low, a16), c16);
        high = _mm256_add_epi32(_mm256_mullo_epi32(high, a16), c16);
    }
    return done;
}

// The three passes of a three-key body fused, a block at a time while the
// block sits in the first-level cache. The numbers of a pass do not depend on
// the bytes, so each pass's numbers for the block are drawn first (64 or 128
// states a round in eight independent chains, so that the multiplies
// overlap), then XORed in: stride 1 as it is, stride 2 widened with zero
// bytes between, and stride 5 spread by a byte shuffle, 16 numbers over 80
// bytes.
//
// A block is a multiple of 2 x 5 x 128 bytes, so that every pass takes whole
// rounds in every block and starts the next block where the plain rule would.
constexpr size_t kFusedBlock = 2560;

// `count` (a multiple of 128) numbers' scrambling bits of the states after
// `state`, in order, into out; `state` moves on to the last of them. The
// states run in eight independent chains, each a vector of states one vector
// apart, so that the next multiply never waits for the last one's result.
__attribute__((target("avx2"))) void DrawScrambleBitsAvx2(uint32_t& state, size_t count, uint8_t* out) {
    const RandJumps& j = Jumps();
    const __m256i a64 = _mm256_set1_epi32(static_cast<int>(j.a[63]));
    const __m256i c64 = _mm256_set1_epi32(static_cast<int>(j.c[63]));
    const __m256i seven = _mm256_set1_epi8(7);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
    __m256i v[8];
    for (int n = 0; n < 8; ++n)
        v[n] = _mm256_add_epi32(
            _mm256_mullo_epi32(s, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.a + 8 * n))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(j.c + 8 * n)));
    __m256i last = v[7];
    for (size_t done = 0; done < count; done += 64) {
        for (int half = 0; half < 2; ++half) {
            // Bits 12-14 of the 15-bit number are bits 28-30 of the state:
            // the top four bits fit every pack, and one mask takes bit 31 off.
            const __m256i* q = v + 4 * half;
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packus_epi32(_mm256_srli_epi32(q[0], 28), _mm256_srli_epi32(q[1], 28)),
                                    _mm256_packus_epi32(_mm256_srli_epi32(q[2], 28), _mm256_srli_epi32(q[3], 28)));
            // The packs work within each half: put the four-byte groups back in order.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done + 32 * half),
                                _mm256_and_si256(_mm256_permutevar8x32_epi32(bytes, order), seven));
        }
        last = v[7];
        for (__m256i& x : v) x = _mm256_add_epi32(_mm256_mullo_epi32(x, a64), c64);
    }
    state = static_cast<uint32_t>(_mm256_extract_epi32(last, 7));
}

// The same with AVX-512: eight chains of sixteen states, each sixteen
// narrowed to bytes in one instruction.
__attribute__((target("avx512f"))) void DrawScrambleBitsAvx512(uint32_t& state, size_t count, uint8_t* out) {
    const RandJumps& j = Jumps();
    const __m512i a128 = _mm512_set1_epi32(static_cast<int>(j.a[127]));
    const __m512i c128 = _mm512_set1_epi32(static_cast<int>(j.c[127]));
    const __m128i seven = _mm_set1_epi8(7);
    // The zero-masked forms with every lane on (the plain ones start from an
    // undefined register, which the compiler warns about).
    const __mmask16 all = 0xFFFF;
    const __m512i s = _mm512_set1_epi32(static_cast<int>(state));
    __m512i v[8];
    for (int n = 0; n < 8; ++n)
        v[n] = _mm512_add_epi32(_mm512_mullo_epi32(s, _mm512_loadu_si512(j.a + 16 * n)),
                                _mm512_loadu_si512(j.c + 16 * n));
    __m512i last = v[7];
    for (size_t done = 0; done < count; done += 128) {
        for (int n = 0; n < 8; ++n) {
            const __m128i bits = _mm512_maskz_cvtepi32_epi8(all, _mm512_maskz_srli_epi32(all, v[n], 28));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 16 * n), _mm_and_si128(bits, seven));
        }
        last = v[7];
        for (__m512i& x : v) x = _mm512_add_epi32(_mm512_mullo_epi32(x, a128), c128);
    }
    state = static_cast<uint32_t>(_mm_extract_epi32(_mm512_maskz_extracti32x4_epi32(0xF, last, 3), 3));
}

using DrawScrambleBits = void (*)(uint32_t& state, size_t count, uint8_t* out);

// Runs the three passes over the whole blocks of p[0, length) with the
// states in `states` (moved on past the blocks), the numbers drawn by
// `draw`; with `sum` set, adds the bytes as they were before to it. Returns
// the bytes done.
__attribute__((target("avx2"))) size_t ScrambleThreeKeysAvx2(uint8_t* p, size_t length, uint32_t states[3],
                                                             uint8_t* sum, DrawScrambleBits draw) {
    alignas(32) uint8_t first[kFusedBlock], second[kFusedBlock / 2], third[kFusedBlock / 5];
    // Where each 16-byte piece of an 80-byte group takes its stride-5 numbers
    // from (-1: no number).
    alignas(16) static const int8_t spread[5][16] = {
        {0, -1, -1, -1, -1, 1, -1, -1, -1, -1, 2, -1, -1, -1, -1, 3},
        {-1, -1, -1, -1, 4, -1, -1, -1, -1, 5, -1, -1, -1, -1, 6, -1},
        {-1, -1, -1, 7, -1, -1, -1, -1, 8, -1, -1, -1, -1, 9, -1, -1},
        {-1, -1, 10, -1, -1, -1, -1, 11, -1, -1, -1, -1, 12, -1, -1, -1},
        {-1, 13, -1, -1, -1, -1, 14, -1, -1, -1, -1, 15, -1, -1, -1, -1}};
    __m128i spreads[5];
    for (int n = 0; n < 5; ++n) spreads[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(spread[n]));
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    size_t done = 0;
    for (; length - done >= kFusedBlock; done += kFusedBlock) {
        uint8_t* block = p + done;
        draw(states[0], kFusedBlock, first);
        draw(states[1], kFusedBlock / 2, second);
        draw(states[2], kFusedBlock / 5, third);
        for (size_t at = 0; at < kFusedBlock; at += 32) {
            __m256i* to = reinterpret_cast<__m256i*>(block + at);
            const __m256i plain = _mm256_loadu_si256(to);
            if (sum != nullptr) total = _mm256_add_epi64(total, _mm256_sad_epu8(plain, zero));
            const __m256i one = _mm256_load_si256(reinterpret_cast<const __m256i*>(first + at));
            const __m256i two = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(second + at / 2)));
            _mm256_storeu_si256(to, _mm256_xor_si256(plain, _mm256_xor_si256(one, two)));
        }
        for (size_t group = 0; group < kFusedBlock / 80; ++group) {
            const __m128i numbers = _mm_load_si128(reinterpret_cast<const __m128i*>(third + 16 * group));
            for (int n = 0; n < 5; ++n) {
                __m128i* to = reinterpret_cast<__m128i*>(block + 80 * group + 16 * n);
                _mm_storeu_si128(to, _mm_xor_si128(_mm_loadu_si128(to), _mm_shuffle_epi8(numbers, spreads[n])));
            }
        }
    }
    if (sum != nullptr) {
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
        *sum = static_cast<uint8_t>(*sum + static_cast<uint8_t>(_mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1)));
    }
    return done;
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && ScrambleWidestVector >= 256;
}

bool HasAvx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has && ScrambleWidestVector >= 512;
}
#endif

}  // namespace

int ScrambleWidestVector = 512;

void DescrambleDataFile(uint8_t* buffer, size_t bufferSize, size_t start, size_t end, int seedCount,
                        const uint8_t* seeds, int checkMode, uint8_t& checkByte, const std::string& fileName) {
    if (end > bufferSize) end = bufferSize;
    if (start > end) start = end;
    if (seedCount > 3) seedCount = 3;
    if (seedCount >= 1) {
        bool allZero = true;
        for (int k = 0; k < seedCount; ++k) allZero = allZero && seeds[k] == 0;
        if (allZero) return;
    }
    // The pass for seed k runs with stride 1, 2 or 5 and draws one number of
    // the C runtime generator, seeded with the byte, per touched byte in
    // ascending order; bits 12-19 of the number are XORed in. Saves continue
    // the generator's sequence after these passes, so it is the shared one.
    // A pass steps a copy of the generator's state and hands it back at the end.
    //
    // A step of the generator is a multiply-add, and so are n steps at once
    // (state x a + c): the eight states of a round come from the last round's
    // state side by side instead of one after another.
    //
    // A long three-key body takes all three passes block by block first; the
    // passes below finish what is left, each from where its state stands.
    const RandJumps& jumps = Jumps();
    static constexpr size_t Strides[3] = {1, 2, 5};
    uint32_t states[3] = {0, 0, 0};
    for (int k = 0; k < seedCount; ++k) states[k] = seeds[k];
    // Bytes before `from` have had every pass (long three-key bodies).
    size_t from = start;
    uint8_t sum = 0;
#if defined(__x86_64__)
    if (seedCount == 3 && end - start >= kFusedBlock && HasAvx2())
        from += ScrambleThreeKeysAvx2(buffer + start, end - start, states, checkMode < 0 ? &sum : nullptr,
                                      HasAvx512() ? DrawScrambleBitsAvx512 : DrawScrambleBitsAvx2);
#endif
    if (checkMode < 0) checkByte = static_cast<uint8_t>(sum + DataBodySum(buffer, from, end));
    for (int k = 0; k < seedCount; ++k) {
        const size_t stride = Strides[k];
        uint32_t state = states[k];
        size_t i = from;
        size_t count = (end - from + stride - 1) / stride;
#if defined(__x86_64__)
        if (stride == 1 && count >= 16 && HasAvx2()) {
            const size_t done = ScrambleContiguousAvx2(buffer + i, count, state);
            i += done;
            count -= done;
        }
#endif
        for (; count >= 8; count -= 8) {
            uint32_t round[8];
            for (int n = 0; n < 8; ++n) round[n] = state * jumps.a[n] + jumps.c[n];
            for (int n = 0; n < 8; ++n) buffer[i + n * stride] ^= ScrambleBits(round[n]);
            state = round[7];
            i += 8 * stride;
        }
        for (; count > 0; --count) {
            state = Platform::NextRandState(state);
            buffer[i] ^= ScrambleBits(state);
            i += stride;
        }
        Platform::srand(state);
    }
    if (checkMode > 0 && DataBodySum(buffer, start, end) != checkByte) ReportBrokenDataFile(fileName);
}

bool OpenCommonHeader(std::vector<uint8_t>& image, char typeLetter, size_t utf8Byte, DataFileHeader& header,
                      DataReader& reader) {
    if (image.size() < 10) return false;
    const uint8_t* h = image.data();
    header.seeds[0] = h[0];
    header.seeds[1] = h[3];
    header.seeds[2] = h[9];
    header.checkByte = h[2];
    bool plain = h[1] == 'Y' && h[4] == 'E' && h[5] == 'L' && h[7] == 'T' && h[8] == static_cast<uint8_t>(typeLetter);
    bool isProtected = h[1] == 'P' && h[5] == 'T' && h[7] == 'K';
    bool utf8 = h[utf8Byte] == 'U';
    if (!plain) {
        uint8_t unused = 0;
        DescrambleDataFile(image.data(), image.size(), 10, image.size(), 3, header.seeds, 0, unused, {});
    }
    reader = DataReader(image.data(), image.size(), 10);
    reader.utf8 = utf8;
    if (isProtected) {
        int32_t keyBytes;
        if (!reader.Skip(5) || !reader.ReadInt32(keyBytes) || !reader.CanHold(keyBytes, 1)) return false;
        reader.Skip(static_cast<size_t>(keyBytes));
    }
    return true;
}

void CheckDataBody(std::vector<uint8_t>& image, size_t start, size_t end, const DataFileHeader& header,
                   const std::string& fileName) {
    if (!header.HasSeeds()) return;
    uint8_t check = header.checkByte;
    DescrambleDataFile(image.data(), image.size(), start, end, 0, nullptr, 3, check, fileName);
}

std::string FormatDataMessage(const char* format, const std::string& arg) {
    int n = std::snprintf(nullptr, 0, format, arg.c_str());
    if (n < 0) return format;
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, arg.c_str());
    return out;
}
