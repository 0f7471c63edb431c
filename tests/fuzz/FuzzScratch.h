// Scratch space of a fuzz target. Its entries are named after the program
// (the target's name, e.g. "fuzz_save_file"), so that the replay check that
// looks for entries a run leaves behind in /dev/shm sees every one of them.
#pragma once

#include <string>

namespace fuzz {

// A folder of this run's own, made on first call: in /dev/shm where the
// machine has it (memory-backed: most inputs write, rename and delete), else
// in the temporary folder. Named "<program>-<pid>-XXXXXX"; before it is made,
// the folders of the same program left by runs that died (a finding, a
// timeout, a kill: their process is gone) are removed, since nothing else
// ever would. The folder goes at a normal exit. No trailing '/'.
const std::string& ScratchFolder();

}  // namespace fuzz
