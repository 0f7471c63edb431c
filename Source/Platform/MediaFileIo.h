// FFmpeg's input callbacks over a file of the platform's file layer, shared by
// the filter graph and the source reader. Only the platform's media sources
// include this (it names FFmpeg's types).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;
struct AVDictionary;
struct AVFrame;

namespace Platform::MediaFileIo {

// What a file's I/O context reads through (its opaque pointer): the file
// layer's handle, and whether the last read met the end of the file.
struct FileSource {
    void* file = nullptr;
    bool atEnd = false;
    // Raised while the file's movie is being opened (see InterruptOnClose).
    const std::atomic<bool>* opening = nullptr;
};

int ReadPacket(void* source, uint8_t* buffer, int size);
int64_t Seek(void* source, int64_t offset, int whence);
// No demuxer may open another file or address: playlists, references and
// segment lists end here.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

// FFmpeg's process-wide settings, once, before the first file: its messages
// off (the files' faults are reported through the results) and no single
// allocation above LargestAllocation (unless SetMediaLargestAllocation sets
// another bound), so that a damaged header claiming billions of table entries
// fails the open at once instead of zero-filling gigabytes, and a small file
// of huge pictures fails at its first picture. A 2-D game's movies fit with
// room to spare: a 4096 x 2160 picture of four bytes a pixel takes 34 MiB.
inline constexpr size_t LargestAllocation = size_t{48} << 20;
void SetUpFfmpeg();

// Sound frames stating fewer samples a second than this are dropped: no
// output device plays so few, and a frame resampled from such a rate to the
// output's would grow thousands of times over (65,535 samples stated at 2 Hz
// are nine hours at 48,000 Hz). A stream stating such a rate has no sound.
inline constexpr int LowestAudioRate = 1000;
// The most samples a second a movie's sound is given at: a stream stating
// more is resampled down to this. It is the highest rate sound devices and
// studio formats use, far above what anyone hears, and it bounds what a
// player keeps of the sound: a stream sound holds seconds of it, and a
// header stating a million samples a second in eight channels would have it
// hold five times as much for nothing audible.
inline constexpr int HighestAudioRate = 192000;
// The most channels a movie's sound is given in, the most the sound system
// carries (7.1). A stream with more whose channels are named is mixed down
// to 7.1; one whose channels are only counted cannot be mixed and has no
// sound.
inline constexpr int HighestAudioChannels = 8;
// The most sample frames one conversion writes: a quarter of a second at the
// output rate, within a fixed bound. A frame whose sound comes out longer is
// converted in pieces: the resampler keeps the rest of its input for the next
// read.
inline int ConversionFrames(int outRate) { return outRate / 4 < 1 ? 1 : outRate / 4 > 16384 ? 16384 : outRate / 4; }
// Points in[] at sample `offset` of a decoded sound frame: one pointer a
// channel for planar samples (at most 64 channels), else one for them all.
void SamplesAt(const AVFrame* frame, int offset, const uint8_t* in[64]);

// FFmpeg's interrupt callback for a movie's format context, its opaque
// pointer the movie's `opening` flag: 1 (stop) while the flag is raised and a
// close request waits, so that a close or a termination signal ends an open
// that would otherwise hold the program for as long as the file makes it.
// A movie that plays on is never cut by a close the program may still refuse.
int InterruptOnClose(void* opening);

// Raises an `opening` flag for its lifetime.
class OpeningScope {
public:
    explicit OpeningScope(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
    ~OpeningScope() { flag_.store(false); }
    OpeningScope(const OpeningScope&) = delete;
    OpeningScope& operator=(const OpeningScope&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace Platform::MediaFileIo
