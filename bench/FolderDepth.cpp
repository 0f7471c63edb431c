// Making a folder many levels deep through the file layer (one call for the
// whole path, and one call a level as event commands make them) against the
// peer: plain mkdirat and openat, one level after another, on the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Source/Platform/File.h"

namespace {

const std::string& Base() {
    static const std::string base = [] {
        std::string b = std::filesystem::temp_directory_path().string() + "/folder_depth_bench";
        std::filesystem::remove_all(b);
        std::filesystem::create_directories(b);
        return b;
    }();
    return base;
}

std::string DeepPath(int64_t levels) {
    std::string path = "tree";
    for (int64_t i = 0; i < levels; ++i) path += "/ab";
    return path;
}

void RemoveTree(benchmark::State& state) {
    state.PauseTiming();
    std::filesystem::remove_all(Base() + "/tree");
    state.ResumeTiming();
}

void BM_CreateFolderBeneathOneCall(benchmark::State& state) {
    const std::string path = DeepPath(state.range(0));
    for (auto _ : state) {
        if (!Platform::CreateFolderBeneathA(Base().c_str(), path.c_str())) state.SkipWithError("not made");
        RemoveTree(state);
    }
}
BENCHMARK(BM_CreateFolderBeneathOneCall)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_CreateFolderBeneathLevelByLevel(benchmark::State& state) {
    for (auto _ : state) {
        std::string path = "tree";
        for (int64_t i = 0; i < state.range(0); ++i) {
            path += "/ab";
            if (!Platform::CreateFolderBeneathA(Base().c_str(), path.c_str())) state.SkipWithError("not made");
        }
        RemoveTree(state);
    }
}
BENCHMARK(BM_CreateFolderBeneathLevelByLevel)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// The peer: each level made and opened beneath the one before.
void BM_PlainMkdirat(benchmark::State& state) {
    for (auto _ : state) {
        int folder = ::open(Base().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char* name = "tree";
        for (int64_t i = 0; i <= state.range(0) && folder >= 0; ++i, name = "ab") {
            ::mkdirat(folder, name, 0777);
            const int next = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(folder);
            folder = next;
        }
        if (folder < 0) state.SkipWithError("not made");
        ::close(folder);
        RemoveTree(state);
    }
}
BENCHMARK(BM_PlainMkdirat)->Arg(250)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
