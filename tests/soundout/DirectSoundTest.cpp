// The DirectSound output against a fake DirectSound that the tests register:
// the start when the shared device refuses to open, the primary format, the
// buffer operations of sounds and the volume and pan law.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Com.h"
#include "../sound2/LogText.h"
#include "SoundTestUtil.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace Platform;
using SoundFixture::BuildWave;
using SoundFixture::WaveShape;

namespace DirectSoundTest {
namespace {

// Stands in for a primary or a secondary buffer. It keeps its sample memory in data and records
// what it was told, but nothing moves by itself: a test sets cursor by hand to act out playback.
// The owner is the list in FakeDirectSound, and Release merely counts, so a test can still read a
// buffer after the library has let go of it.
struct FakeBuffer final : IDirectSoundBuffer {
    DSBUFFERDESC desc{};
    WAVEFORMATEX format{};
    std::vector<uint8_t> data;
    bool primary = false;
    bool formatRefused = false;
    bool formatSet = false;
    WAVEFORMATEX primaryFormat{};
    DWORD status = 0;
    DWORD playFlags = 0;
    DWORD cursor = 0;
    DWORD frequency = 0;
    int released = 0;
    int stops = 0;
    // "P<pan>" and "V<volume>" in call order.
    std::vector<std::string> levelCalls;

    // The format is kept even when it is refused, so a test can see what was asked for.
    HRESULT SetFormat(const WAVEFORMATEX* f) override {
        formatSet = true;
        primaryFormat = *f;
        return formatRefused ? E_FAIL : S_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* s1, void** p2, DWORD* s2, DWORD) override {
        // A primary buffer has no data here, so locking it fails.
        if (data.empty() || offset >= data.size() || bytes > data.size()) return E_FAIL;
        *p1 = data.data() + offset;
        // A range past the end wraps round as in a ring. With 18000 bytes, offset 17000 and 3000
        // bytes asked for, the first part has 1000 bytes and the second has 2000 from the start of
        // the buffer.
        DWORD first = std::min<DWORD>(bytes, static_cast<DWORD>(data.size()) - offset);
        *s1 = first;
        if (p2 != nullptr) *p2 = first < bytes ? data.data() : nullptr;
        if (s2 != nullptr) *s2 = bytes - first;
        return S_OK;
    }
    // Nothing to copy back, as Lock hands out pointers into data itself.
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return S_OK; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override {
        // The cursor stays where it is, so playing again continues from there.
        playFlags = flags;
        status = DSBSTATUS_PLAYING;
        return S_OK;
    }
    HRESULT Stop() override {
        ++stops;
        status = 0;
        return S_OK;
    }
    HRESULT GetStatus(DWORD* s) override {
        *s = status;
        return S_OK;
    }
    // Both cursors read the same value; the write cursor is not put ahead of the play cursor as on
    // a real device.
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override {
        *play = cursor;
        *write = cursor;
        return S_OK;
    }
    HRESULT SetCurrentPosition(DWORD bytes) override {
        cursor = bytes;
        return S_OK;
    }
    HRESULT GetFrequency(DWORD* hz) override {
        *hz = frequency;
        return S_OK;
    }
    HRESULT SetFrequency(DWORD hz) override {
        // Frequency 0 means the original rate of the buffer's format, as in DirectSound.
        frequency = hz == 0 ? format.nSamplesPerSec : hz;
        return S_OK;
    }
    HRESULT SetVolume(LONG v) override {
        levelCalls.push_back("V" + std::to_string(v));
        return S_OK;
    }
    HRESULT SetPan(LONG p) override {
        levelCalls.push_back("P" + std::to_string(p));
        return S_OK;
    }
    // Returns the number of releases so far, not the references that remain.
    DWORD Release() override { return static_cast<DWORD>(++released); }
};

// Creates the fake buffers and owns them. The refusal switches are read while a buffer is created,
// so a test has to set them before the call that creates it.
struct FakeDirectSound final : IDirectSound {
    DSCAPS caps{};
    bool refusePrimaryFormat = false;
    // Secondary buffers asking for frequency control, or for anything, fail.
    bool refuseFrequencyControl = false;
    bool refuseAll = false;
    std::vector<std::unique_ptr<FakeBuffer>> buffers;
    int released = 0;

    HRESULT Initialize(const GUID*) override { return S_OK; }
    HRESULT SetCooperativeLevel(void*, DWORD) override { return S_OK; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void*) override {
        const bool primary = (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
        // The refusals spare the primary buffer, so the sound system can still start while they
        // are set.
        if (!primary && (refuseAll || (refuseFrequencyControl && (desc->dwFlags & DSBCAPS_CTRLFREQUENCY) != 0)))
            return E_FAIL;
        // Held by unique_ptr, a buffer keeps its address when the list grows; the library holds
        // plain pointers to it.
        auto b = std::make_unique<FakeBuffer>();
        b->desc = *desc;
        b->primary = primary;
        b->formatRefused = refusePrimaryFormat;
        if (!primary) {
            b->format = *desc->lpwfxFormat;
            b->frequency = b->format.nSamplesPerSec;
            // The fill is not zero, so bytes the library never wrote differ from silence that it
            // wrote.
            b->data.assign(desc->dwBufferBytes, 0xEE);
        }
        *out = b.get();
        buffers.push_back(std::move(b));
        return S_OK;
    }
    HRESULT GetCaps(DSCAPS* out) override {
        *out = caps;
        return S_OK;
    }
    DWORD Release() override { return static_cast<DWORD>(++released); }

    // Returns the first primary buffer in the list, so buffers of an earlier start have to be
    // cleared before the next one.
    FakeBuffer* Primary() {
        for (auto& b : buffers)
            if (b->primary) return b.get();
        return nullptr;
    }
    // Finds the fake behind a sound's buffer by its address, or null if this fake did not create
    // it.
    FakeBuffer* Of(const SoundBufferData& b) {
        for (auto& f : buffers)
            if (f.get() == b.platformBuffer) return f.get();
        return nullptr;
    }
};

// The creation function gets no context of its own, so the fake to hand out is kept here while a
// test runs.
FakeDirectSound* Current = nullptr;

HRESULT CreateFake(const IID&, void** result) {
    *result = static_cast<IDirectSound*>(Current);
    return S_OK;
}

using SoundTest::ReadLog;

// Registers the fake as the DirectSound class. A test then calls StartOnDirectSound, after setting
// any caps or refusals that the start should meet.
class DirectSound : public ::testing::Test {
protected:
    void SetUp() override {
        fake_.caps.dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARY16BIT;
        fake_.caps.dwMaxSecondarySampleRate = 96000;
        fake_.caps.dwMinSecondarySampleRate = 100;
        Current = &fake_;
        RegisterTestClass(CLSID_DirectSound, CreateFake);
    }
    void TearDown() override {
        // The system is stopped while the fake is still registered and alive, since it holds
        // pointers to the fake's buffers. After that the ordinary test device is put back and the
        // system started again for the tests that follow.
        StopSoundSystem();
        RegisterTestClass(CLSID_DirectSound, nullptr);
        Current = nullptr;
        static const TestAudioDeviceConfig device;
        SetTestAudioDevice(&device);
        EXPECT_EQ(StartSoundSystem(), 0);
        SoundTest::SetDefaultOutput();
    }
    // The shared device refuses to open, so the start reaches DirectSound.
    int StartOnDirectSound() {
        // The system is already running when a test begins. It has to be stopped first, so that
        // the new start tries the shared device again and meets the refusal.
        StopSoundSystem();
        TestAudioDeviceConfig refused;
        refused.refuseOpen = true;
        SetTestAudioDevice(&refused);
        return StartSoundSystem();
    }

    FakeDirectSound fake_;
};

TEST_F(DirectSound, TheStartSetsThePrimaryFormatTheDeviceCanTake) {
    // The rate is 44100 unless the device's maximum is lower, as in the second row, where 22050
    // caps it. Channels and bits follow the capability flags.
    struct Case {
        DWORD flags;
        DWORD maxRate;
        WORD channels;
        WORD bits;
        DWORD rate;
    } cases[] = {
        {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT, 96000, 2, 16, 44100},
        {DSCAPS_PRIMARYMONO | DSCAPS_PRIMARY16BIT, 22050, 1, 16, 22050},
        {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT, 44100, 2, 8, 44100},
    };
    for (const Case& c : cases) {
        // The system was stopped at the end of the previous pass, so nothing uses the old buffers.
        // If they stayed, Primary would return the one from the first case.
        fake_.buffers.clear();
        fake_.caps.dwFlags = c.flags;
        fake_.caps.dwMaxSecondarySampleRate = c.maxRate;
        std::string before = ReadLog();
        ASSERT_EQ(StartOnDirectSound(), 0) << c.flags;
        // The log keeps growing, so cutting off the earlier length leaves the lines of this start.
        std::string added = ReadLog().substr(before.size());
        EXPECT_EQ(UsesPlatformBuffers(), 1);
        FakeBuffer* primary = fake_.Primary();
        ASSERT_NE(primary, nullptr);
        ASSERT_TRUE(primary->formatSet);
        const WAVEFORMATEX& f = primary->primaryFormat;
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        // For stereo at 16 bits this is 2 x 16 / 8 = 4 bytes a frame, and 44100 x 4 = 176400 bytes
        // a second.
        EXPECT_EQ(f.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(f.nAvgBytesPerSec, c.rate * f.nBlockAlign);
        EXPECT_NE(added.find("DirectSound の初期化は正常に終了しました"), std::string::npos) << added;
        EXPECT_NE(added.find("DSOUND.DLL のロードに失敗しました"), std::string::npos);
        EXPECT_EQ(StopSoundSystem(), 0);
        // The pointer is still valid after the stop, because the fake's list owns the buffer.
        EXPECT_EQ(primary->stops, 1);
        EXPECT_EQ(primary->released, 1);
    }
    EXPECT_NE(ReadLog().find("DirectSound の終了処理は正常に終了しました"), std::string::npos);
}

// A refused primary format is only logged; the silent buffer keeps the
// device running: 18000 bytes of zeros at 22050 Hz, played looping.
TEST_F(DirectSound, ARefusedPrimaryFormatIsLoggedAndTheSilentBufferPlays) {
    // Set before the start, since the buffer copies the switch when it is created.
    fake_.refusePrimaryFormat = true;
    std::string before = ReadLog();
    ASSERT_EQ(StartOnDirectSound(), 0);
    std::string added = ReadLog().substr(before.size());
    EXPECT_NE(added.find("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました"), std::string::npos);
    // The stored pointer is turned back into the interface first and then into the fake, which is
    // what created it.
    FakeBuffer* silent = static_cast<FakeBuffer*>(static_cast<IDirectSoundBuffer*>(SoundOutput.dsSilentBuffer));
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->desc.dwFlags, 0x180E2u);
    EXPECT_EQ(silent->data.size(), 18000u);
    EXPECT_EQ(silent->format.nSamplesPerSec, 22050u);
    EXPECT_EQ(silent->playFlags, DSBPLAY_LOOPING);
    // New buffers are filled with 0xEE, so the 18000 zeros must have been written by the library.
    EXPECT_EQ(std::count(silent->data.begin(), silent->data.end(), 0), 18000);
}

// A sound's buffers are platform buffers each holding the samples; play,
// state, position, frequency and stop go to them.
TEST_F(DirectSound, ASoundPlaysThroughItsOwnPlatformBuffers) {
    ASSERT_EQ(StartOnDirectSound(), 0);
    std::vector<int16_t> samples;
    // The largest value is 1999 x 7 = 13993, which fits in 16 bits.
    for (int i = 0; i < 2000; ++i) samples.push_back(static_cast<int16_t>(i * 7));
    WaveShape s;
    s.rate = 22050;
    s.data = SoundFixture::Pcm16(samples);
    std::vector<uint8_t> image = BuildWave(s);
    // The 2 asks for two buffers, so that the sound can overlap itself; both must hold the full
    // samples.
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 2, -1);
    ASSERT_NE(h, -1);
    auto* record = reinterpret_cast<SoundHandleData*>(LookupHandle(h));
    ASSERT_EQ(record->bufferCount, 2);
    for (int i = 0; i < 2; ++i) {
        FakeBuffer* f = fake_.Of(record->buffers[i]);
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(f->desc.dwFlags, 0x180E2u);
        EXPECT_EQ(f->format.nSamplesPerSec, 22050u);
        EXPECT_EQ(f->data, s.data) << "buffer " << i;
        // The samples lie in the platform buffer, so the library's own pointer to them stays
        // empty.
        EXPECT_EQ(record->buffers[i].waveData, nullptr);
    }
    // Taken now, because the record cannot be read after the handle is deleted, while the fakes
    // remain.
    FakeBuffer* fakes[2] = {fake_.Of(record->buffers[0]), fake_.Of(record->buffers[1])};
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_LOOP, 1), 0);
    // The play may use either buffer; currentBuffer tells which one it took.
    SoundBufferData* played = &record->buffers[record->currentBuffer];
    FakeBuffer* f = fake_.Of(*played);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->playFlags, DSBPLAY_LOOPING);
    EXPECT_EQ(IsSoundPlaying(h), 1);
    f->cursor = 1000;
    int32_t play = -1;
    int32_t write = -1;
    EXPECT_EQ(SoundBufferGetCurrentPosition(played, &play, &write), 0);
    EXPECT_EQ(play, 1000);
    // 2000 samples of 2 bytes make 4000 bytes, so 4000 is the first position outside the sound and
    // is refused.
    EXPECT_EQ(SoundBufferSetCurrentPosition(played, 4000), -1) << "at the length";
    EXPECT_EQ(SoundBufferSetCurrentPosition(played, 600), 0);
    EXPECT_EQ(f->cursor, 600u);
    EXPECT_EQ(SoundBufferSetFrequency(played, 30000), 0);
    int32_t hz = 0;
    EXPECT_EQ(SoundBufferGetFrequency(played, &hz), 0);
    EXPECT_EQ(hz, 30000);
    EXPECT_EQ(SoundBufferSetFrequency(played, 0), 0);
    EXPECT_EQ(SoundBufferGetFrequency(played, &hz), 0);
    EXPECT_EQ(hz, 22050);
    // Stopped with a mode, the sound finishes: the buffer goes on from where
    // it stands without its loop.
    int mode = 1;
    ASSERT_EQ(StopSoundHandle(h, &mode), 0);
    EXPECT_EQ(f->status, static_cast<DWORD>(DSBSTATUS_PLAYING));
    EXPECT_EQ(f->playFlags, 0u);
    EXPECT_EQ(f->cursor, 600u);
    // Without a mode the sound stops at once.
    ASSERT_EQ(StopSoundHandle(h, nullptr), 0);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    ASSERT_EQ(DeleteSoundHandle(h), 0);
    EXPECT_EQ(fakes[0]->released, 1);
    EXPECT_EQ(fakes[1]->released, 1);
}

// Without frequency control the buffer is made with pan and volume only;
// without any buffer the load fails.
TEST_F(DirectSound, ABufferFallsBackToPanAndVolumeControlOnly) {
    ASSERT_EQ(StartOnDirectSound(), 0);
    WaveShape s;
    s.data = SoundFixture::Pcm16(std::vector<int16_t>(100, 5));
    std::vector<uint8_t> image = BuildWave(s);

    // The creation with frequency control fails and the library tries again with fewer flags, so
    // the load still succeeds with the same samples.
    fake_.refuseFrequencyControl = true;
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    auto* record = reinterpret_cast<SoundHandleData*>(LookupHandle(h));
    FakeBuffer* f = fake_.Of(record->buffers[0]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->desc.dwFlags, 0xC2u);
    EXPECT_EQ(f->data, s.data);
    DeleteSoundHandle(h);

    // Now the second attempt fails as well: the load returns -1 and the log names the buffer
    // creation.
    fake_.refuseAll = true;
    std::string before = ReadLog();
    EXPECT_EQ(LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1), -1);
    EXPECT_NE(ReadLog().substr(before.size()).find("DirectSoundBuffer の作成に失敗しました"), std::string::npos);
}

// A stream plays through a looping platform ring that the refill keeps
// ahead of the play cursor the device reports.
TEST_F(DirectSound, AStreamRefillsItsPlatformRingBehindTheCursor) {
    ASSERT_EQ(StartOnDirectSound(), 0);
    std::vector<int16_t> samples;
    // A sample's value tells its place in the sound. The ramp starts again at 0 every 32768
    // samples, and the check below wraps in the same way.
    for (int i = 0; i < 44100 * 3; ++i) samples.push_back(static_cast<int16_t>(i & 0x7FFF));
    WaveShape s;
    s.data = SoundFixture::Pcm16(samples);
    std::vector<uint8_t> image = BuildWave(s);
    // Mode 2 makes the next load a stream. It is set back right after the load, ahead of the
    // assertions, so that a failed one cannot leave it on for other tests.
    SetSoundCreateMode(2);
    int h = LoadSoundFromImage(image.data(), static_cast<int>(image.size()), 1, -1);
    SetSoundCreateMode(0);
    ASSERT_NE(h, -1);
    auto* record = reinterpret_cast<SoundHandleData*>(LookupHandle(h));
    ASSERT_EQ(record->isStream, 1);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    FakeBuffer* ring = fake_.Of(record->buffers[0]);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->playFlags, DSBPLAY_LOOPING);
    const size_t size = ring->data.size();
    // Joins two bytes, low byte first, into one signed sample. Byte 200 is therefore sample 100.
    auto sampleAt = [&](size_t byte) { return static_cast<int16_t>(ring->data[byte] | ring->data[byte + 1] << 8); };
    EXPECT_EQ(sampleAt(0), 0);
    EXPECT_EQ(sampleAt(200), 100);
    // The cursor goes round the ring (2.5 s of the 3 s); the refills keep
    // what lies ahead of it continuous with what was played.
    int64_t played = 0;
    for (int step = 0; step < 25; ++step) {
        // 8820 bytes are 4410 samples, a tenth of a second, and the remainder carries the cursor
        // over the end of the ring.
        ring->cursor = static_cast<DWORD>((ring->cursor + 8820) % size);
        played += 8820;
        ProcessStreamSounds();
        const size_t at = ring->cursor;
        // The sample under the cursor must be the one due after the bytes played: 4410 after the
        // first step, and after the eighth 35280 - 32768 = 2512. Data that was not refilled in
        // time would show an older value.
        EXPECT_EQ(sampleAt(at), static_cast<int16_t>((played / 2) & 0x7FFF)) << "step " << step;
    }
    DeleteSoundHandle(h);
}

TEST_F(DirectSound, VolumeAndPanBecomeOneDirectSoundVolumeAndPan) {
    ASSERT_EQ(StartOnDirectSound(), 0);
    // Volumes are hundredths of a decibel with -10000 as the floor, so -12000 goes out as -10000.
    // A 3D gain of 0.5 becomes 20 x log10(0.5) = -6.02 dB, sent as -602, and a gain of 0 becomes
    // the floor. With one or two channels the pan is sent before the volume; with six the volume
    // goes first.
    struct Case {
        int channels;
        int32_t volume0, volume1, pan;
        int is3D;
        float gain3D, balance3D;
        std::vector<std::string> calls;
    } cases[] = {
        {1, -600, -600, 0, 0, 1.0f, 0.0f, {"P0", "V-600"}},
        {2, -12000, -12000, 0, 0, 1.0f, 0.0f, {"P0", "V-10000"}},
        {1, 0, 0, -10000, 0, 1.0f, 0.0f, {"P-10000", "V0"}},
        {2, -1000, -1000, 5000, 0, 1.0f, 0.0f, {"P5000", "V-1000"}},
        {2, 0, 0, 0, 1, 0.5f, -0.5f, {"P641", "V-602"}},
        {2, 0, 0, 0, 1, 1.0f, 0.5f, {"P-602", "V0"}},
        {2, 0, 0, 0, 1, 0.0f, 0.0f, {"P0", "V-10000"}},
        {6, -20000, 0, 300, 0, 1.0f, 0.0f, {"V-10000", "P300"}},
    };
    for (const Case& c : cases) {
        SoundBufferData b{};
        SoundWaveFormat f{1, static_cast<uint16_t>(c.channels), 44100, 0, static_cast<uint16_t>(2 * c.channels), 16, 0};
        f.avgBytesPerSec = 44100u * f.blockAlign;
        // Makes a bare buffer of 400 frames without a sound handle, so the level fields below can
        // be set directly.
        ASSERT_EQ(SoundBufferInitialize(&b, 400 * f.blockAlign, &f, nullptr, 1, 0, c.is3D), 0);
        FakeBuffer* fb = fake_.Of(b);
        ASSERT_NE(fb, nullptr);
        b.volume[0] = c.volume0;
        b.volume[1] = c.volume1;
        b.pan = c.pan;
        b.gain3D = c.gain3D;
        b.balance3D = c.balance3D;
        // Creating the buffer may already have sent levels, so the list is emptied to leave just
        // those of the refresh.
        fb->levelCalls.clear();
        EXPECT_EQ(SoundBufferRefreshVolume(&b), 0);
        EXPECT_EQ(fb->levelCalls, c.calls) << c.channels << " " << c.volume0 << " " << c.pan << " " << c.gain3D;
        EXPECT_EQ(SoundBufferTerminate(&b), 0);
        EXPECT_EQ(fb->released, 1);
    }
}

}  // namespace

}  // namespace DirectSoundTest
