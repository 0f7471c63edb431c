// Helper of the zip tests: runs one update per step, each in a child killed
// right after that step: "uN" after the N-th entry is unpacked, "mN" after
// the N-th step of the move into place. A small process forks quickly, where
// the test program with its sanitizer heap would take a tenth of a second a
// child.
//   killed_unpacker ARCHIVE BASE DESTINATION STEP...
// After each child has ended it writes one byte to stdout and waits for one
// byte on stdin, so that the caller looks at the folder between the steps.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "game/interpreter/ZipExtract.h"
#include "Source/Platform/File.h"
#include "tests/support/SteppedChild.h"

namespace {
int KillAtEntry = 0, KillAtMove = 0;
void DieAfterEntry(int entry) {
    if (entry == KillAtEntry) ::kill(::getpid(), SIGKILL);
}
void DieAfterMove(int step) {
    if (step == KillAtMove) ::kill(::getpid(), SIGKILL);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TestSupport::RunEachStepInAChild(4, argc, argv, [&](const std::string& step) {
        (step[0] == 'u' ? KillAtEntry : KillAtMove) = std::atoi(step.c_str() + 1);
        SetUnpackStepHook(DieAfterEntry);
        Platform::SetStagingStepHook(DieAfterMove);
        std::string failed;
        ExtractZipToFolder(archive.data(), archive.size(), argv[2], argv[3], failed, ZipLimits{100, 1 << 20});
    });
}
