#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "Support.h"
#include "tests/support/AllocationWatch.h"
#include "tests/support/DescriptorLimit.h"
#include "tests/support/SteppedChild.h"
#include "Source/Platform/File.h"
#include "game/base/ErrorLogHook.h"
#include "game/interpreter/ZipExtract.h"

namespace {

const ZipLimits Normal{10000, int64_t{1} << 30};

// Every entry below a folder with the bytes of each file: two folders that
// compare equal hold the same names, hidden ones included, and contents.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (const std::string& name : ListTree(folder))
        all[name] = name.back() == '/' ? std::string() : ReadWholeFile(folder + name);
    return all;
}

class Zip : public ::testing::Test {
protected:
    void SetUp() override {
        outer = MakeScratchFolder("zip_");
        game = outer + "game/";
        ::mkdir(game.c_str(), 0777);
        ::mkdir((game + "keep").c_str(), 0777);
    }
    void TearDown() override { RemoveTree(outer); }

    // Runs the update of the archive at ARCHIVEPATH into DESTINATION in a
    // child killed after each of STEPS; at each kill, LOOK is given the step
    // and sees what it left. Returns how many kills were looked at.
    template <class Look>
    size_t KillAfterEachStep(const std::string& archivePath, const std::string& destination,
                             const std::vector<std::string>& steps, Look look) {
        std::vector<std::string> arguments = {archivePath, game, destination};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        TestSupport::SteppedChild helper;
        if (!helper.Start(KILLED_UNPACKER, arguments)) {
            ADD_FAILURE() << "the killed unpacker did not start";
            return 0;
        }
        size_t checked = 0;
        for (const std::string& step : steps) {
            if (!helper.Stopped()) break;
            look(step);
            ++checked;
            if (HasFailure() || !helper.GoOn()) break;
        }
        helper.Finish();
        return checked;
    }

    std::string outer, game;
};

TEST_F(Zip, NestedFoldersAndAJapaneseNameLand) {
    const std::string archive = BuildZip({{"top/", ""},
                                          {"top/mid/deep.txt", "deep"},
                                          {"implied/folder/file.bin", std::string("a\0b", 3)},
                                          {"\x83\x65\x83\x58\x83\x67.txt", "sjis"},
                                          {"utf8-\xE3\x81\x82.txt", "utf8", true},
                                          {"win\\style.txt", "back"}},
                                         outer);
    std::string failed;
    ASSERT_TRUE(ExtractZipToFolder(archive.data(), archive.size(), game, "dest/sub", failed, Normal)) << failed;
    const std::string d = game + "dest/sub/";
    EXPECT_EQ(ReadWholeFile(d + "top/mid/deep.txt"), "deep");
    EXPECT_EQ(ReadWholeFile(d + "implied/folder/file.bin"), std::string("a\0b", 3));
    EXPECT_EQ(ReadWholeFile(d + "テスト.txt"), "sjis");
    EXPECT_EQ(ReadWholeFile(d + "utf8-あ.txt"), "utf8");
    EXPECT_EQ(ReadWholeFile(d + "win/style.txt"), "back");
    // No staging folder stays behind.
    for (const std::string& name : ListTree(game)) EXPECT_EQ(name.find(".unpack"), std::string::npos) << name;
}

TEST_F(Zip, IntoTheGameFolderItselfReplacingAFile) {
    ASSERT_EQ(::system(("printf old > " + game + "keep/a.txt").c_str()), 0);
    const std::string archive = BuildZip({{"keep/a.txt", "new"}, {"b.txt", "b"}}, outer);
    std::string failed;
    ASSERT_TRUE(ExtractZipToFolder(archive.data(), archive.size(), game, "", failed, Normal)) << failed;
    EXPECT_EQ(ReadWholeFile(game + "keep/a.txt"), "new");
    EXPECT_EQ(ReadWholeFile(game + "b.txt"), "b");
}

// An update that cannot land whole lands not at all: the entry that meets a
// folder (or a file where a folder must go) comes after others in name order,
// and those are put back as they were, the new folders gone again.
TEST_F(Zip, AnUpdateThatCannotLandWholeChangesNothing) {
    ::mkdir((game + "z").c_str(), 0777);
    ::mkdir((game + "y").c_str(), 0777);
    const auto write = [](const std::string& path, const std::string& text) {
        ASSERT_EQ(::system(("printf " + text + " > " + path).c_str()), 0);
    };
    write(game + "a.txt", "OLD");
    write(game + "keep/a.txt", "old");
    write(game + "x", "file");
    const struct {
        const char* what;
        std::vector<ZipEntrySpec> entries;
    } cases[] = {
        {"a file onto a folder",
         {{"a.txt", "NEW"}, {"keep/a.txt", "new"}, {"keep/b.txt", "b"}, {"m/n/o.txt", "o"}, {"z", "file"}}},
        {"a folder onto a file", {{"a.txt", "NEW"}, {"keep/a.txt", "new"}, {"m/o.txt", "o"}, {"x/inner.txt", "i"}}},
        {"deep inside", {{"a.txt", "NEW"}, {"keep/a.txt", "new"}, {"y/z/", ""}, {"y/zz.txt", "zz"}, {"y/z", "f"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = ListTree(outer);
        const std::string archive = BuildZip(c.entries, outer);
        std::string failed;
        EXPECT_FALSE(ExtractZipToFolder(archive.data(), archive.size(), game, "", failed, Normal));
        EXPECT_EQ(ReadWholeFile(game + "a.txt"), "OLD");
        EXPECT_EQ(ReadWholeFile(game + "keep/a.txt"), "old");
        EXPECT_EQ(ReadWholeFile(game + "x"), "file");
        EXPECT_EQ(ListTree(outer), before);
    }
}

// An update killed at any step, unpacking or moving into place, is made
// whole by the next start: the folder then holds the old files or the new
// ones, never some of each, and no staging folder.
TEST_F(Zip, AnUpdateKilledAtAnyStepIsWholeAfterwards) {
    const auto putOld = [&] {
        RemoveTree(game);
        std::filesystem::create_directories(game + "dest/keep");
        std::ofstream(game + "dest/keep/a.txt") << "old a";
        std::ofstream(game + "dest/b.txt") << "old b";
        std::ofstream(game + "other.txt") << "other";
    };
    putOld();
    const auto old = Contents(game);
    const std::string archive = BuildZip(
        {{"keep/a.txt", "new a"}, {"b.txt", "new b"}, {"fresh/c.txt", "new c"}, {"d.txt", "new d"}}, outer);
    std::string failed;
    ASSERT_TRUE(ExtractZipToFolder(archive.data(), archive.size(), game, "dest", failed, Normal)) << failed;
    const auto fresh = Contents(game);
    ASSERT_NE(fresh, old);
    putOld();
    const std::string archivePath = outer + "update.zip";
    std::ofstream(archivePath, std::ios::binary) << archive;

    // Four entries; then the journal, five moves (b.txt swapped, d.txt,
    // fresh/, fresh/c.txt, keep/a.txt swapped), the leftovers, the journal
    // gone. Killed after the first and the last entry, the journal, the
    // first, a middle and the last move and each step after; the last step
    // is past them all: the update runs to its end.
    const std::vector<std::string> steps = {"u1", "u4", "m1", "m2", "m4", "m6", "m7", "m8", "m9"};
    bool sawHalf = false;
    const size_t checked = KillAfterEachStep(archivePath, "dest", steps, [&](const std::string& step) {
        auto killed = Contents(game);
        std::erase_if(killed, [](const auto& entry) { return entry.first.rfind(".unpack", 0) == 0; });
        sawHalf = sawHalf || (killed != old && killed != fresh);
        FinishInterruptedUnpacks(game);
        // Every move made (from the sixth step of the move on): the new files.
        const bool moved = step[0] == 'm' && std::stoi(step.substr(1)) >= 6;
        EXPECT_EQ(Contents(game), moved ? fresh : old) << step;
        putOld();
    });
    EXPECT_EQ(checked, steps.size());
    // The kills did land inside the move: some left the folder half done.
    EXPECT_TRUE(sawHalf);
}

// Each folder is open only while its own walk runs: an update of more folders
// than the process may hold descriptors lands.
TEST_F(Zip, AnUpdateOfManyFoldersNeedsFewDescriptors) {
    std::vector<ZipEntrySpec> entries;
    for (int i = 0; i < 100; ++i) entries.push_back({"f" + std::to_string(i) + "/x.txt", std::to_string(i)});
    const std::string archive = BuildZip(entries, outer);
    for (int i = 0; i < 100; i += 2) std::filesystem::create_directories(game + "dest/f" + std::to_string(i));
    TestSupport::DescriptorLimit limit(40);
    ASSERT_TRUE(limit.Lowered());
    std::string failed;
    const bool unpacked = ExtractZipToFolder(archive.data(), archive.size(), game, "dest", failed, Normal);
    limit.Restore();
    EXPECT_TRUE(unpacked) << failed;
    EXPECT_EQ(ReadWholeFile(game + "dest/f99/x.txt"), "99");
    EXPECT_EQ(ReadWholeFile(game + "dest/f0/x.txt"), "0");
}

struct BadArchive {
    const char* label;
    std::vector<ZipEntrySpec> entries;
    const char* failedEntry;  // nullptr: not checked
};

TEST_F(Zip, RefusedArchivesChangeNothing) {
    std::vector<ZipEntrySpec> many;
    for (int i = 0; i <= 10000; ++i) many.push_back({"f" + std::to_string(i), ""});
    const std::vector<BadArchive> cases = {
        {"parent level", {{"ok.txt", "1"}, {"../evil", "x"}}, "../evil"},
        {"absolute", {{"/abs", "x"}}, "/abs"},
        {"backslash parents", {{"a\\..\\..\\x", "x"}}, "a/../../x"},
        {"drive", {{"C:/x", "x"}}, nullptr},
        {"hidden level", {{"a/.hidden", "x"}}, nullptr},
        {"link entry", {{"ok.txt", "1"}, {"link", "/etc/passwd", false, 0120777}}, "link"},
        {"fifo entry", {{"pipe", "", false, 0010644}}, "pipe"},
        {"too many entries", many, ""},
        {"bad UTF-8 name", {{"\xE3\x81", "x", true}}, nullptr},
    };
    for (const BadArchive& c : cases) {
        SCOPED_TRACE(c.label);
        const auto before = ListTree(outer);
        const std::string archive = BuildZip(c.entries, outer);
        std::string failed;
        EXPECT_FALSE(ExtractZipToFolder(archive.data(), archive.size(), game, "dest", failed, Normal));
        if (c.failedEntry != nullptr) {
            EXPECT_EQ(failed, c.failedEntry);
        }
        EXPECT_EQ(ListTree(outer), before);
    }
}

// A staging folder left by an update killed before its move, holding the
// only copy of a file, with its name.
std::string LeaveStagingFolder(const std::string& game) {
    char name[64] = {};
    const Platform::HANDLE held = Platform::CreateStagingFolderBeneathA(game.c_str(), ".unpack", name, sizeof name);
    if (held == Platform::INVALID_HANDLE_VALUE) return std::string();
    std::ofstream(game + name + "/only.txt") << "only copy";
    Platform::CloseHandle(held);
    return name;
}

std::vector<std::string> LoggedLines;

// A journal that is a pipe, or larger than any update writes, is never
// waited on or read whole: the start and the next update go on, and the
// folder keeps what it holds under another name, told in the error log.
TEST_F(Zip, AJournalThatCannotBeReadIsSetAsideAndTheStartGoesOn) {
    const struct {
        const char* what;
        bool pipe;
        bool byUpdate;  // else by the start
    } cases[] = {
        {"a pipe, at the start", true, false},
        {"a pipe, at an update", true, true},
        {"a sparse 1 GiB file, at the start", false, false},
        {"a sparse 1 GiB file, at an update", false, true},
    };
    const std::string archive = BuildZip({{"new.txt", "new"}}, outer);
    ErrorLogHook = [](const std::string& line) { LoggedLines.push_back(line); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoggedLines.clear();
        const std::string name = LeaveStagingFolder(game);
        ASSERT_FALSE(name.empty());
        const std::string journal = game + name + "/.journal";
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
        } else {
            const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
            ::close(fd);
        }
        auto run = std::async(std::launch::async, [&] {
            std::string failed;
            if (!c.byUpdate) {
                FinishInterruptedUnpacks(game);
                return true;
            }
            return ExtractZipToFolder(archive.data(), archive.size(), game, "", failed, Normal);
        });
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Let a read that waits on the pipe end, so that the test can.
            const int writer = ::open(journal.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            run.wait();
            ADD_FAILURE() << "the recovery waited on the journal";
        }
        EXPECT_TRUE(run.get());
        EXPECT_FALSE(std::filesystem::exists(game + name));
        EXPECT_EQ(ReadWholeFile(game + name + ".broken/only.txt"), "only copy");
        ASSERT_EQ(LoggedLines.size(), 1u);
        EXPECT_NE(LoggedLines[0].find(name + ".broken"), std::string::npos) << LoggedLines[0];
        if (c.byUpdate) {
            EXPECT_EQ(ReadWholeFile(game + "new.txt"), "new");
        }
        // Set aside, it is no staging folder any more: the next start leaves it.
        LoggedLines.clear();
        FinishInterruptedUnpacks(game);
        EXPECT_TRUE(LoggedLines.empty());
        EXPECT_EQ(ReadWholeFile(game + name + ".broken/only.txt"), "only copy");
        RemoveTree(game + name + ".broken");
        std::filesystem::remove(game + "new.txt");
    }
    ErrorLogHook = nullptr;
}

// Only the staging folders that updates made are taken for leftovers: a
// game's own hidden folders whose names begin the same way, even one named
// like a staging folder, keep what they hold through an update.
TEST_F(Zip, AGamesOwnUnpackFoldersSurviveAnUpdate) {
    for (const char* folder : {".unpack_cache", ".unpackABCDEFGH", ".unpack"}) {
        std::filesystem::create_directories(game + folder + "/sub");
        std::ofstream(game + folder + "/sub/download.bin") << folder;
    }
    const std::string leftover = LeaveStagingFolder(game);
    ASSERT_FALSE(leftover.empty());
    const std::string archive = BuildZip({{"new.txt", "new"}}, outer);
    std::string failed;
    ASSERT_TRUE(ExtractZipToFolder(archive.data(), archive.size(), game, "", failed, Normal)) << failed;
    EXPECT_EQ(ReadWholeFile(game + "new.txt"), "new");
    for (const char* folder : {".unpack_cache", ".unpackABCDEFGH", ".unpack"})
        EXPECT_EQ(ReadWholeFile(game + folder + "/sub/download.bin"), folder);
    // The update's own leftover went.
    EXPECT_FALSE(std::filesystem::exists(game + leftover));
}

// One step of a staging folder's journal as a commit writes it: the kind, the
// new file's inode, the source beneath the staging folder and the target
// beneath the game folder, each path as a length and its bytes.
std::string JournalStep(char kind, uint64_t inode, const std::string& from, const std::string& to) {
    return std::string(1, kind) + ' ' + std::to_string(inode) + ' ' + std::to_string(from.size()) + ':' + from +
           ' ' + std::to_string(to.size()) + ':' + to + '\n';
}

void WriteJournal(const std::string& path, const std::string& steps) {
    std::ofstream(path, std::ios::binary) << "staged moves 1\n" << steps << "end\n";
}

uint64_t Inode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// A journal is read as the bytes it holds: one whose path has a NUL, an
// empty level, "." or "..", or more levels than a path can hold, is no
// journal a commit writes. It is set aside, its steps untouched, even where
// they look made and a later one is not (which would have them taken back),
// and nothing beside the game folder changes: neither the file that a
// climbing step names nor the empty folder it could remove.
TEST_F(Zip, AJournalThatNamesAPathOutOfTheGameFolderIsSetAsideAndOutsideStaysWhole) {
    const std::string outside = outer + "outside/";
    ::mkdir(outside.c_str(), 0777);
    ::mkdir((outside + "e").c_str(), 0777);
    std::ofstream(outside + "x") << "outside";
    ::mkdir((game + "a").c_str(), 0777);
    std::ofstream(game + "new.txt") << "new";
    const std::string nul(1, '\0');
    const std::string viaDot = "." + nul + "/../outside/x", viaFolder = "a" + nul + "/../../outside/x";
    std::string manyDots, manyLevels;
    for (int i = 0; i < 100000; ++i) manyDots += "./";
    for (int i = 0; i < 3000; ++i) manyLevels += "a/";
    const uint64_t x = Inode(outside + "x"), made = Inode(game + "new.txt");
    ASSERT_NE(x, 0u);
    // A last step not made: the steps before it would be taken back.
    const std::string notMade = JournalStep('M', 1, "z.txt", "z/never.txt");
    const struct {
        const char* what;
        std::string steps;
    } cases[] = {
        {"a move whose target climbs past a NUL", JournalStep('M', x, "c.txt", viaDot)},
        {"a swap whose target climbs past a NUL", JournalStep('S', x, "only.txt", viaFolder)},
        {"a move whose target climbs", JournalStep('M', x, "c.txt", "./../outside/x")},
        {"a folder past a NUL", JournalStep('D', 0, "", "." + nul + "/../outside/e")},
        {"a swap whose source climbs past a NUL", JournalStep('S', made, viaDot, "new.txt")},
        {"a swap whose source climbs past a NUL, deeper", JournalStep('S', made, viaFolder, "new.txt")},
        {"a move whose source climbs", JournalStep('M', made, "./../outside/y", "new.txt")},
        // The sources lie in the staging folder, a level below the game folder.
        {"a swap whose source climbs out of the staging folder past a NUL",
         JournalStep('S', made, "." + nul + "/../../outside/x", "new.txt")},
        {"a move whose source climbs out of the staging folder", JournalStep('M', made, "./../../outside/y", "new.txt")},
        {"an empty level", JournalStep('M', made, "c.txt", "a//new.txt")},
        {"\".\" levels", JournalStep('M', made, "c.txt", manyDots + "new.txt")},
        {"more levels than a path holds", JournalStep('M', made, "c.txt", manyLevels + "new.txt")},
    };
    ErrorLogHook = [](const std::string& line) { LoggedLines.push_back(line); };
    const auto outsideBefore = Contents(outside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoggedLines.clear();
        const std::string name = LeaveStagingFolder(game);
        ASSERT_FALSE(name.empty());
        WriteJournal(game + name + "/.journal", c.steps + notMade);
        FinishInterruptedUnpacks(game);
        EXPECT_FALSE(std::filesystem::exists(game + name));
        EXPECT_EQ(ReadWholeFile(game + name + ".broken/only.txt"), "only copy");
        EXPECT_EQ(LoggedLines.size(), 1u);
        EXPECT_EQ(Contents(outside), outsideBefore);
        EXPECT_EQ(Inode(outside + "x"), x);
        EXPECT_EQ(ReadWholeFile(game + "new.txt"), "new");
        RemoveTree(game + name + ".broken");
    }
    ErrorLogHook = nullptr;
}

// Holds every descriptor the process may open but `free`, until it goes.
class DescriptorsShort {
public:
    explicit DescriptorsShort(int free) {
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            held_.push_back(fd);
        }
        for (int i = 0; i < free && !held_.empty(); ++i) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsShort() {
        for (int fd : held_) ::close(fd);
    }
    DescriptorsShort(const DescriptorsShort&) = delete;
    DescriptorsShort& operator=(const DescriptorsShort&) = delete;

private:
    TestSupport::DescriptorLimit limit_{64};
    std::vector<int> held_;
};

// An update killed half-way whose recovery runs short of descriptors (its
// journal cannot be opened, or its steps cannot be looked at) is neither set
// aside nor half taken back: the game folder stays as the kill left it (but
// for the record of the turn beside the staging folder, which now names it),
// and the next recovery makes it wholly old.
TEST_F(Zip, ARecoveryShortOfDescriptorsIsTriedAgainAtTheNextStart) {
    const auto putOld = [&] {
        RemoveTree(game);
        std::filesystem::create_directories(game + "dest/keep");
        std::ofstream(game + "dest/keep/a.txt") << "old a";
        std::ofstream(game + "dest/b.txt") << "old b";
    };
    putOld();
    const auto old = Contents(game);
    const std::string archive = BuildZip(
        {{"keep/a.txt", "new a"}, {"b.txt", "new b"}, {"fresh/c.txt", "new c"}, {"d.txt", "new d"}}, outer);
    const std::string archivePath = outer + "update.zip";
    std::ofstream(archivePath, std::ios::binary) << archive;
    // Two descriptors leave the journal unopened; three open it, but not the
    // folders of its steps.
    const int freeDescriptors[] = {2, 3};
    TestSupport::SteppedChild helper;
    // Killed after the journal, b.txt swapped, d.txt moved and fresh/ made.
    ASSERT_TRUE(helper.Start(KILLED_UNPACKER, {archivePath, game, "dest", "m4", "m4"}));
    ErrorLogHook = [](const std::string& line) { LoggedLines.push_back(line); };
    size_t checked = 0;
    for (const int free : freeDescriptors) {
        SCOPED_TRACE(free);
        if (!helper.Stopped()) break;
        const auto killed = Contents(game);
        ASSERT_NE(killed, old);
        LoggedLines.clear();
        {
            DescriptorsShort shortage(free);
            FinishInterruptedUnpacks(game);
        }
        EXPECT_TRUE(LoggedLines.empty());
        auto after = Contents(game);
        EXPECT_EQ(after.count(".unpack.order"), 1u);
        after.erase(".unpack.order");
        EXPECT_EQ(after, killed);
        FinishInterruptedUnpacks(game);
        EXPECT_EQ(Contents(game), old);
        EXPECT_TRUE(LoggedLines.empty());
        putOld();
        ++checked;
        if (HasFailure() || !helper.GoOn()) break;
    }
    helper.Finish();
    ErrorLogHook = nullptr;
    EXPECT_EQ(checked, std::size(freeDescriptors));
}

TEST_F(Zip, SizeCapAndDamageFailWithoutTrace) {
    // Letters from a simple generator: damage inside them changes the text.
    std::string big(200000, ' ');
    uint32_t state = 1;
    for (char& c : big) c = static_cast<char>('a' + ((state = state * 1103515245u + 12345u) >> 16) % 26);
    const std::string archive = BuildZip({{"small.txt", "s"}, {"big.txt", big}}, outer);
    const auto before = ListTree(outer);
    std::string failed;
    EXPECT_FALSE(ExtractZipToFolder(archive.data(), archive.size(), game, "dest", failed, {10000, 100000}));
    EXPECT_EQ(failed, "big.txt");
    EXPECT_EQ(ListTree(outer), before);

    // The same archive passes a cap just above its size.
    EXPECT_TRUE(ExtractZipToFolder(archive.data(), archive.size(), game, "dest", failed, {10000, 200001}));
    RemoveTree(game + "dest");

    for (size_t cut : {archive.size() / 2, archive.size() - 10, size_t{30}, size_t{0}}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ExtractZipToFolder(archive.data(), cut, game, "dest", failed, Normal));
        EXPECT_EQ(ListTree(outer), before);
    }

    // A flipped byte inside the compressed data fails the entry's check.
    std::string damaged = archive;
    const size_t inBig = damaged.find("big.txt") + 7 + 5000;
    damaged[inBig] = static_cast<char>(damaged[inBig] ^ 0x55);
    EXPECT_FALSE(ExtractZipToFolder(damaged.data(), damaged.size(), game, "dest", failed, Normal));
    EXPECT_EQ(ListTree(outer), before);
}

// The top-level names of a folder that have the form of a staging folder of
// updates: the prefix and eight letters, nothing after.
std::vector<std::string> StagingFolders(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".unpack", 0) == 0 && name.size() == 15 && name.find('.', 1) == std::string::npos)
            found.push_back(name);
    }
    return found;
}

// What a child wrote into the pipe's read end `fd` until it closed it; the
// end is closed.
std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// Runs the recovery of the game folder as the start does and returns what it
// logged; with asOtherUser and this test running as root, in a child that
// has become the user "nobody" first.
std::vector<std::string> RecoverAs(const std::string& game, bool asOtherUser) {
    LoggedLines.clear();
    ErrorLogHook = [](const std::string& line) { LoggedLines.push_back(line); };
    if (!asOtherUser || ::geteuid() != 0) {
        FinishInterruptedUnpacks(game);
        ErrorLogHook = nullptr;
        return LoggedLines;
    }
    int lines[2];
    if (::pipe2(lines, O_CLOEXEC) != 0) return {"no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(lines[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        FinishInterruptedUnpacks(game);
        for (const std::string& line : LoggedLines)
            if (::write(lines[1], (line + '\n').data(), line.size() + 1) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(lines[1]);
    const std::string text = ReadToEnd(lines[0]);
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    ErrorLogHook = nullptr;
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the child failed"};
    std::vector<std::string> logged;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        logged.push_back(text.substr(at, end - at));
    return logged;
}

// A journal that no start could ever tell is never kept to be read again at
// every start: a level longer than a name may be, more levels than a path
// holds, more levels in all than any commit writes (which would cost each
// start seconds), a journal or a level this player may not read. Its folder
// is set aside at the first recovery and told once; the next recovery finds
// no staging folder and logs nothing. A journal within the bounds is read
// and put in order as ever. None is held in memory beyond its own bytes.
TEST_F(Zip, AJournalNoStartCanTellIsSetAsideAtTheFirstAndTheNextFindsNone) {
    const std::string name255(255, 'L'), name256(256, 'L');
    ::mkdir((game + name255).c_str(), 0777);
    std::ofstream(game + name255 + "/new.txt") << "new";
    const uint64_t made = Inode(game + name255 + "/new.txt");
    ASSERT_NE(made, 0u);
    ::mkdir((game + "locked").c_str(), 0000);
    std::string levels2048 = "q";
    for (int i = 1; i < 2048; ++i) levels2048 += "/q";
    std::string atTheBound, tooManySteps;
    for (size_t sum = 0; sum < Platform::StagingJournalMostLevels; sum += 2048)
        atTheBound += JournalStep('D', 0, "", levels2048);
    const std::string shortStep = JournalStep('D', 0, "", "q");
    while (tooManySteps.size() + shortStep.size() + 19 < (size_t{32} << 20)) tooManySteps += shortStep;
    const struct {
        const char* what;
        std::string steps;
        bool setAside;
        bool unreadableJournal = false;
    } cases[] = {
        {"a 255-byte level", JournalStep('M', made, "new.txt", name255 + "/new.txt"), false},
        {"a 256-byte level", JournalStep('M', made, "new.txt", name256 + "/new.txt"), true},
        {"2,048 levels", JournalStep('D', 0, "", levels2048), false},
        {"2,049 levels", JournalStep('D', 0, "", levels2048 + "/q"), true},
        {"as many levels in all as a journal may hold", atTheBound, false},
        {"a level more in all", atTheBound + shortStep, true},
        {"one-level steps up to the size bound", tooManySteps, true},
        {"a step through a folder this player may not read", JournalStep('M', made, "new.txt", "locked/new.txt"),
         true},
        {"a journal this player may not read", JournalStep('M', made, "new.txt", name255 + "/new.txt"), true,
         true},
    };
    // The user "nobody" must reach the game folder and rename in it.
    ::chmod(game.c_str(), 0777);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = LeaveStagingFolder(game);
        ASSERT_FALSE(name.empty());
        const std::string journal = game + name + "/.journal";
        WriteJournal(journal, c.steps);
        if (c.unreadableJournal) ::chmod(journal.c_str(), 0000);
        const bool otherUser = c.unreadableJournal || c.steps.find("locked/") != std::string::npos;
        std::vector<std::string> logged;
        size_t largest = 0;
        {
            allocation_watch::Watch watch;
            logged = RecoverAs(game, otherUser);
            largest = watch.Largest();
        }
        EXPECT_FALSE(std::filesystem::exists(game + name));
        if (c.setAside) {
            EXPECT_EQ(ReadWholeFile(game + name + ".broken/only.txt"), "only copy");
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(name + ".broken"), std::string::npos) << logged[0];
        } else {
            EXPECT_FALSE(std::filesystem::exists(game + name + ".broken"));
            EXPECT_TRUE(logged.empty());
        }
        // The file a made step moved in stays where it is either way.
        EXPECT_EQ(ReadWholeFile(game + name255 + "/new.txt"), "new");
        // At most the journal's bytes, its head and end, and a string's NUL.
        if (allocation_watch::Available() && !otherUser) {
            EXPECT_LE(largest, std::max(c.steps.size() + 20, size_t{1} << 20));
        }
        EXPECT_TRUE(RecoverAs(game, otherUser).empty());
        EXPECT_TRUE(StagingFolders(game).empty());
        ::chmod(journal.c_str(), 0600);
        ::chmod((game + name + ".broken/.journal").c_str(), 0600);
        RemoveTree(game + name + ".broken");
    }
    ::chmod((game + "locked").c_str(), 0755);
}

// A folder made level by level as deep as `levels` beneath `base`, each level
// named "d"; its descriptor (the caller closes it), or -1.
int OpenDeep(const std::string& base, size_t levels, bool make) {
    int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < levels && folder >= 0; ++i) {
        if (make) ::mkdirat(folder, "d", 0777);
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    return folder;
}

// The bytes of a file at the bottom of a deep folder, "missing" without it.
std::string ReadDeep(const std::string& base, size_t levels, const char* name) {
    const int folder = OpenDeep(base, levels, false);
    const int fd = folder >= 0 ? ::openat(folder, name, O_RDONLY | O_CLOEXEC) : -1;
    if (folder >= 0) ::close(folder);
    if (fd < 0) return "missing";
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// An update into a folder 2,047 levels deep writes a journal whose paths
// have 2,048 levels, which recovery reads: it lands, and killed at any step it
// is made whole by the next start. One level deeper its journal could not be
// read after a kill: the update is refused before anything moves.
TEST_F(Zip, AnUpdateAsDeepAsItsJournalCanReachLandsAndOneLevelDeeperIsRefused) {
    const std::string archive = BuildZip({{"a.txt", "new a"}, {"b.txt", "new b"}}, outer);
    const std::string archivePath = outer + "update.zip";
    std::ofstream(archivePath, std::ios::binary) << archive;
    for (const size_t levels : {size_t{2047}, size_t{2048}}) {
        SCOPED_TRACE(levels);
        std::string destination = "d";
        for (size_t i = 1; i < levels; ++i) destination += "/d";
        // The destination with the old a.txt and no b.txt (the levels made
        // once: removing thousands of levels costs seconds).
        const auto putOld = [&] {
            const int folder = OpenDeep(game, levels, true);
            ASSERT_GE(folder, 0);
            ::unlinkat(folder, "b.txt", 0);
            const int fd = ::openat(folder, "a.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::close(folder);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "old a", 5), 5);
            ::close(fd);
        };
        putOld();
        std::string failed;
        const bool landed = ExtractZipToFolder(archive.data(), archive.size(), game, destination, failed, Normal);
        EXPECT_TRUE(StagingFolders(game).empty());
        if (levels == 2048) {
            EXPECT_FALSE(landed);
            EXPECT_EQ(ReadDeep(game, levels, "a.txt"), "old a");
            EXPECT_EQ(ReadDeep(game, levels, "b.txt"), "missing");
            continue;
        }
        ASSERT_TRUE(landed) << failed;
        EXPECT_EQ(ReadDeep(game, levels, "a.txt"), "new a");
        EXPECT_EQ(ReadDeep(game, levels, "b.txt"), "new b");

        // The journal, a.txt swapped, b.txt moved, the leftovers, the journal
        // gone; the last step is past them all.
        putOld();
        const std::vector<std::string> steps = {"m1", "m2", "m3", "m5", "m9"};
        bool sawHalf = false;
        const size_t checked = KillAfterEachStep(archivePath, destination, steps, [&](const std::string& step) {
            sawHalf = sawHalf || (ReadDeep(game, levels, "a.txt") == "new a" && ReadDeep(game, levels, "b.txt") == "missing");
            LoggedLines.clear();
            ErrorLogHook = [](const std::string& line) { LoggedLines.push_back(line); };
            FinishInterruptedUnpacks(game);
            ErrorLogHook = nullptr;
            EXPECT_TRUE(LoggedLines.empty()) << step;
            EXPECT_TRUE(StagingFolders(game).empty()) << step;
            const bool moved = std::stoi(step.substr(1)) >= 3;
            EXPECT_EQ(ReadDeep(game, levels, "a.txt"), moved ? "new a" : "old a") << step;
            EXPECT_EQ(ReadDeep(game, levels, "b.txt"), moved ? "new b" : "missing") << step;
            putOld();
        });
        EXPECT_EQ(checked, steps.size());
        EXPECT_TRUE(sawHalf);
    }
    Platform::RemoveFolderTreeBeneathA(game.c_str(), "d");
}

// A new folder chain is made a level a step, each step naming its whole
// path, and each file's move names its path in the staging folder and in the
// game folder: an update whose journal would hold more levels in all than
// recovery reads is refused before anything moves, and one just within them
// lands. Here files in a new folder 100 levels deep.
TEST_F(Zip, AnUpdateWhoseJournalWouldPassTheLevelBoundIsRefusedBeforeAnythingMoves) {
    constexpr size_t Depth = 100;
    const size_t folderLevels = Depth * (Depth + 1) / 2, fileLevels = 2 * (Depth + 1);
    const size_t most = (Platform::StagingJournalMostLevels - folderLevels) / fileLevels;
    std::string folder;
    for (size_t i = 0; i < Depth; ++i) folder += "d/";
    for (const size_t files : {most, most + 1}) {
        SCOPED_TRACE(files);
        std::vector<ZipEntrySpec> entries;
        for (size_t i = 0; i < files; ++i) entries.push_back({folder + "f" + std::to_string(i) + ".txt", "deep"});
        const std::string archive = BuildZip(entries, outer);
        std::string failed;
        const bool landed = ExtractZipToFolder(archive.data(), archive.size(), game, "", failed, Normal);
        EXPECT_TRUE(StagingFolders(game).empty());
        if (files == most) {
            EXPECT_TRUE(landed) << failed;
            EXPECT_EQ(ReadDeep(game, Depth, ("f" + std::to_string(files - 1) + ".txt").c_str()), "deep");
            Platform::RemoveFolderTreeBeneathA(game.c_str(), "d");
        } else {
            EXPECT_FALSE(landed);
            EXPECT_FALSE(std::filesystem::exists(game + "d"));
        }
    }
}

// What a recovery run in a child process reported.
struct ChildRecovery {
    std::string failure;                   // empty when the child ended normally
    std::vector<SetAsideUnpack> setAside;  // the folders it set aside, as told
    double seconds = 0;                    // the recovery's own time
};

// The wall clock a recovery reads, where a test sets it back.
int64_t SetBackTo = 0;

// A report of a child that did not end normally.
ChildRecovery Failed(const std::string& why) {
    ChildRecovery report;
    report.failure = why;
    return report;
}

// Runs the recovery of the game folder in a forked child as a start on a
// modest machine would: at most 1,024 open files, the recovery on a thread
// with a 1 MiB stack; with asNobody and this test running as root, as the
// user "nobody".
ChildRecovery RecoverInSmallChild(const std::string& game, bool asNobody) {
    int lines[2];
    if (::pipe2(lines, O_CLOEXEC) != 0) return Failed("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(lines[0]);
        if (asNobody && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(3);
        files.rlim_cur = std::min<rlim_t>(1024, files.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(3);
        struct Run {
            std::string game;
            std::vector<SetAsideUnpack> setAside;
            double seconds = 0;
        } run{game, {}, 0};
        pthread_attr_t attributes;
        pthread_t thread;
        void* (*recover)(void*) = [](void* argument) -> void* {
            auto* run = static_cast<Run*>(argument);
            const auto begun = std::chrono::steady_clock::now();
            FinishInterruptedUnpacks(run->game, &run->setAside);
            run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            return nullptr;
        };
        if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, size_t{1} << 20) != 0 ||
            pthread_create(&thread, &attributes, recover, &run) != 0 || pthread_join(thread, nullptr) != 0)
            ::_exit(4);
        std::string text = std::to_string(run.seconds) + '\n';
        for (const SetAsideUnpack& folder : run.setAside) text += folder.name + '/' + folder.aside + '\n';
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(lines[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(5);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(lines[1]);
    const std::string text = ReadToEnd(lines[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return Failed("the child did not run");
    if (WIFSIGNALED(status)) return Failed("the child died of signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failed("the child ended with status " + std::to_string(WEXITSTATUS(status)));
    ChildRecovery report;
    size_t at = text.find('\n');
    if (at == std::string::npos) return Failed("the child told nothing");
    report.seconds = std::stod(text.substr(0, at));
    for (size_t end; (end = text.find('\n', ++at)) != std::string::npos; at = end) {
        const std::string line = text.substr(at, end - at);
        const size_t slash = line.find('/');
        report.setAside.push_back({line.substr(0, slash), line.substr(slash + 1)});
    }
    return report;
}

// Staging folders whose leftovers no start could remove: a chain of folders
// deeper than a process may hold descriptors or recurse, a read-only folder
// this player may not empty, several journals at their bound. Whatever the
// machine's limits, the first recovery neither crashes nor keeps any of them:
// each is removed, or set aside and told once. The next finds nothing to walk
// and touches nothing. One start walks at most three journals at their bound:
// a fourth waits for the next start, untouched, and goes then. A folder that
// a start walks and leaves waits behind those it has not walked.
TEST_F(Zip, EachStagingFolderIsRemovedOrSetAsideOnceAndAStartWalksABoundedShare) {
    std::string levels2048 = "q";
    for (int i = 1; i < 2048; ++i) levels2048 += "/q";
    std::string atTheBound;
    for (size_t sum = 0; sum < Platform::StagingJournalMostLevels; sum += 2048)
        atTheBound += JournalStep('D', 0, "", levels2048);
    // A journal at the bound whose last step, made, cannot be taken back: the
    // file it moved in would go back onto "only.txt", which the staging folder
    // still holds. The folder steps before it were not made.
    std::string notMadeFolders;
    for (size_t sum = 0; sum + 2048 + 2 <= Platform::StagingJournalMostLevels; sum += 2048)
        notMadeFolders += JournalStep('D', 0, "", levels2048);
    notMadeFolders += JournalStep('D', 0, "", levels2048.substr(0, 2 * (2046 - 1) + 1));
    const auto stuckJournal = [&](const std::string& landed) {
        return notMadeFolders + JournalStep('M', Inode(landed), "only.txt", landed.substr(landed.rfind('/') + 1));
    };
    const struct {
        const char* what;
        size_t folders;
        size_t chain;       // levels of a folder chain inside each
        bool journal;       // each with a journal at the bound
        bool readOnly;      // each with a read-only folder that holds a file, recovered as "nobody"
        size_t waiting;     // left untouched by the first recovery
        bool stuck = false; // each journal's last move cannot be taken back
        size_t plain = 0;   // staging folders without a journal, left after the others
        size_t empty = 0;   // empty folders named like staging folders, planted
    } cases[] = {
        {"a chain of 30,000 folders", 1, 30000, false, false, 0},
        {"a read-only folder, recovered as another user", 1, 0, false, true, 0},
        {"three journals at the bound, each beside a chain of 1,100 folders", 3, 1100, true, false, 0},
        {"four journals at the bound", 4, 0, true, false, 1},
        {"three journals at the bound whose moves cannot be taken back, and a plain leftover", 3, 0, true, false, 0,
         true, 1},
        {"four journals at the bound whose moves cannot be taken back, and two plain leftovers", 4, 0, true, false,
         1, true, 2},
        {"a thousand empty folders named like staging folders", 0, 0, false, false, 0, false, 0, 1000},
    };
    // In memory where it can be: thousands of folder levels made and removed
    // on a disk cost seconds. The user "nobody" must reach the game folder
    // and rename in it.
    struct Memory {
        std::string folder;
        ~Memory() {
            if (!folder.empty()) Platform::RemoveFolderTreeBeneathA("/dev/shm", folder.c_str());
        }
    } memory;
    std::string game = this->game;
    char made[] = "/dev/shm/zip_recovery_XXXXXX";
    if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(made) != nullptr) {
        memory.folder = made + std::strlen("/dev/shm/");
        game = std::string(made) + "/";
    }
    ::chmod(game.c_str(), 0777);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names, landed;
        std::map<std::string, std::map<std::string, std::string>> before;
        for (size_t i = 0; i < c.folders; ++i) {
            const std::string name = LeaveStagingFolder(game);
            ASSERT_FALSE(name.empty());
            names.push_back(name);
            const std::string folder = game + name;
            if (c.stuck) {
                landed.push_back(game + "landed" + std::to_string(i) + ".txt");
                std::ofstream(landed.back()) << "landed";
            }
            if (c.journal) WriteJournal(folder + "/.journal", c.stuck ? stuckJournal(landed.back()) : atTheBound);
            if (c.chain != 0) {
                const int deepest = OpenDeep(folder, c.chain, true);
                ASSERT_GE(deepest, 0);
                ::close(deepest);
            }
            if (c.readOnly) {
                ::mkdir((folder + "/ro").c_str(), 0777);
                std::ofstream(folder + "/ro/file.txt") << "kept";
                if (::geteuid() == 0) {
                    ::lchown(folder.c_str(), 65534, 65534);
                    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
                        ::lchown(entry.path().c_str(), 65534, 65534);
                }
                ::chmod((folder + "/ro").c_str(), 0555);
            }
            if (c.waiting != 0) before[name] = Contents(folder);
        }
        for (size_t i = 0; i < c.plain; ++i) ASSERT_FALSE(LeaveStagingFolder(game).empty());
        for (size_t i = 0; i < c.empty; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, ".unpacke%07zu", i);
            ASSERT_EQ(::mkdir((game + name).c_str(), 0755), 0);
        }

        // Each folder set aside is told once, under its name and ".broken",
        // and keeps what it held.
        std::map<std::string, std::map<std::string, std::string>> setAside;
        const auto toldAside = [&](const ChildRecovery& recovery, size_t count) {
            EXPECT_EQ(recovery.setAside.size(), count);
            for (const SetAsideUnpack& folder : recovery.setAside) {
                EXPECT_NE(std::find(names.begin(), names.end(), folder.name), names.end()) << folder.name;
                EXPECT_EQ(folder.aside, folder.name + ".broken");
                EXPECT_EQ(ReadWholeFile(game + folder.aside + "/only.txt"), "only copy");
                EXPECT_EQ(setAside.count(folder.name), 0u) << folder.name << " was told twice";
                setAside[folder.name] = Contents(game + folder.aside);
            }
        };

        const ChildRecovery first = RecoverInSmallChild(game, c.readOnly);
        ASSERT_EQ(first.failure, "");
        const std::vector<std::string> left = StagingFolders(game);
        EXPECT_EQ(left.size(), c.waiting);
        for (const std::string& name : left) {
            if (before.count(name) == 0) continue;  // told by the count above
            EXPECT_EQ(Contents(game + name), before[name]) << name;
        }
        if (c.stuck) {
            toldAside(first, c.folders - c.waiting);
            // The files the moves put in place stay where they are.
            for (const std::string& file : landed) EXPECT_EQ(ReadWholeFile(file), "landed");
        } else if (c.readOnly) {
            EXPECT_EQ(first.setAside.size(), names.size());
            for (size_t i = 0; i < std::min(names.size(), first.setAside.size()); ++i) {
                EXPECT_EQ(first.setAside[i].name, names[i]);
                EXPECT_EQ(first.setAside[i].aside, names[i] + ".broken");
                EXPECT_EQ(ReadWholeFile(game + names[i] + ".broken/ro/file.txt"), "kept");
                setAside[names[i]] = Contents(game + names[i] + ".broken");
            }
        } else {
            EXPECT_TRUE(first.setAside.empty());
            for (const std::string& name : names) EXPECT_FALSE(std::filesystem::exists(game + name + ".broken"));
        }
        if (c.waiting != 0) {
            const ChildRecovery second = RecoverInSmallChild(game, c.readOnly);
            EXPECT_EQ(second.failure, "");
            if (c.stuck) {
                toldAside(second, c.waiting);
            } else {
                EXPECT_TRUE(second.setAside.empty());
            }
            EXPECT_TRUE(StagingFolders(game).empty());
        }

        // Nothing is left to walk: the next start finds no folder, tells
        // nothing and leaves what was set aside as it is.
        const ChildRecovery next = RecoverInSmallChild(game, c.readOnly);
        EXPECT_EQ(next.failure, "");
        EXPECT_TRUE(next.setAside.empty());
        EXPECT_TRUE(StagingFolders(game).empty());
        for (const auto& [name, contents] : setAside) EXPECT_EQ(Contents(game + name + ".broken"), contents);
        EXPECT_LT(next.seconds, 1.0);

        for (const std::string& name : names) {
            ::chmod((game + name + ".broken/ro").c_str(), 0755);
            for (const std::string& leftover : {name, name + ".broken"})
                if (std::filesystem::exists(game + leftover))
                    Platform::RemoveFolderTreeBeneathA(game.c_str(), leftover.c_str());
        }
        for (const std::string& file : landed) std::filesystem::remove(file);
        for (const std::string& name : StagingFolders(game)) ::rmdir((game + name).c_str());
    }

    // Three journals at the bound whose moves cannot be taken back, and
    // whose every set-aside name is taken, stay where they are: each start
    // that walks them tells them again, with no new name. They take a whole
    // start's share, but go behind the folders not walked yet, so that a
    // staging folder with a whole journal, left after them, is put in order
    // by the second start, whatever its modification time says, and however
    // the clock was set back since the first (as a machine without a clock
    // of its own is at each boot). A record of the turn planted before the
    // second start, naming the three first, holds the whole journal back
    // for one start only.
    const struct {
        const char* what;
        bool ahead;            // the whole journal's folder modified a year ahead of now
        bool setBack = false;  // starts 2 and 3 with the clock just after the whole journal's folder changed
        bool planted = false;  // the record planted before start 2, the three stuck folders first
    } behind[] = {
        {"a whole journal behind three stuck ones whose set-aside names are all taken", false},
        {"the same, the whole journal's folder dated a year ahead", true},
        {"the same, starts 2 and 3 under a clock set back to just after the whole journal's folder changed", false,
         true},
        {"the same, the record of the turn planted before start 2 with the three stuck ones first", false, false,
         true},
    };
    for (const auto& c : behind) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> stuck, landed, planted;
        for (int i = 0; i < 3; ++i) {
            const std::string name = LeaveStagingFolder(game);
            ASSERT_FALSE(name.empty());
            stuck.push_back(name);
            landed.push_back(game + "landed" + std::to_string(i) + ".txt");
            std::ofstream(landed.back()) << "landed";
            WriteJournal(game + name + "/.journal", stuckJournal(landed.back()));
            std::string aside = name + ".broken";
            for (int taken = 0; taken < 64; ++taken, aside += 'x') {
                planted.push_back(game + aside);
                std::ofstream(planted.back()) << "taken";
            }
        }
        // Left after them: its status changed later than theirs.
        ::usleep(50000);
        const std::string whole = LeaveStagingFolder(game);
        ASSERT_FALSE(whole.empty());
        std::ofstream(game + "whole.txt") << "whole";
        WriteJournal(game + whole + "/.journal", JournalStep('M', Inode(game + "whole.txt"), "whole.txt", "whole.txt"));
        if (c.ahead) {
            timespec ahead[2];
            ::clock_gettime(CLOCK_REALTIME, &ahead[0]);
            ahead[0].tv_sec += 365 * 24 * 3600;
            ahead[1] = ahead[0];
            ASSERT_EQ(::utimensat(AT_FDCWD, (game + whole).c_str(), ahead, 0), 0);
        }
        const auto changed = [&](const std::string& name) {
            struct stat st {};
            ::stat((game + name).c_str(), &st);
            return std::pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
        };
        for (const std::string& name : stuck) ASSERT_LT(changed(name), changed(whole));
        const std::map<std::string, std::string> wholeBefore = Contents(game + whole);

        const auto toldWithoutNewName = [&](const ChildRecovery& recovery, size_t count) {
            EXPECT_EQ(recovery.setAside.size(), count);
            for (const SetAsideUnpack& folder : recovery.setAside) {
                EXPECT_NE(std::find(stuck.begin(), stuck.end(), folder.name), stuck.end()) << folder.name;
                EXPECT_EQ(folder.aside, "");
            }
        };
        // The first start walks the three and no more: the whole journal waits.
        const ChildRecovery first = RecoverInSmallChild(game, false);
        ASSERT_EQ(first.failure, "");
        toldWithoutNewName(first, 3);
        EXPECT_EQ(StagingFolders(game).size(), 4u);
        EXPECT_EQ(Contents(game + whole), wholeBefore);
        if (c.setBack) {
            SetBackTo = changed(whole).first * int64_t{1000000000} + changed(whole).second + 1;
            Platform::SetStagingWallClock([] { return SetBackTo; });
        }
        if (c.planted) {
            std::ofstream record(game + ".unpack.order", std::ios::binary | std::ios::trunc);
            record << "staging order 1\n";
            for (const std::string& name : stuck) record << name << '\n';
            record << whole << '\n';
        }
        // The second takes the whole journal first, and two of the three
        // after it: the third waits for the next start. (A planted record
        // has the three walked first, and the whole journal waits once more.)
        const ChildRecovery second = RecoverInSmallChild(game, false);
        ASSERT_EQ(second.failure, "");
        toldWithoutNewName(second, c.planted ? 3 : 2);
        EXPECT_EQ(std::filesystem::exists(game + whole), c.planted);
        EXPECT_EQ(StagingFolders(game).size(), c.planted ? 4u : 3u);
        // The third walks the three again: the one that waited first.
        const ChildRecovery third = RecoverInSmallChild(game, false);
        Platform::SetStagingWallClock(nullptr);
        ASSERT_EQ(third.failure, "");
        toldWithoutNewName(third, c.planted ? 2 : 3);
        EXPECT_FALSE(std::filesystem::exists(game + whole));
        EXPECT_EQ(ReadWholeFile(game + "whole.txt"), "whole");
        EXPECT_EQ(StagingFolders(game).size(), 3u);
        for (const std::string& name : stuck) EXPECT_EQ(ReadWholeFile(game + name + "/only.txt"), "only copy");
        for (const std::string& file : landed) EXPECT_EQ(ReadWholeFile(file), "landed");

        for (const std::string& name : stuck) Platform::RemoveFolderTreeBeneathA(game.c_str(), name.c_str());
        if (std::filesystem::exists(game + whole)) Platform::RemoveFolderTreeBeneathA(game.c_str(), whole.c_str());
        for (const std::string& file : landed) std::filesystem::remove(file);
        for (const std::string& file : planted) std::filesystem::remove(file);
        std::filesystem::remove(game + "whole.txt");
    }
}

}  // namespace
