// Stream sounds: one ring buffer refilled ahead of the play cursor from up to
// three parts, with the loop-back jump written into the ring ahead of time,
// and the played position kept across jumps.
#include <cstring>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundInternal.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

namespace {

// Sizes in 1/256 s of the sound's average bytes per second.
constexpr int32_t kRingMemory = 256, kFillMemory = 192, kLeadMemory = 96;
// Memory streams get a ring of 1 s, a fill of 3/4 s and a lead of 3/8 s; file streams get 13 s,
// 12.75 s and 12 s. For both kinds, fill plus one refill step of 1/8 s stays below the ring size,
// and the refill logic depends on that margin.
constexpr int32_t kRingFile = 3328, kFillFile = 3264, kLeadFile = 3072;

// The divisor for all byte and sample conversions here; a format with block size 0 counts as 1 so
// that none of them divides by zero.
int32_t BlockOf(const SoundHandleData* s) { return s->format.blockAlign == 0 ? 1 : s->format.blockAlign; }

// Multiplied in 64 bits because a high byte rate times 3328 can exceed 32 bits. At 176400 bytes
// per second, 192 units give 132300 bytes.
int64_t Share(const SoundHandleData* s, int32_t units) {
    return static_cast<int64_t>(s->format.avgBytesPerSec) * units / 256;
}
// Ring offsets and amounts must fall on whole sample blocks, or channels and sample bytes would
// shift. With a block of 4, 22050 becomes 22048.
int32_t RoundDown(const SoundHandleData* s, int64_t bytes) {
    return static_cast<int32_t>(bytes / BlockOf(s) * BlockOf(s));
}
int32_t RoundUp(const SoundHandleData* s, int64_t bytes) {
    return static_cast<int32_t>((bytes + BlockOf(s) - 1) / BlockOf(s) * BlockOf(s));
}

// The ring rounds up and the first fill rounds down, so the first fill fits into the ring whatever
// the block size.
int32_t RingSizeOf(const SoundHandleData* s) { return RoundUp(s, Share(s, s->fromFile ? kRingFile : kRingMemory)); }
int32_t FirstFillOf(const SoundHandleData* s) { return RoundDown(s, Share(s, s->fromFile ? kFillFile : kFillMemory)); }
// How far the valid data reaches back from the write position. Once more than this lies ahead of
// the cursor, the cursor is outside the window and RefillLocked writes nothing. For a memory
// stream at most 3/4 s plus one 1/8 s step is then ahead, less than the 1 s ring, so unplayed data
// is not overwritten.
int32_t WindowOf(const SoundHandleData* s) { return RoundUp(s, Share(s, s->fromFile ? kFillFile : kFillMemory)); }
int32_t LeadUnitsOf(const SoundHandleData* s) { return (s->fromFile ? kLeadFile : kLeadMemory) * 2; }  // 1/512 s
int32_t StepOf(const SoundHandleData* s) { return RoundDown(s, s->format.avgBytesPerSec / 8); }
// 8-bit samples are unsigned, with silence near the middle of their range; wider samples are
// signed, with silence at 0.
uint8_t SilenceByte(const SoundHandleData* s) { return s->format.bitsPerSample == 8 ? 127 : 0; }

// The sound whose ring a stream plays through (itself or its shared source).
SoundHandleData* RingOwner(SoundHandleData* s) {
    // A sharedSource of -1 means the sound has a ring of its own. A sharer keeps its own decode
    // and play positions but takes the ring, its current user and its pause marks from the
    // source's record. -2 marks a sharer that was detached from its source.
    if (s->sharedSource == -1) return s;
    SoundHandleData* owner = SoundRecordOf(s->sharedSource);
    return owner != nullptr && owner->isStream ? owner : nullptr;
}

SoundBufferData* RingOf(SoundHandleData* s) {
    SoundHandleData* owner = RingOwner(s);
    // Callers must expect null here: the owner may be gone, or its buffer not created.
    if (owner == nullptr || owner->bufferCount < 1 || !owner->buffers[0].valid) return nullptr;
    return &owner->buffers[0];
}

bool HoldsRing(SoundHandleData* s) {
    SoundHandleData* owner = RingOwner(s);
    // Several sounds can play through one ring, but only the one named in the owner's currentUser
    // may read its cursor as its own position or write data into it.
    return owner != nullptr && owner->currentUser == s->head.handle && RingOf(s) != nullptr;
}

uint32_t ReadCursor(SoundHandleData* s) {
    int32_t play = 0;
    SoundBufferData* ring = RingOf(s);
    if (ring != nullptr) SoundBufferGetCurrentPosition(ring, &play, nullptr);
    return static_cast<uint32_t>(play);
}

// The way forward from one offset to another, around the ring's end if needed: in a ring of 176400
// bytes, from 170000 to 10000 is 16400. Equal offsets give 0, so a completely full ring would look
// empty; writers must stay below the ring size.
int32_t Distance(const SoundHandleData* s, int64_t from, int64_t to) {
    int64_t d = to - from;
    if (d < 0) d += s->ringSize;
    return static_cast<int32_t>(d);
}

// Whether the cursor lies in the window of valid data [validStart, writePos).
bool InsideWindow(const SoundHandleData* s, uint32_t c) {
    // When the start is above the end, the window wraps. With a ring of 176400, a window of 132300
    // and a write position of 22050, the start is 66150: cursor 10000 is inside, 50000 is not.
    // Equal offsets hold nothing.
    int64_t cursor = c, from = s->validStart, to = s->writePos;
    if (from <= to) return cursor >= from && cursor < to;
    return cursor >= from || cursor < to;
}

// A locked stretch of the ring: a first region at the write offset and,
// when it wraps, a second at the ring's start.
struct RegionPair {
    uint8_t* area[2];
    int32_t length[2];
    // Bytes really filled in each region, which may be fewer than were locked. The unlock and the
    // new write position are both based on these.
    int32_t written[2];
    int32_t startOffset;
    int32_t ringSize;
    int32_t Total() const { return written[0] + written[1]; }
    int32_t Room() const { return length[0] - written[0] + length[1] - written[1]; }
    // The ring offset the next written byte will get. Loop jumps and the stream's end are recorded
    // at this offset, so it has to be read before anything belonging to the new position is
    // written.
    int32_t NextOffset() const { return ringSize > 0 ? (startOffset + Total()) % ringSize : 0; }
};

// Decodes up to n bytes, first region first, and returns the bytes written. It can be called
// repeatedly on the same regions, as each call goes on after what is already written.
int64_t SoundDataCopy(RegionPair* r, SoundDecoder* decoder, int64_t n) {
    int64_t done = 0;
    for (int i = 0; i < 2 && done < n; ++i) {
        int64_t room = r->length[i] - r->written[i];
        if (room > n - done) room = n - done;
        if (room <= 0) continue;
        int64_t got = DecodeSoundBlock(decoder, r->area[i] + r->written[i], room);
        r->written[i] += static_cast<int32_t>(got);
        done += got;
        // A short decode ends the copy: going on to the second region would leave a hole in the
        // first and break the count behind NextOffset.
        if (got < room) break;
    }
    return done;
}

// Silence is appended after data already in the regions and cut to the space left, so a caller may
// ask for more than fits.
int64_t FillStreamSilence(SoundHandleData* s, RegionPair* r, int64_t n) {
    int64_t done = 0;
    for (int i = 0; i < 2 && done < n; ++i) {
        int64_t room = r->length[i] - r->written[i];
        if (room > n - done) room = n - done;
        if (room <= 0) continue;
        std::memset(r->area[i] + r->written[i], SilenceByte(s), static_cast<size_t>(room));
        r->written[i] += static_cast<int32_t>(room);
        done += room;
    }
    return done;
}

// Returns the stream to the start of its first part. Clearing refillActive marks the ring's
// content as stale, so the next StartStreamSound primes it again; the write position and the last
// cursor are set there, not here.
void ResetStreamPosition(SoundHandleData* s) {
    s->ending = 0;
    s->loopPending = 0;
    s->reachedEnd = 0;
    s->decodedInPart = 0;
    s->playedBytes = 0;
    s->partPlays = 0;
    s->currentPart = 0;
    s->refillActive = 0;
}

// Positions are kept in bytes but the decoder seeks in samples. An index past the last part, as
// left after the final part ends, is ignored.
void SeekCurrentPart(SoundHandleData* s) {
    if (s->currentPart < 0 || s->currentPart >= s->partCount) return;
    SeekSoundDecoder(&s->parts[s->currentPart].decoder, s->decodedInPart / BlockOf(s));
}

// Decides what follows when a part has reached its end or its loop trigger: jump back, repeat,
// next part, first part again, or the end. It returns 0 when decoding can go on and -1 when it
// must wait, because only one jump can be recorded at a time and the cursor has not passed the
// previous one.
int AdvanceStreamPart(SoundHandleData* s, RegionPair* r, uint32_t cursor) {
    ++s->partPlays;
    StreamSoundPart* part = &s->parts[s->currentPart];
    const int32_t block = BlockOf(s);
    // A low byte of 255 means the part repeats without limit, until a stop at the part's end is
    // asked for.
    if ((part->repeatCount & 0xFF) == 255 && !s->stopAtPartEnd) {
        if (s->loopPending) return -1;
        // Decoding continues at the loop start at once, while the listener is still behind. The
        // played position to take over and the ring offset where it applies are stored, and
        // UpdatePlayed switches when the cursor crosses that offset.
        s->decodedInPart = part->loopBackSample * block;
        s->loopPlayedBytes = s->decodedInPart;
        s->loopPending = 1;
        s->loopWritePos = r->NextOffset();
    } else if (s->stopAtPartEnd || part->repeatCount < s->partPlays) {
        // Going round to the first part needs the jump record too, so the last part waits here
        // while an earlier jump is pending. This comes before currentPart changes, so that the
        // next refill can try again.
        if (s->currentPart == s->partCount - 1 && s->streamPlayType == SOUND_PLAY_LOOP && s->loopPending) return -1;
        // Reached once the plays exceed repeatCount: a count of 0 plays the part once, a count of
        // 2 plays it three times.
        s->partPlays = 0;
        ++s->currentPart;
        if (s->currentPart >= s->partCount) {
            s->reachedEnd = 1;
            if (s->streamPlayType != SOUND_PLAY_LOOP) {
                // The end is kept as the span from the present cursor to the end of the data;
                // RefillLocked stops the ring once the cursor has left that span. The silence
                // after it keeps old ring content from being heard before the stop.
                s->ending = 1;
                s->endWritePos = static_cast<uint32_t>(r->NextOffset());
                s->endCursor = cursor;
                FillStreamSilence(s, r, StepOf(s));
                return 0;
            }
            s->currentPart = 0;
            // Looping the whole stream is a jump like a part's loop: the played position goes back
            // to 0 when the cursor reaches the write offset noted here.
            s->loopPlayedBytes = 0;
            s->loopPending = 1;
            s->loopWritePos = r->NextOffset();
        }
        s->decodedInPart = 0;
    } else {
        // A counted repeat restarts the part from its beginning, not from loopBackSample, and
        // records no jump, so the played position keeps growing over the repeats.
        s->decodedInPart = 0;
    }
    SeekCurrentPart(s);
    return 0;
}

// Decodes the parts into the regions until the amount is written, the data
// waits for a pending jump, or the decoder has nothing yet.
void FillFromParts(SoundHandleData* s, RegionPair* r, int32_t amount, uint32_t cursor) {
    const int32_t block = BlockOf(s);
    while (!s->ending && r->Total() < amount) {
        if (s->currentPart < 0 || s->currentPart >= s->partCount) break;
        int partBefore = s->currentPart;
        StreamSoundPart* part = &s->parts[s->currentPart];
        int64_t want = amount - r->Total();
        bool hit = false;
        // The request is cut so that no data past the loop trigger gets into the ring. With a
        // trigger at sample 1000, blocks of 4 bytes and 3000 bytes decoded, a wish for 2000 bytes
        // becomes 1000.
        if (part->loopTriggerSample >= 0 && s->decodedInPart + want >= part->loopTriggerSample * block) {
            want = part->loopTriggerSample * block - s->decodedInPart;
            if (want < 0) want = 0;
            hit = true;
        }
        int64_t got = want > 0 ? SoundDataCopy(r, &part->decoder, want) : 0;
        s->decodedInPart += got;
        if (got == 0) {
            // No bytes without an end or a trigger means the decoder has nothing at the moment;
            // the fill stops and a later refill tries again.
            if (!IsDecoderAtEnd(&part->decoder) && !hit) break;
            if (AdvanceStreamPart(s, r, cursor) != 0) break;
            continue;
        }
        // A fill that arrives exactly at the trigger ends there, even below the amount. The next
        // fill then wants 0 bytes, counts as a hit and lets AdvanceStreamPart make the jump.
        if (s->currentPart == partBefore && part->loopTriggerSample >= 0 &&
            s->decodedInPart >= part->loopTriggerSample * block)
            break;
    }
}

// A lock that runs over the ring's end comes back as two areas. On success, UnlockRegions has to
// follow before the write position is moved.
bool LockRegions(SoundHandleData* s, SoundBufferData* ring, int32_t offset, int32_t amount, RegionPair* r) {
    std::memset(r, 0, sizeof *r);
    void* a1 = nullptr;
    void* a2 = nullptr;
    if (SoundBufferLock(ring, offset, amount, &a1, &r->length[0], &a2, &r->length[1]) != 0) return false;
    r->area[0] = static_cast<uint8_t*>(a1);
    r->area[1] = static_cast<uint8_t*>(a2);
    // With no second area its length must be 0, since the copy loops go by length and would write
    // through the null pointer.
    if (r->area[1] == nullptr) r->length[1] = 0;
    r->startOffset = offset;
    r->ringSize = s->ringSize;
    return true;
}

void UnlockRegions(SoundBufferData* ring, RegionPair* r) {
    SoundBufferUnlock(ring, r->area[0], r->written[0], r->area[1], r->written[1]);
}

// Moves the write position by what was written and lets the window trail it by a fixed size. In a
// ring of 176400 with a window of 132300, writing 22048 bytes at 132300 gives a write position of
// 154348 and a start of 22048.
void AfterWrite(SoundHandleData* s, int32_t written) {
    s->writePos = (s->writePos + written) % s->ringSize;
    s->validStart = s->writePos - WindowOf(s);
    if (s->validStart < 0) s->validStart += s->ringSize;
}

// The amount that brings the lead up to its target, or one step when it is there.
int32_t RefillAmount(SoundHandleData* s, uint32_t cursor) {
    int64_t ahead = Distance(s, cursor, s->writePos);
    // The lead is measured in 1/512 s. At 176400 bytes per second, 44100 bytes ahead are 128
    // units; a memory stream wants 192, so the missing 64 units make 22050 bytes, rounded down to
    // 22048.
    int64_t lead = s->format.avgBytesPerSec == 0 ? 0 : ahead * 512 / s->format.avgBytesPerSec;
    if (lead < LeadUnitsOf(s))
        return RoundDown(s, (LeadUnitsOf(s) - lead) * static_cast<int64_t>(s->format.avgBytesPerSec) / 512);
    // With the lead reached, each refill still adds 1/8 s, until the cursor drops out of the
    // window and RefillLocked stops adding.
    return StepOf(s);
}

// Only a sound primed on the ring counts what the cursor passes: until then
// the cursor moves over another sound's data (a ring shared with it).
int UpdatePlayed(SoundHandleData* s, int64_t cursorValue) {
    // A cursor is an offset in the ring: one at or past its end is none, and
    // must not count as bytes played by wrapping into the ring.
    if (!s->refillActive || cursorValue >= s->ringSize) return 0;
    // A negative value asks for the ring's own cursor; otherwise the caller supplies an offset it
    // has already read.
    uint32_t c = cursorValue < 0 ? ReadCursor(s) : static_cast<uint32_t>(cursorValue);
    uint32_t l = s->lastCursor;
    // Only the distance modulo the ring size can be seen, so a full turn between two calls goes
    // uncounted. Updates must come more often than the ring goes round.
    if (c == l || s->ringSize <= 0) return 0;
    bool crossed = false;
    if (s->loopPending) {
        int64_t w = s->loopWritePos;
        // The jump counts as passed when its offset lies after the last cursor and at or before
        // the present one. If the cursor went from 170000 round to 10000, a jump at 5000 was
        // crossed.
        crossed = l < c ? (w > l && w <= c) : (w > l || w <= c);
    }
    if (crossed) {
        // Playback is now past the jump: the position restarts from the stored value plus the way
        // since. With 40000 stored, a jump at 5000 and the cursor at 10000, it is 45000. Clearing
        // loopPending lets the decoder record its next jump.
        s->playedBytes = s->loopPlayedBytes + Distance(s, s->loopWritePos, c);
        s->loopPending = 0;
    } else {
        s->playedBytes += Distance(s, l, c);
    }
    s->lastCursor = c;
    return 0;
}

// Tops up the ring for the sound that holds it; the caller holds the sound lock. The states are
// tried in order: ending, never filled, then playing. It returns -1 only when enough data is
// already ahead, otherwise 0.
int RefillLocked(SoundHandleData* s) {
    SoundBufferData* ring = RingOf(s);
    if (!s->isStream || ring == nullptr || !HoldsRing(s) || !s->refillActive) return 0;
    // Taken before UpdatePlayed overwrites it: the test further down needs the old cursor to tell
    // a full ring from a drained one.
    const uint32_t previousCursor = s->lastCursor;
    UpdatePlayed(s, -1);
    uint32_t cursor = ReadCursor(s);
    const bool playing = SoundBufferCheckPlay(ring) == 1;
    RegionPair r;

    if (s->ending) {
        // The span from endCursor to endWritePos may wrap. With 100000 and 150000, a cursor at
        // 160000 has passed; with 150000 and 20000, 30000 has passed, while 160000 and 10000 have
        // not.
        bool passed = s->endCursor < s->endWritePos ? (cursor < s->endCursor || cursor > s->endWritePos)
                                                    : (cursor > s->endWritePos && cursor < s->endCursor);
        if (passed) {
            SoundBufferStop(ring, 0);
            // After the natural end all positions are back at the start, so a later play without
            // from-top begins at the beginning.
            ResetStreamPosition(s);
            return 0;
        }
        // Silence keeps the ring ahead of the cursor until it reaches the
        // end; only the lead is topped up, so the data not yet played stays.
        if (s->writePos >= 0 && InsideWindow(s, cursor)) {
            int32_t amount = RefillAmount(s, cursor);
            int64_t ahead = Distance(s, cursor, s->writePos);
            // Keeps at least one block free. If the silence closed the whole ring, the write
            // position would meet the cursor and the distance between them would read as 0.
            if (ahead + amount >= s->ringSize) amount = RoundDown(s, s->ringSize - ahead - BlockOf(s));
            if (amount > 0 && LockRegions(s, ring, s->writePos, amount, &r)) {
                FillStreamSilence(s, &r, amount);
                UnlockRegions(ring, &r);
                AfterWrite(s, r.Total());
            }
        }
        return 0;
    }

    // The first fill starts at offset 0, where StartStreamSound put the cursor. It comes before
    // the test for playing, because the ring is primed while it is still stopped.
    if (s->writePos == STREAM_NOT_FILLED) {
        int32_t amount = FirstFillOf(s);
        if (!LockRegions(s, ring, 0, amount, &r)) return 0;
        FillFromParts(s, &r, amount, cursor);
        UnlockRegions(ring, &r);
        s->writePos = r.Total() % s->ringSize;
        s->validStart = 0;
        return 0;
    }
    // Once primed, a stopped ring needs no more data, as its cursor does not move.
    if (!playing) return 0;

    int32_t amount;
    // A cursor outside the window is either before it, with plenty still to play, or beyond the
    // data. The way from the previous cursor decides: previous 10000, now 20000 and a write
    // position of 160000 means the data's end was not reached.
    if (InsideWindow(s, cursor)) {
        amount = RefillAmount(s, cursor);
    } else if (Distance(s, previousCursor, cursor) < Distance(s, previousCursor, s->writePos)) {
        // Behind the window: the ring is far enough ahead.
        return -1;
    } else {
        // The cursor ran past the data: what it played since is stale ring
        // content. Writing resumes at the cursor with a full lead, and the
        // played position does not count the gap.
        int32_t gap = Distance(s, s->writePos, cursor);
        if (gap < s->ringSize && s->playedBytes >= gap) s->playedBytes -= gap;
        // The cursor can point into the middle of a block; writing has to begin on a block
        // boundary.
        int32_t start = RoundDown(s, cursor);
        s->writePos = start;
        s->validStart = start;
        // The window is empty at this point, so RefillAmount has no lead to measure and the full
        // target is written.
        amount = RoundDown(s, static_cast<int64_t>(LeadUnitsOf(s)) * s->format.avgBytesPerSec / 512);
    }
    if (amount <= 0 || !LockRegions(s, ring, s->writePos, amount, &r)) return 0;
    FillFromParts(s, &r, amount, cursor);
    UnlockRegions(ring, &r);
    // Only what was really written counts. A decoder that delivered less leaves the write position
    // nearer, and the next refill makes up for it.
    AfterWrite(s, r.Total());
    return 0;
}

// The order matters: the decoder reads through the stream, and a memory stream reads from the
// image, so each is released before what it depends on. Without closeStream a file stream stays
// open for whoever opened it.
void ReleasePart(StreamSoundPart* part, bool closeStream) {
    if (part->decoder.isOpen) CloseSoundDecoder(&part->decoder);
    if (closeStream && part->stream != 0 && part->routines.Close != nullptr) part->routines.Close(part->stream);
    part->stream = 0;
    if (part->image != nullptr) FreeTagged(part->image);
    part->image = nullptr;
}

// Each part counts once, without its repeats, so the played position can grow beyond this total.
void RecomputeTotal(SoundHandleData* s) {
    s->totalSamples = 0;
    for (int i = 0; i < s->partCount; ++i)
        s->totalSamples += GetDecodedSize(&s->parts[i].decoder) / BlockOf(s);
}

// A stopped sound whose ring another sound takes over loses the data it had
// written ahead of what was heard: its next play primes the ring again. With
// a single part, where the heard position is a decode position too, it
// primes from what was heard, so that a play without from-top goes on there.
void LoseRing(SoundHandleData* o) {
    o->refillActive = 0;
    const int32_t block = BlockOf(o);
    // With several parts, or after repeats have run past the total, the played bytes do not name a
    // place in the decoder. The decode position is then left as it is.
    if (o->partCount != 1 || o->playedBytes < 0 || o->playedBytes / block > o->totalSamples) return;
    o->partPlays = 0;
    o->loopPending = 0;
    o->currentPart = 0;
    o->ending = 0;
    o->reachedEnd = 0;
    o->playedBytes = o->playedBytes / block * block;
    // StartStreamSound seeks the decoder to this value, so the next priming begins at the block
    // last heard.
    o->decodedInPart = o->playedBytes;
}

// Takes the ring for the sound; a sound holding it is stopped when taking over.
int AcquireRing(SoundHandleData* s, bool takeOver) {
    // Returns 0 when the sound is now the ring's user and -1 when there is no ring, or another
    // sound has it and takeOver is false. The caller holds the sound lock.
    SoundHandleData* owner = RingOwner(s);
    if (owner == nullptr) return -1;
    int self = s->head.handle;
    if (owner->currentUser != -1 && owner->currentUser != self) {
        if (!takeOver) return -1;
        // The handle is saved first because StopStreamSound clears currentUser itself when the
        // other sound is a sharer, and LoseRing still has to reach that sound's record. For the
        // owner itself the stop leaves currentUser set, so it is cleared below.
        int other = owner->currentUser;
        StopStreamSound(other, 0);
        if (SoundHandleData* o = SoundRecordOf(other)) LoseRing(o);
        owner->currentUser = -1;
    }
    owner->currentUser = self;
    return 0;
}

}  // namespace

// The ring is returned even while another sound uses it; heldByOther tells the caller that its
// cursor and state then belong to that other sound.
SoundBufferData* StreamRingFor(SoundHandleData* s, bool* heldByOther) {
    if (heldByOther != nullptr) *heldByOther = false;
    SoundHandleData* owner = RingOwner(s);
    SoundBufferData* ring = RingOf(s);
    if (owner == nullptr || ring == nullptr) return nullptr;
    if (heldByOther != nullptr)
        *heldByOther = owner->currentUser != -1 && owner->currentUser != s->head.handle;
    return ring;
}

// ---- images ----

int MakeWaveFileImage(void** image, int32_t* size, const void* format, int32_t formatSize, const void* data,
                      int32_t dataSize) {
    // A negative size describes no block: the image would be shorter than
    // its own head.
    if (formatSize < 0 || dataSize < 0) return -1;
    // The 28 bytes are 12 for the RIFF head and 8 for each of the two chunk heads. An 18-byte
    // format and 1000 bytes of data give 1046 bytes, with the samples starting at offset 46. The
    // sum is made in 64 bits so that large sizes are refused and do not wrap.
    int64_t total = 28 + static_cast<int64_t>(formatSize) + dataSize;
    auto* block = total <= INT32_MAX ? static_cast<uint8_t*>(AllocTagged(static_cast<size_t>(total), __FILE__, __LINE__))
                                     : nullptr;
    if (block == nullptr) {
        LogWideText(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    // Writes the sizes low byte first, as RIFF demands, whatever the machine's byte order or the
    // alignment of the target.
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(block, "RIFF", 4);
    // A RIFF size leaves out its own tag and size field, hence 8 less than the image.
    put32(block + 4, static_cast<uint32_t>(total - 8));
    std::memcpy(block + 8, "WAVEfmt ", 8);
    put32(block + 16, static_cast<uint32_t>(formatSize));
    std::memcpy(block + 20, format, static_cast<size_t>(formatSize));
    std::memcpy(block + 20 + formatSize, "data", 4);
    put32(block + 24 + formatSize, static_cast<uint32_t>(dataSize));
    if (dataSize > 0) std::memcpy(block + 28 + formatSize, data, static_cast<size_t>(dataSize));
    *image = block;
    *size = static_cast<int32_t>(total);
    return 0;
}

// Reads a whole stream into a new block that the caller has to release with FreeTagged. The length
// comes from seeking to the end, so the stream must be seekable.
int ReadStreamToMemory(const StreamRoutines* routines, StreamHandle stream, void** image, int32_t* size) {
    routines->Seek(stream, 0, 2);
    int64_t length = routines->Tell(stream);
    routines->Seek(stream, 0, 0);
    // An empty stream still gets a block of one byte, so that null means only a failed allocation
    // or an unusable length.
    void* block = length >= 0 && length <= INT32_MAX
                      ? AllocTagged(static_cast<size_t>(length > 0 ? length : 1), __FILE__, __LINE__)
                      : nullptr;
    if (block == nullptr) {
        LogWideText(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    // A short read is not an error here: the size reports the bytes really read, and the decoder's
    // open decides whether they are enough.
    size_t got = length > 0 ? routines->Read(block, 1, static_cast<size_t>(length), stream) : 0;
    *image = block;
    *size = static_cast<int32_t>(got);
    return 0;
}

// ---- adding parts ----

int AddSreamSound(SoundLoadParams* params, const StreamRoutines* routines, StreamHandle stream, int repeatCount,
                  int handle, int sourceKind, int* streamReleasable, int sharedStreamHandle, void* asyncContext) {
    (void)asyncContext;
    // Cleared first, so that after any failure the caller still owns its stream and has to close
    // it.
    if (streamReleasable != nullptr) *streamReleasable = 0;
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || params == nullptr || routines == nullptr) return -1;
    // A further part is accepted only by a stopped stream with a free slot. The first part needs a
    // record that holds neither buffers nor PCM data yet.
    if (s->partCount > 0) {
        if (!s->isStream) {
            LogWideText(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SoundBufferData* ring = RingOf(s);
        if (ring != nullptr && SoundBufferCheckPlay(ring) == 1) {
            LogWideText(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (s->partCount >= STREAM_PART_MAX) {
            LogWideText(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    } else if (s->bufferCount > 0 || s->pcmData != nullptr) {
        LogWideText(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        return -1;
    }
    // Decoders keep pointers into their own record: the part is built in its
    // slot, which counts once partCount covers it.
    StreamSoundPart& part = s->parts[s->partCount];
    // Clears what a failed earlier attempt may have left in this slot. No trigger is marked by -1
    // and not by 0, since FillFromParts takes any value from 0 up as a trigger.
    std::memset(&part, 0, sizeof part);
    part.sourceKind = sourceKind;
    part.loopTriggerSample = -1;
    routines->Seek(stream, 0, 0);
    MemoryStreamRecord* memory = nullptr;
    bool releasable = false;
    bool fromFile = false;
    auto openDecoder = [&](const StreamRoutines* r, StreamHandle h) {
        return OpenSoundDecoder(&part.decoder, r, h, params->decoderDisable, params->oggBytesPerSample,
                                params->oggReaderVariant);
    };
    if (sourceKind == STREAMSOURCE_FILE) {
        fromFile = true;
        // The part reads from the caller's stream for as long as it lives, so releasable stays
        // false and the stream must remain open.
        part.routines = *routines;
        part.stream = stream;
        if (openDecoder(routines, stream) != 0) {
            LogWideText(u"音声データのオープンに失敗しました");
            return -1;
        }
    } else if (sourceKind == STREAMSOURCE_MEMIMAGE) {
        if (ReadStreamToMemory(routines, stream, &part.image, &part.imageSize) != 0) {
            LogWideText(u"音声データの読み込みに失敗しました");
            return -1;
        }
        memory = CreateMemoryStream(part.image, part.imageSize);
        if (memory == nullptr || openDecoder(GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory)) != 0) {
            // The memory stream goes before the image it reads from. The slot is not covered by
            // partCount yet, so no later cleanup would release either.
            if (memory != nullptr) GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
            FreeTagged(part.image);
            LogWideText(u"音声データのオープンに失敗しました");
            return -1;
        }
        // From here the part reads only its own copy, and the caller may close the stream it
        // passed in.
        part.routines = *GetMemoryStreamFunctions();
        part.stream = reinterpret_cast<StreamHandle>(memory);
        releasable = true;
    } else {
        // This kind decodes the whole sound now and keeps it as a wave image, so that refills
        // while playing only copy PCM.
        void* raw = nullptr;
        int32_t rawSize = 0;
        if (ReadStreamToMemory(routines, stream, &raw, &rawSize) != 0) return -1;
        MemoryStreamRecord* rawStream = CreateMemoryStream(raw, rawSize);
        SoundDecoder whole{};
        SoundWaveFormat format{};
        void* pcm = nullptr;
        int64_t pcmSize = 0;
        // The limit leaves room for the wave heads, so that the image size still fits in 32 bits.
        bool ok = rawStream != nullptr &&
                  OpenSoundDecoder(&whole, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(rawStream),
                                   params->decoderDisable, params->oggBytesPerSample, params->oggReaderVariant) == 0 &&
                  DecodeWholeSound(&whole, &format, &pcm, &pcmSize) == 0 && pcmSize <= INT32_MAX - 64;
        if (whole.isOpen) CloseSoundDecoder(&whole);
        if (rawStream != nullptr) GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(rawStream));
        FreeTagged(raw);
        if (!ok) {
            // PCM can exist even on failure, when the decoding worked but the result was too long
            // for an image.
            if (pcm != nullptr) FreeTagged(pcm);
            LogWideText(u"音声データの変換に失敗しました");
            return -1;
        }
        int made = MakeWaveFileImage(&part.image, &part.imageSize, &format, sizeof format, pcm,
                                     static_cast<int32_t>(pcmSize));
        FreeTagged(pcm);
        if (made != 0) return -1;
        // The image is always plain wave data, so the mask disables every decoder except the wave
        // one, and the load's own decoder settings do not apply.
        memory = CreateMemoryStream(part.image, part.imageSize);
        if (memory == nullptr ||
            OpenSoundDecoder(&part.decoder, GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(memory),
                             ~SOUND_DISABLE_WAVE & 0x7F, 2, 0) != 0) {
            if (memory != nullptr) GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory));
            FreeTagged(part.image);
            LogWideText(u"音声データの変換に失敗しました");
            return -1;
        }
        part.routines = *GetMemoryStreamFunctions();
        part.stream = reinterpret_cast<StreamHandle>(memory);
        releasable = true;
    }
    // Equal loop start and trigger mean that the load asked for no loop of its own; only then is
    // the file's loop area looked up.
    if (sourceKind != STREAMSOURCE_DECODED && !params->createOption &&
        params->loopBackMs == params->loopTriggerMs && params->loopBackSamples == params->loopTriggerSamples) {
        // The file's own loop area becomes the load's loop settings; the caller
        // applies them once the sound is made.
        int64_t start = -1, end = -1;
        if (GetLoopArea(&part.decoder, &start, &end) == 0) {
            params->loopBackSamples = start;
            params->loopTriggerSamples = end;
        }
    }
    SoundWaveFormat format{};
    GetDecoderFormat(&part.decoder, &format);
    // All parts go through one ring with one format. Both records start zeroed, so a byte
    // comparison is enough.
    if (s->partCount > 0 && std::memcmp(&format, &s->format, sizeof format) != 0) {
        ReleasePart(&part, sourceKind != STREAMSOURCE_FILE);
        LogWideText(u"フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    SoundKindLock lock(__LINE__);
    if (s->partCount == 0) {
        s->format = format;
        if (fromFile) s->fromFile = 1;
        SoundHandleData* shared = sharedStreamHandle != -1 ? SoundRecordOf(sharedStreamHandle) : nullptr;
        // Only a stream with its own ring can be a source, which rules out chains of sharers.
        // Source and sharer must agree in format, and a source about to be deleted takes no new
        // ones. If any of this fails, the sound gets its own ring.
        if (shared != nullptr && shared->isStream && shared->sharedSource == -1 && !shared->deletePending &&
            std::memcmp(&shared->format, &format, sizeof format) == 0) {
            s->sharedSource = sharedStreamHandle;
            s->ringSize = shared->ringSize;
            // A source marked for deletion is destroyed only when this count is back at 0;
            // DetachFromSharedSource takes it down again.
            ++shared->sharerCount;
        } else {
            s->ringSize = RingSizeOf(s);
            if (CreateSoundBuffers(s, &format, s->ringSize, 1, nullptr) != 0) {
                ReleasePart(&part, sourceKind != STREAMSOURCE_FILE);
                // The ring size depends on this mark, so a later first part must not inherit it
                // from a failed one.
                s->fromFile = 0;
                return -1;
            }
            s->buffers[0].createFlagB = 1;
            s->sharedSource = -1;
            s->frequency = static_cast<int32_t>(format.samplesPerSec);
        }
        s->sharerCount = 0;
        s->currentUser = -1;
        s->deletePending = 0;
        s->isStream = 1;
        s->writePos = STREAM_NOT_FILLED;
        ScopedLock list(&StreamListLock, __LINE__);
        AddHandleListNode(StreamListTail.previous, &s->streamNode, handle, s);
        s->inStreamList = 1;
    }
    // The ring, its window and its lead are sized once, by the first part: a
    // later part streamed from storage plays within them.
    part.repeatCount = repeatCount;
    // A ring primed before this part came is stale: the next play primes again.
    if (s->partCount > 0) ResetStreamPosition(s);
    // Only now does the part exist for the other functions; the returns above leave the count
    // unchanged. The total is computed afterwards because it runs over partCount.
    ++s->partCount;
    RecomputeTotal(s);
    if (streamReleasable != nullptr) *streamReleasable = releasable ? 1 : 0;
    return 0;
}

int AddStreamSoundFile(SoundLoadParams* params, const char16_t* path, int repeatCount, int handle, int sourceKind,
                       int sharedStreamHandle, void* asyncContext) {
    // Opens the file, adds it as a part and settles who closes the file.
    StreamHandle file = OpenStreamFile(path, 0, 1, 0);
    if (file == 0) {
        LogFormatWide(u"Sound File Open Error : %s", path);
        return -1;
    }
    int releasable = 0;
    if (AddSreamSound(params, GetFileStreamFunctions(), file, repeatCount, handle, sourceKind, &releasable,
                      sharedStreamHandle, asyncContext) != 0) {
        LogFormatWide(u"Sound File Setup Error : %s", path);
        // On failure AddSreamSound leaves the passed stream open for every source kind, so this is
        // the single close.
        CloseStreamFile(file);
        return -1;
    }
    SoundHandleData* s = SoundRecordOf(handle);
    // A file the part does not need is closed now. Otherwise the slot is marked, and
    // ReleaseStreamState closes the file together with the part; a file stream without the mark
    // belongs to the caller of AddSreamSound.
    if (releasable) CloseStreamFile(file);
    else s->partLoaderOpened[s->partCount - 1] = 1;
    return 0;
}

int AddStreamSoundMemImage(SoundLoadParams* params, const void* image, int imageSize, int repeatCount, int handle,
                           int sourceKind, int sharedStreamHandle, void* asyncContext) {
    MemoryStreamRecord* memory = image != nullptr && imageSize >= 0 ? CreateMemoryStream(image, imageSize) : nullptr;
    if (memory == nullptr) {
        LogWideText(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    // The file kind would keep reading the caller's image during play. Switching to the memory
    // kind makes the part take its own copy.
    if (sourceKind == STREAMSOURCE_FILE) sourceKind = STREAMSOURCE_MEMIMAGE;
    int releasable = 0;
    auto stream = reinterpret_cast<StreamHandle>(memory);
    if (AddSreamSound(params, GetMemoryStreamFunctions(), stream, repeatCount, handle, sourceKind, &releasable,
                      sharedStreamHandle, asyncContext) != 0) {
        LogWideText(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        GetMemoryStreamFunctions()->Close(stream);
        return -1;
    }
    // Kinds 0 and 2 hold their own copy: the caller's image is not kept.
    GetMemoryStreamFunctions()->Close(stream);
    return 0;
}

void DetachFromSharedSource(SoundHandleData* s, int handle) {
    // Covers sounds with their own ring (-1) and those already detached (-2), so a second call
    // does nothing and the sharer count is not lowered twice.
    if (s->sharedSource < 0) return;
    const int source = s->sharedSource;
    s->sharedSource = -2;
    SoundHandleData* owner = SoundRecordOf(source);
    if (owner == nullptr) return;
    --owner->sharerCount;
    // If this sound is the one playing, the ring would go on repeating its data with nobody
    // refilling it.
    if (owner->currentUser == handle) {
        if (owner->bufferCount > 0) SoundBufferStop(&owner->buffers[0], 0);
        owner->currentUser = -1;
    }
    // A source deleted while this sound still played through its ring goes
    // with its last sharer.
    if (owner->deletePending && owner->sharerCount <= 0 && source != handle) DestroyHandle(source);
}

// Takes the sound out of the refill list, gives up its share in a foreign ring, cuts off sharers
// of its own ring and then releases the parts. Repeating the call finds nothing left to do.
void ReleaseStreamState(SoundHandleData* s, int handle) {
    if (s->inStreamList) {
        ScopedLock list(&StreamListLock, __LINE__);
        RemoveHandleListNode(&s->streamNode);
        s->inStreamList = 0;
    }
    DetachFromSharedSource(s, handle);
    if (s->sharerCount > 0) {
        // Only when every handle goes at once (the module's end): the sharers
        // lose the ring with its owner, stop and refuse plays.
        HandleTypeRecord& record = HandleKindTable[HANDLEKIND_SOUND];
        for (HandleListNode* node = record.listHead.next; node != nullptr && node != &record.listTail;
             node = node->next) {
            auto* other = static_cast<SoundHandleData*>(node->owner);
            if (other != nullptr && other != s && other->isStream && other->sharedSource == handle) {
                other->sharedSource = -2;
                other->refillActive = 0;
            }
        }
    }
    for (int i = 0; i < s->partCount; ++i) {
        StreamSoundPart* part = &s->parts[i];
        // Memory streams were made by AddSreamSound and are closed here. File streams are closed
        // only if AddStreamSoundFile opened them; others stay with their owner.
        bool close = part->sourceKind != STREAMSOURCE_FILE || s->partLoaderOpened[i];
        ReleasePart(part, close);
    }
    s->partCount = 0;
}

// ---- playing ----

int StartStreamSound(int handle, void* asyncContext) {
    // Primes the ring but does not start it: PlayStreamSound does that after this returns.
    // Decoding begins at decodedInPart, so a sound stopped or positioned earlier goes on from
    // there.
    SoundHandleData* s = SoundRecordOf(handle);
    // A source deleted while others play through its ring is kept for them
    // only: to callers its handle is gone.
    if (s == nullptr || !s->isStream || s->deletePending) return -1;
    // A non-null context skips this test; PlayStreamSound passes one, having stopped the ring
    // itself.
    if (asyncContext == nullptr && IsStreamSoundPlaying(handle) == 1) return 0;
    SoundKindLock lock(__LINE__);
    // Another sound holds the ring (its source, or a sound sharing it): this
    // one is primed by its play, which takes the ring over.
    if (AcquireRing(s, false) != 0) return 0;
    // The ring already holds this sound's data, as after a load that primed it or a stop that kept
    // the ring. Priming again would drop data not yet heard.
    if (s->refillActive) return 0;
    SoundBufferData* ring = RingOf(s);
    // The cursor, the last cursor and the first fill must all begin at offset 0. If lastCursor
    // kept an old value, the move to 0 would be counted as bytes played.
    SoundBufferSetCurrentPosition(ring, 0);
    s->writePos = STREAM_NOT_FILLED;
    s->validStart = -1;
    s->lastCursor = 0;
    s->ending = 0;
    SeekCurrentPart(s);
    // Must be set before the call below, since RefillLocked does nothing for a sound that is not
    // active.
    s->refillActive = 1;
    RefillLocked(s);
    return 0;
}

int RefillStreamSound(int handle, void*) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr) return 0;
    SoundKindLock lock(__LINE__);
    return RefillLocked(s);
}

// For callers that already know the ring's cursor; a negative cursor makes UpdatePlayed read it. A
// sound that does not hold the ring keeps its position.
int UpdateStreamPlayedPosition(int handle, int64_t cursor, void*) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || !s->isStream) return 0;
    SoundKindLock lock(__LINE__);
    if (!HoldsRing(s)) return 0;
    return UpdatePlayed(s, cursor);
}

int PlayStreamSound(int handle, int playType, int fromTop) {
    SoundHandleData* s = SoundRecordWaited(handle);
    if (s == nullptr || !s->isStream) return -1;
    {
        // StopStreamSound and StartStreamSound take this lock again inside, so the sequence
        // depends on the lock allowing nested use by one thread.
        SoundKindLock lock(__LINE__);
        if (AcquireRing(s, true) != 0) return -1;
        SoundBufferData* ring = RingOf(s);
        // Without from-top a playing sound is refused, while with it the sound is stopped and
        // restarted.
        if (!fromTop && SoundBufferCheckPlay(ring) == 1) return -1;
        StopStreamSound(handle, 0);
        // The stop gives the ring back when this sound is a sharer, so it has to be acquired a
        // second time.
        if (AcquireRing(s, true) != 0) return -1;
        // If the decoder had already run through the last part, the ring was written for the old
        // play type. When the new type differs in the bit of value 2, the stream starts over.
        if (s->reachedEnd && ((s->streamPlayType ^ playType) & 2)) ResetStreamPosition(s);
        if (fromTop) {
            s->reachedEnd = 0;
            // At position 0 nothing has been heard, so a ring primed earlier is still right and is
            // played without decoding again.
            if (s->playedBytes != 0) ResetStreamPosition(s);
        }
        s->streamPlayType = playType;
        s->stopAtPartEnd = 0;
        if (StartStreamSound(handle, reinterpret_cast<void*>(1)) != 0) return -1;
        ApplySoundSettingsToBuffer(s, ring);
        if (SoundBufferPlay(ring, 1) != 0) return -1;
        EnterSoundPlayList(s, handle);
    }
    // Waits outside the lock's scope, so that refills from other threads can get the lock. A
    // nonzero result from PumpMessages ends the wait early.
    if (playType == SOUND_PLAY_WAIT && SoundOutput.deviceRunning) {
        while (PumpMessages() == 0 && IsStreamSoundPlaying(handle) == 1) SleepThread(1);
    }
    return 0;
}

int StopStreamSound(int handle, int mode) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || !s->isStream) return -1;
    SoundKindLock lock(__LINE__);
    if (!HoldsRing(s)) return 0;
    // Counts the bytes up to this moment while the sound still holds the ring; afterwards the
    // cursor may belong to another sound.
    UpdatePlayed(s, -1);
    // Mode 1 does not stop the ring. AdvanceStreamPart then repeats no part any more, and with
    // looping turned into a plain play the stream ends after its last part.
    if (mode == 1) {
        s->stopAtPartEnd = 1;
        if (s->streamPlayType == SOUND_PLAY_LOOP) s->streamPlayType = SOUND_PLAY_BACK;
        return 0;
    }
    SoundBufferData* ring = RingOf(s);
    // The pause marks of the window's deactivation belong to the ring, kept
    // in the record of the sound that owns it.
    SoundHandleData* owner = RingOwner(s);
    // A sharer hands the ring back, while the owner stays its user. The primed data remains valid
    // until another sound takes the ring, when LoseRing marks it stale.
    if (s->sharedSource >= 0) owner->currentUser = -1;
    if (SoundBufferCheckPlay(ring) == 1) SoundBufferStop(ring, 0);
    owner->pausedByDeactivation[0] = 0;
    owner->playingWhenPaused[0] = 0;
    return 0;
}

int IsStreamSoundPlaying(int handle) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || !s->isStream) return -1;
    // Returns -1 for a handle that is no stream and 0 for a stream without the ring, even if
    // another sound is playing through that ring.
    if (!HoldsRing(s)) return 0;
    SoundHandleData* owner = RingOwner(s);
    // While the window's deactivation holds the ring paused, the buffer itself reports stopped;
    // the state from before the pause is given instead.
    if (owner->pausedByDeactivation[0]) return owner->playingWhenPaused[0];
    return SoundBufferCheckPlay(RingOf(s)) == 1 ? 1 : 0;
}

int64_t GetStreamPlayedBytes(int handle) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || !s->isStream) return -1;
    SoundKindLock lock(__LINE__);
    // Without the ring the position stays at the last value counted, since the cursor moves over
    // another sound's data.
    if (HoldsRing(s)) UpdatePlayed(s, -1);
    return s->playedBytes;
}

int64_t GetStreamPlayPositionMs(int handle) {
    int64_t bytes = GetStreamPlayedBytes(handle);
    SoundHandleData* s = SoundRecordOf(handle);
    if (bytes < 0 || s == nullptr) return -1;
    int64_t samples = bytes / BlockOf(s);
    // Repeats of a part keep adding to the played bytes, so the result is held at the length of
    // all parts.
    if (samples > s->totalSamples) samples = s->totalSamples;
    return SamplesToMs(static_cast<int32_t>(s->format.samplesPerSec), samples);
}

// Moves a single-part stream: it is stopped, its positions are set and it is played again if it
// was playing. The decoder is not touched here; StartStreamSound seeks it at the next priming.
int SetStreamPlayPositionBase(int64_t bytes, int handle) {
    SoundHandleData* s = SoundRecordOf(handle);
    if (s == nullptr || !s->isStream || bytes < 0) return -1;
    {
        // A position past the end, or in a stream of several parts, is
        // refused before anything is touched: a playing sound plays on.
        SoundKindLock lock(__LINE__);
        if (bytes / BlockOf(s) > s->totalSamples || s->partCount > 1) return -1;
    }
    // Has to be read before the stop, which would make it 0.
    int wasPlaying = IsStreamSoundPlaying(handle) == 1;
    StopStreamSound(handle, 0);
    {
        SoundKindLock lock(__LINE__);
        s->partPlays = 0;
        s->loopPending = 0;
        s->currentPart = 0;
        // Marks the ring's data as stale; without this the next start would keep the old content
        // and play from the former position.
        s->refillActive = 0;
        s->ending = 0;
        s->reachedEnd = 0;
        // The position is cut to a whole block, with a block of 4 from 1001 to 1000, and the
        // played and decoded positions start out equal.
        s->playedBytes = bytes / BlockOf(s) * BlockOf(s);
        s->decodedInPart = s->playedBytes;
    }
    // From-top is 0 so that the position just set survives; the stored play type carries on,
    // looping included.
    if (wasPlaying) return PlayStreamSound(handle, s->streamPlayType, 0);
    return 0;
}

int SetStreamPlayPositionBytes(int64_t bytes, int handle) {
    if (SoundRecordWaited(handle) == nullptr) return -1;
    return SetStreamPlayPositionBase(bytes, handle);
}

int SetStreamPlayTimeMs(int64_t ms, int handle) {
    // The time is turned into samples and then into bytes: 500 ms at 44100 Hz with a block of 4
    // are 22050 samples, or 88200 bytes. The range check follows in SetStreamPlayPositionBase.
    SoundHandleData* s = SoundRecordWaited(handle);
    if (s == nullptr || !s->isStream) return -1;
    return SetStreamPlayPositionBytes(
        HeldProduct64(MsToSamples(static_cast<int32_t>(s->format.samplesPerSec), ms), BlockOf(s)), handle);
}

}  // namespace VoDov
