/*
 * Draws the game's random numbers and records or plays back the player's input. StartReplayPass
 * comes first: it starts a fresh record headed by the current seed, or sets the seed from the
 * loaded record. While recording, Record gathers equal inputs into runs and FlushReplayRun closes
 * the last one. PlayReplayFrame uses those runs up frame by frame.
 */
#include "game/base/Random.h"

#include "Source/Platform/Time.h"
#include "game/base/ErrorReport.h"
#include "game/base/MessageFormat.h"
#include "game/base/SaveBuffer.h"

#include <algorithm>

#include <mutex>

ReplayState CurrentReplay;
bool ReplayPlayback = false;
bool ReplayPlaybackStopped = false;

namespace {
// CurrentReplay's constructor already calls Random during static initialisation, so both of these
// must stay constant-initialised.
uint32_t Seed = 0;
std::once_flag SeedStarted;

uint32_t Step(uint32_t seed) {
    // The product needs 64 bits before the remainder is taken. 1 steps to 16807, then to
    // 282475249; 0 would stay 0 for good.
    return static_cast<uint32_t>(uint64_t(seed) * 16807u % 2147483647u);
}
}  // namespace

// Mode 0 steps the seed, mode 2 sets it, and other modes only read it, which is how the replay
// code looks at the seed without disturbing the sequence.
uint32_t Random(int32_t mode, uint32_t value) {
    std::call_once(SeedStarted, [] { Seed = Platform::timeGetTime(); });
    if (mode == 0) {
        Seed = Step(Seed);
        while (Seed > 2000000000u) Seed = Step(Seed);
    } else if (mode == 2) {
        Seed = value;
    }
    // Zero, whether set through mode 2 or stepped to from 2147483647, would repeat forever, so the
    // clock replaces it.
    if (Seed == 0) Seed = Platform::timeGetTime();
    return Seed;
}

ReplayState::ReplayState() {
    // Nothing is pending in a fresh record, so the first entry is the seed.
    Append(ReplaySeedMarker, static_cast<int32_t>(Random(1, 0)));
}

// Inputs 4, 4, 4, 0 append the entry (3, 4) when the 0 arrives and leave a run of one 0 open. A
// run that reaches the longest length is stored at once and counting restarts for the same input.
void ReplayState::Record(uint8_t input) {
    if (input == LastInput) {
        if (++RunCount == ReplayLongestRun) {
            Append(ReplayLongestRun, LastInput);
            RunCount = 0;
        }
        return;
    }
    if (RunCount != 0) Append(static_cast<uint8_t>(RunCount), LastInput);
    LastInput = input;
    RunCount = 1;
}

// Writes finished entries only, so an open run is left out unless FlushReplayRun was called
// before. A run takes two bytes, a seed entry five.
void ReplayState::WriteToSave(SaveBuffer& buffer) const {
    buffer.WriteByte(1);
    const size_t n = std::min(Codes.size(), Values.size());
    buffer.WriteInt32(static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        buffer.WriteByte(Codes[i]);
        if (Codes[i] < ReplaySeedMarker)
            buffer.WriteByte(static_cast<uint8_t>(Values[i]));
        else
            buffer.WriteInt32(Values[i]);
    }
}

bool ReplayState::ReadFromSave(SaveBuffer& buffer) {
    uint8_t present = 0;
    if (!buffer.ReadByte(present)) return false;
    // Without a stored record the read succeeds and the present one stays as it was.
    if (present != 1) return true;
    int32_t count = 0;
    if (!buffer.ReadInt32(count)) return false;
    // Every entry takes at least two bytes: a count that the rest of the
    // buffer cannot hold is refused before anything is resized.
    if (count < 0 || static_cast<uint64_t>(count) * 2 > buffer.Remaining()) {
        buffer.overrun = true;
        return false;
    }
    Codes.assign(static_cast<size_t>(count), 0);
    Values.assign(static_cast<size_t>(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t code = 0;
        if (!buffer.ReadByte(code)) return false;
        Codes[i] = code;
        if (code < ReplaySeedMarker) {
            uint8_t value = 0;
            if (!buffer.ReadByte(value)) return false;
            Values[i] = value;
        } else if (!buffer.ReadInt32(Values[i])) {
            return false;
        }
    }
    return true;
}

void FlushReplayRun() {
    ReplayState& r = CurrentReplay;
    if (r.RunCount != 0) r.Append(static_cast<uint8_t>(r.RunCount), r.LastInput);
    r.LastInput = 0;
    r.RunCount = 0;
}

void PlayReplayFrame(uint8_t* up, uint8_t* down, uint8_t* left, uint8_t* right, uint8_t* confirm,
                     uint8_t* cancel, uint8_t* sub, uint8_t* fourth) {
    uint8_t* outputs[8] = {up, down, left, right, confirm, cancel, sub, fourth};
    for (uint8_t* o : outputs) *o = 0;
    ReplayState& r = CurrentReplay;
    // Used-up runs and seed entries take no frame of their own; the loop passes over them until a
    // run has frames left.
    while (r.PlaybackPosition >= 0 && static_cast<size_t>(r.PlaybackPosition) < r.Codes.size()) {
        size_t p = static_cast<size_t>(r.PlaybackPosition);
        uint8_t code = r.Codes[p];
        if (code >= 1 && code < ReplaySeedMarker) {
            // Bit 0 is up and bit 4 confirm, in the order of outputs: the value 0x11 holds both.
            for (int bit = 0; bit < 8; ++bit) *outputs[bit] = (r.Values[p] >> bit) & 1;
            // The count is spent in the record itself, so (3, 0x11) lasts three frames and a
            // played record cannot be played again without being reloaded.
            r.Codes[p] = code - 1;
            ++r.PlaybackFrames;
            return;
        }
        // A differing seed is only reported, playback goes on. Checks among the first ten entries
        // are passed over.
        if (code == ReplaySeedCheck && p >= 10) {
            uint32_t now = Random(1, 0);
            if (static_cast<uint32_t>(r.Values[p]) != now)
                ShowErrorMessage(FormatLookedUpText("乱数シードが違います 保存=%d 現在=%d", r.Values[p],
                                                    static_cast<int32_t>(now)),
                                 "", "");
        }
        ++r.PlaybackPosition;
    }
    // The position stays at the end, so another call would show this again.
    ShowErrorMessage(LookUpMessageText("リプレイデータが終了しました"), "", "");
    ReplayPlaybackStopped = true;
    ++r.PlaybackFrames;
}

void StartReplayPass() {
    if (!ReplayPlayback) {
        CurrentReplay = ReplayState();
    } else if (!CurrentReplay.Codes.empty()) {
        // Entry 0 holds the seed the recording began with, so the same draws follow.
        Random(2, static_cast<uint32_t>(CurrentReplay.Values[0]));
    }
}
