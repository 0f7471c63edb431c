// The sweep over the sound handles, the stream sounds, the soft sounds, the
// decoders, the sound-buffer layer under the outputs and the movies: every
// int and 64-bit argument (and every pair) at the ends of its range, on a live
// decoded sound and a live stream sound of 4410 samples at 44100 Hz, a live
// Theora movie with its audio track and a graph that shows it. A handle at any
// end is no live handle: the call is refused and the live sounds and the movie
// stand as they were; a setter's value is held by its rule and read back
// through its getter.
#include "../graphics2/Graphics2Support.h"
#include "../sound/WaveWriter.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSoundSoft.h"
#include "Source/Library/Main/DxSoundStretch.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Library/Main/Windows/DxMovieWin.h"
#include "Source/Library/Main/Windows/DxSoundConvertWin.h"
#include "Source/Library/Main/Windows/DxSoundConvertWinFilter.h"
#include "Source/Library/Main/Windows/DxSoundWin.h"
#include "Source/Library/Main/Windows/DxSoundWinAsio.h"
#include "Source/Library/Main/Windows/DxSoundWinDs.h"
#include "Source/Library/Main/Windows/DxSoundWinXAudio2.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/XAudio2.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>
#include <type_traits>

using namespace VoDov;
using namespace LimitsTest;

namespace SoundMovieSweepEntries {

constexpr int64_t kSamples = 4410;  // 100 ms, mono 16-bit
constexpr int64_t kRate = 44100;
// An argument slot that stands for a fresh handle the call makes itself.
constexpr int64_t kFresh = 7;

int Sound_ = -1;
int Stream_ = -1;
int Movie_ = -1;
int MovieGraph_ = -1;
int PlainGraph_ = -1;
std::vector<uint8_t> Wave_;
std::vector<uint8_t> MovieBytes_;

int Int(int64_t v) { return static_cast<int>(v); }
int64_t Clamp(int64_t v, int64_t low, int64_t high) { return std::min(std::max(v, low), high); }

SoundHandleData* SoundRecord(int handle) { return reinterpret_cast<SoundHandleData*>(LookupHandle(handle)); }
MovieHandleData* Movie() { return GetMovieHandleRecord(Movie_); }

// What a refused call must leave as it was: the play positions, the settings
// read back through the getters, the live handles and the movie's place.
std::vector<int64_t> State() {
    std::vector<int64_t> s;
    for (int h : {Sound_, Stream_}) {
        s.push_back(GetSoundPlayPositionBytes(h));
        s.push_back(GetSoundPan(h));
        s.push_back(GetSoundFrequency(h));
        s.push_back(GetSoundChannelVolume(0, h));
        s.push_back(IsSoundPlaying(h));
    }
    s.push_back(GetSoundCreateMode());
    s.push_back(HandleKindTable[HANDLEKIND_SOUND].liveCount);
    s.push_back(HandleKindTable[HANDLEKIND_SOFTSOUND].liveCount);
    s.push_back(HandleKindTable[HANDLEKIND_MOVIE].liveCount);
    if (MovieHandleData* m = Movie()) {
        s.push_back(GetTheoraCurrentFrame(m->decoder));
        s.push_back(m->playing);
        s.push_back(m->stopped);
        s.push_back(m->playType);
    }
    return s;
}
std::vector<int64_t> Before_;

// A refusal: the result the function gives for it, and nothing moved.
std::string Refused(int64_t want, int64_t got) {
    std::string why = Want(want, got);
    if (why.empty() && State() != Before_) why = "is refused but changes the live sounds or the movie";
    return why;
}

using Call = std::function<int64_t(const Args&)>;
using Rule = std::function<std::string(const Args&, int64_t)>;

Entry Row(std::string name, Args normal, Call call, Rule expect, bool wide = false) {
    Entry e{std::move(name), std::move(normal), wide, std::move(call), std::move(expect), Target::None, nullptr};
    return e;
}

// A function whose one argument is a handle: no end is a live handle.
Entry HandleRow(std::string name, std::function<int64_t(int)> call, int64_t refusal = -1) {
    return Row(std::move(name), {1}, [call](const Args& a) { return call(Int(a[0])); },
               [refusal](const Args&, int64_t got) { return Refused(refusal, got); });
}

// The volume a level of 0..255 (and past it) gives, in hundredths of a dB,
// with the volume curve off.
int64_t Volume255(int64_t level) {
    if (level <= 0) return -10000;
    const int64_t value = static_cast<int64_t>(std::trunc(std::log10(static_cast<double>(level) / 255.0) * 50 * 100.0));
    return std::max<int64_t>(value, -10000);
}

std::vector<Entry> MakeSoundEntries() {
    std::vector<Entry> e;
    const int64_t S = Sound_, T = Stream_;
    for (const char* name : {"GetSoundFrequency", "GetSoundLengthMs", "GetSoundPan", "GetSoundPlayPositionBytes",
                             "GetSoundPlayPositionMs", "GetSoundTotalSamples", "GetStreamPlayPositionMs",
                             "GetStreamPlayedBytes", "IsSoundPlaying", "IsStreamSoundPlaying", "ConvertToStreamSound",
                             "DeleteSoundHandle", "IsMusicPlaying", "StopMusicHandle", "StopSoundHandle"}) {
        const std::string n = name;
        e.push_back(HandleRow(n, [n](int h) -> int64_t {
            if (n == "GetSoundFrequency") return GetSoundFrequency(h);
            if (n == "GetSoundLengthMs") return GetSoundLengthMs(h);
            if (n == "GetSoundPan") return GetSoundPan(h);
            if (n == "GetSoundPlayPositionBytes") return GetSoundPlayPositionBytes(h);
            if (n == "GetSoundPlayPositionMs") return GetSoundPlayPositionMs(h);
            if (n == "GetSoundTotalSamples") return GetSoundTotalSamples(h);
            if (n == "GetStreamPlayPositionMs") return GetStreamPlayPositionMs(h);
            if (n == "GetStreamPlayedBytes") return GetStreamPlayedBytes(h);
            if (n == "IsSoundPlaying") return IsSoundPlaying(h);
            if (n == "IsStreamSoundPlaying") return IsStreamSoundPlaying(h);
            if (n == "ConvertToStreamSound") return ConvertToStreamSound(h);
            if (n == "DeleteSoundHandle") return DeleteSoundHandle(h);
            if (n == "IsMusicPlaying") return IsMusicPlaying(h);
            if (n == "StopMusicHandle") return StopMusicHandle(h);
            return StopSoundHandle(h, nullptr);
        }));
    }
    // The stream's own steps: a refill or a played-position update of a
    // handle that is no sound does nothing and answers 0.
    e.push_back(HandleRow("StartStreamSound", [](int h) { return StartStreamSound(h, nullptr); }));
    e.push_back(HandleRow("RefillStreamSound", [](int h) { return RefillStreamSound(h, nullptr); }, 0));
    // On the playing stream, whose ring stands at its start: a cursor in the
    // ring counts the bytes from the last one; -1 (any value below 0) reads
    // the ring's own; one at or past the ring's end is none.
    e.push_back(Row("UpdateStreamPlayedPosition", {T, -1},
                    [](const Args& a) -> int64_t {
                        SoundHandleData* s = SoundRecord(Stream_);
                        PlayStreamSound(Stream_, SOUND_PLAY_BACK, 1);
                        const int64_t before = s->playedBytes;
                        const int r = UpdateStreamPlayedPosition(Int(a[0]), a[1], nullptr);
                        const int64_t played = s->playedBytes - before;
                        StopStreamSound(Stream_, 0);
                        return r != 0 ? -1 : played;
                    },
                    [T](const Args& a, int64_t got) {
                        if (a[0] != T) return Want(0, got);
                        return Want(a[1] == 1 ? 1 : 0, got);
                    },
                    true));
    e.back().skip = [](const Args& a) { return a[0] > INT32_MAX || a[0] < INT32_MIN; };
    // Mode 1 lets the playing sound end by itself; any other stops it now.
    e.push_back(Row("StopStreamSound", {T, 0},
                    [](const Args& a) -> int64_t {
                        PlayStreamSound(Stream_, SOUND_PLAY_BACK, 1);
                        if (StopStreamSound(Int(a[0]), Int(a[1])) != 0) return -1;
                        return IsStreamSoundPlaying(Stream_);
                    },
                    [T](const Args& a, int64_t got) {
                        if (a[0] != T) return Want(-1, got);
                        return Want(a[1] == 1 ? 1 : 0, got);
                    }));
    e.push_back(Row("PlayStreamSound", {T, SOUND_PLAY_BACK, 1},
                    [](const Args& a) {
                        const int r = PlayStreamSound(Int(a[0]), Int(a[1]), Int(a[2]));
                        return r == 0 ? int64_t{IsStreamSoundPlaying(Stream_)} : int64_t{r};
                    },
                    [T](const Args& a, int64_t got) {
                        if (a[0] != T) return Refused(-1, got);
                        // The stream stands stopped before each call: any play
                        // type and from-top flag start it (a play that waits for
                        // the end returns at once: the test device runs no
                        // clock of its own).
                        return Want(1, got);
                    }));
    e.push_back(Row("PlaySoundHandle", {S, SOUND_PLAY_BACK, 1},
                    [](const Args& a) {
                        const int r = PlaySoundHandle(Int(a[0]), Int(a[1]), Int(a[2]));
                        return r == 0 ? int64_t{IsSoundPlaying(Sound_)} : int64_t{r};
                    },
                    [S](const Args& a, int64_t got) { return a[0] != S ? Refused(-1, got) : Want(1, got); }));
    // Channels 0..7 only; the volume was set to 7000 hundredths of a dB.
    e.push_back(Row("GetSoundChannelVolume", {3, S}, [](const Args& a) { return GetSoundChannelVolume(Int(a[0]), Int(a[1])); },
                    [S](const Args& a, int64_t got) {
                        if (a[1] != S) return Refused(-1, got);
                        return a[0] >= 0 && a[0] <= 7 ? Want(7000, got) : Refused(-1, got);
                    }));
    e.back().before = [] { SetSoundVolumeHundredthDb(7000, Sound_); };
    for (auto [kind, h] : {std::pair{"decoded", S}, {"stream", T}}) {
        const std::string k = kind;
        const int64_t live = h;
        // The level is held at 0 below; above 255 it is louder than full.
        e.push_back(Row("SetSoundVolume255_" + k, {200, live},
                        [live](const Args& a) {
                            if (SetSoundVolume255(Int(a[0]), Int(a[1])) != 0) return int64_t{-1};
                            return int64_t{GetSoundChannelVolume(5, Int(live))};
                        },
                        [live](const Args& a, int64_t got) {
                            return a[1] != live ? Refused(-1, got) : Want(Volume255(a[0]) + 10000, got);
                        }));
        e.push_back(Row("SetSoundVolumeHundredthDb_" + k, {9000, live},
                        [live](const Args& a) {
                            if (SetSoundVolumeHundredthDb(Int(a[0]), Int(a[1])) != 0) return int64_t{-1};
                            return int64_t{GetSoundChannelVolume(7, Int(live))};
                        },
                        [live](const Args& a, int64_t got) {
                            return a[1] != live ? Refused(-1, got) : Want(std::max<int64_t>(a[0], 0), got);
                        }));
        e.push_back(Row("SetSoundPan_" + k, {500, live},
                        [live](const Args& a) {
                            if (SetSoundPan(Int(a[0]), Int(a[1])) != 0) return int64_t{-1};
                            return int64_t{GetSoundPan(Int(live))};
                        },
                        [live](const Args& a, int64_t got) {
                            return a[1] != live ? Refused(-1, got) : Want(Clamp(a[0], -10000, 10000), got);
                        }));
    }
    // A copy has the count asked for, held to 1..10 buffers; a stream sound
    // has no copy.
    e.push_back(Row("DuplicateSoundHandle", {S, 2},
                    [](const Args& a) -> int64_t {
                        const int copy = DuplicateSoundHandle(Int(a[0]), Int(a[1]));
                        if (copy == -1) return -1;
                        const int64_t count = SoundRecord(copy)->bufferCount;
                        DeleteSoundHandle(copy);
                        return count;
                    },
                    [S](const Args& a, int64_t got) {
                        return a[0] != S ? Refused(-1, got) : Want(Clamp(a[1], 1, SOUND_BUFFER_MAX), got);
                    }));
    e.push_back(Row("DuplicateSoundHandle_stream", {T, 2}, [](const Args& a) -> int64_t {
                        return DuplicateSoundHandle(Int(a[0]), Int(a[1]));
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }));
    // Any flags make an empty handle.
    e.push_back(Row("CreateSoundHandleEntry", {0, 0},
                    [](const Args& a) -> int64_t {
                        const int h = CreateSoundHandleEntry(Int(a[0]), Int(a[1]), nullptr);
                        if (h == -1) return -1;
                        const SoundHandleData* s = SoundRecord(h);
                        const int64_t flags = (s->is3D == Int(a[0])) + 2 * (s->keep == Int(a[1]));
                        DeleteSoundHandle(h);
                        return flags;
                    },
                    [](const Args&, int64_t got) { return Want(3, got); }));
    // Modes 0..3 (1 stored as 0); others refused, the mode kept.
    e.push_back(Row("SetSoundCreateMode", {2},
                    [](const Args& a) -> int64_t {
                        SetSoundCreateMode(3);
                        if (SetSoundCreateMode(Int(a[0])) != 0) return GetSoundCreateMode() == 3 ? -1 : -2;
                        return GetSoundCreateMode();
                    },
                    [](const Args& a, int64_t got) {
                        if (a[0] < 0 || a[0] > 3) return Want(-1, got);
                        return Want(a[0] == 1 ? 0 : a[0], got);
                    }));
    e.back().after = [] { SetSoundCreateMode(0); };
    e.push_back(Row("SetSoundCreateOption", {1},
                    [](const Args& a) -> int64_t {
                        if (SetSoundCreateOption(Int(a[0])) != 0) return -1;
                        return SoundSettings.createOption;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0], got); }));
    e.back().after = [] { SetSoundCreateOption(0); };
    e.push_back(Row("SetSoundVolumeCurve", {1},
                    [](const Args& a) -> int64_t {
                        if (SetSoundVolumeCurve(Int(a[0])) != 0) return -1;
                        return SoundSettings.volumeCurve;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0], got); }));
    e.back().after = [] { SetSoundVolumeCurve(0); };
    // Any flag: nonzero pauses every playing buffer, 0 resumes them.
    // The sound keeps counting as playing while paused; its buffer stops.
    e.push_back(Row("PauseAllSounds", {1},
                    [](const Args& a) -> int64_t {
                        PlaySoundHandle(Sound_, SOUND_PLAY_BACK, 1);
                        const int r = PauseAllSounds(Int(a[0]));
                        const int64_t state = IsSoundPlaying(Sound_) * 10 + SoundBufferCheckPlay(&SoundRecord(Sound_)->buffers[0]);
                        PauseAllSounds(0);
                        return r != 0 ? -1 : state;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] != 0 ? 10 : 11, got); }));
    // A live soft-sound player: any nonzero flag pauses it, 0 resumes it.
    static int player = -1;
    e.push_back(Row("PauseSoftSoundPlayers", {1}, [](const Args& a) -> int64_t {
                        const int r = PauseSoftSoundPlayers(Int(a[0]));
                        const int64_t paused = SoftSoundRecordOf(player)->paused;
                        PauseSoftSoundPlayers(0);
                        return r != 0 ? -1 : paused;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] != 0 ? 1 : 0, got); }));
    e.back().before = [] { player = MakeSoftSoundHandle(1, 1, 16, 8000, 0, 0, -1, 0); };
    e.back().after = [] {
        DestroyHandle(player);
        player = -1;
    };
    // The next buffer (the one buffer again) starts from the top, or
    // without from-top where the last one stood.
    e.push_back(Row("StartNextSoundBuffer", {1},
                    [](const Args& a) -> int64_t {
                        SetSoundPlayPositionBytes(400, Sound_);
                        if (StartNextSoundBuffer(SoundRecord(Sound_), Int(a[0])) != 0) return -1;
                        return GetSoundPlayPositionBytes(Sound_);
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] != 0 ? 0 : 400, got); }));
    return e;
}

// The loads: an image at every size up to its own (a size past the image is
// the caller's error, not a range), a buffer count held to 1..10 (a load of a
// count above 10 refused) and any shared stream handle.
std::vector<Entry> MakeLoadEntries() {
    std::vector<Entry> e;
    const int64_t size = static_cast<int64_t>(Wave_.size());
    auto fitsImage = [size](int64_t s) { return s > size; };
    // The handle's buffer count, the handle deleted.
    auto countOf = [](int h) -> int64_t {
        if (h < 0) return -1;
        const int64_t count = SoundRecord(h)->bufferCount;
        DeleteSoundHandle(h);
        return count;
    };
    e.push_back(Row("LoadSoundFromImage", {size, 1, -1},
                    [countOf](const Args& a) {
                        return countOf(LoadSoundFromImage(Wave_.data(), Int(a[0]), Int(a[1]), Int(a[2])));
                    },
                    [size](const Args& a, int64_t got) {
                        if (a[0] != size || a[1] > SOUND_BUFFER_MAX) return Refused(-1, got);
                        return Want(Clamp(a[1], 1, SOUND_BUFFER_MAX), got);
                    }));
    e.back().skip = [fitsImage](const Args& a) { return fitsImage(a[0]); };
    e.push_back(Row("LoadSoundImageBase", {1, kFresh, size, 1, -1, 0},
                    [countOf](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        int handle = Int(a[1]);
                        int fresh = -1;
                        if (a[1] == kFresh) handle = fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        const int r = LoadSoundImageBase(&params, Int(a[0]), handle, Wave_.data(), Int(a[2]), Int(a[3]),
                                                         Int(a[4]), Int(a[5]), nullptr);
                        int64_t result = r;
                        if (r >= 0) result = countOf(a[0] != 0 ? r : handle);
                        if (fresh != -1 && SoundRecord(fresh) != nullptr) DeleteSoundHandle(fresh);
                        return result;
                    },
                    [size](const Args& a, int64_t got) {
                        // A given handle that is not live is refused; so is a
                        // count above 10, an image size not its own and a load
                        // to be done later (no loader thread runs here).
                        if (a[2] != size || a[3] > SOUND_BUFFER_MAX || a[5] != 0) return Want(-1, got);
                        if (a[0] == 0 && a[1] != kFresh) return Want(-1, got);
                        return Want(Clamp(a[3], 1, SOUND_BUFFER_MAX), got);
                    }));
    e.back().skip = [fitsImage](const Args& a) { return fitsImage(a[2]); };
    e.push_back(Row("LoadSoundFileBase", {1, -1, 0},
                    [countOf](const Args& a) {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        return countOf(LoadSoundFileBase(&params, u"sweep.wav", Int(a[0]), Int(a[1]), Int(a[2]), nullptr));
                    },
                    [](const Args& a, int64_t got) {
                        // No loader thread runs in this sweep: a load to be
                        // done later cannot be queued. A file load holds the
                        // count at 10.
                        if (a[2] != 0) return Refused(-1, got);
                        return Want(Clamp(a[0], 1, SOUND_BUFFER_MAX), got);
                    }));
    e.back().pairs = false;  // each load reads the file
    // Stream parts: any repeat count and source kind on a fresh handle; a
    // handle that is not live is refused.
    auto partCount = [](int h) -> int64_t {
        const int64_t parts = SoundRecord(h)->partCount;
        DeleteSoundHandle(h);
        return parts;
    };
    e.push_back(Row("AddStreamSoundMemImage", {size, 0, kFresh, STREAMSOURCE_MEMIMAGE, -1},
                    [partCount](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        const int fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        const int handle = a[2] == kFresh ? fresh : Int(a[2]);
                        const int r = AddStreamSoundMemImage(&params, Wave_.data(), Int(a[0]), Int(a[1]), handle,
                                                             Int(a[3]), Int(a[4]), nullptr);
                        const int64_t parts = partCount(fresh);
                        return r != 0 ? -1 : parts;
                    },
                    [size](const Args& a, int64_t got) {
                        if (a[2] != kFresh || a[0] != size) return Refused(-1, got);
                        return Want(1, got);
                    }));
    e.back().skip = [fitsImage](const Args& a) { return fitsImage(a[0]); };
    e.push_back(Row("AddStreamSoundFile", {0, kFresh, STREAMSOURCE_FILE, -1},
                    [partCount](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        const int fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        const int handle = a[1] == kFresh ? fresh : Int(a[1]);
                        const int r = AddStreamSoundFile(&params, u"sweep.wav", Int(a[0]), handle, Int(a[2]), Int(a[3]),
                                                         nullptr);
                        const int64_t parts = partCount(fresh);
                        return r != 0 ? -1 : parts;
                    },
                    [](const Args& a, int64_t got) { return a[1] != kFresh ? Refused(-1, got) : Want(1, got); }));
    e.back().pairs = false;  // each add opens the file
    e.push_back(Row("AddSreamSound", {0, kFresh, STREAMSOURCE_MEMIMAGE, -1},
                    [partCount](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        MemoryStreamRecord* memory = CreateMemoryStream(Wave_.data(), static_cast<int64_t>(Wave_.size()));
                        const auto stream = reinterpret_cast<StreamHandle>(memory);
                        const int fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        const int handle = a[1] == kFresh ? fresh : Int(a[1]);
                        int releasable = -1;
                        const int r = AddSreamSound(&params, GetMemoryStreamFunctions(), stream, Int(a[0]), handle,
                                                    Int(a[2]), &releasable, Int(a[3]), nullptr);
                        const int64_t parts = partCount(fresh);
                        GetMemoryStreamFunctions()->Close(stream);
                        // Kind 3 reads the caller's stream while it plays; the
                        // others hold their own copy.
                        if (r == 0 && releasable != (a[2] == STREAMSOURCE_FILE ? 0 : 1)) return -2;
                        return r != 0 ? -1 : parts;
                    },
                    [](const Args& a, int64_t got) { return a[1] != kFresh ? Refused(-1, got) : Want(1, got); }));
    // A loop-point file name fits the buffer it is given (at least one unit
    // and its end); a size below 2 bytes is refused.
    e.push_back(Row("MakeLoopTextFileName", {64},
                    [](const Args& a) -> int64_t {
                        char16_t buffer[64];
                        std::fill(std::begin(buffer), std::end(buffer), u'#');
                        if (MakeLoopTextFileName(u"bgm/title.ogg", buffer, Int(a[0])) != 0) return -1;
                        return static_cast<int64_t>(std::u16string(buffer).size());
                    },
                    [](const Args& a, int64_t got) {
                        if (a[0] < 2) return Want(-1, got);
                        return Want(std::min<int64_t>(a[0] / 2 - 1, 19), got);  // "bgm/title_loop.txt" + end
                    }));
    e.back().skip = [](const Args& a) { return a[0] > 128; };  // a size past the buffer is the caller's error
    // The loop-point text: any size up to the bytes given; 2 or fewer bytes
    // hold no text.
    e.push_back(Row("ParseLoopPointText", {30},
                    [](const Args& a) -> int64_t {
                        static const char text[] = "LOOPSTART=100\nLOOPLENGTH=200\n";
                        int64_t start = -2, end = -2;
                        if (ParseLoopPointText(text, a[0], &start, &end) != 0) return -1;
                        return start * 1000 + end;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] >= 28 ? 100300 : -1, got); }, true));
    e.back().skip = [](const Args& a) { return a[0] > 30; };  // a size past the text is the caller's error
    // A RIFF image of a format and data of any sizes up to the blocks given;
    // a negative size describes no block and is refused.
    e.push_back(Row("MakeWaveFileImage", {18, 8},
                    [](const Args& a) -> int64_t {
                        static const uint8_t format[18] = {1, 0, 1, 0};
                        static const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                        void* image = nullptr;
                        int32_t size = -2;
                        if (MakeWaveFileImage(&image, &size, format, Int(a[0]), data, Int(a[1])) != 0) return -1;
                        int64_t result = size;
                        if (std::memcmp(static_cast<uint8_t*>(image) + 20 + a[0], "data", 4) != 0) result = -3;
                        FreeTagged(image);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        if (a[0] < 0 || a[1] < 0) return Want(-1, got);
                        return Want(28 + a[0] + a[1], got);
                    }));
    e.back().skip = [](const Args& a) { return a[0] > 18 || a[1] > 8; };  // sizes past the blocks given
    // The stream's whole length read into memory.
    e.push_back(Row("ReadStreamToMemory", {0},
                    [](const Args&) -> int64_t {
                        MemoryStreamRecord* memory = CreateMemoryStream(Wave_.data(), static_cast<int64_t>(Wave_.size()));
                        void* image = nullptr;
                        int32_t size = -1;
                        const int r = ReadStreamToMemory(GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory),
                                                         &image, &size);
                        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
                        if (image != nullptr) FreeTagged(image);
                        return r != 0 ? -1 : size;
                    },
                    [size](const Args&, int64_t got) { return Want(size, got); }));
    e.back().pairs = false;
    // A stream of the file routines that no open gave, at every end of the
    // 64-bit range: the routines refuse it, so nothing is read, decoded,
    // added or opened, and no handle is left behind; the source reader's
    // byte stream over it is made (it reads only when asked) and reads
    // nothing.
    auto bogus = [](const Args& a) { return static_cast<StreamHandle>(a[0]); };
    e.push_back(Row("ReadStreamToMemory_stream", {0},
                    [bogus](const Args& a) -> int64_t {
                        void* image = nullptr;
                        int32_t got = -5;
                        const int r = ReadStreamToMemory(GetFileStreamFunctions(), bogus(a), &image, &got);
                        if (image != nullptr) FreeTagged(image);
                        return r != 0 && image == nullptr && got == -5 ? -1 : -2;
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }, true));
    e.push_back(Row("OpenSoundDecoder_stream", {0},
                    [bogus](const Args& a) -> int64_t {
                        SoundDecoder decoder;
                        std::memset(&decoder, 0, sizeof decoder);
                        const int r = OpenSoundDecoder(&decoder, GetFileStreamFunctions(), bogus(a), 0, 2, 0);
                        if (decoder.isOpen) CloseSoundDecoder(&decoder);
                        return r != 0 && !decoder.isOpen ? -1 : -2;
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }, true));
    e.push_back(Row("AddSreamSound_stream", {0},
                    [bogus, partCount](const Args& a) -> int64_t {
                        SoundLoadParams params{};
                        FillSoundLoadParams(&params);
                        const int fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        int releasable = -1;
                        const int r = AddSreamSound(&params, GetFileStreamFunctions(), bogus(a), 0, fresh,
                                                    STREAMSOURCE_FILE, &releasable, -1, nullptr);
                        const int64_t parts = partCount(fresh);
                        return r != 0 && parts == 0 ? -1 : -2;
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }, true));
    e.push_back(Row("Theora_OpenMovie_source", {0},
                    [bogus](const Args& a) -> int64_t {
                        TheoraDecoder* d = Theora_OpenMovie(GetFileStreamFunctions(), bogus(a), 20, 0, nullptr);
                        if (d == nullptr) return -1;
                        CloseTheoraMovie(d);
                        return 0;
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }, true));
    e.push_back(Row("CreateSoundConvertMFByteStream_stream", {0},
                    [bogus](const Args& a) -> int64_t {
                        D_SoundConvertMFByteStream* stream =
                            CreateSoundConvertMFByteStream(GetFileStreamFunctions(), bogus(a), 1000);
                        if (stream == nullptr) return -1;
                        Platform::ULONGLONG length = 0;
                        stream->GetLength(&length);
                        uint8_t bytes[16];
                        Platform::DWORD read = 99;
                        stream->Read(bytes, sizeof bytes, &read);
                        stream->Release();
                        return static_cast<int64_t>(length) * 100 + read;
                    },
                    [](const Args&, int64_t got) { return Refused(1000 * 100, got); }, true));
    return e;
}

// The mixer sums into the caller's buffers: only counts and steps that stay
// inside them are the range (larger ones are the caller's error).
std::vector<Entry> MakeMixEntries() {
    std::vector<Entry> e;
    // The playing sound mixed into two channels a step apart: the frames
    // asked for are counted as mixed, and no byte outside the frames'
    // samples is written (a count of 0 or less mixes nothing).
    e.push_back(Row("MixPlayingSounds", {4, 16},
                    [](const Args& a) -> int64_t {
                        std::vector<uint8_t> out(4096, 0xAB);
                        PlaySoundHandle(Sound_, SOUND_PLAY_LOOP, 1);
                        const int64_t before = SoundOutput.mixedFrames;
                        const int r = MixPlayingSounds(out.data() + 2048, out.data() + 2050, Int(a[0]), Int(a[1]));
                        const int64_t mixed = SoundOutput.mixedFrames - before;
                        StopSoundHandle(Sound_, nullptr);
                        const SoundOutputState& o = SoundOutput;
                        const int64_t width = o.outputFloat || o.validBits == 32 || (o.validBits == 24 && o.containerBits == 32) ? 4
                                              : o.validBits == 24 ? 3 : 2;
                        std::vector<bool> mine(out.size(), false);
                        for (int64_t n = 0; n < a[1]; ++n)
                            for (int64_t base : {2048, 2050})
                                for (int64_t b = 0; b < width; ++b) mine[static_cast<size_t>(base + n * a[0] + b)] = true;
                        for (size_t i = 0; i < out.size(); ++i)
                            if (!mine[i] && out[i] != 0xAB) return -2;
                        return r != 0 ? -1 : mixed;
                    },
                    [](const Args& a, int64_t got) { return Want(std::max<int64_t>(a[1], 0), got); }));
    e.back().skip = [](const Args& a) {
        return a[1] > 0 && (a[0] < -8 || a[0] > 8 || a[1] > 200);
    };
    return e;
}


// A decoder over a file image in memory, open for one call.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
std::vector<uint8_t> Vorbis_, Opus_, Adpcm_;

struct OpenDecoder {
    explicit OpenDecoder(const std::vector<uint8_t>& bytes, int32_t disableBits = 0)
        : memory(CreateMemoryStream(bytes.data(), static_cast<int64_t>(bytes.size()))) {
        std::memset(&decoder, 0, sizeof decoder);
        result = OpenSoundDecoder(&decoder, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory),
                                  disableBits, 2, 0);
    }
    ~OpenDecoder() {
        if (decoder.isOpen) CloseSoundDecoder(&decoder);
        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
    }
    // The bytes a decode of up to 4 gives from where the decoder stands.
    int64_t Next() {
        uint8_t out[4];
        return DecodeSoundBlock(&decoder, out, 4);
    }
    MemoryStreamRecord* memory;
    SoundDecoder decoder;
    int result = -1;
};

// The bytes left after a seek to `sample` in a sound of `bytes` bytes of
// `block`-byte samples, up to the 4 a decode asks for.
int64_t LeftAfter(int64_t sample, int64_t block, int64_t bytes) {
    return Clamp(bytes - HeldProduct64(sample, block), 0, 4);
}

std::vector<Entry> MakeDecoderEntries() {
    std::vector<Entry> e;
    const int64_t bytes = kSamples * 2;
    // The WAVE decoder is the first tried; with its bit set only the source
    // reader (the last) reads a WAVE of plain samples. The Ogg settings are
    // the Ogg readers' only.
    e.push_back(Row("OpenSoundDecoder", {0, 2, 0},
                    [](const Args& a) -> int64_t {
                        MemoryStreamRecord* memory = CreateMemoryStream(Wave_.data(), static_cast<int64_t>(Wave_.size()));
                        SoundDecoder decoder;
                        std::memset(&decoder, 0, sizeof decoder);
                        const int r = OpenSoundDecoder(&decoder, GetMemoryStreamFunctions(),
                                                       reinterpret_cast<StreamHandle>(memory), Int(a[0]), Int(a[1]), Int(a[2]));
                        const int64_t result = r != 0 ? -1 : decoder.kind;
                        if (decoder.isOpen) CloseSoundDecoder(&decoder);
                        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        if (!(a[0] & SOUND_DISABLE_WAVE)) return Want(SOUNDDECODER_WAVE, got);
                        return Want((a[0] & SOUND_DISABLE_MF) ? -1 : SOUNDDECODER_MF, got);
                    }));
    // Any count up to the buffer given; none below 1.
    e.push_back(Row("DecodeSoundBlock", {100},
                    [](const Args& a) -> int64_t {
                        OpenDecoder d(Wave_);
                        std::vector<uint8_t> out(static_cast<size_t>(bytes) + 16);
                        return DecodeSoundBlock(&d.decoder, out.data(), a[0]);
                    },
                    [bytes](const Args& a, int64_t got) { return Want(a[0] <= 0 ? 0 : std::min(a[0], bytes), got); },
                    true));
    e.back().skip = [](const Args& a) { return a[0] > bytes + 16; };  // past the buffer given
    // A seek before the start is refused; one past the end stands at the end.
    e.push_back(Row("SeekSoundDecoder", {100},
                    [](const Args& a) -> int64_t {
                        OpenDecoder d(Wave_);
                        if (SeekSoundDecoder(&d.decoder, a[0]) != 0) return -1;
                        return d.Next();
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] < 0 ? -1 : LeftAfter(a[0], 2, bytes), got); },
                    true));
    e.push_back(Row("SetDecoderLoopBytes", {100},
                    [](const Args& a) -> int64_t {
                        OpenDecoder d(Wave_);
                        if (SetDecoderLoopBytes(&d.decoder, a[0]) != 0) return -1;
                        return d.decoder.loopBackBytes;
                    },
                    [](const Args& a, int64_t got) { return Want(HeldProduct64(a[0], 2), got); }, true));
    // The Ogg readers refuse a place outside the stream and leave the
    // position where it stood.
    for (auto [name, file] : {std::pair{"SndConv_SeekOggVorbis", &Vorbis_}, {"SndConv_SeekOpus", &Opus_}}) {
        const std::string n = name;
        const std::vector<uint8_t>* bytesOf = file;
        e.push_back(Row(n, {10},
                        [n, bytesOf](const Args& a) -> int64_t {
                            OpenDecoder d(*bytesOf);
                            if (d.result != 0) return -9;
                            const int64_t total = GetDecodedSize(&d.decoder) / d.decoder.outFormat.blockAlign;
                            const int r = n == "SndConv_SeekOggVorbis" ? SndConv_SeekOggVorbis(&d.decoder, a[0])
                                                                       : SndConv_SeekOpus(&d.decoder, a[0]);
                            // The place it stands: the sample it went to.
                            const int64_t at = d.decoder.outPosition / d.decoder.outFormat.blockAlign;
                            if (r != 0) return at == 0 ? -1 : -2;
                            return a[0] >= 0 && a[0] <= total && at == a[0] ? 0 : -3;
                        },
                        [](const Args& a, int64_t got) {
                            // The sweep's ends inside the stream are 0 and 1.
                            return Want(a[0] == 0 || a[0] == 1 || a[0] == 10 ? 0 : -1, got);
                        },
                        true));
    }
    // The compression manager's decoder as its open leaves it before its
    // first block: a place before the start is no place; any other decodes
    // on to it.
    e.push_back(Row("SndConv_SeekAcm", {10},
                    [](const Args& a) -> int64_t {
                        SoundDecoder decoder;
                        std::memset(&decoder, 0, sizeof decoder);
                        decoder.kind = SOUNDDECODER_ACM;
                        decoder.outFormat.blockAlign = 2;
                        return SndConv_SeekAcm(&decoder, a[0]);
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] < 0 ? -1 : 0, got); }, true));
    // The source reader reads the plain WAVE when the WAVE decoder is off.
    for (const char* name : {"SeekPlatformSoundDecoder", "SndConv_SeekMediaFoundation"}) {
        const std::string n = name;
        e.push_back(Row(n, {10},
                        [n](const Args& a) -> int64_t {
                            OpenDecoder d(Wave_, SOUND_DISABLE_WAVE);
                            if (d.result != 0 || d.decoder.kind != SOUNDDECODER_MF) return -9;
                            const int r = n == "SeekPlatformSoundDecoder" ? SeekPlatformSoundDecoder(&d.decoder, a[0])
                                                                          : SndConv_SeekMediaFoundation(&d.decoder, a[0]);
                            return r != 0 ? -1 : d.Next();
                        },
                        [](const Args& a, int64_t got) {
                            return Want(a[0] < 0 ? -1 : LeftAfter(a[0], 2, bytes), got);
                        },
                        true));
    }
    // The platform decoders: of a plain WAVE only the source reader reads.
    e.push_back(Row("OpenPlatformSoundDecoder", {0},
                    [](const Args& a) -> int64_t {
                        MemoryStreamRecord* memory = CreateMemoryStream(Wave_.data(), static_cast<int64_t>(Wave_.size()));
                        SoundDecoder decoder;
                        std::memset(&decoder, 0, sizeof decoder);
                        decoder.routines = *GetMemoryStreamFunctions();
                        decoder.stream = reinterpret_cast<StreamHandle>(memory);
                        const int r = OpenPlatformSoundDecoder(&decoder, Int(a[0]));
                        const int64_t result = r != 0 ? -1 : decoder.kind;
                        if (r == 0) ClosePlatformSoundDecoder(&decoder);
                        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
                        return result;
                    },
                    [](const Args& a, int64_t got) { return Want((a[0] & SOUND_DISABLE_MF) ? -1 : SOUNDDECODER_MF, got); }));
    // The filter graph's decoder (decoded whole at its open, here with
    // nothing decoded): any place is held to what it holds.
    e.push_back(Row("SndConv_SeekMp3DirectShow", {10},
                    [](const Args& a) -> int64_t {
                        SoundDecoder decoder;
                        std::memset(&decoder, 0, sizeof decoder);
                        decoder.kind = SOUNDDECODER_MP3_DSHOW;
                        decoder.outFormat.blockAlign = 4;
                        decoder.outPosition = 77;
                        if (SndConv_SeekMp3DirectShow(&decoder, a[0]) != 0) return -1;
                        return decoder.outPosition;
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }, true));
    return e;
}

// Soft sounds: a format of 1..65535 channels of 8 or 16 bits (or float) at a
// positive rate; a length below 0 or past 2^40 bytes is refused, and so is
// a handle that is no soft sound.
bool SoftFormatOk(int64_t channels, int64_t bits, int64_t rate, int64_t isFloat) {
    if (channels <= 0 || rate <= 0) return false;
    if (!isFloat && bits != 8 && bits != 16) return false;
    const int64_t block = channels * (isFloat ? 32 : bits) / 8;
    return channels <= 65535 && block >= 1 && block <= 65535;
}
int64_t SoftBlock(int64_t channels, int64_t bits, int64_t isFloat) { return channels * (isFloat ? 32 : bits) / 8; }
bool SoftLengthOk(int64_t length, int64_t block) { return length >= 0 && length <= (int64_t{1} << 40) / block; }

int Soft16_ = -1, Soft16b_ = -1, SoftFloat_ = -1, SoftLong_ = -1;

// The stretch's fixture: a source of 1024 bytes that reads as finite samples
// in every format (floats between -0.4 and 0.4), and a destination of 1024
// bytes of which no sample is silence in any format.
struct StretchFixture {
    StretchFixture() : source(1024), destination(1024, 0x5A) {
        for (size_t i = 0; i < 256; ++i) {
            const float v = static_cast<float>(i % 17) / 20.0f - 0.4f;
            std::memcpy(source.data() + 4 * i, &v, 4);
        }
    }
    std::vector<uint8_t> source, destination;
};

// The stretch rule, frame by frame, on samples of type T: the lag that
// correlates best on the first channel, cross-fades over it and copies of
// the frames between, in a main phase and a tail phase; reads past the
// source's end are silence, writes past the destination's end dropped, and
// frames left unwritten are silence. Rates below 0 are 0; a lag below one
// frame is one; lengths within 1/512 with the source longer take the first
// frames.
template <class T>
void StretchModelOf(const T* x, int64_t ls, T* y, int64_t ld, int channels, int rateArgument) {
    const bool isFloat = std::is_same_v<T, float>;
    const double silence = std::is_same_v<T, uint8_t> ? 128.0 : 0.0;
    const double rate = rateArgument > 0 ? rateArgument : 0.0;
    const int64_t w = static_cast<int64_t>(rate * 0.02), m = 2 * w, l = static_cast<int64_t>(rate * 0.005),
                  c = static_cast<int64_t>(rate * 0.01);
    const int64_t a = static_cast<int64_t>(512.0 * static_cast<double>(ls) / static_cast<double>(ld));
    auto at = [&](int64_t frame, int ch) -> T { return frame < ls ? x[frame * channels + ch] : static_cast<T>(silence); };
    std::vector<bool> written(static_cast<size_t>(ld), false);
    auto put = [&](int64_t frame, int ch, T v) {
        if (frame >= ld) return;
        y[frame * channels + ch] = v;
        written[static_cast<size_t>(frame)] = true;
    };
    auto fade = [&](T u, T v, int64_t k, int64_t p) -> T {
        if constexpr (std::is_same_v<T, float>)
            return (static_cast<float>(p - k) * u + static_cast<float>(k) * v) / static_cast<float>(p);
        else
            return static_cast<T>((int64_t{u} * (p - k) + int64_t{v} * k) / p);
    };
    int64_t s = 0, d = 0;
    auto lag = [&]() {
        // A product with a frame past the source's end is a product with
        // silence: 0 for the fixture's finite samples, so those terms (and
        // the lags whose window starts there, which sum to 0 and never beat
        // the best) are left out of the sums.
        double best = 0;
        int64_t p = l;
        for (int64_t j = l; j <= w && s + j < ls; ++j) {
            double sum = 0;
            int64_t whole = 0;
            for (int64_t k = 0; k < c && s + j + k < ls; ++k) {
                if constexpr (std::is_same_v<T, uint8_t>)
                    whole += (int64_t{at(s + k, 0)} - 128) * (int64_t{at(s + j + k, 0)} - 128) / 128;
                else if constexpr (std::is_same_v<T, int16_t>)
                    whole += int64_t{at(s + k, 0)} * at(s + j + k, 0) / 32768;
                else
                    sum += static_cast<double>(at(s + k, 0)) * at(s + j + k, 0);
            }
            if (!isFloat) sum = static_cast<double>(whole);
            if (sum > best) best = sum, p = j;
        }
        return p < 1 ? int64_t{1} : p;
    };
    auto step = [&]() {
        const int64_t p = lag();
        if (a > 512) {
            for (int64_t k = 0; k < p && d + k < ld; ++k)
                for (int ch = 0; ch < channels; ++ch) put(d + k, ch, fade(at(s + k, ch), at(s + p + k, ch), k, p));
            const int64_t n = ((p * 262144) / (a - 512) + 256) / 512;
            for (int64_t k = 0; k < n - p && s + 2 * p + k < ls && d + p + k < ld; ++k)
                for (int ch = 0; ch < channels; ++ch) put(d + p + k, ch, at(s + 2 * p + k, ch));
            s += p + n;
            d += n;
        } else {
            for (int64_t k = 0; k < p && d + k < ld; ++k)
                for (int ch = 0; ch < channels; ++ch) {
                    put(d + k, ch, at(s + k, ch));
                    put(d + p + k, ch, fade(at(s + p + k, ch), at(s + k, ch), k, p));
                }
            const int64_t n = (a * p * 512 / (512 - a) + 256) / 512;
            for (int64_t k = 0; k < n - p && s + p + k < ls && d + 2 * p + k < ld; ++k)
                for (int ch = 0; ch < channels; ++ch) put(d + 2 * p + k, ch, at(s + p + k, ch));
            s += n;
            d += p + n;
        }
    };
    if (a == 512) {
        for (int64_t i = 0; i < ld; ++i)
            for (int ch = 0; ch < channels; ++ch) put(i, ch, at(i, ch));
    } else {
        if (ls > m)
            while (d + m < ld) {
                step();
                if (s + m >= ls) break;
            }
        while (d < ld && s < ls) step();
    }
    for (int64_t i = 0; i < ld; ++i)
        if (!written[static_cast<size_t>(i)])
            for (int ch = 0; ch < channels; ++ch) y[i * channels + ch] = static_cast<T>(silence);
}

std::vector<uint8_t> ModelStretch(int tag, int channels, int bits, int rate, const std::vector<uint8_t>& source,
                                  int64_t ls, std::vector<uint8_t> destination, int64_t ld) {
    if ((channels != 1 && channels != 2) || ls <= 0 || ld <= 0) return destination;
    if (tag == 3 && bits == 32)
        StretchModelOf(reinterpret_cast<const float*>(source.data()), ls, reinterpret_cast<float*>(destination.data()),
                       ld, channels, rate);
    else if (tag == 1 && bits == 16)
        StretchModelOf(reinterpret_cast<const int16_t*>(source.data()), ls,
                       reinterpret_cast<int16_t*>(destination.data()), ld, channels, rate);
    else if (tag == 1 && bits == 8)
        StretchModelOf(source.data(), ls, destination.data(), ld, channels, rate);
    return destination;
}

std::vector<Entry> MakeSoftEntries() {
    std::vector<Entry> e;
    // A soft sound's wave is zeroed when made: one of millions of bytes up
    // to 4 GiB tests the allocator's speed, not the range; from 4 GiB on the
    // library's heap gives no block, and the make is refused at once.
    auto slow = [](int64_t length, int64_t block) {
        const __int128 bytes = static_cast<__int128>(length) * block;
        return bytes > (int64_t{1} << 24) && bytes < (int64_t{1} << 32) && SoftLengthOk(length, block);
    };
    auto made = [](int64_t length, int64_t block) {
        return SoftLengthOk(length, block) && static_cast<__int128>(length) * block + 1 < (int64_t{1} << 32);
    };
    // What a caller reads of a made soft sound: its length, and its format as
    // asked for (a float sound has 32 bits); -2 for any other format.
    auto madeFormat = [](int h, int64_t channels, int64_t bits, int64_t rate, int64_t isFloat) -> int64_t {
        if (h == -1) return -1;
        int c = 0, b = 0, r = 0, f = 0;
        const int got = GetSoftSoundFormat(h, &c, &b, &r, &f);
        const int64_t length = GetSoftSoundSampleCount(h);
        DeleteSoftSound(h);
        const bool asked = got == 0 && c == channels && b == (isFloat ? 32 : bits) && r == rate && f == (isFloat != 0);
        return asked ? length * 1000 + c : -2;
    };
    e.push_back(Row("MakeSoftSound", {2, 16, 22050, 100, 0},
                    [madeFormat](const Args& a) {
                        return madeFormat(MakeSoftSound(Int(a[0]), Int(a[1]), Int(a[2]), a[3], Int(a[4])), a[0], a[1],
                                          a[2], a[4]);
                    },
                    [made](const Args& a, int64_t got) {
                        if (!SoftFormatOk(a[0], a[1], a[2], a[4]) || !made(a[3], SoftBlock(a[0], a[1], a[4])))
                            return Refused(-1, got);
                        return Want(a[3] * 1000 + a[0], got);
                    }));
    e.back().skip = [slow](const Args& a) {
        return SoftFormatOk(a[0], a[1], a[2], a[4]) && slow(a[3], SoftBlock(a[0], a[1], a[4]));
    };
    e.push_back(Row("MakeSoftSoundHandle", {0, 1, 8, 8000, 100, 0, -1, 0},
                    [madeFormat](const Args& a) -> int64_t {
                        const int h = MakeSoftSoundHandle(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), a[4], Int(a[5]),
                                                          Int(a[6]), Int(a[7]));
                        if (h != -1 && a[0] != 0) {
                            // A player: no data record to read back.
                            DestroyHandle(h);
                            return 1;
                        }
                        return madeFormat(h, a[1], a[2], a[3], a[5]);
                    },
                    [made](const Args& a, int64_t got) {
                        // A format source that is no soft sound, a load to be
                        // done later (no loader thread runs here), and a
                        // format the record cannot hold are refused.
                        if (a[6] != -1 || a[7] != 0 || !SoftFormatOk(a[1], a[2], a[3], a[5])) return Refused(-1, got);
                        if (a[0] != 0) return Want(a[4] < 0 ? -1 : 1, got);
                        if (!made(a[4], SoftBlock(a[1], a[2], a[5]))) return Refused(-1, got);
                        return Want(a[4] * 1000 + a[1], got);
                    }));
    e.back().skip = [slow](const Args& a) {
        return SoftFormatOk(a[1], a[2], a[3], a[5]) &&
               ((a[0] == 0 && slow(a[4], SoftBlock(a[1], a[2], a[5]))) || (a[0] != 0 && a[3] > 1000000));
    };
    e.back().pairs = false;  // eight arguments: each alone
    e.push_back(Row("MakeSoftSoundBase", {kFresh, 0, 1, 16, 8000, 100, 0, -1},
                    [](const Args& a) -> int64_t {
                        const int fresh = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
                        const int h = a[0] == kFresh ? fresh : Int(a[0]);
                        const int r = MakeSoftSoundBase(h, Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), a[5], Int(a[6]),
                                                        Int(a[7]));
                        int64_t result = -1;
                        int c = 0, b = 0, rate = 0, f = 0;
                        if (r == 0 && a[1] == 0 && GetSoftSoundFormat(fresh, &c, &b, &rate, &f) == 0)
                            result = c == a[2] && b == (a[6] ? 32 : a[3]) && rate == a[4] && f == (a[6] != 0)
                                         ? GetSoftSoundSampleCount(fresh) * 1000 + c
                                         : -2;
                        else if (r == 0)
                            result = 1;
                        DestroyHandle(fresh);
                        return result;
                    },
                    [made](const Args& a, int64_t got) {
                        if (a[0] != kFresh || a[7] != -1 || !SoftFormatOk(a[2], a[3], a[4], a[6])) return Refused(-1, got);
                        if (a[1] != 0) return Want(a[5] < 0 ? -1 : 1, got);
                        if (!made(a[5], SoftBlock(a[2], a[3], a[6]))) return Refused(-1, got);
                        return Want(a[5] * 1000 + a[2], got);
                    }));
    e.back().skip = [slow](const Args& a) {
        return SoftFormatOk(a[2], a[3], a[4], a[6]) &&
               ((a[1] == 0 && slow(a[5], SoftBlock(a[2], a[3], a[6]))) || (a[1] != 0 && a[4] > 1000000));
    };
    e.back().pairs = false;
    e.push_back(Row("CreateSoftSoundPlayer", {kFresh, 0, 1, 16, 8000, 0, 100},
                    [](const Args& a) -> int64_t {
                        const int fresh = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
                        const int h = a[0] == kFresh ? fresh : Int(a[0]);
                        const int r = CreateSoftSoundPlayer(h, Int(a[1]), Int(a[2]), Int(a[3]), Int(a[4]), Int(a[5]), a[6]);
                        int64_t result = -1;
                        int c = 0, b = 0, rate = 0, f = 0;
                        if (r == 0 && a[1] == 0 && GetSoftSoundFormat(fresh, &c, &b, &rate, &f) == 0)
                            result = c == a[2] && b == (a[5] ? 32 : a[3]) && rate == a[4] && f == (a[5] != 0)
                                         ? GetSoftSoundSampleCount(fresh)
                                         : -2;
                        else if (r == 0)
                            result = 1;
                        DestroyHandle(fresh);
                        return result;
                    },
                    [made](const Args& a, int64_t got) {
                        if (a[0] != kFresh || !SoftFormatOk(a[2], a[3], a[4], a[5]) || a[6] < 0) return Refused(-1, got);
                        if (a[1] != 0) return Want(1, got);
                        if (!made(a[6], SoftBlock(a[2], a[3], a[5]))) return Refused(-1, got);
                        return Want(a[6], got);
                    }));
    e.back().skip = [slow](const Args& a) {
        return SoftFormatOk(a[2], a[3], a[4], a[5]) &&
               ((a[1] == 0 && slow(a[6], SoftBlock(a[2], a[3], a[5]))) || (a[1] != 0 && a[4] > 1000000));
    };
    e.back().pairs = false;
    // The length at the ends of the 64-bit range, on a stereo 16-bit sound:
    // below 0 or past 2^40 bytes refused, and from 4 GiB of wave on no block.
    struct Maker {
        const char* name;
        std::function<int(int64_t)> make;  // a data handle, or -1
    };
    for (const Maker& maker :
         {Maker{"MakeSoftSound_length", [](int64_t n) { return MakeSoftSound(2, 16, 8000, n, 0); }},
          Maker{"MakeSoftSoundHandle_length", [](int64_t n) { return MakeSoftSoundHandle(0, 2, 16, 8000, n, 0, -1, 0); }},
          Maker{"MakeSoftSoundBase_length",
                [](int64_t n) {
                    const int h = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
                    if (MakeSoftSoundBase(h, 0, 2, 16, 8000, n, 0, -1) == 0) return h;
                    DestroyHandle(h);
                    return -1;
                }},
          Maker{"CreateSoftSoundPlayer_length", [](int64_t n) {
                    const int h = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
                    if (CreateSoftSoundPlayer(h, 0, 2, 16, 8000, 0, n) == 0) return h;
                    DestroyHandle(h);
                    return -1;
                }}}) {
        auto make = maker.make;
        e.push_back(Row(maker.name, {100}, [make, madeFormat](const Args& a) { return madeFormat(make(a[0]), 2, 16, 8000, 0); },
                        [made](const Args& a, int64_t got) {
                            return made(a[0], 4) ? Want(a[0] * 1000 + 2, got) : Refused(-1, got);
                        },
                        true));
        e.back().skip = [slow](const Args& a) { return slow(a[0], 4); };
    }
    // Loads of the sweep's WAVE image at any size up to its own.
    const int64_t size = static_cast<int64_t>(Wave_.size());
    e.push_back(Row("LoadSoftSoundFile", {size, 0},
                    [](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        const int h = LoadSoftSoundFile(&params, nullptr, Wave_.data(), Int(a[0]), Int(a[1]));
                        if (h == -1) return -1;
                        const int64_t count = GetSoftSoundSampleCount(h);
                        DeleteSoftSound(h);
                        return count;
                    },
                    [size](const Args& a, int64_t got) {
                        if (a[0] != size || a[1] != 0) return Refused(-1, got);
                        return Want(kSamples, got);
                    }));
    e.back().skip = [size](const Args& a) { return a[0] > size; };
    e.push_back(Row("LoadSoftSoundBase", {kFresh, size},
                    [](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        const int fresh = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
                        const int h = a[0] == kFresh ? fresh : Int(a[0]);
                        const int r = LoadSoftSoundBase(&params, h, nullptr, Wave_.data(), Int(a[1]));
                        const int64_t count = r == 0 ? GetSoftSoundSampleCount(fresh) : -1;
                        DestroyHandle(fresh);
                        return count;
                    },
                    [size](const Args& a, int64_t got) {
                        if (a[0] != kFresh || a[1] != size) return Refused(-1, got);
                        return Want(kSamples, got);
                    }));
    e.back().skip = [size](const Args& a) { return a[1] > size; };
    // Handles that are no soft sound data.
    for (const char* name : {"GetSoftSoundSampleCount", "DeleteSoftSound", "GetSoftSoundFormat", "SoftSoundRecordOf"}) {
        const std::string n = name;
        e.push_back(HandleRow(n, [n](int h) -> int64_t {
            if (n == "GetSoftSoundSampleCount") return GetSoftSoundSampleCount(h);
            if (n == "DeleteSoftSound") return DeleteSoftSound(h);
            if (n == "GetSoftSoundFormat") {
                int c = -5;
                const int r = GetSoftSoundFormat(h, &c, nullptr, nullptr, nullptr);
                return r == -1 && c == -5 ? -1 : -2;
            }
            return SoftSoundRecordOf(h) == nullptr ? -1 : 0;
        }));
    }
    // Two live records: the operation between them, or -1 when either handle
    // is not one.
    struct Pair {
        const char* name;
        int (*call)(int, int);
        int* source;
        int* destination;
    };
    for (const Pair& p : {Pair{"ConvertSoftSoundFloatToInt", ConvertSoftSoundFloatToInt, &SoftFloat_, &Soft16_},
                          Pair{"ConvertSoftSoundIntToFloat", ConvertSoftSoundIntToFloat, &Soft16_, &SoftFloat_},
                          Pair{"CopySoftSoundSamples", CopySoftSoundSamples, &Soft16_, &Soft16b_},
                          Pair{"ResampleSoftSound", ResampleSoftSound, &Soft16_, &SoftLong_},
                          Pair{"StretchSoftSoundData", StretchSoftSoundData, &Soft16_, &SoftLong_}}) {
        const int64_t from = *p.source, to = *p.destination;
        auto call = p.call;
        e.push_back(Row(p.name, {from, to}, [call](const Args& a) -> int64_t { return call(Int(a[0]), Int(a[1])); },
                        [from, to](const Args& a, int64_t got) {
                            return a[0] == from && a[1] == to ? Want(0, got) : Refused(-1, got);
                        }));
    }
    // The decoded sound through the pitch and stretch path: a soft sound
    // handle that is no data record is refused (-1).
    e.push_back(Row("ProcessSoundThroughSoftSound", {kFresh, Soft16_, 1},
                    [](const Args& a) -> int64_t {
                        SoundLoadParams params;
                        FillSoundLoadParams(&params);
                        params.timeStretch = 1;
                        params.timeStretchRate = 1.5f;
                        const int fresh = CreateSoundHandleEntry(0, 0, nullptr);
                        const int h = a[0] == kFresh ? fresh : Int(a[0]);
                        const int r = ProcessSoundThroughSoftSound(h, &params, Int(a[1]), Int(a[2]), nullptr);
                        int64_t result = r;
                        if (r == 0) result = SoundRecord(fresh)->bufferCount;
                        DeleteSoundHandle(fresh);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        if (a[1] != Soft16_) return Refused(-1, got);
                        // The last step, the load into the sound, fails (-7)
                        // for a handle that is no sound and for a count
                        // above 10.
                        if (a[0] != kFresh || a[2] > SOUND_BUFFER_MAX) return Want(-7, got);
                        return Want(Clamp(a[2], 1, SOUND_BUFFER_MAX), got);
                    }));
    e.back().pairs = false;
    // Wave data stretched: a format of one or two channels of 8- or 16-bit
    // integers or 32-bit floats, both lengths above 0, gives the samples the
    // stretch rule gives; anything else leaves the destination as it is.
    // Lengthened and shortened, at every rate: a rate of millions of frames
    // a second searches windows far longer than the wave, and every read
    // past its end is silence.
    // Each sample type, each direction; one argument at a time.
    for (auto [name, tag, channels, bits, from, to] :
         {std::tuple{"StretchSoundWave", 1, 1, 16, 64, 96}, {"StretchSoundWave_float", 3, 2, 32, 96, 64},
          {"StretchSoundWave_bytes", 1, 2, 8, 64, 96}}) {
        e.push_back(Row(name, {tag, channels, bits, 8000, from, to},
                        [](const Args& a) -> int64_t {
                            const StretchFixture f;
                            std::vector<uint8_t> destination = f.destination;
                            StretchSoundWave(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]), f.source.data(), a[4],
                                             destination.data(), a[5]);
                            const std::vector<uint8_t> want = ModelStretch(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]),
                                                                           f.source, a[4], f.destination, a[5]);
                            if (destination == want) return destination != f.destination ? 1 : 0;
                            return -1 - (std::mismatch(destination.begin(), destination.end(), want.begin()).first -
                                         destination.begin());
                        },
                        [](const Args& a, int64_t got) {
                            // -1 - n: the model's bytes differ from byte n on.
                            const int tag = Int(a[0]), channels = Int(a[1]), bits = Int(a[2]);
                            const bool format = (tag == 1 && (bits == 8 || bits == 16)) || (tag == 3 && bits == 32);
                            return Want(format && (channels == 1 || channels == 2) && a[4] > 0 && a[5] > 0 ? 1 : 0, got);
                        },
                        true));
        // Lengths past the 128 frames the fixture holds are the caller's error.
        e.back().skip = [](const Args& a) { return a[4] > 96 || a[5] > 96 || !InIntRange(a[3]); };
        e.back().pairs = false;
    }
    // Two soft sounds made at any rate, 64 and 96 frames: the stretch between
    // them is the rule's, however far the rate (a rate the sounds cannot be
    // made at makes none).
    e.push_back(Row("StretchSoftSoundData_rate", {8000},
                    [](const Args& a) -> int64_t {
                        const StretchFixture f;
                        const int from = MakeSoftSound(1, 16, Int(a[0]), 64, 0);
                        const int to = MakeSoftSound(1, 16, Int(a[0]), 96, 0);
                        int64_t result = -1;
                        if (from != -1 && to != -1) {
                            std::memcpy(SoftSoundRecordOf(from)->wave, f.source.data(), 64 * 2);
                            std::memcpy(SoftSoundRecordOf(to)->wave, f.destination.data(), 96 * 2);
                            const int r = StretchSoftSoundData(from, to);
                            const std::vector<uint8_t> want =
                                ModelStretch(1, 1, 16, Int(a[0]), f.source, 64, f.destination, 96);
                            result = r != 0 ? -2 : std::memcmp(SoftSoundRecordOf(to)->wave, want.data(), 96 * 2) == 0 ? 0 : -3;
                        }
                        if (from != -1) DeleteSoftSound(from);
                        if (to != -1) DeleteSoftSound(to);
                        return result;
                    },
                    [](const Args& a, int64_t got) { return Refused(a[0] > 0 ? 0 : -1, got); }));
    return e;
}


// The frame a time in microseconds falls on, held to the movie's frames.
int64_t FrameOfTime(const MovieHandleData* m, int64_t microseconds) {
    const double frame = static_cast<double>(microseconds) / (1000000.0 / m->frameRate);
    const int64_t f = frame >= 2147483647.0 ? 2147483647 : frame <= -2147483648.0 ? INT32_MIN : static_cast<int64_t>(frame);
    return Clamp(f, 0, m->totalFrames - 1);
}

// The Theora movie (with its audio track) and the graph that shows it.
std::vector<Entry> MakeMovieEntries() {
    std::vector<Entry> e;
    const int64_t M = Movie_;
    MovieHandleData* m = Movie();
    for (const char* name : {"GetMovieFrameTime", "GetMovieState", "GetMovieTimeMs", "GetMovieTotalFrames",
                             "MarkMovieSurfacesLost", "GetMovieHandleRecord"}) {
        const std::string n = name;
        e.push_back(HandleRow(n, [n](int h) -> int64_t {
            if (n == "GetMovieFrameTime") return GetMovieFrameTime(h);
            if (n == "GetMovieState") return GetMovieState(h);
            if (n == "GetMovieTimeMs") return GetMovieTimeMs(h);
            if (n == "GetMovieTotalFrames") return GetMovieTotalFrames(h);
            if (n == "MarkMovieSurfacesLost") return MarkMovieSurfacesLost(h);
            return GetMovieHandleRecord(h) == nullptr ? -1 : 0;
        }));
    }
    // Any option brings a live movie up to its clock.
    e.push_back(Row("UpdateMovie", {M, 0}, [](const Args& a) -> int64_t { return UpdateMovie(Int(a[0]), Int(a[1])); },
                    [M](const Args& a, int64_t got) { return a[0] != M ? Refused(-1, got) : Want(0, got); }));
    // Any user value is stored with the callback.
    e.push_back(Row("SetMovieFrameCallback", {M, 5},
                    [](const Args& a) -> int64_t {
                        if (SetMovieFrameCallback(Int(a[0]), nullptr, Int(a[1])) != 0) return -1;
                        return Movie()->callbackUserValue;
                    },
                    [M](const Args& a, int64_t got) { return a[0] != M ? Refused(-1, got) : Want(a[1], got); }));
    // A play from stopped: type -1 keeps the stored type (1 here), 0 is 1;
    // resume-only 1 starts only a movie whose playing flag stayed set.
    e.push_back(Row("PlayMovie", {M, 1, 0},
                    [](const Args& a) -> int64_t {
                        MovieHandleData* movie = Movie();
                        PauseMovie(Movie_, 0);
                        movie->playType = 1;
                        if (PlayMovie(Int(a[0]), Int(a[1]), Int(a[2])) != 0) return -1;
                        const int64_t state = int64_t{movie->stopped} << 32 | uint32_t(movie->playType);
                        PauseMovie(Movie_, 0);
                        movie->playType = 1;
                        return state;
                    },
                    [M](const Args& a, int64_t got) {
                        if (a[0] != M) return Want(-1, got);
                        if (a[2] == 1) return Want(int64_t{1} << 32 | 1, got);
                        return Want(a[1] == -1 || a[1] == 0 ? 1 : uint32_t(a[1]), got);
                    }));
    // A pause of a playing movie: keep-play-state nonzero leaves the playing
    // flag set. The movie loops, so that however far the clock has run it
    // has not ended by itself when the pause brings it up to the clock.
    e.push_back(Row("PauseMovie", {M, 0},
                    [](const Args& a) -> int64_t {
                        MovieHandleData* movie = Movie();
                        PlayMovie(Movie_, 3, 0);
                        if (PauseMovie(Int(a[0]), Int(a[1])) != 0) {
                            PauseMovie(Movie_, 0);
                            return -1;
                        }
                        const int64_t state = movie->stopped * 10 + movie->playing;
                        PauseMovie(Movie_, 0);
                        movie->playType = 1;
                        return state;
                    },
                    [M](const Args& a, int64_t got) {
                        if (a[0] != M) return Want(-1, got);
                        return Want(a[1] != 0 ? 11 : 10, got);
                    }));
    // A seek to a time before the total time: the frame it falls on, held to
    // the first frame; at or past the total time it is refused.
    e.push_back(Row("SeekMovie", {M, 100},
                    [](const Args& a) -> int64_t {
                        if (SeekMovie(Int(a[0]), Int(a[1])) != 0) return -1;
                        return GetTheoraCurrentFrame(Movie()->decoder);
                    },
                    [M, m](const Args& a, int64_t got) {
                        if (a[0] != M || a[1] >= m->totalTime) return Refused(-1, got);
                        return Want(FrameOfTime(m, a[1] * 1000), got);
                    }));
    // The volume of the audio track, held to 0..10000.
    e.push_back(Row("SetMovieVolume", {5000, M},
                    [](const Args& a) -> int64_t {
                        if (SetMovieVolume(Int(a[0]), Int(a[1])) != 0) return -1;
                        return GetSoundChannelVolume(0, Movie()->audio);
                    },
                    [M](const Args& a, int64_t got) { return a[1] != M ? Refused(-1, got) : Want(Clamp(a[0], 0, 10000), got); }));
    // Movies opened from the sweep's image of any size up to its own, for
    // any owner, option and info-only flag.
    const int64_t size = static_cast<int64_t>(MovieBytes_.size());
    // The open settings (each of the three words at the value swept) are
    // the record's, and the decoder's for the plane graphs.
    e.push_back(Row("OpenMovieHandle", {-1, size, 0, 1, 0},
                    [](const Args& a) -> int64_t {
                        int width = -1, height = -1;
                        MovieOpenParams params{Int(a[4]), Int(a[4]), Int(a[4])};
                        const int h = OpenMovieHandle(Int(a[0]), &params, nullptr, MovieBytes_.data(), Int(a[1]), &width,
                                                      &height, Int(a[2]), Int(a[3]), nullptr);
                        if (h < 0) return -1;
                        const MovieHandleData* m = GetMovieHandleRecord(h);
                        const bool kept = m->ownerGraph == Int(a[0]) && m->rightHalfAlpha == Int(a[4]) &&
                                          m->keepAlpha == Int(a[4]) && m->noPlaneGraphs == Int(a[4]) &&
                                          m->decoder->noPlaneGraphs == Int(a[4]);
                        DestroyHandle(h);
                        return kept ? width : -2;
                    },
                    [size, m](const Args& a, int64_t got) {
                        // A size short of the file reads no whole movie.
                        if (a[1] != size) return Refused(-1, got);
                        return Want(m->width, got);
                    }));
    e.back().skip = [size](const Args& a) { return a[1] > size; };
    e.back().pairs = false;  // each open indexes the whole movie
    return e;
}

// The graph operations forward to the movie the graph shows: a handle that
// is no graph is refused, a graph without a movie answers 0.
std::vector<Entry> MakeGraphMovieEntries() {
    std::vector<Entry> e;
    const int64_t P = PlainGraph_, G = MovieGraph_;
    for (const char* name : {"GetGraphMovieTimeMs", "IsGraphMoviePlaying", "GetGraphMovieFrameInfo",
                             "GetGraphMovieFrameTime"}) {
        const std::string n = name;
        e.push_back(HandleRow(n, [n](int h) -> int64_t {
            if (n == "GetGraphMovieTimeMs") return GetGraphMovieTimeMs(h);
            if (n == "IsGraphMoviePlaying") return IsGraphMoviePlaying(h);
            if (n == "GetGraphMovieFrameInfo") return GetGraphMovieFrameInfo(h);
            return GetGraphMovieFrameTime(h);
        }));
    }
    auto graphRule = [P](const Args& a, int64_t got) { return a[0] != P ? Refused(-1, got) : Want(0, got); };
    e.push_back(Row("PlayGraphMovie", {P, 1, 0},
                    [](const Args& a) -> int64_t { return PlayGraphMovie(Int(a[0]), Int(a[1]), Int(a[2])); }, graphRule));
    e.push_back(Row("PauseGraphMovie", {P, 0}, [](const Args& a) -> int64_t { return PauseGraphMovie(Int(a[0]), Int(a[1])); },
                    graphRule));
    e.push_back(Row("SeekGraphMovie", {P, 100}, [](const Args& a) -> int64_t { return SeekGraphMovie(Int(a[0]), Int(a[1])); },
                    graphRule));
    e.push_back(Row("SetGraphMovieVolume", {5000, P},
                    [](const Args& a) -> int64_t { return SetGraphMovieVolume(Int(a[0]), Int(a[1])); },
                    [P](const Args& a, int64_t got) { return a[1] != P ? Refused(-1, got) : Want(0, got); }));
    // Through the graph that shows the movie: the movie's own rules.
    auto graphMovie = [] { return GetMovieHandleRecord(GetGraphEntry(MovieGraph_)->image->movie); };
    e.push_back(Row("SeekGraphMovie_movie", {G, 100},
                    [graphMovie](const Args& a) -> int64_t {
                        if (SeekGraphMovie(Int(a[0]), Int(a[1])) != 0) return -1;
                        return GetTheoraCurrentFrame(graphMovie()->decoder);
                    },
                    [G, graphMovie](const Args& a, int64_t got) {
                        const MovieHandleData* m = graphMovie();
                        if (a[0] != G || a[1] >= m->totalTime) return Refused(-1, got);
                        return Want(FrameOfTime(m, a[1] * 1000), got);
                    }));
    e.push_back(Row("SetGraphMovieVolume_movie", {5000, G},
                    [graphMovie](const Args& a) -> int64_t {
                        if (SetGraphMovieVolume(Int(a[0]), Int(a[1])) != 0) return -1;
                        return GetSoundChannelVolume(0, graphMovie()->audio);
                    },
                    [G](const Args& a, int64_t got) { return a[1] != G ? Refused(-1, got) : Want(Clamp(a[0], 0, 10000), got); }));
    e.push_back(Row("PlayGraphMovie_movie", {G, 1, 0},
                    [graphMovie](const Args& a) -> int64_t {
                        MovieHandleData* m = graphMovie();
                        if (PlayGraphMovie(Int(a[0]), Int(a[1]), Int(a[2])) != 0) return -1;
                        const int64_t state = int64_t{m->stopped} << 32 | uint32_t(m->playType);
                        PauseGraphMovie(MovieGraph_, 0);
                        m->playType = 1;
                        return state;
                    },
                    [G](const Args& a, int64_t got) {
                        if (a[0] != G) return Refused(-1, got);
                        if (a[2] == 1) return Want(int64_t{1} << 32 | 1, got);
                        return Want(a[1] == -1 || a[1] == 0 ? 1 : uint32_t(a[1]), got);
                    }));
    e.push_back(Row("PauseGraphMovie_movie", {G, 0},
                    [graphMovie](const Args& a) -> int64_t {
                        MovieHandleData* m = graphMovie();
                        // Looping: the movie has not ended by itself at the pause.
                        PlayGraphMovie(MovieGraph_, 3, 0);
                        const int r = PauseGraphMovie(Int(a[0]), Int(a[1]));
                        const int64_t state = m->stopped * 10 + m->playing;
                        PauseGraphMovie(MovieGraph_, 0);
                        m->playType = 1;
                        return r != 0 ? -1 : state;
                    },
                    [G](const Args& a, int64_t got) {
                        if (a[0] != G) return Want(-1, got);
                        return Want(a[1] != 0 ? 11 : 10, got);
                    }));
    // The frame callback of movie graphs: a graph that is no graph takes
    // nothing, and the call answers 0.
    e.push_back(Row("RefreshMovieGraphImage", {G},
                    [](const Args& a) -> int64_t { return RefreshMovieGraphImage(Movie(), Int(a[0])); },
                    [](const Args&, int64_t got) { return Refused(0, got); }));
    // A movie loaded into a graph handle: a handle that is no graph takes no
    // image (the movie opened for it goes again), and an image size past
    // 2 GiB is no movie this decoder reads.
    const int64_t size = static_cast<int64_t>(MovieBytes_.size());
    e.push_back(Row("LoadMovieIntoGraph", {1, size, 0, 0},
                    [](const Args& a) -> int64_t {
                        GraphLoadParams params{};
                        return LoadMovieIntoGraph(&params, Int(a[0]), nullptr, MovieBytes_.data(), static_cast<size_t>(a[1]),
                                                  Int(a[2]), Int(a[3]), nullptr);
                    },
                    [](const Args&, int64_t got) { return Refused(-1, got); }, true));
    // Sizes below the image's own are a shorter file; past it up to 2 GiB
    // the caller's error. Each open indexes the whole movie: one argument at
    // a time.
    e.back().skip = [size](const Args& a) {
        const uint64_t bytes = static_cast<uint64_t>(a[1]);
        return a[0] > INT32_MAX || a[0] < INT32_MIN || a[2] > INT32_MAX || a[2] < INT32_MIN || a[3] > INT32_MAX ||
               a[3] < INT32_MIN || (bytes > uint64_t(size) && bytes <= 0x7FFFFFFF);
    };
    e.back().pairs = false;
    // A fresh graph handle takes the movie with any texture flag and player
    // option; only the image's own size is a whole movie.
    e.push_back(Row("LoadMovieIntoGraph_fresh", {size, 0, 0},
                    [](const Args& a) -> int64_t {
                        GraphLoadParams params;
                        InitGraphLoadParams(&params);
                        const int graph = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                        const int r = LoadMovieIntoGraph(&params, graph, nullptr, MovieBytes_.data(), static_cast<size_t>(a[0]),
                                                         Int(a[1]), Int(a[2]), nullptr);
                        int64_t result = r;
                        if (r == 0) {
                            const MovieHandleData* m = GetMovieHandleRecord(GetGraphEntry(graph)->image->movie);
                            result = m != nullptr && m->callbackUserValue == graph ? GetGraphEntry(graph)->width : -2;
                        }
                        DeleteGraphHandle(graph);
                        return result;
                    },
                    [size](const Args& a, int64_t got) { return Refused(a[0] == size ? Movie()->width : -1, got); }, true));
    e.back().skip = [size](const Args& a) {
        const uint64_t bytes = static_cast<uint64_t>(a[0]);
        return a[1] > INT32_MAX || a[1] < INT32_MIN || a[2] > INT32_MAX || a[2] < INT32_MIN ||
               (bytes > uint64_t(size) && bytes <= 0x7FFFFFFF);
    };
    e.back().pairs = false;
    return e;
}

// Whether the table of a Theora decoder's frame stock fits a block of the
// library's heap, which gives none of 4 GiB or more.
bool StockFits(int64_t stock) {
    return static_cast<__int128>(std::max<int64_t>(stock, 1)) * sizeof(TheoraStockFrame) < (int64_t{1} << 32);
}

// The Theora decoder of the live movie: seeks and advances held to its
// frames.
std::vector<Entry> MakeTheoraEntries() {
    std::vector<Entry> e;
    MovieHandleData* m = Movie();
    const int64_t frames = m->totalFrames;
    e.push_back(Row("Theora_SeekTime", {100000},
                    [](const Args& a) -> int64_t {
                        Theora_SeekTime(Movie()->decoder, a[0]);
                        return GetTheoraCurrentFrame(Movie()->decoder);
                    },
                    [m](const Args& a, int64_t got) { return Want(FrameOfTime(m, a[0]), got); }, true));
    e.push_back(Row("SeekTheoraFrame", {3},
                    [](const Args& a) -> int64_t {
                        SeekTheoraFrame(Movie()->decoder, Int(a[0]));
                        return GetTheoraCurrentFrame(Movie()->decoder);
                    },
                    [frames](const Args& a, int64_t got) { return Want(Clamp(a[0], 0, frames - 1), got); }));
    // From frame 0: a count of 0 or less moves nothing; a count of a whole
    // movie or more wraps.
    e.push_back(Row("AdvanceTheoraFrames", {3},
                    [](const Args& a) -> int64_t {
                        SeekTheoraFrame(Movie()->decoder, 0);
                        AdvanceTheoraFrames(Movie()->decoder, Int(a[0]));
                        return GetTheoraCurrentFrame(Movie()->decoder);
                    },
                    [frames](const Args& a, int64_t got) { return Want(a[0] <= 0 ? 0 : a[0] % frames, got); }));
    // The forms of a frame not made yet: 1 when one is asked for.
    e.push_back(Row("DecodeTheoraFrameImage", {1, 0, 0},
                    [](const Args& a) -> int64_t {
                        TheoraDecoder* d = Movie()->decoder;
                        SeekTheoraFrame(d, 0);
                        AdvanceTheoraFrames(d, 1);
                        return DecodeTheoraFrameImage(d, Int(a[0]), Int(a[1]), Int(a[2]), nullptr);
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] != 0 || a[1] != 0 ? 1 : 0, got); }));
    // No YUV surface is made by this system, asked for at once or later.
    e.push_back(Row("CreateTheoraYuvSurface", {0},
                    [](const Args& a) -> int64_t {
                        CreateTheoraYuvSurface(Movie()->decoder, Int(a[0]));
                        return GetTheoraYuvSurface(Movie()->decoder) == nullptr ? 0 : 1;
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    // The open of the sweep's movie with any stock size and plane-graph flag.
    e.push_back(Row("Theora_OpenMovie", {20, 0},
                    [](const Args& a) -> int64_t {
                        MemoryStreamRecord* memory = CreateMemoryStream(MovieBytes_.data(), static_cast<int64_t>(MovieBytes_.size()));
                        TheoraDecoder* d = Theora_OpenMovie(GetMemoryStreamFunctions(), reinterpret_cast<uintptr_t>(memory),
                                                            Int(a[0]), Int(a[1]), nullptr);
                        int64_t result = -1;
                        if (d != nullptr) {
                            TheoraMovieInfo info{};
                            Theora_GetMovieInfo(d, &info);
                            result = info.totalFrames;
                            CloseTheoraMovie(d);
                        }
                        GetMemoryStreamFunctions()->Close(reinterpret_cast<uintptr_t>(memory));
                        return result;
                    },
                    // A stock of fewer than one frame is held at one; one whose
                    // table passes 4 GiB gets no block and opens nothing.
                    [frames](const Args& a, int64_t got) { return Want(StockFits(a[0]) ? frames : -1, got); }));
    e.back().pairs = false;  // each open indexes the whole movie
    // A stock of millions of frames that the heap can give tests the
    // allocator, not the range.
    e.back().skip = [](const Args& a) { return a[0] > 1000 && StockFits(a[0]); };
    return e;
}

// The library's heap gives no block of 4 GiB or more: an allocation of that
// size fails at once. Blocks of millions of bytes below it are made and
// zeroed, which tests the allocator's speed, not the range: rows leave those
// sizes out where another call brings the same argument to the same end at
// once.
constexpr int64_t kNoBlock = int64_t{1} << 32;
bool HeapGives(__int128 bytes) { return bytes < kNoBlock; }
bool SlowBlock(__int128 bytes) { return bytes > (int64_t{1} << 24) && bytes < kNoBlock; }
// The bytes of a sample block of `size` bytes, with the second area or not.
__int128 WaveBlockBytes(int64_t size, bool second) {
    return second ? 3 * static_cast<__int128>(size) + 64 : static_cast<__int128>(size) + 32;
}

// The sound-buffer layer under own mixing: a live buffer of 4410 mono 16-bit
// samples (and one made with 3D), set up fresh for each call.
const SoundWaveFormat kFormat{1, 1, 44100, 88200, 2, 16, 0};

// The sweep's buffer format with one field at each end of its type.
std::vector<std::pair<std::string, SoundWaveFormat>> FormatCases() {
    std::vector<std::pair<std::string, SoundWaveFormat>> cases;
#define FORMAT_FIELD(field, type)                                         \
    for (type v : TypeEnds<type>()) {                                     \
        SoundWaveFormat f = kFormat;                                      \
        f.field = v;                                                      \
        cases.emplace_back(std::string(#field "=") + std::to_string(v), f); \
    }
    FORMAT_FIELD(formatTag, uint16_t)
    FORMAT_FIELD(channels, uint16_t)
    FORMAT_FIELD(samplesPerSec, uint32_t)
    FORMAT_FIELD(avgBytesPerSec, uint32_t)
    FORMAT_FIELD(blockAlign, uint16_t)
    FORMAT_FIELD(bitsPerSample, uint16_t)
    FORMAT_FIELD(extraSize, uint16_t)
#undef FORMAT_FIELD
    return cases;
}
std::string Show(const SoundWaveFormat& f) {
    return "{" + std::to_string(f.formatTag) + ", " + std::to_string(f.channels) + " ch, " +
           std::to_string(f.samplesPerSec) + " Hz, " + std::to_string(f.avgBytesPerSec) + " B/s, block " +
           std::to_string(f.blockAlign) + ", " + std::to_string(f.bitsPerSample) + " bits, extra " +
           std::to_string(f.extraSize) + "}";
}

struct LiveBuffer {
    explicit LiveBuffer(int32_t is3D = 0) {
        std::memset(&buffer, 0, sizeof buffer);
        made = SoundBufferInitialize(&buffer, static_cast<int32_t>(kSamples * 2), &kFormat, nullptr, 1, 0, is3D);
    }
    ~LiveBuffer() {
        if (buffer.valid) SoundBufferTerminate(&buffer);
    }
    SoundBufferData buffer;
    int made = -1;
};

std::vector<Entry> MakeBufferEntries() {
    std::vector<Entry> e;
    const int64_t total = kSamples * 2;
    // A size of bytes of samples, below 0 refused; the flags are stored. A
    // buffer of hundreds of megabytes tests the allocator, not the range (the
    // voice output's buffer takes the size past 2 GiB at once).
    e.push_back(Row("SoundBufferInitialize", {total, 1, 0, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        if (SoundBufferInitialize(&b, Int(a[0]), &kFormat, nullptr, Int(a[1]), Int(a[2]), Int(a[3])) != 0)
                            return -1;
                        const int64_t result = b.createFlagA == Int(a[1]) && b.createFlagB == Int(a[2]) &&
                                                       b.is3D == Int(a[3])
                                                   ? b.lengthSamples
                                                   : -2;
                        SoundBufferTerminate(&b);
                        return result;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] < 0 ? -1 : a[0] / 2, got); }));
    e.back().skip = [](const Args& a) { return SlowBlock(WaveBlockBytes(a[0], false)); };
    e.push_back(Row("DuplicateSoundBuffer", {0},
                    [](const Args& a) -> int64_t {
                        LiveBuffer source;
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        if (DuplicateSoundBuffer(&b, &source.buffer, Int(a[0])) != 0) return -1;
                        const int64_t result = b.waveData == source.buffer.waveData && b.is3D == Int(a[0]) ? b.lengthSamples : -2;
                        SoundBufferTerminate(&b);
                        return result;
                    },
                    [](const Args&, int64_t got) { return Want(kSamples, got); }));
    // Channels 0..7 read their volume; past 7 the volume reads -1; below 0
    // is refused.
    e.push_back(Row("SoundBufferGetVolume", {3},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        SoundBufferSetVolumeAll(&b.buffer, -500);
                        int32_t volume = 12345;
                        if (SoundBufferGetVolume(&b.buffer, Int(a[0]), &volume) != 0) return -1;
                        return int64_t{volume} + 20000;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] < 0 ? -1 : a[0] > 7 ? 19999 : 19500, got); }));
    for (int32_t is3D : {0, 1}) {
        const std::string k = is3D ? "_3d" : "";
        e.push_back(Row("SoundBufferSetVolume" + k, {2, -300},
                        [is3D](const Args& a) -> int64_t {
                            LiveBuffer b(is3D);
                            if (SoundBufferSetVolume(&b.buffer, Int(a[0]), Int(a[1])) != 0) return -1;
                            int32_t volume = 0;
                            SoundBufferGetVolume(&b.buffer, Int(a[0]), &volume);
                            return volume;
                        },
                        [](const Args& a, int64_t got) { return Want(a[0] < 0 || a[0] > 7 ? -1 : a[1], got); }));
        e.push_back(Row("SoundBufferSetVolumeAll" + k, {-300},
                        [is3D](const Args& a) -> int64_t {
                            LiveBuffer b(is3D);
                            if (SoundBufferSetVolumeAll(&b.buffer, Int(a[0])) != 0) return -1;
                            int32_t volume = 0;
                            SoundBufferGetVolume(&b.buffer, 7, &volume);
                            return volume;
                        },
                        [](const Args& a, int64_t got) { return Want(a[0], got); }));
        e.push_back(Row("SoundBufferSetPan" + k, {300},
                        [is3D](const Args& a) -> int64_t {
                            LiveBuffer b(is3D);
                            if (SoundBufferSetPan(&b.buffer, Int(a[0])) != 0) return -1;
                            int32_t pan = 0;
                            SoundBufferGetPan(&b.buffer, &pan);
                            return pan;
                        },
                        [](const Args& a, int64_t got) { return Want(Clamp(a[0], -10000, 10000), got); }));
    }
    // A position inside the samples; at or past their end, or below 0,
    // refused with the position kept.
    e.push_back(Row("SoundBufferSetCurrentPosition", {100},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        SoundBufferSetCurrentPosition(&b.buffer, 40);
                        const int r = SoundBufferSetCurrentPosition(&b.buffer, Int(a[0]));
                        int32_t play = -1;
                        SoundBufferGetCurrentPosition(&b.buffer, &play, nullptr);
                        return r != 0 ? (play == 40 ? -1 : -2) : play;
                    },
                    [](const Args& a, int64_t got) {
                        return Want(a[0] < 0 || a[0] >= total ? -1 : a[0] / 2 * 2, got);
                    }));
    // 0 (and below) plays at the buffer's own rate.
    e.push_back(Row("SoundBufferSetFrequency", {22050},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        if (SoundBufferSetFrequency(&b.buffer, Int(a[0])) != 0) return -1;
                        int32_t hz = 0;
                        SoundBufferGetFrequency(&b.buffer, &hz);
                        return hz;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] > 0 ? a[0] : kRate, got); }));
    // The lock of a range of the samples: past the end it wraps to the
    // start with the rest in whole samples, never more than the buffer.
    e.push_back(Row("SoundBufferLock", {100, 200},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        void* r1 = nullptr;
                        void* r2 = reinterpret_cast<void*>(1);
                        int32_t l1 = -1, l2 = -1;
                        if (SoundBufferLock(&b.buffer, Int(a[0]), Int(a[1]), &r1, &l1, &r2, &l2) != 0) return -1;
                        const uint8_t* data = b.buffer.waveData->data;
                        if (r1 != data + a[0] || (l2 > 0 && r2 != data) || (l2 == 0 && r2 != nullptr)) return -2;
                        return int64_t{l1} * 100000 + l2;
                    },
                    [total](const Args& a, int64_t got) {
                        if (a[0] < 0 || a[1] < 0 || a[0] > total) return Want(-1, got);
                        if (a[0] / 2 + a[1] / 2 > kSamples) {
                            const int64_t first = total - a[0];
                            return Want(first * 100000 + std::min((a[1] - first) / 2 * 2, total), got);
                        }
                        return Want(a[1] * 100000, got);
                    }));
    // Any lengths: under own mixing there is nothing to hand back.
    e.push_back(Row("SoundBufferUnlock", {100, 0},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        return SoundBufferUnlock(&b.buffer, b.buffer.waveData->data, Int(a[0]), nullptr, Int(a[1]));
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    e.push_back(Row("SoundBufferPlay", {1},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        if (SoundBufferPlay(&b.buffer, Int(a[0])) != 0) return -1;
                        const int64_t result = b.buffer.loop == Int(a[0]) ? SoundBufferCheckPlay(&b.buffer) : -2;
                        SoundBufferStop(&b.buffer, 0);
                        return result;
                    },
                    [](const Args&, int64_t got) { return Want(1, got); }));
    e.push_back(Row("SoundBufferStop", {0},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        SoundBufferPlay(&b.buffer, 0);
                        if (SoundBufferStop(&b.buffer, Int(a[0])) != 0) return -1;
                        return SoundBufferCheckPlay(&b.buffer);
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    // A buffer made with 3D takes its parameters with any force flag; one
    // without 3D has none.
    e.push_back(Row("SoundBufferRefresh3DParams", {1},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b(1);
                        if (SoundBufferRefresh3DParams(&b.buffer, Int(a[0])) != 0) return -1;
                        return b.buffer.params3DDirty;
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    e.push_back(Row("SoundBufferRefresh3DParams_flat", {1},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b(0);
                        return SoundBufferRefresh3DParams(&b.buffer, Int(a[0]));
                    },
                    [](const Args&, int64_t got) { return Want(-1, got); }));
    // The three beep buffers, 0..2.
    e.push_back(Row("FillBeepBuffer", {1}, [](const Args& a) -> int64_t { return FillBeepBuffer(Int(a[0])); },
                    [](const Args& a, int64_t got) { return Want(a[0] >= 0 && a[0] <= 2 ? 0 : -1, got); }));
    // The mixer's work buffer of 8 bytes a frame: any count below 0 makes an
    // empty one; one of 4 GiB or more gets none, the float flag stored.
    // Counts of millions of frames below that test the allocator.
    e.push_back(Row("SetupMixWorkBuffer", {0, 256},
                    [](const Args& a) -> int64_t {
                        const int32_t wasFloat = SoundOutput.workFloat, wasCapacity = SoundOutput.workCapacity;
                        int64_t result = -1;
                        // The mixer may be summing on the output's thread.
                        EnterLock(&SoundOutput.mixerLock, __FILE__, __LINE__);
                        const int r = SetupMixWorkBuffer(Int(a[0]), Int(a[1]));
                        if (SoundOutput.workFloat != Int(a[0]))
                            result = -2;
                        else if (r == 0)
                            result = SoundOutput.workBuffer != nullptr ? SoundOutput.workCapacity : -2;
                        else
                            result = SoundOutput.workBuffer == nullptr && SoundOutput.workCapacity == 0 ? -1 : -3;
                        SetupMixWorkBuffer(wasFloat, wasCapacity);
                        LeaveLock(&SoundOutput.mixerLock);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        const int64_t frames = std::max<int64_t>(a[1], 0);
                        return Want(HeapGives(frames * 8) ? frames : -1, got);
                    }));
    e.back().skip = [](const Args& a) { return SlowBlock(std::max<int64_t>(a[1], 0) * __int128{8}); };
    // The sample blocks: a size below 0 is refused.
    e.push_back(Row("AllocWaveData", {64, 0},
                    [](const Args& a) -> int64_t {
                        WaveDataBlock* block = AllocWaveData(Int(a[0]), Int(a[1]));
                        if (block == nullptr) return -1;
                        const int64_t result = block->size * 10 + (block->data2 != nullptr);
                        ReleaseWaveData(block);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        if (a[0] < 0 || !HeapGives(WaveBlockBytes(a[0], a[1] != 0))) return Want(-1, got);
                        return Want(a[0] * 10 + (a[1] != 0), got);
                    }));
    e.back().skip = [](const Args& a) { return SlowBlock(WaveBlockBytes(a[0], a[1] != 0)); };
    return e;
}

// The voice output and DirectSound do not start here: their halves of the
// buffer operations meet a buffer without a voice or a platform buffer and
// refuse it, whatever the numbers (XAudio2's unlock keeps its own copy of
// the samples in step, bounded by the block).
std::vector<Entry> MakeOutputEntries() {
    std::vector<Entry> e;
    auto flat = [](const char* name, Args normal, std::function<int64_t(SoundBufferData*, const Args&)> call,
                   int64_t refusal) {
        return Row(name, std::move(normal),
                   [call](const Args& a) -> int64_t {
                       LiveBuffer b;
                       return call(&b.buffer, a);
                   },
                   [refusal](const Args&, int64_t got) { return Want(refusal, got); });
    };
    e.push_back(flat("PlatformBufferLock", {0, 100},
                     [](SoundBufferData* b, const Args& a) -> int64_t {
                         void* p1 = nullptr;
                         int32_t n1 = 0;
                         return PlatformBufferLock(b, Int(a[0]), Int(a[1]), &p1, &n1, nullptr, nullptr);
                     },
                     -1));
    e.push_back(flat("PlatformBufferUnlock", {100, 0},
                     [](SoundBufferData* b, const Args& a) -> int64_t {
                         return PlatformBufferUnlock(b, b->waveData->data, Int(a[0]), nullptr, Int(a[1]));
                     },
                     -1));
    e.push_back(flat("PlatformBufferPlay", {1},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return PlatformBufferPlay(b, Int(a[0])); }, -1));
    e.push_back(flat("PlatformBufferStop", {1},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return PlatformBufferStop(b, Int(a[0])); }, -1));
    e.push_back(flat("PlatformBufferSetPosition", {100},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return PlatformBufferSetPosition(b, Int(a[0])); },
                     -1));
    e.push_back(flat("PlatformBufferSetFrequency", {22050},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return PlatformBufferSetFrequency(b, Int(a[0])); },
                     -1));
    e.push_back(Row("PlatformBufferCreate", {100, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        return PlatformBufferCreate(&b, Int(a[0]), &kFormat, nullptr, Int(a[1]));
                    },
                    [](const Args&, int64_t got) { return Want(-1, got); }));
    e.push_back(Row("XAudio2BufferCreate", {100, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        return XAudio2BufferCreate(&b, Int(a[0]), &kFormat, nullptr, Int(a[1]));
                    },
                    [](const Args&, int64_t got) { return Want(-1, got); }));
    e.push_back(flat("XAudio2BufferStop", {1},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return XAudio2BufferStop(b, Int(a[0])); }, -1));
    e.push_back(flat("XAudio2BufferSetPosition", {100},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return XAudio2BufferSetPosition(b, Int(a[0])); },
                     -1));
    e.push_back(flat("XAudio2BufferSetFrequency", {22050},
                     [](SoundBufferData* b, const Args& a) -> int64_t { return XAudio2BufferSetFrequency(b, Int(a[0])); },
                     -1));
    // Without a voice the feed submits nothing: the buffer's place stands.
    e.push_back(flat("XAudio2FeedVoice", {4096},
                     [](SoundBufferData* b, const Args& a) -> int64_t {
                         XAudio2FeedVoice(b, static_cast<uint32_t>(a[0]));
                         return b->playStartPos;
                     },
                     0));
    // The copy of the samples in the voice's doubled area: any length is
    // bounded by the block (lengths past the region are the caller's).
    e.push_back(Row("XAudio2BufferUnlock", {64, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        b.bufferFormat = kFormat;
                        b.waveData = AllocWaveData(256, 1);
                        for (int i = 0; i < 256; ++i) b.waveData->data[i] = static_cast<uint8_t>(i | 1);
                        const int r = XAudio2BufferUnlock(&b, b.waveData->data, Int(a[0]), b.waveData->data + 128, Int(a[1]));
                        // The doubled samples written: each 16-bit sample twice.
                        int64_t copied = 0;
                        for (int i = 0; i < 128; ++i)
                            copied += b.waveData->data2[i * 4] != 0 && b.waveData->data2[i * 4 + 2] == b.waveData->data2[i * 4];
                        ReleaseWaveData(b.waveData);
                        return r != 0 ? -1 : copied;
                    },
                    [](const Args& a, int64_t got) {
                        // Samples 0..63 from the first region, 64..127 from the
                        // second, each held to the block's 128 samples.
                        const int64_t first = Clamp(a[0] / 2, 0, 128);
                        const int64_t second = Clamp(a[1] / 2, 0, 64);
                        const int64_t covered = std::max(first, second > 0 ? 64 + second : int64_t{0}) -
                                                (first < 64 && second > 0 ? 64 - first : 0);
                        return Want(covered, got);
                    }));
    // The 30 reverb presets; an index outside them leaves the record as it
    // is. The voice output is not in use: no preset is handed out.
    using Convert = void (*)(int, XAudio2ReverbParameters*);
    for (auto [name, convert] : {std::pair<const char*, Convert>{"ConvertReverbPreset28", ConvertReverbPreset28},
                                 {"ConvertReverbPreset27", ConvertReverbPreset27}}) {
        const Convert call = convert;
        e.push_back(Row(name, {5},
                        [call](const Args& a) -> int64_t {
                            XAudio2ReverbParameters p;
                            std::memset(&p, 0x7B, sizeof p);
                            call(Int(a[0]), &p);
                            return p.ReflectionsDelay == 0x7B7B7B7Bu ? 0 : 1;
                        },
                        [](const Args& a, int64_t got) { return Want(a[0] >= 0 && a[0] < 30 ? 1 : 0, got); }));
    }
    e.push_back(Row("GetReverbPreset", {5},
                    [](const Args& a) -> int64_t {
                        uint8_t record[52];
                        return GetReverbPreset(record, Int(a[0]));
                    },
                    [](const Args&, int64_t got) { return Want(-1, got); }));
    // The filter graph's memory stream over the sweep's WAVE: any length
    // and arrival rate is its size; a place is taken inside 0..the length.
    e.push_back(Row("CreateMemStream", {1000, 0, -1},
                    [](const Args& a) -> int64_t {
                        D_CMemStream* stream =
                            CreateMemStream(Wave_.data(), a[0], Int(a[1]), static_cast<Platform::DWORD>(a[2]));
                        if (stream == nullptr) return -1;
                        int64_t result = stream->Size(nullptr);
                        if (stream->SetPointer(1) != (a[0] >= 1 ? Platform::S_OK : Platform::S_FALSE)) result = -2;
                        delete stream;
                        return result;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0], got); }, true));
    e.back().skip = [](const Args& a) { return a[1] > INT32_MAX || a[1] < INT32_MIN || a[2] > UINT32_MAX || a[2] < INT32_MIN; };
    // The source reader's byte stream: any length is the stream's.
    e.push_back(Row("CreateSoundConvertMFByteStream", {1000},
                    [](const Args& a) -> int64_t {
                        MemoryStreamRecord* memory = CreateMemoryStream(Wave_.data(), static_cast<int64_t>(Wave_.size()));
                        D_SoundConvertMFByteStream* stream = CreateSoundConvertMFByteStream(
                            GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory), a[0]);
                        int64_t result = -1;
                        if (stream != nullptr) {
                            Platform::ULONGLONG length = 0;
                            stream->GetLength(&length);
                            result = static_cast<int64_t>(length);
                            stream->Release();
                        }
                        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
                        return result;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0], got); }, true));
    // The driver's sample types by number.
    e.push_back(Row("FindAsioSampleType", {18},
                    [](const Args& a) -> int64_t {
                        const AsioSampleType* t = FindAsioSampleType(Int(a[0]));
                        return t == nullptr ? -1 : t->type;
                    },
                    [](const Args& a, int64_t got) {
                        static const std::vector<int64_t> known = {0,  1,  2,  3,  4,  8,  9,  10, 11, 16, 17,
                                                                   18, 19, 20, 24, 25, 26, 27, 32, 33, 40};
                        return Want(std::find(known.begin(), known.end(), a[0]) != known.end() ? a[0] : -1, got);
                    }));
    // The half-buffer switch over two halves of 64 frames a channel: halves
    // 0 and 1 are mixed (the mixer counts their frames), any other index
    // names none and nothing is written.
    e.push_back(Row("AsioBufferSwitch", {0, 0},
                    [](const Args& a) -> int64_t {
                        SoundOutputState& o = SoundOutput;
                        std::vector<uint8_t> halves(4 * 256, 0xAB);
                        const int32_t wasSize = o.asioBufferSize, wasContainer = o.containerBits;
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < 2; ++i) o.asioBuffers[c][i] = halves.data() + (c * 2 + i) * 256;
                        o.asioBufferSize = 64;
                        o.containerBits = 32;
                        const int64_t before = o.mixedFrames;
                        AsioBufferSwitch(static_cast<long>(a[0]), static_cast<long>(a[1]));
                        const int64_t mixed = o.mixedFrames - before;
                        for (auto& channel : o.asioBuffers) channel[0] = channel[1] = nullptr;
                        o.asioBufferSize = wasSize;
                        o.containerBits = wasContainer;
                        // The other half of each channel is untouched.
                        const size_t other = a[0] == 0 ? 256 : 0;
                        for (size_t c = 0; c < 2; ++c)
                            for (size_t b = 0; b < 256; ++b)
                                if (halves[c * 512 + other + b] != 0xAB) return -2;
                        return mixed;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] == 0 || a[0] == 1 ? 64 : 0, got); }, true));
    return e;
}

// The media framework's player, on a short MPEG-4 movie opened by path.
int WinMovie_ = -1;
std::string WinMoviePath_;
MovieHandleData* WinMovie() { return GetMovieHandleRecord(WinMovie_); }

// The five plane layouts of a decoder's planar buffer, roomiest first: the
// first whose planes fit the length.
int64_t PlaneLayout(int64_t w, int64_t h, int64_t length) {
    if (w < 0 || h < 0) return -1;
    static constexpr int64_t steps[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
    auto up = [](int64_t v, int64_t m) { return (v + m - 1) / m * m; };
    for (int i = 0; i < 5; ++i) {
        const int64_t y = up(w, steps[i][0]) * up(h, steps[i][1]);
        const int64_t c = up((w + 1) / 2, steps[i][2]) * up((h + 1) / 2, steps[i][3]);
        if (y + 2 * c <= length) return i + 1;
    }
    return -1;
}

std::vector<Entry> MakeMediaPlayerEntries() {
    std::vector<Entry> e;
    MovieHandleData* m = WinMovie();
    const int64_t frames = m->mfFrameCount;
    // Any option and info-only flag open the file.
    // The open settings are the movie handle's, copied into the record
    // before the player opens: the player's own open reads none of them.
    e.push_back(Row("OpenMovieWindows", {0, 0, 0},
                    [](const Args& a) -> int64_t {
                        const int h = CreateHandle(HANDLEKIND_MOVIE, 0, -1);
                        auto* record = reinterpret_cast<MovieHandleData*>(LookupHandle(h));
                        record->audio = record->mfAudio = -1;
                        const std::u16string path(WinMoviePath_.begin(), WinMoviePath_.end());
                        int width = -1, height = -1;
                        MovieOpenParams params{Int(a[2]), Int(a[2]), Int(a[2])};
                        const int r = OpenMovieWindows(record, &params, path.c_str(), &width, &height, Int(a[0]), Int(a[1]),
                                                       nullptr);
                        DestroyHandle(h);
                        return r != 0 ? -1 : width;
                    },
                    [m](const Args&, int64_t got) { return Want(m->frameImage.Width, got); }));
    e.back().pairs = false;  // each open reads the file
    e.push_back(Row("UpdateMovieFrame", {0}, [](const Args& a) -> int64_t { return UpdateMovieFrame(WinMovie(), Int(a[0])); },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    e.push_back(Row("PlayMovieWindows", {1, 0},
                    [](const Args& a) -> int64_t {
                        const int r = PlayMovieWindows(WinMovie(), Int(a[0]), Int(a[1]));
                        PauseMovieWindows(WinMovie(), 0);
                        return r;
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    e.push_back(Row("PauseMovieWindows", {0}, [](const Args& a) -> int64_t { return PauseMovieWindows(WinMovie(), Int(a[0])); },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    // A time before the end: the frame it falls on; at or past the last
    // frame's time refused, and so is a time before the start (the reader
    // takes no position there), the target kept.
    e.push_back(Row("SeekMovieWindows", {100},
                    [](const Args& a) -> int64_t {
                        SeekMediaFoundationFrame(WinMovie(), 1);
                        if (SeekMovieWindows(WinMovie(), Int(a[0])) != 0) return WinMovie()->targetFrame == 1 ? -1 : -2;
                        return WinMovie()->targetFrame;
                    },
                    [m, frames](const Args& a, int64_t got) {
                        const double fps = static_cast<double>(m->rateNumerator) / m->rateDenominator;
                        const int64_t frame = static_cast<int64_t>(a[0] / 1000.0 * fps);
                        return Want(a[0] < 0 || frame >= frames ? -1 : frame, got);
                    }));
    e.push_back(Row("SeekMediaFoundationFrame", {2},
                    [](const Args& a) -> int64_t {
                        SeekMediaFoundationFrame(WinMovie(), 1);
                        if (SeekMediaFoundationFrame(WinMovie(), Int(a[0])) != 0) return WinMovie()->targetFrame == 1 ? -1 : -2;
                        return WinMovie()->targetFrame;
                    },
                    [frames](const Args& a, int64_t got) { return Want(a[0] < 0 || a[0] >= frames ? -1 : a[0], got); }));
    // From frame 1: a count of 0 or less moves nothing; any other moves the
    // target on, held in the int range.
    e.push_back(Row("AdvanceMediaFoundationFrames", {1},
                    [](const Args& a) -> int64_t {
                        SeekMediaFoundationFrame(WinMovie(), 1);
                        if (AdvanceMediaFoundationFrames(WinMovie(), Int(a[0])) != 0) return -1;
                        const int64_t target = WinMovie()->targetFrame;
                        SeekMediaFoundationFrame(WinMovie(), 0);
                        return target;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] <= 0 ? 1 : std::min<int64_t>(1 + a[0], INT32_MAX), got); }));
    // Nothing asked for, or the asked forms current: 0 at once; else the
    // frames up to the target are read.
    e.push_back(Row("ReadMediaFoundationFrame", {1, 0},
                    [](const Args& a) -> int64_t {
                        SeekMediaFoundationFrame(WinMovie(), 0);
                        return ReadMediaFoundationFrame(WinMovie(), Int(a[0]), Int(a[1]), nullptr);
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    // The track's volume held to 0..10000.
    e.push_back(Row("SetMovieVolumeWindows", {5000},
                    [](const Args& a) -> int64_t {
                        if (SetMovieVolumeWindows(WinMovie(), Int(a[0])) != 0) return -1;
                        return WinMovie()->mfAudio == -1 ? -2 : GetSoundChannelVolume(0, WinMovie()->mfAudio);
                    },
                    [](const Args& a, int64_t got) { return Want(Clamp(a[0], 0, 10000), got); }));
    e.push_back(Row("FindMediaFoundationPlaneLayout", {64, 48, 64 * 48 * 3 / 2},
                    [](const Args& a) -> int64_t {
                        MediaFoundationPlaneLayout layout{};
                        if (!FindMediaFoundationPlaneLayout(Int(a[0]), Int(a[1]), static_cast<uint32_t>(a[2]), &layout))
                            return -1;
                        return layout.number;
                    },
                    [](const Args& a, int64_t got) { return Want(PlaneLayout(a[0], a[1], uint32_t(a[2])), got); }));
    return e;
}

// The voice output on a stand-in interface that keeps what the buffers hand
// it: the voices' pieces, frequency ratios and play state.
class SweepVoice final : public Platform::IXAudio2SourceVoice, public Platform::IXAudio2SubmixVoice {
public:
    Platform::HRESULT EnableEffect(Platform::UINT, Platform::UINT) override { return effectOn = true, Platform::S_OK; }
    Platform::HRESULT DisableEffect(Platform::UINT, Platform::UINT) override { return effectOn = false, Platform::S_OK; }
    Platform::HRESULT SetEffectParameters(Platform::UINT, const void*, Platform::UINT, Platform::UINT) override {
        return Platform::S_OK;
    }
    Platform::HRESULT SetOutputFilterParameters(Platform::IXAudio2Voice*, const Platform::XAUDIO2_FILTER_PARAMETERS*,
                                                Platform::UINT) override {
        return Platform::S_OK;
    }
    Platform::HRESULT SetChannelVolumes(Platform::UINT, const float*, Platform::UINT) override { return Platform::S_OK; }
    Platform::HRESULT SetOutputMatrix(Platform::IXAudio2Voice*, Platform::UINT, Platform::UINT, const float*,
                                      Platform::UINT) override {
        return Platform::S_OK;
    }
    void DestroyVoice() override {}
    Platform::HRESULT Start(Platform::UINT, Platform::UINT) override { return started = true, Platform::S_OK; }
    Platform::HRESULT Stop(Platform::UINT, Platform::UINT) override { return started = false, Platform::S_OK; }
    Platform::HRESULT SubmitSourceBuffer(const Platform::XAUDIO2_BUFFER* b, const void*) override {
        submitted += b->AudioBytes;
        return Platform::S_OK;
    }
    Platform::HRESULT FlushSourceBuffers() override { return Platform::S_OK; }
    Platform::HRESULT SetFrequencyRatio(float r, Platform::UINT) override { return ratio = r, Platform::S_OK; }
    bool effectOn = true, started = false;
    int64_t submitted = 0;
    float ratio = 1.0f;
};

class SweepXAudio2 final : public Platform::IXAudio2 {
public:
    Platform::HRESULT CreateSourceVoice(Platform::IXAudio2SourceVoice** voice, const Platform::WAVEFORMATEX* format,
                                        Platform::UINT, float, Platform::IXAudio2VoiceCallback*,
                                        const Platform::XAUDIO2_VOICE_SENDS*, const Platform::XAUDIO2_EFFECT_CHAIN*) override {
        lastFormat = *format;
        voices.push_back(std::make_unique<SweepVoice>());
        *voice = voices.back().get();
        return Platform::S_OK;
    }
    Platform::HRESULT CreateSubmixVoice(Platform::IXAudio2SubmixVoice** voice, Platform::UINT, Platform::UINT,
                                        Platform::UINT, Platform::UINT, const Platform::XAUDIO2_VOICE_SENDS*,
                                        const Platform::XAUDIO2_EFFECT_CHAIN*) override {
        voices.push_back(std::make_unique<SweepVoice>());
        *voice = voices.back().get();
        return Platform::S_OK;
    }
    Platform::DWORD Release() override { return 0; }
    std::vector<std::unique_ptr<SweepVoice>> voices;
    Platform::WAVEFORMATEX lastFormat{};
};

class SweepEffect final : public Platform::IXAudio2Effect {
public:
    Platform::DWORD Release() override { return 0; }
};
SweepEffect TheSweepEffect;
int MakeSweepEffect(void** effect) {
    *effect = static_cast<Platform::IXAudio2Effect*>(&TheSweepEffect);
    return 0;
}

SweepVoice* VoiceOf(const SoundBufferData& b) {
    return static_cast<SweepVoice*>(static_cast<Platform::IXAudio2SourceVoice*>(b.platformBuffer));
}

std::vector<Entry> MakeVoiceEntries() {
    std::vector<Entry> e;
    // A buffer of any size of samples (below 0 none; hundreds of megabytes
    // test the allocator), with or without 3D, gets a voice.
    e.push_back(Row("XAudio2BufferCreate_voice", {400, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        const int r = XAudio2BufferCreate(&b, Int(a[0]), &kFormat, nullptr, Int(a[1]));
                        if (r != 0) return b.waveData == nullptr && b.platformBuffer == nullptr ? -1 : -2;
                        const int64_t result = b.waveData->size * 10 + (b.reverbVoice != nullptr);
                        XAudio2BufferRelease(&b);
                        ReleaseWaveData(b.waveData);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        // A mono sound without 3D plays through a stereo area
                        // of its samples: a block with the second area.
                        if (a[0] < 0 || !HeapGives(WaveBlockBytes(a[0], a[1] == 0))) return Want(-1, got);
                        return Want(a[0] * 10 + (a[1] != 0), got);
                    }));
    e.back().skip = [](const Args& a) { return SlowBlock(WaveBlockBytes(a[0], a[1] == 0)); };
    // The buffer layer's set-up hands the voice output its buffer: any size
    // of bytes (the flags stored); past 2 GiB the voice's block is none.
    e.push_back(Row("SoundBufferInitialize_voice", {400, 1, 0},
                    [](const Args& a) -> int64_t {
                        SoundBufferData b;
                        std::memset(&b, 0, sizeof b);
                        if (SoundBufferInitialize(&b, Int(a[0]), &kFormat, nullptr, Int(a[1]), Int(a[2]), 0) != 0)
                            return b.valid ? -2 : -1;
                        const int64_t result = b.createFlagA == Int(a[1]) && b.createFlagB == Int(a[2]) &&
                                                       b.platformBuffer != nullptr
                                                   ? b.lengthSamples
                                                   : -2;
                        SoundBufferTerminate(&b);
                        return result;
                    },
                    [](const Args& a, int64_t got) {
                        if (a[0] < 0 || !HeapGives(WaveBlockBytes(a[0], true))) return Want(-1, got);
                        return Want(a[0] / 2, got);
                    }));
    e.back().skip = [](const Args& a) { return SlowBlock(WaveBlockBytes(a[0], true)); };
    e.back().pairs = false;
    // The feed hands the voice whole frames (a mono sound plays through
    // its stereo area: 4 bytes a frame) up to what is asked, and stops at
    // the end of the samples.
    e.push_back(Row("XAudio2FeedVoice_voice", {4096},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        SoundBufferPlay(&b.buffer, 0);
                        XAudio2FeedVoice(&b.buffer, static_cast<uint32_t>(a[0]));
                        return VoiceOf(b.buffer)->submitted * 10 + (VoiceOf(b.buffer)->started ? 1 : 0);
                    },
                    [](const Args& a, int64_t got) {
                        const int64_t asked = static_cast<uint32_t>(a[0]);
                        const int64_t frames = std::min(asked / 4, kSamples);
                        // Asked past the end, the voice is stopped there.
                        const bool ended = asked / 4 > kSamples || (asked / 4 == kSamples && asked % 4 != 0);
                        return Want(frames * 4 * 10 + (ended ? 0 : 1), got);
                    }));
    // A position of any bytes at or above 0 (past the end the next feed
    // ends the sound); below 0 refused.
    e.push_back(Row("XAudio2BufferSetPosition_voice", {400},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        b.buffer.playStartPos = 7;
                        if (XAudio2BufferSetPosition(&b.buffer, Int(a[0])) != 0) return b.buffer.playStartPos == 7 ? -1 : -2;
                        return b.buffer.playStartPos;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] < 0 ? -1 : a[0] / 2, got); }));
    // The voice's ratio: the rate over the buffer's own; 0 and below its own.
    e.push_back(Row("XAudio2BufferSetFrequency_voice", {22050},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b;
                        if (XAudio2BufferSetFrequency(&b.buffer, Int(a[0])) != 0) return -1;
                        const float want = a[0] <= 0 ? 1.0f : static_cast<float>(Int(a[0])) / 44100.0f;
                        return VoiceOf(b.buffer)->ratio == want ? 0 : -2;
                    },
                    [](const Args&, int64_t got) { return Want(0, got); }));
    // Any reverb flag stops the voice; a 3D buffer's reverb goes off with
    // a nonzero one.
    e.push_back(Row("XAudio2BufferStop_voice", {1},
                    [](const Args& a) -> int64_t {
                        LiveBuffer b(1);
                        SoundBufferPlay(&b.buffer, 0);
                        if (XAudio2BufferStop(&b.buffer, Int(a[0])) != 0) return -1;
                        const auto* submix = static_cast<SweepVoice*>(static_cast<Platform::IXAudio2SubmixVoice*>(b.buffer.reverbVoice));
                        return (VoiceOf(b.buffer)->started ? 10 : 0) + (submix->effectOn ? 1 : 0);
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] != 0 ? 0 : 1, got); }));
    // In use, the 30 presets are handed out; an index outside them is not.
    e.push_back(Row("GetReverbPreset_voice", {5},
                    [](const Args& a) -> int64_t {
                        uint8_t record[52] = {};
                        if (GetReverbPreset(record, Int(a[0])) != 0) return -1;
                        return std::memcmp(record, SoundOutput.reverbPresets[Int(a[0])], 52) == 0 ? 0 : -2;
                    },
                    [](const Args& a, int64_t got) { return Want(a[0] >= 0 && a[0] < 30 ? 0 : -1, got); }));
    return e;
}

// The play speed: any double; below 0 (and NaN) the clock stands, above
// 32767 it is held; the audio track follows at its rate times the speed.
std::vector<double> DoubleEnds() {
    return {-INFINITY, -1e30, -2147483649.0, -1.0, -0.0, 0.0, 1e-300, 0.5, 1.0, 2.0, 32767.0, 32768.0,
            2147483648.0, 1e30, INFINITY, std::nan(""), std::numeric_limits<double>::max(),
            std::numeric_limits<double>::denorm_min(), static_cast<double>(std::numeric_limits<float>::max())};
}

// The load settings (`SoundLoadParams`): every number field at each end of
// its type, one field at a time from the settings FillSoundLoadParams gives;
// the pitch and stretch rates also with their flag set, the only time they
// are read. On a small wave (100 frames of 16-bit mono at 8000 Hz), so that a
// pitch of 1e30, halved a hundred times, runs its passes at once.
constexpr int64_t kSmall = 100;
constexpr int32_t kSmallRate = 8000;
std::vector<uint8_t> SmallWave_;
const char16_t kSmallPath[] = u"settings.wav";

struct LoadCase {
    std::string name;
    SoundLoadParams params;
};

std::vector<LoadCase> LoadCases() {
    SoundLoadParams base{};
    FillSoundLoadParams(&base);
    std::vector<LoadCase> cases;
    auto add = [&](const std::string& name, auto value, auto setter) {
        LoadCase c{name + "=" + std::to_string(value), base};
        setter(c.params, value);
        cases.push_back(c);
    };
#define LOAD_FIELD(field, type)                                                              \
    for (type v : TypeEnds<type>()) add(#field, v, [](SoundLoadParams& q, type x) { q.field = x; });
    LOAD_FIELD(keep, int32_t)
    LOAD_FIELD(is3D, int32_t)
    LOAD_FIELD(createMode, int32_t)
    LOAD_FIELD(pitchChange, int32_t)
    LOAD_FIELD(timeStretch, int32_t)
    LOAD_FIELD(createOption, int32_t)
    LOAD_FIELD(decoderDisable, int32_t)
    LOAD_FIELD(oggBytesPerSample, int32_t)
    LOAD_FIELD(oggReaderVariant, int32_t)
    LOAD_FIELD(pitchRate, float)
    LOAD_FIELD(timeStretchRate, float)
    LOAD_FIELD(loopBackMs, int64_t)
    LOAD_FIELD(loopBackSamples, int64_t)
    LOAD_FIELD(loopTriggerMs, int64_t)
    LOAD_FIELD(loopTriggerSamples, int64_t)
#undef LOAD_FIELD
    for (float v : TypeEnds<float>()) {
        add("pitchChange=1 pitchRate", v, [](SoundLoadParams& q, float x) { q.pitchChange = 1, q.pitchRate = x; });
        add("timeStretch=1 timeStretchRate", v,
            [](SoundLoadParams& q, float x) { q.timeStretch = 1, q.timeStretchRate = x; });
    }
    // A pitch of 5 runs the doubling pass twice, then one at 1.25.
    add("pitchChange=1 pitchRate", 5.0f, [](SoundLoadParams& q, float x) { q.pitchChange = 1, q.pitchRate = x; });
    add("timeStretch=1 timeStretchRate", 1.5f,
        [](SoundLoadParams& q, float x) { q.timeStretch = 1, q.timeStretchRate = x; });
    return cases;
}

// What a caller reads of a Sound handle a load filled: the load's result,
// whether it is a stream, its flags, its length and its loop points.
struct LoadedSound {
    int64_t result = 0;
    int32_t stream = 0, keep = 0, is3D = 0;
    int64_t total = 0;
    int64_t loopBack = 0, loopTrigger = -1;
    int32_t repeat = 0;
    bool operator==(const LoadedSound&) const = default;
};
std::string Show(const LoadedSound& s) {
    if (s.result != 0) return "{result " + std::to_string(s.result) + "}";
    return "{stream " + std::to_string(s.stream) + ", keep " + std::to_string(s.keep) + ", 3D " +
           std::to_string(s.is3D) + ", " + std::to_string(s.total) + " frames, loop " + std::to_string(s.loopBack) +
           ".." + std::to_string(s.loopTrigger) + " x" + std::to_string(s.repeat) + "}";
}
LoadedSound ReadLoaded(int handle) {
    LoadedSound s;
    const SoundHandleData* r = SoundRecord(handle);
    if (r == nullptr) return {-9};
    s.stream = r->isStream;
    s.keep = r->keep;
    s.is3D = r->is3D;
    s.total = GetSoundTotalSamples(handle);
    if (r->isStream) {
        s.loopBack = r->parts[0].loopBackSample;
        s.loopTrigger = r->parts[0].loopTriggerSample;
        s.repeat = r->parts[0].repeatCount;
    }
    return s;
}

// A decoder reads the wave unless the WAVE decoder and the source reader
// (the one other that reads plain samples) are both disabled.
bool Decodable(int32_t disableBits) {
    return !((disableBits & SOUND_DISABLE_WAVE) && (disableBits & SOUND_DISABLE_MF));
}

// The loop setters' rule on a sound of `total` frames: a point at or past
// the end, or below 0 other than -1, is refused; -1 clears; any other point
// is set, a decoded sound first made a stream sound.
bool ModelLoopBack(LoadedSound& s, int64_t sample) {
    if (sample >= s.total || (sample < 0 && sample != -1)) return false;
    if (sample == -1) {
        if (s.stream) s.loopBack = 0, s.repeat = 0;
        return true;
    }
    s.stream = 1;
    s.loopBack = sample;
    s.repeat = 255;
    return true;
}
bool ModelLoopTrigger(LoadedSound& s, int64_t sample) {
    if (sample >= s.total || (sample < 0 && sample != -1)) return false;
    if (sample == -1) {
        if (s.stream) s.loopTrigger = -1;
        return true;
    }
    s.stream = 1;
    s.loopTrigger = sample;
    return true;
}
// The load's loop settings applied once the sound is made: the sample pair
// when the ms pair is unset (and the create option clear), else the ms pair,
// each only when its loop runs forwards.
void ModelApplyLoops(const SoundLoadParams& p, LoadedSound& s, int32_t rate) {
    auto ms = [rate](int64_t v) {
        return v == -1 ? int64_t{-1} : HeldWide64(static_cast<__int128>(v) * rate / 1000);
    };
    if (p.loopBackMs == p.loopTriggerMs || p.createOption) {
        if (p.loopBackSamples != p.loopTriggerSamples && !p.createOption && p.loopBackSamples < p.loopTriggerSamples &&
            ModelLoopBack(s, p.loopBackSamples))
            ModelLoopTrigger(s, p.loopTriggerSamples);
    } else if (p.loopBackMs < p.loopTriggerMs && ModelLoopBack(s, ms(p.loopBackMs))) {
        ModelLoopTrigger(s, ms(p.loopTriggerMs));
    }
}

// The length a rate makes of `length` frames: trunc(length x rate), or -1
// where that is no number of the 64-bit range.
int64_t ModelScaled(int64_t length, double rate) {
    const double v = static_cast<double>(length) * rate;
    return v >= -9223372036854775808.0 && v < 9223372036854775808.0 ? static_cast<int64_t>(v) : -1;
}
// Whether a float mono soft sound of `length` frames is made: a length of 0
// or more within 2^40 bytes, of a wave the heap can give.
bool FloatSoftMade(int64_t length) { return SoftLengthOk(length, 4) && HeapGives(static_cast<__int128>(length) * 4 + 1); }

// The sound a load of the small wave with settings `p` makes. `soft`: the
// wave comes as a soft sound through the pitch and stretch path whatever the
// flags (ProcessSoundThroughSoftSound itself, into a handle made without 3D
// or keep; its failures are its codes -3, -4 and -7). `file`: loaded from
// the file, whose soft sound is read with fresh settings.
LoadedSound ModelLoad(const SoundLoadParams& p, bool soft, bool file) {
    LoadedSound s;
    s.keep = soft ? 0 : p.keep;
    s.is3D = soft ? 0 : p.is3D;
    s.total = kSmall;
    const int64_t refused = -1;
    if (soft || p.pitchChange || p.timeStretch) {
        if (!soft && !file && !Decodable(p.decoderDisable)) return {refused};
        if (p.pitchChange) {
            // Halved while above 2 (an infinite rate stays infinite), then
            // the last pass; the sound is resampled back to its length.
            float rate = p.pitchRate;
            while (rate > 2.0f && std::isfinite(rate)) rate /= 2.0f;
            if (!FloatSoftMade(ModelScaled(kSmall, rate))) return {soft ? -3 : refused};
        }
        if (p.timeStretch) {
            const int64_t n = ModelScaled(kSmall, p.timeStretchRate);
            if (!FloatSoftMade(n)) return {soft ? -4 : refused};
            s.total = n;
        }
        // The result loads as a decoded sound with the other settings.
        if (!Decodable(p.decoderDisable)) return {soft ? -7 : refused};
        ModelApplyLoops(p, s, kSmallRate);
        return s;
    }
    if (!Decodable(p.decoderDisable)) return {refused};
    s.stream = p.createMode != 0;
    ModelApplyLoops(p, s, kSmallRate);
    return s;
}

}  // namespace SoundMovieSweepEntries

namespace {

using namespace SoundMovieSweepEntries;

class SoundMovieSweep : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(640, 480, 32);
        SelectCharCodeFormat(CharFormatUtf8);
        ASSERT_EQ(InitializeSoundConverters(), 0);
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(StartSoundSystem(), 0);
        SetSoundVolumeCurve(0);
        ASSERT_EQ(InitializeMovieHandles(), 0);
        SoundFixture::WaveShape shape;
        shape.channels = 1;
        shape.rate = kRate;
        std::vector<int16_t> samples(kSamples);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7);
        shape.data = SoundFixture::Pcm16(samples);
        Wave_ = SoundFixture::BuildWave(shape);
        std::ofstream("sweep.wav", std::ios::binary).write(reinterpret_cast<const char*>(Wave_.data()), long(Wave_.size()));
        Sound_ = LoadSoundFromImage(Wave_.data(), static_cast<int>(Wave_.size()), 1, -1);
        SetSoundCreateMode(2);
        Stream_ = LoadSoundFromImage(Wave_.data(), static_cast<int>(Wave_.size()), 1, -1);
        SetSoundCreateMode(0);
        ASSERT_NE(Sound_, -1);
        ASSERT_NE(Stream_, -1);
        const std::string moviePath = std::string(VODOV_TEST_SOURCE_DIR) + "/../movie/corpus/theora/vorbis_90.ogv";
        std::ifstream in(moviePath, std::ios::binary);
        MovieBytes_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(MovieBytes_.empty());
        Movie_ = OpenMovieHandle(-1, nullptr, nullptr, MovieBytes_.data(), static_cast<int>(MovieBytes_.size()), nullptr,
                                 nullptr, 0, 0, nullptr);
        ASSERT_GE(Movie_, 0);
        ASSERT_NE(Movie()->audio, -1) << "the movie has its audio track";
        MovieGraph_ = LoadGraphFromFileWithFlags(moviePath.c_str(), 1, 0, 0);
        ASSERT_GE(MovieGraph_, 0);
        PlainGraph_ = CreateGraphOfSize(16, 16, 0);
        ASSERT_GE(PlainGraph_, 0);
        const std::string corpus = std::string(VODOV_TEST_SOURCE_DIR) + "/../sound";
        Vorbis_ = ReadFile(corpus + "/corpus/sound_decode/vorbis_mono.ogg");
        Opus_ = ReadFile(corpus + "/corpus/sound_decode/opus_mono.opus");
        Adpcm_ = ReadFile(corpus + "/corpus/sound_decode/adpcm.wav");
        ASSERT_FALSE(Vorbis_.empty() || Opus_.empty() || Adpcm_.empty());
        Soft16_ = MakeSoftSound(1, 16, 8000, 400, 0);
        Soft16b_ = MakeSoftSound(1, 16, 8000, 400, 0);
        SoftFloat_ = MakeSoftSound(1, 32, 8000, 400, 1);
        SoftLong_ = MakeSoftSound(1, 16, 8000, 600, 0);
        ASSERT_TRUE(Soft16_ >= 0 && Soft16b_ >= 0 && SoftFloat_ >= 0 && SoftLong_ >= 0);
    }
    void TearDown() override {
        if (MovieGraph_ >= 0) DeleteGraphHandle(MovieGraph_);
        if (PlainGraph_ >= 0) DeleteGraphHandle(PlainGraph_);
        if (Movie_ >= 0) DestroyHandle(Movie_);
        MovieGraph_ = PlainGraph_ = Movie_ = -1;
        DeleteSoundHandle(Sound_);
        DeleteSoundHandle(Stream_);
        for (int* soft : {&Soft16_, &Soft16b_, &SoftFloat_, &SoftLong_}) {
            DeleteSoftSound(*soft);
            *soft = -1;
        }
        EXPECT_EQ(TerminateMovieHandles(), 0);
        EXPECT_EQ(StopSoundSystem(), 0);
        EXPECT_EQ(TerminateSoundConverters(), 0);
        Platform::SetTestAudioDevice(nullptr);
        ScreenFixture::TearDown();
    }
    static void Run(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            const int failures = Sweep(entry, [](const Entry& e, const Args& args) {
                // Each call starts from both sounds stopped at their start.
                StopSoundHandle(Sound_, nullptr);
                StopSoundHandle(Stream_, nullptr);
                SetSoundPlayPositionBytes(0, Sound_);
                SetSoundPlayPositionBytes(0, Stream_);
                Before_ = State();
                return e.expect(args, e.call(args));
            });
            EXPECT_EQ(failures, 0) << entry.name;
        }
    }
};

TEST_F(SoundMovieSweep, SoundHandlesAtTheEndsOfTheirRanges) { Run(MakeSoundEntries()); }
TEST_F(SoundMovieSweep, LoadsAndStreamPartsAtTheEndsOfTheirRanges) { Run(MakeLoadEntries()); }
TEST_F(SoundMovieSweep, MixerAtTheEndsOfItsRange) { Run(MakeMixEntries()); }
TEST_F(SoundMovieSweep, DecodersAtTheEndsOfTheirRanges) { Run(MakeDecoderEntries()); }
TEST_F(SoundMovieSweep, SoftSoundsAtTheEndsOfTheirRanges) { Run(MakeSoftEntries()); }

// Every load that takes the load settings, with each number field at each
// end of its type: the sound, soft sound or stream part it makes, read back
// as a caller reads it, is the one the settings' rules give; a refused load
// leaves no handle behind.
TEST_F(SoundMovieSweep, LoadSettingsAtTheEndsOfTheirRanges) {
    SoundFixture::WaveShape shape;
    shape.channels = 1;
    shape.rate = kSmallRate;
    std::vector<int16_t> samples(kSmall);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 20) * 1000 - 9000);
    shape.data = SoundFixture::Pcm16(samples);
    SmallWave_ = SoundFixture::BuildWave(shape);
    std::ofstream("settings.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(SmallWave_.data()), static_cast<std::streamsize>(SmallWave_.size()));
    const int size = static_cast<int>(SmallWave_.size());
    SoundLoadParams plain{};
    FillSoundLoadParams(&plain);
    const int softSmall = LoadSoftSoundFile(&plain, nullptr, SmallWave_.data(), size, 0);
    ASSERT_NE(softSmall, -1);
    int failures = 0;
    auto check = [&](const std::string& what, const std::string& got, const std::string& want) {
        if (got != want && ++failures <= 20) ADD_FAILURE() << what << " gives " << got << ", not " << want;
    };
    // A Sound handle's outcome, the handle deleted.
    auto loaded = [](int64_t result, int handle) {
        LoadedSound s = result == 0 ? ReadLoaded(handle) : LoadedSound{result};
        if (handle != -1 && SoundRecord(handle) != nullptr) DeleteSoundHandle(handle);
        return Show(s);
    };
    auto softOutcome = [](int handle) -> std::string {
        if (handle == -1) return "{result -1}";
        int c = 0, b = 0, r = 0, f = 0;
        GetSoftSoundFormat(handle, &c, &b, &r, &f);
        const std::string s = "{" + std::to_string(GetSoftSoundSampleCount(handle)) + " frames, " + std::to_string(c) +
                              " x " + std::to_string(b) + " bits at " + std::to_string(r) + "}";
        DeleteSoftSound(handle);
        return s;
    };
    const std::string softMade = "{" + std::to_string(kSmall) + " frames, 1 x 16 bits at " + std::to_string(kSmallRate) + "}";
    for (const LoadCase& c : LoadCases()) {
        const SoundLoadParams p = c.params;
        const int64_t sounds = HandleKindTable[HANDLEKIND_SOUND].liveCount;
        const int64_t softs = HandleKindTable[HANDLEKIND_SOFTSOUND].liveCount;
        {
            const int h = LoadSoundImageBase(&p, 1, -1, SmallWave_.data(), size, 1, -1, 0, nullptr);
            check("LoadSoundImageBase " + c.name, loaded(h == -1 ? -1 : 0, h), Show(ModelLoad(p, false, false)));
        }
        {
            const int h = LoadSoundFileBase(&p, kSmallPath, 1, -1, 0, nullptr);
            check("LoadSoundFileBase " + c.name, loaded(h == -1 ? -1 : 0, h), Show(ModelLoad(p, false, true)));
        }
        {
            const int h = CreateSoundHandleEntry(0, 0, nullptr);
            const int r = ProcessSoundThroughSoftSound(h, &p, softSmall, 1, nullptr);
            check("ProcessSoundThroughSoftSound " + c.name, loaded(r, h), Show(ModelLoad(p, true, false)));
        }
        const std::string softWant = Decodable(p.decoderDisable) ? softMade : "{result -1}";
        check("LoadSoftSoundFile " + c.name, softOutcome(LoadSoftSoundFile(&p, nullptr, SmallWave_.data(), size, 0)),
              softWant);
        {
            const int h = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
            const int r = LoadSoftSoundBase(&p, h, nullptr, SmallWave_.data(), size);
            if (r != 0) DestroyHandle(h);
            check("LoadSoftSoundBase " + c.name, softOutcome(r == 0 ? h : -1), softWant);
        }
        // A stream part: added (the settings as they were, the wave having no
        // loop area of its own) or refused with none.
        auto part = [&](const std::string& name, auto add) {
            SoundLoadParams q = p;
            const int h = CreateSoundHandleEntry(0, 0, nullptr);
            const int r = add(&q, h);
            const int64_t parts = SoundRecord(h)->partCount;
            const bool same = std::memcmp(&q, &p, sizeof q) == 0;
            DeleteSoundHandle(h);
            check(name + " " + c.name, "{result " + std::to_string(r) + ", parts " + std::to_string(parts) +
                                           (same ? "" : ", settings changed") + "}",
                  Decodable(p.decoderDisable) ? "{result 0, parts 1}" : "{result -1, parts 0}");
        };
        part("AddStreamSoundMemImage", [&](SoundLoadParams* q, int h) {
            return AddStreamSoundMemImage(q, SmallWave_.data(), size, 0, h, STREAMSOURCE_MEMIMAGE, -1, nullptr);
        });
        part("AddStreamSoundFile",
             [&](SoundLoadParams* q, int h) { return AddStreamSoundFile(q, kSmallPath, 0, h, STREAMSOURCE_FILE, -1, nullptr); });
        part("AddSreamSound", [&](SoundLoadParams* q, int h) {
            MemoryStreamRecord* memory = CreateMemoryStream(SmallWave_.data(), size);
            int releasable = -1;
            const int r = AddSreamSound(q, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory), 0, h,
                                        STREAMSOURCE_DECODED, &releasable, -1, nullptr);
            GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
            return r;
        });
        check("handles left " + c.name,
              std::to_string(HandleKindTable[HANDLEKIND_SOUND].liveCount - sounds) + " sounds, " +
                  std::to_string(HandleKindTable[HANDLEKIND_SOFTSOUND].liveCount - softs) + " soft sounds",
              "0 sounds, 0 soft sounds");
    }
    DeleteSoftSound(softSmall);
    EXPECT_EQ(failures, 0);
}

// Soft sounds of 64 and 96 frames made at rates far above any sound's: the
// stretch between them gives the rule's samples at once (its search windows
// of millions of frames hold only the wave's 64).
TEST_F(SoundMovieSweep, StretchOfSoftSoundsAtFarRates) {
    const StretchFixture f;
    for (int rate : {44100, 1 << 20, 1 << 24, 1 << 30, INT32_MAX}) {
        SCOPED_TRACE(rate);
        const int from = MakeSoftSound(1, 16, rate, 64, 0);
        const int to = MakeSoftSound(1, 16, rate, 96, 0);
        ASSERT_TRUE(from != -1 && to != -1);
        std::memcpy(SoftSoundRecordOf(from)->wave, f.source.data(), 64 * 2);
        std::memcpy(SoftSoundRecordOf(to)->wave, f.destination.data(), 96 * 2);
        EXPECT_EQ(StretchSoftSoundData(from, to), 0);
        const std::vector<uint8_t> want = ModelStretch(1, 1, 16, rate, f.source, 64, f.destination, 96);
        EXPECT_EQ(std::memcmp(SoftSoundRecordOf(to)->wave, want.data(), 96 * 2), 0);
        DeleteSoftSound(from);
        DeleteSoftSound(to);
    }
}
TEST_F(SoundMovieSweep, MoviesAtTheEndsOfTheirRanges) { Run(MakeMovieEntries()); }
TEST_F(SoundMovieSweep, GraphMoviesAtTheEndsOfTheirRanges) { Run(MakeGraphMovieEntries()); }
TEST_F(SoundMovieSweep, SoundBuffersAtTheEndsOfTheirRanges) { Run(MakeBufferEntries()); }
TEST_F(SoundMovieSweep, OutputsAtTheEndsOfTheirRanges) { Run(MakeOutputEntries()); }

TEST_F(SoundMovieSweep, VoiceOutputAtTheEndsOfItsRanges) {
    SweepXAudio2 voices;
    const int32_t wasVersion = SoundOutput.xaudio2Version;
    SoundOutput.xaudio2 = &voices;
    SoundOutput.useXAudio2 = 1;
    SoundOutput.xaudio2Version = 8;
    SoundOutput.createReverbEffect = MakeSweepEffect;
    ConvertReverbPresets();
    Run(MakeVoiceEntries());
    // The voice takes the buffer's format; without 3D a mono sound plays
    // through a stereo area of its samples (two channels, the block and the
    // byte rate worked out in their own widths).
    for (const auto& [name, format] : FormatCases())
        for (int32_t is3D : {0, 1}) {
            SCOPED_TRACE(name + (is3D ? " 3D" : ""));
            SoundBufferData b;
            std::memset(&b, 0, sizeof b);
            ASSERT_EQ(XAudio2BufferCreate(&b, 400, &format, nullptr, is3D), 0) << "XAudio2BufferCreate";
            SoundWaveFormat want = format;
            const bool stereoArea = !is3D && format.channels == 1;
            if (stereoArea) {
                want.channels = 2;
                want.blockAlign = static_cast<uint16_t>(2 * format.bitsPerSample / 8);
                want.avgBytesPerSec = format.samplesPerSec * want.blockAlign;
            }
            SoundWaveFormat given{};
            std::memcpy(&given, &voices.lastFormat, sizeof given);
            EXPECT_EQ(Show(given), Show(want));
            ASSERT_NE(b.waveData, nullptr);
            EXPECT_EQ(b.waveData->size, 400);
            EXPECT_EQ(b.waveData->data2 != nullptr, stereoArea);
            XAudio2BufferRelease(&b);
            ReleaseWaveData(b.waveData);
        }
    SoundOutput.xaudio2 = nullptr;
    SoundOutput.useXAudio2 = 0;
    SoundOutput.createReverbEffect = nullptr;
    SoundOutput.xaudio2Version = wasVersion;
}

class SoundMovieSweepMediaPlayer : public SoundMovieSweep {
protected:
    void SetUp() override {
        SoundMovieSweep::SetUp();
        if (HasFatalFailure()) return;
        WinMoviePath_ = std::string(VODOV_TEST_SOURCE_DIR) + "/../movie/corpus/theora/odd_10.mp4";
        const std::u16string path(WinMoviePath_.begin(), WinMoviePath_.end());
        WinMovie_ = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, nullptr);
        ASSERT_GE(WinMovie_, 0);
        ASSERT_NE(WinMovie()->sourceReader, nullptr) << "the source reader plays it";
        ASSERT_GT(WinMovie()->mfFrameCount, 2);
    }
    void TearDown() override {
        if (WinMovie_ >= 0) DestroyHandle(WinMovie_);
        WinMovie_ = -1;
        SoundMovieSweep::TearDown();
    }
};

TEST_F(SoundMovieSweepMediaPlayer, EveryArgumentAtTheEndsOfItsRange) { Run(MakeMediaPlayerEntries()); }

// The media player's speed: the track follows at its rate times the speed,
// truncated and held; one that is no number or below 0 plays it at its own.
TEST_F(SoundMovieSweepMediaPlayer, SpeedAtTheEndsOfItsRange) {
    MovieHandleData* m = WinMovie();
    for (double rate : DoubleEnds()) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(SetMoviePlaySpeedWindows(m, rate), 0) << "SetMoviePlaySpeedWindows";
        if (m->mfAudio == -1) continue;
        const double hz = m->mfAudioFrequency * rate;
        const int64_t want = std::isnan(hz) ? 0 : static_cast<int64_t>(std::clamp(std::trunc(hz), 0.0, 2147483647.0));
        EXPECT_EQ(GetSoundFrequency(m->mfAudio), want > 0 ? want : m->mfAudioFrequency);
    }
}

// The ASIO driver's new rate: truncated, held in 0..the int range.
TEST_F(SoundMovieSweep, AsioRateAtTheEndsOfItsRange) {
    const int32_t wasRate = SoundOutput.outputRate;
    uint8_t wasFormat[sizeof SoundOutput.outputFormat];
    std::memcpy(wasFormat, SoundOutput.outputFormat, sizeof wasFormat);
    for (double rate : DoubleEnds()) {
        SCOPED_TRACE(rate);
        AsioSampleRateChanged(rate);
        const double held = std::isnan(rate) ? 0.0 : std::clamp(std::trunc(rate), 0.0, 2147483647.0);
        EXPECT_EQ(SoundOutput.outputRate, static_cast<int32_t>(held)) << "AsioSampleRateChanged";
    }
    std::memcpy(SoundOutput.outputFormat, wasFormat, sizeof wasFormat);
    SoundOutput.outputRate = wasRate;
}

// A 3D buffer's radius: any float is stored (a change below 0.001 is none).
// A buffer made with each field of its format at each end of its type:
// under own mixing a block size of 0 makes none; any other format is the
// buffer's, its length the bytes over the block size. DirectSound does not
// start here: its half makes no buffer, whatever the format.
TEST_F(SoundMovieSweep, BufferFormatsAtTheEndsOfTheirRanges) {
    for (const auto& [name, format] : FormatCases()) {
        SCOPED_TRACE(name);
        SoundBufferData b;
        std::memset(&b, 0, sizeof b);
        const int r = SoundBufferInitialize(&b, 400, &format, nullptr, 1, 0, 0);
        if (format.blockAlign == 0) {
            EXPECT_EQ(r, -1) << "SoundBufferInitialize";
            EXPECT_TRUE(!b.valid && b.waveData == nullptr);
        } else {
            EXPECT_EQ(r, 0) << "SoundBufferInitialize";
            EXPECT_EQ(Show(b.bufferFormat), Show(format));
            EXPECT_EQ(b.lengthSamples, 400 / format.blockAlign);
            ASSERT_NE(b.waveData, nullptr);
            EXPECT_EQ(b.waveData->size, 400);
            SoundBufferTerminate(&b);
        }
        SoundBufferData p;
        std::memset(&p, 0, sizeof p);
        EXPECT_EQ(PlatformBufferCreate(&p, 400, &format, nullptr, 0), -1) << "PlatformBufferCreate";
        EXPECT_EQ(p.platformBuffer, nullptr);
    }
}

TEST_F(SoundMovieSweep, SoundBufferRadiusAtTheEndsOfItsRange) {
    std::vector<float> radii(TypeEnds<float>());
    for (double value : DoubleEnds()) radii.push_back(static_cast<float>(value));
    for (const float radius : radii) {
        SCOPED_TRACE(radius);
        LiveBuffer b(1);
        ASSERT_EQ(b.made, 0);
        EXPECT_EQ(SoundBufferSet3DRadius(&b.buffer, radius), 0) << "SoundBufferSet3DRadius";
        if (std::isnan(radius)) {
            EXPECT_TRUE(std::isnan(b.buffer.radius3D));
        } else if (std::fabs(radius - 14.0f) >= 0.001f) {
            EXPECT_EQ(b.buffer.radius3D, radius);
        }
        // Playing, the new radius is applied at once: the gain stays a gain.
        SoundBufferPlay(&b.buffer, 0);
        EXPECT_EQ(SoundBufferSet3DRadius(&b.buffer, radius / 2), 0);
        EXPECT_EQ(SoundBufferRefresh3DParams(&b.buffer, 1), 0);
        SoundBufferStop(&b.buffer, 0);
    }
}
TEST_F(SoundMovieSweep, TheoraDecoderAtTheEndsOfItsRanges) { Run(MakeTheoraEntries()); }

TEST_F(SoundMovieSweep, MovieSpeedAtTheEndsOfItsRange) {
    MovieHandleData* m = Movie();
    const int own = m->audioFrequency;
    ASSERT_GT(own, 0);
    for (double rate : DoubleEnds()) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(SetMoviePlaySpeed(Movie_, rate), 0);
        const double held = !(rate > 0.0) ? 0.0 : std::min(rate, 32767.0);
        EXPECT_EQ(m->playSpeed, held);
        // The track's frequency: its rate times the speed, truncated; 0 is
        // its own rate.
        const double hz = own * held;
        const int64_t want = hz >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(hz);
        EXPECT_EQ(GetSoundFrequency(m->audio), want > 0 ? want : own);
        // Through the graph that shows the movie the same; a graph without a
        // movie answers 0, a handle that is no graph -1.
        ASSERT_EQ(SetGraphMovieSpeed(MovieGraph_, rate), 0);
        EXPECT_EQ(GetMovieHandleRecord(GetGraphEntry(MovieGraph_)->image->movie)->playSpeed, held);
        EXPECT_EQ(SetGraphMovieSpeed(PlainGraph_, rate), 0);
        for (int64_t graph : IntEnds()) EXPECT_EQ(SetGraphMovieSpeed(Int(graph), rate), -1) << "SetGraphMovieSpeed";
        for (int64_t movie : IntEnds()) EXPECT_EQ(SetMoviePlaySpeed(Int(movie), rate), -1) << "SetMoviePlaySpeed";
    }
}

}  // namespace
