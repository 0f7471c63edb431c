/*
 * Plays PCM through one ring buffer per stream, behind a shared-mode client interface, with either
 * an SDL device or a test device at the far end. A caller activates a stream, initializes it,
 * writes with GetBuffer and ReleaseBuffer, and starts it; SDL's callback or TestAudioDevicePull
 * then empties the ring through Drain, which mixes in the second source. Initialized streams stand
 * in a registry next to the notification clients, so that losing a device can invalidate them and
 * tell the clients. Where both locks are needed, registryMutex is taken before a stream's mutex_,
 * and neither is held while clients are notified.
 */
#include "Source/Platform/AudioOut.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Platform {

namespace {

std::mutex registryMutex;  // clients, open streams, the test device
std::vector<IMMNotificationClient*> clients;
bool testActive = false;
TestAudioDeviceConfig testConfig;
// Separate from testActive: a vanished test device stays the active choice, but activating or
// initializing a stream on it fails until it is added again.
bool testPresent = true;
DWORD fallbackRate = 48000;
WORD fallbackChannels = 2;

class Stream;
// Holds only streams whose Initialize succeeded and doesn't own them; Release takes a stream out
// before deleting it.
std::vector<Stream*> streams;

// The second source; its mutex is held while it renders, so that removing it
// waits for a running call.
std::mutex sourceMutex;
// Runs with sourceMutex held, so it must not call SetSecondAudioSource, which takes the same lock.
// It writes interleaved floats where 1.0 is full scale.
AudioSourceRender sourceRender = nullptr;
void* sourceUser = nullptr;

// Adds the second source into `frames` frames of `dest` in the stream's format
// (32-bit float or 16-bit integer samples; other formats get nothing).
void AddSecondSource(uint8_t* dest, UINT frames, const WAVEFORMATEXTENSIBLE& format, std::vector<float>& scratch) {
    std::lock_guard<std::mutex> guard(sourceMutex);
    if (sourceRender == nullptr || frames == 0 || format.nChannels == 0) return;
    const bool isFloat = format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT && format.wBitsPerSample == 32;
    const bool isShort = format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM && format.wBitsPerSample == 16;
    if (!isFloat && !isShort) return;
    const size_t channels = format.nChannels;
    // Rendering in pieces bounds the scratch buffer whatever the request: 2500 frames go as 1024,
    // 1024 and 452. After the first call with a given channel count, the resize no longer
    // allocates on the audio thread.
    const UINT chunk = 1024;
    scratch.resize(chunk * channels);
    for (UINT done = 0; done < frames;) {
        const UINT n = std::min(chunk, frames - done);
        // Cleared before each piece, so whatever the source leaves unwritten adds silence and not
        // the previous piece.
        std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n * channels), 0.0f);
        sourceRender(scratch.data(), n, format.nChannels, format.nSamplesPerSec, sourceUser);
        uint8_t* at = dest + static_cast<size_t>(done) * format.nBlockAlign;
        for (size_t i = 0; i < n * channels; ++i) {
            if (isFloat) {
                // Samples go through memcpy because dest is a plain byte buffer with no promise of
                // float alignment. The float sum is not clamped here, unlike the 16-bit one.
                float v = 0.0f;
                std::memcpy(&v, at + 4 * i, 4);
                v += scratch[i];
                std::memcpy(at + 4 * i, &v, 4);
            } else {
                int16_t v = 0;
                std::memcpy(&v, at + 2 * i, 2);
                // The sum is formed in float and clamped before narrowing, so loud passages
                // saturate and don't wrap: 30000 plus 0.25 * 32768 is 38192, stored as 32767.
                const float sum = static_cast<float>(v) + scratch[i] * 32768.0f;
                v = static_cast<int16_t>(std::clamp(sum, -32768.0f, 32767.0f));
                std::memcpy(at + 2 * i, &v, 2);
            }
        }
        done += n;
    }
}

// Callers loop over the copy with registryMutex free, so a client may register, unregister or open
// a stream from inside its notification without deadlock.
std::vector<IMMNotificationClient*> ClientsCopy() {
    std::lock_guard<std::mutex> guard(registryMutex);
    return clients;
}

// Derives the dependent sizes from rate, channels and bits: 48000 Hz, 2 channels and 32 bits give
// a block of 8 bytes and 384000 bytes per second. 32 bits means float here; any other width is
// marked as integer PCM.
WAVEFORMATEXTENSIBLE MakeFormat(DWORD rate, WORD channels, WORD bits) {
    WAVEFORMATEXTENSIBLE f{};
    f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    // The bytes that follow the basic header: 2 for the valid bits, 4 for the channel mask and 16
    // for the subformat GUID.
    f.cbSize = 22;
    f.wValidBitsPerSample = bits;
    static const DWORD masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    // The table is indexed by channel count, so the bound keeps 9 or more channels from reading
    // past its end; they get mask 0.
    f.dwChannelMask = channels < 9 ? masks[channels] : 0;
    f.SubFormat = bits == 32 ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

// Compares only the fields that fix the sample layout and rate; the tag, channel mask and average
// byte rate may differ.
bool SameFormat(const WAVEFORMATEXTENSIBLE& a, const WAVEFORMATEXTENSIBLE& b) {
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample && a.nBlockAlign == b.nBlockAlign && a.SubFormat == b.SubFormat;
}

bool EnsureSdlAudio() {
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

class Stream final : public IAudioClient {
public:
    // Fixes the mix format for the stream's life, always as 32-bit float. Whether it is a test
    // stream is settled here too, so a later SetTestAudioDevice doesn't change it.
    explicit Stream(bool test) : test_(test) {
        if (test_) {
            mix_ = MakeFormat(testConfig.rate, testConfig.channels, 32);
        } else {
            SDL_AudioSpec spec{};
            char* name = nullptr;
            // Success alone is not enough, as a zero rate or channel count would make an unusable
            // format; such answers take the fallback as well.
            if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && spec.freq > 0 && spec.channels > 0) {
                mix_ = MakeFormat(static_cast<DWORD>(spec.freq), spec.channels, 32);
            } else {
                mix_ = MakeFormat(fallbackRate, fallbackChannels, 32);
            }
            SDL_free(name);
        }
    }

    // Times are in units of 100 ns: 100000 is 10 ms and 30000 is 3 ms.
    HRESULT GetDevicePeriod(LONGLONG* defaultPeriod, LONGLONG* minimumPeriod) override {
        if (defaultPeriod != nullptr) *defaultPeriod = 100000;
        if (minimumPeriod != nullptr) *minimumPeriod = 30000;
        return S_OK;
    }

    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE* format) override {
        if (format == nullptr) return E_FAIL;
        *format = mix_;
        return S_OK;
    }

    HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEXTENSIBLE* format) override {
        if (format == nullptr) return E_FAIL;
        if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        return SameFormat(*format, mix_) ? S_OK : AUDCLNT_E_UNSUPPORTED_FORMAT;
    }

    // Sets up the ring and, for a real stream, the SDL device. A failure leaves initialized_
    // false, so the caller may try again.
    HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD, LONGLONG duration, LONGLONG,
                       const WAVEFORMATEXTENSIBLE* format) override {
        if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (mode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
        if (format == nullptr || format->nChannels == 0 || format->nBlockAlign == 0 ||
            format->nSamplesPerSec == 0)
            return E_FAIL;
        // Looser than IsFormatSupported: rate and channels must match the mix format, but the
        // sample type may differ, for example 16-bit integer.
        if (!(format->nSamplesPerSec == mix_.nSamplesPerSec && format->nChannels == mix_.nChannels))
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        if (duration <= 0) duration = 100000;
        if (duration > 20000000) return AUDCLNT_E_BUFFER_TOO_LARGE;
        format_ = *format;
        // Converts 100 ns units to frames: 100000 at 48000 Hz gives 480. The 64-bit duration keeps
        // the product from overflowing, and the cap above limits the ring to two seconds.
        frames_ = static_cast<UINT>(duration * format->nSamplesPerSec / 10000000);
        if (frames_ < 1) frames_ = 1;
        if (test_) {
            std::lock_guard<std::mutex> guard(registryMutex);
            if (!testPresent || testConfig.refuseOpen) return AUDCLNT_E_DEVICE_INVALIDATED;
        } else {
            if (!EnsureSdlAudio()) return E_NOTFOUND;
            SDL_AudioSpec want{};
            want.freq = static_cast<int>(format->nSamplesPerSec);
            want.channels = static_cast<Uint8>(format->nChannels);
            want.format = format->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT ? AUDIO_F32SYS
                          : format->wBitsPerSample == 16                       ? AUDIO_S16SYS
                          : format->wBitsPerSample == 32                       ? AUDIO_S32SYS
                                                                               : 0;
            if (want.format == 0) return AUDCLNT_E_UNSUPPORTED_FORMAT;
            // Twice the samples at high rates keeps the callback period about the same: 512 at
            // 48000 Hz and 1024 at 96000 Hz are both near 10.7 ms.
            want.samples = static_cast<Uint16>(want.freq >= 88200 ? 1024 : 512);
            want.callback = &Stream::Callback;
            want.userdata = this;
            SDL_AudioSpec have{};
            // The ring holds a few callback periods at least, so that one
            // callback never empties what the feeder just wrote.
            frames_ = std::max<UINT>(frames_, 4u * want.samples);
            // Allowing no changes makes SDL convert for the hardware, so the callback deals in
            // exactly the requested format. The device opens paused, which is why the ring can
            // still be sized after this call.
            device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (device_ == 0) return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        ring_.assign(static_cast<size_t>(frames_) * format_.nBlockAlign, 0);
        staging_.assign(ring_.size(), 0);
        initialized_ = true;
        std::lock_guard<std::mutex> guard(registryMutex);
        // Registered last, so that the functions walking the registry meet only streams with their
        // format and ring in place.
        streams.push_back(this);
        return S_OK;
    }

    HRESULT GetBufferSize(UINT* frames) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        *frames = frames_;
        return S_OK;
    }

    HRESULT GetCurrentPadding(UINT* frames) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> guard(mutex_);
        if (invalid_) return AUDCLNT_E_DEVICE_INVALIDATED;
        *frames = queued_;
        return S_OK;
    }

    // Hands out the staging buffer, not the ring, so the caller gets one contiguous block even
    // where the ring would wrap. Another call before ReleaseBuffer replaces the held count and
    // returns the same memory.
    HRESULT GetBuffer(UINT frames, BYTE** data) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> guard(mutex_);
        if (invalid_) return AUDCLNT_E_DEVICE_INVALIDATED;
        // queued_ never exceeds frames_, so the subtraction cannot wrap below zero.
        if (frames > frames_ - queued_) return AUDCLNT_E_BUFFER_TOO_LARGE;
        held_ = frames;
        *data = staging_.data();
        return S_OK;
    }

    // Copies the staged frames behind those already queued. Fewer than were held may be released;
    // the rest are dropped, and the next write needs a new GetBuffer.
    HRESULT ReleaseBuffer(UINT frames, DWORD) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> guard(mutex_);
        if (frames > held_) return E_FAIL;
        held_ = 0;
        const size_t block = format_.nBlockAlign;
        UINT write = (readPos_ + queued_) % frames_;
        // Splits the copy at the end of the ring: with 2048 frames, readPos_ 1800 and 200 queued,
        // writing starts at 2000, so 100 frames go as 48 at the end and 52 at the start.
        UINT first = std::min(frames, frames_ - write);
        std::memcpy(ring_.data() + write * block, staging_.data(), first * block);
        std::memcpy(ring_.data(), staging_.data() + first * block, (frames - first) * block);
        queued_ += frames;
        return S_OK;
    }

    HRESULT Start() override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        started_ = true;
        if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
        return S_OK;
    }

    // The position is in frames and the frequency is the sample rate, so their quotient is seconds
    // played.
    HRESULT GetClock(ULONGLONG* frequency, ULONGLONG* position) override {
        if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> guard(mutex_);
        if (frequency != nullptr) *frequency = format_.nSamplesPerSec;
        if (position != nullptr) *position = played_;
        return S_OK;
    }

    bool IsSelfClocked() const override { return !test_; }

    // Waits for a running feed to finish, so the old feed and its user pointer are no longer in
    // use once this returns. A feed must not call this itself, since its lock is held while it
    // runs.
    HRESULT SetUnderrunFeed(UnderrunFeed feed, void* user) override {
        std::lock_guard<std::mutex> guard(underrunMutex_);
        underrunFeed_ = feed;
        underrunUser_ = user;
        return S_OK;
    }

    // There is no reference count: the first call destroys the stream. The device is closed first
    // because SDL waits for a running callback there, so none can touch the object once it is
    // deleted.
    DWORD Release() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        {
            std::lock_guard<std::mutex> guard(registryMutex);
            streams.erase(std::remove(streams.begin(), streams.end(), this), streams.end());
        }
        delete this;
        return 0;
    }

    // Drains up to `frames` frames; silence where the ring runs dry. The
    // second source is added after the ring's lock is let go, so that the
    // program's feeder never waits for the synthesizer.
    UINT Drain(uint8_t* dest, UINT frames) {
        std::unique_lock<std::mutex> guard(mutex_);
        const size_t block = format_.nBlockAlign;
        // An invalidated or unstarted stream takes nothing, and its output is all silence. With
        // 300 frames queued and 512 asked for, 300 are copied and 212 are zeroed.
        UINT take = invalid_ || !started_ ? 0 : std::min(frames, queued_);
        UINT first = std::min(take, frames_ - readPos_);
        std::memcpy(dest, ring_.data() + readPos_ * block, first * block);
        std::memcpy(dest + first * block, ring_.data(), (take - first) * block);
        std::memset(dest + take * block, 0, (frames - take) * block);
        readPos_ = frames_ == 0 ? 0 : (readPos_ + take) % frames_;
        queued_ -= take;
        // Kept in a local because the flags belong to mutex_, which is released before the second
        // source is mixed.
        const bool playing = started_ && !invalid_;
        // Counts the frames asked for, not those taken, so the clock keeps running through an
        // underrun.
        if (playing) played_ += frames;
        guard.unlock();
        if (playing) AddSecondSource(dest, frames, format_, sourceScratch_);
        return take;
    }

    void Invalidate() {
        std::lock_guard<std::mutex> guard(mutex_);
        invalid_ = true;
    }

    bool test_;
    SDL_AudioDeviceID device_ = 0;
    const WAVEFORMATEXTENSIBLE& Format() const { return format_; }

private:
    ~Stream() = default;

    // Runs on SDL's audio thread. The feed comes before the drain so that what it writes can still
    // be heard in this period; bytes beyond the last whole frame are zeroed.
    static void Callback(void* self, Uint8* dest, int length) {
        auto* s = static_cast<Stream*>(self);
        UINT frames = static_cast<UINT>(length) / s->format_.nBlockAlign;
        s->FeedIfShort(frames);
        s->Drain(dest, frames);
        std::memset(dest + frames * s->format_.nBlockAlign, 0, static_cast<size_t>(length) % s->format_.nBlockAlign);
    }

    // Runs the underrun feed when the ring cannot cover the next `frames`.
    // The feed takes the ring's lock itself, so the check lets it go first.
    void FeedIfShort(UINT frames) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // A stream not yet started is not short, so the feed isn't called before Start.
            if (invalid_ || !started_ || queued_ >= frames) return;
        }
        std::lock_guard<std::mutex> guard(underrunMutex_);
        if (underrunFeed_ != nullptr) underrunFeed_(underrunUser_);
    }

    WAVEFORMATEXTENSIBLE mix_{};
    WAVEFORMATEXTENSIBLE format_{};
    bool initialized_ = false;
    bool started_ = false;
    bool invalid_ = false;
    std::mutex mutex_;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> staging_;
    // Ring capacity in frames. readPos_ and queued_ count frames as well and are multiplied by the
    // block size only when copying.
    UINT frames_ = 0;
    UINT readPos_ = 0;
    UINT queued_ = 0;
    // Frames granted by the last GetBuffer and not yet released; the upper limit for
    // ReleaseBuffer.
    UINT held_ = 0;
    ULONGLONG played_ = 0;
    std::vector<float> sourceScratch_;
    std::mutex underrunMutex_;  // held while the underrun feed runs
    UnderrunFeed underrunFeed_ = nullptr;
    void* underrunUser_ = nullptr;
};

// Invalidates the streams that `match` picks and tells the clients that the
// default render device changed; nothing when no stream matched.
template <typename Match>
void RemoveStreams(Match match) {
    bool any = false;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        for (Stream* s : streams)
            if (match(s)) {
                s->Invalidate();
                any = true;
            }
    }
    if (!any) return;
    for (IMMNotificationClient* c : ClientsCopy()) c->OnDefaultDeviceChanged(eRender, eConsole, u"");
}

void AnnounceAdded() {
    for (IMMNotificationClient* c : ClientsCopy()) c->OnDeviceAdded(u"");
}

}  // namespace

HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) {
    if (client == nullptr) return E_FAIL;
    std::lock_guard<std::mutex> guard(registryMutex);
    clients.push_back(client);
    return S_OK;
}

HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) {
    std::lock_guard<std::mutex> guard(registryMutex);
    auto it = std::find(clients.begin(), clients.end(), client);
    if (it == clients.end()) return E_FAIL;
    clients.erase(it);
    return S_OK;
}

HRESULT GetDefaultAudioEndpointName(WCHAR* buffer, int units) {
    if (buffer == nullptr || units <= 0) return E_FAIL;
    std::u16string name;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        if (testActive) name = u"Test Audio Device";
    }
    // A real device reports its own name, or failing that the name of SDL's audio driver; with
    // neither, the endpoint counts as not found.
    if (name.empty()) {
        if (!EnsureSdlAudio()) return E_NOTFOUND;
        char* raw = nullptr;
        SDL_AudioSpec spec{};
        std::string utf8 = SDL_GetDefaultAudioInfo(&raw, &spec, 0) == 0 && raw != nullptr ? raw : "";
        SDL_free(raw);
        if (utf8.empty()) utf8 = SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "";
        if (utf8.empty()) return E_NOTFOUND;
        // Device names are shown, not parsed: bytes above 0x7F become '?'.
        for (unsigned char c : utf8) name.push_back(c < 0x80 ? static_cast<char16_t>(c) : u'?');
    }
    // Leaves room for the terminator, so a long name is cut and a buffer of one unit receives just
    // the terminating zero.
    int n = std::min<int>(static_cast<int>(name.size()), units - 1);
    std::copy(name.begin(), name.begin() + n, buffer);
    buffer[n] = 0;
    return S_OK;
}

// On success the caller owns the stream and ends it with Release; on failure after the null check
// the pointer is left null.
HRESULT ActivateDefaultAudioClient(IAudioClient** client) {
    if (client == nullptr) return E_FAIL;
    *client = nullptr;
    bool test;
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        test = testActive;
        if (test && !testPresent) return E_NOTFOUND;
    }
    if (!test && !EnsureSdlAudio()) return E_NOTFOUND;
    *client = new Stream(test);
    return S_OK;
}

void NotifyAudioDeviceRemoved(unsigned int deviceId) {
    // Compares with the id SDL gave when the stream's device was opened, so only streams on that
    // device are invalidated.
    RemoveStreams([deviceId](Stream* s) { return !s->test_ && s->device_ == deviceId; });
}

void NotifyAudioDeviceAdded() { AnnounceAdded(); }

// A zero rate or channel count falls back to 48000 Hz or 2 channels. Streams that already exist
// keep their mix format.
void SetFallbackAudioFormat(DWORD rate, WORD channels) {
    std::lock_guard<std::mutex> guard(registryMutex);
    fallbackRate = rate > 0 ? rate : 48000;
    fallbackChannels = channels > 0 ? channels : 2;
}

// The configuration is copied, so the caller's need not outlive the call. Null switches back to
// the real device; either way the test device counts as present again.
void SetTestAudioDevice(const TestAudioDeviceConfig* config) {
    std::lock_guard<std::mutex> guard(registryMutex);
    testActive = config != nullptr;
    if (config != nullptr) testConfig = *config;
    testPresent = true;
}

// Plays the part of the SDL callback for tests, without the underrun feed. Returns the frames that
// came from the ring, where 0 means all silence and -1 means no test stream is open; dest must
// hold all the requested frames.
int TestAudioDevicePull(void* dest, UINT frames) {
    std::lock_guard<std::mutex> guard(registryMutex);
    Stream* open = nullptr;
    for (Stream* s : streams)
        if (s->test_) open = s;
    if (open == nullptr) return -1;
    // Still under registryMutex, which keeps the stream from being released meanwhile. The second
    // source therefore must not call functions here that take that lock, such as
    // GetOpenAudioStreamRate.
    return static_cast<int>(open->Drain(static_cast<uint8_t*>(dest), frames));
}

void TestAudioDeviceVanish() {
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        // Cleared before the clients are told, so one that tries to reopen from its notification
        // finds no device. The scope ends first because RemoveStreams takes the same lock.
        testPresent = false;
    }
    RemoveStreams([](Stream* s) { return s->test_; });
}

void TestAudioDeviceAdd() {
    {
        std::lock_guard<std::mutex> guard(registryMutex);
        testPresent = true;
    }
    AnnounceAdded();
}

void SetSecondAudioSource(AudioSourceRender render, void* user) {
    std::lock_guard<std::mutex> guard(sourceMutex);
    sourceRender = render;
    sourceUser = user;
}

// Returns 0 with no stream open. Otherwise the first registered stream decides, unless there is a
// test stream, which takes precedence.
DWORD GetOpenAudioStreamRate() {
    std::lock_guard<std::mutex> guard(registryMutex);
    DWORD rate = 0;
    for (Stream* s : streams)
        if (rate == 0 || s->test_) rate = s->Format().nSamplesPerSec;
    return rate;
}

// Makes Initialize fail while activation still succeeds, unlike a vanished device, which fails
// both.
void TestAudioDeviceRefuse(bool refuse) {
    std::lock_guard<std::mutex> guard(registryMutex);
    testConfig.refuseOpen = refuse;
}

}  // namespace Platform
