/*
 * Loads, plays, mixes and deletes sounds held by handle. A load makes a handle record, then either
 * decodes the sound into one PCM block copied to its buffers or sets up a stream that is refilled
 * on each tick; it runs at once or as a queued job. Playing picks the next buffer, puts the
 * sound's settings on it and starts it. Under own mixing, the listed buffers are summed, limited
 * and written in the device's format. StartSoundSystem has to come first, since it sets up the
 * handle kinds, locks, lists and tables the rest shares.
 */
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxIntRange.h"

#include <cmath>
#include <cstring>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/DxSoundSoft.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxSoundWinDs.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

TracedCriticalSection StreamListLock;
HandleListNode StreamListHead, StreamListTail;

// Module-wide defaults that FillSoundLoadParams copies into a load's parameters. A later change
// reaches only the parameters filled after it, not a load that already has its own.
SoundModuleSettings SoundSettings = {0, 0, 0, 0, 1.0f, 0, 1.0f, 0, 0, 0, 0, 0, 2, 0, 0};
int16_t* SoundSineTable = nullptr;
int16_t SoundTable8To16[256];

namespace {

int SoundSystemStarted = 0;
// The beep buffers that the window's deactivation stopped while they played.
int BeepPausedPlaying[3] = {};

HandleListNode List3DHead, List3DTail;
HandleListNode PlayListHead, PlayListTail;
HandleListNode DeleteAfterPlayHead, DeleteAfterPlayTail;
TracedCriticalSection List3DLock, PlayListLock;

bool IsSoundHandleValue(int handle) {
    return handle >= 0 && ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) == HANDLEKIND_SOUND;
}

// Loading code uses this lookup rather than SoundEntry: inside a job the handle still counts as in
// asynchronous use, and waiting for that to end would be waiting for the job itself.
SoundHandleData* RawEntry(int handle) {
    if (!IsSoundHandleValue(handle)) return nullptr;
    return reinterpret_cast<SoundHandleData*>(LookupHandle(handle));
}

// The live record; a load still queued for it runs first (the handle may be
// gone afterwards). A stream deleted while others still play through its
// ring is kept for them only: to callers its handle is gone.
SoundHandleData* SoundEntry(int handle) {
    SoundHandleData* s = RawEntry(handle);
    if (s != nullptr && s->head.asyncUseCount != 0) {
        if (s->head.asyncRecordIndex >= 0 && IsMainThread()) WaitASyncLoadOnMainThread(s->head.asyncRecordIndex);
        WaitHandleASyncDone(handle);
        s = RawEntry(handle);
    }
    return s != nullptr && s->deletePending ? nullptr : s;
}

using ListLock = ScopedLock;

// Times 100, this is the change in hundredths of a decibel for a tenfold change of level. Level
// 128 of 255 becomes -1496 with 50 and -299 with 10.
int32_t VolumeFactor() { return SoundSettings.volumeCurve ? 10 : 50; }

// Volume 0 is full level in hundredths of a decibel and pairs with 255 in volume255. Frequency 0
// means the format's own rate, and -1 in sharedSource and currentUser means no sound.
void InitSoundHandle(HandleRecordHeader* entry) {
    auto* s = reinterpret_cast<SoundHandleData*>(entry);
    for (int i = 0; i < 8; ++i) {
        s->volume[i] = 0;
        s->volume255[i] = 255;
    }
    s->reverbOn = 0;
    s->radius3D = 14.0f;
    s->pan = 0;
    s->frequency = 0;
    s->pitchScaleOn = 0;
    s->pitchScale = 1.0f;
    s->isStream = 0;
    s->sharedSource = -1;
    s->currentUser = -1;
}

int DeleteSoundHandleEntry(HandleRecordHeader* entry);

// Kept sounds stay; so do deleted streams that others still play through,
// which go with their last sharer.
int KeepTest(HandleRecordHeader* entry) {
    const auto* s = reinterpret_cast<SoundHandleData*>(entry);
    return s->keep != 0 || s->deletePending != 0;
}

// One full turn in 65536 steps, with 16384 standing for 1.0: entry 16384 holds 16384 and entry
// 49152 holds -16384. An unsigned 16-bit angle is therefore always a valid index. Null when the
// allocation fails.
int16_t* BuildSineTable() {
    auto* table = static_cast<int16_t*>(AllocTagged(65536 * sizeof(int16_t), __FILE__, __LINE__));
    if (table == nullptr) return nullptr;
    for (int i = 0; i < 65536; ++i)
        table[i] = static_cast<int16_t>(std::trunc(std::sin(2.0 * M_PI * i / 65536.0) * 16384.0));
    return table;
}

// A loop is set when its two ends differ in either unit. Equal ends, such as 0 and 0, mean that no
// loop was asked for.
bool HasLoopSetting(const SoundLoadParams* p) {
    return p->loopBackMs != p->loopTriggerMs || p->loopBackSamples != p->loopTriggerSamples;
}

// Applies the load's loop settings after the sound is made.
void ApplyLoopSettings(const SoundLoadParams* p, int handle, void* context) {
    // Milliseconds win when both pairs are set, and the sample pair is looked at only when the
    // millisecond ends are equal. A nonzero createOption suppresses both.
    if (p->loopBackMs == p->loopTriggerMs || p->createOption) {
        if (p->loopBackSamples != p->loopTriggerSamples && !p->createOption)
            SetSoundLoopSamples(p->loopBackSamples, p->loopTriggerSamples, handle, context);
    } else {
        SetSoundLoopMs(p->loopBackMs, p->loopTriggerMs, handle, context);
    }
}

// Runs `apply` on every buffer that a setting of the sound reaches now: each
// buffer of a decoded sound; the ring a stream sound plays through, unless
// another stream sound holds it and sounds there with its own settings
// (each play puts the player's settings on the ring).
// The rate a frequency setting puts on the sound's buffers: scaled by the
// sound's pitch when that is on.
int32_t PitchedFrequency(const SoundHandleData* s, int hz) {
    // Callers store the unscaled rate and hand only this result to the buffers, so repeated
    // settings don't multiply the pitch in twice. With a scale of 1.5, 44100 is played at 66150
    // while 44100 stays stored; 0 stays 0.
    return s->pitchScaleOn ? HeldTrunc(hz * s->pitchScale) : hz;
}

template <typename Apply>
void ForEachSettingBuffer(SoundHandleData* s, Apply apply) {
    if (s->isStream) {
        bool heldByOther = false;
        SoundBufferData* ring = StreamRingFor(s, &heldByOther);
        if (ring != nullptr && !heldByOther) apply(ring);
        return;
    }
    for (int i = 0; i < s->bufferCount; ++i) apply(&s->buffers[i]);
}

}  // namespace

SoundHandleData* SoundRecordOf(int handle) { return RawEntry(handle); }
SoundHandleData* SoundRecordWaited(int handle) { return SoundEntry(handle); }

// Creates the sound's buffers; the PCM is copied in by the caller.
int CreateSoundBuffers(SoundHandleData* s, const SoundWaveFormat* format, int32_t size, int count,
                       SoundBufferData* shareFrom) {
    // A count of 0 or less still makes one buffer, because playing and position calls index
    // buffers[currentBuffer] of a decoded sound without a further test.
    if (count < 1) count = 1;
    if (count > SOUND_BUFFER_MAX) count = SOUND_BUFFER_MAX;
    // New buffers hold no PCM yet. A mark left over here would make CopyPcmToBuffers skip a buffer
    // that was never filled.
    std::memset(s->bufferFilled, 0, sizeof s->bufferFilled);
    int result = shareFrom != nullptr ? DuplicateSoundBuffer(&s->buffers[0], shareFrom, s->is3D)
                                      : SoundBufferInitialize(&s->buffers[0], size, format, nullptr, 1, 0, s->is3D);
    if (result != 0) {
        LogWideText(u"DirectSoundBuffer の作成に失敗しました\n");
        return -1;
    }
    int made = 1;
    // Only the first buffer is essential. If 4 are wanted and the one at index 2 fails, the sound
    // goes on with bufferCount 2 and simply overlaps fewer plays.
    for (; made < count; ++made)
        if (DuplicateSoundBuffer(&s->buffers[made], &s->buffers[0], s->is3D) != 0) break;
    s->bufferCount = made;
    return 0;
}

namespace {

int CopyPcmToBuffers(SoundHandleData* s) {
    for (int i = 0; i < s->bufferCount; ++i) {
        if (s->bufferFilled[i]) continue;
        void* r1 = nullptr;
        void* r2 = nullptr;
        int32_t l1 = 0;
        int32_t l2 = 0;
        if (SoundBufferLock(&s->buffers[i], 0, s->pcmSize, &r1, &l1, &r2, &l2) != 0) {
            LogWideText(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        std::memcpy(r1, s->pcmData, static_cast<size_t>(l1));
        // The lock can hand the range back in two pieces. The second continues the PCM where the
        // first stopped, so its source starts l1 bytes in.
        if (r2 != nullptr && l2 > 0) std::memcpy(r2, static_cast<uint8_t*>(s->pcmData) + l1, static_cast<size_t>(l2));
        if (SoundBufferUnlock(&s->buffers[i], r1, l1, r2, l2) != 0) {
            LogWideText(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
        // Buffers of one sound share one sample block under own mixing: one
        // copy fills them all. Platform buffers are filled one by one.
        s->bufferFilled[i] = 1;
        for (int j = 0; j < s->bufferCount; ++j)
            if (s->buffers[i].waveData != nullptr && s->buffers[j].waveData == s->buffers[i].waveData)
                s->bufferFilled[j] = 1;
    }
    return 0;
}

// Returns 0 or -1 and takes one of three ways: pitch or stretch requests go through a software
// sound, mode 0 decodes the sound whole, and the rest streams. Mode 0 can still fall through to
// streaming. The handle is not destroyed here on failure; the result tells the caller to deal with
// it.
int LoadSoundMemByMemImageBase(const SoundLoadParams* given, int handle, const void* image, int imageSize,
                               int bufferCount, int sharedStreamHandle, void* context) {
    if (bufferCount > SOUND_BUFFER_MAX || image == nullptr || imageSize < 0) return -1;
    // Loop points found in the image and a switch to streaming are written into this copy, so the
    // caller's parameters stay as given.
    SoundLoadParams p = *given;
    if (p.pitchChange || p.timeStretch) {
        int soft = LoadSoftSoundFile(&p, nullptr, image, imageSize, 0);
        if (soft == -1) {
            LogWideText(u"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        int code = ProcessSoundThroughSoftSound(handle, &p, soft, bufferCount, context);
        DeleteSoftSound(soft);
        if (code != 0) {
            LogFormatWide(u"LoadSoundMemByMemImageBase Error %d", -code);
            return -1;
        }
        return 0;
    }
    if (p.createMode == 0) {
        SoundHandleData* s = RawEntry(handle);
        if (s == nullptr) return -1;
        MemoryStreamRecord* stream = CreateMemoryStream(image, imageSize);
        if (stream == nullptr) return -1;
        SoundDecoder decoder{};
        if (OpenSoundDecoder(&decoder, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(stream),
                             p.decoderDisable, p.oggBytesPerSample, p.oggReaderVariant) != 0) {
            GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(stream));
            LogWideText(u"音声ファイルのＰＣＭへの変換に失敗しました");
            return -1;
        }
        SoundWaveFormat format{};
        void* block = nullptr;
        int64_t size = 0;
        int whole = DecodeWholeSound(&decoder, &format, &block, &size);
        bool toStream = false;
        if (whole != 0) {
            LogWideText(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
        } else if (!HasLoopSetting(&p) && !p.createOption) {
            // Loop points stored in the sound itself count only when the caller set none. Finding
            // them forces streaming, and the block decoded above is then given up.
            int64_t start = -1;
            int64_t end = -1;
            if (GetLoopArea(&decoder, &start, &end) == 0) {
                p.loopBackSamples = start;
                p.loopTriggerSamples = end;
                toStream = true;
            }
        }
        // The decoder reads through the memory stream, so it is closed before the stream is. The
        // return for a failed decode waits until both are closed, which keeps either from leaking.
        CloseSoundDecoder(&decoder);
        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(stream));
        if (whole != 0) return -1;
        // The buffers hold 32-bit sizes: a longer decode streams instead.
        if (!toStream && (size > INT32_MAX - 64 ||
                          static_cast<uint64_t>(size) / (format.avgBytesPerSec ? format.avgBytesPerSec : 1) > 180 ||
                          CreateSoundBuffers(s, &format, static_cast<int32_t>(size), bufferCount, nullptr) != 0))
            toStream = true;
        // The length test uses whole seconds, so 180.9 seconds still counts as 180. At 176400
        // bytes a second, streaming begins at 31928400 bytes, which is 181 seconds. A failure to
        // create the buffers also ends here and gets a second chance as a stream.
        if (toStream) {
            FreeTagged(block);
            p.createMode = 2;
        } else {
            s->format = format;
            s->pcmData = block;
            s->pcmSize = static_cast<int32_t>(size);
            // The count has a block of its own because duplicated handles share it together with
            // the PCM, and whichever of them is deleted last frees both.
            s->pcmRefCount = static_cast<int32_t*>(AllocTagged(sizeof(int32_t), __FILE__, __LINE__));
            if (s->pcmRefCount == nullptr) {
                LogWideText(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
                // The delete callback frees PCM only through the reference count. With no count
                // the block would be lost, so it is freed here and the pointer cleared.
                FreeTagged(block);
                s->pcmData = nullptr;
                return -1;
            }
            *s->pcmRefCount = 1;
            // The decoded rate becomes the sound's frequency setting, which each play puts on the
            // buffer.
            s->frequency = static_cast<int32_t>(format.samplesPerSec);
            if (CopyPcmToBuffers(s) != 0) return -1;
            ApplyLoopSettings(&p, handle, context);
            return 0;
        }
    }
    if (AddStreamSoundMemImage(&p, image, imageSize, 0, handle, p.createMode, sharedStreamHandle, context) != 0)
        return -1;
    if (StartStreamSound(handle, context) != 0) return -1;
    ApplyLoopSettings(&p, handle, context);
    return 0;
}

// Reads a whole file through the library's file routines into a tracked block.
void* LoadFileToMemory(const char16_t* path, int64_t* size) {
    StreamHandle stream = OpenStreamFile(path, 0, 1, 0);
    if (stream == 0) {
        LogFormatWide(u"File Open Error : %s", path);
        return nullptr;
    }
    // The length is found by seeking to the end, reading the position and going back to the start
    // before the read.
    SeekStreamFile(stream, 0, 2);
    int64_t length = TellStreamFile(stream);
    SeekStreamFile(stream, 0, 0);
    // Lengths above INT32_MAX are refused, because the loaders take the image size as an int.
    void* block = length >= 0 && length <= INT32_MAX ? AllocTagged(static_cast<size_t>(length), __FILE__, __LINE__)
                                                     : nullptr;
    if (block == nullptr) {
        LogFormatWide(u"File Load : Memory Alloc Error : %s", path);
        CloseStreamFile(stream);
        return nullptr;
    }
    // A short read is not an error: size receives the bytes actually read, which may be fewer than
    // the block holds. An empty file skips the read.
    size_t got = length > 0 ? ReadStreamFile(block, 1, static_cast<size_t>(length), stream) : 0;
    CloseStreamFile(stream);
    *size = static_cast<int64_t>(got);
    return block;
}

int LoadSoundFileToHandle(const SoundLoadParams* given, int handle, const char16_t* path, int bufferCount,
                          int sharedStreamHandle, void* context) {
    SoundLoadParams p = *given;
    // Too large a count is cut down here, because the image loader called below rejects one above
    // the maximum instead of lowering it.
    if (bufferCount > SOUND_BUFFER_MAX) bufferCount = SOUND_BUFFER_MAX;
    // Loop points from a text that goes with the file are looked for only when the caller set no
    // loop and createOption is off.
    if (!HasLoopSetting(&p) && !p.createOption) {
        int64_t start = 0;
        int64_t end = 0;
        char16_t loopPath[1536];
        MakeLoopTextFileName(path, loopPath, sizeof loopPath);
        if (ReadLoopPointTags(loopPath, &start, &end) == 0) {
            p.loopBackSamples = start;
            p.loopTriggerSamples = end;
            // Points found this way turn a whole decode into mode 2; a caller that already chose
            // another mode keeps it.
            if (p.createMode == 0) p.createMode = 2;
        }
    }
    if (p.pitchChange || p.timeStretch) {
        // The file is loaded with neutral settings, both rates 1.0 and no change flags, so that
        // the pitch and stretch held in p are left for ProcessSoundThroughSoftSound and are not
        // applied twice.
        SoundLoadParams fresh{};
        fresh.pitchRate = 1.0f;
        fresh.timeStretchRate = 1.0f;
        fresh.oggBytesPerSample = 2;
        int soft = LoadSoftSoundFile(&fresh, path, nullptr, 0, 0);
        if (soft == -1) {
            LogFormatWide(u"Sound File Load Error 2 : %s", path);
            return -1;
        }
        int code = ProcessSoundThroughSoftSound(handle, &p, soft, bufferCount, context);
        DeleteSoftSound(soft);
        if (code != 0) {
            LogFormatWide(u"Sound File Setup Error %d : %s", -code, path);
            return -1;
        }
        return 0;
    }
    // Mode 0 reads the whole file and goes on as an image load. Other modes leave the file on disk
    // and open it as a stream by its path.
    if (p.createMode == 0) {
        int64_t size = 0;
        void* image = LoadFileToMemory(path, &size);
        if (image == nullptr) {
            LogFormatWide(u"Sound File Load Error : %s", path);
            return -1;
        }
        int result = LoadSoundMemByMemImageBase(&p, handle, image, static_cast<int>(size), bufferCount,
                                                sharedStreamHandle, context);
        FreeTagged(image);
        if (result != 0) LogFormatWide(u"Sound File Setup Error : %s", path);
        return result;
    }
    if (AddStreamSoundFile(&p, path, 0, handle, p.createMode, sharedStreamHandle, context) != 0) return -1;
    if (StartStreamSound(handle, context) != 0) return -1;
    ApplyLoopSettings(&p, handle, context);
    return 0;
}

// ---- asynchronous loads ----

int QueueSoundJob(int handle, ASyncLoadRecord* record) {
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_SOUND].lock;
    // Queueing the job and marking the handle as in use share one hold of the lock, so another
    // thread that takes this lock can't find the job queued but the handle not yet marked.
    EnterLock(lock, __FILE__, __LINE__);
    int result = QueueASyncLoadJob(record);
    if (result == 0) BeginHandleASyncUse(handle, record->Index);
    LeaveLock(lock);
    // A record the queue refused still belongs to this function. Freeing it here leaves the
    // callers with only their handle to clean up.
    if (result != 0) FreeASyncLoadData(record);
    return result;
}

void FinishSoundJob(int handle, int result) { FinishHandleASyncJob(HANDLEKIND_SOUND, handle, result); }

void LoadSoundFileJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    // Values have to be taken in the order LoadSoundFileBase put them in: parameters, handle,
    // path, buffer count, shared stream. The offset moves past each one, so a change on one side
    // must be made on the other too.
    auto* p = static_cast<const SoundLoadParams*>(TakeLoaderParamBlock(record->Param, &offset));
    int handle = TakeLoaderParamInt(record->Param, &offset);
    const char16_t* path = TakeLoaderParamText(record->Param, &offset);
    int count = TakeLoaderParamInt(record->Param, &offset);
    int shared = TakeLoaderParamInt(record->Param, &offset);
    SoundLoadParams params;
    // Copying to a local struct means that nothing later depends on how the packed parameter block
    // happens to align it.
    std::memcpy(&params, p, sizeof params);
    FinishSoundJob(handle, LoadSoundFileToHandle(&params, handle, path, count, shared, record));
}

void LoadSoundImageJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    auto* p = static_cast<const SoundLoadParams*>(TakeLoaderParamBlock(record->Param, &offset));
    // The order matches LoadSoundImageBase, with the image's size stored ahead of its bytes. The
    // image pointer leads into the record's own block, so it is good only while the record lives.
    int handle = TakeLoaderParamInt(record->Param, &offset);
    int size = TakeLoaderParamInt(record->Param, &offset);
    const void* image = TakeLoaderParamBlock(record->Param, &offset);
    int count = TakeLoaderParamInt(record->Param, &offset);
    int shared = TakeLoaderParamInt(record->Param, &offset);
    SoundLoadParams params;
    std::memcpy(&params, p, sizeof params);
    FinishSoundJob(handle, LoadSoundMemByMemImageBase(&params, handle, image, size, count, shared, record));
}

// ---- the mixer ----

template <int Bits>
inline int32_t ReadSample(const uint8_t* p) {
    // Every depth comes back on the 16-bit scale, so the mixing routines need only one range.
    if constexpr (Bits == 8) {
        return SoundTable8To16[*p];
    } else if constexpr (Bits == 16) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    } else {
        // The lowest of the three bytes is dropped: 56 34 12 in hexadecimal reads as 1234. Joining
        // single bytes also means that the 3-byte samples need no alignment.
        return static_cast<int16_t>(static_cast<uint16_t>(p[1] | p[2] << 8));
    }
}

// The apply flag is false only for integer work with centred pan and gain 1, where samples can be
// added without a multiplication.
struct MixGains {
    float left;
    float right;
    bool apply;
};

// Channels: 1 mono, 2 stereo, 0 three or more (the first two are used).
template <int Bits, int Ch>
inline void ReadFrame(const uint8_t* data, int32_t stride, int32_t pos, int32_t* l, int32_t* r) {
    // Mono and stereo frame sizes are fixed when the template is built: 16-bit stereo takes 16 / 4
    // = 4 bytes and 24-bit mono takes 3. Other channel counts step by the format's blockAlign.
    const uint8_t* p = data + static_cast<size_t>(pos) * static_cast<size_t>(Ch == 1 ? Bits / 8 : Ch == 2 ? Bits / 4 : stride);
    *l = ReadSample<Bits>(p);
    *r = Ch == 1 ? *l : ReadSample<Bits>(p + Bits / 8);
}

// Puts both positions at the end, which MixOneBuffer also reads as finished, and unlinks the
// buffer from the mixer list. The inMixerList mark keeps a node from being removed twice.
void EndBuffer(SoundBufferData* b) {
    b->playStartPos = b->lengthSamples;
    b->playPos = b->lengthSamples;
    b->playing = 0;
    if (b->inMixerList) {
        RemoveListNode(&b->mixerNode);
        b->inMixerList = 0;
    }
}

// Adds truncate(value) to an integer sum. A level above full amplifies, so
// one buffer's share, or the sum of several, can pass the 32-bit range: it
// stays at the range's end, which the limiter then brings to full scale.
inline int32_t AddTruncated(int32_t sum, double value) {
    // A double holds each 32-bit integer exactly, so the range can be tested before the cast,
    // which would be undefined for a value outside it. 2000000000 plus 300000000 stays at
    // 2147483647.
    const double total = static_cast<double>(sum) + std::trunc(value);
    if (total >= 2147483647.0) return INT32_MAX;
    if (total <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(total);
}

template <int Bits, int Ch, bool FloatWork, bool Gain>
void MixDirect(SoundBufferData* b, void* work, int32_t frames, MixGains g) {
    const uint8_t* data = b->waveData->data;
    const int32_t stride = b->bufferFormat.blockAlign;
    const int32_t length = b->lengthSamples;
    int32_t pos = b->playStartPos;
    int32_t i = 0;
    while (i < frames) {
        // Each pass covers a run up to the end of the request or of the data, whichever is nearer.
        // With 100 frames wanted at position 950 of 1000, it mixes 50, wraps a looping buffer to
        // 0, mixes 50 more and saves position 50.
        int32_t run = frames - i;
        if (run > length - pos) run = length - pos;
        if constexpr (FloatWork) {
            float* w = static_cast<float*>(work) + 2 * i;
            for (int32_t k = 0; k < run; ++k) {
                int32_t l, r;
                ReadFrame<Bits, Ch>(data, stride, pos + k, &l, &r);
                w[2 * k] += static_cast<float>(l) * g.left;
                w[2 * k + 1] += static_cast<float>(r) * g.right;
            }
        } else {
            int32_t* w = static_cast<int32_t*>(work) + 2 * i;
            for (int32_t k = 0; k < run; ++k) {
                int32_t l, r;
                ReadFrame<Bits, Ch>(data, stride, pos + k, &l, &r);
                if constexpr (Gain) {
                    w[2 * k] = AddTruncated(w[2 * k], static_cast<float>(l) * g.left);
                    w[2 * k + 1] = AddTruncated(w[2 * k + 1], static_cast<float>(r) * g.right);
                } else {
                    w[2 * k] += l;
                    w[2 * k + 1] += r;
                }
            }
        }
        pos += run;
        i += run;
        // The test also holds when the data ends exactly with the request. The saved position thus
        // stays below the length, as MixOneBuffer requires at the next call. A sound that doesn't
        // loop leaves the remaining frames untouched.
        if (pos >= length) {
            if (b->loop == 1 && length > 0) {
                pos = 0;
            } else {
                EndBuffer(b);
                return;
            }
        }
    }
    b->playStartPos = pos;
}

template <int Bits, int Ch, bool FloatWork, bool Gain>
void MixResample(SoundBufferData* b, void* work, int32_t frames, MixGains g) {
    const uint8_t* data = b->waveData->data;
    const int32_t stride = b->bufferFormat.blockAlign;
    const int32_t length = b->lengthSamples;
    const int32_t ownRate = static_cast<int32_t>(b->bufferFormat.samplesPerSec);
    // Source frames passed for each output frame: 22050 on a 44100 output gives 0.5, so two output
    // frames fall in each source step. A frequency of 0 or less uses the format's own rate.
    const double step = static_cast<double>(b->frequency > 0 ? b->frequency : ownRate) / SoundOutput.outputRate;
    int32_t pos = b->playStartPos;
    // pos + f stored as one double may come back as a whole 1: the loop below
    // then steps on as if the call had not been cut there.
    double f = b->resamplePos - pos;
    // The fraction carries over from the last call. If playStartPos was moved without resamplePos,
    // the difference can fall outside 0 to 2, and reading starts again on the whole frame.
    if (!(f >= 0.0 && f < 2.0)) f = 0.0;
    int32_t curL, curR, nextL, nextR;
    ReadFrame<Bits, Ch>(data, stride, pos, &curL, &curR);
    // Supplies the frame that the current one is blended towards. At the last frame that is frame
    // 0 for a looping buffer, which joins the ends smoothly, and silence for one that stops.
    auto readNext = [&](int32_t at) {
        if (at + 1 < length) {
            ReadFrame<Bits, Ch>(data, stride, at + 1, &nextL, &nextR);
        } else if (b->loop == 1) {
            ReadFrame<Bits, Ch>(data, stride, 0, &nextL, &nextR);
        } else {
            nextL = nextR = 0;
        }
    };
    readNext(pos);
    for (int32_t i = 0; i < frames; ++i) {
        // Straight-line blend between two neighbouring frames: from 100 to 200 at f = 0.25 the
        // result is 125.
        double vl = static_cast<double>(nextL - curL) * f + curL;
        double vr = static_cast<double>(nextR - curR) * f + curR;
        if constexpr (FloatWork) {
            float* w = static_cast<float*>(work);
            w[2 * i] += static_cast<float>(vl) * g.left;
            w[2 * i + 1] += static_cast<float>(vr) * g.right;
        } else {
            int32_t* w = static_cast<int32_t*>(work);
            if constexpr (Gain) {
                w[2 * i] = AddTruncated(w[2 * i], vl * g.left);
                w[2 * i + 1] = AddTruncated(w[2 * i + 1], vr * g.right);
            } else {
                w[2 * i] += static_cast<int32_t>(vl);
                w[2 * i + 1] += static_cast<int32_t>(vr);
            }
        }
        f += step;
        // A step above 1 passes several source frames for one output frame. They are taken one at
        // a time, so the end test and the wrap see each position and the current and next frames
        // stay neighbours.
        while (f >= 1.0) {
            ++pos;
            if (pos >= length) {
                if (b->loop == 1) {
                    pos = 0;
                } else {
                    EndBuffer(b);
                    // EndBuffer moves only the whole-frame positions. The fractional one is
                    // brought along so that the two agree afterwards.
                    b->resamplePos = b->playStartPos;
                    return;
                }
            }
            curL = nextL;
            curR = nextR;
            readNext(pos);
            f -= 1.0;
        }
    }
    b->playStartPos = pos;
    // The whole position and its fraction are saved together, so the next call goes on between the
    // same two frames without a jump.
    b->resamplePos = pos + f;
}

using MixRoutine = void (*)(SoundBufferData*, void*, int32_t, MixGains);

template <int Bits, int Ch>
MixRoutine PickRoutine(bool resample, bool floatWork, bool gain) {
    if (resample) {
        // Float work has a single version, because its gains also carry the scale from 16-bit
        // samples and so can't be skipped.
        if (floatWork) return MixResample<Bits, Ch, true, true>;
        return gain ? MixResample<Bits, Ch, false, true> : MixResample<Bits, Ch, false, false>;
    }
    if (floatWork) return MixDirect<Bits, Ch, true, true>;
    return gain ? MixDirect<Bits, Ch, false, true> : MixDirect<Bits, Ch, false, false>;
}

template <int Bits>
MixRoutine PickByChannels(int channels, bool resample, bool floatWork, bool gain) {
    if (channels == 1) return PickRoutine<Bits, 1>(resample, floatWork, gain);
    if (channels == 2) return PickRoutine<Bits, 2>(resample, floatWork, gain);
    return PickRoutine<Bits, 0>(resample, floatWork, gain);
}

void MixOneBuffer(SoundBufferData* b, void* work, int32_t frames, bool floatWork) {
    int32_t skip = 0;
    // A start delay is used up first, one count for each output frame. A delay of 30 in a
    // 100-frame slice leaves 30 frames untouched and mixes 70; a delay of 150 mixes nothing and
    // carries 50 over.
    while (b->preDelay >= 1 && skip < frames) {
        --b->preDelay;
        ++skip;
    }
    int32_t remaining = frames - skip;
    if (remaining <= 0) return;
    // A work frame is two 4-byte values, int32 or float, so 8 bytes a frame is right for both
    // kinds of work buffer.
    work = static_cast<uint8_t*>(work) + static_cast<size_t>(skip) * 8;
    const int channels = b->bufferFormat.channels;
    const int bits = b->bufferFormat.bitsPerSample;
    // A buffer that can't be mixed is ended rather than skipped, otherwise it would stay in the
    // list and count as playing. The blockAlign test keeps the sample reads inside each frame.
    if (b->waveData == nullptr || b->lengthSamples <= 0 || channels < 1 ||
        (bits != 8 && bits != 16 && bits != 24) || b->bufferFormat.blockAlign < channels * bits / 8) {
        EndBuffer(b);
        return;
    }
    if (b->playStartPos < 0 || b->playStartPos >= b->lengthSamples) {
        EndBuffer(b);
        return;
    }

    MixGains g;
    float v = b->gain;
    float p = b->panFactor;
    // Pan only lowers the opposite side and never raises the near one: 0.25 gives left 0.75 of the
    // gain and right all of it, and -0.25 the reverse.
    if (p == 0.0f) {
        g = {v, v, v != 1.0f};
    } else if (p > 0.0f) {
        g = {v * (1.0f - p), v, true};
    } else {
        g = {v, v * (1.0f + p), true};
    }
    if (floatWork) {
        // Samples arrive on the 16-bit scale, while float work runs from -1 to 1: 16384 becomes
        // 0.5. The gains carry this scale, so they must be applied even at full volume.
        g.left *= 1.0f / 32768.0f;
        g.right *= 1.0f / 32768.0f;
        g.apply = true;
    }
    const int32_t ownRate = static_cast<int32_t>(b->bufferFormat.samplesPerSec);
    // The fractional position is set only at the moment resampling is switched on. Setting it on
    // each call would throw away the fraction MixResample saved.
    if (!b->resampling && ownRate != SoundOutput.outputRate) {
        b->resampling = 1;
        b->resamplePos = b->playStartPos;
    }
    bool resample = b->resampling != 0;
    MixRoutine routine = bits == 8    ? PickByChannels<8>(channels, resample, floatWork, g.apply)
                         : bits == 16 ? PickByChannels<16>(channels, resample, floatWork, g.apply)
                                      : PickByChannels<24>(channels, resample, floatWork, g.apply);
    routine(b, work, remaining, g);
    // The position that other code can read moves only after the slice is mixed. If the buffer
    // ended, both positions already stand at its length.
    b->playPos = b->playStartPos;
}

template <typename T>
void LimitFrames(T* work, int32_t frames, float hi, float lo) {
    SoundOutputState& o = SoundOutput;
    // At least 1, because the recovery below divides by it.
    const int32_t release = o.releaseLength > 0 ? o.releaseLength : 1;
    for (int32_t i = 0; i < frames; ++i) {
        float L = static_cast<float>(work[2 * i]);
        float R = static_cast<float>(work[2 * i + 1]);
        // After a peak, the gain climbs in a straight line from clipGain back to 1: with clipGain
        // 0.5 and 11025 of 22050 frames passed, it is 0.75. The state lives in SoundOutput, so the
        // climb goes on across slices and calls.
        float g = o.limiterActive
                      ? o.clipGain + (1.0f - o.clipGain) * static_cast<float>(o.limiterCounter) / static_cast<float>(release)
                      : 1.0f;
        float l2 = L * g;
        float r2 = R * g;
        // A sample still over the limit sets a new gain from its raw value, so that it lands on
        // the limit: 65534 against 32767 gives 0.5. The counter restarts, and the right side is
        // worked out again with the new gain before its own test.
        if (l2 > hi || l2 < lo) {
            o.clipGain = (l2 > hi ? hi : lo) / L;
            o.limiterActive = 1;
            o.limiterCounter = 0;
            g = o.clipGain;
            r2 = R * g;
        }
        // When the right side needs a still lower gain, it replaces the left's. Both sides are
        // then scaled by the same g, which keeps the stereo balance.
        if (r2 > hi || r2 < lo) {
            o.clipGain = (r2 > hi ? hi : lo) / R;
            o.limiterActive = 1;
            o.limiterCounter = 0;
            g = o.clipGain;
        }
        // While the limiter rests, the frames stay as mixed, with no multiplication and no round
        // trip through float.
        if (o.limiterActive) {
            work[2 * i] = static_cast<T>(L * g);
            work[2 * i + 1] = static_cast<T>(R * g);
            if (++o.limiterCounter >= release) {
                o.limiterActive = 0;
                o.limiterCounter = 0;
            }
        }
    }
}

// Left and right have their own start addresses and share one step in bytes, so interleaved 16-bit
// stereo would use step 4 with d2 two bytes after d1. The formats are written without asking for
// aligned addresses.
void WriteOutput(const void* work, uint8_t* d1, uint8_t* d2, int32_t step, int32_t frames) {
    const SoundOutputState& o = SoundOutput;
    if (o.outputFloat) {
        const float* w = static_cast<const float*>(work);
        for (int32_t n = 0; n < frames; ++n) {
            std::memcpy(d1 + static_cast<ptrdiff_t>(n) * step, &w[2 * n], 4);
            std::memcpy(d2 + static_cast<ptrdiff_t>(n) * step, &w[2 * n + 1], 4);
        }
        return;
    }
    const int32_t* w = static_cast<const int32_t*>(work);
    for (int32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            uint8_t* d = (c == 0 ? d1 : d2) + static_cast<ptrdiff_t>(n) * step;
            int32_t v = w[2 * n + c];
            if (o.validBits == 16) {
                // The cast loses nothing, since LimitFrames has already brought integer work into
                // the 16-bit range.
                int16_t s = static_cast<int16_t>(v);
                std::memcpy(d, &s, 2);
            } else if (o.validBits == 24 && o.containerBits == 32) {
                // The sample left-justified in its container, as 24-in-32 devices read it.
                uint32_t s = static_cast<uint32_t>(v) << 16;
                std::memcpy(d, &s, 4);
            } else if (o.validBits == 24) {
                // Packed 24-bit output holds the 16-bit value in its upper two bytes, lowest byte
                // first: 1234 in hexadecimal is written as 00 34 12.
                d[0] = 0;
                d[1] = static_cast<uint8_t>(v);
                d[2] = static_cast<uint8_t>(v >> 8);
            } else if (o.validBits == 32) {
                uint32_t s = static_cast<uint32_t>(v) << 16;
                std::memcpy(d, &s, 4);
            }
        }
    }
}

// Mixes one slice that must fit the work buffer. The limiter runs after the last buffer is added,
// because only the full sum shows whether a frame is too loud, and the conversion comes after
// that.
void MixSlice(uint8_t* d1, uint8_t* d2, int32_t step, int32_t frames) {
    SoundOutputState& o = SoundOutput;
    bool floatWork = o.workFloat != 0;
    // The mixing routines add to what is there, so leftovers of the previous slice would sound
    // again without this. With no buffer playing, the slice goes out as silence.
    std::memset(o.workBuffer, 0, static_cast<size_t>(frames) * 8);
    PlainListNode* node = o.mixerHead.next;
    while (node != nullptr && node != &o.mixerTail) {
        // Read before mixing, because a buffer that ends in this slice takes its own node out of
        // the list.
        PlainListNode* next = node->next;
        MixOneBuffer(static_cast<SoundBufferData*>(node->owner), o.workBuffer, frames, floatWork);
        node = next;
    }
    if (floatWork) LimitFrames(static_cast<float*>(o.workBuffer), frames, 1.0f, -1.0f);
    else LimitFrames(static_cast<int32_t*>(o.workBuffer), frames, 32767.0f, -32768.0f);
    WriteOutput(o.workBuffer, d1, d2, step, frames);
    o.mixedFrames += frames;
    // Counts down by the frames just mixed and stops at 0, so a long slice can't leave it
    // negative.
    o.playCounter -= frames;
    if (o.playCounter < 0) o.playCounter = 0;
}

}  // namespace

void* LoadSoundFileImage(const char16_t* path, int64_t* size) { return LoadFileToMemory(path, size); }

int LoadSoundImageIntoHandle(const SoundLoadParams* params, int handle, const void* image, int imageSize,
                             int bufferCount, int sharedStreamHandle, void* context) {
    return LoadSoundMemByMemImageBase(params, handle, image, imageSize, bufferCount, sharedStreamHandle, context);
}

int MixPlayingSounds(void* dest1, void* dest2, int32_t step, int32_t frameCount) {
    SoundOutputState& o = SoundOutput;
    // Without own mixing there is nothing to mix here, and the lock can't be entered before it is
    // ready.
    if (!o.ownMixing || !o.mixerLockReady) return -1;
    if (frameCount <= 0) return 0;
    EnterLock(&o.mixerLock, __FILE__, __LINE__);
    // The buffer only grows, and a workGrowthLimit of 0 or less means no limit. The old contents
    // aren't copied, since each slice clears what it uses. A failed allocation keeps the smaller
    // buffer in service.
    if (frameCount > o.workCapacity && (o.workGrowthLimit <= 0 || o.workCapacity < o.workGrowthLimit)) {
        int32_t want = frameCount;
        if (o.workGrowthLimit > 0 && want > o.workGrowthLimit) want = o.workGrowthLimit;
        void* grown = AllocTagged(static_cast<size_t>(want) * 8, __FILE__, __LINE__);
        if (grown != nullptr) {
            if (o.workBuffer != nullptr) FreeTagged(o.workBuffer);
            o.workBuffer = grown;
            o.workCapacity = want;
        }
    }
    // A capacity of 0 would make each slice below 0 frames long, and the loop would never end.
    if (o.workCapacity <= 0 || o.workBuffer == nullptr) {
        LeaveLock(&o.mixerLock);
        return -1;
    }
    // A work buffer that could not grow mixes the call in slices it can hold.
    auto* d1 = static_cast<uint8_t*>(dest1);
    auto* d2 = static_cast<uint8_t*>(dest2);
    for (int32_t done = 0; done < frameCount;) {
        // With a capacity of 4096, a call for 10000 frames is mixed as 4096, 4096 and 1808.
        int32_t slice = frameCount - done < o.workCapacity ? frameCount - done : o.workCapacity;
        MixSlice(d1 + static_cast<ptrdiff_t>(done) * step, d2 + static_cast<ptrdiff_t>(done) * step, step, slice);
        done += slice;
    }
    LeaveLock(&o.mixerLock);
    return 0;
}

// ---- module start and end ----

int IsSoundSystemStarted() { return SoundSystemStarted; }

int StartSoundSystem() {
    if (SoundSystemStarted) return -1;
    // A rate chosen before the start is kept; 44100 is used only when none was set.
    if (SoundOutput.outputRate <= 0) SoundOutput.outputRate = 44100;
    RegisterHandleType(HANDLEKIND_SOUND, sizeof(SoundHandleData), SOUND_HANDLE_MAX, InitSoundHandle,
                       DeleteSoundHandleEntry, u"Sound");
    RegisterHandleType(HANDLEKIND_SOFTSOUND, static_cast<int>(sizeof(SoftSoundData)), SOFTSOUND_HANDLE_MAX,
                       nullptr, DeleteSoftSoundHandleEntry, u"SoftSound");
    RegisterHandleType(HANDLEKIND_MUSIC, static_cast<int>(sizeof(MusicHandleData)), MUSIC_HANDLE_MAX,
                       InitMusicHandle, DeleteMusicHandleEntry, u"Music");
    InitLock(&List3DLock);
    InitLock(&PlayListLock);
    InitLock(&StreamListLock);
    InitHandleListHead(&List3DHead, &List3DTail);
    InitHandleListHead(&PlayListHead, &PlayListTail);
    InitHandleListHead(&DeleteAfterPlayHead, &DeleteAfterPlayTail);
    InitHandleListHead(&StreamListHead, &StreamListTail);
    SoundSineTable = BuildSineTable();
    // Spreads a byte over the whole 16-bit range: 0 becomes -32768, 128 becomes 128 and 255
    // becomes 32767.
    for (int i = 0; i < 256; ++i) SoundTable8To16[i] = static_cast<int16_t>(257 * i - 32768);
    // Set before the output is opened, because StopSoundSystem does nothing while this is 0 and a
    // failure from here on relies on it to undo the start.
    SoundSystemStarted = 1;
    if (SoundSineTable == nullptr || InitializeSoundOutput() != 0) {
        StopSoundSystem();
        return -1;
    }
    StartSoundThread();
    // Only these six settings go back to their defaults at each start. Loop points, the volume
    // curve and createOption set beforehand stay as they are.
    SoundSettings.createMode = 0;
    SoundSettings.pitchChange = 0;
    SoundSettings.pitchRate = 1.0f;
    SoundSettings.timeStretch = 0;
    SoundSettings.timeStretchRate = 1.0f;
    SoundSettings.oggBytesPerSample = 2;
    DeleteHandlesOfType(HANDLEKIND_SOUND, nullptr);
    DeleteHandlesOfType(HANDLEKIND_SOFTSOUND, nullptr);
    if (SoundOutput.ownMixing) {
        // Half a second of output frames for the limiter to recover in: 22050 at 44100, 24000 at
        // 48000.
        SoundOutput.releaseLength = SoundOutput.outputRate / 2;
        SoundOutput.playCounterStep = SoundOutput.outputRate / 480;
        SoundOutput.playCounter = 0;
        SoundOutput.mixedFrames = 0;
        SoundOutput.limiterActive = 0;
        SoundOutput.limiterCounter = 0;
        SoundOutput.clipGain = 1.0f;
    }
    if (CreateBeepBuffers() != 0) {
        StopSoundSystem();
        return -1;
    }
    return 0;
}

int StopSoundSystem() {
    if (!SoundSystemStarted) return 0;
    LogWideText(u"サウンド関連の終了処理... ");
    // The sound thread ends before the handles, lists and locks it might use are taken down.
    StopSoundThread();
    ReleaseBeepBuffers();
    EndSoundCapture();
    DeleteHandlesOfType(HANDLEKIND_SOUND, KeepTest);
    DeleteHandlesOfType(HANDLEKIND_SOFTSOUND, nullptr);
    UnregisterHandleType(HANDLEKIND_SOUND);
    UnregisterHandleType(HANDLEKIND_SOFTSOUND);
    UnregisterHandleType(HANDLEKIND_MUSIC);
    if (SoundSineTable != nullptr) FreeTagged(SoundSineTable);
    SoundSineTable = nullptr;
    // The locks go after the sounds, because the delete callback takes the 3D list and play list
    // locks to unlink a sound.
    DeleteLock(&List3DLock);
    DeleteLock(&PlayListLock);
    DeleteLock(&StreamListLock);
    int result = TerminateSoundOutput();
    // Freed after the output has been closed, since mixing for that output writes through this
    // buffer.
    if (SoundOutput.workBuffer != nullptr) FreeTagged(SoundOutput.workBuffer);
    SoundOutput.workBuffer = nullptr;
    SoundOutput.workCapacity = 0;
    // Cleared late on purpose: the delete callback takes 3D sounds off their lists only while this
    // is still set.
    SoundSystemStarted = 0;
    LogWideText(u"完了\n");
    return result == 0 ? 0 : -1;
}

// ---- settings ----

int SetSoundCreateMode(int mode) {
    if (mode < 0 || mode > 3) return -1;
    // Mode 1 is stored as 0, so the getter returns 0, 2 or 3 after this call. 0 stands for the
    // whole decode, the others for streaming.
    SoundSettings.createMode = mode == 1 ? 0 : mode;
    return 0;
}

int GetSoundCreateMode() { return SoundSettings.createMode; }

int SetSoundCreateOption(int flag) {
    SoundSettings.createOption = flag;
    return 0;
}

int SetSoundVolumeCurve(int flag) {
    SoundSettings.volumeCurve = flag;
    return 0;
}

int FillSoundLoadParams(SoundLoadParams* p) {
    if (p == nullptr) return -1;
    const SoundModuleSettings& s = SoundSettings;
    p->keep = 0;
    p->is3D = s.is3D;
    p->createMode = s.createMode;
    p->pitchChange = s.pitchChange;
    p->pitchRate = s.pitchRate;
    p->timeStretch = s.timeStretch;
    p->timeStretchRate = s.timeStretchRate;
    p->loopBackMs = s.loopBackMs;
    p->loopBackSamples = s.loopBackSamples;
    p->loopTriggerMs = s.loopTriggerMs;
    p->loopTriggerSamples = s.loopTriggerSamples;
    p->createOption = s.createOption;
    p->decoderDisable = s.decoderDisable;
    p->oggBytesPerSample = s.oggBytesPerSample;
    p->oggReaderVariant = s.oggReaderVariant;
    // A loop setting turns a whole decode into a stream here as well, so callers may receive mode
    // 2 after setting mode 0. A nonzero createOption prevents it.
    if (p->createMode == 0 && !p->createOption && HasLoopSetting(p)) p->createMode = 2;
    return 0;
}

// ---- handle entries and loads ----

int CreateSoundHandleEntry(int is3D, int keep, int* lostFlag) {
    int handle = CreateSoundHandleEntryAt(-1, is3D, keep);
    if (handle != -1 && lostFlag != nullptr) SetHandleLostFlagAddress(handle, lostFlag);
    return handle;
}

int CreateSoundHandleEntryAt(int requested, int is3D, int keep) {
    int handle = CreateHandle(HANDLEKIND_SOUND, 0, requested);
    if (handle == -1) return -1;
    SoundHandleData* s = RawEntry(handle);
    if (s == nullptr) return -1;
    s->is3D = is3D;
    s->keep = keep;
    // A 3D sound joins this list at creation and leaves it in the delete callback, whether it is
    // ever played or not. The lock covers other threads that change the list.
    if (is3D) {
        ListLock lock(&List3DLock, __LINE__);
        AddHandleListNode(List3DTail.previous, &s->list3DNode, handle, s);
    }
    return handle;
}

int LoadSoundFileBase(const SoundLoadParams* params, const char16_t* path, int bufferCount, int sharedStreamHandle,
                      int asyncFlag, void* handleSlot) {
    if (!SoundSystemStarted || params == nullptr || path == nullptr) return -1;
    int handle = CreateSoundHandleEntry(params->is3D, params->keep, nullptr);
    if (handle == -1) return -1;
    // With a handleSlot the load runs at once even when asyncFlag is set, and the slot is passed
    // on as the load's context.
    if (asyncFlag && handleSlot == nullptr) {
        char16_t full[2048];
        // The job may run after the current directory has changed, so a relative path is resolved
        // now, while it still means what the caller meant.
        if (BuildFullPath(path, full, sizeof full, nullptr) != 0) {
            DestroyHandle(handle);
            return -1;
        }
        size_t size = 0;
        // This first pass has no destination and only adds up the size. The second pass writes the
        // same values in the same order, and LoadSoundFileJob takes them in that order, so all
        // three must change together.
        PutLoaderParamBlock(nullptr, &size, params, sizeof *params);
        PutLoaderParamInt(nullptr, &size, handle);
        PutLoaderParamText(nullptr, &size, full);
        PutLoaderParamInt(nullptr, &size, bufferCount);
        PutLoaderParamInt(nullptr, &size, sharedStreamHandle);
        ASyncLoadRecord* record = AllocASyncLoadData(size);
        if (record == nullptr) {
            DestroyHandle(handle);
            return -1;
        }
        size_t offset = 0;
        PutLoaderParamBlock(record->Param, &offset, params, sizeof *params);
        PutLoaderParamInt(record->Param, &offset, handle);
        PutLoaderParamText(record->Param, &offset, full);
        PutLoaderParamInt(record->Param, &offset, bufferCount);
        PutLoaderParamInt(record->Param, &offset, sharedStreamHandle);
        record->Routine = LoadSoundFileJob;
        if (QueueSoundJob(handle, record) != 0) {
            DestroyHandle(handle);
            return -1;
        }
        // The handle goes back before its sound is loaded. Calls that look it up through
        // SoundEntry wait for the job first.
        return handle;
    }
    if (LoadSoundFileToHandle(params, handle, path, bufferCount, sharedStreamHandle, handleSlot) != 0) {
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

// With createNew set, the result is the new handle; otherwise the image goes into the given handle
// and success is 0. Both return -1 on failure.
int LoadSoundImageBase(const SoundLoadParams* params, int createNew, int handle, const void* image, int imageSize,
                       int bufferCount, int sharedStreamHandle, int asyncFlag, void* handleSlot) {
    if (!SoundSystemStarted || params == nullptr || image == nullptr || imageSize < 0) return -1;
    if (createNew) {
        handle = CreateSoundHandleEntry(params->is3D, params->keep, nullptr);
        if (handle == -1) return -1;
    } else if (SoundEntry(handle) == nullptr) {
        return -1;
    }
    if (asyncFlag && handleSlot == nullptr) {
        // The job reads its own copy: the caller may free the image at once.
        size_t size = 0;
        PutLoaderParamBlock(nullptr, &size, params, sizeof *params);
        PutLoaderParamInt(nullptr, &size, handle);
        PutLoaderParamInt(nullptr, &size, imageSize);
        PutLoaderParamBlock(nullptr, &size, image, static_cast<size_t>(imageSize));
        PutLoaderParamInt(nullptr, &size, bufferCount);
        PutLoaderParamInt(nullptr, &size, sharedStreamHandle);
        ASyncLoadRecord* record = AllocASyncLoadData(size);
        if (record == nullptr) {
            // Only a handle made by this call is destroyed when the job can't be prepared; one the
            // caller passed in stays theirs.
            if (createNew) DestroyHandle(handle);
            return -1;
        }
        size_t offset = 0;
        PutLoaderParamBlock(record->Param, &offset, params, sizeof *params);
        PutLoaderParamInt(record->Param, &offset, handle);
        PutLoaderParamInt(record->Param, &offset, imageSize);
        PutLoaderParamBlock(record->Param, &offset, image, static_cast<size_t>(imageSize));
        PutLoaderParamInt(record->Param, &offset, bufferCount);
        PutLoaderParamInt(record->Param, &offset, sharedStreamHandle);
        record->Routine = LoadSoundImageJob;
        if (QueueSoundJob(handle, record) != 0) {
            if (createNew) DestroyHandle(handle);
            return -1;
        }
        return createNew ? handle : 0;
    }
    if (LoadSoundMemByMemImageBase(params, handle, image, imageSize, bufferCount, sharedStreamHandle, handleSlot) !=
        0) {
        // A load that failed on the spot takes its handle with it, including one the caller passed
        // in.
        DestroyHandle(handle);
        return -1;
    }
    return createNew ? handle : 0;
}

int LoadSoundFromImage(const void* image, int imageSize, int bufferCount, int sharedStreamHandle) {
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    return LoadSoundImageBase(&params, 1, -1, image, imageSize, bufferCount, sharedStreamHandle,
                              IsAsyncLoadEnabled(), nullptr);
}

int LoadBgmSound(const char* path) {
    const WidePath wide(path);
    if (wide.get() == nullptr) return -1;
    // The create mode is shared by the whole module, so it is changed just long enough to fill the
    // parameters and start the load, then put back even if the load failed.
    int oldMode = SoundSettings.createMode;
    size_t length = std::strlen(path);
    // Compares the last three letters without regard to case, since setting bit 0x20 turns W into
    // w. The dot isn't tested. A match streams in mode 3, other names in mode 2.
    bool wav = length >= 3 && (path[length - 3] | 0x20) == 'w' && (path[length - 2] | 0x20) == 'a' &&
               (path[length - 1] | 0x20) == 'v';
    SetSoundCreateMode(wav ? 3 : 2);
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    int handle = LoadSoundFileBase(&params, wide.get(), 1, -1, IsAsyncLoadEnabled(), nullptr);
    SetSoundCreateMode(oldMode);
    return handle;
}

int DuplicateSoundHandle(int handle, int bufferCount) {
    SoundHandleData* source = SoundEntry(handle);
    // Only decoded sounds can be duplicated. A stream has no PCM block to share, and a missing
    // reference count means that nothing has been decoded into this handle.
    if (source == nullptr || source->isStream || source->pcmRefCount == nullptr) return -1;
    int is3D = source->is3D;
    int copy = CreateSoundHandleEntry(is3D, source->keep, nullptr);
    if (copy == -1) return -1;
    source = RawEntry(handle);
    SoundHandleData* s = RawEntry(copy);
    s->format = source->format;
    s->pcmData = source->pcmData;
    s->pcmSize = source->pcmSize;
    s->pcmRefCount = source->pcmRefCount;
    // Raised before anything below can fail: destroying the copy lowers the count again, so
    // without this the failure paths would free PCM the source still uses.
    ++*s->pcmRefCount;
    // A 3D copy gets a single buffer whatever the caller asked for.
    int count = is3D ? 1 : (bufferCount > SOUND_BUFFER_MAX ? SOUND_BUFFER_MAX : bufferCount);
    if (CreateSoundBuffers(s, &s->format, s->pcmSize, count, &source->buffers[0]) != 0) {
        LogWideText(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        DestroyHandle(copy);
        return -1;
    }
    // Rate and pitch carry over from the source. Volume and pan aren't copied, so the copy starts
    // with the full level and centred pan of a new handle.
    s->frequency = source->frequency;
    s->pitchScaleOn = source->pitchScaleOn;
    s->pitchScale = source->pitchScale;
    if (CopyPcmToBuffers(s) != 0) {
        DestroyHandle(copy);
        return -1;
    }
    return copy;
}

// ---- playing ----

void ApplySoundSettingsToBuffer(SoundHandleData* s, SoundBufferData* b) {
    for (int c = 0; c < 8; ++c) {
        int32_t v = s->volume[c];
        // An override replaces the stored value for one play only. Its mark is cleared as it is
        // used, so the play after that returns to the stored volume; pan, frequency and the 3D
        // values follow the same rule.
        if (s->overrideVolumeSet[c]) {
            v = s->overrideVolume[c];
            s->overrideVolumeSet[c] = 0;
        }
        b->volume[c] = v;
    }
    SoundBufferRefreshVolume(b);
    int32_t pan = s->pan;
    if (s->overridePanSet) {
        pan = s->overridePan;
        s->overridePanSet = 0;
    }
    // SetSoundPan already limits the stored value, but an override may come from elsewhere and
    // gets its limits here.
    if (pan < -10000) pan = -10000;
    if (pan > 10000) pan = 10000;
    b->pan = pan;
    SoundBufferRefreshVolume(b);
    int32_t frequency = s->frequency;
    if (s->overrideFrequencySet) {
        frequency = s->overrideFrequency;
        s->overrideFrequencySet = 0;
    }
    // The pitch scale also applies to a frequency override, because it is worked out after the
    // override is chosen.
    frequency = PitchedFrequency(s, frequency);
    SoundBufferSetFrequency(b, frequency);
    if (s->is3D) {
        const float* position = s->position3D;
        if (s->overridePosition3DSet) {
            position = s->overridePosition3D;
            s->overridePosition3DSet = 0;
        }
        float radius = s->radius3D;
        if (s->overrideRadius3DSet) {
            radius = s->overrideRadius3D;
            s->overrideRadius3DSet = 0;
        }
        const float* velocity = s->velocity3D;
        if (s->overrideVelocity3DSet) {
            velocity = s->overrideVelocity3D;
            s->overrideVelocity3DSet = 0;
        }
        SoundBufferSet3DPosition(b, position);
        SoundBufferSet3DRadius(b, radius);
        SoundBufferSet3DVelocity(b, velocity);
        // The three calls above may leave the 3D values marked as changed. They are then worked
        // out once for all three, and not at all if nothing changed.
        if (b->valid && b->is3D && b->params3DDirty) SoundBufferRefresh3DParams(b, 1);
    }
}

void EnterSoundPlayList(SoundHandleData* s, int handle) {
    // Only 3D sounds need the per-tick pass over this list. The mark keeps a sound played twice
    // from linking the same node twice, which would break the list.
    if (!s->is3D || s->inPlayList) return;
    ListLock lock(&PlayListLock, __LINE__);
    AddHandleListNode(PlayListTail.previous, &s->playListNode, handle, s);
    s->inPlayList = 1;
}

// Returns 0 when the next buffer is ready to start, 1 when it is already playing and may go on,
// and -1 on failure. Buffers are taken in turn, so a sound with three buffers can overlap three
// plays, and a fourth from the top cuts off the first.
int StartNextSoundBuffer(SoundHandleData* s, int fromTop) {
    int32_t previousPosition = 0;
    // Read before currentBuffer moves on: a play that doesn't start from the top continues in the
    // next buffer from where this one stands.
    SoundBufferGetCurrentPosition(&s->buffers[s->currentBuffer], &previousPosition, nullptr);
    int next = s->currentBuffer + 1;
    if (next >= s->bufferCount) next = 0;
    s->currentBuffer = next;
    SoundBufferData* b = &s->buffers[next];
    if (!b->valid) return -1;
    int playing = SoundBufferCheckPlay(b);
    if (playing < 0) return -1;
    if (playing) {
        if (!fromTop) return 1;
        // A play from the top takes the buffer over although it still sounds, so it has to be
        // stopped before its position is reset.
        SoundBufferStop(b, 0);
    }
    SoundBufferSetCurrentPosition(b, fromTop ? 0 : previousPosition);
    ApplySoundSettingsToBuffer(s, b);
    return 0;
}

int PlaySoundHandle(int handle, int playType, int fromTop) {
    if (ShouldWaitForActivation()) WaitUntilWindowActive();
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return PlayStreamSound(handle, playType, fromTop);
    int ready = StartNextSoundBuffer(s, fromTop);
    if (ready < 0) return -1;
    // The buffer whose turn it is still plays and no restart was asked for, so it is left alone,
    // with neither its loop nor its settings changed.
    if (ready == 1) return 0;
    if (SoundBufferPlay(&s->buffers[s->currentBuffer], playType == SOUND_PLAY_LOOP ? 1 : 0) != 0) return -1;
    EnterSoundPlayList(s, handle);
    // Without a device nothing ever advances the buffers: a waiting play would
    // never end, so it returns at once.
    if (playType == SOUND_PLAY_WAIT && SoundOutput.deviceRunning) {
        while (PumpMessages() == 0 && IsSoundPlaying(handle) == 1) SleepThread(1);
    }
    return 0;
}

// A null mode stops the sound at once. Any other pointer lets the current pass play to its end by
// removing the loop; only whether it is null matters, the value behind it isn't read.
int StopSoundHandle(int handle, int* mode) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return StopStreamSound(handle, mode != nullptr ? 1 : 0);
    for (int i = 0; i < s->bufferCount; ++i) {
        SoundBufferData* b = &s->buffers[i];
        if (mode == nullptr) {
            // A real stop also forgets the deactivation pause. If the marks stayed,
            // PauseAllSounds(0) would start the stopped sound again.
            s->pausedByDeactivation[i] = 0;
            s->playingWhenPaused[i] = 0;
        }
        int playing = SoundBufferCheckPlay(b);
        if (playing < 0) return -1;
        if (!playing) continue;
        if (mode == nullptr) {
            SoundBufferStop(b, 0);
        } else if (UsesPlatformBuffers()) {
            // A platform buffer keeps the loop it was started with: it is
            // started again from where it stands, without the loop.
            SoundBufferStop(b, 0);
            SoundBufferPlay(b, 0);
        } else {
            b->loop = 0;
        }
    }
    return 0;
}

int IsSoundPlaying(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return IsStreamSoundPlaying(handle);
    // A buffer paused by the window's deactivation counts with what it did
    // then; any buffer that plays, or played when paused, makes the sound play.
    for (int i = 0; i < s->bufferCount; ++i) {
        if (s->pausedByDeactivation[i]) {
            if (s->playingWhenPaused[i]) return 1;
            continue;
        }
        if (SoundBufferCheckPlay(&s->buffers[i]) == 1) return 1;
    }
    return 0;
}

// ---- settings of a sound ----

int SetSoundVolume255(int level, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (level < 0) level = 0;
    int32_t value;
    if (level == 0) {
        // The logarithm of 0 has no finite value, so silence is set directly to the lowest level.
        value = -10000;
    } else {
        // Level 255 gives 0 and levels above it give positive values that amplify. With the factor
        // 50, level 3 gives -9647, while level 2 would give about -10527 and is held at -10000.
        value = static_cast<int32_t>(std::trunc(std::log10(level / 255.0) * VolumeFactor() * 100.0));
        if (value < -10000) value = -10000;
    }
    ForEachSettingBuffer(s, [&](SoundBufferData* b) { SoundBufferSetVolumeAll(b, value); });
    for (int i = 0; i < 8; ++i) {
        s->volume[i] = value;
        s->volume255[i] = level;
    }
    return 0;
}

int SetSoundVolumeHundredthDb(int level, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    // The caller's scale puts full level at 10000: 10000 becomes 0, 8500 becomes -1500 and
    // negative input counts as silence.
    int32_t value = level >= 0 ? level - 10000 : -10000;
    ForEachSettingBuffer(s, [&](SoundBufferData* b) { SoundBufferSetVolumeAll(b, value); });
    // Levels far above full make a level the 32-bit field cannot hold: it
    // stays at the largest it can.
    const double level255 = std::trunc(std::pow(10.0, value / (VolumeFactor() * 100.0)) / 0.9999999999 * 256.0);
    // With the factor 50, -1500 comes out as 128 and 0 as 256. This field may therefore differ
    // slightly from the level SetSoundVolume255 would store for the same loudness.
    const int32_t v255 = level255 < 2147483647.0 ? static_cast<int32_t>(level255) : INT32_MAX;
    for (int i = 0; i < 8; ++i) {
        s->volume[i] = value;
        s->volume255[i] = v255;
    }
    return 0;
}

int GetSoundChannelVolume(int channel, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr || channel < 0 || channel > 7) return -1;
    // Undoes the shift made by SetSoundVolumeHundredthDb, so a level of 8500 set there reads back
    // as 8500.
    return s->volume[channel] + 10000;
}

int SetSoundPan(int pan, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (pan < -10000) pan = -10000;
    if (pan > 10000) pan = 10000;
    ForEachSettingBuffer(s, [&](SoundBufferData* b) { SoundBufferSetPan(b, pan); });
    s->pan = pan;
    return 0;
}

int GetSoundPan(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    return s == nullptr ? -1 : s->pan;
}

int SetSoundFrequency(int hz, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    // Both -1 and 0 ask for the sound's own rate, which is stored as 0.
    if (hz == -1) hz = 0;
    const int32_t applied = PitchedFrequency(s, hz);
    ForEachSettingBuffer(s, [&](SoundBufferData* b) { SoundBufferSetFrequency(b, applied); });
    // The rate is stored without the pitch scale, because ApplySoundSettingsToBuffer scales it
    // again at each play.
    s->frequency = hz;
    return 0;
}

int GetSoundFrequency(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    SoundBufferData* b = nullptr;
    if (s->isStream) {
        bool heldByOther = false;
        b = StreamRingFor(s, &heldByOther);
        if (b == nullptr) return -1;
        if (heldByOther) {
            // The ring sounds at another sound's rate now: this one's is the
            // rate its next play puts on the ring.
            const int32_t hz = PitchedFrequency(s, s->frequency);
            return hz > 0 ? hz : static_cast<int32_t>(s->format.samplesPerSec);
        }
    } else {
        if (s->bufferCount <= 0) return -1;
        b = &s->buffers[s->currentBuffer];
    }
    int32_t hz = -1;
    if (SoundBufferGetFrequency(b, &hz) != 0) return -1;
    return hz;
}

int SetSoundPlayPositionBytes(int64_t bytes, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr || bytes < 0) return -1;
    if (s->isStream) return SetStreamPlayPositionBytes(bytes, handle);
    // Buffers of a decoded sound take 32-bit positions. Larger values are refused here, since the
    // cast would turn them into another place; streams above take the full 64 bits.
    if (bytes > INT32_MAX) return -1;
    return SoundBufferSetCurrentPosition(&s->buffers[s->currentBuffer], static_cast<int32_t>(bytes));
}

int SetSoundPlayTimeMs(int64_t ms, int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return SetStreamPlayTimeMs(ms, handle);
    // Goes from time to samples to bytes, so the result always falls on a whole frame: 1500 ms at
    // 44100 Hz is 66150 samples, or 264600 bytes with 4-byte frames.
    int64_t bytes = HeldProduct64(MsToSamples(static_cast<int32_t>(s->format.samplesPerSec), ms), s->format.blockAlign);
    if (bytes < 0 || bytes > INT32_MAX) return -1;
    return SoundBufferSetCurrentPosition(&s->buffers[s->currentBuffer], static_cast<int32_t>(bytes));
}

int64_t GetSoundPlayPositionBytes(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return GetStreamPlayedBytes(handle);
    int32_t bytes = 0;
    if (SoundBufferGetCurrentPosition(&s->buffers[s->currentBuffer], &bytes, nullptr) != 0) return -1;
    return bytes;
}

int64_t GetSoundPlayPositionMs(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    // A blockAlign of 0 means the record has no format yet; it would also be a division by zero
    // below.
    if (s == nullptr || s->format.blockAlign == 0) return -1;
    if (s->isStream) return GetStreamPlayPositionMs(handle);
    int32_t bytes = 0;
    if (SoundBufferGetCurrentPosition(&s->buffers[s->currentBuffer], &bytes, nullptr) != 0) return -1;
    return SamplesToMs(static_cast<int32_t>(s->format.samplesPerSec), bytes / s->format.blockAlign);
}

int64_t GetSoundTotalSamples(int handle) {
    SoundHandleData* s = SoundEntry(handle);
    if (s == nullptr || s->format.blockAlign == 0) return -1;
    if (s->isStream) return s->totalSamples;
    // One blockAlign covers a sample of each channel, so this counts frames: 176400 bytes of
    // 4-byte frames are 44100.
    return s->pcmSize / s->format.blockAlign;
}

int64_t GetSoundLengthMs(int handle) {
    int64_t samples = GetSoundTotalSamples(handle);
    if (samples < 0) return -1;
    // The plain lookup is enough, because GetSoundTotalSamples has just waited for any queued load
    // and found the record.
    return SamplesToMs(static_cast<int32_t>(RawEntry(handle)->format.samplesPerSec), samples);
}

// A quotient past the 64-bit range is held at its end: a far time stays
// past every sound instead of wrapping back into one.
int64_t MsToSamples(int32_t rate, int64_t ms) { return HeldWide64(static_cast<__int128>(ms) * rate / 1000); }

int64_t SamplesToMs(int32_t rate, int64_t samples) {
    if (rate == 0) return 0;
    // The product is made in 128 bits, where it can't overflow before the division. Both
    // directions drop the remainder, so a round trip may lose time: 1 ms at 44100 Hz is 44
    // samples, and 44 samples come back as 0 ms.
    return HeldWide64(static_cast<__int128>(samples) * 1000 / rate);
}

// ---- deletion ----

namespace {

// Returns 0 when the record may go and 1 when it has to stay for sounds sharing its ring. The
// order matters: playing stops first, then the sound leaves its lists, and buffers and PCM are
// freed last.
int DeleteSoundHandleEntry(HandleRecordHeader* entry) {
    auto* s = reinterpret_cast<SoundHandleData*>(entry);
    const int handle = entry->handle;
    // A stream stops only when it holds its ring: another sound may be
    // playing through it.
    if (s->isStream) {
        StopStreamSound(handle, 0);
    } else {
        for (int i = 0; i < s->bufferCount; ++i)
            if (s->buffers[i].valid) SoundBufferStop(&s->buffers[i], 0);
    }
    // The list locks exist only while the system is started, so the lists are left alone outside
    // that time.
    if (s->is3D && SoundSystemStarted) {
        {
            ListLock lock(&List3DLock, __LINE__);
            // A null next pointer marks a node that was never linked, as when creation ended
            // before the sound joined the list.
            if (s->list3DNode.next != nullptr) RemoveHandleListNode(&s->list3DNode);
        }
        if (s->inPlayList) {
            ListLock lock(&PlayListLock, __LINE__);
            RemoveHandleListNode(&s->playListNode);
            s->inPlayList = 0;
        }
    }
    if (s->inDeleteAfterPlay) {
        RemoveHandleListNode(&s->deleteAfterPlayNode);
        s->inDeleteAfterPlay = 0;
    }
    if (s->isStream) {
        // The sound first gives up the ring it borrows from another. Only then is it asked whether
        // others borrow from it in turn.
        DetachFromSharedSource(s, handle);
        if (s->sharerCount > 0 && !s->deletePending) {
            // Others still play through this ring: the record stays for them
            // and goes with the last of them. Offered again (every handle
            // going at once), it goes now.
            s->deletePending = 1;
            // The kept record must no longer count as the sound playing on its ring, nor be
            // refilled on its own behalf.
            if (s->currentUser == handle) s->currentUser = -1;
            s->refillActive = 0;
            return 1;
        }
        ReleaseStreamState(s, handle);
    }
    // Buffers are ended before the PCM is released. The valid test passes over those that were
    // never created.
    for (int i = 0; i < s->bufferCount; ++i)
        if (s->buffers[i].valid) SoundBufferTerminate(&s->buffers[i]);
    s->bufferCount = 0;
    // With one duplicate the count is 2: the first delete lowers it to 1 and leaves the PCM, the
    // second reaches 0 and frees both blocks.
    if (s->pcmRefCount != nullptr && --*s->pcmRefCount <= 0) {
        FreeTagged(s->pcmData);
        FreeTagged(s->pcmRefCount);
    }
    s->pcmData = nullptr;
    s->pcmRefCount = nullptr;
    return 0;
}

}  // namespace

int DeleteSoundHandle(int handle) {
    // Looked up without waiting for a queued load. A stream already deleted but kept for its
    // sharers counts as gone, so deleting it again returns -1.
    SoundHandleData* s = RawEntry(handle);
    if (s == nullptr || s->deletePending) return -1;
    return DestroyHandle(handle);
}

int DeleteAllSoundHandles() {
    if (!SoundSystemStarted) return -1;
    DeleteHandlesOfType(HANDLEKIND_SOUND, KeepTest);
    return 0;
}

int PauseAllSounds(int flag) {
    if (!SoundSystemStarted) return -1;
    // Held over the whole walk, so that no sound is added to or taken from the list while its
    // nodes are followed.
    SoundKindLock lock(__LINE__);
    HandleTypeRecord& record = HandleKindTable[HANDLEKIND_SOUND];
    for (HandleListNode* node = record.listHead.next; node != nullptr && node != &record.listTail;
         node = node->next) {
        auto* s = static_cast<SoundHandleData*>(node->owner);
        if (s == nullptr) continue;
        for (int i = 0; i < s->bufferCount; ++i) {
            SoundBufferData* b = &s->buffers[i];
            if (!b->valid) continue;
            if (flag) {
                // A second pause in a row must not look again: the buffers are already stopped,
                // and recording that would make the resume forget that they played.
                if (s->pausedByDeactivation[i]) continue;
                int playing = SoundBufferCheckPlay(b);
                if (playing < 0) {
                    s->pausedByDeactivation[i] = 0;
                    continue;
                }
                // Idle buffers are marked too, with playingWhenPaused 0, so IsSoundPlaying answers
                // from the state at the pause and the resume leaves them silent.
                s->pausedByDeactivation[i] = 1;
                s->playingWhenPaused[i] = playing;
                if (playing) SoundBufferStop(b, 0);
            } else {
                // The buffer starts again with the loop flag it had before. Both marks are cleared
                // even when nothing is started, ready for the next pause.
                if (s->pausedByDeactivation[i] && s->playingWhenPaused[i]) SoundBufferPlay(b, b->loop);
                s->pausedByDeactivation[i] = 0;
                s->playingWhenPaused[i] = 0;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        SoundBufferData* b = &BeepBuffers[i].buffer;
        if (!b->valid) continue;
        // Only a beep that is playing gets marked, so a repeated pause finds it stopped and leaves
        // the earlier mark alone.
        if (flag && SoundBufferCheckPlay(b) == 1) {
            SoundBufferStop(b, 0);
            BeepPausedPlaying[i] = 1;
        } else if (!flag && BeepPausedPlaying[i]) {
            BeepPausedPlaying[i] = 0;
            SoundBufferPlay(b, 1);
        }
    }
    return 0;
}

// ---- per-tick passes ----

int ProcessStreamSounds() {
    if (!SoundSystemStarted) return 0;
    // The sound kind's lock is taken before the stream list's. Code that needs both must keep this
    // order, or two threads could each hold one and wait for the other.
    SoundKindLock sound(__LINE__);
    {
        ListLock list(&StreamListLock, __LINE__);
        for (HandleListNode* node = StreamListHead.next; node != nullptr && node != &StreamListTail;
             node = node->next) {
            auto* s = static_cast<SoundHandleData*>(node->owner);
            // Streams without an active refill are passed over, among them a deleted stream kept
            // for its sharers, whose flag the delete callback has cleared.
            if (s != nullptr && s->refillActive) RefillStreamSound(node->handle, nullptr);
        }
    }
    ProcessBeepBuffers();
    return 0;
}


int ProcessSoundBufferCycles() {
    if (!SoundSystemStarted) return 0;
    ListLock lock(&PlayListLock, __LINE__);
    HandleListNode* node = PlayListHead.next;
    while (node != &PlayListTail) {
        auto* s = static_cast<SoundHandleData*>(node->owner);
        // Under own mixing every sound leaves the play list on the first
        // pass; otherwise a sound stays while one of its buffers still has
        // work in the output (a reverb tail after the stop).
        bool active = false;
        if (!SoundOutput.ownMixing)
            for (int i = 0; i < s->bufferCount; ++i)
                if (s->buffers[i].valid && PlatformBufferCycle(&s->buffers[i]) == 0) active = true;
        if (active) {
            node = node->next;
            continue;
        }
        RemoveHandleListNode(&s->playListNode);
        s->inPlayList = 0;
        // The removed node can't lead to the next one, so the walk starts over from the head. It
        // still ends, as each restart follows a removal, but sounds that stay active may be asked
        // more than once in a pass.
        node = PlayListHead.next;
    }
    return 0;
}

// Nothing adds sounds to the delete-after-play list.
int DeleteEndedSounds() { return 0; }

}  // namespace VoDov
