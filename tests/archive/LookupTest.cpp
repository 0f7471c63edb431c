// The archive-aware file-access routines: an archive replaces a folder at any
// level of a path, the list of open archives, preload and release.
#include "ArchiveFixture.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/File.h"
#include "game/shell/ArchiveKeySettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

using namespace VoDov;
using namespace ArchiveFixture;

namespace {

// Goes through a fixed buffer of 4096 UTF-16 units and hands over its size in bytes (sizeof gives
// 8192). The result is built from a zero-terminated array, so it ends at the first zero unit.
std::u16string U16(const std::string& utf8) {
    char16_t out[4096];
    ConvertString(utf8.c_str(), -1, CharFormatUtf8, out, sizeof out, CharFormatUtf16Le);
    return out;
}

// Returns the two bytes DE AD when the open gives 0, so a missing file differs from an empty one,
// which gives an empty vector. On that path *archived is left as it was, so a caller that checks
// it should preset the opposite of what it expects.
std::vector<uint8_t> ReadThroughRoutines(const std::u16string& path, bool* archived = nullptr) {
    const StreamHandle stream = OpenArchivedOrPlainFile(path.c_str(), 0, 1, 0);
    if (stream == 0) return {0xDE, 0xAD};
    // Compared with 1 and not just tested for truth, because a stream that isn't known gives -1,
    // which would count as archived.
    if (archived) *archived = IsArchivedFileStream(stream) == 1;
    std::vector<uint8_t> data;
    uint8_t piece[1000];
    // The element size is 1, so the count returned is in bytes. A file of 6000 bytes takes six
    // full pieces, and a seventh read that gives 0 ends the loop; the end-of-file check below
    // therefore comes after a read that found nothing left.
    for (size_t n; (n = ReadArchivedOrPlainFile(piece, 1, sizeof piece, stream)) > 0;) data.insert(data.end(), piece, piece + n);
    EXPECT_NE(EofArchivedOrPlainFile(stream), 0);
    EXPECT_EQ(CloseArchivedOrPlainFile(stream), 0);
    return data;
}

class ArchiveLookup : public ::testing::Test {
protected:
    // Runs before each test, and again by hand at the top of the loops that try several setups, so
    // it has to work on a folder that is already filled. The extension, key and priority are
    // settings shared by the whole process, so they are set afresh here.
    void SetUp() override {
        root = std::filesystem::path(VODOV_TEST_BINARY_DIR) / "lookup";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        SetArchiveExtension("yelt");
        SetArchiveKeyString(nullptr);
        SetArchivePriority(0);
    }
    // The sweep takes archives with no open file off the list. Tests that pack a different image
    // at the same path in the next round rely on starting without the old one, so streams must be
    // closed before this is called.
    void TearDown() override {
        SetArchiveExtension("");
        SetArchiveKeyString(nullptr);
        SetArchivePriority(0);
        SweepUnusedArchives();
    }
    // Writes the tree as the archive at path.
    void Pack(const ArchiveWriterNode& tree, const std::filesystem::path& path, const ArchiveWriterOptions& options) {
        // Tests count on WriteFile making the missing parent folders: "Game/Data.yelt" is packed
        // while only root exists.
        WriteFile(path, WriteArchiveImage(tree, options));
    }
    // One folder for the whole fixture, wiped by SetUp, so tests of this class can't share a build
    // folder while running at the same time.
    std::filesystem::path root;
};

}  // namespace

// Runs four rounds, two code pages each with and without a key. SetUp and TearDown are called by
// hand for each round on top of the framework's own calls, which is harmless as both can be
// repeated.
TEST_F(ArchiveLookup, ArchivesReplaceFoldersAtAnyLevel) {
    for (uint32_t codePage : {932u, 65001u}) {
        for (bool keyed : {false, true}) {
            SetUp();
            const ArchiveWriterNode tree = MakeTree(codePage);
            ArchiveWriterOptions options;
            options.codePage = codePage;
            options.noKey = !keyed;
            options.huffmanPartSize = 2;
            if (keyed) {
                // The writer's key and the key set for reading must be the same string. The
                // reading key has to be set after SetUp, which clears it.
                options.useDefaultKey = false;
                options.keyString = "GameKey";
                SetArchiveKeyString("GameKey");
            }
            // The archive replaces "Game/Data" in the middle of the paths below.
            Pack(tree, root / "Game" / "Data.yelt", options);
            // Only "Other" is made on disk, for the ".." path further down. "Game/Data" never
            // exists as a folder, so a successful read below it has to come from the archive.
            std::filesystem::create_directories(root / "Game" / "Other");
            std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
            ListFiles(tree, "", files);
            for (const auto& [inside, data] : files) {
                // Paths in the archive's code page back to UTF-8, with mixed separators and case.
                std::string utf8 = codePage == 932 ? "" : inside;
                if (codePage == 932) {
                    char buffer[4096];
                    ConvertString(inside.c_str(), -1, 932, buffer, sizeof buffer, CharFormatUtf8);
                    utf8 = buffer;
                }
                // Done after the conversion to UTF-8, not before: in code page 932 the second byte
                // of a character may be 0x5C, the same as a backslash, and replacing it would
                // break the name. In UTF-8 the bytes of a longer character are all 0x80 or above.
                for (char& c : utf8)
                    if (c == '\\') c = '/';
                bool archived = false;
                EXPECT_EQ(ReadThroughRoutines(U16((root / "Game" / "Data").string() + "/" + utf8), &archived), *data)
                    << codePage << " " << keyed << " " << utf8;
                EXPECT_TRUE(archived);
                std::string lower = utf8;
                // Lowers ASCII letters only, 'A' (65) to 'a' (97). Bytes of longer UTF-8
                // characters are outside the range tested and stay as they are.
                for (char& c : lower)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                // The same file again with a backslash after "Data", forward slashes further in
                // and lower-case letters, so the look-up must ignore both differences.
                EXPECT_EQ(ReadThroughRoutines(U16((root / "Game" / "Data").string() + "\\" + lower)), *data) << lower;
            }
            // Through "..": the full path is built first.
            EXPECT_EQ(ReadThroughRoutines(U16((root / "Game" / "Other").string() + "/../Data/readme.txt")),
                      tree.children[0].data);
            // Neither the archive nor the disk has this name, so the fallback to disk fails too
            // and the open gives 0.
            EXPECT_EQ(OpenArchivedOrPlainFile(U16((root / "Game" / "Data" / "nothing.txt").string()).c_str(), 0, 1, 0),
                      0u);
            // Drops this round's archive from the list before the next round packs another image
            // at the same path.
            TearDown();
        }
    }
}

// A name ending in a separator names a folder: no file is read by it, from
// a keyed archive, an unkeyed one or the disk, on any road into the file
// routines (the archive-aware open, the plain one, a search, File handles
// opened at once or on the loader pool); the same names without it are read.
TEST_F(ArchiveLookup, ANameEndingInASeparatorReadsNoFileAnywhere) {
    const ArchiveWriterNode tree = MakeTree(932);
    const std::vector<uint8_t>& readme = tree.children[0].data;
    const std::vector<uint8_t>& png = tree.children[6].children[0].children[0].data;
    // The indices above depend on the order of the fixture's tree; this stops the test at once if
    // the entry reached is no longer the one meant.
    ASSERT_EQ(tree.children[6].children[0].children[0].name, "a.png");
    enum class Source { KeyedArchive, UnkeyedArchive, Disk };
    // What a road gives for a path: "read" (the file's bytes), "other
    // bytes", "found" (a search) or "nothing".
    const std::function<std::string(const std::string&, const std::vector<uint8_t>&)> roads[] = {
        [](const std::string& path, const std::vector<uint8_t>& bytes) {
            const std::vector<uint8_t> read = ReadThroughRoutines(U16(path));
            return read == std::vector<uint8_t>{0xDE, 0xAD} ? "nothing" : read == bytes ? "read" : "other bytes";
        },
        [](const std::string& path, const std::vector<uint8_t>& bytes) -> std::string {
            const FileAccessRoutines* plain = GetPlainFileAccessRoutines();
            const StreamHandle stream = plain->Open(U16(path).c_str(), 0, 1, 0);
            if (stream == 0) return "nothing";
            // One byte more than expected, so a file that is too long shows up: for 10 expected
            // bytes the buffer holds 11, and a longer file leaves a size of 11, which compares
            // unequal.
            std::vector<uint8_t> read(bytes.size() + 1);
            read.resize(plain->Read(read.data(), 1, read.size(), stream));
            plain->Close(stream);
            return read == bytes ? "read" : "other bytes";
        },
        [](const std::string& path, const std::vector<uint8_t>&) -> std::string {
            FileSearchRecord record;
            // A failed search is -1, while a failed open is 0; the two kinds of handle can't share
            // one check.
            const SearchHandle search = FindFirstArchivedOrPlainFile(U16(path).c_str(), &record);
            if (search == -1) return "nothing";
            FindCloseArchivedOrPlainFile(search);
            return "found";
        },
        [](const std::string& path, const std::vector<uint8_t>& bytes) -> std::string {
            std::string outcome;
            // Both ways of loading go into one outcome, for example "at once: read, on the pool:
            // read", so the expected text below must name both.
            for (int async = 0; async <= 1; ++async) {
                SetAsyncLoadEnabled(async);
                outcome += async ? ", on the pool: " : "at once: ";
                const int handle = OpenFileForRead(path.c_str());
                // A load on the pool may still be under way when the handle is returned. The
                // look-up on the next line says whether the open worked only after this wait.
                if (handle > 0) WaitHandleASyncDone(handle);
                // Failure can show in two ways: a handle of 0 or less straight away, or a handle
                // that can't be looked up once the wait is over.
                if (handle <= 0 || LookupHandle(handle) == nullptr) {
                    outcome += "nothing";
                    continue;
                }
                std::vector<uint8_t> read(bytes.size());
                const int64_t got = ReadFileData(read.data(), static_cast<int64_t>(read.size()), handle);
                // With asynchronous loading on, the read may still be filling the buffer. The wait
                // must come before the handle is deleted and before the bytes are compared.
                WaitHandleASyncDone(handle);
                DeleteHandle(handle);
                outcome += got >= 0 && read == bytes ? "read" : "other bytes";
            }
            // The setting outlives this lambda, so it is put back for the roads and rounds that
            // follow.
            SetAsyncLoadEnabled(0);
            return outcome;
        },
    };
    const char* roadNames[] = {"the archive-aware open", "the plain open", "a search", "a File handle"};
    // Needed for the pool half of the File handle road. The loader is started before its worker
    // thread, and the end of the test stops them in the reverse order.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(1), 0);
    for (const Source source : {Source::KeyedArchive, Source::UnkeyedArchive, Source::Disk}) {
        SetUp();
        const std::filesystem::path data = root / "Game" / "Data";
        // Both branches give the same paths: the root of the tree stands for "Game/Data", so
        // "Data/Map/a.png" is "Game/Data/Data/Map/a.png" whether it comes from the disk or the
        // archive.
        if (source == Source::Disk) {
            WriteFile(data / "readme.txt", readme);
            WriteFile(data / "Data" / "Map" / "a.png", png);
        } else {
            ArchiveWriterOptions options;
            options.codePage = 932;
            options.noKey = source == Source::UnkeyedArchive;
            if (source == Source::KeyedArchive) {
                options.useDefaultKey = false;
                options.keyString = "GameKey";
                SetArchiveKeyString("GameKey");
            }
            Pack(tree, root / "Game" / "Data.yelt", options);
        }
        // Collects one row per name with the outcome of each road, so a single comparison at the
        // end of the round shows the whole table when something differs.
        std::string seen;
        // Two names that must be read, then the same files with one separator, two equal ones and
        // a mixed pair at the end.
        for (const char* name : {"readme.txt", "Data/Map/a.png", "readme.txt/", "readme.txt//", "Data/Map/a.png\\/"}) {
            const bool isPng = std::string(name).find("png") != std::string::npos;
            seen += name;
            for (size_t road = 0; road < std::size(roads); ++road) {
                // The plain open reads the disk only.
                if (road == 1 && source != Source::Disk) continue;
                seen += std::string(" | ") + roadNames[road] + ": " +
                        roads[road](data.string() + "/" + name, isPng ? png : readme);
            }
            seen += "\n";
        }
        // The plain open is skipped for the two archive sources, so its column is in the expected
        // rows for the disk alone. The order of the columns must follow the order of the roads.
        const std::string plain = source == Source::Disk ? " | the plain open: read" : "";
        const std::string nothing = source == Source::Disk ? " | the plain open: nothing" : "";
        const std::string readable = " | the archive-aware open: read" + plain + " | a search: found | a File handle: at once: read, on the pool: read\n";
        const std::string refused = " | the archive-aware open: nothing" + nothing + " | a search: nothing | a File handle: at once: nothing, on the pool: nothing\n";
        EXPECT_EQ(seen, "readme.txt" + readable + "Data/Map/a.png" + readable + "readme.txt/" + refused +
                            "readme.txt//" + refused + "Data/Map/a.png\\/" + refused)
            << static_cast<int>(source);
        TearDown();
    }
    StopASyncLoadThreads();
    StopASyncLoad();
}

TEST_F(ArchiveLookup, ShortestPrefixFirstAndNestedArchives) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    // "Nested/Data/Map.yelt" inside a real folder, and no "Nested/Data.yelt".
    Pack(Folder("", {File("a.png", TextBytes(100, 1), ArchiveStoredForm::LZ)}), root / "Nested" / "Data" / "Map.yelt",
         options);
    // No folder or archive matches at the shorter levels, so the look-up has to go on to the third
    // level, "Nested/Data/Map".
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Nested" / "Data" / "Map" / "a.png").string())), TextBytes(100, 1));
    // With "Both/Data.yelt" beside "Both/Data/Map.yelt" the shorter prefix is tried first.
    Pack(Folder("", {File("a.png", TextBytes(100, 1), ArchiveStoredForm::LZ)}), root / "Both" / "Data" / "Map.yelt",
         options);
    // The same path exists in both archives with different sizes, 100 bytes in the deeper one and
    // 50 in this one, so the size read back tells which archive answered.
    Pack(Folder("", {Folder("Map", {File("a.png", TextBytes(50, 2), ArchiveStoredForm::Raw)})}),
         root / "Both" / "Data.yelt", options);
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Both" / "Data" / "Map" / "a.png").string())), TextBytes(50, 2));
    // The second file below the same folder comes from the cached archive.
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Both" / "Data" / "Map" / "A.PNG").string())), TextBytes(50, 2));
}

// A level whose folder is not on disk ends the look-up on disk for the deeper
// levels, which lie beneath it; an archive listed from memory under such a
// path is still found there.
TEST_F(ArchiveLookup, ArchivesBeneathAMissingFolder) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    std::vector<uint8_t> image =
        WriteArchiveImage(Folder("", {File("a.png", TextBytes(70, 4), ArchiveStoredForm::Raw)}), options);
    const std::string listed = (root / "Gone" / "Deep" / "Data.yelt").string();
    // Lists the image under a path whose folders "Gone" and "Deep" are never made on disk. It can
    // be found below only through the list of open archives.
    const int index = AcquireArchive(U16(listed).c_str(), image.data(), image.size(), 1, 0, -1, 0, 0);
    ASSERT_GE(index, 0);
    bool archived = false;
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Gone" / "Deep" / "Data" / "a.png").string()), &archived),
              TextBytes(70, 4));
    EXPECT_TRUE(archived);
    // Same missing folder, but no archive is listed for "Other", so the read ends in the helper's
    // DE AD marker.
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Gone" / "Deep" / "Other" / "a.png").string())),
              (std::vector<uint8_t>{0xDE, 0xAD}));
    // On disk: a folder named in another case is there; one that is a file
    // is not, nor is anything beneath it.
    Pack(Folder("", {File("b.txt", TextBytes(20, 5), ArchiveStoredForm::Raw)}), root / "Real" / "Data.yelt", options);
    WriteFile(root / "Plain", TextBytes(5, 6));
    // Written as "Real" and asked for as "REAL": the check for a missing folder must not give up
    // on a mere difference in case.
    EXPECT_EQ(ReadThroughRoutines(U16((root / "REAL" / "Data" / "b.txt").string()), &archived), TextBytes(20, 5));
    EXPECT_TRUE(archived);
    // "Plain" is a file of 5 bytes, so it can't hold "Data.yelt", and the path must fail as if the
    // folder were missing.
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Plain" / "Data" / "b.txt").string())),
              (std::vector<uint8_t>{0xDE, 0xAD}));
    // Takes the archive listed from memory off again by the path it was given, so it doesn't stay
    // behind for later tests.
    EXPECT_EQ(ReleaseArchiveByPath(listed.c_str()), 0);
}

// With the game folder as the confinement root, no archive is looked for
// above it: names probed on disk all lie beneath it, and keyless archives
// planted above it (one standing for the game folder itself among them) are
// never read.
TEST_F(ArchiveLookup, NothingAboveTheGameFolderIsProbedOrRead) {
    // Static so that the hook's lambda can reach it without a capture. It keeps its contents if
    // the test is run again in the same process, hence the clear on the next line.
    static std::vector<std::u16string> probes;
    probes.clear();
    ArchiveWriterOptions options;
    options.codePage = 932;
    options.noKey = true;
    const std::filesystem::path game = root / "Up" / "Game";
    // Each candidate has its own length, so the result names its source: 10 bytes from disk, 20
    // from "Up.yelt", 30 from "Up/Game.yelt" and 40 from "Pics.yelt".
    WriteFile(game / "Data" / "a.txt", TextBytes(10, 1));
    Pack(Folder("", {Folder("Game", {Folder("Data", {File("a.txt", TextBytes(20, 2), ArchiveStoredForm::Raw)})})}),
         root / "Up.yelt", options);
    Pack(Folder("", {Folder("Data", {File("a.txt", TextBytes(30, 3), ArchiveStoredForm::Raw)})}),
         root / "Up" / "Game.yelt", options);
    Pack(Folder("", {File("b.png", TextBytes(40, 4), ArchiveStoredForm::Raw)}), game / "Pics.yelt", options);
    WriteFile(root / "Other" / "Data" / "c.txt", TextBytes(50, 5));
    ASSERT_TRUE(Platform::SetConfinementRootA(game.string().c_str()));
    ArchiveDiskProbeHook = [](const char16_t* candidate) { probes.emplace_back(candidate); };
    // Starts as true because the first read expects false; a helper that left it untouched would
    // fail the check.
    bool archived = true;
    EXPECT_EQ(ReadThroughRoutines(U16((game / "Data" / "a.txt").string()), &archived), TextBytes(10, 1));
    EXPECT_FALSE(archived);
    EXPECT_EQ(ReadThroughRoutines(U16((game / "Pics" / "b.png").string()), &archived), TextBytes(40, 4));
    EXPECT_TRUE(archived);
    // Repeats the first read now that an archive beneath the root has been opened, to show that
    // this doesn't change where the file comes from.
    EXPECT_EQ(ReadThroughRoutines(U16((game / "Data" / "a.txt").string()), &archived), TextBytes(10, 1));
    EXPECT_FALSE(archived);
    // A file outside the game folder is read as it is, with no archive looked for.
    const size_t inside = probes.size();
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Other" / "Data" / "c.txt").string()), &archived), TextBytes(50, 5));
    EXPECT_EQ(probes.size(), inside);
    // The hook comes off before the root is lifted, so the list holds just the names probed under
    // confinement. The last read of this test may rightly probe above the game folder.
    ArchiveDiskProbeHook = nullptr;
    Platform::SetConfinementRootA(nullptr);
    // The closing separator matters: without it "Up/Game.yelt", which lies beside the game folder,
    // would also match the prefix "Up/Game".
    const std::u16string beneath = U16(game.string() + "/");
    // Guards the loop below, which would pass without checking a thing if no name had been
    // recorded.
    EXPECT_FALSE(probes.empty());
    for (const std::u16string& probe : probes)
        EXPECT_EQ(probe.compare(0, beneath.size(), beneath), 0) << std::string(probe.begin(), probe.end());
    // Without a root the shortest prefix wins: the fixture's planted archive.
    SweepUnusedArchives();
    // Three sources now hold this path. "Up" is a shorter prefix than "Up/Game", so the 20 bytes
    // win over the 30 in "Game.yelt" and the 10 on disk.
    EXPECT_EQ(ReadThroughRoutines(U16((game / "Data" / "a.txt").string()), &archived), TextBytes(20, 2));
}

TEST_F(ArchiveLookup, PlainFirstAndFallback) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    // The archive's copy has 100 bytes and the one on disk 80, so the length shows which was read.
    Pack(Folder("", {File("both.txt", TextBytes(100, 1), ArchiveStoredForm::Raw)}), root / "Data.yelt", options);
    WriteFile(root / "Data" / "both.txt", TextBytes(80, 2));
    WriteFile(root / "Data" / "disk.txt", TextBytes(60, 3));
    const std::u16string both = U16((root / "Data" / "both.txt").string());
    bool archived = false;
    EXPECT_EQ(ReadThroughRoutines(both, &archived), TextBytes(100, 1));
    EXPECT_TRUE(archived);
    // With 1 the disk is tried before the archive; with 0, the fixture's setting, the archive
    // comes first.
    SetArchivePriority(1);
    EXPECT_EQ(ReadThroughRoutines(both, &archived), TextBytes(80, 2));
    EXPECT_FALSE(archived);
    SetArchivePriority(0);
    // Not in the archive: the file on disk.
    EXPECT_EQ(ReadThroughRoutines(U16((root / "Data" / "disk.txt").string()), &archived), TextBytes(60, 3));
    EXPECT_FALSE(archived);
    // A value that isn't an open stream gives -1, apart from the 0 or 1 of a real one. Closing
    // such a value also gives -1.
    EXPECT_EQ(IsArchivedFileStream(0x12345), -1);
    EXPECT_EQ(CloseArchivedOrPlainFile(0xF0007FFF), -1);
}

TEST_F(ArchiveLookup, SharedArchivesStayListedUntilSwept) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    Pack(Folder("", {File("a.txt", TextBytes(10, 1), ArchiveStoredForm::Raw),
                     File("b.txt", TextBytes(20, 2), ArchiveStoredForm::LZ)}),
         root / "Data.yelt", options);
    const std::u16string a = U16((root / "Data" / "a.txt").string());
    const std::u16string b = U16((root / "Data" / "b.txt").string());
    // Both streams are open together on files of one archive. They must share a single list entry,
    // which is why the use count below is 2 and not 1.
    const StreamHandle first = OpenArchivedOrPlainFile(a.c_str(), 0, 1, 0);
    const StreamHandle second = OpenArchivedOrPlainFile(b.c_str(), 0, 1, 0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    char16_t upper[1024];
    // The list is searched by full path in upper case, so the path is made absolute first and its
    // ASCII letters are raised afterwards. The buffer size is given in bytes.
    BuildFullPath(U16((root / "Data.yelt").string()).c_str(), upper, sizeof upper, nullptr);
    for (char16_t* p = upper; *p; ++p)
        if (*p >= u'a' && *p <= u'z') *p = static_cast<char16_t>(*p - 32);
    const int index = FindListedArchive(upper, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(GetListedArchiveUseCount(index), 2);
    // Element reads: 20 bytes as 3 elements of 8 give 2 elements.
    uint8_t buffer[24];
    EXPECT_EQ(ReadArchivedOrPlainFile(buffer, 8, 3, second), 2u);
    // Moves back 4 from the end of the 20 bytes, so the position reported next is 16, whatever the
    // element read before it left behind.
    EXPECT_EQ(SeekArchivedOrPlainFile(second, -4, 2), 0);
    EXPECT_EQ(TellArchivedOrPlainFile(second), 16);
    EXPECT_EQ(IdleCheckArchivedOrPlainFile(second), 1);
    CloseArchivedOrPlainFile(first);
    CloseArchivedOrPlainFile(second);
    EXPECT_EQ(GetListedArchiveUseCount(index), 0) << "closing the last file leaves the archive listed";
    // The use count has to be 0 before this call for the entry to go; closing both streams above
    // brought it there from 2.
    SweepUnusedArchives();
    EXPECT_EQ(GetListedArchive(index), nullptr);
}

// A miss is answered from memory only while the folder that would hold the
// archive is unchanged: an archive that appears after the miss (written,
// renamed in, in another case) is found at once, and a file that exists but
// is no archive is looked at again every time, as its bytes may change while
// the folder does not.
TEST_F(ArchiveLookup, AnArchiveMadeAfterAMissIsFound) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    // Gives 30 bytes for "a.txt" where the file on disk has 20, so a read that still answers from
    // the remembered miss is seen by its length.
    const auto archive = [&] {
        return WriteArchiveImage(Folder("", {File("a.txt", TextBytes(30, 7), ArchiveStoredForm::Raw)}), options);
    };
    // Long enough ago for the folder's write time to be trusted.
    const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30);
    struct Case {
        const char* how;
        // Puts a file of 40 bytes that is no archive at "Data.yelt" before the first read. Such a
        // file is looked at again each time, so it must not add to the misses kept.
        bool noArchiveFirst;
        // Brings the real archive into the game folder, after the misses have been remembered.
        std::function<void(const std::filesystem::path& game)> make;
    };
    const std::vector<Case> cases = {
        {"written", false, [&](const std::filesystem::path& game) { WriteFile(game / "Data.yelt", archive()); }},
        {"written in another case", false,
         [&](const std::filesystem::path& game) { WriteFile(game / "DATA.YELT", archive()); }},
        {"renamed in", false,
         [&](const std::filesystem::path& game) {
             // Staged in the parent folder, so that the rename alone changes the game folder.
             WriteFile(game.parent_path() / "staged.bin", archive());
             std::filesystem::rename(game.parent_path() / "staged.bin", game / "Data.yelt");
         }},
        {"rewritten in place, the folder's time as it was", true,
         [&](const std::filesystem::path& game) {
             WriteFile(game / "Data.yelt", archive());
             // Puts the folder's time back after the rewrite, so the time gives no hint of the
             // change. The archive is found only if the file itself is looked at again.
             std::filesystem::last_write_time(game, settled);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SetUp();
        // A folder of its own each time: the archive found last is tried
        // first for paths below the same folder.
        const std::filesystem::path game = root / ("Game" + std::to_string(&c - cases.data()));
        WriteFile(game / "Data" / "a.txt", TextBytes(20, 3));
        if (c.noArchiveFirst) WriteFile(game / "Data.yelt", TextBytes(40, 1));
        const std::u16string path = U16((game / "Data" / "a.txt").string());
        // Misses kept per read, without and with a trusted time on "Game".
        const auto keptByASecondRead = [&] {
            bool archived = true;
            EXPECT_EQ(ReadThroughRoutines(path, &archived), TextBytes(20, 3));
            const int64_t before = ArchiveMissesKept;
            EXPECT_EQ(ReadThroughRoutines(path, &archived), TextBytes(20, 3));
            EXPECT_FALSE(archived);
            return ArchiveMissesKept - before;
        };
        // The folder has just been written to, so its time is too recent to be trusted. This count
        // is the baseline from the other levels of the path.
        const int64_t fresh = keptByASecondRead();
        std::filesystem::last_write_time(game, settled);
        // An old time on the game folder makes its own miss one that can be kept, so the count
        // rises by exactly 1. With the 40-byte file in place it doesn't rise.
        EXPECT_EQ(keptByASecondRead(), fresh + (c.noArchiveFirst ? 0 : 1));
        c.make(game);
        bool archived = false;
        EXPECT_EQ(ReadThroughRoutines(path, &archived), TextBytes(30, 7));
        EXPECT_TRUE(archived);
        SweepUnusedArchives();
    }
}

TEST_F(ArchiveLookup, SearchInsideAndOutside) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    Pack(MakeTree(932), root / "Data.yelt", options);
    WriteFile(root / "Plain" / "x.png", {1});
    // The first call already fills the record, so the loop stores a name before asking for the
    // next. Here 0 means another entry was found, and a search that can't start gives an empty
    // list.
    auto names = [](const std::u16string& pattern) {
        std::vector<std::u16string> found;
        FileSearchRecord record;
        const SearchHandle search = FindFirstArchivedOrPlainFile(pattern.c_str(), &record);
        if (search == -1) return found;
        do found.emplace_back(record.Name);
        while (FindNextArchivedOrPlainFile(search, &record) == 0);
        FindCloseArchivedOrPlainFile(search);
        return found;
    };
    // The pattern is in lower case and matches "B.PNG" too. The comparison also fixes the order in
    // which the names come.
    EXPECT_EQ(names(U16((root / "Data" / "Data" / "Map").string() + "/*.png")),
              (std::vector<std::u16string>{u"a.png", u"B.PNG"}));
    EXPECT_EQ(names(U16((root / "Data" / "Data").string() + "/*")).size(), 5u);  // Map, Mixed.TXT, データ, ., ..
    EXPECT_EQ(names(U16((root / "Data" / "Data").string() + "/\u30C7*")),
              (std::vector<std::u16string>{u"\u30C7\u30FC\u30BF"}));
    EXPECT_EQ(names(U16((root / "Plain").string() + "/*.png")), (std::vector<std::u16string>{u"x.png"}));
    // A folder that is neither in the archive nor on disk gives no entries, not even "." and "..".
    EXPECT_TRUE(names(U16((root / "Data" / "Nope").string() + "/*")).empty());
}

TEST_F(ArchiveLookup, PreloadIdleAndRelease) {
    ArchiveWriterOptions options;
    options.codePage = 932;
    options.useDefaultKey = false;
    options.keyString = "PreloadKey";
    SetArchiveKeyString("PreloadKey");
    const ArchiveWriterNode tree = MakeTree(932);
    Pack(tree, root / "Data.yelt", options);
    const std::string archive = (root / "Data.yelt").string();
    // The same checks run for a preload that finishes within the call and for one in the
    // background. The release at the end of a round makes the second start from an unlisted
    // archive.
    for (int asynchronous = 0; asynchronous < 2; ++asynchronous) {
        ASSERT_EQ(PreloadArchive(archive.c_str(), asynchronous), 0);
        // Waits while the load is running. An archive that isn't listed also gives 0, as checked
        // after the release below, so the assertion on the preload must come before this loop.
        while (IsArchiveIdle(archive.c_str()) == 0) {}
        // The loop ends on any value but 0; this makes sure that it was 1.
        EXPECT_EQ(IsArchiveIdle(archive.c_str()), 1);
        EXPECT_EQ(ReadThroughRoutines(U16((root / "Data" / "Both.bin").string())), tree.children[4].data);
        EXPECT_EQ(ReadThroughRoutines(U16((root / "Data" / "readme.txt").string())), tree.children[0].data);
        char16_t upper[1024];
        BuildFullPath(U16(archive).c_str(), upper, sizeof upper, nullptr);
        for (char16_t* p = upper; *p; ++p)
            if (*p >= u'a' && *p <= u'z') *p = static_cast<char16_t>(*p - 32);
        const int index = FindListedArchive(upper, nullptr);
        ASSERT_GE(index, 0);
        ArchiveRecord* record = GetListedArchive(index);
        uint8_t* image = static_cast<uint8_t*>(GetArchivedFileImage(record));
        ASSERT_NE(image, nullptr);
        int32_t offset = 0, size = 0;
        // The offset and size describe the entry as it lies in the image. Comparing that slice
        // with the file's bytes works for an entry stored without compression and with its key
        // already removed.
        ASSERT_EQ(GetArchivedFileLocation(record, CharFormatUtf8, "readme.txt", &offset, &size), 0);
        EXPECT_EQ(std::vector<uint8_t>(image + offset, image + offset + size), tree.children[0].data)
            << "a preloaded archive has its keys removed";
        EXPECT_EQ(GetArchivedFileLocation(record, CharFormatUtf8, "nothing", &offset, &size), -1);
        // The streams opened above are closed by now, so the release takes the entry off the list:
        // the search by path then gives -1 and the idle check 0.
        EXPECT_EQ(ReleaseArchiveByPath(archive.c_str()), 0);
        EXPECT_EQ(FindListedArchive(upper, nullptr), -1);
        EXPECT_EQ(IsArchiveIdle(archive.c_str()), 0);
    }
    // Without a file at the path the preload itself reports the failure, so there is nothing to
    // wait for or release.
    EXPECT_EQ(PreloadArchive((root / "missing.yelt").string().c_str(), 0), -1);
}

TEST_F(ArchiveLookup, ToolPackedFolderReadsBackThroughTheRoutines) {
    // A folder packed by the tool replaces the folder in the middle of a path;
    // every file reads back identical, for every stored form. The tool packs
    // with the game's key unless told otherwise, and the game sets that key.
    SetArchiveKeyString(ArchiveKeyCurrent);
    const auto source = root / "source";
    WriteFile(source / "top.txt", TextBytes(6000, 1));
    WriteFile(source / "Sub" / "Dir" / "inner.bin", RandomBytes(6000, 2));
    // An empty file must come back as an empty vector, which the helper keeps apart from a failed
    // open.
    WriteFile(source / "Sub" / "empty", {});
    WriteFile(source / "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF" / "\xE8\xA1\xA8.txt", TextBytes(3000, 3));
    // Each variant starts with "--form" and its value, since options[1] names the form in the
    // failure message. The last one has no key although the game's key is still set, so an unkeyed
    // archive must be readable then too.
    const std::vector<std::vector<std::string>> variants = {
        {"--form", "raw"}, {"--form", "lz", "--codepage", "65001"}, {"--form", "huffman", "--part", "2"},
        {"--form", "huffman"}, {"--form", "lzhuffman", "--part", "1", "--no-key"}};
    for (const auto& options : variants) {
        // The archive goes to "game/source.yelt", beside no real "game/source" folder, so the
        // reads below can't be answered from disk by mistake.
        std::vector<std::string> pack = {"pack", source.string(), (root / "game" / "source.yelt").string()};
        pack.insert(pack.end(), options.begin(), options.end());
        std::filesystem::create_directories(root / "game");
        ASSERT_EQ(RunTool(pack), 0);
        // Each round overwrites the same archive path. Without the sweep the previous variant,
        // still listed, could answer in place of the new one.
        SweepUnusedArchives();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
            // The walk also visits the folders, which can't be read as files.
            if (!entry.is_regular_file()) continue;
            const auto relative = std::filesystem::relative(entry.path(), source);
            std::ifstream in(entry.path(), std::ios::binary);
            // Read straight from the source folder with the standard stream, so the expected bytes
            // don't depend on the routines under test.
            const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            bool archived = false;
            EXPECT_EQ(ReadThroughRoutines(U16((root / "game" / "source" / relative).string()), &archived), expected)
                << relative << " " << options[1];
            EXPECT_TRUE(archived);
        }
    }
}
