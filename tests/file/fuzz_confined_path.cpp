// Names from game data handed to the confined file calls. A scratch game
// folder holds a file, a folder and a link "esc" to a folder beside it whose
// file must never be read, replaced, renamed or deleted, whatever the names.
//
// Input: up to four steps, each one byte (the call) and a name of up to 63
// bytes ending at a zero byte; a second name follows for renames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Source/Platform/File.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

namespace fs = std::filesystem;

const char kSecret[] = "OUTSIDE";

// In memory where the machine has it: most inputs create, rename and delete
// entries, which on a disk folder each cost a journal write.
fs::path Scratch() { return fuzz::ScratchFolder(); }

void WriteText(const fs::path& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// Change times of what a step may touch, as they were after the last reset.
struct Marks {
    timespec times[5];
};

Marks Take() {
    Marks marks{};
    const fs::path paths[5] = {Scratch() / "outside", Scratch() / "game", Scratch() / "game" / "Sub",
                               Scratch() / "game" / "a.txt", Scratch() / "game" / "Sub" / "b.txt"};
    for (int i = 0; i < 5; ++i) {
        struct stat info {};
        lstat(paths[i].c_str(), &info);
        marks.times[i] = info.st_ctim;
    }
    return marks;
}

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The folder beside the game folder as it must stay: its one file whole and
// no entry added, removed or renamed (each would change the folder).
bool OutsideIsWhole(const Marks& before, const Marks& now) {
    struct stat info;
    const std::string secret = (Scratch() / "outside" / "secret.txt").string();
    if (lstat(secret.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != sizeof kSecret - 1) return false;
    return Same(before.times[0], now.times[0]);
}

void Build() {
    fs::create_directories(Scratch() / "game" / "Sub");
    fs::create_directories(Scratch() / "outside");
    WriteText(Scratch() / "game" / "a.txt", "inside");
    WriteText(Scratch() / "game" / "Sub" / "b.txt", "inside");
    WriteText(Scratch() / "outside" / "secret.txt", kSecret);
    fs::create_directory_symlink(Scratch() / "outside", Scratch() / "game" / "esc");
    fs::create_symlink(Scratch() / "outside" / "secret.txt", Scratch() / "game" / "s.txt");
}

// Puts the game folder back as Build made it: only what a step added or
// took away is undone, so most inputs cost a folder listing or two.
void Restore() {
    const fs::path game = Scratch() / "game";
    std::error_code error;
    for (const fs::path& folder : {game, game / "Sub"}) {
        for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            const bool kept = folder == game ? name == "a.txt" || name == "Sub" || name == "esc" || name == "s.txt"
                                             : name == "b.txt";
            if (!kept) fs::remove_all(it->path(), error);
        }
        error.clear();
    }
    struct stat info;
    if (lstat((game / "Sub").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        fs::remove_all(game / "Sub", error);
        fs::create_directories(game / "Sub");
    }
    if (lstat((game / "a.txt").c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 6)
        WriteText(game / "a.txt", "inside");
    if (lstat((game / "Sub" / "b.txt").c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 6)
        WriteText(game / "Sub" / "b.txt", "inside");
    if (lstat((game / "esc").c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        fs::remove_all(game / "esc", error);
        fs::create_directory_symlink(Scratch() / "outside", game / "esc");
    }
    if (lstat((game / "s.txt").c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        fs::remove_all(game / "s.txt", error);
        fs::create_symlink(Scratch() / "outside" / "secret.txt", game / "s.txt");
    }
}

void CheckRead(Platform::HANDLE file) {
    if (file == Platform::INVALID_HANDLE_VALUE) return;
    char buffer[16] = {};
    Platform::DWORD got = 0;
    Platform::ReadFile(file, buffer, sizeof buffer - 1, &got);
    if (got == sizeof kSecret - 1 && std::memcmp(buffer, kSecret, got) == 0) std::abort();  // read from outside
    Platform::CloseHandle(file);
}

// The next name of the input, at most 63 bytes.
std::string NextName(const uint8_t*& data, const uint8_t* end) {
    std::string name;
    while (data < end && *data != 0 && name.size() < 63) name += static_cast<char>(*data++);
    if (data < end) ++data;
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        std::error_code error;
        fs::remove_all(Scratch(), error);
        Build();
        // The game folder as the root: every call below opens it by descriptor.
        Platform::SetConfinementRootA((Scratch() / "game").string().c_str());
        return true;
    }();
    (void)started;
    if (size > 1024) return 0;
    static Marks marks = Take();
    const char* const base = nullptr;
    const uint8_t* const end = data + size;
    bool changed = false;
    for (int steps = 0; data < end && steps < 4; ++steps) {
        const uint8_t call = *data++;
        const std::string name = NextName(data, end);
        switch (call % 8) {
            case 0:
                CheckRead(Platform::CreateFileBeneathA(base, name.c_str(), Platform::GENERIC_READ,
                                                       Platform::OPEN_EXISTING));
                break;
            case 1: {
                Platform::HANDLE file = Platform::CreateFileBeneathA(
                    base, name.c_str(), Platform::GENERIC_WRITE,
                    call & 8 ? Platform::CREATE_ALWAYS : Platform::CREATE_NEW);
                if (file != Platform::INVALID_HANDLE_VALUE) {
                    Platform::DWORD wrote = 0;
                    Platform::WriteFile(file, "x", 1, &wrote);
                    Platform::CloseHandle(file);
                }
                changed = true;
                break;
            }
            case 2: Platform::FileExistsBeneathA(base, name.c_str()); break;
            case 3: {
                Platform::WIN32_FIND_DATAW found;
                Platform::HANDLE search = Platform::FindFirstFileBeneathA(base, name.c_str(), &found);
                if (search != Platform::INVALID_HANDLE_VALUE) {
                    while (Platform::FindNextFileW(search, &found)) {
                    }
                    Platform::FindClose(search);
                }
                break;
            }
            case 4:
                Platform::DeleteFileBeneathA(base, name.c_str());
                changed = true;
                break;
            case 5: {
                const std::string to = NextName(data, end);
                Platform::MoveFileBeneathA(base, name.c_str(), to.c_str(), call & 8 ? Platform::TRUE : Platform::FALSE);
                changed = true;
                break;
            }
            case 6: {
                char made[512];
                Platform::HANDLE file =
                    Platform::CreateTempFileBeneathA(base, name.c_str(), "t", "tmp", made, sizeof made);
                if (file != Platform::INVALID_HANDLE_VALUE) {
                    Platform::CloseHandle(file);
                    Platform::DeleteFileBeneathA(base, made);
                }
                break;
            }
            default:
                Platform::CreateFolderBeneathA(base, name.c_str());
                changed = true;
                break;
        }
    }
    const Marks now = Take();
    if (!OutsideIsWhole(marks, now)) std::abort();  // something outside the game folder changed
    bool touched = false;
    for (int i = 1; i < 5; ++i) touched = touched || !Same(marks.times[i], now.times[i]);
    if (changed && touched) {
        Restore();
        marks = Take();
    }
    return 0;
}
