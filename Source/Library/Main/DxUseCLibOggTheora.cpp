// The library's own Ogg Theora decoder. The open reads the whole source once
// and indexes it (pages, keyframes, frame-to-packet map); a decode thread per
// movie keeps a stock of decoded pictures at and ahead of the current frame;
// the calling thread selects frames and turns the current picture into an RGB
// image or two plane graphs that the graphics processor converts.
#include "Source/Library/Main/DxUseCLibOggTheora.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VODOV_THEORA_AVX2 1
#endif

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Platform/Media.h"

namespace VoDov {

// When this is nonzero, no decode thread is created and a waiting caller runs the decode steps
// itself, through WaitForThread. Theora_StartDecodeThread reads it when a movie opens and
// WaitForThread reads it at each wait, so the value has to stay the same while a movie is open.
int32_t TheoraManualStepping = 0;

namespace {

constexpr int kChunkBytes = 4096;
constexpr int32_t kFirstTableCapacity = 1000;

void Lock(TheoraDecoder* d, int line) { EnterLock(&d->lock, __FILE__, line); }
void Unlock(TheoraDecoder* d) { LeaveLock(&d->lock); }

// The decoder's messages, kept readable here and logged as code page 932.
void LogMessage(const char* utf8) {
    char text[512];
    // A message that cannot be converted, for instance because it does not fit the 512 bytes, is
    // dropped without a log line.
    if (ConvertString(utf8, -1, CharFormatUtf8, text, sizeof(text), CharFormatShiftJis) == 0) return;
    LogTextCp932(text);
}

// A wait of the calling thread for the decode thread.
void WaitForThread(TheoraDecoder* d, int milliseconds) {
    // With manual stepping no other thread would change the state being waited for, so a plain
    // sleep would loop forever. One decode step moves the work on instead. Theora_DecodeStep takes
    // the lock itself, so callers release it before they wait.
    if (TheoraManualStepping != 0)
        Theora_DecodeStep(d);
    else
        SleepThread(milliseconds);
}

// Feeds the next 4096 bytes of the source to the sync state; the bytes read.
size_t ReadChunk(TheoraDecoder* d) {
    char* buffer = ogg_sync_buffer(&d->oggSync, kChunkBytes);
    // A failed buffer request gives 0, the same answer as the end of the source, so callers need
    // only one test.
    if (buffer == nullptr) return 0;
    const size_t got = d->sourceRoutines.Read(buffer, 1, kChunkBytes, d->source);
    // The sync state reserved kChunkBytes, so the count reported to it is capped there even if the
    // read routine returns a larger number.
    const size_t kept = got > size_t{kChunkBytes} ? size_t{kChunkBytes} : got;
    ogg_sync_wrote(&d->oggSync, static_cast<long>(kept));
    return kept;
}

// Makes room for one more entry of a table: capacity starts at 1000 and
// doubles, up to THEORA_TABLE_LIMIT entries. false when the table is at its
// limit or cannot grow.
template <class T>
bool MakeRoom(T** table, int32_t* capacity, int64_t used) {
    // `used` is the index about to be written. With capacity 1000, index 999 still fits, while
    // index 1000 grows the table to 2000 entries.
    if (used < *capacity) return true;
    if (used >= THEORA_TABLE_LIMIT) return false;
    int64_t grown = *capacity == 0 ? kFirstTableCapacity : int64_t{*capacity} * 2;
    if (grown > THEORA_TABLE_LIMIT) grown = THEORA_TABLE_LIMIT;
    // The result goes into a local first. If growing fails, the table and its capacity keep their
    // old values, and CloseTheoraMovie still has the old block to free.
    void* block = REALLOC_TAGGED(*table, static_cast<size_t>(grown) * sizeof(T));
    if (block == nullptr) return false;
    *table = static_cast<T*>(block);
    *capacity = static_cast<int32_t>(grown);
    return true;
}

template <class T>
bool AllocFirst(T** table, int32_t* capacity) {
    *table = static_cast<T*>(ALLOC_TAGGED(kFirstTableCapacity * sizeof(T)));
    if (*table == nullptr) return false;
    *capacity = kFirstTableCapacity;
    return true;
}

// ---- header read --------------------------------------------------------

bool ReadHeaders(TheoraDecoder* d) {
    // Find the first beginning-of-stream page that carries a Theora header.
    bool found = false;
    while (!found) {
        if (ReadChunk(d) == 0) break;
        bool nonBos = false;
        while (!found && !nonBos && ogg_sync_pageout(&d->oggSync, &d->oggPage) == 1) {
            // Beginning-of-stream pages of all logical streams come before any other page. The
            // first page without that mark therefore ends the search, and it is handed to the
            // stream because it has already been taken out of the sync state.
            if (ogg_page_bos(&d->oggPage) == 0) {
                ogg_stream_pagein(&d->theoraStream, &d->oggPage);
                nonBos = true;
                break;
            }
            ogg_stream_state scratch;
            // Each beginning-of-stream page opens a logical stream with its own serial number, so
            // its packet is tried in a temporary stream. An audio stream's first packet fails the
            // Theora header test, and the search goes on with the next page.
            ogg_stream_init(&scratch, ogg_page_serialno(&d->oggPage));
            ogg_stream_pagein(&scratch, &d->oggPage);
            ogg_packet packet;
            if (ogg_stream_packetout(&scratch, &packet) == 1 &&
                theora_decode_header(&d->theoraInfo, &d->theoraComment, &packet) == 0) {
                // The struct copy hands the stream's internal buffers over to the decoder, so
                // scratch must not be cleared on this path. The other branch clears it because
                // nothing else holds its buffers.
                d->theoraStream = scratch;
                d->headerCount = 1;
                found = true;
            } else {
                ogg_stream_clear(&scratch);
            }
        }
        if (nonBos) break;
    }
    // The two other headers; one more page is always taken after them.
    for (;;) {
        // A Theora stream starts with three header packets: identification, comment and setup. A
        // gap or a packet that is not a valid header refuses the movie; a result of 0 only means
        // that another page is needed.
        while (d->headerCount < 3) {
            const int result = ogg_stream_packetout(&d->theoraStream, &d->oggPacket);
            if (result < 0) return false;
            if (result == 0) break;
            if (theora_decode_header(&d->theoraInfo, &d->theoraComment, &d->oggPacket) != 0) return false;
            ++d->headerCount;
        }
        // Pages of other streams may be passed in here too; ogg_stream_pagein rejects a page whose
        // serial number differs. What is read beyond the headers is not lost, because the open
        // resets both ogg states and rewinds the source before the scan.
        if (ogg_sync_pageout(&d->oggSync, &d->oggPage) > 0)
            ogg_stream_pagein(&d->theoraStream, &d->oggPage);
        else if (ReadChunk(d) == 0)
            return false;
        if (d->headerCount >= 3) break;
    }
    return d->headerCount != 0;
}

// Sizes and rates that later steps divide by or copy with; a coded frame
// beyond the bound every movie road keeps is refused before anything is
// made for it.
bool UsableStreamInfo(const theora_info& info) {
    // The frame rate is computed by dividing by these values, so zeros are refused here. The
    // picture rectangle must lie inside the coded frame. Its sums are formed in 64 bits because a
    // large 32-bit offset plus a width could wrap to a small number and pass the test.
    return info.frame_width != 0 && info.frame_height != 0 && info.fps_numerator != 0 &&
           info.fps_denominator != 0 && Platform::MoviePictureFits(info.width, info.height) &&
           uint64_t{info.offset_x} + info.frame_width <= info.width &&
           uint64_t{info.offset_y} + info.frame_height <= info.height;
}

// ---- index scan ---------------------------------------------------------

bool ScanSource(TheoraDecoder* d) {
    // runningOffset adds up the header and body lengths of the pages taken so far, whichever
    // stream they belong to. Just before a page is added it is that page's byte position, given
    // that the pages follow one another directly from the start of the source.
    int64_t runningOffset = 0;
    int64_t pageStart = 0;
    bool newPage = false;
    int64_t frame = 0;
    for (;;) {
        const int result = ogg_stream_packetout(&d->theoraStream, &d->oggPacket);
        // Zero means that the stream holds no complete packet. The loop then takes the next page,
        // or reads another chunk if no page is complete, and tries again. The end of the source at
        // this point is the normal end of the scan.
        if (result == 0) {
            if (ogg_sync_pageout(&d->oggSync, &d->oggPage) > 0) {
                pageStart = runningOffset;
                runningOffset += d->oggPage.header_len + d->oggPage.body_len;
                newPage = true;
                ogg_stream_pagein(&d->theoraStream, &d->oggPage);
            } else if (ReadChunk(d) == 0) {
                return true;
            }
            continue;
        }
        if (result < 0) continue;  // a gap in the stream: no packet
        const int key = theora_packet_iskeyframe(&d->oggPacket);
        if (key < 0) continue;  // a header packet
        // The packet's own index; granule positions are untrusted, so the
        // index is checked against the table limit before any use.
        int64_t packetFrame = frame;
        // libogg gives a granule position only to the last packet completed on a page and -1 to
        // the others. Those others take the running count, which is set right again at each packet
        // that has a position.
        if (d->oggPacket.granulepos >= 0) packetFrame = theora_granule_frame(&d->theoraState, d->oggPacket.granulepos);
        if (packetFrame >= THEORA_TABLE_LIMIT || d->packetCount >= THEORA_TABLE_LIMIT) return false;
        const int32_t packet = static_cast<int32_t>(d->packetCount);
        // The page entry is made when the first packet comes out after a page was taken, not when
        // the page arrives. A page on which no packet of this stream ends therefore gets no entry,
        // and firstPacket is the first packet completed on the page.
        if (newPage || d->pageCount == 0) {
            if (!MakeRoom(&d->pageTable, &d->pageCapacity, d->pageCount)) return false;
            d->pageTable[d->pageCount++] = TheoraPageEntry{pageStart, packet, 0, 0};
            newPage = false;
        }
        if (!MakeRoom(&d->keyframeFlags, &d->keyframeCapacity, d->packetCount)) return false;
        d->keyframeFlags[packet] = key == 1 ? 1 : 0;
        // Frames up to and including this packet's own all show this packet. With frameCount 5,
        // packet 5 and packetFrame 7, frames 5, 6 and 7 map to packet 5 and frameCount becomes 8.
        // A packet whose frame is already in the table adds no entry.
        while (packetFrame >= d->frameCount) {
            if (!MakeRoom(&d->frameTable, &d->frameCapacity, d->frameCount)) return false;
            d->frameTable[d->frameCount++] = packet;
        }
        // The next packet without a granule position is taken to be one frame later than this one.
        frame = packetFrame + 1;
        ++d->packetCount;
        ++d->pageTable[d->pageCount - 1].packetsInPage;
    }
}

void ResetClearFlags(TheoraDecoder* d) {
    // These marks say that each output form already shows the current picture. Clearing them makes
    // the next DecodeTheoraFrameImage convert again. Both callers hold the lock and change the
    // current packet under it.
    d->rgbImageDone = 0;
    d->surfaceDone = 0;
    d->planeGraphsDone = 0;
}

}  // namespace

// ---- open and close -------------------------------------------------------

TheoraDecoder* Theora_OpenMovie(const StreamRoutines* routines, uintptr_t source, int32_t stockSize,
                                int32_t noPlaneGraphs, void* loaderContext) {
    // The four-byte check turns other kinds of source away before anything is allocated. On a
    // match the source is rewound, because the header read expects to start at its first byte.
    char magic[4] = {};
    if (routines->Read(magic, 1, 4, source) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    routines->Seek(source, 0, 0);

    // Zeroed memory matters for the failure paths: CloseTheoraMovie judges by zero flags and null
    // pointers which parts were made, so it can be called on a half-built decoder.
    auto* d = static_cast<TheoraDecoder*>(ALLOC_TAGGED_ZEROED(sizeof(TheoraDecoder)));
    if (d == nullptr) {
        LogMessage("Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    InitLock(&d->lock);
    d->headerCount = 0;
    // With -1 here, the first seek to frame 0 does not take packet 0 for the one already current,
    // and it really posts a restart.
    d->currentPacket = -1;
    d->currentFrame = -1;
    d->noPlaneGraphs = noPlaneGraphs;
    // Minus one means that no graph exists. Zero would make CloseTheoraMovie delete handle 0.
    d->yPlaneGraph = -1;
    d->uvPlaneGraph = -1;
    ogg_sync_init(&d->oggSync);
    theora_info_init(&d->theoraInfo);
    theora_comment_init(&d->theoraComment);
    // The routines are copied, so the caller's structure need not outlive this call. The source
    // itself must stay open until the decoder is closed, because the decode steps keep reading
    // from it. CloseTheoraMovie does not close it.
    d->sourceRoutines = *routines;
    d->source = source;

    if (!ReadHeaders(d) || !UsableStreamInfo(d->theoraInfo)) {
        CloseTheoraMovie(d);
        return nullptr;
    }

    Lock(d, __LINE__);
    if (theora_decode_init(&d->theoraState, &d->theoraInfo) != 0) {
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }
    // Set only after a successful init, so that CloseTheoraMovie calls theora_clear on an
    // initialised state and skips it otherwise.
    d->decoderInitialised = 1;
    // The header read has consumed pages beyond the headers. Both ogg states are emptied and the
    // source rewound so that ScanSource starts at byte 0 and its page offsets are right. The
    // header packets come out a second time there and are passed over.
    ogg_sync_reset(&d->oggSync);
    ogg_stream_reset(&d->theoraStream);
    d->sourceRoutines.Seek(d->source, 0, 0);

    const char* failure = nullptr;
    if (!AllocFirst(&d->pageTable, &d->pageCapacity))
        failure = "Theora ページ情報格納用メモリの確保に失敗しました\n";
    else if (!AllocFirst(&d->keyframeFlags, &d->keyframeCapacity))
        failure = "Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
    else if (!AllocFirst(&d->frameTable, &d->frameCapacity))
        failure = "Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";
    if (failure != nullptr) {
        LogMessage(failure);
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }

    // A movie over the table limit, or one without a single picture, is
    // refused like a source without Theora.
    if (!ScanSource(d) || d->packetCount == 0 || d->frameCount == 0) {
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }
    // The first entry was made at the page of the first picture packet, behind the header pages.
    // Offset 0 makes a restart at page 0 read from the very beginning, and DecodeTheoraPackets
    // skips the header packets it then meets again.
    d->pageTable[0].offset = 0;
    Unlock(d);
    CreateTheoraYuvSurface(d, loaderContext != nullptr ? 1 : 0);

    Lock(d, __LINE__);
    // The image has the size of the coded frame, which may be larger than the picture. The
    // conversion writes the picture rectangle to its top-left corner.
    if (CreateXRGB8BaseImage(static_cast<int>(d->theoraInfo.width), static_cast<int>(d->theoraInfo.height),
                             &d->rgbImage) != 0) {
        LogMessage("Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }
    // The part outside the picture is never written; it starts black.
    std::memset(d->rgbImage.Pixels, 0, static_cast<size_t>(d->rgbImage.Pitch) * d->rgbImage.Height);
    d->yPlaneGraph = -1;
    d->uvPlaneGraph = -1;
    d->stockSize = stockSize > 0 ? stockSize : 1;
    // Zeroed entries are invalid and have no planes. FillEntry allocates the planes at the first
    // store, when the decoder's picture layout is known.
    d->stock = static_cast<TheoraStockFrame*>(ALLOC_TAGGED_ZEROED(sizeof(TheoraStockFrame) * d->stockSize));
    if (d->stock == nullptr) {
        d->stockSize = 0;
        LogMessage("Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }
    // The lock is still held, so the new thread's first step blocks until the Unlock below. It
    // then finds the pause request that Theora_StartDecodeThread has set and stays paused until
    // the first seek.
    if (Theora_StartDecodeThread(d) != 0) {
        Unlock(d);
        CloseTheoraMovie(d);
        return nullptr;
    }
    Unlock(d);
    // The seek comes before decodingStarted is set. Until then a decode step serves seeks but
    // leaves the stock alone, so nothing is stocked before a current packet has been chosen.
    SeekTheoraFrame(d, 0);
    Lock(d, __LINE__);
    d->decodingStarted = 1;
    Unlock(d);
    // The first picture is converted before the open returns. The result is ignored, so a movie
    // whose first picture cannot be had still opens.
    DecodeTheoraFrameImage(d, 1, 1, 1, loaderContext);
    return d;
}

int32_t CloseTheoraMovie(TheoraDecoder* d) {
    // The decode thread uses the source, the ogg and Theora states and the stock without the lock
    // for long stretches. Nothing may be freed until it has reported Ended. With manual stepping
    // the wait below runs the step that reports it.
    if (d->threadStarted != 0) {
        Lock(d, __LINE__);
        d->endRequest = 1;
        Unlock(d);
        for (;;) {
            Lock(d, __LINE__);
            const bool ended = d->threadState == TheoraThreadState::Ended;
            Unlock(d);
            if (ended) break;
            WaitForThread(d, 1);
        }
        if (IsWorkerThreadCreated(&d->thread) != 0) CloseWorkerThread(&d->thread);
    }
    if (d->stock != nullptr) {
        for (int32_t i = 0; i < d->stockSize; ++i) {
            FREE_TAGGED(d->stock[i].yPlane);
            FREE_TAGGED(d->stock[i].uvPlane);
        }
        FREE_TAGGED(d->stock);
        d->stock = nullptr;
    }
    // The YUV surface: none is ever made, so releasing it only clears the mark.
    d->surfaceLost = 0;
    d->surface = nullptr;
    FREE_TAGGED(d->pageTable);
    FREE_TAGGED(d->keyframeFlags);
    FREE_TAGGED(d->frameTable);
    if (d->rgbImage.Pixels != nullptr) FreeImageBuffer(&d->rgbImage);
    if (d->yPlaneGraph != -1) DeleteGraphHandle(d->yPlaneGraph);
    if (d->uvPlaneGraph != -1) DeleteGraphHandle(d->uvPlaneGraph);
    d->yPlaneGraph = -1;
    d->uvPlaneGraph = -1;
    ogg_stream_clear(&d->theoraStream);
    // The state is cleared before the info it was initialised from, and only if theora_decode_init
    // succeeded.
    if (d->decoderInitialised != 0) theora_clear(&d->theoraState);
    theora_comment_clear(&d->theoraComment);
    theora_info_clear(&d->theoraInfo);
    ogg_sync_clear(&d->oggSync);
    DeleteLock(&d->lock);
    FREE_TAGGED(d);
    return 0;
}

// ---- information and frame selection --------------------------------------

int32_t Theora_GetMovieInfo(TheoraDecoder* d, TheoraMovieInfo* info) {
    info->frameRate = static_cast<double>(d->theoraInfo.fps_numerator) / d->theoraInfo.fps_denominator;
    // This counts entries of the frame table, not packets; a packet shown for three frames counts
    // three times. The width and height are those of the picture rectangle, not of the coded
    // frame.
    info->totalFrames = d->frameCount;
    info->width = static_cast<int32_t>(d->theoraInfo.frame_width);
    info->height = static_cast<int32_t>(d->theoraInfo.frame_height);
    return 0;
}

int32_t GetTheoraCurrentFrame(TheoraDecoder* d) { return d->currentFrame; }

int32_t Theora_SeekTime(TheoraDecoder* d, int64_t microseconds) {
    const double frameRate = static_cast<double>(d->theoraInfo.fps_numerator) / d->theoraInfo.fps_denominator;
    // Microseconds are divided by the length of one frame, and the fraction is cut off. At 30
    // frames per second a frame lasts about 33333.3 microseconds, so 1510000 gives 45.3 and
    // selects frame 45.
    const double frame = static_cast<double>(microseconds) / (1000000.0 / frameRate);
    // Out-of-range times land at the ends (the seek clamps them further).
    int32_t target = 0;
    // Converting a double outside the int32_t range to an integer is undefined in C++, so the ends
    // are handled before the cast.
    if (frame >= 2147483647.0)
        target = 2147483647;
    else if (frame > -2147483648.0)
        target = static_cast<int32_t>(frame);
    else
        target = -2147483647 - 1;
    return SeekTheoraFrame(d, target);
}

int32_t SeekTheoraFrame(TheoraDecoder* d, int32_t frame) {
    Lock(d, __LINE__);
    if (frame < 0) frame = 0;
    if (frame >= d->frameCount) frame = d->frameCount - 1;
    const int32_t packet = d->frameTable[frame];
    // The wanted packet is already the current one, so no restart is needed and the images made
    // from it remain valid.
    if (packet == d->currentPacket) {
        Unlock(d);
        return 0;
    }
    ResetClearFlags(d);
    // The thread is brought to a halt before the target changes. Theora_DecodeStep tests the pause
    // before a posted seek, so it reports Paused at its next step at the latest, and by then it
    // has finished any read or decode it was busy with.
    d->pauseRequest = 1;
    Unlock(d);
    for (;;) {
        Lock(d, __LINE__);
        const bool paused = d->threadState == TheoraThreadState::Paused;
        Unlock(d);
        if (paused) break;
        WaitForThread(d, 0);
    }
    // The new position, the seek request and the end of the pause are set under one hold of the
    // lock. The thread's next step therefore finds the complete request and cannot stock pictures
    // for the new packet from the old reading position.
    Lock(d, __LINE__);
    d->currentPacket = packet;
    d->currentFrame = frame;
    d->seekTarget = packet;
    d->seekRequest = 1;
    d->pauseRequest = 0;
    Unlock(d);
    return 0;
}

int32_t AdvanceTheoraFrames(TheoraDecoder* d, int32_t count) {
    if (count <= 0) return 0;
    Lock(d, __LINE__);
    // Counts of a whole movie or more wrap as often as needed, so the frame
    // stays inside the table whatever the caller passes.
    int64_t frame = int64_t{d->currentFrame} + count;
    // With 100 frames, frame 95 plus 10 gives 105 and wraps to frame 5; plus 205 gives 300 and
    // wraps to frame 0. No seek is posted: KeepStock follows currentPacket and restarts the source
    // by itself when it passes the end.
    if (frame >= d->frameCount) frame %= d->frameCount;
    d->currentFrame = static_cast<int32_t>(frame);
    d->currentPacket = d->frameTable[d->currentFrame];
    ResetClearFlags(d);
    Unlock(d);
    return 0;
}

// ---- the decode thread ------------------------------------------------------

int32_t Theora_StartDecodeThread(TheoraDecoder* d) {
    // The thread starts out paused. SeekTheoraFrame lifts the pause once it has posted a target.
    d->pauseRequest = 1;
    d->threadState = TheoraThreadState::Waiting;
    if (TheoraManualStepping != 0) {
        d->threadStarted = 1;
        return 0;
    }
    if (CreateWorkerThread(&d->thread, TheoraDecodeThreadMain, d) != 0) {
        LogMessage("Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    // Set before the thread is let run, so that a close from here on waits for the thread to end.
    // The loop after it repeats the resume call until it reports something other than 0.
    d->threadStarted = 1;
    while (ResumeWorkerThread(&d->thread) == 0) SleepThread(0);
    return 0;
}

void TheoraDecodeThreadMain(WorkerThread*, void* argument) {
    auto* d = static_cast<TheoraDecoder*>(argument);
    // Only a result of 2, given after an end request, stops the loop. Zero and a failed seek's -1
    // both lead to another step.
    while (Theora_DecodeStep(d) != 2) {
    }
}

int32_t DecodeTheoraPackets(TheoraDecoder* d, int32_t count) {
    // Packets before the second-last keyframe of the range are read but not
    // decoded: the last keyframe is always decoded, from the one before on.
    int64_t skipUntil = -1;
    {
        // With decodedPacket 0, count 100 and keyframes at 0, 30, 60 and 90, the loop ends with
        // last 90 and skipUntil 60, so packets 0 to 59 are read but not decoded. With fewer than
        // two keyframes in the range skipUntil stays -1 and everything is decoded.
        int64_t last = -1;
        const int64_t end = int64_t{d->decodedPacket} + count;
        for (int64_t p = d->decodedPacket; p < end && p < d->packetCount; ++p) {
            if (p < 0 || d->keyframeFlags[p] == 0) continue;
            skipUntil = last;
            last = p;
        }
    }
    int lastKey = 0;
    for (int32_t i = 0; i < count;) {
        int result = ogg_stream_packetout(&d->theoraStream, &d->oggPacket);
        // Feeds pages, and chunks when no page is complete, until a packet comes out. At the end
        // of the source the function returns -1, with decodedPacket advanced by the packets taken
        // so far.
        while (result == 0) {
            if (ogg_sync_pageout(&d->oggSync, &d->oggPage) > 0) {
                ogg_stream_pagein(&d->theoraStream, &d->oggPage);
            } else {
                if (d->sourceRoutines.Eof(d->source) != 0) return -1;
                if (ReadChunk(d) == 0) return -1;
            }
            result = ogg_stream_packetout(&d->theoraStream, &d->oggPacket);
        }
        // A negative result marks a gap in the stream. The loop tries again without counting it,
        // since no packet was delivered.
        if (result < 0) continue;
        // Header packets (met again after a restart at the first page) are
        // neither decoded nor counted.
        lastKey = theora_packet_iskeyframe(&d->oggPacket);
        if (lastKey < 0) continue;
        // After a restart decodedPacket is the index of the packet in hand, but when KeepStock
        // reads on it is the one before it. Starting at the second-last keyframe covers both: the
        // last keyframe is decoded even when the count is one behind.
        if (skipUntil < 0 || d->decodedPacket >= skipUntil) theora_decode_packetin(&d->theoraState, &d->oggPacket);
        if (d->oggPacket.granulepos >= 0) {
            // Gives the decoder the stream's own position, since skipped packets have not advanced
            // its internal one.
            ogg_int64_t position = d->oggPacket.granulepos;
            theora_control(&d->theoraState, TH_DECCTL_SET_GRANPOS, &position, sizeof(position));
        }
        ++d->decodedPacket;
        ++i;
    }
    return lastKey == 1 ? 1 : 0;
}

namespace {

// Reads from page `page` on and decodes through packet `target` (without the lock).
void RestartAt(TheoraDecoder* d, int32_t page, int32_t target) {
    // Data buffered from the old position must go before the source is moved, or old packets would
    // come out first.
    ogg_sync_reset(&d->oggSync);
    ogg_stream_reset(&d->theoraStream);
    const TheoraPageEntry& entry = d->pageTable[page];
    d->sourceRoutines.Seek(d->source, entry.offset, 0);
    int32_t first = entry.firstPacket;
    if (page != 0) {
        while (ogg_sync_pageout(&d->oggSync, &d->oggPage) <= 0)
            if (ReadChunk(d) == 0) break;
        // A page marked as continued begins with the rest of a packet started on an earlier page.
        // After the reset libogg has no beginning for it and drops that part, so the first packet
        // to come out is one later than the index says.
        if (ogg_page_continued(&d->oggPage) != 0) ++first;
        ogg_stream_pagein(&d->theoraStream, &d->oggPage);
    }
    d->decodedPacket = first;
    // With first 8 and target 12 this takes five packets, 8 to 12, and leaves decodedPacket at 13.
    // Both callers set it back to target, because elsewhere it names the last packet decoded.
    if (target - first + 1 > 0) DecodeTheoraPackets(d, target - first + 1);
}

// Carries out a posted seek; entered with the lock held, returns without it.
int32_t ServeSeek(TheoraDecoder* d) {
    d->threadState = TheoraThreadState::Seeking;
    const int32_t target = d->seekTarget;
    // Reading up to the target can take long, so it runs without the lock. The Seeking state and
    // the seekRequest still set keep DecodeTheoraFrameImage away from the stock meanwhile.
    Unlock(d);
    int32_t found = -1;
    for (int32_t i = 0; i < d->pageCount; ++i) {
        // Takes the first page whose packets reach beyond the target. With page 0 holding packets
        // 0 to 3 and page 1 holding 4 to 6, target 5 fails 0 + 4 > 5 and passes 4 + 3 > 5, so page
        // 1 is found.
        if (int64_t{d->pageTable[i].firstPacket} + d->pageTable[i].packetsInPage > target) {
            found = i;
            break;
        }
    }
    if (found < 0) return -1;
    int32_t page = found > 0 ? found - 1 : 0;
    while (page > 0 && d->pageTable[page].restartFlag == 0) --page;
    const int32_t restart = page > 0 ? page - 1 : 0;
    RestartAt(d, restart, target);
    Lock(d, __LINE__);
    // The old entries go invalid in the same hold of the lock that clears seekRequest. A caller
    // that sees the seek as served can therefore not find a picture stored before it. The planes
    // stay allocated for reuse.
    for (int32_t i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
    d->decodedPacket = target;
    d->seekRequest = 0;
    d->endOfData = 0;
    Unlock(d);
    return 0;
}

// Copies the decoder's picture into a stock entry (without the lock). false
// when no picture comes or its buffers cannot be had.
bool FillEntry(TheoraDecoder* d, TheoraStockFrame* f) {
    yuv_buffer yuv;
    if (theora_decode_YUVout(&d->theoraState, &yuv) != 0) return false;
    // Negative strides and strides shorter than a row are refused, because the copies below step
    // forward through the planes. The upper bound on uv_stride keeps its double within an int:
    // 0x3FFFFFFF * 2 is 0x7FFFFFFE.
    if (yuv.y_width <= 0 || yuv.y_height <= 0 || yuv.y_stride < yuv.y_width || yuv.uv_width < 0 ||
        yuv.uv_height < 0 || yuv.uv_stride < yuv.uv_width || yuv.uv_stride > 0x3FFFFFFF)
        return false;
    // The planes are reused from picture to picture and given up only when their layout changes.
    // The same test for the chroma plane compares twice the stride, because U and V are stored
    // interleaved in one plane.
    if (yuv.y_stride != f->yPitch || yuv.y_width != f->yWidth || yuv.y_height != f->yHeight) {
        FREE_TAGGED(f->yPlane);
        f->yPlane = nullptr;
    }
    if (yuv.uv_stride * 2 != f->uvPitch || yuv.uv_width != f->uvWidth || yuv.uv_height != f->uvHeight) {
        FREE_TAGGED(f->uvPlane);
        f->uvPlane = nullptr;
    }
    f->yWidth = yuv.y_width;
    f->yHeight = yuv.y_height;
    f->yPitch = yuv.y_stride;
    f->uvWidth = yuv.uv_width;
    f->uvHeight = yuv.uv_height;
    f->uvPitch = yuv.uv_stride * 2;
    if (f->yPlane == nullptr)
        f->yPlane = static_cast<uint8_t*>(ALLOC_TAGGED(size_t(f->yPitch) * size_t(f->yHeight)));
    if (f->uvPlane == nullptr)
        f->uvPlane = static_cast<uint8_t*>(ALLOC_TAGGED(size_t(f->uvPitch) * size_t(f->uvHeight)));
    if (f->yPlane == nullptr || f->uvPlane == nullptr) {
        // Nothing is kept half-made: the next store allocates afresh.
        FREE_TAGGED(f->yPlane);
        FREE_TAGGED(f->uvPlane);
        f->yPlane = f->uvPlane = nullptr;
        // Pitches of 0 differ from any stride accepted above, so they match no later picture by
        // chance.
        f->yPitch = f->uvPitch = 0;
        return false;
    }
    // Row by row: the last row of libtheora's plane need not reach a whole pitch.
    for (int r = 0; r < f->yHeight; ++r)
        std::memcpy(f->yPlane + size_t(r) * f->yPitch, yuv.y + size_t(r) * yuv.y_stride, size_t(f->yWidth));
    // U goes to the even bytes and V to the odd ones. The converters read uv[0] and uv[1] in this
    // order, and the plane can be uploaded as one two-channel graph.
    for (int r = 0; r < f->uvHeight; ++r) {
        uint8_t* out = f->uvPlane + size_t(r) * f->uvPitch;
        const uint8_t* u = yuv.u + size_t(r) * yuv.uv_stride;
        const uint8_t* v = yuv.v + size_t(r) * yuv.uv_stride;
        for (int s = 0; s < f->uvWidth; ++s) {
            out[2 * s] = u[s];
            out[2 * s + 1] = v[s];
        }
    }
    return true;
}

int32_t FindStockEntry(const TheoraDecoder* d, int32_t packet) {
    // Valid entries are identified by packet number, not by slot, since a free slot may be
    // anywhere. The callers hold the lock while searching.
    for (int32_t i = 0; i < d->stockSize; ++i)
        if (d->stock[i].valid != 0 && d->stock[i].packet == packet) return i;
    return -1;
}

// Keeps the stock around the current packet; entered with the lock held and
// leaves it held. false when the step must return at once (lock released).
bool KeepStock(TheoraDecoder* d) {
    // Near the end of the movie the window runs on into its beginning. With 100 packets, a stock
    // of 5 and current packet 97 it is 102, so entries 0 to 2 are kept as the pictures after the
    // wrap, while entry 96 is dropped.
    const int64_t window = int64_t{d->currentPacket} + d->stockSize;
    if (d->endOfData != 1) {
        for (int32_t i = 0; i < d->stockSize; ++i) {
            TheoraStockFrame& e = d->stock[i];
            if (e.valid == 0) continue;
            if (e.packet < d->currentPacket) {
                if (!(window >= d->packetCount && e.packet <= window - d->packetCount)) e.valid = 0;
            } else if (e.packet > d->decodedPacket && e.packet > window) {
                e.valid = 0;
            }
        }
    }
    int32_t free = -1;
    for (int32_t i = 0; i < d->stockSize; ++i)
        if (d->stock[i].valid == 0) {
            free = i;
            break;
        }
    // With no free slot the thread may rest, provided that the current picture is in stock. If it
    // is not, the full stock holds only pictures of no use now, and all of it is dropped so that
    // the next step can fill it again.
    if (free < 0) {
        if (FindStockEntry(d, d->currentPacket) >= 0)
            d->threadState = TheoraThreadState::Waiting;
        else
            for (int32_t i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
        return true;
    }
    d->threadState = TheoraThreadState::Decoding;
    const bool haveDecoded = FindStockEntry(d, d->decodedPacket) >= 0;
    const bool haveCurrent = FindStockEntry(d, d->currentPacket) >= 0;
    // Right after a seek the target has been decoded but not stored, and it is the current packet.
    // Neither condition holds then, so that picture is stored first, before another packet is
    // decoded.
    if (haveDecoded || d->currentPacket > d->decodedPacket) {
        // If the current packet is ahead and not in stock, all packets up to it are taken at once:
        // decoded 10 and current 14 give 4. If it is in stock, as when decoding has wrapped to
        // packet 2 while 98 is still shown, decoding goes on by one.
        const int32_t n = (!haveCurrent && d->currentPacket > d->decodedPacket)
                              ? d->currentPacket - d->decodedPacket
                              : 1;
        if (int64_t{d->decodedPacket} + n < d->packetCount) {
            Unlock(d);
            const int32_t r = DecodeTheoraPackets(d, n);
            Lock(d, __LINE__);
            if (r == -1) {
                d->endOfData = 1;
                Unlock(d);
                SleepThread(1);
                return false;
            }
        } else {
            // Decoding past the last packet continues at the start of the movie: with 100 packets,
            // decoded 99 and n 1 the target is packet 0. The source is read again from the first
            // page for it.
            const int32_t target = static_cast<int32_t>(int64_t{d->decodedPacket} + n - d->packetCount);
            Unlock(d);
            RestartAt(d, 0, target);
            // RestartAt leaves the count one past the target. Only the decode steps use
            // decodedPacket, so it is set here without the lock.
            d->decodedPacket = target;
            Lock(d, __LINE__);
        }
    }
    Unlock(d);
    // The copy runs without the lock. The slot is marked invalid meanwhile, so FindStockEntry does
    // not hand it to the calling thread. It becomes valid below, under the lock, once the planes
    // are complete.
    const bool stored = FillEntry(d, &d->stock[free]);
    Lock(d, __LINE__);
    if (!stored) {
        // No buffer for the picture: stop delivering so that waiting image
        // requests give up; a seek clears the mark.
        d->endOfData = 1;
        return true;
    }
    d->stock[free].valid = 1;
    d->stock[free].packet = d->decodedPacket;
    return true;
}

}  // namespace

int32_t Theora_DecodeStep(TheoraDecoder* d) {
    Lock(d, __LINE__);
    // The order of the tests matters. An end request comes before a pause so that a paused movie
    // can be closed, and a pause comes before a seek so that SeekTheoraFrame can replace a seek
    // not yet served.
    if (d->endRequest == 1) {
        d->threadState = TheoraThreadState::Ended;
        Unlock(d);
        return 2;
    }
    if (d->pauseRequest == 1) {
        d->threadState = TheoraThreadState::Paused;
        Unlock(d);
        SleepThread(1);
        return 0;
    }
    // ServeSeek releases the lock itself, so this path must not unlock again. The same holds when
    // KeepStock returns false.
    if (d->seekRequest == 1) return ServeSeek(d);
    if (d->decodingStarted != 0 && !KeepStock(d)) return 0;
    const bool waiting = d->threadState == TheoraThreadState::Waiting;
    Unlock(d);
    // A full stock sleeps for a millisecond; otherwise the thread only gives up its turn, so that
    // a caller waiting for the lock can get it.
    SleepThread(waiting ? 1 : 0);
    return 0;
}

// ---- frame images -----------------------------------------------------------

namespace {

// The picture rectangle clipped to the planes and the image.
struct PictureRect {
    int x, y, width, height;
};

PictureRect ClipPicture(const TheoraStockFrame* f, int picX, int picY, int picWidth, int picHeight,
                        const BASEIMAGE* image) {
    PictureRect r{picX, picY, picWidth, picHeight};
    // An offset outside the luma plane gives an empty rectangle. An offset inside it shortens the
    // size instead: x 8 with width 1920 in a plane of 1920 columns leaves 1912.
    if (r.x < 0 || r.y < 0 || r.x >= f->yWidth || r.y >= f->yHeight) return PictureRect{0, 0, 0, 0};
    if (r.width > f->yWidth - r.x) r.width = f->yWidth - r.x;
    if (r.height > f->yHeight - r.y) r.height = f->yHeight - r.y;
    if (image != nullptr) {
        // Only the sizes are compared with the image, not the offsets, because the rectangle is
        // written at the image's top-left corner.
        if (r.width > image->Width) r.width = image->Width;
        if (r.height > image->Height) r.height = image->Height;
    }
    if (r.width < 0 || r.height < 0) return PictureRect{0, 0, 0, 0};
    return r;
}

inline void PutPixel(uint8_t* out, int y, int chromaRed, int chromaGreen, int chromaBlue) {
    // Luma and chroma terms carry 14 fraction bits and are added before the shift, so each channel
    // is rounded down once. The sum can fall below 0 or above 255, and the clamp table brings it
    // back to a byte.
    const int luma = YuvToRgbTables.Luma[y];
    const uint32_t pixel = uint32_t{ClampByteTable[(luma + chromaBlue) >> 14]} |
                           uint32_t{ClampByteTable[(luma + chromaGreen) >> 14]} << 8 |
                           uint32_t{ClampByteTable[(luma + chromaRed) >> 14]} << 16 | 0xFF000000u;
    std::memcpy(out, &pixel, 4);
}

#if defined(VODOV_THEORA_AVX2)
// Sixteen columns of one row. The unpacks and packs work inside each 128-bit
// half and undo each other, so the pixels come out in order once the halves
// are put back together at the store.
__attribute__((target("avx2"))) inline void HalfChromaRowAvx2(const uint8_t* lumaRow, uint8_t* out, __m256i redLo,
                                                               __m256i redHi, __m256i greenLo, __m256i greenHi,
                                                               __m256i blueLo, __m256i blueHi) {
    const __m256i zero = _mm256_setzero_si256();
    // Factors carry 14 fraction bits: 19070 / 16384 is about 1.164. Pairing each luma word with a
    // zero lets the 16-bit multiply-add produce a plain 32-bit product.
    const __m256i lumaFactor = _mm256_set1_epi32(19070);
    const __m256i y16 = _mm256_sub_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lumaRow))), _mm256_set1_epi16(16));
    const __m256i lumaLo = _mm256_madd_epi16(_mm256_unpacklo_epi16(y16, zero), lumaFactor);
    const __m256i lumaHi = _mm256_madd_epi16(_mm256_unpackhi_epi16(y16, zero), lumaFactor);
    const __m256i red = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lumaLo, redLo), 14),
                                           _mm256_srai_epi32(_mm256_add_epi32(lumaHi, redHi), 14));
    const __m256i green = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lumaLo, greenLo), 14),
                                             _mm256_srai_epi32(_mm256_add_epi32(lumaHi, greenHi), 14));
    const __m256i blue = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lumaLo, blueLo), 14),
                                            _mm256_srai_epi32(_mm256_add_epi32(lumaHi, blueHi), 14));
    const __m256i blueRed = _mm256_packus_epi16(blue, red);  // per half: 8 blue, 8 red
    const __m256i greenAlpha = _mm256_packus_epi16(green, _mm256_set1_epi16(255));
    const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenAlpha);
    const __m256i redAlpha = _mm256_unpackhi_epi8(blueRed, greenAlpha);
    const __m256i first = _mm256_unpacklo_epi16(blueGreen, redAlpha);   // columns 0-3 | 8-11
    const __m256i second = _mm256_unpackhi_epi16(blueGreen, redAlpha);  // columns 4-7 | 12-15
    // Joins the lower halves, columns 0-3 and 4-7, into the first 32 bytes. The second store joins
    // the upper halves, columns 8-11 and 12-15.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(first, second, 0x31));
}

// Sixteen columns at a time from an even column while they last; the
// columns done.
template <bool kTwoRows>
__attribute__((target("avx2"))) int HalfChromaRowsAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* chroma,
                                                        int column, int width, uint8_t* out0, uint8_t* out1) {
    // Each 32-bit lane holds a (U, V) pair with V in the upper word. Red depends on V alone, so
    // its factor sits in the upper word and U is multiplied by zero. Green carries a factor in
    // each word.
    const __m256i redFactor = _mm256_set1_epi32(26148 << 16);
    const __m256i greenFactor =
        _mm256_set1_epi32(static_cast<int32_t>((uint32_t(-13320) << 16) | uint16_t(-6406)));
    // The blue factor 33062 does not fit a signed 16-bit word. Half of it, 16531, is used and the
    // product is doubled by the shift below, which gives the same number.
    const __m256i blueFactor = _mm256_set1_epi32(16531);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const int c = column + x;
        const __m256i uv = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + c))),
            _mm256_set1_epi16(128));
        const __m256i redSample = _mm256_madd_epi16(uv, redFactor);
        const __m256i greenSample = _mm256_madd_epi16(uv, greenFactor);
        const __m256i blueSample = _mm256_slli_epi32(_mm256_madd_epi16(uv, blueFactor), 1);
        // Doubles each chroma sample for its two columns. The unpack works inside each 128-bit
        // half just as the luma unpack does, so the low part holds columns 0-3 and 8-11 on both
        // sides.
        const __m256i redLo = _mm256_unpacklo_epi32(redSample, redSample);
        const __m256i redHi = _mm256_unpackhi_epi32(redSample, redSample);
        const __m256i greenLo = _mm256_unpacklo_epi32(greenSample, greenSample);
        const __m256i greenHi = _mm256_unpackhi_epi32(greenSample, greenSample);
        const __m256i blueLo = _mm256_unpacklo_epi32(blueSample, blueSample);
        const __m256i blueHi = _mm256_unpackhi_epi32(blueSample, blueSample);
        HalfChromaRowAvx2(y0 + c, out0 + 4 * x, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
        if (kTwoRows) HalfChromaRowAvx2(y1 + c, out1 + 4 * x, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
    }
    return x;
}

bool HasAvx2() {
    // The processor is asked once, at the first call. The AVX2 functions are compiled for that
    // instruction set whatever the build targets, so they may run only after this test has
    // succeeded.
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return has;
}
#endif

// One row, or two rows sharing their chroma row, from luma column `column`
// on: a chroma sample serves two columns from an even column.
template <bool kTwoRows>
void ConvertHalfChromaRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* chroma, int column, int width,
                           uint8_t* out0, uint8_t* out1) {
    const auto& t = YuvToRgbTables;
    int x = 0;
    // From here on column + x is even, which the loops below rely on: they read the chroma of
    // column c at byte c. For column 5 this step uses sample 2, at bytes 4 and 5.
    if ((column & 1) != 0) {  // an odd first column has its sample alone
        const uint8_t* uv = chroma + 2 * (column >> 1);
        const int red = t.RedFromV[uv[1]], green = t.GreenFromU[uv[0]] + t.GreenFromV[uv[1]];
        const int blue = t.BlueFromU[uv[0]];
        PutPixel(out0, y0[column], red, green, blue);
        if (kTwoRows) PutPixel(out1, y1[column], red, green, blue);
        x = 1;
    }
#if defined(VODOV_THEORA_AVX2)
    // The loops hand over to one another through x. From an even column, a width of 31 is done as
    // 16 columns here, 8 with SSE2, 6 in pairs and 1 alone, if both instruction sets are
    // available.
    if (x + 16 <= width && HasAvx2()) x += HalfChromaRowsAvx2<kTwoRows>(y0, y1, chroma, column + x, width - x, out0 + 4 * x,
                                                                      kTwoRows ? out1 + 4 * x : nullptr);
#endif
#if defined(__SSE2__)
    // Eight columns at a time with the same integer arithmetic as the
    // tables: products summed in 32 bits, shifted by 14, clamped by the
    // saturating packs (the sums stay well inside 16 bits after the shift).
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lumaOffset = _mm_set1_epi16(16), chromaOffset = _mm_set1_epi16(128);
        const __m128i lumaFactor = _mm_set1_epi32(19070);               // (y, 0) pairs
        const __m128i redFactor = _mm_set1_epi32(26148 << 16);          // (u, v) pairs
        const __m128i greenFactor = _mm_set1_epi32(static_cast<int32_t>((uint32_t(-13320) << 16) | uint16_t(-6406)));
        const __m128i blueFactor = _mm_set1_epi32(16531);  // doubled after: 33062 is beyond 16 bits
        const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
        const auto row = [&](const uint8_t* lumaRow, uint8_t* out, __m128i redLo, __m128i redHi, __m128i greenLo,
                             __m128i greenHi, __m128i blueLo, __m128i blueHi) {
            __m128i y16 = _mm_sub_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lumaRow)), zero), lumaOffset);
            const __m128i lumaLo = _mm_madd_epi16(_mm_unpacklo_epi16(y16, zero), lumaFactor);
            const __m128i lumaHi = _mm_madd_epi16(_mm_unpackhi_epi16(y16, zero), lumaFactor);
            const auto channel = [&](__m128i lo, __m128i hi) {
                // Both halves are packed to 16 and then to 8 bits with saturation, which clamps
                // like the table in PutPixel. The result therefore does not depend on which loop
                // handled a column.
                const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lumaLo, lo), 14),
                                                      _mm_srai_epi32(_mm_add_epi32(lumaHi, hi), 14));
                return _mm_packus_epi16(words, words);
            };
            const __m128i red = channel(redLo, redHi), green = channel(greenLo, greenHi);
            const __m128i blue = channel(blueLo, blueHi);
            const __m128i blueGreen = _mm_unpacklo_epi8(blue, green), redAlpha = _mm_unpacklo_epi8(red, alpha);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
        };
        for (; x + 8 <= width; x += 8) {
            const int c = column + x;  // even: four (u, v) samples serve these eight columns
            const __m128i uv = _mm_sub_epi16(
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma + c)), zero), chromaOffset);
            const __m128i redSample = _mm_madd_epi16(uv, redFactor);
            const __m128i greenSample = _mm_madd_epi16(uv, greenFactor);
            const __m128i blueSample = _mm_slli_epi32(_mm_madd_epi16(uv, blueFactor), 1);
            const __m128i redLo = _mm_unpacklo_epi32(redSample, redSample);
            const __m128i redHi = _mm_unpackhi_epi32(redSample, redSample);
            const __m128i greenLo = _mm_unpacklo_epi32(greenSample, greenSample);
            const __m128i greenHi = _mm_unpackhi_epi32(greenSample, greenSample);
            const __m128i blueLo = _mm_unpacklo_epi32(blueSample, blueSample);
            const __m128i blueHi = _mm_unpackhi_epi32(blueSample, blueSample);
            row(y0 + c, out0 + 4 * x, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
            if (kTwoRows) row(y1 + c, out1 + 4 * x, redLo, redHi, greenLo, greenHi, blueLo, blueHi);
        }
    }
#endif
    for (; x + 1 < width; x += 2) {
        const int c = column + x;
        const uint8_t* uv = chroma + c;  // 2 x (c / 2) for an even c
        const int red = t.RedFromV[uv[1]], green = t.GreenFromU[uv[0]] + t.GreenFromV[uv[1]];
        const int blue = t.BlueFromU[uv[0]];
        PutPixel(out0 + 4 * x, y0[c], red, green, blue);
        PutPixel(out0 + 4 * x + 4, y0[c + 1], red, green, blue);
        if (kTwoRows) {
            PutPixel(out1 + 4 * x, y1[c], red, green, blue);
            PutPixel(out1 + 4 * x + 4, y1[c + 1], red, green, blue);
        }
    }
    // A last single column uses the first half of its chroma sample's pair, so the column after it
    // is not read.
    if (x < width) {
        const int c = column + x;
        const uint8_t* uv = chroma + 2 * (c >> 1);
        const int red = t.RedFromV[uv[1]], green = t.GreenFromU[uv[0]] + t.GreenFromV[uv[1]];
        const int blue = t.BlueFromU[uv[0]];
        PutPixel(out0 + 4 * x, y0[c], red, green, blue);
        if (kTwoRows) PutPixel(out1 + 4 * x, y1[c], red, green, blue);
    }
}

// 4:2:0: one chroma sample serves a 2 x 2 block of luma.
void ConvertHalfChroma(const TheoraStockFrame* f, const PictureRect& r, BASEIMAGE* image) {
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int y = 0; y < r.height;) {
        const int lumaRow = r.y + y;
        // Two rows are done together only if they share a chroma row, so a pair has to start on an
        // even luma row. A rectangle of 4 rows from row 3 is converted as row 3 alone, rows 4 and
        // 5 together, and row 6 alone.
        const bool pair = (lumaRow & 1) == 0 && y + 1 < r.height;
        const uint8_t* y0 = f->yPlane + size_t(lumaRow) * f->yPitch;
        const uint8_t* chroma = f->uvPlane + size_t(lumaRow >> 1) * f->uvPitch;
        uint8_t* out0 = pixels + size_t(y) * image->Pitch;
        if (pair)
            ConvertHalfChromaRows<true>(y0, y0 + f->yPitch, chroma, r.x, r.width, out0, out0 + image->Pitch);
        else
            ConvertHalfChromaRows<false>(y0, nullptr, chroma, r.x, r.width, out0, nullptr);
        y += pair ? 2 : 1;
    }
}

inline uint8_t ClampFloat(float value) {
    // The fraction is cut off before clamping, so 254.9 becomes 254.
    const int v = static_cast<int>(value);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Any other subsampling: each pixel takes the chroma sample that covers it.
void ConvertAnyChroma(const TheoraStockFrame* f, const PictureRect& r, BASEIMAGE* image) {
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int y = 0; y < r.height; ++y) {
        const int lumaRow = r.y + y;
        // Scales the row by the ratio of the plane heights. Planes of equal height use the same
        // row, and at half height row 5 takes chroma row 2. The product is formed in 64 bits so
        // that it cannot overflow.
        const int chromaRow = static_cast<int>(int64_t{lumaRow} * f->uvHeight / f->yHeight);
        const uint8_t* luma = f->yPlane + size_t(lumaRow) * f->yPitch;
        const uint8_t* chroma = f->uvPlane + size_t(chromaRow) * f->uvPitch;
        uint8_t* out = pixels + size_t(y) * image->Pitch;
        for (int x = 0; x < r.width; ++x) {
            const int lumaColumn = r.x + x;
            const int chromaColumn = static_cast<int>(int64_t{lumaColumn} * f->uvWidth / f->yWidth);
            const float yf = static_cast<float>(luma[lumaColumn] - 16) * 1.164f;
            const float u = static_cast<float>(chroma[2 * chromaColumn] - 128);
            const float v = static_cast<float>(chroma[2 * chromaColumn + 1] - 128);
            // The bytes are stored as blue, green, red and alpha, the same layout that PutPixel
            // writes.
            out[4 * x + 2] = ClampFloat(v * 1.596f + yf);
            out[4 * x + 1] = ClampFloat((yf - u * 0.391f) - v * 0.813f);
            out[4 * x + 0] = ClampFloat(u * 2.018f + yf);
            out[4 * x + 3] = 255;
        }
    }
}

// Builds a plane image over a stock entry's buffer.
BASEIMAGE PlaneImage(uint8_t* pixels, int width, int height, int pitch, int channels) {
    // The image only borrows the stock entry's pixels. It must not be released as an image buffer,
    // and it is valid only as long as the entry's plane.
    BASEIMAGE image{};
    image.Format.Type = BASEIMAGE_TYPE_PLAIN;
    image.Format.ChannelCount = static_cast<uint8_t>(channels);
    image.Format.ChannelBits = 8;
    image.Format.IsFloat = 0;
    image.Format.BytesPerPixel = static_cast<uint8_t>(channels);
    image.Width = width;
    image.Height = height;
    image.Pitch = pitch;
    image.Pixels = pixels;
    return image;
}

int MakePlaneGraph(int* field, int width, int height, int channels, void* loaderContext) {
    GraphCreateParams params;
    InitGraphParamsExplicit(&params, 32, 0, 0);
    params.channelCount = channels;
    params.bitsPerChannel = 8;
    // The frame is transferred into the graph right away: it is made now,
    // never as a job of its own (that job would wait for the loader thread
    // that runs this open). On a loader thread the device work still goes
    // through the main thread, which alone owns the device.
    *field = MakeGraphWithParams(&params, width, height, 0, 0, 0, loaderContext != nullptr ? 1 : 0, loaderContext);
    if (*field != -1) SetHandleLostFlagAddress(*field, field);
    return *field;
}

// Uploads the picture rectangle of both planes to the top-left of the graphs.
void TransferPlanes(TheoraDecoder* d, TheoraStockFrame* f, void* loaderContext) {
    // The graphs are made at the first transfer with the size of the whole planes, and later
    // pictures are uploaded into the same ones.
    if (d->yPlaneGraph == -1) MakePlaneGraph(&d->yPlaneGraph, f->yWidth, f->yHeight, 1, loaderContext);
    if (d->uvPlaneGraph == -1) MakePlaneGraph(&d->uvPlaneGraph, f->uvWidth, f->uvHeight, 2, loaderContext);
    const PictureRect r = ClipPicture(f, static_cast<int>(d->theoraInfo.offset_x),
                                      static_cast<int>(d->theoraInfo.offset_y),
                                      static_cast<int>(d->theoraInfo.frame_width),
                                      static_cast<int>(d->theoraInfo.frame_height), nullptr);
    if (d->yPlaneGraph != -1) {
        const BASEIMAGE luma = PlaneImage(f->yPlane, f->yWidth, f->yHeight, f->yPitch, 1);
        const Platform::RECT source{r.x, r.y, r.x + r.width, r.y + r.height};
        TransferImageToGraphTextures(&source, 0, 0, d->yPlaneGraph, &luma, nullptr, 0, 0, 0, loaderContext);
    }
    if (d->uvPlaneGraph != -1 && f->uvWidth > 0 && f->uvHeight > 0) {
        const BASEIMAGE chroma = PlaneImage(f->uvPlane, f->uvWidth, f->uvHeight, f->uvPitch, 2);
        // Converts luma coordinates to chroma ones, rounding down for the left and top edges and
        // up for the right and bottom ones, so that partly covered samples are included. With a
        // chroma plane of half width, columns 5 to 101 become 2 to 51.
        const auto scaleX = [f](int v, int round) {
            return static_cast<int>((int64_t{v} * f->uvWidth + round * (f->yWidth - 1)) / f->yWidth);
        };
        const auto scaleY = [f](int v, int round) {
            return static_cast<int>((int64_t{v} * f->uvHeight + round * (f->yHeight - 1)) / f->yHeight);
        };
        const Platform::RECT source{scaleX(r.x, 0), scaleY(r.y, 0), scaleX(r.x + r.width, 1),
                                    scaleY(r.y + r.height, 1)};
        TransferImageToGraphTextures(&source, 0, 0, d->uvPlaneGraph, &chroma, nullptr, 0, 0, 0, loaderContext);
    }
}

struct SurfaceCall {
    // Must stay the first member: RunSurfaceCall gets a pointer to this header and casts it back
    // to the whole structure.
    MainThreadRequest head;
    TheoraDecoder* decoder;
};

int RunSurfaceCall(MainThreadRequest* request) {
    // Passes 0 so that the call does the work on this thread instead of handing it over once more.
    CreateTheoraYuvSurface(reinterpret_cast<SurfaceCall*>(request)->decoder, 0);
    return 0;
}

}  // namespace

void ConvertTheoraPictureToXrgb(const TheoraStockFrame* f, int picX, int picY, int picWidth, int picHeight,
                                BASEIMAGE* image) {
    if (f->yPlane == nullptr || f->uvPlane == nullptr || f->uvWidth <= 0 || f->uvHeight <= 0) return;
    const PictureRect r = ClipPicture(f, picX, picY, picWidth, picHeight, image);
    if (r.width <= 0 || r.height <= 0) return;
    // The fast path needs chroma planes of exactly half the size in both directions. Any other
    // ratio goes through the per-pixel conversion.
    if (f->uvWidth * 2 == f->yWidth && f->uvHeight * 2 == f->yHeight)
        ConvertHalfChroma(f, r, image);
    else
        ConvertAnyChroma(f, r, image);
}

int32_t DecodeTheoraFrameImage(TheoraDecoder* d, int32_t wantRgb, int32_t wantPlanes, int32_t wantSurface,
                               void* loaderContext) {
    // The marks are tested first, so a repeated call for the same picture returns 0 without
    // waiting for the decode thread. The result is 1 only after an entry for the current packet
    // was found.
    const bool surfaceWork = wantSurface != 0 && d->surfaceDone == 0 && d->useSurface != 0;
    const bool planeWork = wantPlanes != 0 && d->planeGraphsDone == 0 && d->noPlaneGraphs != 1;
    const bool rgbWork = wantRgb != 0 && d->rgbImageDone == 0;
    if (!surfaceWork && !planeWork && !rgbWork) return 0;

    TheoraStockFrame* entry = nullptr;
    for (;;) {
        Lock(d, __LINE__);
        const TheoraThreadState state = d->threadState;
        if (state == TheoraThreadState::Ended) {
            Unlock(d);
            return 0;
        }
        // A posted seek not yet served will clear the stock: an entry found
        // now could be refilled by the thread while it is read.
        if (state == TheoraThreadState::Seeking || d->seekRequest == 1) {
            Unlock(d);
            WaitForThread(d, 1);
            continue;
        }
        const int32_t index = FindStockEntry(d, d->currentPacket);
        if (index >= 0) {
            // The entry is read after the lock is released. KeepStock neither drops nor refills
            // the entry of the current packet, and that packet changes only through
            // SeekTheoraFrame and AdvanceTheoraFrames. Neither may therefore run on another thread
            // during this call.
            entry = &d->stock[index];
            Unlock(d);
            break;
        }
        // Tested only after the search has failed, so pictures already in stock are still
        // delivered once the data has ended. Without this way out the loop would wait for a
        // picture that does not come.
        const bool ended = d->endOfData == 1;
        Unlock(d);
        if (ended) return 0;
        WaitForThread(d, 0);
    }

    // No YUV surface is ever in use, so that form is never made.
    if (wantPlanes != 0 && d->noPlaneGraphs == 0 && GetShaderModelLevel() >= 200) {
        TransferPlanes(d, entry, loaderContext);
        d->planeGraphsDone = 1;
    }
    if (wantRgb != 0 && d->rgbImageDone == 0) {
        ConvertTheoraPictureToXrgb(entry, static_cast<int>(d->theoraInfo.offset_x),
                                   static_cast<int>(d->theoraInfo.offset_y),
                                   static_cast<int>(d->theoraInfo.frame_width),
                                   static_cast<int>(d->theoraInfo.frame_height), &d->rgbImage);
        d->rgbImageDone = 1;
    }
    return 1;
}

BASEIMAGE* GetTheoraFrameImage(TheoraDecoder* d) {
    // Converts on demand and may wait for the decode thread. The image belongs to the decoder and
    // is overwritten by later pictures. If no picture can be had, it keeps its earlier contents.
    if (d->rgbImageDone == 0) DecodeTheoraFrameImage(d, 1, 0, 0, nullptr);
    return &d->rgbImage;
}

int GetTheoraYPlaneGraph(TheoraDecoder* d) { return d->yPlaneGraph; }
int GetTheoraUVPlaneGraph(TheoraDecoder* d) { return d->uvPlaneGraph; }

void CreateTheoraYuvSurface(TheoraDecoder* d, int32_t async) {
    if (async != 0) {
        SurfaceCall call{};
        call.head.Routine = RunSurfaceCall;
        call.decoder = d;
        // A result of 0 means that the request was taken over, and RunSurfaceCall then does the
        // work below.
        if (RequestMainThreadCall(&call.head) == 0) return;
        // Not on a loader thread: nothing to hand over, do it here.
    }
    // No surface is ever made: releasing it clears the lost mark and the slot.
    if (GraphicsApiType == 1) {
        d->surfaceLost = 0;
        d->surface = nullptr;
    }
    if (GraphicsApiType == 1 || GraphicsApiType == 2) {
        d->surfaceFormat = 0;
        d->useSurface = 0;
    }
}

void* GetTheoraYuvSurface(TheoraDecoder* d) { return GraphicsApiType == 1 ? d->surface : nullptr; }

int32_t MarkTheoraSurfacesLost(TheoraDecoder* d) {
    d->surfaceLost = 1;
    return 0;
}

}  // namespace VoDov
