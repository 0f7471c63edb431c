// Confined access beneath a game folder: links, ".." and absolute names never
// reach outside, names match in any case, and both the openat2 route and the
// level-by-level route behave alike.
#include "Source/Platform/File.h"
#include "Source/Platform/Utf.h"
#include "tests/support/DescriptorLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

using namespace Platform;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadHandle(HANDLE file) {
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got);
    return std::string(buffer, got);
}

// game/ holds Data/Map.txt and links out: esc -> outside/, link.txt ->
// outside/secret.txt, Data/up -> ../../outside, dangling -> outside/none.
class Beneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        UseOpenAt2ForConfinedAccess(GetParam() ? TRUE : FALSE);
        root = fs::path(VODOV_TEST_BINARY_DIR) / (GetParam() ? "beneath2" : "beneath1");
        fs::remove_all(root);
        game = root / "game";
        outside = root / "outside";
        WriteText(game / "Data" / "Map.txt", "map");
        WriteText(outside / "secret.txt", "secret");
        fs::create_directory_symlink(outside, game / "esc");
        fs::create_symlink(outside / "secret.txt", game / "link.txt");
        fs::create_directory_symlink("../../outside", game / "Data" / "up");
        fs::create_symlink(outside / "none", game / "dangling");
        base = game.string();
    }
    void TearDown() override {
        SetConfinementRootA(nullptr);
        UseOpenAt2ForConfinedAccess(TRUE);
        EXPECT_EQ(ReadText(outside / "secret.txt"), "secret") << "nothing outside changes";
        EXPECT_FALSE(fs::exists(outside / "none"));
    }
    fs::path root, game, outside;
    std::string base;
};

}  // namespace

TEST_P(Beneath, ReadsStayBeneathTheFolder) {
    const struct {
        const char* path;
        bool opens;
    } cases[] = {
        {"Data/Map.txt", true},
        {"data\\MAP.TXT", true},
        {"./Data//Map.txt", true},
        {"esc/secret.txt", false},
        {"ESC/secret.txt", false},
        {"link.txt", false},
        {"Data/up/secret.txt", false},
        {"../outside/secret.txt", false},
        {"Data/../Data/Map.txt", false},
        {"/etc/hostname", false},
        {"", false},
        {"Data", false},
        {"Data/Missing.txt", false},
        // A name ending in a separator names a folder: never the file before it.
        {"Data/Map.txt/", false},
        {"Data\\Map.txt\\", false},
    };
    for (const auto& c : cases) {
        HANDLE file = CreateFileBeneathA(base.c_str(), c.path, GENERIC_READ, OPEN_EXISTING);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.path;
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(ReadHandle(file), "map") << c.path;
            CloseHandle(file);
        }
    }
}

TEST_P(Beneath, WritesNeverGoThroughALink) {
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS, CREATE_NEW, OPEN_EXISTING}) {
        for (const char* path : {"link.txt", "dangling", "esc/secret.txt", "esc/new.txt"}) {
            HANDLE file = CreateFileBeneathA(base.c_str(), path, GENERIC_WRITE, disposition);
            EXPECT_EQ(file, INVALID_HANDLE_VALUE) << path << " " << disposition;
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    HANDLE made = CreateFileBeneathA(base.c_str(), "data/New.txt", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    WriteFile(made, "new", 3, &wrote);
    CloseHandle(made);
    EXPECT_EQ(ReadText(game / "Data" / "New.txt"), "new");
    EXPECT_EQ(CreateFileBeneathA(base.c_str(), "Data/new.txt", GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
}

TEST_P(Beneath, TemporaryFileRenamedOverTheTarget) {
    char path[256];
    HANDLE temp = CreateTempFileBeneathA(base.c_str(), "DATA", "Map", "tmp", path, sizeof path);
    ASSERT_NE(temp, INVALID_HANDLE_VALUE);
    const std::string name = path;
    EXPECT_EQ(name.rfind("DATA/Map", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("DATA/Map").size() + 6 + 4) << name;
    DWORD wrote = 0;
    WriteFile(temp, "fresh", 5, &wrote);
    CloseHandle(temp);
    // It takes its target's place: it has a saved file's mode, not a private one.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat made {};
    ASSERT_EQ(stat((game / "Data" / fs::path(name).filename()).c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0644u & ~mask);
    EXPECT_FALSE(MoveFileBeneathA(base.c_str(), path, "Data/Map.txt", FALSE)) << "no replacing unless asked";
    EXPECT_TRUE(MoveFileBeneathA(base.c_str(), path, "data/map.txt", TRUE));
    EXPECT_EQ(ReadText(game / "Data" / "Map.txt"), "fresh");
    EXPECT_FALSE(FileExistsBeneathA(base.c_str(), path));
    // Nothing is created or renamed into a linked folder.
    EXPECT_EQ(CreateTempFileBeneathA(base.c_str(), "esc", "x", "", path, sizeof path), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileBeneathA(base.c_str(), "Data/Map.txt", "esc/Map.txt", FALSE));
    EXPECT_FALSE(MoveFileBeneathA(base.c_str(), "link.txt", "Data/secret.txt", FALSE));
    // A name too long for the caller's buffer leaves no file behind.
    EXPECT_EQ(CreateTempFileBeneathA(base.c_str(), "Data", "Long", "", path, 8), INVALID_HANDLE_VALUE);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(game / "Data")) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_P(Beneath, ExistsDeleteAndList) {
    const struct {
        const char* path;
        bool exists;
    } cases[] = {{"Data", true},  {"DATA/map.txt", true}, {"link.txt", false},
                 {"esc", false},  {"esc/secret.txt", false}, {"Data/up", false}, {"../game", false},
                 // A name ending in a separator names a folder: a file does not answer it.
                 {"Data/", true}, {"data\\", true}, {"DATA/map.txt/", false}, {"Data/Map.txt\\", false},
                 {"Data/Map.txt//", false}};
    for (const auto& c : cases) EXPECT_EQ(FileExistsBeneathA(base.c_str(), c.path) != FALSE, c.exists) << c.path;

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileBeneathA(base.c_str(), "*", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::u16string names = found.cFileName;
    while (FindNextFileW(search, &found)) names += u"," + std::u16string(found.cFileName);
    FindClose(search);
    EXPECT_TRUE(names == u".,..,Data" || names == u"Data") << std::string(names.begin(), names.end());
    EXPECT_EQ(FindFirstFileBeneathA(base.c_str(), "esc/*", &found), INVALID_HANDLE_VALUE);
    search = FindFirstFileBeneathA(base.c_str(), "data/*.TXT", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"Map.txt");
    EXPECT_EQ(found.nFileSizeLow, 3u);
    FindClose(search);
    // A pattern ending in a separator finds folders only.
    EXPECT_EQ(FindFirstFileBeneathA(base.c_str(), "data/*.TXT/", &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileBeneathA(base.c_str(), "Data/Map.txt\\", &found), INVALID_HANDLE_VALUE);
    search = FindFirstFileBeneathA(base.c_str(), "D*/", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), u"Data");
    EXPECT_FALSE(FindNextFileW(search, &found));
    FindClose(search);
    // Nor does the file layer's own open of a name outside any root take it
    // for the file, however many separators end it.
    for (const char* tail : {"", "/", "//", "\\/", "\\\\"}) {
        const HANDLE file = CreateFileW(Utf8ToUtf16(base + "/Data/Map.txt" + tail).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ, OPEN_EXISTING, 0);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, tail[0] == 0) << tail;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }

    EXPECT_FALSE(DeleteFileBeneathA(base.c_str(), "esc/secret.txt"));
    // A folder's name (a trailing separator) deletes, moves or replaces no file.
    EXPECT_FALSE(DeleteFileBeneathA(base.c_str(), "Data/Map.txt/"));
    EXPECT_FALSE(MoveFileBeneathA(base.c_str(), "Data/Map.txt/", "Data/Moved.txt", FALSE));
    EXPECT_FALSE(MoveFileBeneathA(base.c_str(), "Data/Map.txt", "Data/Moved.txt\\", FALSE));
    EXPECT_EQ(ReplaceFileBeneathA(base.c_str(), "Data/Map.txt/", "new", 3), REPLACE_FAILED);
    EXPECT_EQ(ReadText(game / "Data" / "Map.txt"), "map");
    EXPECT_FALSE(fs::exists(game / "Data" / "Moved.txt"));
    EXPECT_TRUE(DeleteFileBeneathA(base.c_str(), "link.txt"));  // the link goes, its target stays
    EXPECT_FALSE(fs::is_symlink(game / "link.txt"));
    EXPECT_TRUE(DeleteFileBeneathA(base.c_str(), "data/MAP.txt"));
    EXPECT_FALSE(fs::exists(game / "Data" / "Map.txt"));
}

// With the game folder as the root, the file layer's relative opens resolve
// beneath it; absolute names (the program's own) are unaffected.
TEST_P(Beneath, RootConfinesRelativeOpensOfTheFileLayer) {
    ASSERT_TRUE(SetConfinementRootA(base.c_str()));
    const fs::path cwd = fs::current_path();
    fs::current_path(root);  // relative names now mean the root, not the current folder
    HANDLE file = CreateFileW(u"Data\\MAP.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    for (const char16_t* path :
         {u"esc/secret.txt", u"link.txt", u"../outside/secret.txt", u"game/Data/Map.txt", u"Data\\Map.txt\\"}) {
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, 0);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << std::string(path, path + std::char_traits<char16_t>::length(path));
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    // Absolute names inside the root are confined the same way.
    file = CreateFileW((game / "esc" / "secret.txt").u16string().c_str(), GENERIC_READ, FILE_SHARE_READ,
                       OPEN_EXISTING, 0);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = CreateFileW((game / "link.txt").u16string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, 0);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = CreateFileW((game / "data" / "map.txt").u16string().c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                       0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    const std::u16string absolute = (outside / "secret.txt").u16string();
    file = CreateFileW(absolute.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    fs::current_path(cwd);
}

// A FIFO named like a game file would block an open until a peer appears;
// it is refused at once, as is anything else that is not a regular file.
TEST_P(Beneath, PipesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((game / "Game.ini").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((game / "Data" / "Font.ttf").c_str(), 0600), 0);
    ASSERT_TRUE(SetConfinementRootA(base.c_str()));
    const struct {
        const char* what;
        const char* fifo;
        std::function<HANDLE()> open;
    } cases[] = {
        {"read", "Game.ini", [&] { return CreateFileBeneathA(base.c_str(), "Game.ini", GENERIC_READ, OPEN_EXISTING); }},
        {"write", "Game.ini",
         [&] { return CreateFileBeneathA(base.c_str(), "game.INI", GENERIC_WRITE, OPEN_EXISTING); }},
        {"read and write", "Game.ini",
         [&] { return CreateFileBeneathA(nullptr, "Game.ini", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS); }},
        {"through the root", "Data/Font.ttf",
         [&] { return CreateFileW(u"Data\\font.ttf", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0); }},
        {"absolute inside the root", "Data/Font.ttf",
         [&] {
             return CreateFileW((game / "Data" / "Font.ttf").u16string().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                OPEN_EXISTING, 0);
         }},
    };
    for (const auto& c : cases) {
        auto opening = std::async(std::launch::async, c.open);
        const bool waited = opening.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
        int peer = -1;
        // Both ends at once free an open that waits for either.
        if (waited) peer = ::open((game / c.fifo).c_str(), O_RDWR | O_NONBLOCK);
        const HANDLE file = opening.get();
        if (peer >= 0) ::close(peer);
        EXPECT_FALSE(waited) << c.what;
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << c.what;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
}

// A folder whose listing takes many reads: every name is found in any case
// by the confined route and by the plain one, of several spellings the first
// in byte order wins, and the folder's own descriptor is left where it was.
TEST_P(Beneath, NamesInAnyCaseInABigFolder) {
    const fs::path big = game / "Big";
    const std::string pad(60, 'p');
    for (int i = 0; i < 700; ++i) WriteText(big / ("Entry" + std::to_string(i) + pad + ".txt"), std::to_string(i));
    WriteText(big / "twin.TXT", "upper");
    WriteText(big / "Twin.txt", "first");
    WriteText(big / "twin.txt.other", "no");
    struct Case {
        std::string asked;
        std::string text;
    } cases[] = {
        {"ENTRY0" + pad + ".TXT", "0"},
        {"entry699" + pad + ".txt", "699"},
        {"eNtRy350" + pad + ".Txt", "350"},
        {"TWIN.txt", "first"},  // "Twin.txt" < "twin.TXT" in byte order
    };
    for (const Case& c : cases) {
        HANDLE file = CreateFileBeneathA(base.c_str(), ("big/" + c.asked).c_str(), GENERIC_READ, OPEN_EXISTING);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.asked;
        EXPECT_EQ(ReadHandle(file), c.text) << c.asked;
        CloseHandle(file);
        const std::u16string plain = (game / "BIG" / c.asked).u16string();
        file = CreateFileW(plain.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.asked;
        EXPECT_EQ(ReadHandle(file), c.text) << c.asked;
        CloseHandle(file);
    }
    EXPECT_EQ(CreateFileBeneathA(base.c_str(), ("big/entry700" + pad + ".txt").c_str(), GENERIC_READ, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    // A search through the root's descriptor still lists the whole folder after lookups through it.
    ASSERT_EQ(SetConfinementRootA(base.c_str()), TRUE);
    HANDLE root = CreateFileBeneathA(nullptr, ("BIG/ENTRY1" + pad + ".TXT").c_str(), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(root, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadHandle(root), "1");
    CloseHandle(root);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileBeneathA(nullptr, "big/*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    int count = 1;
    while (FindNextFileW(search, &data)) ++count;
    FindClose(search);
    EXPECT_GE(count, 703);
}

// Names missing from a folder that has not changed for a while are answered
// from its kept listing: every later change to its entries is still seen, a
// folder time set back to its old value included (the change time moves).
TEST_P(Beneath, AKeptListingSeesEveryLaterChange) {
    const fs::path kept = game / "Kept";
    WriteText(kept / "Alpha.txt", "alpha");
    WriteText(root / "Gamma.TXT", "gamma");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec old[2] = {{0, UTIME_OMIT}, {now.tv_sec - 10, 0}};
    const auto setBack = [&] { ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), old, 0), 0); };
    const auto opens = [&](const char* name) {
        HANDLE file = CreateFileBeneathA(base.c_str(), name, GENERIC_READ, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return std::string("(none)");
        const std::string text = ReadHandle(file);
        CloseHandle(file);
        return text;
    };
    setBack();
    EXPECT_EQ(opens("kept/ALPHA.TXT"), "alpha");
    EXPECT_EQ(opens("kept/beta.txt"), "(none)");
    WriteText(kept / "BETA.txt", "beta");  // written
    EXPECT_EQ(opens("kept/beta.txt"), "beta");
    setBack();
    EXPECT_EQ(opens("kept/gamma.txt"), "(none)");
    fs::rename(root / "Gamma.TXT", kept / "Gamma.TXT");  // renamed in, the folder's time then set back
    setBack();
    EXPECT_EQ(opens("kept/gamma.txt"), "gamma");
    EXPECT_EQ(opens("kept/Alpha.TXT"), "alpha");
    fs::rename(kept / "Alpha.txt", kept / "ALPHA.txt");  // another letter case
    setBack();
    EXPECT_EQ(opens("kept/alpha.txt"), "alpha");
    fs::remove(kept / "ALPHA.txt");
    setBack();
    EXPECT_EQ(opens("kept/alpha.txt"), "(none)");
    // A new folder in the old one's place, its time set to the old one's.
    fs::remove_all(kept);
    WriteText(kept / "delta.txt", "delta");
    setBack();
    EXPECT_EQ(opens("kept/DELTA.txt"), "delta");
}

// Found by fuzzing: a missing folder name is refused, not a crash.
TEST(FolderBeneath, NullNamesAreRefused) {
    EXPECT_EQ(Platform::CreateFolderBeneathA(nullptr, "a"), Platform::FALSE);
    EXPECT_EQ(Platform::CreateFolderBeneathA(".", nullptr), Platform::FALSE);
}

// The depth of a folder chain: the levels below `folder` with one folder each,
// named `name` in any case, opened one by one; the real names to `names`.
size_t ChainDepth(const fs::path& folder, std::vector<std::string>& names) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t depth = 0;
    while (fd >= 0) {
        std::vector<std::string> entries;
        const int listing = ::dup(fd);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (dir != nullptr) {
            while (dirent* e = ::readdir(dir))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.emplace_back(e->d_name);
            ::closedir(dir);
        }
        if (entries.size() != 1) break;
        const int next = ::openat(fd, entries[0].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0) break;
        names.push_back(entries[0]);
        ++depth;
    }
    if (fd >= 0) ::close(fd);
    return depth;
}

// A folder a thousand levels deep is made whole, in one call or one level a
// call as events make them, and the levels that exist in another case are
// those levels.
TEST(FolderBeneath, AThousandLevelFolderIsMade) {
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "deep";
    fs::remove_all(root);
    fs::create_directories(root / "one" / "Ab" / "AB");
    fs::create_directories(root / "steps" / "Ab");
    constexpr size_t Levels = 1000;
    std::string path;
    for (size_t i = 0; i < Levels; ++i) path += i == 0 ? "ab" : "/ab";
    const std::string base = root.string();
    EXPECT_EQ(CreateFolderBeneathA(base.c_str(), ("one/" + path).c_str()), TRUE);
    std::string step = "steps";
    for (size_t i = 0; i < Levels; ++i) {
        step += "/ab";
        ASSERT_EQ(CreateFolderBeneathA(base.c_str(), step.c_str()), TRUE) << i;
    }
    for (const char* tree : {"one", "steps"}) {
        SCOPED_TRACE(tree);
        std::vector<std::string> names;
        EXPECT_EQ(ChainDepth(root / tree, names), Levels);
        ASSERT_EQ(names.size(), Levels);
        EXPECT_EQ(names[0], "Ab");
        EXPECT_EQ(names[1], std::string(tree) == "one" ? "AB" : "ab");
        EXPECT_EQ(names.back(), "ab");
    }
    fs::remove_all(root);
}

// Runs `work` on a thread with a 1 MiB stack, as on a modest machine.
void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_t thread;
    void* (*run)(void*) = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t{1} << 20), 0);
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A chain of `levels` folders named "d" below `folder` (made), with a file
// "bottom.txt" at its foot, made a level at a time.
void MakeChain(const fs::path& folder, size_t levels) {
    fs::create_directories(folder);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0777);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "foot", 4), 4);
    ::close(file);
}

// The text of "bottom.txt" at the foot of such a chain, "missing" without it.
std::string ReadFoot(const fs::path& folder, size_t levels) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; i < levels && fd >= 0; ++i) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    const int file = fd >= 0 ? ::openat(fd, "bottom.txt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd >= 0) ::close(fd);
    if (file < 0) return "missing";
    char text[16];
    const ssize_t n = ::read(file, text, sizeof text);
    ::close(file);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

// A tree far deeper than a process may hold descriptors for, or recurse into
// on a small stack, is moved, committed and removed whole: each walk holds a
// few folders open at a time and no stack per level. (A commit's journal
// keeps its tree to a few hundred levels.)
TEST(FolderBeneath, DeepTreesMoveCommitAndGoWithFewDescriptorsOnASmallStack) {
    // In memory where it can be: thousands of levels cost seconds on a disk.
    const fs::path root = (::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::path(VODOV_TEST_BINARY_DIR)) /
                          ("deep_tree_" + std::to_string(::getpid()));
    const std::string base = root.string();
    fs::create_directories(root);
    const struct {
        const char* what;
        size_t levels;
        bool commit;  // else a plain move of folder contents
    } cases[] = {
        {"moved", 5000, false},
        {"committed from a staging folder", 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string from = "src";
        HANDLE staging = INVALID_HANDLE_VALUE;
        if (c.commit) {
            char name[64] = {};
            staging = CreateStagingFolderBeneathA(base.c_str(), ".unpack", name, sizeof name);
            ASSERT_NE(staging, INVALID_HANDLE_VALUE);
            from = name;
        }
        MakeChain(root / from, c.levels);
        BOOL moved = FALSE, removed = FALSE;
        {
            TestSupport::DescriptorLimit limit(32);
            ASSERT_TRUE(limit.Lowered());
            OnSmallStack([&] {
                moved = c.commit ? CommitStagingFolderBeneathA(staging, "dst")
                                 : MoveFolderContentsA((root / from).c_str(), (root / "dst").c_str());
            });
        }
        if (staging != INVALID_HANDLE_VALUE) CloseHandle(staging);
        EXPECT_EQ(moved, TRUE);
        std::vector<std::string> names;
        EXPECT_EQ(ChainDepth(root / "dst", names), c.levels);
        EXPECT_EQ(ReadFoot(root / "dst", c.levels), "foot");
        // The source is left empty, or gone with the staging folder.
        EXPECT_EQ(fs::exists(root / from), !c.commit);
        if (!c.commit) {
            EXPECT_TRUE(fs::is_empty(root / from));
        }
        {
            TestSupport::DescriptorLimit limit(32);
            OnSmallStack([&] { removed = RemoveFolderTreeBeneathA(base.c_str(), "dst"); });
        }
        EXPECT_EQ(removed, TRUE);
        EXPECT_FALSE(fs::exists(root / "dst"));
        // Whatever a failure left, without a walk that recurses.
        for (const char* left : {"dst", "src"}) RemoveFolderTreeBeneathA(base.c_str(), left);
    }
    RemoveFolderTreeBeneathA(root.parent_path().c_str(), root.filename().c_str());
}

// What the seam of a walk does: after the walk's first entry, it moves a
// folder of the tree out of it and keeps what the folder then held.
struct MoveAway {
    fs::path folder, to;
    std::vector<std::string> held;
    bool moved = false;
    bool replace = false;  // a new empty folder made under the old name
};
MoveAway* Moving = nullptr;

// Every entry below a folder with the bytes of each file, in name order.
std::vector<std::string> Held(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.push_back(fs::relative(entry.path(), folder).string() + "=" +
                          (fs::is_directory(entry.symlink_status()) ? "/" : ReadText(entry.path())));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A folder moved out of the tree while a walk works in it, or just before
// the walk climbs back to it, keeps at its new place what it held: the walk
// stops there, and removes or moves nothing more out of it or into it. A
// folder renamed within the folder it stands in, and a new one made under
// its old name, is still the folder the walk empties; the new one, which the
// walk never saw, stays.
TEST(FolderBeneath, AFolderMovedOutOfTheTreeDuringAWalkKeepsWhatItHolds) {
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "walk_moved";
    const struct {
        const char* what;
        bool remove;                     // else a move from src to dst
        std::vector<std::string> files;  // beneath the tree's top
        const char* moved;               // beneath root, moved to outside/moved
        const char* renamed = nullptr;   // else renamed to this, beneath root, and a new folder made in its place
    } cases[] = {
        {"the folder named to be removed, renamed beside itself and replaced", true, {"f1.txt", "f2.txt"}, "top",
         "top2"},
        {"a folder being emptied, renamed beside itself and replaced", true, {"a/b/f1.txt", "a/b/f2.txt"}, "top/a/b",
         "top/a/b2"},
        {"the folder being emptied", true, {"a/b/f1.txt", "a/b/f2.txt", "a/b/f3.txt", "a/b/f4.txt"}, "top/a/b"},
        {"the folder emptied into, climbed back to", true, {"a/b/c/f.txt"}, "top/a/b"},
        {"the folder being moved from", false, {"a/b/f1.txt", "a/b/f2.txt", "a/b/f3.txt"}, "src/a/b"},
        {"the folder being moved into", false, {"a/b/f1.txt", "a/b/f2.txt", "a/b/f3.txt"}, "dst/a/b"},
        {"the folder named to be removed", true, {"f1.txt", "f2.txt", "f3.txt"}, "top"},
        {"the folder named to be removed, climbed back to", true, {"a/f.txt"}, "top"},
        {"the source itself", false, {"f1.txt", "f2.txt", "f3.txt"}, "src"},
        {"the destination itself", false, {"f1.txt", "f2.txt", "f3.txt"}, "dst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "outside");
        for (const std::string& file : c.files) WriteText(root / (c.remove ? "top" : "src") / file, file);
        MoveAway move{root / c.moved, root / (c.renamed != nullptr ? c.renamed : "outside/moved"), {}, false,
                      c.renamed != nullptr};
        Moving = &move;
        SetFolderWalkHook([](int entry) {
            if (entry != 1 || Moving == nullptr) return;
            Moving->moved = ::rename(Moving->folder.c_str(), Moving->to.c_str()) == 0;
            if (Moving->moved) Moving->held = Held(Moving->to);
            if (Moving->moved && Moving->replace) fs::create_directory(Moving->folder);
        });
        const BOOL done = c.remove ? RemoveFolderTreeBeneathA(root.c_str(), "top")
                                   : MoveFolderContentsA((root / "src").c_str(), (root / "dst").c_str());
        SetFolderWalkHook(nullptr);
        Moving = nullptr;
        ASSERT_TRUE(move.moved);
        EXPECT_EQ(done, FALSE);
        EXPECT_FALSE(move.held.empty());
        if (c.renamed == nullptr) {
            EXPECT_EQ(Held(move.to), move.held);
            continue;
        }
        // Still where the walk came down, it is emptied; the new folder stays.
        EXPECT_EQ(Held(move.to), std::vector<std::string>{});
        EXPECT_TRUE(fs::is_directory(move.folder));
    }
    fs::remove_all(root);
}

// Runs `body` in a child process with a mount namespace of its own, after
// `mount` has mounted there what it needs: the mounts go with the child, and
// nothing else on the machine sees them. What the body returns comes back;
// `mounted` is false when this system gives no right to mount.
std::string InOwnMounts(const std::function<bool()>& mount, const std::function<std::string()>& body,
                        bool& mounted) {
    constexpr int NoMount = 77;
    mounted = false;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mount())
            ::_exit(NoMount);
        const std::string text = body();
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "the child did not run";
    if (WIFEXITED(status) && WEXITSTATUS(status) == NoMount) return std::string();
    mounted = true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended with status " + std::to_string(status);
    return text;
}

// The same with `source` bind-mounted on `target`.
std::string WithBindMount(const fs::path& source, const fs::path& target, const std::function<std::string()>& body,
                          bool& mounted) {
    return InOwnMounts([&] { return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0; }, body,
                       mounted);
}

// Runs a program with its output thrown away; its exit status, or -1.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<std::string> ToldAside;

// A folder mounted inside a walk's tree (here a bind mount of a scratch
// folder on the same file system, so that only its mount tells it apart)
// is no part of the tree: a removal, a move out of the tree or into it, and
// the recovery of a staging folder that holds it never go down into it, and
// the scratch folder keeps just what it held. The recovery sets the staging
// folder aside once, and the next recovery leaves it alone. So it is where
// statx gives no mount id (a kernel before 5.8), with the mount told by a
// handle alone (no /proc) or by /proc alone, and where nothing tells any
// folder's mount: then every folder below the top counts as another mount,
// and a removal keeps each one whole, a move stops at the first.
TEST(FolderBeneath, AFolderMountedInsideTheTreeKeepsWhatItHolds) {
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "walk_mounted";
    enum Walk { Remove, MoveFrom, MoveInto, Recover };
    const struct {
        const char* what;
        Walk walk;
        std::vector<std::string> files;  // beneath root
        const char* mountPoint;          // beneath root
        bool statxMountId = true;        // else statx's mount id is not taken
        bool handleMountId = true;       // else name_to_handle_at's is not
        bool procMountId = true;         // else /proc's is not
    } cases[] = {
        {"a removal", Remove, {"top/a/before.txt", "top/a/mnt/", "top/z.txt"}, "top/a/mnt"},
        {"a move out of the tree", MoveFrom, {"src/a/before.txt", "src/a/mnt/", "src/z.txt"}, "src/a/mnt"},
        {"a move into the tree", MoveInto, {"src/a/b/f.txt", "dst/a/"}, "dst/a"},
        {"a staging folder's recovery", Recover, {}, nullptr},
        {"a removal, without the mount id from statx", Remove, {"top/a/before.txt", "top/a/mnt/", "top/z.txt"},
         "top/a/mnt", false},
        {"a move into the tree, without the mount id from statx", MoveInto, {"src/a/b/f.txt", "dst/a/"}, "dst/a",
         false},
        {"a removal, the mount id told by a handle alone", Remove, {"top/a/before.txt", "top/a/mnt/", "top/z.txt"},
         "top/a/mnt", false, true, false},
        {"a move out of the tree, the mount id told by /proc alone", MoveFrom,
         {"src/a/before.txt", "src/a/mnt/", "src/z.txt"}, "src/a/mnt", false, false, true},
        {"a removal, no mount told", Remove, {"top/a/before.txt", "top/a/mnt/", "top/z.txt"}, "top/a/mnt", false,
         false, false},
        {"a move out of the tree, no mount told", MoveFrom, {"src/a/before.txt", "src/a/mnt/", "src/z.txt"},
         "src/a/mnt", false, false, false},
        {"a move into the tree, no mount told", MoveInto, {"src/a/b/f.txt", "dst/a/"}, "dst/a", false, false, false},
        {"a staging folder's recovery, no mount told", Recover, {}, nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        const fs::path scratch = root / "scratch";
        WriteText(scratch / "x.txt", "x");
        WriteText(scratch / "sub" / "y.txt", "y");
        for (const std::string& file : c.files) {
            if (file.back() == '/') fs::create_directories(root / file);
            else WriteText(root / file, file);
        }
        std::string mountPoint = c.mountPoint != nullptr ? c.mountPoint : "";
        if (c.walk == Recover) {
            char name[64] = {};
            const HANDLE staging = CreateStagingFolderBeneathA(root.c_str(), ".unpack", name, sizeof name);
            ASSERT_NE(staging, INVALID_HANDLE_VALUE);
            WriteText(root / name / "only.txt", "only copy");
            fs::create_directories(root / name / "mnt");
            CloseHandle(staging);
            mountPoint = std::string(name) + "/mnt";
        }
        const std::vector<std::string> held = Held(scratch);
        bool mounted = false;
        UseStatxMountId(c.statxMountId);
        UseHandleMountId(c.handleMountId);
        UseProcMountId(c.procMountId);
        const bool told = c.statxMountId || c.handleMountId || c.procMountId;
        const std::string result = WithBindMount(scratch, root / mountPoint, [&] {
            switch (c.walk) {
                case Remove: return std::to_string(RemoveFolderTreeBeneathA(root.c_str(), "top"));
                case MoveFrom:
                case MoveInto:
                    return std::to_string(MoveFolderContentsA((root / "src").c_str(), (root / "dst").c_str()));
                case Recover: break;
            }
            std::string text;
            for (int start = 1; start <= 2; ++start) {
                RecoverStagingFoldersBeneathA(root.c_str(), ".unpack", [](void*, const char* name, const char* aside) {
                    ToldAside.push_back(std::string(name) + " -> " + aside);
                });
                text += "start " + std::to_string(start) + ":";
                for (const std::string& line : ToldAside) text += " " + line;
                text += "\n";
                ToldAside.clear();
            }
            return text;
        }, mounted);
        UseStatxMountId(TRUE);
        UseHandleMountId(TRUE);
        UseProcMountId(TRUE);
        if (!mounted) GTEST_SKIP() << "no right to mount here (a bind mount in a mount namespace of its own)";
        // Whatever the walk did, the mounted folder kept all it held.
        EXPECT_EQ(Held(scratch), held);
        switch (c.walk) {
            case Remove:
                EXPECT_EQ(result, "0");
                // With no mount told, "a" is never gone down into at all.
                EXPECT_EQ(Held(root / "top"),
                          told ? (std::vector<std::string>{"a/mnt=/", "a=/"})
                               : (std::vector<std::string>{"a/before.txt=top/a/before.txt", "a/mnt=/", "a=/"}));
                break;
            case MoveFrom:
                EXPECT_EQ(result, "0");
                EXPECT_EQ(Held(root / "dst"),
                          told ? (std::vector<std::string>{"a/before.txt=src/a/before.txt", "a=/"})
                               : std::vector<std::string>{});
                break;
            case MoveInto:
                EXPECT_EQ(result, "0");
                EXPECT_EQ(Held(root / "src"), (std::vector<std::string>{"a/b/f.txt=src/a/b/f.txt", "a/b=/", "a=/"}));
                break;
            case Recover: {
                const std::string name = mountPoint.substr(0, mountPoint.find('/'));
                EXPECT_EQ(result, "start 1: " + name + " -> " + name + ".broken\nstart 2:\n");
                // Its move never began: what it held beside the mount went.
                EXPECT_EQ(Held(root / (name + ".broken")), (std::vector<std::string>{".staged=", "mnt=/"}));
                break;
            }
        }
    }
    fs::remove_all(root);
}

// A journal's step as a commit writes it: the kind, the new file's inode, the
// source beneath the staging folder and the target beneath the base folder.
std::string JournalStep(char kind, const std::string& from, const std::string& to) {
    return std::string(1, kind) + " 0 " + std::to_string(from.size()) + ':' + from + ' ' +
           std::to_string(to.size()) + ':' + to + '\n';
}

// A staging folder whose status changed later than now, as one changed
// before the clock was set back shows, is taken before the folders that a
// recovery stamps now: behind three journals that take a whole start's
// share and stay (damaged after steps of the most levels a journal holds,
// and every set-aside name taken), it is put in order by the first start,
// where a stamp made now would have kept it behind them for years. Its time
// is planted in a file system image, since no process can set it otherwise.
TEST(FolderBeneath, AStagingFolderChangedAheadOfTheClockIsTakenFirst) {
    for (const char* tool : {"/usr/sbin/mke2fs", "/usr/sbin/debugfs", "/usr/bin/mount"})
        if (::access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool;
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "clock_set_back";
    fs::remove_all(root);
    const fs::path source = root / "source", game = source / "game", image = root / "image", mountPoint = root / "mnt";
    fs::create_directories(game / "keep");
    fs::create_directories(mountPoint);
    const auto leave = [&](const std::string& journal) {
        char name[64] = {};
        const HANDLE staging = CreateStagingFolderBeneathA(game.c_str(), ".unpack", name, sizeof name);
        if (staging == INVALID_HANDLE_VALUE) return std::string();
        WriteText(game / name / ".journal", "staged moves 1\n" + journal + "end\n");
        WriteText(game / name / "only.txt", "only copy");
        CloseHandle(staging);
        return std::string(name);
    };
    std::string levels2048 = "q";
    for (int i = 1; i < 2048; ++i) levels2048 += "/q";
    std::string damaged;
    for (size_t sum = 0; sum < StagingJournalMostLevels; sum += 2048) damaged += JournalStep('D', "", levels2048);
    damaged += "?\n";
    std::vector<std::string> stuck;
    for (int i = 0; i < 3; ++i) {
        stuck.push_back(leave(damaged));
        ASSERT_FALSE(stuck.back().empty());
        std::string aside = stuck.back() + ".broken";
        for (int taken = 0; taken < 64; ++taken, aside += 'x') WriteText(game / aside, "taken");
    }
    const std::string ahead = leave(JournalStep('D', "", "keep"));
    ASSERT_FALSE(ahead.empty());
    ASSERT_EQ(RunProgram({"/usr/sbin/mke2fs", "-q", "-F", "-t", "ext4", "-d", source.string(), image.string(), "16M"}),
              0);
    // The three changed a day ago; the folder ahead modified now, after
    // them, but its status changed a year from now.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::string times;
    const auto set = [&](const std::string& name, const char* field, time_t at) {
        times += "sif /game/" + name + " " + field + " @" + std::to_string(at) + "\n";
    };
    for (const std::string& name : stuck) {
        set(name, "ctime", now.tv_sec - 24 * 3600);
        set(name, "mtime", now.tv_sec - 24 * 3600);
    }
    set(ahead, "mtime", now.tv_sec);
    set(ahead, "ctime", now.tv_sec + 365 * 24 * 3600);
    WriteText(root / "times", times);
    ASSERT_EQ(RunProgram({"/usr/sbin/debugfs", "-w", "-f", (root / "times").string(), image.string()}), 0);
    bool mounted = false;
    const std::string told = InOwnMounts(
        [&] { return RunProgram({"/usr/bin/mount", "-o", "loop", image.string(), mountPoint.string()}) == 0; },
        [&] {
            const fs::path mountedGame = mountPoint / "game";
            struct stat st {};
            std::string text;
            if (::stat((mountedGame / ahead).c_str(), &st) != 0 || st.st_ctim.tv_sec <= now.tv_sec + 3600)
                return std::string("the time was not planted");
            for (int start = 1; start <= 2; ++start) {
                RecoverStagingFoldersBeneathA(mountedGame.c_str(), ".unpack",
                                              [](void*, const char* name, const char* aside) {
                                                  ToldAside.push_back(std::string(name) + " -> " + aside);
                                              });
                text += "start " + std::to_string(start) + ": " + std::to_string(ToldAside.size()) + " told, " +
                        (fs::exists(mountedGame / ahead) ? "the folder ahead stays" : "the folder ahead went") +
                        "\n";
                ToldAside.clear();
            }
            return text;
        },
        mounted);
    fs::remove_all(root);
    if (!mounted) GTEST_SKIP() << "no right to mount here (an image in a mount namespace of its own)";
    EXPECT_EQ(told, "start 1: 2 told, the folder ahead went\nstart 2: 3 told, the folder ahead went\n");
}

// The record of the turn that recovery keeps beside the staging folders is
// read only as a regular file of its own, and written only as a new file
// renamed into place: whatever is planted under its name or its draft's
// (a pipe, which a plain read would wait on for ever, a link or a second
// name of a file elsewhere, a folder, names of other forms, more bytes than
// any record holds) never stops the start and never has anything written
// through it. A folder that holds something stays, and the start goes on
// without a record. Once no staging folder is left the record goes.
TEST(FolderBeneath, ARecordOfTheTurnIsOnlyEverAFileOfItsOwn) {
    const fs::path root = fs::path(VODOV_TEST_BINARY_DIR) / "turn_record";
    const fs::path game = root / "game", outside = root / "outside.txt", record = game / ".unpack.order";
    enum Planted { Pipe, Link, SecondName, FullFolder, EmptyFolder, OtherNames, Oversized, DraftLink };
    const struct {
        const char* what;
        Planted planted;
    } cases[] = {
        {"a pipe", Pipe},
        {"a link to a file elsewhere", Link},
        {"a second name of a file elsewhere", SecondName},
        {"a folder that holds a file", FullFolder},
        {"an empty folder", EmptyFolder},
        {"names of other forms, one twice and a last line cut", OtherNames},
        {"more bytes than any record holds", Oversized},
        {"its draft, a link to a file elsewhere", DraftLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(game);
        WriteText(outside, "outside");
        // One staging folder still held by its update, which stays, and one
        // left by a killed one, which goes.
        char held[64] = {}, left[64] = {};
        const HANDLE holding = CreateStagingFolderBeneathA(game.c_str(), ".unpack", held, sizeof held);
        const HANDLE leaving = CreateStagingFolderBeneathA(game.c_str(), ".unpack", left, sizeof left);
        ASSERT_NE(holding, INVALID_HANDLE_VALUE);
        ASSERT_NE(leaving, INVALID_HANDLE_VALUE);
        CloseHandle(leaving);
        const std::string whole = std::string("staging order 1\n") + held + "\n";
        switch (c.planted) {
            case Pipe: ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); break;
            case Link: fs::create_symlink(outside, record); break;
            case SecondName: fs::create_hard_link(outside, record); break;
            case FullFolder: WriteText(record / "kept.txt", "kept"); break;
            case EmptyFolder: fs::create_directory(record); break;
            case OtherNames:
                WriteText(record, std::string("staging order 1\n../x\n.unpackAB\n") + held + "\n.unpack" + "\n" +
                                      held + "\n" + left + "\n" + std::string(left).substr(0, 9));
                break;
            case Oversized:
                WriteText(record, std::string("staging order 1\n") + left + "\n" + std::string(size_t{3} << 20, '\n'));
                break;
            case DraftLink: fs::create_symlink(outside, game / ".unpack.order.new"); break;
        }
        auto run = std::async(std::launch::async, [&] { RecoverStagingFoldersBeneathA(game.c_str(), ".unpack"); });
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // Let a read that waits on the pipe end, so that the test can.
            const int writer = ::open(record.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "the recovery waited on the record";
        }
        run.get();
        EXPECT_EQ(ReadText(outside), "outside");
        EXPECT_FALSE(fs::exists(game / left));
        EXPECT_TRUE(fs::is_directory(game / held));
        EXPECT_FALSE(fs::exists(fs::symlink_status(game / ".unpack.order.new")));
        if (c.planted == FullFolder) {
            EXPECT_EQ(Held(record), std::vector<std::string>{"kept.txt=kept"});
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(record)));
            EXPECT_EQ(ReadText(record), whole);
        }
        CloseHandle(holding);
        RecoverStagingFoldersBeneathA(game.c_str(), ".unpack");
        EXPECT_FALSE(fs::exists(game / held));
        EXPECT_EQ(fs::exists(fs::symlink_status(record)), c.planted == FullFolder);
    }
    fs::remove_all(root);
}

int64_t SetBackTo = 0;

// A journal that a start walks as far as one journal may reach and then
// finds damaged: it takes a third of a start's share.
std::string StuckJournal() {
    std::string levels2048 = "q";
    for (int i = 1; i < 2048; ++i) levels2048 += "/q";
    std::string damaged = "staged moves 1\n";
    for (size_t sum = 0; sum < StagingJournalMostLevels; sum += 2048) damaged += JournalStep('D', "", levels2048);
    return damaged + "?\nend\n";
}

// A staging folder in `game` left with the journal and a file only it holds;
// its name, or nothing.
std::string LeaveStaging(const fs::path& game, const std::string& journal) {
    char name[64] = {};
    const HANDLE staging = CreateStagingFolderBeneathA(game.c_str(), ".unpack", name, sizeof name);
    if (staging == INVALID_HANDLE_VALUE) return std::string();
    WriteText(game / name / ".journal", journal);
    WriteText(game / name / "only.txt", "only copy");
    CloseHandle(staging);
    return std::string(name);
}

// A staging folder left by LeaveStaging that can never be set aside: every
// name of that form is taken.
std::string LeaveStuck(const fs::path& game, const std::string& journal) {
    const std::string stuck = LeaveStaging(game, journal);
    std::string aside = stuck + ".broken";
    for (int taken = 0; taken < 64 && !stuck.empty(); ++taken, aside += 'x') WriteText(game / aside, "taken");
    return stuck;
}

// Folder times as a file system sets them for a player who does not own the
// folders (a time of one's choosing is refused), for one that refuses times
// before 1970, and for one that keeps 1970 in their place.
int NotTheOwner(int folder, const timespec* times) {
    if (times == nullptr) return ::futimens(folder, nullptr);
    errno = EPERM;
    return -1;
}
int NoTimeBefore1970(int folder, const timespec* times) {
    if (times == nullptr || times[1].tv_sec >= 0) return ::futimens(folder, times);
    errno = EINVAL;
    return -1;
}
int TimesBefore1970Kept1970(int folder, const timespec* times) {
    if (times == nullptr || times[1].tv_sec >= 0) return ::futimens(folder, times);
    const timespec kept[2] = {times[0], {0, 0}};
    return ::futimens(folder, kept);
}

// Removes every record of the turn that recoveries left in `game` (at its
// own name or kept under another), as a start that finds none meets it.
void LoseRecords(const fs::path& game) {
    for (const auto& entry : fs::directory_iterator(game))
        if (entry.path().filename().string().rfind(".unpack.order", 0) == 0 &&
            fs::is_regular_file(fs::symlink_status(entry.path())))
            fs::remove(entry.path());
}

// A folder that holds something, planted at the name of the record of the
// turn or at its draft's, leaves the record no name of its own, and a clock
// set back at every start makes each folder that the start before walked
// look changed ahead of now. Neither holds an update back: behind three
// stuck staging folders that take a whole start's share and stay (damaged
// after steps of the most levels a journal holds, and every set-aside name
// taken), a staging folder with a whole journal, left after them, is put in
// order by the second start, and the three are walked again in their turn,
// the one that waited first. The planted folders keep what they hold, and
// one at the draft's name keeps no record from being written. The same
// holds where the folders cannot carry their turn (their times cannot be
// set, or not before 1970), with the true clock and with one set back; and
// where no start finds a record at all, with the turns the folders carry,
// or with the true clock the stamps of those that cannot carry one.
TEST(FolderBeneath, AFolderPlantedAtARecordsNameHoldsNoUpdateBack) {
    const fs::path game = fs::path(VODOV_TEST_BINARY_DIR) / "turn_planted";
    const struct {
        const char* what;
        std::vector<std::string> planted;  // folders holding a file, beside the staging folders
        bool setBack;                      // the clock set back at every start, else the true one
        int (*setTimes)(int, const timespec*);
        bool recordLost = false;  // every record gone before each start
    } cases[] = {
        {"a full folder at the record's name", {".unpack.order"}, true, nullptr},
        {"a full folder at the record's name, no record found", {".unpack.order"}, true, nullptr, true},
        {"the stuck folders' times cannot be set, no record found", {".unpack.order"}, false, NotTheOwner, true},
        {"a full folder at its draft's name", {".unpack.order.new"}, true, nullptr},
        {"full folders at both names", {".unpack.order", ".unpack.order.new"}, true, nullptr},
        {"the stuck folders' times cannot be set", {".unpack.order"}, false, NotTheOwner},
        {"no time before 1970 is taken", {".unpack.order"}, false, NoTimeBefore1970},
        {"times before 1970 are kept as 1970", {".unpack.order"}, false, TimesBefore1970Kept1970},
        {"times cannot be set, clock set back", {".unpack.order"}, true, NotTheOwner},
        {"times cannot be set, clock set back, both names", {".unpack.order", ".unpack.order.new"}, true, NotTheOwner},
    };
    const std::string damaged = StuckJournal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        fs::create_directories(game / "keep");
        for (const std::string& planted : c.planted) WriteText(game / planted / "kept.txt", "kept");
        std::vector<std::string> stuck;
        for (int i = 0; i < 3; ++i) {
            stuck.push_back(LeaveStuck(game, damaged));
            ASSERT_FALSE(stuck.back().empty());
        }
        // Left after them: its status changed later than theirs.
        ::usleep(20000);
        const std::string update = LeaveStaging(game, "staged moves 1\n" + JournalStep('D', "", "keep") + "end\n");
        ASSERT_FALSE(update.empty());
        struct stat st {};
        ASSERT_EQ(::stat((game / update).c_str(), &st), 0);
        // Every start's clock stands just after the update's folder changed:
        // whatever a start changes or stamps lies ahead of the next start's now.
        SetBackTo = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec + 1;
        if (c.setBack) SetStagingWallClock([] { return SetBackTo; });
        SetStagingFolderTimesHook(c.setTimes);
        std::string told;
        for (int start = 1; start <= 3; ++start) {
            if (c.recordLost) LoseRecords(game);
            RecoverStagingFoldersBeneathA(game.c_str(), ".unpack", [](void*, const char* name, const char* aside) {
                ToldAside.push_back(std::string(name) + " -> " + aside);
            });
            told += "start " + std::to_string(start) + ": " + std::to_string(ToldAside.size()) + " told, the update " +
                    (fs::exists(game / update) ? "stays" : "went") + "\n";
            ToldAside.clear();
            // The record the first start leaves, the only one, at its name
            // or, where a folder holds that, under the name and six letters:
            // the update first, then the three.
            if (start == 1) {
                std::vector<std::string> records;
                for (const auto& entry : fs::directory_iterator(game)) {
                    const std::string name = entry.path().filename().string();
                    if (name.rfind(".unpack.order", 0) == 0 && fs::is_regular_file(fs::symlink_status(entry.path())))
                        records.push_back(name);
                }
                ASSERT_EQ(records.size(), 1u);
                EXPECT_EQ(records[0].size(), c.planted.front() == ".unpack.order" ? 20u : 13u) << records[0];
                const std::string record = ReadText(game / records[0]);
                const std::string first = "staging order 1\n" + update + "\n";
                EXPECT_EQ(record.substr(0, first.size()), first);
                EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 5);
            }
        }
        SetStagingWallClock(nullptr);
        SetStagingFolderTimesHook(nullptr);
        EXPECT_EQ(told,
                  "start 1: 3 told, the update stays\nstart 2: 2 told, the update went\n"
                  "start 3: 3 told, the update went\n");
        for (const std::string& planted : c.planted)
            EXPECT_EQ(Held(game / planted), std::vector<std::string>{"kept.txt=kept"});
    }
    fs::remove_all(game);
}

// Where a folder that holds something takes the record's name, each start
// keeps the record under a name of chance and removes the one it kept before.
// What else stands at names of that form is none of the player's records:
// a link (to a record, even), a folder, another user's file. Each stays as
// it is at every start, and the player's own record is the only one of them
// that goes and comes.
TEST(FolderBeneath, OnlyThePlayersOwnRecordsAtNamesOfChanceAreRemoved) {
    const fs::path game = fs::path(VODOV_TEST_BINARY_DIR) / "turn_kept_others";
    fs::remove_all(game);
    fs::create_directories(game);
    WriteText(game / ".unpack.order" / "kept.txt", "kept");
    ASSERT_FALSE(LeaveStuck(game, StuckJournal()).empty());
    const std::string record = "staging order 1\n";
    WriteText(game / "linked.txt", record);
    fs::create_symlink(game / "linked.txt", game / ".unpack.order.Linked");
    fs::create_directory(game / ".unpack.order.Folder");
    std::vector<std::string> theirs = {".unpack.order.Folder/", ".unpack.order.Linked@"};
    // Another user's file, where the test may make one.
    if (::geteuid() == 0) {
        WriteText(game / ".unpack.order.Others", record);
        ASSERT_EQ(::chown((game / ".unpack.order.Others").c_str(), 4321, 4321), 0);
        theirs.push_back(".unpack.order.Others");
    }
    std::string previous;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        RecoverStagingFoldersBeneathA(game.c_str(), ".unpack");
        std::vector<std::string> found, ours;
        for (const auto& entry : fs::directory_iterator(game)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".unpack.order.", 0) != 0) continue;
            struct stat st {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ours.push_back(name);
            else found.push_back(name + (S_ISDIR(st.st_mode) ? "/" : S_ISLNK(st.st_mode) ? "@" : ""));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, theirs);
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0].size(), 20u);
        EXPECT_NE(ours[0], previous);
        previous = ours[0];
    }
    EXPECT_EQ(ReadText(game / "linked.txt"), record);
    EXPECT_EQ(Held(game / ".unpack.order"), std::vector<std::string>{"kept.txt=kept"});
    fs::remove_all(game);
}

// A folder planted with the highest turn a time holds takes no turn from
// the others: with no record found at any start and the clock set back at
// every start, five stuck staging folders, the first carrying that turn, are
// each walked in their turn, three a start, over five starts.
TEST(FolderBeneath, AFolderAtTheHighestTurnLeavesEveryFolderItsTurn) {
    const fs::path game = fs::path(VODOV_TEST_BINARY_DIR) / "turn_highest";
    fs::remove_all(game);
    WriteText(game / ".unpack.order" / "kept.txt", "kept");
    const std::string damaged = StuckJournal();
    std::vector<std::string> stuck;
    for (int i = 0; i < 5; ++i) {
        stuck.push_back(LeaveStuck(game, damaged));
        ASSERT_FALSE(stuck.back().empty());
        if (i == 0) {
            const timespec highest[2] = {{0, UTIME_OMIT}, {-static_cast<time_t>(INT32_MAX), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (game / stuck[0]).c_str(), highest, 0), 0);
        }
        ::usleep(20000);
    }
    struct stat st {};
    ASSERT_EQ(::stat((game / stuck.back()).c_str(), &st), 0);
    SetBackTo = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec + 1;
    SetStagingWallClock([] { return SetBackTo; });
    std::string walked;
    for (int start = 1; start <= 5; ++start) {
        LoseRecords(game);
        RecoverStagingFoldersBeneathA(game.c_str(), ".unpack", [](void*, const char* name, const char*) {
            ToldAside.push_back(name);
        });
        walked += "start " + std::to_string(start) + ":";
        for (const std::string& name : ToldAside)
            walked += " " + std::to_string(std::find(stuck.begin(), stuck.end(), name) - stuck.begin() + 1);
        walked += "\n";
        ToldAside.clear();
    }
    SetStagingWallClock(nullptr);
    EXPECT_EQ(walked, "start 1: 2 3 4\nstart 2: 5 1 2\nstart 3: 3 4 5\nstart 4: 1 2 3\nstart 5: 4 5 1\n");
    fs::remove_all(game);
}

// A game folder full of folders of the staging form that are none of ours
// (each holding a file) costs a start a bounded number of looks: the
// folders past that many wait for the next start, which goes on from where
// the first stopped. An interrupted update and an empty folder of that
// form, named after all the others, are put in order and removed by the
// second start, not the first; the full folders keep what they hold. The
// same holds with folders that hold something planted at the names of the
// record that keeps where a start stopped.
TEST(FolderBeneath, FoldersOfTheStagingFormAreLookedIntoABoundedNumberAStart) {
    const fs::path game = fs::path(VODOV_TEST_BINARY_DIR) / "staging_looks";
    const struct {
        const char* what;
        size_t theirs;                     // folders of the staging form, none of ours
        std::vector<std::string> planted;  // folders holding a file
    } cases[] = {
        {"as many as a start looks into", StagingMostLookups, {}},
        {"more, and full folders at the record's names", StagingMostLookups + 76, {".unpack.order", ".unpack.order.new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game);
        fs::create_directories(game / "keep");
        for (const std::string& planted : c.planted) WriteText(game / planted / "kept.txt", "kept");
        for (size_t i = 0; i < c.theirs; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, ".unpack0000%04zu", i);
            WriteText(game / name / "theirs.txt", "theirs");
        }
        const std::string left = LeaveStaging(game, "staged moves 1\n" + JournalStep('D', "", "keep") + "end\n");
        ASSERT_FALSE(left.empty());
        const std::string update = ".unpackzzzzzzzz", empty = ".unpackzzzzzzzy";
        fs::rename(game / left, game / update);
        fs::create_directory(game / empty);
        std::string seen;
        for (int start = 1; start <= 2; ++start) {
            RecoverStagingFoldersBeneathA(game.c_str(), ".unpack");
            seen += "start " + std::to_string(start) + ": the update " + (fs::exists(game / update) ? "stays" : "went") +
                    ", the empty folder " + (fs::exists(game / empty) ? "stays" : "went") + "\n";
        }
        EXPECT_EQ(seen,
                  "start 1: the update stays, the empty folder stays\n"
                  "start 2: the update went, the empty folder went\n");
        for (size_t i = 0; i < c.theirs; i += 97) {
            char name[32];
            std::snprintf(name, sizeof name, ".unpack0000%04zu", i);
            EXPECT_EQ(ReadText(game / name / "theirs.txt"), "theirs") << name;
        }
        for (const std::string& planted : c.planted)
            EXPECT_EQ(Held(game / planted), std::vector<std::string>{"kept.txt=kept"});
    }
    fs::remove_all(game);
}

INSTANTIATE_TEST_SUITE_P(Routes, Beneath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OpenAt2" : "LevelByLevel"; });
