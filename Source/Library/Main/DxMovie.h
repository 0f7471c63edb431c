// Movies: Movie handles (kind 6), the open that picks a decoder, the play
// clock of the library's own Theora decoder, play, pause, resume and seek with
// the audio track, and the frame callback through which a graph shows them.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxHandle.h"

namespace Platform {
class IGraphBuilder;
class IMediaControl;
class IMediaSeeking;
class IBasicAudio;
class IMFSourceReader;
class IMFMediaType;
}  // namespace Platform

namespace VoDov {

struct TheoraDecoder;
struct MovieHandleData;

// The media players' objects; only the players themselves look inside.
class D_CMovieRender;

inline constexpr int MOVIE_HANDLE_MAXIMUM = 100;
inline constexpr int MOVIE_PATH_UNITS = 1536;
// Decoded frames the Theora decoder keeps around the current one.
inline constexpr int MOVIE_THEORA_STOCK = 20;

// What a movie open takes beside the file; graph loads carry it along.
struct MovieOpenParams {
    int32_t rightHalfAlpha;  // colour in the left half of the frame, alpha in the right
    int32_t keepAlpha;       // 32-bit frames keep their alpha channel
    int32_t noPlaneGraphs;   // frames are always converted to RGB on the processor
};

// A property value as the media player reports it (type tag and payload).
struct MoviePropertyValue {
    uint16_t type;
    uint16_t reserved[3];
    int64_t value;
};

using MovieFrameCallback = int (*)(MovieHandleData* movie, int userValue);

struct MovieHandleData {
    HandleRecordHeader header;
    int ownerGraph;
    int32_t playType;     // bit 1 (2) = loop
    int32_t theora;       // 1: the Theora decoder plays it
    TheoraDecoder* decoder;
    int64_t clockReading;  // microseconds
    int64_t playTime;      // microseconds
    int32_t totalTime;     // milliseconds
    int32_t totalFrames;
    uintptr_t stream;  // the stream data the decoder reads; owned here
    int32_t streamKind;  // 0 file, 1 memory
    double frameRate;
    int32_t audioLonger;
    int32_t frameShown;
    int audio;  // Sound handle, -1 none
    int32_t audioFrequency;
    int32_t audioLength;
    double playSpeed;
    int64_t lastAdvanceTime;
    int64_t duration;  // 100 ns
    int32_t width, height;
    int32_t rightHalfAlpha;
    int32_t keepAlpha;
    int32_t noPlaneGraphs;
    int32_t playing;
    int32_t stopped;
    int32_t imageKind;
    BASEIMAGE frameImage;
    int32_t pixelsBorrowed;
    BASEIMAGE* currentImage;
    int yPlaneGraph;
    int uvPlaneGraph;
    MovieFrameCallback frameCallback;
    int callbackUserValue;
    // The media source reader player.
    Platform::IMFSourceReader* sourceReader;
    Platform::IMFMediaType* currentVideoType;
    Platform::IMFMediaType* outputVideoType;
    int32_t codedWidth, codedHeight;
    int32_t rateNumerator, rateDenominator;
    int32_t aspectNumerator, aspectDenominator;
    int64_t lastSampleTime;
    int32_t decodedFrame;
    MoviePropertyValue presentationDuration;
    int32_t mfFrameCount;
    void* xrgbBuffer;
    int32_t targetFrame;
    int64_t mfClockReading;
    int64_t mfPlayTime;
    int mfAudio;
    int32_t mfAudioFrequency;
    int32_t mfAudioLength;
    double mfPlaySpeed;
    uint8_t* yPlaneBuffer;
    uint8_t* uvPlaneBuffer;
    int32_t yWidth, yHeight, yPitch;
    int32_t uvWidth, uvHeight, uvPitch;
    int32_t rgbCurrent;
    int32_t planesCurrent;
    // The filter-graph player.
    Platform::IGraphBuilder* filterGraph;
    Platform::IMediaControl* mediaControl;
    Platform::IMediaSeeking* mediaSeeking;
    Platform::IBasicAudio* basicAudio;
    D_CMovieRender* rendererFilter;
    int64_t frameTime;  // 100 ns
    int32_t dsFrameCount;
    int32_t temporaryFile;
    char16_t path[MOVIE_PATH_UNITS];
    // A movie opened from memory reads its own copy of the file image, so the
    // caller's buffer may go as soon as the open returns.
    void* imageCopy;
};

// Copies the process-wide open settings into a graph-load block. No
// operation changes them: they stay 0.
void InitMovieOpenParams(MovieOpenParams* params);

int InitializeMovieHandles();
int TerminateMovieHandles();
int InitMovieHandleEntry(MovieHandleData* movie);
int DeleteMovieHandleEntry(MovieHandleData* movie);

// A movie from a path or, when path is null, from a file image in memory
// (copied). The handle, or -1. `loaderContext` is the loader job's when the
// open runs on a loader thread (the handle is then in asynchronous use until
// the open ends), else null.
int OpenMovieHandle(int ownerGraph, const MovieOpenParams* params, const char16_t* path, const void* image,
                    int imageSize, int* widthOut, int* heightOut, int platformOption, int infoOnly,
                    void* loaderContext);
MovieHandleData* GetMovieHandleRecord(int movie);
int SetMovieFrameCallback(int movie, MovieFrameCallback callback, int userValue);

int UpdateMovie(int movie, int option);
int PlayMovie(int movie, int playType, int resumeOnly);
int PauseMovie(int movie, int keepPlayState);
int PauseAllMovies();
int ResumeAllMovies();
int SeekMovie(int movie, int timeMs);
int SetMovieVolume(int volume, int movie);
int SetMoviePlaySpeed(int movie, double rate);
int GetMovieTimeMs(int movie);
int GetMovieState(int movie);
int GetMovieTotalFrames(int movie);
int64_t GetMovieFrameTime(int movie);
int MarkMovieSurfacesLost(int movie);

}  // namespace VoDov
