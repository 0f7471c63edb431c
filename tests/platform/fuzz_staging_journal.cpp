// The journal of an update's staging folder, as a later start finds it: the
// input's bytes stand as the journal of a staging folder that holds a new
// file, beside a game folder with a file and a folder, and a link "esc" to a
// folder beside it. Recovery may finish, take back or set aside the move,
// but never crashes, never waits, never reaches past the link, and always
// leaves the staging folder's name free or the folder in place with its
// journal.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Source/Platform/File.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
    static const fs::path path = [] {
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        return base / ("vodov_journal_fuzz_" + std::to_string(getpid()));
    }();
    return path;
}

void WriteBytes(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void NoNote(void*, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = Scratch(), game = root / "game", outside = root / "outside";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(game / "d");
    fs::create_directories(outside);
    WriteBytes(outside / "secret.txt", reinterpret_cast<const uint8_t*>("secret"), 6);
    fs::create_directory_symlink(outside, game / "esc");
    WriteBytes(game / "a.txt", reinterpret_cast<const uint8_t*>("old"), 3);
    WriteBytes(game / "d" / "b.txt", reinterpret_cast<const uint8_t*>("old"), 3);

    char name[64] = {};
    const Platform::HANDLE held =
        Platform::CreateStagingFolderBeneathA(game.c_str(), ".unpack", name, sizeof name);
    if (held == Platform::INVALID_HANDLE_VALUE) std::abort();
    WriteBytes(game / name / "a.txt", reinterpret_cast<const uint8_t*>("new"), 3);
    WriteBytes(game / name / ".journal", data, size);
    Platform::CloseHandle(held);

    Platform::RecoverStagingFoldersBeneathA(game.c_str(), ".unpack", NoNote, nullptr);

    // Nothing beyond the link changed.
    if (ReadText(outside / "secret.txt") != "secret") std::abort();
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(outside, ignored)) entries += entry.path().empty() ? 0 : 1;
    if (entries != 1) std::abort();
    // The staging folder went (finished, taken back or set aside) or stays
    // with its journal, for a move that could not be taken back.
    struct stat st;
    if (::lstat((game / name).c_str(), &st) == 0 && ::lstat((game / name / ".journal").c_str(), &st) != 0)
        std::abort();
    return 0;
}
