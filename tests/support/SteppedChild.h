// A helper program that a test stops at each of its steps: at a step it
// writes one byte to its standard output and waits for one on its standard
// input (or is killed there, as the helper chooses). Only those two pipes
// reach it: a copy of their other ends in the child would keep it waiting
// once the test stops.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace TestSupport {

class SteppedChild {
public:
    SteppedChild() = default;
    SteppedChild(const SteppedChild&) = delete;
    SteppedChild& operator=(const SteppedChild&) = delete;
    ~SteppedChild() { Finish(); }

    // Starts `program` with `arguments` after its own name; false when it cannot.
    bool Start(const std::string& program, const std::vector<std::string>& arguments) {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]), close(toChild[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<std::string> texts = {program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        const bool started = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]), close(fromChild[1]);
        toChild_ = toChild[1], fromChild_ = fromChild[0];
        if (!started) {
            pid_ = -1;
            Finish();
        }
        return started;
    }
    // Waits until the child stops at its next step; false once it has ended.
    bool Stopped() {
        char signal = 0;
        return fromChild_ >= 0 && read(fromChild_, &signal, 1) == 1;
    }
    // Lets the stopped child go on to its next step.
    bool GoOn() {
        const char signal = 0;
        return toChild_ >= 0 && write(toChild_, &signal, 1) == 1;
    }
    // Closes the pipes and waits for the child to end.
    void Finish() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        toChild_ = fromChild_ = -1;
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
};

// The helper program's side: each step argument from `first` on runs
// `run(step)` in a forked child, which the step itself ends; after each child
// has ended, one byte goes out and one is awaited, so that the caller looks
// between the steps. 0 once every step has run, 1 when the caller went away.
template <typename Run>
int RunEachStepInAChild(int first, int argc, char** argv, Run run) {
    for (int argument = first; argument < argc; ++argument) {
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) {
            run(argv[argument]);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        char signal = 's';
        if (write(1, &signal, 1) != 1 || read(0, &signal, 1) != 1) return 1;
    }
    return 0;
}

}  // namespace TestSupport
