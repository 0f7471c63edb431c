// Loop points of Sound handles: the loop-point text file beside a sound file,
// the setters the game calls after a load, and the turn of a decoded sound
// into a stream sound (only a stream loops at positions inside the sound).
#include <cstring>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundInternal.h"

namespace VoDov {

namespace {

// Only the head of a loop-point file is read; the text that counts is far shorter.
constexpr int32_t kLoopFileReadLimit = 4096;
// The decoded text holds at most 480 / 2 = 240 UTF-16 units. The array in ParseLoopPointText has
// two units more, so a text of full length still ends in a zero.
constexpr int32_t kLoopTextBytes = 480;

// Both kinds count in blocks of blockAlign bytes: 4000 bytes of decoded PCM with a block of 4 are
// 1000 samples. A zero block answers 0, which avoids the division and makes PrepareLoopRequest
// refuse any position from 0 up.
int64_t TotalSamplesOf(const SoundHandleData* s) {
    if (s->format.blockAlign == 0) return 0;
    return s->isStream ? s->totalSamples : s->pcmSize / s->format.blockAlign;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The length check comes first, so a search that ran to the end of the text (at == length) answers
// false and no unit past the text is read.
bool StartsWith(const char16_t* text, int32_t length, int32_t at, const char* word) {
    int32_t n = static_cast<int32_t>(std::strlen(word));
    if (at + n > length) return false;
    for (int32_t i = 0; i < n; ++i)
        if (text[at + i] != static_cast<char16_t>(word[i])) return false;
    return true;
}

// From `at`: the next "=", the first digit after it and the run of digits
// (read as a 32-bit integer). A run that ends the text is still a value.
bool ReadValueAfterEquals(const char16_t* text, int32_t length, int32_t* at, int32_t* value) {
    // Both outputs are written only on success. Whatever stands between the equals sign and the
    // first digit is skipped, a minus sign too, so "=-5" reads as 5. The unsigned sum wraps
    // instead of overflowing: 4294967297 reads as 1.
    int32_t i = *at;
    while (i < length && text[i] != u'=') ++i;
    if (i >= length) return false;
    while (i < length && !IsDigit(text[i])) ++i;
    if (i >= length) return false;
    uint32_t v = 0;
    while (i < length && IsDigit(text[i])) v = v * 10 + static_cast<uint32_t>(text[i++] - u'0');
    *value = static_cast<int32_t>(v);
    *at = i;
    return true;
}

SoundHandleData* SetterRecord(int handle, void* context) {
    return context != nullptr ? SoundRecordOf(handle) : SoundRecordWaited(handle);
}

// Refused makes a setter return -1, Clear makes it reset its own field and return 0, and Set means
// that part 0 of the stream may be written.
enum class LoopRequest { Refused, Clear, Set };

// What both setters share, under the Sound lock: the range check, the -1
// that clears the value, and the turn of a decoded sound into a stream sound
// (only a stream loops inside the sound). On Set, *record is the stream.
LoopRequest PrepareLoopRequest(int64_t sample, int handle, void* context, const char16_t* twoPartText,
                               SoundHandleData** record) {
    SoundHandleData* s = *record;
    // The end is exclusive: a sound of 1000 samples accepts 0 to 999. The value -1 lies below a
    // total of zero or more, so it passes here and reaches the clearing test.
    if (sample >= TotalSamplesOf(s)) return LoopRequest::Refused;
    if (sample == -1) return LoopRequest::Clear;
    if (sample < 0) return LoopRequest::Refused;
    // The conversion is only done without a context; with one, a sound that is not yet a stream is
    // refused.
    if (!s->isStream) {
        if (context != nullptr || ConvertToStreamSound(handle) != 0) return LoopRequest::Refused;
        // ConvertToStreamSound destroys the record and makes a new one under the same handle
        // value, so the old pointer is dead and must be looked up again and handed back to the
        // setter.
        s = SoundRecordOf(handle);
        if (s == nullptr) return LoopRequest::Refused;
        *record = s;
    }
    if (s->partCount >= 2) {
        LogWideText(twoPartText);
        return LoopRequest::Refused;
    }
    return LoopRequest::Set;
}

int SetLoopPositionBase(int64_t sample, int handle, void* context) {
    SoundHandleData* s = SetterRecord(handle, context);
    if (s == nullptr) return -1;
    SoundKindLock lock(__LINE__);
    switch (PrepareLoopRequest(
        sample, handle, context,
        u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n", &s)) {
    case LoopRequest::Refused:
        return -1;
    case LoopRequest::Clear:
        // A decoded sound has no stream part to reset, so clearing it changes nothing and still
        // succeeds. Clearing also skips the part count check, so part 0 of a sound with several
        // parts can be cleared.
        if (s->isStream && s->partCount > 0) {
            s->parts[0].loopBackSample = 0;
            s->parts[0].repeatCount = 0;
        }
        return 0;
    case LoopRequest::Set:
        break;
    }
    s->parts[0].loopBackSample = sample;
    // The decoder keeps its own copy of the loop position, so it has to be told whenever
    // loopBackSample is set.
    SetDecoderLoopBytes(&s->parts[0].decoder, sample);
    s->parts[0].repeatCount = 255;
    return 0;
}

int SetLoopStartBase(int64_t sample, int handle, void* context) {
    SoundHandleData* s = SetterRecord(handle, context);
    if (s == nullptr) return -1;
    SoundKindLock lock(__LINE__);
    switch (PrepareLoopRequest(
        sample, handle, context,
        u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n", &s)) {
    case LoopRequest::Refused:
        return -1;
    case LoopRequest::Clear:
        // Here -1 itself is the stored "no trigger" value, while SetLoopPositionBase clears its
        // fields to 0.
        if (s->isStream && s->partCount > 0) s->parts[0].loopTriggerSample = -1;
        return 0;
    case LoopRequest::Set:
        break;
    }
    // The trigger is stored before the refill below, because the refill must already decode with
    // it. The comparison is in bytes: sample 44100 with a block of 4 is byte 176400, so a part
    // decoded up to byte 200000 has gone past it.
    s->parts[0].loopTriggerSample = sample;
    if (s->currentPart == 0 && s->decodedInPart > sample * s->format.blockAlign) {
        // The ring already holds data past the new trigger: refill it with
        // the loop in place from where the sound has played.
        UpdateStreamPlayedPosition(handle, -1, context);
        SetStreamPlayPositionBase(s->playedBytes, handle);
    }
    return 0;
}

int SetLoopPositionMsBase(int64_t ms, int handle, void* context) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr) return -1;
    // The clearing value -1 is passed on untouched; converted as a time it would no longer be sure
    // to arrive as -1.
    return SetLoopPositionBase(ms == -1 ? -1 : MsToSamples(static_cast<int32_t>(s->format.samplesPerSec), ms), handle,
                               context);
}

int SetLoopStartMsBase(int64_t ms, int handle, void* context) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr) return -1;
    return SetLoopStartBase(ms == -1 ? -1 : MsToSamples(static_cast<int32_t>(s->format.samplesPerSec), ms), handle,
                            context);
}

}  // namespace

// Finds LOOPSTART and then LOOPEND or LOOPLENGTH, each with its value after an equals sign.
// "LOOPSTART=1000 LOOPLENGTH=500" gives 1000 and 1500. Both outputs are set to -1 first and
// overwritten only when the whole text is accepted, so a failed call leaves no half result.
int ParseLoopPointText(const void* bytes, int64_t size, int64_t* start, int64_t* end) {
    if (start != nullptr) *start = -1;
    if (end != nullptr) *end = -1;
    if (bytes == nullptr || size <= 2) return -1;
    if (size > kLoopFileReadLimit) size = kLoopFileReadLimit;
    const auto* b = static_cast<const uint8_t*>(bytes);
    // A text without a byte order mark is taken as Shift_JIS.
    CharCodeFormat format = CharFormatShiftJis;
    int32_t skip = 0;
    if (b[0] == 0xFF && b[1] == 0xFE) {
        format = CharFormatUtf16Le;
        skip = 2;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
        format = CharFormatUtf16Be;
        skip = 2;
    } else if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        format = CharFormatUtf8;
        skip = 3;
    }
    int32_t rest = static_cast<int32_t>(size) - skip;
    // UTF-16 counts two bytes per unit and drops an odd last byte: 11 bytes with a 2-byte mark
    // leave 9, which are 4 units.
    int32_t units = format == CharFormatUtf16Le || format == CharFormatUtf16Be ? rest / 2 : rest;
    char16_t text[kLoopTextBytes / 2 + 2] = {};
    int32_t length = 0;
    if (format == CharFormatShiftJis) {
        // Character by character, so that a byte that does not convert costs
        // only itself and the words after it stay readable.
        for (int32_t i = skip; i < static_cast<int32_t>(size) && length < kLoopTextBytes / 2;) {
            uint32_t c = b[i];
            bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
            uint32_t code = c;
            int32_t used = 1;
            // A lead byte is joined only with a valid second byte: 0x82 0xA0 becomes 0x82A0 and
            // uses two bytes. Otherwise the lead byte is converted alone, and the byte after it is
            // read as a character of its own.
            if (lead && i + 1 < static_cast<int32_t>(size) && b[i + 1] >= 0x40 && b[i + 1] != 0x7F && b[i + 1] <= 0xFC) {
                code = c << 8 | b[i + 1];
                used = 2;
            }
            uint32_t wide = c < 0x80 ? c : RecodeCharacter(code, CharFormatShiftJis, CharFormatUtf16Le);
            // A failed conversion must not look like the end of the text, so it becomes a question
            // mark. Only a real zero byte stays zero and stops the loop below.
            if (c != 0 && wide == 0) wide = u'?';
            if (wide > 0xFFFF) wide = u'?';
            text[length++] = static_cast<char16_t>(wide);
            if (wide == 0) break;
            i += used;
        }
    } else {
        ConvertString(b + skip, units, format, text, kLoopTextBytes, CharFormatUtf16Le);
        while (length < kLoopTextBytes / 2 && text[length] != 0) ++length;
    }

    int32_t i = 0;
    while (i < length && text[i] != u'L') ++i;
    // The search stops at the first capital L, so any other word with an L before LOOPSTART makes
    // the text invalid.
    if (!StartsWith(text, length, i, "LOOPSTART")) return -1;
    i += 9;
    int32_t first = 0;
    if (!ReadValueAfterEquals(text, length, &i, &first)) return -1;
    while (i < length && text[i] != u'L') ++i;
    bool isLength;
    if (StartsWith(text, length, i, "LOOPEND")) {
        isLength = false;
        i += 7;
    } else if (StartsWith(text, length, i, "LOOPLENGTH")) {
        isLength = true;
        i += 10;
    } else {
        return -1;
    }
    int32_t second = 0;
    if (!ReadValueAfterEquals(text, length, &i, &second)) return -1;
    int64_t s = first;
    // The sum is made in 64 bits, so 2000000000 + 2000000000 gives 4000000000 and does not wrap.
    int64_t e = isLength ? s + second : second;
    // An empty loop is refused as well as a reversed one, so LOOPLENGTH=0 fails.
    if (s >= e) return -1;
    if (start != nullptr) *start = s;
    if (end != nullptr) *end = e;
    return 0;
}

// A missing file and a text without loop points give the same answer: -1 with both outputs at -1.
int ReadLoopPointTags(const char16_t* path, int64_t* start, int64_t* end) {
    if (start != nullptr) *start = -1;
    if (end != nullptr) *end = -1;
    if (path == nullptr) return -1;
    StreamHandle file = OpenStreamFile(path, 0, 1, 0);
    if (file == 0) return -1;
    uint8_t head[kLoopFileReadLimit];
    size_t got = ReadStreamFile(head, 1, sizeof head, file);
    CloseStreamFile(file);
    return ParseLoopPointText(head, static_cast<int64_t>(got), start, end);
}

// The last dot and what follows it are replaced: "bgm/a.ogg" becomes "bgm/a_loop.txt". A path
// without a dot gets the tail appended.
int MakeLoopTextFileName(const char16_t* soundPath, char16_t* buffer, int bufferBytes) {
    if (soundPath == nullptr || buffer == nullptr || bufferBytes < 2) return -1;
    size_t length = 0;
    size_t dot = static_cast<size_t>(-1);
    for (; soundPath[length] != 0; ++length)
        if (soundPath[length] == u'.') dot = length;
    if (dot == static_cast<size_t>(-1)) dot = length;
    // The size is given in bytes, and one unit is kept for the final zero: 20 bytes hold 9
    // characters. A longer name is cut there but still ends in a zero.
    size_t capacity = static_cast<size_t>(bufferBytes) / 2 - 1;
    size_t out = 0;
    for (size_t i = 0; i < dot && out < capacity; ++i) buffer[out++] = soundPath[i];
    for (const char* tail = "_loop.txt"; *tail != 0 && out < capacity; ++tail) buffer[out++] = static_cast<char16_t>(*tail);
    buffer[out] = 0;
    return 0;
}

int SetSoundLoopPositionSamples(int64_t sample, int handle) { return SetLoopPositionBase(sample, handle, nullptr); }
int SetSoundLoopPositionMs(int64_t ms, int handle) { return SetLoopPositionMsBase(ms, handle, nullptr); }
int SetSoundLoopStartSamples(int64_t sample, int handle) { return SetLoopStartBase(sample, handle, nullptr); }

// The loop position goes first, so a decoded sound is turned into a stream there and the second
// call finds it ready. Two values of -1 are refused by the order test; clearing both needs the
// single setters.
int SetSoundLoopSamples(int64_t loopBack, int64_t loopTrigger, int handle, void* context) {
    if (loopBack >= loopTrigger) return -1;
    if (SetLoopPositionBase(loopBack, handle, context) != 0) return -1;
    return SetLoopStartBase(loopTrigger, handle, context);
}

int SetSoundLoopMs(int64_t loopBack, int64_t loopTrigger, int handle, void* context) {
    if (loopBack >= loopTrigger) return -1;
    if (SetLoopPositionMsBase(loopBack, handle, context) != 0) return -1;
    return SetLoopStartMsBase(loopTrigger, handle, context);
}

// Rebuilds the sound under the same handle value: its PCM is wrapped in a WAVE image, the old
// record is destroyed, and the image is loaded as a stream. Pointers to the old record, such as s,
// are dead afterwards.
int ConvertToStreamSound(int handle) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr) return -1;
    if (s->isStream) return 0;
    void* image = nullptr;
    int32_t imageSize = 0;
    if (s->pcmData == nullptr ||
        MakeWaveFileImage(&image, &imageSize, &s->format, sizeof s->format, s->pcmData, s->pcmSize) != 0) {
        LogWideText(u"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    // The record goes away below, so volume, position, frequency, pan, 3D flag and keep flag are
    // read out first. A stored volume of -1000 is handed to SetSoundVolumeHundredthDb as 9000.
    int volume = s->volume[0] + 10000;
    int64_t position = 0;
    if (s->bufferCount > 0) {
        int32_t bytes = 0;
        SoundBufferGetCurrentPosition(&s->buffers[s->currentBuffer], &bytes, nullptr);
        position = bytes;
    }
    int frequency = s->frequency;
    int pan = s->pan;
    int is3D = s->is3D;
    int keep = s->keep;
    StopSoundHandle(handle, nullptr);
    DestroyHandle(handle);
    int made = CreateSoundHandleEntryAt(handle, is3D, keep);
    SoundLoadParams params;
    FillSoundLoadParams(&params);
    params.createOption = 1;
    // The new entry may get another handle value when the slot was taken. That counts as failure,
    // since the caller knows the sound only by its old value, and the load is then not tried.
    bool ok = made == handle &&
              AddStreamSoundMemImage(&params, image, imageSize, 0, handle, STREAMSOURCE_DECODED, -1, nullptr) == 0;
    FreeTagged(image);
    if (!ok) {
        if (made != -1) DestroyHandle(made);
        LogWideText(u"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    SetSoundVolumeHundredthDb(volume, handle);
    SetStreamPlayPositionBase(position, handle);
    SetSoundFrequency(frequency, handle);
    SetSoundPan(pan, handle);
    return 0;
}

}  // namespace VoDov
