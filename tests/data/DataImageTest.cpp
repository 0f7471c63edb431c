/*
 * Checks the layers that turn a data file into readable fields: DataReader's bounded reads, the
 * seeded XOR scrambling with its body sum, the common ten-byte header, and loading a file out of
 * an archive. DescrambleDataFile serves both directions, and its check mode decides what happens
 * to the sum: -1 stores it, 0 ignores it and 3 compares it. A failed comparison renames the file
 * and ends the program unless BrokenDataFileHook leaves by an exception. Hooks, the character set
 * and the vector limit are globals, so tests that install a hook or lower the limit put it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Platform/Crt.h"
#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "tools/gamegen/GameGen.h"

namespace {

// Takes int so that byte values above 0x7F can stand in a braced list without a narrowing error.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int v : list) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST(DataReader, ReadsLittleEndianFields) {
    // The seven bytes are used up exactly as 4 + 2 + 1. The bytes FE FF form 0xFFFE, which is -2
    // as int16, and 0x80 is -128 as a signed byte.
    auto b = Bytes({0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x80});
    DataReader r(b.data(), b.size());
    int32_t i;
    int16_t s;
    int8_t c;
    ASSERT_TRUE(r.ReadInt32(i) && r.ReadInt16(s) && r.ReadSByte(c));
    EXPECT_EQ(i, 0x12345678);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(c, -128);
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_FALSE(r.overrun);
}

TEST(DataReader, EveryReadStopsAtTheEnd) {
    // Three bytes are one short of the four that each case needs first, be it a value, a skip or a
    // length. The lambdas capture nothing, so they convert to plain function pointers.
    auto b = Bytes({1, 2, 3});
    struct Case {
        const char* name;
        bool (*read)(DataReader&);
    } cases[] = {
        {"int32", [](DataReader& r) { int32_t v; return r.ReadInt32(v); }},
        {"skip 4", [](DataReader& r) { return r.Skip(4); }},
        {"byte list", [](DataReader& r) { std::vector<uint8_t> v; return r.ReadByteList(v); }},
        {"string", [](DataReader& r) { std::string v; return r.ReadDataString(v); }},
    };
    for (const Case& c : cases) {
        DataReader r(b.data(), b.size());
        EXPECT_FALSE(c.read(r)) << c.name;
        EXPECT_TRUE(r.overrun) << c.name;
        // A failed read leaves the position where it was and takes none of the remaining bytes.
        EXPECT_EQ(r.Position(), 0u) << c.name;
    }
}

TEST(DataReader, CountsLargerThanTheRestAreRefusedBeforeAllocating) {
    // A byte list and a string claiming 2^31 - 1 bytes.
    auto b = Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 0});
    // The length claims 0x7FFFFFFF bytes while two are left, so it has to be compared with the
    // rest before any storage is sized by it. The later FF FF FF FF is -1 and must not pass as a
    // small or a huge size.
    DataReader r(b.data(), b.size());
    std::vector<uint8_t> list;
    EXPECT_FALSE(r.ReadByteList(list));
    DataReader r2(b.data(), b.size());
    std::string s;
    EXPECT_FALSE(r2.ReadDataString(s));
    auto negative = Bytes({0xFF, 0xFF, 0xFF, 0xFF});
    DataReader r3(negative.data(), negative.size());
    EXPECT_FALSE(r3.ReadDataString(s));
}

TEST(DataReader, StringsEndAtTheirFirstNul) {
    // The stored length decides how far the reader moves, and the first NUL decides how much text
    // is kept. The second string has length 5 but gives "ab", and the position is 4 + 1 + 4 + 5 =
    // 14. The output variables start non-empty to show that empty values replace them.
    auto b = Bytes({1, 0, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0, 0, 0});
    DataReader r(b.data(), b.size());
    std::string s = "x";
    ASSERT_TRUE(r.ReadDataString(s));
    EXPECT_EQ(s, "");
    ASSERT_TRUE(r.ReadDataString(s));
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(r.Position(), 14u);
    std::vector<uint8_t> list{1, 2};
    ASSERT_TRUE(r.ReadByteList(list));
    EXPECT_TRUE(list.empty());
}

TEST(DataReader, CodePageTextBecomesUtf8UnlessTheFileIsUtf8) {
    // "日本" in code page 932.
    auto b = Bytes({5, 0, 0, 0, 0x93, 0xFA, 0x96, 0x7B, 0});
    // Conversion uses this global, while r.utf8 decides whether it takes place. The reader u keeps
    // its default of UTF-8 and passes the same four bytes on unchanged, even though they do not
    // form valid UTF-8.
    DataCharacterSet = 1;
    DataReader r(b.data(), b.size());
    r.utf8 = false;
    std::string s;
    ASSERT_TRUE(r.ReadDataString(s));
    EXPECT_EQ(s, "日本");
    DataReader u(b.data(), b.size());
    ASSERT_TRUE(u.ReadDataString(s));
    EXPECT_EQ(s, std::string("\x93\xFA\x96\x7B"));
}

TEST(Scrambler, AllZeroSeedsLeaveTheBodyAndSkipTheCheck) {
    auto b = Bytes({1, 2, 3, 4, 5, 6});
    auto copy = b;
    uint8_t seeds[3] = {0, 0, 0};
    // The real sum is 1 + 2 + 3 + 4 + 5 + 6 = 21. Check mode 3 with 99 would therefore end the
    // test program if three zero seeds did not skip the comparison.
    uint8_t check = 99;
    DescrambleDataFile(b.data(), b.size(), 0, b.size(), 3, seeds, 3, check, "unused");
    EXPECT_EQ(b, copy);
}

TEST(Scrambler, IsItsOwnInverseAndStoresThePlainSum) {
    std::vector<uint8_t> b(1000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    auto plain = b;
    // The zero in the middle shows that a single zero seed does not stop the work, since the skip
    // needs all three to be zero.
    uint8_t seeds[3] = {0x5A, 0, 0xC4};
    uint8_t check = 0;
    DescrambleDataFile(b.data(), b.size(), 10, b.size(), 3, seeds, -1, check, {});
    // The sum is taken before the bytes are changed, so the check value describes the plain body.
    // It covers the range from 10 on, as does the scrambling, which leaves the first ten bytes
    // alone.
    EXPECT_EQ(check, DataBodySum(plain.data(), 10, plain.size()));
    EXPECT_NE(b, plain);
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 10, plain.begin()));
    uint8_t unused = 0;
    DescrambleDataFile(b.data(), b.size(), 10, b.size(), 3, seeds, 0, unused, {});
    EXPECT_EQ(b, plain);
    // The check passes on the restored body (a mismatch would end the test).
    DescrambleDataFile(b.data(), b.size(), 10, b.size(), 0, nullptr, 3, check, "unused");
    // An empty range sums to 0. The call above passes no seeds at all, and unlike three zero seeds
    // that still performs the comparison.
    EXPECT_EQ(DataBodySum(b.data(), 5, 5), 0);
}

TEST(Scrambler, FirstSeedXorsBitsTwelveUpOfTheRuntimeGenerator) {
    // Seed 1 gives 41, 18467, 6334, 26500, 19169: bits 12 up are 0, 4, 1, 6, 4.
    std::vector<uint8_t> b(25, 0);
    uint8_t seed = 1;
    uint8_t unused = 0;
    DescrambleDataFile(b.data(), b.size(), 20, b.size(), 1, &seed, 0, unused, {});
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.end()), Bytes({0, 4, 1, 6, 4}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), std::vector<uint8_t>(20, 0));

    // Zero seeds after a non-zero one still run their passes (strides 2 and 5).
    std::vector<uint8_t> c(25, 0);
    // Seed 0 yields 38, 7719, 21238, which give 0, 1, 5 from bit 12 up. The stride-2 pass puts
    // them on bytes 20, 22 and 24, so 1 becomes 1 ^ 1 = 0 and 4 becomes 4 ^ 5 = 1. The stride-5
    // pass reaches byte 20 alone and adds 0.
    uint8_t seeds[3] = {1, 0, 0};
    DescrambleDataFile(c.data(), c.size(), 20, c.size(), 3, seeds, 0, unused, {});
    EXPECT_EQ(std::vector<uint8_t>(c.begin() + 20, c.end()), Bytes({0, 4, 0, 6, 1}));
}

TEST(Scrambler, ThreeSeedsMatchTheWorkedTable) {
    // Worked by hand from the rule: seeds 1, 2, 3 with strides 1, 2, 5.
    const std::vector<uint8_t> expected = Bytes({
        0, 4, 6, 6, 1, 2, 6, 7, 1, 5, 7, 6, 6, 4, 4, 2, 2, 2, 5, 1, 7, 3, 6, 0, 3, 6, 4, 4, 3, 4, 1, 5,
        4, 2, 7, 1, 7, 6, 3, 2, 3, 5, 0, 7, 0, 3, 2, 1, 5, 1, 2, 6, 6, 7, 4, 5, 5, 2, 7, 0, 1, 0, 7, 0});
    // A zero body turns the result into the bare key stream. Byte 2, for example, is touched by
    // strides 1 and 2 but not 5: seed 1's third value gives 1, seed 2's second value 29216 gives
    // 7, and 1 ^ 7 = 6.
    std::vector<uint8_t> b(64, 0);
    uint8_t seeds[3] = {1, 2, 3};
    uint8_t unused = 0;
    DescrambleDataFile(b.data(), b.size(), 0, b.size(), 3, seeds, 0, unused, {});
    EXPECT_EQ(b, expected);
    DescrambleDataFile(b.data(), b.size(), 0, b.size(), 3, seeds, 0, unused, {});
    EXPECT_EQ(b, std::vector<uint8_t>(64, 0));
}

TEST(Scrambler, LongBodiesMatchTheGeneratorStepByStep) {
    // The passes step the generator once per touched byte, in order, and leave
    // it after the last one; checked against that plain rule on bodies long
    // and short, at odd starts, where the passes take many bytes a round.
    struct Case {
        // The scrambled length is size - start. With start 20, sizes 2579, 2580 and 2581 give
        // 2559, 2560 and 2561 bytes, just around one block, and the 3 * 2560 + 20 + 37 case gives
        // three blocks with a tail of 37.
        size_t size, start;
        uint8_t seeds[3];
    };
    // Bodies of 2560 bytes and more take the passes a block at a time: whole
    // blocks, one byte short of and past them, and a tail of each stride's
    // remainders.
    const Case cases[] = {{1000, 10, {0x5A, 0x11, 0xC4}}, {4099, 3, {1, 0, 0}}, {17, 1, {7, 8, 9}},
                          {16, 0, {200, 0, 0}}, {65, 0, {0, 0, 3}}, {2560, 0, {1, 2, 3}},
                          {2579, 20, {0xFF, 0x80, 0x7F}}, {2580, 20, {9, 0, 0}}, {2581, 20, {0, 0, 1}},
                          {3 * 2560 + 20 + 37, 20, {0xA5, 0x5A, 0x3C}}, {40000, 7, {250, 251, 252}}};
    // Each vector unit the processor has, and none.
    for (const int widest : {512, 256, 0})
    for (const Case& c : cases) {
        // Caps the vector width in bits that the passes may use, and 0 forces the path without
        // vectors. Results must not depend on it, because a file written on one machine is read on
        // another.
        ScrambleWidestVector = widest;
        std::vector<uint8_t> b(c.size);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
        std::vector<uint8_t> expected = b;
        // These are the strides of the first, second and third seed. Each pass restarts the
        // generator from its own seed and runs over the result of the pass before.
        const size_t strides[3] = {1, 2, 5};
        uint32_t lastState = 0;
        for (int k = 0; k < 3; ++k) {
            uint32_t state = c.seeds[k];
            for (size_t i = c.start; i < c.size; i += strides[k]) {
                state = Platform::NextRandState(state);
                expected[i] ^= static_cast<uint8_t>((Platform::RandOfState(state) >> 12) & 0xFF);
            }
            // The last assignment comes from the stride-5 pass, whose final state the runtime
            // generator must be left in.
            lastState = state;
        }
        const std::vector<uint8_t> plain = b;
        uint8_t unused = 0;
        DescrambleDataFile(b.data(), b.size(), c.start, c.size, 3, c.seeds, 0, unused, {});
        EXPECT_EQ(b, expected) << c.size << " from " << c.start << " up to " << widest << " bits";
        // This has to follow the descrambling directly, since it draws from the shared generator.
        // A block-wise pass that stepped too far or not far enough would give a different number
        // here even with a correct body.
        const int32_t next = Platform::rand();
        EXPECT_EQ(next, Platform::RandOfState(Platform::NextRandState(lastState))) << c.size;
        // Sealing stores the sum of the bytes as they were.
        b = plain;
        uint8_t sum = 0;
        DescrambleDataFile(b.data(), b.size(), c.start, c.size, 3, c.seeds, -1, sum, {});
        EXPECT_EQ(b, expected) << c.size << " from " << c.start;
        EXPECT_EQ(sum, DataBodySum(plain.data(), c.start, c.size)) << c.size;
        // Puts back the full width, because the variable is global and later tests use the same
        // routine.
        ScrambleWidestVector = 512;
    }
}

TEST(Scrambler, DifferentSeedsGiveDifferentBodies) {
    std::vector<uint8_t> a(64, 0), b(64, 0);
    // The seeds differ in the third place alone, which reaches one byte in five, so the bodies can
    // differ at indexes 0, 5, 10 and so on.
    uint8_t s1[3] = {1, 2, 3}, s2[3] = {1, 2, 4};
    uint8_t unused = 0;
    DescrambleDataFile(a.data(), a.size(), 0, a.size(), 3, s1, 0, unused, {});
    DescrambleDataFile(b.data(), b.size(), 0, b.size(), 3, s2, 0, unused, {});
    EXPECT_NE(a, b);
}

using ScramblerDeathTest = DataTest;

TEST_F(ScramblerDeathTest, AFailedCheckRenamesBesideAnEarlierBrokenFileAndEndsWithCode1) {
    std::string path = folder + "Sample.dat";
    gamegen::WriteFileBytes(path, {1, 2, 3});
    gamegen::WriteFileBytes(path + ".broken", {9});
    std::vector<uint8_t> b{1, 2, 3};
    uint8_t check = 7;  // the real sum is 6
    // EXPECT_EXIT runs the call in a child process. The renaming happens on disk, so the checks
    // after it can see it from the parent.
    EXPECT_EXIT(DescrambleDataFile(b.data(), b.size(), 0, b.size(), 0, nullptr, 3, check, path),
                ::testing::ExitedWithCode(1), "Sample.dat");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path + ".broken"), 1u);
    // The name ".broken" is taken, so an x is appended. The sizes tell the files apart: 1 byte for
    // the earlier one, 3 for the file just renamed.
    EXPECT_EQ(std::filesystem::file_size(path + ".brokenx"), 3u);
}

TEST_F(ScramblerDeathTest, AFileThatCannotBeRenamedStillEndsTheProgram) {
    // The sum of the body is 1 and the check is 0, so the comparison fails. There is no file to
    // rename, and the exit with its message must come all the same.
    std::vector<uint8_t> b{1};
    uint8_t check = 0;
    EXPECT_EXIT(DescrambleDataFile(b.data(), b.size(), 0, b.size(), 0, nullptr, 3, check, folder + "absent.dat"),
                ::testing::ExitedWithCode(1), "absent.dat");
}

// A hook that leaves by an exception takes the failed check: the file keeps
// its name and the program runs on.
TEST_F(DataTest, BrokenFileHookTakesTheFailedCheck) {
    struct Broken {
        std::string name;
    };
    std::string path = folder + "Hooked.dat";
    gamegen::WriteFileBytes(path, {1, 2, 3});
    BrokenDataFileHook = [](const std::string& name) { throw Broken{name}; };
    std::vector<uint8_t> b{1, 2, 3};
    uint8_t check = 7;
    std::string reported;
    try {
        DescrambleDataFile(b.data(), b.size(), 0, b.size(), 0, nullptr, 3, check, path);
    } catch (const Broken& broken) {
        reported = broken.name;
    }
    // Reset before the expectations, so the hook does not stay installed for later tests.
    BrokenDataFileHook = nullptr;
    EXPECT_EQ(reported, path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".broken"));
}

using CommonHeader = DataTest;

TEST_F(CommonHeader, PlainLettersWithSeedsAreNotUnscrambledButChecked) {
    std::vector<uint8_t> image{0x11, 'Y', 0, 0, 'E', 'L', 'U', 'T', 'C', 0, 7, 8};
    DataFileHeader h;
    DataReader r;
    // The opening is accepted and leaves the reader after the ten header bytes. Byte 10 keeps its
    // 7 although image[0] is a non-zero seed. image[6] is 'U' here and zero in the next test,
    // where utf8 comes out false.
    ASSERT_TRUE(OpenCommonHeader(image, 'C', 6, h, r));
    EXPECT_TRUE(h.HasSeeds());
    EXPECT_TRUE(r.utf8);
    EXPECT_EQ(image[10], 7);
    EXPECT_EQ(r.Position(), 10u);
}

TEST_F(CommonHeader, OtherLettersWithZeroSeedsAreReadAsTheyStand) {
    std::vector<uint8_t> image{0, 'Q', 0, 0, 'Q', 'Q', 0, 'Q', 'Q', 0, 7, 8};
    DataFileHeader h;
    DataReader r;
    // The letter at index 8 is 'Q' although 'C' was asked for, and the header is still accepted.
    // The letters choose how the file is treated and are not a condition for opening it.
    ASSERT_TRUE(OpenCommonHeader(image, 'C', 6, h, r));
    EXPECT_FALSE(h.HasSeeds());
    EXPECT_FALSE(r.utf8);
    EXPECT_EQ(image[10], 7);
    EXPECT_EQ(image[11], 8);
}

TEST_F(CommonHeader, ProtectedKeyBlockIsSkippedAndBoundsChecked) {
    // After the ten header bytes come five more, then the int32 length 2 at index 15, then the two
    // bytes AA BB. The first body byte is therefore 0x42 at index 21.
    std::vector<uint8_t> image{0, 'P', 0, 0, 'E', 'T', 0, 'K', 'C', 0, 1, 2, 3, 4, 5, 2, 0, 0, 0, 0xAA, 0xBB, 0x42};
    DataFileHeader h;
    DataReader r;
    ASSERT_TRUE(OpenCommonHeader(image, 'C', 6, h, r));
    uint8_t v;
    ASSERT_TRUE(r.ReadByte(v));
    EXPECT_EQ(v, 0x42);
    // The length now claims 9 bytes where 3 remain. Reusing the image works because its seeds are
    // zero, so the first opening did not scramble the body.
    image[15] = 9;  // key block longer than the file
    DataReader r2;
    EXPECT_FALSE(OpenCommonHeader(image, 'C', 6, h, r2));
    std::vector<uint8_t> tooShort{0, 'Y', 0};
    EXPECT_FALSE(OpenCommonHeader(tooShort, 'C', 6, h, r2));
}

}  // namespace

namespace {
int stopAsks = 0;
// Answers the first question with a stop and counts the calls, so the test can tell that the read
// ended there and did not ask again.
bool StopNow() {
    ++stopAsks;
    return true;
}
}  // namespace

// A stop asked while the open of an archived file decodes it ends the read
// there: nothing of the file is read, and the archive reads whole without it.
TEST_F(DataTest, AStopDuringTheArchiveDecodeEndsTheRead) {
    // Three MiB of an 11-byte phrase, repetitive enough for the LZ form. The stop has to be asked
    // while these bytes are being decoded.
    std::vector<uint8_t> body(size_t{3} << 20);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>("basic data "[i % 11]);
    VoDov::ArchiveWriterNode root;
    root.folder = true;
    VoDov::ArchiveWriterNode file;
    file.name = "Game.dat";
    file.data = body;
    file.form = VoDov::ArchiveStoredForm::LZ;
    root.children.push_back(file);
    const std::vector<uint8_t> archive = VoDov::WriteArchiveImage(root, VoDov::ArchiveWriterOptions{});
    ASSERT_FALSE(archive.empty());
    // The stream is a temporary that is destroyed at the end of this statement. That flushes and
    // closes the archive before LoadDataImage opens it.
    std::ofstream(folder + "BasicData.dxa", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    // A failing ASSERT returns from the test at once. This guard clears the hook on that path too,
    // so later loads are not stopped.
    struct Restore {
        ~Restore() { DataReadStopHook = nullptr; }
    } restore;
    stopAsks = 0;
    DataReadStopHook = StopNow;
    std::vector<uint8_t> image;
    EXPECT_FALSE(LoadDataImage(folder + "BasicData/Game.dat", image));
    EXPECT_EQ(stopAsks, 1);
    EXPECT_TRUE(image.empty());

    DataReadStopHook = nullptr;
    ASSERT_TRUE(LoadDataImage(folder + "BasicData/Game.dat", image));
    EXPECT_EQ(image, body);
}
