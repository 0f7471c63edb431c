// Makes the folders of any path beneath a scratch game folder: whatever is
// made lies beneath it, a link inside it is never followed, and the name
// handed back is one level without dots that climb.
#include "game/base/FolderPath.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "tests/fuzz/FuzzScratch.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path root, game, outside;
};

const Scratch& Folders() {
    static const Scratch scratch = [] {
        const fs::path root = fuzz::ScratchFolder();
        Scratch s{root, root / "game", root / "outside"};
        fs::create_directory(s.game);
        fs::create_directory(s.outside);
        fs::create_directory_symlink(s.outside, s.game / "link");
        return s;
    }();
    return scratch;
}

size_t Entries(const fs::path& folder) {
    size_t n = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& s = Folders();
    const std::string path(reinterpret_cast<const char*>(data), size);
    // Paths are C strings everywhere they come from.
    if (path.find('\0') != std::string::npos) return 0;
    const std::string name = CreateFolderPath(path, s.game.string() + "/");
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) __builtin_trap();
    if (name.find("..") != std::string::npos) __builtin_trap();
    if (fs::current_path() != s.game) __builtin_trap();
    // Nothing beside the game folder, nothing through the link.
    if (Entries(s.root) != 2 || Entries(s.outside) != 0) __builtin_trap();
    for (const fs::directory_entry& entry : fs::directory_iterator(s.game))
        if (entry.path().filename() != "link") fs::remove_all(entry.path());
    return 0;
}
