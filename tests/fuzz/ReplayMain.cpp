// Replay driver for fuzz targets: feeds every file named on the command line
// (folders are walked) to LLVMFuzzerTestOneInput once, so a seed corpus runs
// as an ordinary test without libFuzzer. With FUZZ_REPLAY_KILLED_AFTER_ONE
// set, the driver kills itself after the first input, as a finding, a timeout
// or a kill ends a fuzzing run: no exit handler runs, and the test that asks
// for it looks at what such a run leaves behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <signal.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern const char* FuzzReplayInput;  // named in a memory limit's report

namespace {
int RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FuzzReplayInput = path.c_str();
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    FuzzReplayInput = nullptr;
    if (std::getenv("FUZZ_REPLAY_KILLED_AFTER_ONE") != nullptr) ::raise(SIGKILL);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    int failures = 0, count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += RunFile(entry.path());
                    ++count;
                }
            }
        } else {
            failures += RunFile(arg);
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return failures == 0 && count > 0 ? 0 : 1;
}
