/*
 * Decodes MS-ADPCM, IMA-ADPCM and MPEG audio to 16-bit PCM behind functions with the names of the
 * Windows ACM interface. acmFormatSuggest decides which sources are accepted, and acmStreamOpen
 * applies the same test before it builds an AcmStream holding the block layout or an mpg123
 * handle. acmStreamConvert then either decodes whole ADPCM blocks, each of which carries its own
 * starting state, or feeds bytes to mpg123, which keeps state between calls. acmStreamClose
 * deletes the stream, and its MPEG handle goes back to a pool that all streams share under a lock.
 */
#include "Source/Platform/AudioCodec.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

// Joins two bytes low byte first, so p needs no alignment: 0x34 0x12 gives 0x1234.
WORD ReadWord(const uint8_t* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// The same two bytes as a signed value: 0xFF 0xFF gives -1.
int16_t ReadShort(const uint8_t* p) { return static_cast<int16_t>(ReadWord(p)); }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// ---- MS-ADPCM ----

const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// The largest step: kAdaptation's largest entry times it stays in the int range.
constexpr int kLargestDelta = 0x7FFFFFFF / 768;

// One channel's running state within a block: s1 is the latest sample, s2 the one before it, and
// c1 and c2 weigh them in units of 1/256.
struct MsChannel {
    int c1, c2, delta, s1, s2;
    // The nibble is a signed correction, in steps of delta, to a prediction from the last two
    // samples. With c1 = 256, c2 = 0, s1 = 100 and delta = 16, nibble 15 means -1 and gives 100 -
    // 16 = 84. The step would then become 230 * 16 >> 8 = 14, which the lower bound holds at 16.
    int16_t Next(int nibble) {
        // Coefficients come from the file: two products of 16-bit values can
        // pass the int range together.
        const long long predicted = (static_cast<long long>(s1) * c1 + static_cast<long long>(s2) * c2) >> 8;
        // Only the correction uses the signed value; the adaptation table is indexed by the raw
        // nibble, 0 to 15.
        const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        const long long value = predicted + static_cast<long long>(signedNibble) * delta;
        const int16_t sample = static_cast<int16_t>(std::clamp<long long>(value, -32768, 32767));
        // The older sample must be moved before s1 is overwritten, or both would hold the new one.
        s2 = s1;
        s1 = sample;
        // A damaged stream of large nibbles grows the step without end; past
        // this bound every sample is clamped anyway, so the step stops there.
        delta = std::clamp((kAdaptation[nibble] * delta) >> 8, 16, kLargestDelta);
        return sample;
    }
};

// ---- IMA-ADPCM ----

const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int kImaStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                          25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                          88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                          307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                          1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                          3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                          12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// One channel's running state: the last output sample and a position in kImaStep, which must be
// within 0 to 88 before Next is called.
struct ImaChannel {
    int predictor, index;
    // Bits 4, 2 and 1 of the nibble add the whole, half and quarter step to a base of an eighth;
    // bit 8 is the sign. At index 0 the step is 7, so nibble 7 gives 0 + 7 + 3 + 1 = 11 and moves
    // the index to 8, where the step is 16.
    int16_t Next(int nibble) {
        int step = kImaStep[index];
        int diff = step >> 3;
        if (nibble & 4) diff += step;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 1) diff += step >> 2;
        predictor = Clamp16(nibble & 8 ? predictor - diff : predictor + diff);
        // The bound keeps the next call's table lookup inside its 89 entries.
        index = std::clamp(index + kImaIndex[nibble], 0, 88);
        return static_cast<int16_t>(predictor);
    }
};

// The static local runs mpg123_init once, even when several threads arrive together, and a failure
// is remembered as well.
bool MpegReady() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// A few closed MPEG decoders wait for the next stream: a handle is large and
// its set-up costs more than a short sound's decode, and a seek back or a
// parked second stream opens one each time. A handle's open resets all of its
// stream state, so a kept one decodes exactly as a new one.
class MpegHandles {
public:
    // Hands over a parked handle if there is one, else a new one; null when mpg123 cannot make it.
    // The lock covers just the list, so creating a handle does not hold up other threads. A parked
    // handle still has its earlier parameters, which is why acmStreamOpen sets them again.
    mpg123_handle* Take() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!kept_.empty()) {
                mpg123_handle* handle = kept_.back();
                kept_.pop_back();
                return handle;
            }
        }
        int error = 0;
        return mpg123_new(nullptr, &error);
    }
    // Takes ownership of the handle. It is closed before it is parked, so the list holds no open
    // stream; when the list is full the handle is deleted.
    void Give(mpg123_handle* handle) {
        mpg123_close(handle);
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (kept_.size() < kKept) {
                kept_.push_back(handle);
                return;
            }
        }
        mpg123_delete(handle);
    }

private:
    static constexpr size_t kKept = 4;
    std::mutex lock_;
    std::vector<mpg123_handle*> kept_;
};

// Never destroyed: streams may close during the process's exit.
MpegHandles& KeptMpegHandles() {
    static MpegHandles* handles = new MpegHandles;
    return *handles;
}

}  // namespace

// What acmStreamOpen learned from the source format. samplesPerBlock counts samples per channel
// and, like blockAlign, matters to the ADPCM formats; the coefficients serve MS-ADPCM alone. mpeg
// is owned and stays null for ADPCM.
struct AcmStream {
    WORD tag = 0;
    WORD channels = 0;
    DWORD rate = 0;
    WORD blockAlign = 0;
    int samplesPerBlock = 0;
    int coefficients[256][2] = {};
    int coefficientCount = 0;
    mpg123_handle* mpeg = nullptr;

    // This also runs when acmStreamOpen gives up halfway, so a handle already taken returns to the
    // pool.
    ~AcmStream() {
        if (mpeg != nullptr) KeptMpegHandles().Give(mpeg);
    }

    // Bytes of PCM one whole source block gives.
    DWORD BlockOutput() const { return static_cast<DWORD>(samplesPerBlock) * channels * 2; }

    // The header stores each field for all channels in turn: predictor bytes, steps, s1 values, s2
    // values. In stereo these start at bytes 0, 2, 6 and 10, and the nibbles at 14. The caller
    // must supply a full block and room for BlockOutput() bytes.
    void DecodeMsBlock(const uint8_t* in, int16_t* out) const {
        const int ch = channels;
        MsChannel state[2];
        for (int c = 0; c < ch; ++c) {
            // The predictor byte comes from the stream, so it is held to the coefficient pairs the
            // format really supplied.
            int predictor = std::min<int>(in[c], coefficientCount - 1);
            state[c].c1 = coefficients[predictor][0];
            state[c].c2 = coefficients[predictor][1];
            state[c].delta = ReadShort(in + ch + 2 * c);
            state[c].s1 = ReadShort(in + 3 * ch + 2 * c);
            state[c].s2 = ReadShort(in + 5 * ch + 2 * c);
        }
        int n = 0;
        // The two header samples are output too, the older s2 first, since they are the block's
        // first two in time.
        for (int c = 0; c < ch; ++c) out[n++] = static_cast<int16_t>(state[c].s2);
        for (int c = 0; c < ch; ++c) out[n++] = static_cast<int16_t>(state[c].s1);
        const uint8_t* data = in + 7 * ch;
        const int total = samplesPerBlock * ch;
        for (int i = 0; n < total; ++i) {
            int byte = data[i];
            // High nibble first. n % ch picks the channel, so in stereo the high nibble is left
            // and the low nibble right, while in mono both go to the same channel.
            out[n] = state[n % ch].Next(byte >> 4);
            ++n;
            // With an odd number of samples the last low nibble is padding and must not be written
            // past the end.
            if (n < total) {
                out[n] = state[n % ch].Next(byte & 15);
                ++n;
            }
        }
    }

    // Each channel has a 4-byte header: a 16-bit sample, which is also the first output, then the
    // step index.
    void DecodeImaBlock(const uint8_t* in, int16_t* out) const {
        const int ch = channels;
        ImaChannel state[2];
        for (int c = 0; c < ch; ++c) {
            state[c].predictor = ReadShort(in + 4 * c);
            // A larger index from the stream would read past the step table on the first nibble.
            state[c].index = std::min<int>(in[4 * c + 2], 88);
            out[c] = static_cast<int16_t>(state[c].predictor);
        }
        const uint8_t* data = in + 4 * ch;
        // Groups of 4 bytes per channel in turn, 8 samples each, low nibble first.
        const int groups = (samplesPerBlock - 1) / 8;
        for (int g = 0; g < groups; ++g)
            for (int c = 0; c < ch; ++c)
                for (int b = 0; b < 4; ++b) {
                    int byte = data[(g * ch + c) * 4 + b];
                    // The 1 skips the header sample. In stereo, g = 1, c = 1, b = 2 reads data[14]
                    // and gives at = 13, so the two samples go to out[27] and out[29].
                    int at = 1 + g * 8 + b * 2;
                    out[at * ch + c] = state[c].Next(byte & 15);
                    out[(at + 1) * ch + c] = state[c].Next(byte >> 4);
                }
    }
};

// Fills in the one output offered for a source: 16-bit PCM at the same rate and channel count.
MMRESULT acmFormatSuggest(void*, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationBytes,
                          DWORD) {
    if (source == nullptr || destination == nullptr || destinationBytes < 16) return MMSYSERR_INVALPARAM;
    switch (source->wFormatTag) {
        case WAVE_FORMAT_ADPCM:
        case WAVE_FORMAT_IMA_ADPCM:
        case WAVE_FORMAT_MPEG:
        case WAVE_FORMAT_MPEGLAYER3: break;
        default: return ACMERR_NOTPOSSIBLE;
    }
    // The callers keep a second of output: a damaged header's rate of
    // billions would ask for gigabytes, and no sound is recorded above this.
    constexpr DWORD kLargestRate = 384000;
    // The block decoders keep state for two channels, so more must not get through here.
    if (source->nChannels < 1 || source->nChannels > 2 || source->nSamplesPerSec == 0 ||
        source->nSamplesPerSec > kLargestRate)
        return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source->nChannels;
    pcm.nSamplesPerSec = source->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(2 * pcm.nChannels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    pcm.cbSize = 0;
    // A 16-byte destination, the smallest accepted, receives everything except cbSize.
    std::memcpy(destination, &pcm, std::min<DWORD>(destinationBytes, sizeof pcm));
    return MMSYSERR_NOERROR;
}

// On success the caller owns the stream and must pass it to acmStreamClose; on later failures
// *stream is left null.
MMRESULT acmStreamOpen(HACMSTREAM* stream, void*, const WAVEFORMATEX* source, const WAVEFORMATEX* destination, void*,
                       uintptr_t, uintptr_t, DWORD) {
    if (stream == nullptr || source == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    WAVEFORMATEX suggested{};
    if (acmFormatSuggest(nullptr, source, &suggested, sizeof suggested, 0) != MMSYSERR_NOERROR)
        return ACMERR_NOTPOSSIBLE;
    // No resampling or mixing is done, so the destination must match what acmFormatSuggest would
    // propose.
    if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
        destination->nChannels != suggested.nChannels || destination->nSamplesPerSec != suggested.nSamplesPerSec)
        return ACMERR_NOTPOSSIBLE;
    auto s = std::make_unique<AcmStream>();
    s->tag = source->wFormatTag;
    s->channels = source->nChannels;
    s->rate = source->nSamplesPerSec;
    s->blockAlign = source->nBlockAlign;
    const auto* extra = reinterpret_cast<const uint8_t*>(source) + sizeof(WAVEFORMATEX);
    if (s->tag == WAVE_FORMAT_ADPCM) {
        // Samples per block, the coefficient count and the pairs.
        if (source->cbSize < 4) return ACMERR_NOTPOSSIBLE;
        s->samplesPerBlock = ReadWord(extra);
        int count = ReadWord(extra + 2);
        // cbSize must cover the 4 bytes read above and 4 for each pair, and 256 is the size of the
        // coefficient array.
        if (count < 1 || count > 256 || source->cbSize < 4 + 4 * count) return ACMERR_NOTPOSSIBLE;
        s->coefficientCount = count;
        for (int i = 0; i < count; ++i) {
            s->coefficients[i][0] = ReadShort(extra + 4 + 4 * i);
            s->coefficients[i][1] = ReadShort(extra + 6 + 4 * i);
        }
        // Two samples per channel sit in the header and the rest take a nibble each, rounded up to
        // bytes. Stereo with 500 samples needs 14 + (498 * 2 + 1) / 2 = 512 bytes. Requiring
        // blockAlign to hold that keeps DecodeMsBlock inside its block and the later divisions by
        // blockAlign away from zero.
        const int needed = 7 * s->channels + ((s->samplesPerBlock - 2) * s->channels + 1) / 2;
        if (s->samplesPerBlock < 2 || needed > s->blockAlign) return ACMERR_NOTPOSSIBLE;
    } else if (s->tag == WAVE_FORMAT_IMA_ADPCM) {
        const int header = 4 * s->channels;
        // After the header a block must hold whole groups of 4 bytes per channel, at least one, as
        // DecodeImaBlock reads them.
        if (s->blockAlign <= header || (s->blockAlign - header) % (4 * s->channels) != 0) return ACMERR_NOTPOSSIBLE;
        // Two samples per byte plus the header's one: a mono block of 256 bytes gives 252 * 8 / 4
        // + 1 = 505.
        s->samplesPerBlock = (s->blockAlign - header) * 8 / (4 * s->channels) + 1;
        // A count stated in the format must agree with the computed one; a missing or zero count
        // is accepted.
        if (source->cbSize >= 2 && ReadWord(extra) != 0 && ReadWord(extra) != s->samplesPerBlock)
            return ACMERR_NOTPOSSIBLE;
    } else {
        if (!MpegReady()) return ACMERR_NOTPOSSIBLE;
        s->mpeg = KeptMpegHandles().Take();
        if (s->mpeg == nullptr) return MMSYSERR_NOMEM;
        mpg123_param(s->mpeg, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        // Without gapless handling mpg123 does not trim the encoder's delay and padding, so those
        // samples stay in the output.
        mpg123_param(s->mpeg, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
        // Clearing the format list and then allowing a single entry binds mpg123 to the rate,
        // channels and 16-bit samples agreed above.
        mpg123_format_none(s->mpeg);
        if (mpg123_format(s->mpeg, static_cast<long>(s->rate), s->channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK ||
            mpg123_open_feed(s->mpeg) != MPG123_OK)
            return ACMERR_NOTPOSSIBLE;
    }
    *stream = s.release();
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALPARAM;
    delete stream;
    return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(void*, UINT metric, void* value) {
    if (value == nullptr || metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_INVALPARAM;
    // The largest format here: MS-ADPCM with its seven coefficient pairs.
    *static_cast<DWORD*>(value) = 18 + 4 + 4 * 7;
    return MMSYSERR_NOERROR;
}

// Preparing only sets a status bit; acmStreamConvert does not look at it.
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr || header == nullptr) return MMSYSERR_INVALPARAM;
    header->fdwStatus |= 0x00020000;  // prepared
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr || header == nullptr) return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~0x00020000u;
    return MMSYSERR_NOERROR;
}

// The used counts tell the caller how far each buffer got, and they are 0 when decoding fails.
MMRESULT acmStreamConvert(HACMSTREAM s, ACMSTREAMHEADER* h, DWORD) {
    if (s == nullptr || h == nullptr || (h->cbSrcLength > 0 && h->pbSrc == nullptr) ||
        (h->cbDstLength > 0 && h->pbDst == nullptr))
        return MMSYSERR_INVALPARAM;
    h->cbSrcLengthUsed = 0;
    h->cbDstLengthUsed = 0;
    if (s->tag == WAVE_FORMAT_ADPCM || s->tag == WAVE_FORMAT_IMA_ADPCM) {
        const DWORD per = s->BlockOutput();
        // Whole blocks only, limited by both buffers. With 512-byte blocks giving 2000 bytes each,
        // 1300 source bytes and room for 3000 allow min(2, 1) = 1 block, so 512 and 2000 are
        // reported. The caller must offer the remaining source bytes again.
        DWORD blocks = std::min(h->cbSrcLength / s->blockAlign, h->cbDstLength / per);
        for (DWORD b = 0; b < blocks; ++b) {
            const uint8_t* in = h->pbSrc + static_cast<size_t>(b) * s->blockAlign;
            auto* out = reinterpret_cast<int16_t*>(h->pbDst + static_cast<size_t>(b) * per);
            if (s->tag == WAVE_FORMAT_ADPCM) s->DecodeMsBlock(in, out);
            else s->DecodeImaBlock(in, out);
        }
        h->cbSrcLengthUsed = blocks * s->blockAlign;
        h->cbDstLengthUsed = blocks * per;
        return MMSYSERR_NOERROR;
    }
    // MPEG: everything given is fed; what does not fit waits in the decoder
    // for the next call.
    size_t done = 0;
    int result = mpg123_decode(s->mpeg, h->pbSrc, h->cbSrcLength, h->pbDst, h->cbDstLength, &done);
    size_t total = done;
    // The first call may return just a format notice or one part of the output, so decoding goes
    // on without new input until the buffer is full or mpg123 asks for more.
    while ((result == MPG123_OK || result == MPG123_NEW_FORMAT) && total < h->cbDstLength) {
        done = 0;
        result = mpg123_decode(s->mpeg, nullptr, 0, h->pbDst + total, h->cbDstLength - total, &done);
        total += done;
        // No progress and no format notice means another round would not help; without this exit
        // the loop could spin.
        if (done == 0 && result != MPG123_NEW_FORMAT) break;
    }
    if (result == MPG123_ERR) return ACMERR_NOTPOSSIBLE;
    // All source bytes count as used even if the output filled up, so the caller must not feed
    // them twice.
    h->cbSrcLengthUsed = h->cbSrcLength;
    h->cbDstLengthUsed = static_cast<DWORD>(total);
    return MMSYSERR_NOERROR;
}

// For ADPCM a trailing partial block adds nothing, matching acmStreamConvert. For MPEG the product
// is formed in 64 bits and capped, so a large input gives the highest DWORD and not a small
// wrapped value.
MMRESULT acmStreamSize(HACMSTREAM s, DWORD input, DWORD* output, DWORD) {
    if (s == nullptr || output == nullptr) return MMSYSERR_INVALPARAM;
    if (s->tag == WAVE_FORMAT_ADPCM || s->tag == WAVE_FORMAT_IMA_ADPCM) {
        *output = input / s->blockAlign * s->BlockOutput();
    } else {
        // At the lowest MPEG bitrate against 16-bit output: an upper bound.
        uint64_t bound = static_cast<uint64_t>(input) * 176;
        *output = static_cast<DWORD>(std::min<uint64_t>(bound, 0xFFFFFFFFu));
    }
    return MMSYSERR_NOERROR;
}

}  // namespace Platform
