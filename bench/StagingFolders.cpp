// What a game folder full of folders named like staging folders costs each
// start: 20,000 of them, each holding one file and neither the mark of a
// staging folder nor a journal (a game's own hidden folders of that form, or
// planted ones), which recovery leaves alone and finds again at every start.
// The reference is the least any start pays for so many names: the folder
// listed and each entry looked at once (one fstatat), as the ordering of the
// staging folders does before anything else.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Source/Platform/File.h"

namespace {

constexpr int FolderCount = 20000;

std::string MakeBase(const char* leaf) {
    const std::string temp = std::filesystem::temp_directory_path().string();
    Platform::RemoveFolderTreeBeneathA(temp.c_str(), leaf);
    const std::string base = temp + "/" + leaf;
    std::filesystem::create_directories(base);
    return base;
}

// "<prefix>" and 8 letters of the staging form for `i`.
std::string FormName(int i) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".unpack";
    for (int d = 0; d < 8; ++d, i /= 62) name += letters[i % 62];
    return name;
}

const std::string& ForeignBase() {
    static const std::string base = [] {
        const std::string b = MakeBase("staging_folders_bench_foreign");
        const int folder = ::open(b.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < FolderCount; ++i) {
            const std::string name = FormName(i);
            ::mkdirat(folder, name.c_str(), 0777);
            ::close(::openat(folder, (name + "/kept.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        }
        ::close(folder);
        return b;
    }();
    return base;
}

void BM_ForeignFoldersOfTheStagingForm(benchmark::State& state) {
    const std::string& base = ForeignBase();
    for (auto _ : state) Platform::RecoverStagingFoldersBeneathA(base.c_str(), ".unpack");
    state.counters["folders"] = FolderCount;
}
BENCHMARK(BM_ForeignFoldersOfTheStagingForm)->Unit(benchmark::kMillisecond);

void BM_ListAndLookAtEach(benchmark::State& state) {
    const std::string& base = ForeignBase();
    for (auto _ : state) {
        const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = ::fdopendir(::dup(folder));
        size_t seen = 0;
        while (dirent* e = ::readdir(dir)) {
            struct stat st;
            seen += ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
        }
        ::closedir(dir);
        ::close(folder);
        benchmark::DoNotOptimize(seen);
    }
    state.counters["folders"] = FolderCount;
}
BENCHMARK(BM_ListAndLookAtEach)->Unit(benchmark::kMillisecond);

}  // namespace
