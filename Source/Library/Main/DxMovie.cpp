#include "Source/Library/Main/DxMovie.h"

#include <cmath>
#include <cstdint>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"
#include "Source/Library/Main/Windows/DxMovieWin.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {

namespace {

int MovieSystemStarted = 0;
// The three open settings: 0 from the start, and nothing here changes them.
MovieOpenParams ProcessMovieOpenParams = {0, 0, 0};

// The 16.16 scale and microseconds to seconds in one divisor.
constexpr uint64_t kFrameDivisor = 65536000000ull;
// Speeds outside this band go through the 16.16 path.
constexpr double kSpeedLow = 0.999999999;
constexpr double kSpeedHigh = 1.0000000001;
// The 16.16 rate must fit 32 bits and never run backwards.
constexpr double kSpeedMaximum = 32767.0;

MovieHandleData* RawMovie(int handle) {
    if (!MovieSystemStarted || handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != HANDLEKIND_MOVIE)
        return nullptr;
    return reinterpret_cast<MovieHandleData*>(LookupHandle(handle));
}

// The live record; an open still running on a loader thread is finished first
// (the handle may be gone afterwards).
MovieHandleData* MovieEntry(int handle) {
    MovieHandleData* m = RawMovie(handle);
    if (m == nullptr || m->header.asyncUseCount == 0) return m;
    if (m->header.asyncRecordIndex >= 0 && IsMainThread()) WaitASyncLoadOnMainThread(m->header.asyncRecordIndex);
    WaitHandleASyncDone(handle);
    return RawMovie(handle);
}

// (a x b) / divisor with the product exact in 128 bits; the low 64 bits of
// the quotient.
uint64_t MulDiv128(uint64_t a, uint64_t b, uint64_t divisor) {
    uint32_t product[4];
    Multiply128(&a, &b, product);
    uint64_t quotient = 0;
    Divide128(product, &divisor, &quotient);
    return quotient;
}

// A double truncated toward zero into 0..limit (NaN counts as 0).
int64_t ClampTruncate(double value, double limit) {
    if (!(value > 0.0)) return 0;
    if (value >= limit) return static_cast<int64_t>(limit);
    return static_cast<int64_t>(value);
}

int64_t FramePeriodTime(const MovieHandleData* m, int32_t frame) {
    return static_cast<int64_t>(frame * (1000000.0 / m->frameRate));
}

void CloseMovieStream(MovieHandleData* m) {
    if (m->stream == 0) return;
    if (m->streamKind == 0)
        CloseStreamFile(m->stream);
    else
        GetMemoryStreamFunctions()->Close(m->stream);
    m->stream = 0;
}

// The clock restarts from the shown frame; the audio follows from where it stands.
void StartTheoraClock(MovieHandleData* m) {
    m->clockReading = GetMicrosecondCount();
    m->playTime = FramePeriodTime(m, GetTheoraCurrentFrame(m->decoder));
    PlaySoundHandle(m->audio, m->audioLonger == 1 ? m->playType : 1, 0);
}

void InitMovieEntryRoutine(HandleRecordHeader* entry) { InitMovieHandleEntry(reinterpret_cast<MovieHandleData*>(entry)); }
int DeleteMovieEntryRoutine(HandleRecordHeader* entry) {
    return DeleteMovieHandleEntry(reinterpret_cast<MovieHandleData*>(entry));
}

// Ends the asynchronous use of a failed open and removes the handle.
int FailOpen(int handle, int async, const char16_t* message) {
    LogWideText(message);
    if (async) EndHandleASyncUse(handle);
    DestroyHandle(handle);
    return -1;
}

// The track loads at once, also when the open runs on a loader thread: the
// open is a job itself, and a job of its own for the track would be waited for
// right here, on a loader thread, which no other loader thread may be free to
// serve.
void LoadMovieAudio(MovieHandleData* m, const char16_t* path, const void* image, int imageSize) {
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    params.keep = 1;
    params.createMode = path != nullptr ? 3 : 2;
    // Only the Ogg Vorbis decoder may take the track, with the reader that
    // skips the video stream beside it.
    params.decoderDisable = -3;
    params.oggReaderVariant = 1;
    if (path != nullptr)
        m->audio = LoadSoundFileBase(&params, path, 1, -1, 0, nullptr);
    else
        m->audio = LoadSoundImageBase(&params, 1, -1, image, imageSize, 1, -1, 0, nullptr);
    m->audioLength = static_cast<int32_t>(GetSoundLengthMs(m->audio));
    m->audioFrequency = GetSoundFrequency(m->audio);
    // A track that lasts as long as the pictures (or longer) loops in the
    // sound system with the movie's own play type: restarted at each wrap it
    // would fall silent from its end until the update that sees the wrap and
    // the mix after it. Only a shorter track is started again at each wrap.
    m->audioLonger = m->audioLength >= m->totalTime ? 1 : 0;
}

}  // namespace

void InitMovieOpenParams(MovieOpenParams* params) { *params = ProcessMovieOpenParams; }

int InitializeMovieHandles() {
    if (MovieSystemStarted) return -1;
    if (RegisterHandleType(HANDLEKIND_MOVIE, sizeof(MovieHandleData), MOVIE_HANDLE_MAXIMUM, InitMovieEntryRoutine,
                           DeleteMovieEntryRoutine, u"Movie") != 0)
        return -1;
    MovieSystemStarted = 1;
    return 0;
}

int TerminateMovieHandles() {
    if (!MovieSystemStarted) return -1;
    EndMediaFoundation();
    UnregisterHandleType(HANDLEKIND_MOVIE);
    MovieSystemStarted = 0;
    return 0;
}

int InitMovieHandleEntry(MovieHandleData* movie) {
    movie->yPlaneGraph = -1;
    movie->uvPlaneGraph = -1;
    return 0;
}

int DeleteMovieHandleEntry(MovieHandleData* m) {
    if (m->yPlaneGraph >= 0) {
        DeleteGraphHandle(m->yPlaneGraph);
        m->yPlaneGraph = -1;
    }
    if (m->uvPlaneGraph >= 0) {
        DeleteGraphHandle(m->uvPlaneGraph);
        m->uvPlaneGraph = -1;
    }
    CloseMovieWindows(m);
    if (m->theora) {
        CloseTheoraMovie(m->decoder);
        CloseMovieStream(m);
        DestroyHandle(m->audio);
        m->audio = 0;
        m->decoder = nullptr;
        m->theora = 0;
    }
    if (m->frameImage.Pixels != nullptr) {
        if (m->pixelsBorrowed == 0) FreeTagged(m->frameImage.Pixels);
        m->frameImage.Pixels = nullptr;
    }
    FreeTagged(m->imageCopy);
    m->imageCopy = nullptr;
    return 0;
}

int OpenMovieHandle(int ownerGraph, const MovieOpenParams* params, const char16_t* path, const void* image,
                    int imageSize, int* widthOut, int* heightOut, int platformOption, int infoOnly,
                    void* loaderContext) {
    if (!MovieSystemStarted) return -1;
    const int async = loaderContext != nullptr ? 1 : 0;
    const int handle = CreateHandle(HANDLEKIND_MOVIE, async, -1);
    if (handle < 0) return -1;
    auto* m = reinterpret_cast<MovieHandleData*>(LookupHandle(handle));
    m->ownerGraph = ownerGraph;
    if (params != nullptr) {
        m->rightHalfAlpha = params->rightHalfAlpha;
        m->keepAlpha = params->keepAlpha;
        m->noPlaneGraphs = params->noPlaneGraphs;
    }
    m->audio = -1;

    const StreamRoutines* routines = nullptr;
    if (path != nullptr) {
        m->stream = OpenStreamFile(path, 0, 1, 0);
        m->streamKind = 0;
        routines = GetFileStreamFunctions();
    } else if (image != nullptr && imageSize > 0 &&
               (m->imageCopy = AllocTagged(static_cast<size_t>(imageSize), __FILE__, __LINE__)) != nullptr) {
        CopyBytes(m->imageCopy, image, static_cast<size_t>(imageSize));
        image = m->imageCopy;
        m->stream = reinterpret_cast<uintptr_t>(CreateMemoryStream(image, imageSize));
        m->streamKind = 1;
        routines = GetMemoryStreamFunctions();
    }
    // A source that cannot be read is no Theora movie.
    if (m->stream != 0)
        m->decoder = Theora_OpenMovie(routines, m->stream, MOVIE_THEORA_STOCK, m->noPlaneGraphs, loaderContext);

    if (m->decoder == nullptr) {
        m->frameShown = 0;
        CloseMovieStream(m);
        if (path == nullptr) return FailOpen(handle, async, u"ムービーファイルオープン処理時に失敗しました\n");
        if (OpenMovieWindows(m, params, path, widthOut, heightOut, platformOption, infoOnly, loaderContext) == -1)
            return FailOpen(handle, async, u"ムービーファイルオープン処理時にエラーが発生しました\n");
        m->width = m->frameImage.Width;
        m->height = m->frameImage.Height;
        m->currentImage = &m->frameImage;
    } else {
        TheoraMovieInfo info{};
        Theora_GetMovieInfo(m->decoder, &info);
        m->width = info.width;
        m->height = info.height;
        if (widthOut != nullptr) *widthOut = info.width;
        if (heightOut != nullptr) *heightOut = info.height;
        m->totalFrames = info.totalFrames;
        m->frameRate = info.frameRate;
        m->totalTime = static_cast<int32_t>(ClampTruncate(1000.0 / info.frameRate * info.totalFrames, 2147483647.0));
        if (infoOnly)
            m->audio = -1;
        else
            LoadMovieAudio(m, path, image, imageSize);
        m->playSpeed = 1.0;
        m->theora = 1;
        m->currentImage = GetTheoraFrameImage(m->decoder);
        m->imageKind = 0;
    }
    m->stopped = 1;
    m->playing = 0;
    m->playType = 1;
    if (async) EndHandleASyncUse(handle);
    return handle;
}

MovieHandleData* GetMovieHandleRecord(int movie) { return MovieEntry(movie); }

int SetMovieFrameCallback(int movie, MovieFrameCallback callback, int userValue) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    m->frameCallback = callback;
    m->callbackUserValue = userValue;
    return 0;
}

int UpdateMovie(int movie, int option) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (!m->theora) {
        UpdateMovieFrame(m, option);
        return 0;
    }
    TheoraMovieInfo info{};
    Theora_GetMovieInfo(m->decoder, &info);
    const int64_t frames = info.totalFrames;
    if (!m->stopped && frames > 0) {
        const int64_t now = GetMicrosecondCount();
        // The clock is monotonic; a reading that runs backwards counts as no time.
        const uint64_t elapsed = now > m->clockReading ? static_cast<uint64_t>(now - m->clockReading) : 0;
        const double s = m->playSpeed;
        if (s < kSpeedLow || s > kSpeedHigh) {
            const uint64_t rate = static_cast<uint64_t>(ClampTruncate(s * 65536.0, 2147483647.0));
            m->playTime += static_cast<int64_t>(MulDiv128(elapsed, rate, 65536));
        } else {
            m->playTime += static_cast<int64_t>(elapsed);
        }
        m->clockReading = now;

        const uint64_t q = static_cast<uint64_t>(ClampTruncate(m->frameRate * 65536.0, 2147483647.0));
        const uint64_t time = m->playTime > 0 ? static_cast<uint64_t>(m->playTime) : 0;
        int64_t due = static_cast<int64_t>(MulDiv128(time, q, kFrameDivisor) & 0x7FFFFFFFFFFFFFFFull);
        const bool loop = (m->playType & 2) != 0;
        if (due >= frames) due = loop ? due % frames : frames - 1;
        const int32_t f = static_cast<int32_t>(due);
        const int32_t c = GetTheoraCurrentFrame(m->decoder);
        if (f != c) {
            int32_t steps = f - c;
            if (f < c) {
                // The clock has wrapped past the end of a looping movie.
                steps = static_cast<int32_t>(frames - c + f);
                if (m->audioLonger == 0) PlaySoundHandle(m->audio, 1, 1);
            }
            AdvanceTheoraFrames(m->decoder, steps);
            m->lastAdvanceTime = now;
        } else if (f == frames - 1 && !loop) {
            if (m->audio == -1 || IsSoundPlaying(m->audio) != 1) {
                m->playing = 0;
                m->stopped = 1;
            }
        }
    }
    if (m->frameCallback != nullptr) m->frameCallback(m, m->callbackUserValue);
    return 0;
}

int PlayMovie(int movie, int playType, int resumeOnly) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (playType == -1) playType = m->playType;
    if (playType == 0) playType = 1;
    if (!m->stopped) return 0;
    if (resumeOnly == 1 && m->playing == 0) return 0;
    m->stopped = 0;
    m->playType = playType;
    m->playing = 1;
    if (!m->theora) {
        PlayMovieWindows(m, playType, resumeOnly);
        return 0;
    }
    StartTheoraClock(m);
    return 0;
}

int PauseMovie(int movie, int keepPlayState) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (m->stopped == 1) return 0;
    if (m->theora) {
        StopSoundHandle(m->audio, nullptr);
        UpdateMovie(movie, 0);
    } else if (PauseMovieWindows(m, keepPlayState) == -1) {
        return 0;
    }
    m->stopped = 1;
    if (keepPlayState == 0) m->playing = 0;
    return 0;
}

int PauseAllMovies() {
    if (!MovieSystemStarted) return -1;
    const HandleTypeRecord& kind = HandleKindTable[HANDLEKIND_MOVIE];
    if (kind.liveCount == 0) return 0;
    for (int s = kind.lowestUsed; s <= kind.highestUsed; ++s) {
        HandleRecordHeader* entry = kind.slots[s];
        if (entry == nullptr) continue;
        MovieHandleData* m = MovieEntry(entry->handle);
        if (m == nullptr || m->stopped) continue;
        if (m->theora) {
            StopSoundHandle(m->audio, nullptr);
            UpdateMovie(m->header.handle, 0);
            m->stopped = 1;
        } else if (PauseMovieWindows(m, 1) != -1) {
            m->stopped = 1;
        }
    }
    return 0;
}

int ResumeAllMovies() {
    if (!MovieSystemStarted) return -1;
    const HandleTypeRecord& kind = HandleKindTable[HANDLEKIND_MOVIE];
    if (kind.liveCount == 0) return 0;
    for (int s = kind.lowestUsed; s <= kind.highestUsed; ++s) {
        HandleRecordHeader* entry = kind.slots[s];
        if (entry == nullptr) continue;
        MovieHandleData* m = MovieEntry(entry->handle);
        if (m == nullptr || !m->stopped || !m->playing) continue;
        m->stopped = 0;
        if (m->playType == 0) m->playType = 1;
        m->playing = 1;
        if (m->theora)
            StartTheoraClock(m);
        else
            PlayMovieWindows(m, m->playType, 1);
    }
    return 0;
}

int SeekMovie(int movie, int timeMs) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return SeekMovieWindows(m, timeMs) == -1 ? -1 : 0;
    if (timeMs >= m->totalTime) return -1;
    Theora_SeekTime(m->decoder, int64_t{timeMs} * 1000);
    TheoraMovieInfo info{};
    Theora_GetMovieInfo(m->decoder, &info);
    m->playTime = FramePeriodTime(m, GetTheoraCurrentFrame(m->decoder));
    if (m->playing == 1) StopSoundHandle(m->audio, nullptr);
    SetSoundPlayTimeMs(timeMs, m->audio);
    // With the play type of the clock's start: a looping track that the
    // wraps do not restart must go on looping after a seek.
    if (m->playing == 1) PlaySoundHandle(m->audio, m->audioLonger == 1 ? m->playType : 1, 0);
    return 0;
}

int SetMovieVolume(int volume, int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    // 10000 is full: a movie never plays louder than its own track, whatever
    // it is decoded by, as the other players hold it too.
    if (m->theora)
        SetSoundVolumeHundredthDb(volume < 0 ? 0 : volume > 10000 ? 10000 : volume, m->audio);
    else
        SetMovieVolumeWindows(m, volume);
    return 0;
}

int SetMoviePlaySpeed(int movie, double rate) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (!m->theora) {
        SetMoviePlaySpeedWindows(m, rate);
        return 0;
    }
    // Speeds come from event data: below 0 the clock stands, and the 16.16
    // rate must fit 32 bits.
    if (!(rate > 0.0)) rate = 0.0;
    if (rate > kSpeedMaximum) rate = kSpeedMaximum;
    m->playSpeed = rate;
    if (m->audio != -1)
        SetSoundFrequency(static_cast<int>(ClampTruncate(m->audioFrequency * rate, 2147483647.0)), m->audio);
    return 0;
}

int GetMovieTimeMs(int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return GetMovieTimeMsWindows(m);
    TheoraMovieInfo info{};
    Theora_GetMovieInfo(m->decoder, &info);
    UpdateMovie(movie, 0);
    const int64_t product = int64_t{GetTheoraCurrentFrame(m->decoder)} * 1000;
    return static_cast<int>(static_cast<double>(product) / m->frameRate);
}

int GetMovieState(int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    return m->theora ? m->playing : GetMovieStateWindows(m);
}

int GetMovieTotalFrames(int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    return m->theora ? m->totalFrames : GetMovieTotalFramesWindows(m);
}

int64_t GetMovieFrameTime(int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (!m->theora) return GetMovieFrameTimeWindows(m);
    return static_cast<int64_t>(1000000.0 / m->frameRate);
}

int MarkMovieSurfacesLost(int movie) {
    MovieHandleData* m = MovieEntry(movie);
    if (m == nullptr) return -1;
    if (m->theora && m->decoder != nullptr) MarkTheoraSurfacesLost(m->decoder);
    return 0;
}

}  // namespace VoDov
