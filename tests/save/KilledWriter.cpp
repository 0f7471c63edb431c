// Helper of the save tests: writes an image over a file through the atomic
// replace, once per step, each time in a child that dies right after that
// step (a byte written, the sync, the rename, the folder sync). A small
// process forks quickly, where the test program with its sanitizer heap
// would take a tenth of a second a child.
//   killed_writer FOLDER NAME IMAGE STEP...
// Steps 1 to the image's size end after that many bytes; the next three
// after the sync, the rename and the folder sync. After each child has
// ended it writes one byte to stdout and waits for one byte on stdin, so that
// the caller checks the file between the steps.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Source/Platform/File.h"
#include "tests/support/SteppedChild.h"

namespace {
int KillAtStep = 0;
void DieAtStep(int step) {
    if (step == KillAtStep) _exit(0);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::ifstream in(argv[3], std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TestSupport::RunEachStepInAChild(4, argc, argv, [&](const char* argument) {
        const int step = std::atoi(argument);
        // Killed once that many bytes are written (in one write: the
        // same bytes as one at a time), or after a later step.
        const int size = static_cast<int>(image.size());
        KillAtStep = step <= size ? 1 : step - size + 1;
        Platform::SetReplaceFileSeams(step <= size ? static_cast<size_t>(step) : 0, DieAtStep);
        Platform::ReplaceFileBeneathA(argv[1], argv[2], image.data(), image.size());
    });
}
