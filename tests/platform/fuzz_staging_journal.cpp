// The journal of an update's staging folder, as a later start finds it: the
// input's bytes stand as the journal of a staging folder left by a move
// killed half-way, beside a game folder, a folder "outside" next to it (a
// file "x" and an empty folder "e") and a link "esc" in the game folder to
// "outside". Made steps name their files by inode, which no input can know,
// so these tokens of the input stand for the inodes of the files as they lie:
//   $a  game/a.txt (the new file a swap put in place)
//   $n  game/new.txt (a new file moved in)
//   $s  the staging folder's a.txt (the old file the swap took out)
//   $x  outside/x
// Recovery may finish, take back or set aside the move, but never crashes,
// never waits, never changes anything in "outside" (through the link or by
// climbing out with ".." levels), and always leaves the staging folder's name
// free or the folder in place with its journal.
//
// What follows the first "\0record\0" of the input stands as the record of
// the turn beside the staging folders ($f: the staging folder's name), which
// a killed or planted start may leave in any state. Whatever it holds, the
// recovery leaves a record that lists just the staging folder when that
// stays, and none when it went.
//
// What follows the first "\0turn\0" after that tells what else a start may
// find: "order;" plants a folder holding a file at the record's name (the
// record's text is then not written there), "draft;" one at the record
// draft's name, "kept;" puts the record's text under the name a record is
// kept at when its own is taken (".unpack.order.Kept00") instead, "aside;"
// files at every name the staging folder could be set aside to (so that a
// folder that cannot be put in order stays), and a decimal
// number (a '-' first for one before 1970) is the
// staging folder's modification time in seconds, as a walk that left it
// (or anyone) may have set it. Planted folders keep what they hold; one
// record is left, at its own name or, where a folder holds that, at a name
// of chance, and none when the staging folder went; a
// staging folder that stays carries the next turn after the one it carried
// (a time before 1970 of whole seconds counts as one; after the highest a
// time holds, the turns are counted again from 1), and one set aside
// carries none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Platform/File.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() { return fuzz::ScratchFolder(); }

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Inode(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) std::abort();
    return std::to_string(st.st_ino);
}

void NoNote(void*, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = Scratch(), game = root / "game", outside = root / "outside";
    std::error_code ignored;
    for (const fs::path& folder : {game, outside}) fs::remove_all(folder, ignored);
    fs::create_directories(game / "d");
    fs::create_directories(game / "a");
    fs::create_directories(outside / "e");
    WriteText(outside / "x", "outside");
    fs::create_directory_symlink(outside, game / "esc");
    WriteText(game / "d" / "b.txt", "old");

    // A killed update: a.txt swapped (the new one in place, the old one in
    // the staging folder), new.txt moved in.
    char name[64] = {};
    const Platform::HANDLE held =
        Platform::CreateStagingFolderBeneathA(game.c_str(), ".unpack", name, sizeof name);
    if (held == Platform::INVALID_HANDLE_VALUE) std::abort();
    const fs::path staging = game / name;
    WriteText(staging / "a.txt", "old");
    WriteText(game / "a.txt", "new");
    WriteText(game / "new.txt", "new");

    const std::string tokens[][2] = {{"$a", Inode(game / "a.txt")},
                                     {"$n", Inode(game / "new.txt")},
                                     {"$s", Inode(staging / "a.txt")},
                                     {"$x", Inode(outside / "x")}};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view split("\0record\0", 8);
    const size_t recordAt = input.find(split);
    const std::string_view journalBytes = input.substr(0, recordAt);
    std::string journal;
    journal.reserve(journalBytes.size());
    for (size_t at = 0; at < journalBytes.size();) {
        bool replaced = false;
        if (journalBytes[at] == '$' && at + 1 < journalBytes.size())
            for (const auto& [token, inode] : tokens)
                if (journalBytes[at + 1] == token[1]) {
                    journal += inode;
                    at += 2;
                    replaced = true;
                    break;
                }
        if (!replaced) journal += journalBytes[at++];
    }
    WriteText(staging / ".journal", journal);
    const fs::path record = game / ".unpack.order", draft = game / ".unpack.order.new";
    std::string_view recordBytes, turnBytes;
    if (recordAt != std::string_view::npos) {
        recordBytes = input.substr(recordAt + split.size());
        constexpr std::string_view turnSplit("\0turn\0", 6);
        if (const size_t turnAt = recordBytes.find(turnSplit); turnAt != std::string_view::npos) {
            turnBytes = recordBytes.substr(turnAt + turnSplit.size());
            recordBytes = recordBytes.substr(0, turnAt);
        }
    }
    const auto planted = [&](std::string_view what) {
        if (turnBytes.substr(0, what.size()) != what) return false;
        turnBytes.remove_prefix(what.size());
        return true;
    };
    const bool plantedRecord = planted("order;"), plantedDraft = planted("draft;"), keptRecord = planted("kept;"),
               asideTaken = planted("aside;");
    if (plantedRecord) {
        fs::create_directory(record);
        WriteText(record / "kept.txt", "kept");
    }
    if (plantedDraft) {
        fs::create_directory(draft);
        WriteText(draft / "kept.txt", "kept");
    }
    std::string aside = std::string(name) + ".broken";
    for (int taken = 0; asideTaken && taken < 64; ++taken, aside += 'x') WriteText(game / aside, "taken");
    if (recordAt != std::string_view::npos && (keptRecord || !plantedRecord)) {
        std::string text(recordBytes);
        for (size_t at; (at = text.find("$f")) != std::string::npos;) text.replace(at, 2, name);
        WriteText(keptRecord ? game / ".unpack.order.Kept00" : record, text);
    }
    // The turn the staging folder carried: a time before 1970 in whole
    // seconds, as the folder holds it.
    const auto turnOf = [](const fs::path& folder) -> int64_t {
        struct stat at;
        if (::lstat(folder.c_str(), &at) != 0) std::abort();
        return at.st_mtim.tv_sec < 0 && at.st_mtim.tv_sec >= -int64_t{INT32_MAX} && at.st_mtim.tv_nsec == 0
                   ? -int64_t{at.st_mtim.tv_sec}
                   : 0;
    };
    if (!turnBytes.empty()) {
        const bool before = turnBytes[0] == '-';
        int64_t seconds = 0;
        for (size_t at = before ? 1 : 0, last = at + 18;
             at < turnBytes.size() && at < last && turnBytes[at] >= '0' && turnBytes[at] <= '9'; ++at)
            seconds = seconds * 10 + (turnBytes[at] - '0');
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(before ? -seconds : seconds), 0}};
        ::utimensat(AT_FDCWD, staging.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    const int64_t carried = turnOf(staging);
    Platform::CloseHandle(held);

    Platform::RecoverStagingFoldersBeneathA(game.c_str(), ".unpack", NoNote, nullptr);

    // Nothing in "outside" changed: the file, the empty folder, nothing else.
    if (ReadText(outside / "x") != "outside") std::abort();
    if (!fs::is_directory(fs::symlink_status(outside / "e")) || !fs::is_empty(outside / "e", ignored)) std::abort();
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(outside, ignored)) entries += entry.path().empty() ? 0 : 1;
    if (entries != 2) std::abort();
    // The staging folder went (finished, taken back or set aside) or stays
    // with its journal, for a move that could not be taken back.
    struct stat st;
    const bool stays = ::lstat(staging.c_str(), &st) == 0;
    if (stays && ::lstat((staging / ".journal").c_str(), &st) != 0) std::abort();
    // One record names the staging folder while it stays, and none is left
    // once it went: at the record's name, or at a name of chance beside a
    // folder planted there, which keeps what it holds, as does one at the
    // draft's name.
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(game, ignored)) {
        const std::string entryName = entry.path().filename().string();
        if ((entryName == ".unpack.order" || (entryName.size() == 20 && entryName.rfind(".unpack.order.", 0) == 0)) &&
            fs::is_regular_file(fs::symlink_status(entry.path(), ignored)))
            records.push_back(entry.path());
    }
    if (records.size() != (stays ? 1u : 0u)) std::abort();
    if (stays && (ReadText(records[0]) != "staging order 1\n" + std::string(name) + "\n" ||
                  (records[0] == record) == plantedRecord))
        std::abort();
    if (plantedRecord && ReadText(record / "kept.txt") != "kept") std::abort();
    if (plantedDraft && ReadText(draft / "kept.txt") != "kept") std::abort();
    // The turn it carries now: the next after the one it carried, or, where
    // that would pass what a time holds, the next after turn 1, the turns
    // counted again.
    if (stays && turnOf(staging) != (carried >= INT32_MAX ? 2 : carried + 1)) std::abort();
    const fs::path setAside = game / (std::string(name) + ".broken");
    if (!asideTaken && ::lstat(setAside.c_str(), &st) == 0 && turnOf(setAside) != 0) std::abort();
    return 0;
}
