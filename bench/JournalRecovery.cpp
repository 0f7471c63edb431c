// What the costliest journal a start may meet costs that start: a staging
// folder left with a journal that holds as many levels as any journal may,
// every step looking made but the last, so that recovery looks at each step
// and then takes each back. The steps name folders that exist and hold a
// file, so that every walk goes down every level and no step can really be
// taken back: the next iteration finds the same tree. Two shapes: steps of
// the deepest path a journal may hold, and steps of one level each.
// There is no peer doing the same work; the figure is the time itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Source/Platform/File.h"

namespace {

constexpr size_t DeepLevels = 2048;  // the most a path of a journal may hold

const std::string& Base() {
    static const std::string base = [] {
        std::string b = std::filesystem::temp_directory_path().string() + "/journal_recovery_bench";
        Platform::RemoveFolderTreeBeneathA(std::filesystem::temp_directory_path().c_str(), "journal_recovery_bench");
        std::filesystem::create_directories(b);
        // "d/d/.../d" DeepLevels deep and "w", each holding a file.
        int folder = ::open(b.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (size_t i = 0; i < DeepLevels && folder >= 0; ++i) {
            ::mkdirat(folder, "d", 0777);
            const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(folder);
            folder = next;
        }
        if (folder >= 0) {
            ::close(::openat(folder, "kept", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            ::close(folder);
        }
        std::filesystem::create_directories(b + "/w");
        std::ofstream(b + "/w/kept") << "kept";
        return b;
    }();
    return base;
}

std::string Step(const std::string& to) {
    return "D 0 0: " + std::to_string(to.size()) + ":" + to + "\n";
}

// The journal: folder steps of `levels` levels each while the sum allows,
// then a last step that is not made, so that all are taken back.
std::string Journal(size_t levels) {
    std::string path = levels == 1 ? "w" : "d";
    for (size_t i = 1; i < levels; ++i) path += "/d";
    const std::string last = "missing";
    std::string text = "staged moves 1\n";
    for (size_t sum = 0; sum + levels + 1 <= Platform::StagingJournalMostLevels; sum += levels) text += Step(path);
    return text + Step(last) + "end\n";
}

void BM_RecoverTheCostliestJournal(benchmark::State& state) {
    const std::string journal = Journal(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        char name[64] = {};
        const Platform::HANDLE held = Platform::CreateStagingFolderBeneathA(Base().c_str(), ".unpack", name, sizeof name);
        if (held == Platform::INVALID_HANDLE_VALUE) {
            state.SkipWithError("no staging folder");
            break;
        }
        std::ofstream(Base() + "/" + name + "/.journal", std::ios::binary) << journal;
        Platform::CloseHandle(held);
        state.ResumeTiming();
        Platform::RecoverStagingFoldersBeneathA(Base().c_str(), ".unpack");
        state.PauseTiming();
        if (std::filesystem::exists(Base() + "/" + name)) state.SkipWithError("the journal was not recovered");
        state.ResumeTiming();
    }
    state.counters["levels"] = static_cast<double>(Platform::StagingJournalMostLevels);
}
BENCHMARK(BM_RecoverTheCostliestJournal)->Arg(DeepLevels)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
