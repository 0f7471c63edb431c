// Soft sounds: data records with their conversions and the windowed-sinc
// resampler, the pitch and stretch path of loads, and the players' feed and
// pause.
#include "Source/Library/Main/DxSoundSoft.h"
#include "Source/Library/Main/DxIntRange.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/DxSoundStretch.h"
#include "Source/Library/Main/Windows/DxSoundWinDs.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

namespace {

// The players, under the SoftSound lock.
HandleListNode PlayerHead, PlayerTail;
// Until the first player is made the list ends are not linked, so the feed and the pause return
// before they walk it.
bool PlayerListReady = false;

// Holds the SoftSound lock for a scope, so an early return or a continue inside the scope cannot
// leave it held.
class SoftKindLock {
public:
    explicit SoftKindLock(int line) : lock_(&HandleKindTable[HANDLEKIND_SOFTSOUND].lock) {
        EnterLock(lock_, __FILE__, line);
    }
    ~SoftKindLock() { LeaveLock(lock_); }
    // A copy would leave the lock a second time on destruction.
    SoftKindLock(const SoftKindLock&) = delete;
    SoftKindLock& operator=(const SoftKindLock&) = delete;

private:
    TracedCriticalSection* lock_;
};

// To be called with the SoftSound lock held, as the player set-up does. A second initialisation
// would drop the players already linked, hence the flag.
void EnsurePlayerList() {
    if (PlayerListReady) return;
    InitHandleListHead(&PlayerHead, &PlayerTail);
    PlayerListReady = true;
}

// The sign is tested first, so an error value such as -1 is never split into kind bits.
bool IsSoftSoundValue(int handle) {
    return handle >= 0 && ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) == HANDLEKIND_SOFTSOUND;
}

// Gives only records that own samples: a player, or a sound whose samples are not there, answers
// null. It goes through SoftSoundRecordOf and so may wait for a loader job.
SoftSoundData* DataRecord(int handle) {
    SoftSoundData* s = SoftSoundRecordOf(handle);
    return s != nullptr && !s->isPlayer && s->wave != nullptr ? s : nullptr;
}

// Format tag 3 marks float samples in a WAVE format and 1 marks integer PCM.
bool IsFloat(const SoftSoundData* s) { return s->format.formatTag == 3; }

// 1001 bytes with a block of 4 become 1004, while 1000 stay 1000. The block must not be zero.
int32_t RoundUpToBlocks(int64_t bytes, int32_t block) {
    return static_cast<int32_t>((bytes + block - 1) / block * block);
}

// The silence of one byte of the format.
uint8_t SilenceByte(const SoftSoundData* s) { return s->format.bitsPerSample == 8 ? 127 : 0; }

// How far `to` lies after `from` on a ring of `size` bytes.
int32_t Ahead(int32_t from, int32_t to, int32_t size) {
    // On a ring of 1000 bytes, from 900 to 100 is -800 + 1000 = 200 bytes ahead. Equal positions
    // give 0, never a full turn.
    int32_t d = to - from;
    return d < 0 ? d + size : d;
}

// A float WAVE image of the record's samples.
std::vector<uint8_t> FloatWaveImage(const SoftSoundData* s) {
    const uint32_t dataBytes = static_cast<uint32_t>(s->lengthSamples * s->format.blockAlign);
    std::vector<uint8_t> image;
    // The header takes 46 bytes: 12 for RIFF, size and WAVE, 8 + 18 for the format chunk, and 8
    // for the data chunk's id and size.
    image.reserve(46 + size_t{dataBytes});
    // WAVE fields are little-endian, so the low byte goes first whatever the machine's own order
    // is.
    auto put16 = [&](uint32_t v) {
        image.push_back(static_cast<uint8_t>(v));
        image.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto id = [&](const char* t) { image.insert(image.end(), t, t + 4); };
    id("RIFF");
    // The RIFF size counts what follows the size field itself: 400 bytes of samples give 438, in
    // an image of 446 bytes.
    put32(4 + 8 + 18 + 8 + dataBytes);
    id("WAVE");
    id("fmt ");
    put32(18);
    put16(3);
    put16(s->format.channels);
    put32(s->format.samplesPerSec);
    put32(s->format.avgBytesPerSec);
    put16(s->format.blockAlign);
    put16(32);
    // The count of extra format bytes, which is what makes the format chunk 18 bytes long instead
    // of 16.
    put16(0);
    id("data");
    put32(dataBytes);
    const auto* bytes = static_cast<const uint8_t*>(s->wave);
    image.insert(image.end(), bytes, bytes + dataBytes);
    return image;
}


}  // namespace

namespace {

// The record without waiting for a loader job (the job itself fills it).
SoftSoundData* RawSoftSoundRecord(int handle) {
    if (!IsSoftSoundValue(handle)) return nullptr;
    return reinterpret_cast<SoftSoundData*>(LookupHandle(handle));
}

// Queues a set-up or load job for a new handle; on failure the handle goes.
int QueueSoftSoundJob(int handle, ASyncLoadRecord* record) {
    // The job is queued and the handle marked as in use under one hold of the kind lock, so no
    // thread that takes this lock can find the job queued and the handle still unmarked.
    TracedCriticalSection* lock = &HandleKindTable[HANDLEKIND_SOFTSOUND].lock;
    EnterLock(lock, __FILE__, __LINE__);
    const int result = QueueASyncLoadJob(record);
    if (result == 0) BeginHandleASyncUse(handle, record->Index);
    LeaveLock(lock);
    // Both the job's data and the handle are released here, so the callers only have to return -1.
    if (result != 0) {
        FreeASyncLoadData(record);
        DestroyHandle(handle);
    }
    return result;
}

// A failed job leaves no handle.
void FinishSoftSoundJob(int handle, int result) { FinishHandleASyncJob(HANDLEKIND_SOFTSOUND, handle, result); }

}  // namespace

// Returns at once when no job uses the record. Otherwise the main thread waits through its own
// call before the general wait. The handle is looked up again afterwards, since a failed job
// destroys it and the earlier pointer would be dead.
SoftSoundData* SoftSoundRecordOf(int handle) {
    SoftSoundData* s = RawSoftSoundRecord(handle);
    if (s == nullptr || s->head.asyncUseCount == 0) return s;
    if (s->head.asyncRecordIndex >= 0 && IsMainThread()) WaitASyncLoadOnMainThread(s->head.asyncRecordIndex);
    WaitHandleASyncDone(handle);
    return RawSoftSoundRecord(handle);
}

// ---- set-up ----

int CreateSoftSoundPlayer(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t length) {
    // Sets up both kinds of record in an existing handle: samples for a data record, or a queue
    // and a looping output buffer for a player. The lookup must not wait, because this may run
    // inside the very job the handle is waiting for.
    SoftSoundData* s = RawSoftSoundRecord(handle);
    if (s == nullptr || channels <= 0 || rate <= 0 || length < 0) return -1;
    // Float sounds always use 32 bits, so bits is checked only for integer ones.
    if (!isFloat && bits != 8 && bits != 16) return -1;
    // The format's channel count and block size are 16-bit fields: a sound
    // they cannot describe is refused before anything divides by its block.
    const int64_t wantedBlock = int64_t{channels} * (isFloat ? 32 : bits) / 8;
    // With 32-bit float samples, 16383 channels need a block of 65532 bytes and pass, while 16384
    // need 65536 and are refused.
    if (channels > UINT16_MAX || wantedBlock < 1 || wantedBlock > UINT16_MAX) return -1;
    s->isPlayer = isPlayer;
    s->format.formatTag = isFloat ? 3 : 1;
    s->format.bitsPerSample = static_cast<uint16_t>(isFloat ? 32 : bits);
    s->format.channels = static_cast<uint16_t>(channels);
    s->format.samplesPerSec = static_cast<uint32_t>(rate);
    s->format.blockAlign = static_cast<uint16_t>(wantedBlock);
    s->format.avgBytesPerSec = s->format.samplesPerSec * s->format.blockAlign;
    s->format.extraSize = 0;
    const int32_t block = s->format.blockAlign;
    if (!isPlayer) {
        // Caps the samples at 2^40 bytes, which also keeps length * block below from overflowing.
        if (length > (int64_t{1} << 40) / block) return -1;
        s->lengthSamples = length;
        // The extra byte keeps the request above zero for a sound of length 0, so a null result
        // means only that the allocation failed.
        s->wave = AllocTaggedZeroed(static_cast<size_t>(length * block) + 1, __FILE__, __LINE__);
        if (s->wave == nullptr) {
            LogWideText(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
            return -1;
        }
        return 0;
    }
    InitRingBuffer(&s->queue);
    s->queuedSamples = 0;
    const int64_t perSecond = s->format.avgBytesPerSec & 0xFFFFFF;
    // The output ring holds one second: 44100 Hz with a block of 4 gives 176400 bytes.
    s->outSize = RoundUpToBlocks(perSecond, block);
    if (SoundBufferInitialize(&s->outBuffer, s->outSize, &s->format, nullptr, 1, 1, 0) != 0) {
        LogWideText(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
        return -1;
    }
    s->outWritePos = 0;
    // dryPos is the ring position where silence begins after the queued samples, -1 for none.
    // dryCursor is the play position last compared with it, and ranDry is set once playback has
    // passed it.
    s->dryPos = -1;
    s->dryCursor = 0;
    s->ranDry = 0;
    s->started = 0;
    // Both leads are fractions of a second, rounded up to whole bytes and then to whole blocks. At
    // 176400 bytes a second, 51/256 is 35142.19, so 35143 and then 35144; 8/256 is 5512.5, so 5513
    // and then 5516.
    s->startLead = RoundUpToBlocks(perSecond * 51 / 256 + (perSecond * 51 % 256 != 0), block);
    s->feedLead = RoundUpToBlocks(perSecond * 8 / 256 + (perSecond * 8 % 256 != 0), block);
    SoftKindLock lock(__LINE__);
    EnsurePlayerList();
    // Linked at the end of the list as the last step, so the feed finds only players whose fields
    // and buffer are ready.
    AddHandleListNode(PlayerTail.previous, &s->playerNode, handle, s);
    return 0;
}

int MakeSoftSoundBase(int handle, int isPlayer, int channels, int bits, int rate, int64_t length, int isFloat,
                      int formatSource) {
    // A format source replaces channels, bits, rate and the float flag, but not the length or the
    // kind of record. Its own load is waited for, since its format is not known before that.
    if (formatSource != -1) {
        SoftSoundData* f = SoftSoundRecordOf(formatSource);
        if (f == nullptr) return -1;
        channels = f->format.channels;
        bits = f->format.bitsPerSample;
        rate = static_cast<int>(f->format.samplesPerSec);
        isFloat = IsFloat(f) ? 1 : 0;
    }
    return CreateSoftSoundPlayer(handle, isPlayer, channels, bits, rate, isFloat, length);
}

// With asyncFlag the handle is returned as soon as the job is queued, and it disappears later if
// the job fails. Without it the record is complete when the call returns.
int MakeSoftSoundHandle(int isPlayer, int channels, int bits, int rate, int64_t length, int isFloat,
                        int formatSource, int asyncFlag) {
    if (!IsSoundSystemStarted()) return -1;
    WaitUntilWindowActive();
    int handle = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    if (asyncFlag) {
        // With a null target the Put calls only add up the size. This pass, the writing pass below
        // and the reads in MakeSoftSoundJob must keep the same fields in the same order.
        size_t size = 0;
        for (int i = 0; i < 7; ++i) PutLoaderParamInt(nullptr, &size, 0);
        PutLoaderParamInt64(nullptr, &size, length);
        ASyncLoadRecord* record = AllocASyncLoadData(size);
        if (record == nullptr) {
            DestroyHandle(handle);
            return -1;
        }
        size_t offset = 0;
        for (int value : {handle, isPlayer, channels, bits, rate, isFloat, formatSource})
            PutLoaderParamInt(record->Param, &offset, value);
        PutLoaderParamInt64(record->Param, &offset, length);
        record->Routine = MakeSoftSoundJob;
        return QueueSoftSoundJob(handle, record) == 0 ? handle : -1;
    }
    if (MakeSoftSoundBase(handle, isPlayer, channels, bits, rate, length, isFloat, formatSource) != 0) {
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

void MakeSoftSoundJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    int values[7];
    for (int& value : values) value = TakeLoaderParamInt(record->Param, &offset);
    const int64_t length = TakeLoaderParamInt64(record->Param, &offset);
    // The length was stored last but is passed sixth, so the float flag and the format source,
    // values 5 and 6, follow it here.
    FinishSoftSoundJob(values[0], MakeSoftSoundBase(values[0], values[1], values[2], values[3], values[4], length,
                                                    values[5], values[6]));
}

// Soft sounds for the pitch and stretch path are made at once: that path
// needs their samples straight away and may itself run as a loader job.
int MakeSoftSound(int channels, int bits, int rate, int64_t length, int isFloat) {
    return MakeSoftSoundHandle(0, channels, bits, rate, length, isFloat, -1, 0);
}

int LoadSoftSoundBase(const SoundLoadParams* params, int handle, const char16_t* path, const void* image,
                      int imageSize) {
    // The record is taken without waiting, as this may be the handle's own job. The pointer stays
    // usable to the end, because CreateSoftSoundPlayer fills this same record. A path takes
    // precedence over an image.
    SoftSoundData* s = RawSoftSoundRecord(handle);
    if (s == nullptr || params == nullptr) return -1;
    void* fileImage = nullptr;
    if (path != nullptr) {
        int64_t size = 0;
        fileImage = LoadSoundFileImage(path, &size);
        // The memory stream takes an int size, so a file above 2147483647 bytes is refused.
        if (fileImage == nullptr || size > 0x7FFFFFFF) {
            if (fileImage != nullptr) FreeTagged(fileImage);
            return -1;
        }
        image = fileImage;
        imageSize = static_cast<int>(size);
    }
    if (image == nullptr || imageSize < 0) return -1;
    MemoryStreamRecord* stream = CreateMemoryStream(image, imageSize);
    if (stream == nullptr) {
        if (fileImage != nullptr) FreeTagged(fileImage);
        return -1;
    }
    // The stream reads from the image, so it is closed before the file image is freed. An image
    // passed in by the caller is not freed here.
    auto closeAll = [&] {
        GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(stream));
        if (fileImage != nullptr) FreeTagged(fileImage);
    };
    SoundDecoder decoder{};
    if (OpenSoundDecoder(&decoder, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(stream),
                         params->decoderDisable, params->oggBytesPerSample, params->oggReaderVariant) != 0) {
        closeAll();
        LogWideText(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        return -1;
    }
    SoundWaveFormat format{};
    void* block = nullptr;
    int64_t size = 0;
    int decoded = DecodeWholeSound(&decoder, &format, &block, &size);
    // The decoder goes before the stream it reads from. The decoded block is an allocation of its
    // own and outlives both.
    CloseSoundDecoder(&decoder);
    closeAll();
    if (decoded != 0 || block == nullptr) {
        LogWideText(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        return -1;
    }
    const int isFloat = format.formatTag == 3 ? 1 : 0;
    int result = -1;
    // The zero test guards the division. A partial last block is dropped: 1003 bytes with a block
    // of 4 make 250 samples, and 1000 bytes are copied. The new record's block must equal the
    // decoder's, or the copied size would not match the allocation.
    if (format.blockAlign != 0 &&
        CreateSoftSoundPlayer(handle, 0, format.channels, format.bitsPerSample, static_cast<int>(format.samplesPerSec),
                              isFloat, size / format.blockAlign) == 0 &&
        s->format.blockAlign == format.blockAlign) {
        std::memcpy(s->wave, block, static_cast<size_t>(s->lengthSamples * format.blockAlign));
        result = 0;
    }
    // Only the decoded block is freed here. On failure, samples already allocated in the record go
    // when the caller destroys the handle.
    FreeTagged(block);
    return result;
}

int LoadSoftSoundFile(const SoundLoadParams* params, const char16_t* path, const void* image, int imageSize,
                      int asyncFlag) {
    if (!IsSoundSystemStarted()) return -1;
    WaitUntilWindowActive();
    int handle = CreateHandle(HANDLEKIND_SOFTSOUND, 0, -1);
    if (handle == -1) return -1;
    if (asyncFlag) {
        // The job data is packed from these arguments on this thread, so they are checked before
        // anything is read through them.
        if (params == nullptr || (path == nullptr && (image == nullptr || imageSize < 0))) {
            DestroyHandle(handle);
            return -1;
        }
        // The path is made absolute now, while the current folder is the
        // caller's; an image is copied, so the caller may free it at once.
        char16_t full[2048];
        if (path != nullptr && BuildFullPath(path, full, sizeof full, nullptr) != 0) {
            DestroyHandle(handle);
            return -1;
        }
        // With a path no image bytes are packed, so the job carries only one of the two sources.
        const size_t imageBytes = path != nullptr ? 0 : static_cast<size_t>(imageSize);
        size_t size = 0;
        PutLoaderParamBlock(nullptr, &size, params, sizeof *params);
        PutLoaderParamInt(nullptr, &size, handle);
        PutLoaderParamText(nullptr, &size, path != nullptr ? full : nullptr);
        PutLoaderParamInt(nullptr, &size, static_cast<int32_t>(imageBytes));
        PutLoaderParamBlock(nullptr, &size, image, imageBytes);
        ASyncLoadRecord* record = AllocASyncLoadData(size);
        if (record == nullptr) {
            DestroyHandle(handle);
            return -1;
        }
        // The same five fields in the same order as the sizing pass above and the reads in
        // LoadSoftSoundJob.
        size_t offset = 0;
        PutLoaderParamBlock(record->Param, &offset, params, sizeof *params);
        PutLoaderParamInt(record->Param, &offset, handle);
        PutLoaderParamText(record->Param, &offset, path != nullptr ? full : nullptr);
        PutLoaderParamInt(record->Param, &offset, static_cast<int32_t>(imageBytes));
        PutLoaderParamBlock(record->Param, &offset, image, imageBytes);
        record->Routine = LoadSoftSoundJob;
        return QueueSoftSoundJob(handle, record) == 0 ? handle : -1;
    }
    if (LoadSoftSoundBase(params, handle, path, image, imageSize) != 0) {
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

void LoadSoftSoundJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    SoundLoadParams params;
    std::memcpy(&params, TakeLoaderParamBlock(record->Param, &offset), sizeof params);
    const int handle = TakeLoaderParamInt(record->Param, &offset);
    const char16_t* path = TakeLoaderParamText(record->Param, &offset);
    const int imageSize = TakeLoaderParamInt(record->Param, &offset);
    const void* image = TakeLoaderParamBlock(record->Param, &offset);
    FinishSoftSoundJob(handle, LoadSoftSoundBase(&params, handle, path, image, imageSize));
}

// Must also cope with a record whose set-up stopped halfway, hence the tests before each release.
// A player whose output buffer could not be made was never linked into the list.
int DeleteSoftSoundHandleEntry(HandleRecordHeader* entry) {
    auto* s = reinterpret_cast<SoftSoundData*>(entry);
    if (s->isPlayer) {
        ReleaseRingBuffer(&s->queue);
        if (s->outBuffer.valid) SoundBufferTerminate(&s->outBuffer);
        SoftKindLock lock(__LINE__);
        if (s->playerNode.next != nullptr) RemoveHandleListNode(&s->playerNode);
    } else if (s->wave != nullptr) {
        FreeTagged(s->wave);
        s->wave = nullptr;
    }
    return 0;
}

// Only data records are deleted here; a player is refused and stays.
int DeleteSoftSound(int handle) {
    SoftSoundData* s = SoftSoundRecordOf(handle);
    if (s == nullptr || s->isPlayer) return -1;
    return DestroyHandle(handle);
}

// ---- data records ----

int GetSoftSoundFormat(int handle, int* channels, int* bits, int* rate, int* isFloat) {
    // Each output may be null when the caller does not need it.
    SoftSoundData* s = SoftSoundRecordOf(handle);
    if (s == nullptr || s->isPlayer) return -1;
    if (channels != nullptr) *channels = s->format.channels;
    if (bits != nullptr) *bits = s->format.bitsPerSample;
    if (rate != nullptr) *rate = static_cast<int>(s->format.samplesPerSec);
    if (isFloat != nullptr) *isFloat = IsFloat(s) ? 1 : 0;
    return 0;
}

int64_t GetSoftSoundSampleCount(int handle) {
    SoftSoundData* s = SoftSoundRecordOf(handle);
    if (s == nullptr || s->isPlayer) return -1;
    return s->lengthSamples;
}

// Length and channel count must agree, but the rates are not compared. Both records have to exist
// already, as only samples are written.
int ConvertSoftSoundFloatToInt(int source, int destination) {
    SoftSoundData* f = DataRecord(source);
    SoftSoundData* d = DataRecord(destination);
    if (f == nullptr || d == nullptr || !IsFloat(f) || IsFloat(d) || f->lengthSamples != d->lengthSamples ||
        f->format.channels != d->format.channels)
        return -1;
    const int64_t count = f->lengthSamples * f->format.channels;
    const auto* in = static_cast<const float*>(f->wave);
    // Silence lies at 127: 0.0 gives 127, 0.5 gives 191 and 1.0 gives 255, while -1.0 gives -1 and
    // is clamped to 0.
    if (d->format.bitsPerSample == 8) {
        auto* out = static_cast<uint8_t*>(d->wave);
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(std::clamp(HeldTrunc(in[i] * 128.0f + 127.0f), 0, 255));
    } else if (d->format.bitsPerSample == 16) {
        // 0.5 gives 16384. 1.0 gives 32768, one more than the type holds, and is clamped to 32767.
        auto* out = static_cast<int16_t*>(d->wave);
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(
                std::clamp(HeldTrunc(static_cast<double>(in[i]) * 32768.0), -32768, 32767));
    }
    return 0;
}

int ConvertSoftSoundIntToFloat(int source, int destination) {
    SoftSoundData* f = DataRecord(source);
    SoftSoundData* d = DataRecord(destination);
    if (f == nullptr || d == nullptr || IsFloat(f) || !IsFloat(d) || f->lengthSamples != d->lengthSamples ||
        f->format.channels != d->format.channels)
        return -1;
    const int64_t count = f->lengthSamples * f->format.channels;
    auto* out = static_cast<float*>(d->wave);
    // The exact reverse of the float conversion: 127 gives 0.0, 255 gives 1.0 and 0 gives
    // -0.9921875. A value taken to float and back is unchanged, in 8 and in 16 bits.
    if (f->format.bitsPerSample == 8) {
        const auto* in = static_cast<const uint8_t*>(f->wave);
        for (int64_t i = 0; i < count; ++i) out[i] = (static_cast<int>(in[i]) - 127) / 128.0f;
    } else if (f->format.bitsPerSample == 16) {
        const auto* in = static_cast<const int16_t*>(f->wave);
        for (int64_t i = 0; i < count; ++i) out[i] = in[i] / 32768.0f;
    }
    return 0;
}

// A plain byte copy, so length, channels, bits and format tag must all agree. The rate does not
// affect the byte layout and is not compared.
int CopySoftSoundSamples(int source, int destination) {
    SoftSoundData* f = DataRecord(source);
    SoftSoundData* d = DataRecord(destination);
    if (f == nullptr || d == nullptr || f->lengthSamples != d->lengthSamples ||
        f->format.channels != d->format.channels || f->format.bitsPerSample != d->format.bitsPerSample ||
        f->format.formatTag != d->format.formatTag)
        return -1;
    std::memcpy(d->wave, f->wave, static_cast<size_t>(f->lengthSamples * f->format.blockAlign));
    return 0;
}

namespace {

// The windowed-sinc kernel between float records of other lengths.
void ResampleFloat(const SoftSoundData* f, SoftSoundData* d) {
    const int64_t ls = f->lengthSamples;
    const int64_t ld = d->lengthSamples;
    const int channels = f->format.channels;
    auto* out = static_cast<float*>(d->wave);
    // The output starts as silence, and it stays silent when the channel count is neither 1 nor 2
    // or when there is no sine table or no source.
    std::memset(out, 0, static_cast<size_t>(ld * d->format.blockAlign));
    if (channels != 1 && channels != 2) return;
    const auto* in = static_cast<const float*>(f->wave);
    const int16_t* table = SoundSineTable;
    if (table == nullptr || ls <= 0) return;
    for (int64_t k = 0; k < ld; ++k) {
        // The source position of output frame k is kept as a whole part and a remainder, so no
        // rounding error builds up. From 1000 to 1500 frames, k = 100 gives i = 66 and r = 1000,
        // and part is 85 of 128 steps.
        const int64_t product = k * ls;
        const int64_t i = product / ld;
        const int64_t r = product % ld;
        // Between two source frames the sum covers i - 63 to i + 64, 64 frames on each side;
        // exactly on a frame it covers i - 64 to i + 64. Near the ends the range is cut to the
        // frames that exist.
        const int64_t first = std::clamp<int64_t>((r > 0 ? i + 1 : i) - 64, 0, ls - 1);
        const int64_t last = std::clamp<int64_t>(i + 64, 0, ls - 1);
        const int64_t part = r * 128 / ld;
        float left = 0.0f;
        float right = 0.0f;
        for (int64_t u = first; u <= last; ++u) {
            // The distance from source frame u to the wanted position in steps of 1/128 frame,
            // negative for frames after it.
            const int64_t x = (i - u) * 128 + part;
            // sin(πt)/(πt) in fixed point, where 16384 stands for 1. x * 256 advances half a turn
            // of the 65536-step table per frame, and 402 is about 128π, which puts πt on the same
            // scale. At x = 0 the quotient would be 0/0, so its limit is used. The mask also wraps
            // negative indices.
            const int64_t sinc = x == 0 ? 16384 : table[(x * 256) & 0xFFFF] * int64_t{16384} / (x * 402);
            // The offset of 16384 is a quarter turn and makes the sine a cosine, so the window is
            // largest in the middle. At 64 frames x is 8192 and the index 32704, close to half a
            // turn, where the sine is near zero and the window near 8192.
            const int64_t window = 8192 * table[(x * 65536 / 32896 + 16384) & 0xFFFF] / 16384 + 8192;
            const float weight = static_cast<float>(sinc * window / 16384) / 16384.0f;
            left += weight * in[u * channels];
            if (channels == 2) right += weight * in[u * channels + 1];
        }
        out[k * channels] += left;
        if (channels == 2) out[k * channels + 1] += right;
    }
}

}  // namespace

// Changes the number of frames while the stated rate stays the same, so the sound plays faster or
// slower and its pitch moves with it. Equal lengths are refused and leave the destination
// untouched.
int ResampleSoftSound(int source, int destination) {
    SoftSoundData* f = DataRecord(source);
    SoftSoundData* d = DataRecord(destination);
    if (f == nullptr || d == nullptr || f->format.formatTag != d->format.formatTag ||
        f->format.channels != d->format.channels || f->format.samplesPerSec != d->format.samplesPerSec ||
        f->format.bitsPerSample != d->format.bitsPerSample || f->lengthSamples == d->lengthSamples)
        return -1;
    if (IsFloat(f)) {
        ResampleFloat(f, d);
        return 0;
    }
    if (f->format.formatTag != 1) return 0;
    const int channels = f->format.channels;
    const int rate = static_cast<int>(f->format.samplesPerSec);
    // Integer sounds are resampled through two float copies, one of each length. Both are deleted
    // on the way out, whichever step failed.
    int floatSource = MakeSoftSound(channels, 32, rate, f->lengthSamples, 1);
    int floatDest = MakeSoftSound(channels, 32, rate, d->lengthSamples, 1);
    int result = -1;
    if (floatSource != -1 && floatDest != -1 && ConvertSoftSoundIntToFloat(source, floatSource) == 0) {
        ResampleFloat(DataRecord(floatSource), DataRecord(floatDest));
        result = ConvertSoftSoundFloatToInt(floatDest, destination);
    }
    if (floatSource != -1) DeleteSoftSound(floatSource);
    if (floatDest != -1) DeleteSoftSound(floatDest);
    return result;
}

// ---- pitch and stretch at load ----

namespace {

// The length a rate makes of `length` frames, truncated; -1 (no length, which
// no soft sound is made with) where the product is no number or lies past
// the 64-bit range.
int64_t ScaledLength(int64_t length, double rate) {
    const double frames = static_cast<double>(length) * rate;
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The upper bound is exclusive because 2^63 itself does not fit: 1001 frames at 1.5 give
    // 1501, while an infinite rate gives -1.
    if (!(frames >= -9223372036854775808.0 && frames < 9223372036854775808.0)) return -1;
    return static_cast<int64_t>(frames);
}

}  // namespace

int ProcessSoundThroughSoftSound(int soundHandle, const SoundLoadParams* params, int decoded, int bufferCount,
                                 void* context) {
    // Applies pitch and stretch to a float copy of the decoded samples and loads the result into
    // soundHandle as a WAVE image. The decoded record is not changed and stays the caller's. A
    // failure gives -1 before the processing starts, and after that a code from -2 to -7 naming
    // the step.
    SoftSoundData* b = DataRecord(decoded);
    if (b == nullptr || params == nullptr) return -1;
    const int channels = b->format.channels;
    const int rate = static_cast<int>(b->format.samplesPerSec);
    const int64_t length = b->lengthSamples;
    int work = MakeSoftSound(channels, 32, rate, length, 1);
    if (work == -1) return -1;
    int temp = -1;
    int result = -1;
    int code = 0;
    auto fail = [&](int c) {
        code = c;
        return c;
    };
    if (IsFloat(b) ? CopySoftSoundSamples(decoded, work) != 0 : ConvertSoftSoundIntToFloat(decoded, work) != 0) {
        DeleteSoftSound(work);
        return -1;
    }
    // A pitch change stretches the sound to p times its length and resamples it back to the old
    // length, so the duration stays and the pitch rises p times. Rates above 2 are split up: 5
    // makes two passes of 2 and a last one of 1.25, where 1000 frames go to 1250 and back.
    if (params->pitchChange) {
        float p = params->pitchRate;
        // Halving an infinite rate never brings it down: it makes no length
        // below, and the pitch is refused there.
        while (p > 2.0f && std::isfinite(p) && code == 0) {
            temp = MakeSoftSound(channels, 32, rate, length * 2, 1);
            if (temp == -1) {
                fail(-2);
                break;
            }
            StretchSoftSoundData(work, temp);
            ResampleSoftSound(temp, work);
            DeleteSoftSound(temp);
            temp = -1;
            p /= 2.0f;
        }
        if (code == 0) {
            temp = MakeSoftSound(channels, 32, rate, ScaledLength(length, p), 1);
            if (temp == -1) {
                fail(-3);
            } else {
                // When p leaves the length as it was, both calls refuse the equal lengths and work
                // keeps its samples.
                StretchSoftSoundData(work, temp);
                ResampleSoftSound(temp, work);
                DeleteSoftSound(temp);
                temp = -1;
            }
        }
    }
    if (code == 0 && params->timeStretch) {
        // Here the new length is kept: a rate of 2 makes twice as many frames at the same pitch.
        temp = MakeSoftSound(channels, 32, rate, ScaledLength(length, params->timeStretchRate), 1);
        if (temp == -1) {
            fail(-4);
        } else {
            StretchSoftSoundData(work, temp);
            // The stretched record takes the place of work. temp is reset so that the clean-up at
            // the end does not delete the same handle twice.
            DeleteSoftSound(work);
            work = temp;
            temp = -1;
        }
    }
    if (code == 0) {
        SoftSoundData* r = DataRecord(work);
        if (r == nullptr) {
            fail(-5);
        } else {
            std::vector<uint8_t> image = FloatWaveImage(r);
            if (image.empty()) {
                fail(-6);
            } else {
                // The load gets a copy of the parameters with both changes switched off; otherwise
                // the finished samples would ask for the same processing again.
                SoundLoadParams plain = *params;
                plain.createMode = 0;
                plain.pitchChange = 0;
                plain.timeStretch = 0;
                if (LoadSoundImageIntoHandle(&plain, soundHandle, image.data(), static_cast<int>(image.size()),
                                             bufferCount, -1, context) != 0)
                    fail(-7);
                else
                    result = 0;
            }
        }
    }
    // temp is still set only if a step stopped halfway; work always exists at this point.
    if (temp != -1) DeleteSoftSound(temp);
    DeleteSoftSound(work);
    return result == 0 ? 0 : code;
}

// ---- players ----

int ProcessSoftSoundPlayers() {
    // Refills the output ring of each started player. A player whose buffer cannot be read or
    // locked is skipped, and the others are still fed.
    if (!IsSoundSystemStarted() || !PlayerListReady) return 0;
    SoftKindLock lock(__LINE__);
    for (HandleListNode* node = PlayerHead.next; node != nullptr && node != &PlayerTail; node = node->next) {
        auto* s = static_cast<SoftSoundData*>(node->owner);
        if (s == nullptr || !s->started || !s->outBuffer.valid) continue;
        const int32_t block = s->format.blockAlign;
        const int32_t size = s->outSize;
        int32_t cursor = 0;
        if (SoundBufferGetCurrentPosition(&s->outBuffer, &cursor, nullptr) != 0) continue;
        if (s->dryPos != -1 && !s->ranDry) {
            // Passed when the dry point lies in (dryCursor, cursor].
            const int32_t moved = Ahead(s->dryCursor, cursor, size);
            // With dryCursor 1000, dryPos 1400 and the play position at 1500, the sound moved 500
            // and the dry point was 400 ahead, so it has been passed. Working with distances keeps
            // this right across the end of the ring.
            const int32_t toDry = Ahead(s->dryCursor, s->dryPos, size);
            if (moved != 0 && toDry != 0 && toDry <= moved) s->ranDry = 1;
            else s->dryCursor = cursor;
        }
        // The window is the feedLead bytes before the write position. Only a play position inside
        // it means that less than or just feedLead bytes are left; anywhere else nothing is
        // written in this pass.
        const int32_t windowStart = (s->outWritePos - s->feedLead + size) % size;
        const int32_t into = Ahead(windowStart, cursor, size);
        if (into >= s->feedLead) continue;
        // Tops the ring up to twice feedLead. With feedLead 5516, write position 20000 and play
        // position 16000, into is 1516 and 4000 bytes remain; 7032 more bytes, or 1758 blocks,
        // make 11032.
        const int32_t wanted = (s->feedLead + into) / block;
        const int32_t real = std::min(wanted, s->queuedSamples);
        const int32_t silent = wanted - real;
        // New samples end the dry state only after playback has passed the dry point. Before that
        // the silence already written is still to come, so the mark is kept.
        if (real > 0 && s->ranDry) {
            s->dryPos = -1;
            s->ranDry = 0;
        }
        // Marks where the silence starts, just behind the last real samples. A mark already set is
        // left alone, so it keeps showing the first silent byte.
        if (silent > 0 && s->dryPos == -1) {
            s->dryPos = (s->outWritePos + real * block) % size;
            s->dryCursor = cursor;
            s->ranDry = 0;
        }
        void* r1 = nullptr;
        void* r2 = nullptr;
        int32_t l1 = 0;
        int32_t l2 = 0;
        const int32_t bytes = wanted * block;
        // When the lock fails, the queue and the write position are unchanged, so the next pass
        // can try again with the same samples.
        if (SoundBufferLock(&s->outBuffer, s->outWritePos, bytes, &r1, &l1, &r2, &l2) != 0) continue;
        // The queued samples, then silence, across both regions.
        int32_t realBytes = real * block;
        // realBytes is shared by both calls, so the second region continues where the first
        // stopped. With 600 real bytes and regions of 400 and 500, the first gets 400 bytes of
        // sound and the second 200, followed by 300 of silence.
        auto fill = [&](void* region, int32_t length) {
            auto* out = static_cast<uint8_t*>(region);
            if (out == nullptr || length <= 0) return;
            const int32_t take = std::min(length, realBytes);
            if (take > 0) TakeFromRingBuffer(&s->queue, out, take, 0);
            realBytes -= take;
            std::memset(out + take, SilenceByte(s), static_cast<size_t>(length - take));
        };
        fill(r1, l1);
        fill(r2, l2);
        SoundBufferUnlock(&s->outBuffer, r1, l1, r2, l2);
        // The position advances by everything written, silence included, but the sample count only
        // by what came out of the queue.
        s->outWritePos = (s->outWritePos + bytes) % size;
        s->queuedSamples -= real;
    }
    return 0;
}

int PauseSoftSoundPlayers(int flag) {
    if (!IsSoundSystemStarted()) return -1;
    if (!PlayerListReady) return 0;
    SoftKindLock lock(__LINE__);
    for (HandleListNode* node = PlayerHead.next; node != nullptr && node != &PlayerTail; node = node->next) {
        auto* s = static_cast<SoftSoundData*>(node->owner);
        if (s == nullptr) continue;
        SoundBufferData* b = &s->outBuffer;
        if (flag) {
            // A player already paused is skipped, since a second pause would find its buffer
            // stopped and wipe the note that it was playing.
            if (!b->valid || s->paused) continue;
            // With platform buffers the player's own buffer must exist; without them the module's
            // own mixing must be on.
            if (UsesPlatformBuffers() ? !PlatformBufferExists(b) : !SoundOutput.ownMixing) continue;
            s->paused = 1;
            s->wasPlaying = SoundBufferCheckPlay(b) == 1 ? 1 : 0;
            if (s->wasPlaying) SoundBufferStop(b, 0);
        } else {
            // Only what the pause itself stopped is started again. The two flags are cleared for
            // each player in the list, so the next pause starts afresh.
            if (s->started && s->paused && s->wasPlaying) SoundBufferPlay(b, b->loop);
            s->paused = 0;
            s->wasPlaying = 0;
        }
    }
    return 0;
}

// The two lengths alone set the stretch: the source's samples are spread over the length the
// destination was made with. Equal lengths are refused and write nothing, which the pitch path
// relies on when its rate leaves the length unchanged.
int StretchSoftSoundData(int source, int destination) {
    SoftSoundData* f = SoftSoundRecordOf(source);
    SoftSoundData* d = SoftSoundRecordOf(destination);
    if (f == nullptr || d == nullptr || f->isPlayer || d->isPlayer || f->wave == nullptr || d->wave == nullptr)
        return -1;
    if (f->lengthSamples == d->lengthSamples || f->format.formatTag != d->format.formatTag ||
        f->format.channels != d->format.channels || f->format.samplesPerSec != d->format.samplesPerSec ||
        f->format.bitsPerSample != d->format.bitsPerSample)
        return -1;
    StretchSoundWave(f->format.formatTag, f->format.channels, f->format.bitsPerSample,
                     static_cast<int>(f->format.samplesPerSec), f->wave, f->lengthSamples, d->wave, d->lengthSamples);
    return 0;
}

}  // namespace VoDov
