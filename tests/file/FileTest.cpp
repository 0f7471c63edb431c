/*
 * Exercises the library's file layer against real files on a Linux disk: path lookup without
 * regard to case, searches, temporary and output files, streams, File handles, routine tables,
 * path strings and asynchronous loading. The fixture gives each of its tests an emptied folder and
 * a freshly started file system; the helpers write patterned bytes there, and the tests read them
 * back and compare. Byte contents, return codes and stream positions are checked together, because
 * the plain, memory and threaded readers differ in what they count and when. The routine table,
 * the archive settings and the asynchronous loader outlive a single call, so tests that change
 * them put them back before they end.
 */
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxFileWin.h"
#include "Source/Platform/File.h"
#include "tests/support/DescriptorLimit.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace VoDov;
namespace fs = std::filesystem;

namespace {

// Each byte becomes one UTF-16 unit without decoding, so a multi-byte UTF-8 name would come out as
// wrong units. Tests with Japanese names therefore pass only the folder through here and append a
// UTF-16 literal.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // ASCII only

std::string U8(const char16_t* s) {
    std::string out;
    for (; *s != 0; ++s) out += static_cast<char>(*s);  // ASCII only
    return out;
}

// The same length and seed give the same bytes on every run, so a failure can be repeated and a
// test may build the expected data a second time instead of keeping it.
std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Each test works in a fresh folder of its own; the temporary folder of the
// platform points into it too.
class FileTest : public ::testing::Test {
protected:
    // The folder is named after the test alone, without its suite, so fixture tests need distinct
    // names. It is removed first as well as last, since an aborted run leaves its files behind.
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::path(VODOV_TEST_BINARY_DIR) / "work" / name;
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
        // Set before the file system starts, and pointing to a subfolder, so a test can count the
        // temporary files without seeing its own.
        setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
        // Narrow paths are UTF-8, as the game selects before the library starts.
        SelectCharCodeFormat(CharFormatUtf8);
        StartFileSystem();
    }
    // The file system stops first: that closes File handles a failed test left open, before their
    // files are removed.
    void TearDown() override {
        StopFileSystem();
        unsetenv("TMPDIR");
        fs::remove_all(dir_);
    }
    // Creates the parent folders as needed. The stream is a temporary that closes at the end of
    // its statement, so the bytes are on disk when the path is returned.
    fs::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        fs::path p = dir_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    // Only joins and widens the text and never looks at the disk, so callers can pass a name in
    // the wrong case on purpose.
    std::u16string Wide(const std::string& relative) { return U16((dir_ / relative).string()); }
    fs::path dir_;
};

}  // namespace

// ---- platform ----------------------------------------------------------------

TEST_F(FileTest, MixedCaseAndBackslashPathFindsTheFile) {
    // The stored name is Data/MapData/Town01.mps; the requests differ from it in case at every
    // level and use backslashes. The resolved text must be the stored spelling, and the narrow
    // calls must reach the same file.
    auto bytes = Pattern(100, 1);
    Write("Data/MapData/Town01.mps", bytes);
    std::u16string path = U16(dir_.string()) + u"\\data\\MAPDATA\\town01.MPS";
    char real[4096];
    ASSERT_GT(Platform::ResolvePath(path.c_str(), real, sizeof real), 0u);
    EXPECT_EQ(std::string(real), (dir_ / "Data/MapData/Town01.mps").string());

    std::string narrow = dir_.string() + "\\DATA\\mapdata\\TOWN01.mps";
    EXPECT_EQ(GetFileSizeByName(narrow.c_str()), 100);
    int h = OpenFileForRead(narrow.c_str());
    ASSERT_NE(h, 0);
    std::vector<uint8_t> got(100);
    EXPECT_EQ(ReadFileData(got.data(), 100, h), 100);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(DestroyHandle(h), 0);

    // A level that exists in no case keeps the caller's spelling.
    std::u16string missing = U16(dir_.string()) + u"/DATA/New/File.txt";
    // Here DATA is corrected to the existing Data, while New and File.txt match nothing and stay
    // as given. That lets a path for a file yet to be created land in the right folder.
    ASSERT_GT(Platform::ResolvePath(missing.c_str(), real, sizeof real), 0u);
    EXPECT_EQ(std::string(real), (dir_ / "Data/New/File.txt").string());
}

// The first open makes the lookup read the folder; B.sav appears only afterwards. Both names are
// asked for in another case, so on a case-sensitive disk a stale listing would make the second
// open fail.
TEST_F(FileTest, LookupSeesFilesMadeAfterTheFolderWasCached) {
    Write("Save/a.sav", {1});
    std::u16string first = Wide("SAVE/A.SAV");
    Platform::HANDLE f = Platform::CreateFileW(first.c_str(), Platform::GENERIC_READ, 1, Platform::OPEN_EXISTING, 0);
    ASSERT_NE(f, Platform::INVALID_HANDLE_VALUE);
    Platform::CloseHandle(f);
    Write("Save/B.sav", {2});
    std::u16string second = Wide("SAVE/b.SAV");
    f = Platform::CreateFileW(second.c_str(), Platform::GENERIC_READ, 1, Platform::OPEN_EXISTING, 0);
    ASSERT_NE(f, Platform::INVALID_HANDLE_VALUE);
    Platform::CloseHandle(f);
}

// The found names are compared as an ordered list, so the order of results is checked too: byte
// order, with capitals before small letters (README and Sub before a1.bmp).
TEST_F(FileTest, SearchPatterns) {
    Write("pics/Face.PNG", {1, 2, 3});
    Write("pics/back.png", {1});
    Write("pics/README", {});
    Write("pics/a1.bmp", {});
    fs::create_directories(dir_ / "pics/Sub");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Matching ignores case, and "*.*" follows the Windows rule of also taking names without a
    // dot, such as README and Sub. "?a*" needs exactly one character before the a, which Face.PNG
    // and back.png have and a1.bmp has not.
    const Case cases[] = {
        {"*.png", {"Face.PNG", "back.png"}},
        {"?a*", {"Face.PNG", "back.png"}},
        {"*.*", {".", "..", "Face.PNG", "README", "Sub", "a1.bmp", "back.png"}},
        {"A?.BMP", {"a1.bmp"}},
        {"sub", {"Sub"}},
        {"*.jpg", {}},
    };
    for (const Case& c : cases) {
        std::u16string pattern = Wide(std::string("PICS\\") + c.pattern);
        FileSearchRecord record;
        SearchHandle s = FindFirstViaRoutines(pattern.c_str(), &record);
        std::vector<std::string> found;
        // The first call already fills the record, hence the loop that tests at its end. When
        // nothing matches, the handle is -1, the list stays empty and there is no search to close.
        if (s != -1) {
            do {
                found.push_back(U8(record.Name));
                if (found.back() == "Face.PNG") {
                    EXPECT_EQ(record.Size, 3u);
                    EXPECT_EQ(record.DirFlag, 0);
                    EXPECT_GE(record.LastWriteTime.Year, 2000);
                }
                if (found.back() == "Sub") {
                    EXPECT_EQ(record.DirFlag, 1);
                }
            } while (FindNextViaRoutines(s, &record) == 0);
            FindCloseViaRoutines(s);
        }
        EXPECT_EQ(found, c.names) << c.pattern;
    }
    // The narrow search.
    std::string narrow = (dir_ / "pics/*.bmp").string();
    FileSearchRecordChar record;
    SearchHandle s = BeginFileSearch(narrow.c_str(), &record);
    ASSERT_NE(s, -1);
    EXPECT_STREQ(record.Name, "a1.bmp");
    EXPECT_EQ(CloseFileSearch(s), 0);
    // A folder that does not exist gives the same -1 as a pattern without matches, here with no
    // record passed.
    EXPECT_EQ(BeginFileSearch((dir_ / "nothere/*").c_str(), nullptr), -1);
}

TEST_F(FileTest, TemporaryFileIsPrivateAndGoneAfterUse) {
    char16_t path[1536];
    // The size is passed in bytes, not in UTF-16 units, as with the other text buffers in these
    // tests. The third argument becomes the extension, without a dot of its own.
    void* file = MakeTempFile(path, sizeof path, u"ogv");
    ASSERT_NE(file, nullptr);
    std::string name = U8(path);
    fs::path made(name);
    EXPECT_EQ(made.parent_path(), dir_ / "tmp");
    EXPECT_EQ(made.filename().string().substr(0, 3), "tmp");
    EXPECT_EQ(made.extension(), ".ogv");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mask keeps the permission bits only: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t written = 0;
    EXPECT_EQ(WriteOutputFile(file, "movie", 5, &written), 0);
    EXPECT_EQ(written, 5u);
    // The return codes run opposite ways: a write reports success with 0, a close with a value
    // other than 0.
    EXPECT_NE(CloseOutputFile(file), 0);
    EXPECT_EQ(fs::file_size(made), 5u);
    // Exactly one file was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "tmp"), fs::directory_iterator()), 1);
    // Closing leaves the file in place with its 5 bytes; removing it is a separate step for
    // whoever asked for it.
    DeleteFileByName(path);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// The target is named B.TXT while the disk holds b.txt, so the refusal must come after the lookup
// that ignores case. A plain rename on Linux would either replace the target or make a second
// file.
TEST_F(FileTest, RenameNeverReplaces) {
    Write("a.txt", {'A'});
    Write("b.txt", {'B'});
    EXPECT_FALSE(Platform::MoveFileW(Wide("a.txt").c_str(), Wide("B.TXT").c_str()));
    EXPECT_EQ(fs::file_size(dir_ / "a.txt"), 1u);
    std::ifstream b(dir_ / "b.txt");
    // Both files are one byte long, so only the content shows that the target was left alone.
    EXPECT_EQ(b.get(), 'B');
    EXPECT_TRUE(Platform::MoveFileW(Wide("A.TXT").c_str(), Wide("c.txt").c_str()));
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "c.txt"));
    std::string c = (dir_ / "C.TXT").string();
    // The backslash is part of the string here and must be taken as a folder separator, or a file
    // literally named "sub\d.txt" would appear beside the folder.
    std::string d = (dir_ / "sub\\d.txt").string();
    fs::create_directories(dir_ / "sub");
    EXPECT_FALSE(Platform::MoveFileA(c.c_str(), (dir_ / "B.txt").c_str()));
    EXPECT_TRUE(Platform::MoveFileA(c.c_str(), d.c_str()));
    EXPECT_TRUE(fs::exists(dir_ / "sub/d.txt"));
}

// The last argument of a seek is its origin, 0 for the start and 2 for the end. "abcdef" becomes
// "abXYef" after the write at 2; one back from the end is position 5, where Z replaces the f. The
// result has 6 bytes and no tail of the former 50.
TEST_F(FileTest, OutputFileReplacesAnExistingFile) {
    Write("out.bin", Pattern(50, 2));
    void* f = CreateOutputFile(Wide("out.bin").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fs::file_size(dir_ / "out.bin"), 50u) << "the old file stays whole until the close";
    WriteOutputFile(f, "abcdef", 6, nullptr);
    SeekOutputFile(f, 2, 0, 0);
    WriteOutputFile(f, "XY", 2, nullptr);
    SeekOutputFile(f, -1, 0, 2);
    WriteOutputFile(f, "Z", 1, nullptr);
    EXPECT_NE(CloseOutputFile(f), 0);
    std::ifstream in(dir_ / "out.bin");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "abXYeZ");
}

TEST_F(FileTest, CurrentFolder) {
    char16_t saved[2048];
    // Kept so that the test can go back at its end; otherwise the current folder would be one that
    // the fixture then removes.
    ASSERT_EQ(GetCurrentDirectoryViaRoutines(saved, sizeof saved), 0);
    Write("Game/x", {});
    SetCurrentDirectoryViaRoutines(Wide("GAME").c_str());
    char16_t now[2048];
    GetCurrentDirectoryViaRoutines(now, sizeof now);
    EXPECT_EQ(U8(now), (dir_ / "Game").string());
    char16_t full[2048];
    // A null base means the current folder: from Game, ".." goes up, "Game" comes down again and
    // "." is dropped, which leaves Game/x.
    ASSERT_EQ(BuildFullPath(u"..\\Game\\.\\x", full, sizeof full, nullptr), 0);
    EXPECT_EQ(U8(full), (dir_ / "Game/x").string());
    // Four units cannot hold the folder's path. The buffer is emptied rather than filled with a
    // cut path that might name another folder; the letters put in beforehand show that it was
    // written to.
    char16_t tiny[4] = {u'x', u'y', u'z', 0};
    GetCurrentDirectoryViaRoutines(tiny, sizeof tiny);
    EXPECT_EQ(tiny[0], 0);
    SetCurrentDirectoryViaRoutines(saved);
}

// ---- streams -----------------------------------------------------------------------

TEST_F(FileTest, PlainAndMemoryStreamsDifferAtTheEnd) {
    auto bytes = Pattern(10, 3);
    Write("ten.bin", bytes);
    StreamHandle s = OpenStreamFile(Wide("ten.bin").c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u);
    uint8_t buf[16] = {};
    // Ten bytes in elements of four give two whole elements. The plain stream stops at 8 and does
    // not hand over the last two bytes: the next read returns 0, raises the end flag and leaves
    // the position at 8.
    EXPECT_EQ(ReadStreamFile(buf, 4, 3, s), 2u);
    EXPECT_EQ(0, std::memcmp(buf, bytes.data(), 8));
    EXPECT_EQ(EofStreamFile(s), 0);
    EXPECT_EQ(ReadStreamFile(buf, 4, 3, s), 0u);
    EXPECT_NE(EofStreamFile(s), 0);
    EXPECT_EQ(TellStreamFile(s), 8);
    EXPECT_EQ(IsArchivedFileViaRoutines(s), 0);
    EXPECT_EQ(CloseStreamFile(s), 0);

    // The memory stream works on the caller's bytes through its own routine table, with the
    // record's pointer serving as the stream handle.
    MemoryStreamRecord* m = CreateMemoryStream(bytes.data(), 10);
    const StreamRoutines* r = GetMemoryStreamFunctions();
    auto ms = reinterpret_cast<StreamHandle>(m);
    EXPECT_EQ(r->Read(buf, 4, 3, ms), 2u);
    // Unlike the plain stream, the memory stream delivers the last two bytes and counts them as
    // one element. The end flag rises only with the read after that, which finds nothing.
    EXPECT_EQ(r->Read(buf, 4, 3, ms), 1u);
    EXPECT_EQ(0, std::memcmp(buf, bytes.data() + 8, 2));
    EXPECT_EQ(r->Eof(ms), 0);
    EXPECT_EQ(r->Read(buf, 4, 3, ms), 0u);
    EXPECT_NE(r->Eof(ms), 0);
    // Three back from the end of ten is 7, and a seek also lowers the end flag.
    EXPECT_EQ(r->Seek(ms, -3, 2), 0);
    EXPECT_EQ(r->Tell(ms), 7);
    EXPECT_EQ(r->Eof(ms), 0);
    // Elements of no size: the memory stream gives the count and copies
    // nothing (at its end, 0 and the end flag); the file stream gives 0.
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(r->Read(buf, 0, 5, ms), 5u);
    EXPECT_EQ(r->Tell(ms), 7);
    EXPECT_EQ(r->Eof(ms), 0);
    EXPECT_EQ(buf[0], 0xEE);
    const StreamRoutines* files = GetFileStreamFunctions();
    StreamHandle fs = OpenStreamFile(Wide("ten.bin").c_str(), 0, 1, 0);
    ASSERT_NE(fs, 0u);
    EXPECT_EQ(files->Read(buf, 0, 5, fs), 0u);
    EXPECT_EQ(files->Tell(fs), 0);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(files->Close(fs), 0);
    EXPECT_EQ(r->Seek(ms, 0, 2), 0);
    EXPECT_EQ(r->Read(buf, 0, 5, ms), 0u);
    EXPECT_NE(r->Eof(ms), 0);
    EXPECT_EQ(r->Seek(ms, -3, 2), 0);
    // From 7, a hundred forward stops at the end, 10.
    EXPECT_EQ(r->Seek(ms, 100, 1), 0);
    EXPECT_EQ(r->Tell(ms), 10);
    // An origin the memory stream does not know is accepted and goes to the start, whatever the
    // offset; the plain stream answers -1 to one.
    EXPECT_EQ(r->Seek(ms, 5, 9), 0);
    EXPECT_EQ(r->Tell(ms), 0);
    EXPECT_EQ(r->IdleCheck(ms), 1);
    EXPECT_EQ(r->Close(ms), 0);
}

TEST_F(FileTest, PlainSeekClampsAndRefusesUnknownOrigins) {
    Write("f.bin", Pattern(20, 4));
    StreamHandle s = OpenStreamFile(Wide("f.bin").c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u);
    // Out-of-range targets are not errors: -5 from the start stops at 0, and 5 past the end stops
    // at 20. From there -4 gives 16, while the unknown origin 3 is refused.
    EXPECT_EQ(SeekStreamFile(s, -5, 0), 0);
    EXPECT_EQ(TellStreamFile(s), 0);
    EXPECT_EQ(SeekStreamFile(s, 5, 2), 0);
    EXPECT_EQ(TellStreamFile(s), 20);
    EXPECT_EQ(SeekStreamFile(s, -4, 1), 0);
    EXPECT_EQ(TellStreamFile(s), 16);
    EXPECT_EQ(SeekStreamFile(s, 0, 3), -1);
    EXPECT_EQ(ReadStreamFile(nullptr, 0, 5, s), 0u);
    CloseStreamFile(s);
    // Seeks of the plain and the memory streams alike, from the end of the
    // last: a distance past either end of the 64-bit range stops at the
    // data's end or start, as a shorter one does.
    const auto bytes = Pattern(20, 4);
    // The rows depend on their order, since origin 1 counts from where the row before stopped: -4
    // gives 16 only after a row that ended at 20. The next row adds INT64_MAX to 16, a sum that
    // does not fit in 64 bits, and must still stop at 20.
    const struct {
        int64_t offset;
        int origin;
        int64_t position;
    } seeks[] = {
        {-5, 0, 0},         {5, 2, 20},         {-4, 1, 16},        {INT64_MAX, 1, 20},
        {INT64_MAX, 2, 20}, {INT64_MIN, 0, 0},  {INT64_MIN, 2, 0},  {INT64_MAX, 0, 20},
    };
    s = OpenStreamFile(Wide("f.bin").c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u);
    const StreamRoutines* memory = GetMemoryStreamFunctions();
    const auto m = reinterpret_cast<StreamHandle>(CreateMemoryStream(bytes.data(), 20));
    for (const auto& seek : seeks) {
        SCOPED_TRACE(std::to_string(seek.offset) + " from " + std::to_string(seek.origin));
        EXPECT_EQ(SeekStreamFile(s, seek.offset, seek.origin), 0);
        EXPECT_EQ(TellStreamFile(s), seek.position);
        EXPECT_EQ(memory->Seek(m, seek.offset, seek.origin), 0);
        EXPECT_EQ(memory->Tell(m), seek.position);
    }
    memory->Close(m);
    CloseStreamFile(s);
    // A stream open reports failure with 0, with or without the cache. The size query uses -1
    // instead, because 0 is a possible size, and the File handle open uses 0 again.
    EXPECT_EQ(OpenStreamFile(Wide("missing.bin").c_str(), 0, 1, 0), 0u);
    EXPECT_EQ(OpenStreamFile(Wide("missing.bin").c_str(), 1, 1, 0), 0u);
    EXPECT_EQ(GetFileSizeByName((dir_ / "missing.bin").c_str()), -1);
    EXPECT_EQ(OpenFileForRead((dir_ / "missing.bin").c_str()), 0);
}

// Reads the same file directly and through an access thread (with and without
// the read-ahead cache) in odd pieces and seeks: the bytes must agree.
TEST_F(FileTest, ThreadModeReadsMatchDirectReads) {
    const size_t size = 300000;
    auto bytes = Pattern(size, 5);
    Write("big.bin", bytes);
    std::u16string path = Wide("BIG.BIN");
    struct Mode {
        int cache;
        int async;
    };
    // The pairs are cache and asynchronous mode. Both off is left out, as that is the direct read;
    // the expected bytes come from the pattern in memory.
    for (Mode mode : {Mode{1, 0}, Mode{0, 1}, Mode{1, 1}}) {
        StreamHandle s = OpenStreamFile(path.c_str(), mode.cache, 1, mode.async);
        ASSERT_NE(s, 0u);
        std::mt19937 rng(7);
        size_t pos = 0;
        for (int step = 0; step < 60; ++step) {
            if (step == 10 || step == 40) {
                // Idle long enough for the read-ahead to fill the cache.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            // Steps 8, 17, 26 and so on jump to a random place, at times up to 9 bytes past the
            // end. The stream stops such a seek at the end, so the expected position is cut to the
            // size as well.
            if (step % 9 == 8) {
                pos = rng() % (size + 10);
                SeekStreamFile(s, static_cast<int64_t>(pos), 0);
                pos = std::min(pos, size);
            }
            // Every fifth read asks for one byte more than 128 KiB, the others for 1 to 5000, so
            // that large and small requests alternate.
            size_t piece = step % 5 == 0 ? 131073 : rng() % 5000 + 1;
            std::vector<uint8_t> got(piece, 0xEE);
            // An asynchronous read may still be filling the buffer when it returns. The wait that
            // follows is needed before the bytes are compared, and also because this buffer is
            // freed at the end of each step.
            size_t n = ReadStreamFile(got.data(), 1, piece, s);
            while (IdleCheckStreamFile(s) == 0) std::this_thread::yield();
            // Near the end a read is short: at 299000 of 300000, a request for 5000 must give
            // 1000. The element size is 1, so the count equals the bytes.
            size_t expect = std::min(piece, size - pos);
            ASSERT_EQ(n, expect) << "cache " << mode.cache << " step " << step;
            ASSERT_EQ(0, std::memcmp(got.data(), bytes.data() + pos, expect)) << "step " << step;
            pos += expect;
            ASSERT_EQ(TellStreamFile(s), static_cast<int64_t>(pos));
        }
        EXPECT_EQ(CloseStreamFile(s), 0);
    }
}

TEST_F(FileTest, AsynchronousReadReturnsBeforeTheData) {
    const size_t size = 200000;
    auto bytes = Pattern(size, 6);
    Write("a.bin", bytes);
    StreamHandle s = OpenStreamFile(Wide("a.bin").c_str(), 0, 1, 1);
    ASSERT_NE(s, 0u);
    std::vector<uint8_t> got(size);
    // The call itself gives the element count, 200 of 1000 bytes each. The buffer may be looked
    // at, or freed, only once the idle check stops returning 0.
    EXPECT_EQ(ReadStreamFile(got.data(), 1000, 200, s), 200u);
    while (IdleCheckStreamFile(s) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(got, bytes);
    CloseStreamFile(s);
}

// ---- File handles --------------------------------------------------------------------

TEST_F(FileTest, FileHandles) {
    auto bytes = Pattern(5000, 8);
    Write("Game.dat", bytes);
    std::string path = (dir_ / "game.DAT").string();
    EXPECT_EQ(GetFileSizeByName(path.c_str()), 5000);
    int h = OpenFileForRead(path.c_str());
    ASSERT_GT(h, 0);
    // The kind of a handle is held in bits of its number, so a call can reject a handle of another
    // kind before looking at what it refers to.
    EXPECT_EQ((h >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK, HANDLEKIND_FILE);
    std::vector<uint8_t> got(6000);
    EXPECT_EQ(ReadFileData(got.data(), 3000, h), 3000);
    // Of 5000 bytes the first read took 3000, so this one gets the 2000 that remain and the next
    // gets 0. A short read or the end is not an error; -1 is kept for bad arguments and dead
    // handles.
    EXPECT_EQ(ReadFileData(got.data() + 3000, 3000, h), 2000);
    EXPECT_EQ(ReadFileData(got.data(), 10, h), 0);
    got.resize(5000);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(ReadFileData(got.data(), -1, h), -1);
    EXPECT_EQ(DeleteHandle(h), 0);
    // A deleted handle stays invalid: deleting it again or reading through it gives -1.
    EXPECT_EQ(DeleteHandle(h), -1);
    EXPECT_EQ(ReadFileData(got.data(), 10, h), -1);
    // A valid handle of another kind is not a File handle.
    EXPECT_EQ(ReadFileData(got.data(), 10, h & ~(HANDLE_KIND_MASK << HANDLE_KIND_SHIFT)), -1);

    // A handle opened again reads the new file, and the file it read is
    // closed: a hundred opens of one handle hold one descriptor.
    auto other = Pattern(100, 9);
    Write("Other.dat", other);
    int again = OpenFileForRead(path.c_str());
    ASSERT_GT(again, 0);
    const std::u16string otherPath = Wide("Other.dat");
    int opened = 0;
    {
        // The low limit makes a leak visible: if each new open kept the former descriptor, opens
        // would soon fail and the count would stay under 100. The inner block ends the limit's
        // life before the remaining checks.
        TestSupport::DescriptorLimit limit(8);
        ASSERT_TRUE(limit.Lowered());
        for (int i = 0; i < 100; ++i) opened += OpenFileHandleStream(again, otherPath.c_str(), 0, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(opened, 100);
    // Both read calls share the handle's position: 60 of the 100 bytes come through this one, and
    // the next asks for 60 but gets the other 40.
    EXPECT_EQ(ReadFileHandleStream(again, got.data(), 60, 0), 60);
    EXPECT_EQ(ReadFileData(got.data() + 60, 60, again), 40);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), got.begin()));
    // A failed open must leave the handle as it was. The read after it returns 0, the answer at
    // the end of a file, and not the -1 of an unusable handle.
    EXPECT_EQ(OpenFileHandleStream(again, Wide("missing.dat").c_str(), 0, 0), -1);
    EXPECT_EQ(ReadFileHandleStream(again, got.data(), 10, 0), 0);  // still the same file, at its end
    EXPECT_EQ(DeleteHandle(again), 0);
    EXPECT_EQ(OpenFileHandleStream(again, Wide("Other.dat").c_str(), 0, 0), -1);
    EXPECT_EQ(ReadFileHandleStream(again, got.data(), 10, 0), -1);

    int a = OpenFileForRead(path.c_str());
    int b = OpenFileForRead(path.c_str());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(StopFileSystem(), 0);  // closes both
    EXPECT_EQ(ReadFileData(got.data(), 10, a), -1);
    // Started again so that the fixture has a running system to stop. A second start while it runs
    // is refused with -1.
    EXPECT_EQ(StartFileSystem(), 0);
    EXPECT_EQ(StartFileSystem(), -1);
}

// ---- routine tables and archive settings --------------------------------------------------

namespace {

std::string lastNarrowOpen;
// Records the path as it arrives after conversion, then passes on the open of a path that is not
// there, so the caller gets a failed open. It calls the plain routines directly: going through the
// installed table would lead back into this function.
StreamHandle NarrowOpen(const char* path, int cache, int block, int async) {
    lastNarrowOpen = path;
    return GetPlainFileAccessRoutines()->Open(reinterpret_cast<const char16_t*>(u"/nonexistent/x"), cache, block,
                                              async);
}
int NarrowClose(StreamHandle) { return 0; }
int64_t NarrowTell(StreamHandle) { return 0; }
int NarrowSeek(StreamHandle, int64_t, int) { return 0; }
size_t NarrowRead(void*, size_t, size_t, StreamHandle) { return 0; }
int NarrowEof(StreamHandle) { return 0; }
// 1 means idle, so a caller that waits for the stream does not wait forever.
int NarrowIdle(StreamHandle) { return 1; }
int NarrowSetDir(const char*) { return 0; }
// The unbounded form, which gets no size and relies on the caller for room. It gives the same text
// as the bounded one, so either may answer in the test.
int NarrowGetDir(char* b) {
    std::strcpy(b, "/narrow");
    return 0;
}
int NarrowGetDirBounded(char* b, size_t n) {
    std::snprintf(b, n, "/narrow");
    return 0;
}
// Gives one fixed match and the handle 5, a number the test can recognise. Both dates are zeroed
// so that the record holds nothing left over from the caller.
SearchHandle NarrowFindFirst(const char*, FileSearchRecordChar* r) {
    std::strcpy(r->Name, "found.txt");
    r->DirFlag = 0;
    r->Size = 3;
    r->CreationTime = r->LastWriteTime = DateRecord{};
    return 5;
}
int NarrowFindNext(SearchHandle, FileSearchRecordChar*) { return -1; }
int NarrowFindClose(SearchHandle) { return 0; }
// A marker: the test compares this function's address in the table to see whether the slot
// survived a change.
int OwnIsArchived(StreamHandle) { return 1; }

}  // namespace

TEST_F(FileTest, RoutineTablesAndArchiveSettings) {
    // A null table selects the default set, so the test starts from a known state.
    InstallStreamFunctions(nullptr);
    EXPECT_EQ(IsDefaultStreamTable(), 1);

    // A program's own narrow table: converting wrappers, slot 8 left as it was.
    FileAccessRoutines own = *GetFileAccessRoutines();
    own.IsArchived = OwnIsArchived;
    InstallStreamFunctions(&own);
    // The entries are matched by position, so their order must follow the structure. It has no
    // entry for the archive check, which is why that slot of the wide table has to survive.
    FileAccessRoutinesChar narrow = {NarrowOpen,   NarrowClose,  NarrowTell,          NarrowSeek,
                                     NarrowRead,   NarrowEof,    NarrowIdle,          NarrowSetDir,
                                     NarrowGetDir, NarrowGetDirBounded, NarrowFindFirst, NarrowFindNext,
                                     NarrowFindClose};
    InstallStreamFunctionsChar(&narrow);
    EXPECT_EQ(GetFileAccessRoutines()->IsArchived, OwnIsArchived);
    EXPECT_EQ(IsDefaultStreamTable(), 0);
    // The wide path must reach the narrow function with its text unchanged, backslash included;
    // the handle is not needed.
    OpenStreamFile(u"dir\\file.txt", 0, 1, 0);
    EXPECT_EQ(lastNarrowOpen, "dir\\file.txt");
    char16_t folder[64];
    GetCurrentDirectoryViaRoutines(folder, sizeof folder);
    EXPECT_EQ(U8(folder), "/narrow");
    FileSearchRecord record;
    EXPECT_EQ(FindFirstViaRoutines(u"*", &record), 5);
    EXPECT_EQ(U8(record.Name), "found.txt");
    EXPECT_EQ(record.Size, 3u);
    // A narrow table without the bounded form of the current folder: its
    // unbounded form answers, as for a wide table without it.
    FileAccessRoutinesChar unbounded = narrow;
    unbounded.GetCurrentDirectoryBounded = nullptr;
    InstallStreamFunctionsChar(&unbounded);
    // Overwritten first, because the buffer still holds "/narrow" from the call before and would
    // pass the check even if nothing were written.
    std::fill(std::begin(folder), std::end(folder), u'#');
    GetCurrentDirectoryViaRoutines(folder, sizeof folder);
    EXPECT_EQ(U8(folder), "/narrow");
    // Copied from the table now in force, which holds the converting wrappers, so the narrow
    // functions still give the answer after the bounded slot is cleared.
    FileAccessRoutines wideUnbounded = *GetFileAccessRoutines();
    wideUnbounded.GetCurrentDirectoryBounded = nullptr;
    InstallStreamFunctions(&wideUnbounded);
    std::fill(std::begin(folder), std::end(folder), u'#');
    GetCurrentDirectoryViaRoutines(folder, sizeof folder);
    EXPECT_EQ(U8(folder), "/narrow");
    // Puts the full narrow table back for the archive checks that follow.
    InstallStreamFunctionsChar(&narrow);

    // Switching archives off keeps a program's own table...
    SetArchiveUse(0);
    EXPECT_EQ(IsDefaultStreamTable(), 0);
    EXPECT_EQ(GetFileAccessRoutines()->IsArchived, OwnIsArchived);
    OpenStreamFile(u"again", 0, 1, 0);
    EXPECT_EQ(lastNarrowOpen, "again");
    // ...and a null table brings back the default set.
    InstallStreamFunctionsChar(nullptr);
    EXPECT_EQ(IsDefaultStreamTable(), 1);
    SetArchiveUse(1);
    // The setting is stored the other way round from the argument: use 1 is kept as off 0.
    EXPECT_EQ(FileArchiveSettings.ArchiveUseOff, 0);
    EXPECT_EQ(IsDefaultStreamTable(), 1);

    // A key that is too long is cut, not refused: of 80 letters the first 63 stay. A null key
    // clears the flag that says one is set.
    std::string longKey(80, 'k');
    SetArchiveKeyString(longKey.c_str());
    EXPECT_EQ(FileArchiveSettings.KeyStringSet, 1);
    EXPECT_EQ(std::string(FileArchiveSettings.KeyString), std::string(63, 'k'));
    SetArchiveKeyString(nullptr);
    EXPECT_EQ(FileArchiveSettings.KeyStringSet, 0);

    SetArchiveExtension("yelt");
    EXPECT_EQ(U8(FileArchiveSettings.Extension), "yelt");
    // An extension that is too long is not cut as a key is; the default DXA takes its place, even
    // though "yelt" was set just before.
    SetArchiveExtension(std::string(64, 'e').c_str());
    EXPECT_EQ(U8(FileArchiveSettings.Extension), "DXA");
    SetArchiveExtension("");
    EXPECT_EQ(U8(FileArchiveSettings.Extension), "DXA");
    SetArchivePriority(1);
    EXPECT_EQ(FileArchiveSettings.PlainFirst, 1);
    // Back to 0, since the settings are global and later tests in the same process would see the
    // change.
    SetArchivePriority(0);
}

// ---- paths ---------------------------------------------------------------------------------------

TEST(FilePaths, BuildFullPath) {
    struct Case {
        const char16_t* path;
        const char16_t* base;
        const char16_t* expected;
    };
    // The style of the base decides the separators: a drive gives backslashes, a leading slash
    // gives slashes. A rooted path keeps only the drive of its base (D:\work becomes D:\data\x),
    // and steps above the root are dropped. A last ".." without a separator after it stays as a
    // name, so ".." on "/" gives "/..", while "../" gives "/".
    const Case cases[] = {
        {u"a\\..\\b.txt", u"C:\\game", u"C:\\game\\b.txt"},
        {u"\\data\\x", u"D:\\work", u"D:\\data\\x"},
        {u"E:x.txt", u"C:\\game", u"E:\\x.txt"},
        {u"..\\", u"C:\\", u"C:"},
        {u"./a//b/", u"C:\\g\\", u"C:\\g\\a\\b"},
        {nullptr, u"C:\\base", u"C:\\base"},
        // Folders of this system.
        {u"Data\\Map\\..\\BasicData\\Game.dat", u"/home/u/game", u"/home/u/game/Data/BasicData/Game.dat"},
        {u"..\\..\\..\\..\\x", u"/home/u", u"/x"},
        {u"\\data\\x", u"/home/u", u"/data/x"},
        {u"/abs/./y", u"/home/u", u"/abs/y"},
        {u"a", u"/", u"/a"},
        {u"..", u"/", u"/.."},
        {u"../", u"/", u"/"},
    };
    for (const Case& c : cases) {
        char16_t out[256];
        ASSERT_EQ(BuildFullPath(c.path, out, sizeof out, c.base), 0);
        EXPECT_EQ(std::u16string(out), std::u16string(c.expected)) << U8(c.expected);
    }
    // The result C:\abcdefgh needs 11 units and a terminator, but only 8 fit: the call fails and
    // leaves an empty string.
    char16_t small[8];
    EXPECT_EQ(BuildFullPath(u"abcdefgh", small, sizeof small, u"C:\\"), -1);
    EXPECT_EQ(small[0], 0);
    // The output has room for 4096 units, so this refusal comes from a limit on the length of the
    // path itself.
    std::u16string huge(1536, u'a');
    char16_t out[4096];
    EXPECT_EQ(BuildFullPath(huge.c_str(), out, sizeof out, u"C:\\"), -1);

    char narrow[64];
    ASSERT_EQ(BuildFullPathChar("x\\..\\y\\z", narrow, sizeof narrow, "C:\\g"), 0);
    EXPECT_STREQ(narrow, "C:\\g\\y\\z");
}

TEST(FilePaths, SplitFileNames) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* folder;
        const char16_t* base;
        const char16_t* extension;
    };
    // The name starts after the last slash, backslash or colon, and that separator belongs to
    // neither part, so "C:x.tar.gz" has the folder "C". The extension follows the last dot of the
    // name only: "gz" there, and none for "a/b.c/d", whose dot is in the folder.
    const Case cases[] = {
        {u"Data\\Picture\\face.png", u"face.png", u"Data\\Picture", u"face", u"png"},
        {u"a/b.c/d", u"d", u"a/b.c", u"d", u""},
        {u"C:x.tar.gz", u"x.tar.gz", u"C", u"x.tar", u"gz"},
        {u"plain", u"plain", u"", u"plain", u""},
        {u"dir/", u"", u"dir", u"", u""},
    };
    for (const Case& c : cases) {
        char16_t name[64], folder[64], base[64], ext[64];
        SplitFileNameAndDirectory(c.path, name, sizeof name, folder, sizeof folder);
        SplitFileNameExtension(c.path, base, sizeof base, ext, sizeof ext);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(folder), c.folder);
        EXPECT_EQ(std::u16string(base), c.base);
        EXPECT_EQ(std::u16string(ext), c.extension);
    }
    // Four units hold three letters and the terminator, so the name is cut here, where the
    // full-path builder would fail. A null folder with size 0 means that part is not wanted.
    char16_t cut[4];
    SplitFileNameAndDirectory(u"x/longname", cut, sizeof cut, nullptr, 0);
    EXPECT_EQ(std::u16string(cut), u"lon");
}

// A read of everything there is (a size times count past the size range)
// into a place near the top of memory gets what the file holds: the system
// checks the whole of a read's destination first, so a read asking for more
// than the file holds failed there, and a run's stack lands that high now
// and then.
TEST_F(FileTest, AReadOfEverythingNearTheTopOfMemoryGetsWhatTheFileHolds) {
    const auto bytes = Pattern(100, 4);
    Write("top.bin", bytes);
    // The highest free page below the top of the 47-bit user range.
    const long page = sysconf(_SC_PAGESIZE);
    void* place = MAP_FAILED;
    // Tries from 2^47 downwards in steps of 1 MiB until a page is free, giving up at 2^46. The
    // no-replace flag makes an occupied address fail instead of overwriting a mapping already in
    // use there, such as the stack.
    for (uintptr_t top = uintptr_t{1} << 47; place == MAP_FAILED && top > (uintptr_t{1} << 46); top -= 1 << 20)
        place = mmap(reinterpret_cast<void*>(top - page), page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_NE(place, MAP_FAILED);
    // The buffer is the last 100 bytes of the page, exactly the size of the file, so the requested
    // range runs far beyond the mapped memory.
    uint8_t* const got = static_cast<uint8_t*>(place) + page - 100;
    for (int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "read through the access thread" : "read here");
        std::memset(got, 0, 100);
        WinFileRecord record{};
        ASSERT_EQ(OpenWinFileForRead(&record, Wide("top.bin").c_str(), cache), 0);
        // SIZE_MAX times 2 does not fit in a size_t. The product must not wrap to a small number;
        // the read has to be bounded by the 100 bytes of the file.
        const size_t read = ReadWinFile(got, SIZE_MAX, 2, &record);
        if (cache == 0) EXPECT_EQ(read, 100u);
        // Closed before the comparison, so in thread mode the bytes must have arrived by the time
        // the close returns.
        EXPECT_EQ(CloseWinFile(&record), 0);
        EXPECT_EQ(0, std::memcmp(got, bytes.data(), 100));
    }
    munmap(place, page);
}

// A file whose size the system does not keep (a status file, a pipe) still
// reads: the size it reports, 0, says nothing of what it holds.
TEST_F(FileTest, AFileWithoutAKeptSizeReadsWhatItHolds) {
    for (int cache : {0, 1}) {
        SCOPED_TRACE(cache ? "read through the access thread" : "read here");
        WinFileRecord record{};
        ASSERT_EQ(OpenWinFileForRead(&record, u"/proc/self/status", cache), 0);
        char got[64] = {};
        // Cutting the request to the reported size would give 0 bytes here. The status file of a
        // Linux process begins with "Name:", which makes the first five bytes predictable.
        EXPECT_EQ(ReadWinFile(got, 1, 5, &record), 5u);
        EXPECT_EQ(std::string(got, 5), "Name:");
        EXPECT_EQ(CloseWinFile(&record), 0);
    }
}

// The read-ahead cache: filled while idle, consumed by reads at its position,
// emptied by reads elsewhere and by seeks.
TEST_F(FileTest, ReadAheadCache) {
    const size_t size = 400000;
    auto bytes = Pattern(size, 9);
    Write("c.bin", bytes);
    WinFileRecord record{};
    ASSERT_EQ(OpenWinFileForRead(&record, Wide("c.bin").c_str(), 1), 0);
    EXPECT_EQ(record.threadMode, 1);
    EXPECT_EQ(record.fileSize, size);
    // Time for the access thread to fill the cache; the first read should then be served from it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<uint8_t> got(100);
    EXPECT_EQ(ReadWinFile(got.data(), 1, 100, &record), 100u);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data(), 100));
    EXPECT_EQ(record.thread.cachePosition, 100u);  // served from the cache
    // The read takes its place from the record, so setting the field moves it without a seek. The
    // cache stood at 100 and cannot serve 7000; after 10 bytes it restarts at 7010.
    record.position = 7000;
    EXPECT_EQ(ReadWinFile(got.data(), 1, 10, &record), 10u);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 7000, 10));
    EXPECT_EQ(record.thread.cachePosition, 7010u);  // bypassed, starts again behind the read
    EXPECT_EQ(SeekWinFile(&record, 5000), 0);
    // The position is set by the test itself as well as through the seek. The read of 100 bytes
    // from 5000 then leaves the cache at 5100.
    record.position = 5000;
    EXPECT_EQ(ReadWinFile(got.data(), 1, 100, &record), 100u);
    EXPECT_EQ(0, std::memcmp(got.data(), bytes.data() + 5000, 100));
    EXPECT_EQ(record.thread.cachePosition, 5100u);
    EXPECT_EQ(CloseWinFile(&record), 0);
    // The close must also end the access thread and clear its pointer in the record.
    EXPECT_EQ(record.thread.thread, nullptr);

    WinFileRecord missing{};
    EXPECT_EQ(OpenWinFileForRead(&missing, Wide("none.bin").c_str(), 1), -1);
    // Zeroed again so that the second attempt finds nothing left by the failed one. Both modes
    // must report a missing file at the open, not at the first read.
    missing = WinFileRecord{};
    EXPECT_EQ(OpenWinFileForRead(&missing, Wide("none.bin").c_str(), 0), -1);
}

TEST_F(FileTest, JapaneseNames) {
    auto bytes = Pattern(33, 10);
    Write("データ/マップ01.mps", bytes);
    // This narrow path is UTF-8 and is understood because the fixture selects that encoding before
    // the start.
    std::string path = (dir_ / "データ/マップ01.mps").string();
    EXPECT_EQ(GetFileSizeByName(path.c_str()), 33);
    int h = OpenFileForRead(path.c_str());
    ASSERT_GT(h, 0);
    std::vector<uint8_t> got(33);
    EXPECT_EQ(ReadFileData(got.data(), 33, h), 33);
    EXPECT_EQ(got, bytes);
    DestroyHandle(h);

    // The Japanese part is a UTF-16 literal, as the widening helper handles ASCII only. The
    // pattern's capital extension must still find the small one on disk.
    std::u16string pattern = U16(dir_.string()) + u"\\データ\\*.MPS";
    FileSearchRecord record;
    SearchHandle s = FindFirstViaRoutines(pattern.c_str(), &record);
    ASSERT_NE(s, -1);
    EXPECT_EQ(std::u16string(record.Name), u"マップ01.mps");
    EXPECT_EQ(FindNextViaRoutines(s, &record), -1);
    FindCloseViaRoutines(s);
    // A memory stream without data is refused with a null pointer, even though a size is given.
    EXPECT_EQ(CreateMemoryStream(nullptr, 5), nullptr);
}

// With asynchronous loading on, opens and reads of File handles run on the
// loader pool; the handle tells when they are done.
TEST_F(FileTest, AsynchronousLoading) {
    auto bytes = Pattern(70000, 11);
    Write("async.bin", bytes);
    // The order matters: first the loading system, with the calling thread's id, then its pool of
    // four threads, and only then the switch that sends opens and reads there.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(4), 0);
    SetAsyncLoadEnabled(1);
    std::string path = (dir_ / "ASYNC.bin").string();
    int h = OpenFileForRead(path.c_str());
    ASSERT_GT(h, 0);
    std::vector<uint8_t> got(70000);
    // The read waits for the open that may still be queued.
    EXPECT_EQ(ReadFileData(got.data(), 70000, h), 0);
    // The read returned 0 for "queued", not a byte count. The buffer must stay alive until this
    // wait ends; after it, the handle's record holds the 70000 bytes read.
    EXPECT_EQ(WaitHandleASyncDone(h), 0);
    EXPECT_EQ(LookupHandle(h)->reserved, 70000);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(DeleteHandle(h), 0);

    int missing = OpenFileForRead((dir_ / "none.bin").c_str());
    // The handle is valid although the file does not exist, so with asynchronous loading a caller
    // learns of a missing file only after the wait.
    ASSERT_GT(missing, 0);  // the open has not run yet
    WaitHandleASyncDone(missing);
    EXPECT_EQ(LookupHandle(missing), nullptr);  // a failed open deletes the handle
    // Taken down in reverse order, with the switch off first so that nothing new is queued while
    // the threads stop, and so that later tests load directly again.
    SetAsyncLoadEnabled(0);
    StopASyncLoadThreads();
    StopASyncLoad();
}
