// Opens the bytes as a Movie handle from memory (the path a picture's movie
// takes when it is no image), plays it on a clock moved by the input's last
// bytes at a speed they choose, seeks, pauses, resumes and deletes it. The
// decode thread is stepped by the waits, so a run is deterministic.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Time.h"

using namespace VoDov;

namespace {

class StepClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now; }
    void Sleep(Platform::DWORD milliseconds) override { now += int64_t{milliseconds} * 10000; }
    int64_t now = int64_t{1} << 36;
};

// Never destroyed: the sound thread may still wait on the clock while the
// program's static objects are torn down.
StepClock& Clock = *new StepClock;

bool Start() {
    SelectCharCodeFormat(CharFormatUtf8);
    StartBaseImageSystem();
    StartFileSystem();
    LogicalProcessorCount = 1;
    InitializeSoundConverters();
    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    StartSoundSystem();
    InitializeMovieHandles();
    Platform::SetClockSource(&Clock);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = Start();
    (void)started;
    if (size > (1u << 24)) return 0;
    TheoraManualStepping = 1;
    // The last 12 bytes, when there are enough, steer the play.
    uint8_t steer[12] = {};
    if (size >= 64) std::memcpy(steer, data + size - 12, 12);
    const int movie = OpenMovieHandle(-1, nullptr, nullptr, data, static_cast<int>(size), nullptr, nullptr, 0, 0, 0);
    if (movie >= 0) {
        int32_t speedBits;
        std::memcpy(&speedBits, steer, 4);
        PlayMovie(movie, steer[4] & 3, 0);
        SetMoviePlaySpeed(movie, speedBits / 65536.0);
        for (int i = 0; i < 4; ++i) {
            Clock.now += (int64_t{steer[5 + i]} << (steer[9] & 31)) * 10;
            UpdateMovie(movie, 0);
        }
        GetMovieTimeMs(movie);
        SeekMovie(movie, steer[10] * 37);
        PauseMovie(movie, steer[11] & 1);
        PauseAllMovies();
        ResumeAllMovies();
        Clock.now += 330000;
        UpdateMovie(movie, 0);
        DestroyHandle(movie);
    }
    return 0;
}
