// The Theora decoder's record, shared by the decoder, its decode thread and
// the frame images (and read by the tests).
#pragma once

#include <theora/theora.h>

#include <cstdint>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"

namespace VoDov {

// What the decode thread reports; written by the thread only (and by its start).
enum class TheoraThreadState : int32_t {
    Waiting = 0,   // the stock is full and holds the current frame
    Decoding = 1,  // filling a free stock entry
    Seeking = 2,   // carrying out a posted seek
    Ended = 3,     // took the end request; touches the record no more
    Paused = 4,    // took the pause request
};

struct TheoraPageEntry {
    int64_t offset;  // where the page starts in the source
    int32_t firstPacket;
    int32_t restartFlag;  // never set: every restart begins at page 0
    int32_t packetsInPage;
};

// One decoded picture: luma, and chroma interleaved U then V per sample.
struct TheoraStockFrame {
    int32_t valid;
    int32_t packet;
    uint8_t* yPlane;
    uint8_t* uvPlane;
    int32_t yWidth;
    int32_t yHeight;
    int32_t yPitch;
    int32_t uvWidth;
    int32_t uvHeight;
    int32_t uvPitch;
};

// Table sizes stop here: a source that needs more is refused.
inline constexpr int32_t THEORA_TABLE_LIMIT = 1 << 24;

struct TheoraDecoder {
    TracedCriticalSection lock;
    TheoraThreadState threadState;
    int32_t pauseRequest;
    int32_t endRequest;
    int32_t seekRequest;
    int32_t decodingStarted;
    int32_t seekTarget;
    int32_t endOfData;
    WorkerThread thread;
    StreamRoutines sourceRoutines;
    StreamHandle source;
    ogg_sync_state oggSync;
    ogg_page oggPage;
    ogg_stream_state theoraStream;
    ogg_packet oggPacket;
    theora_info theoraInfo;
    theora_comment theoraComment;
    theora_state theoraState;
    TheoraPageEntry* pageTable;
    int32_t pageCount;
    int32_t pageCapacity;
    int32_t* frameTable;
    int32_t frameCapacity;
    uint8_t* keyframeFlags;
    int32_t keyframeCapacity;
    int64_t packetCount;
    int32_t frameCount;
    int32_t currentFrame;
    int32_t currentPacket;
    int32_t decodedPacket;
    int32_t headerCount;
    TheoraStockFrame* stock;
    int32_t stockSize;
    BASEIMAGE rgbImage;
    int32_t rgbImageDone;
    int32_t useSurface;
    int32_t surfaceLost;
    uint32_t surfaceFormat;
    int32_t surfaceDone;
    int32_t noPlaneGraphs;
    int yPlaneGraph;
    int uvPlaneGraph;
    int32_t planeGraphsDone;
    void* surface;
    int32_t decoderInitialised;  // theora_decode_init has run
    int32_t threadStarted;       // the decode thread runs (or is stepped by hand)
};

int32_t Theora_StartDecodeThread(TheoraDecoder* decoder);
void TheoraDecodeThreadMain(WorkerThread* thread, void* decoder);
int32_t Theora_DecodeStep(TheoraDecoder* decoder);
int32_t DecodeTheoraPackets(TheoraDecoder* decoder, int32_t count);

// Converts the picture rectangle (picX, picY, picWidth x picHeight) of a
// stocked picture into the top-left of a 32-bit XRGB image.
void ConvertTheoraPictureToXrgb(const TheoraStockFrame* frame, int picX, int picY, int picWidth, int picHeight,
                                BASEIMAGE* image);

// Tests drive the decode thread by hand: while this is non-zero an open makes
// no thread, and every wait of the calling thread runs one decode step where
// it would sleep.
extern int32_t TheoraManualStepping;

}  // namespace VoDov
