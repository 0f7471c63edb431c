// The ASIO output on fakes: the start walks a fake registry to a driver of a
// test class, sets it up and starts it; a half-buffer switch mixes into both
// channels' half of that index and reports the output ready.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SoundTestUtil.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxSoundWinAsio.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Platform/AudioOut.h"
#include "LogText.h"

using namespace VoDov;

namespace {

using SoundTest::ReadLog;

// Stands in for a real driver and writes its state-changing calls to `calls` in order, so one
// comparison checks the whole sequence. The three queries (buffer size, sample rate, channel info)
// leave no entry there, and `outputReady` is only counted in `ready`.
struct FakeDriver final : IAsioDriver {
    int ready = 0;
    std::vector<std::string> calls;
    // Indexed by channel, then by half. The elements are 32 bits wide to match sample type 18,
    // which the last test expects to have a 32-bit container.
    std::vector<int32_t> halves[2][2];
    long type = 18;
    // `setSampleRate` leaves this unchanged, so the driver acts like one fixed at 48000. The start
    // asks for 44100 and has to read the rate back to end up with `outputRate` 48000.
    double rate = 48000;
    // Success is 1 here, while the other calls report success as 0.
    long init(void*) override { return calls.push_back("init"), 1; }
    long start() override { return calls.push_back("start"), 0; }
    long stop() override { return calls.push_back("stop"), 0; }
    // Four different values, so a mix-up between them shows. The start is expected to choose the
    // third one, 512.
    long getBufferSize(long* a, long* b, long* c, long* d) override {
        *a = 64, *b = 2048, *c = 512, *d = 32;
        return 0;
    }
    long getSampleRate(double* r) override { return *r = rate, 0; }
    long setSampleRate(double r) override {
        calls.push_back("rate " + std::to_string(static_cast<int>(r)));
        return 0;
    }
    long getChannelInfo(AsioChannelInfo* info) override { return info->type = type, 0; }
    // Hands out pointers into the fake's own vectors, so these must not be reallocated while the
    // buffers are in use. `halves` has room for two channels at most, so a larger `channels` would
    // run past it.
    long createBuffers(AsioBufferInfo* infos, long channels, long size, AsioCallbacks* callbacks) override {
        calls.push_back("buffers " + std::to_string(channels) + " " + std::to_string(size));
        for (int c = 0; c < channels; ++c)
            for (int h = 0; h < 2; ++h) {
                halves[c][h].assign(static_cast<size_t>(size), 0);
                infos[c].buffers[h] = halves[c][h].data();
            }
        // Kept so that the test can play the driver's part and ask for a half-buffer by hand, on
        // its own thread.
        switchCallback = callbacks->bufferSwitch;
        return 0;
    }
    long disposeBuffers() override { return calls.push_back("dispose"), 0; }
    long outputReady() override {
        ++ready;
        return 0;
    }
    unsigned long Release() override { return calls.push_back("release"), 0; }
    // Stays null until `createBuffers` runs, which lets the test tell that the start got that far.
    void (*switchCallback)(long, long) = nullptr;
};

// Fills in the output state by hand instead of starting the sound system, so the switch callback
// is tested without registry or driver loading.
TEST(Asio, ABufferSwitchFillsThatHalfOfBothChannelsAndReportsReady) {
    SoundTest::SetDefaultOutput();
    constexpr int frames = 64;
    std::vector<int16_t> halves[2][2];
    // A fill that differs from both silence and the played value, so a half that was wrongly
    // written to can be told from an untouched one.
    for (auto& channel : halves)
        for (auto& half : channel) half.assign(frames, 0x5555);
    FakeDriver driver;
    SoundOutputState& o = SoundOutput;
    o.asioDriver = &driver;
    o.asioBufferSize = frames;
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 2; ++h) o.asioBuffers[c][h] = halves[c][h].data();
    // A constant mono signal: whichever frame the mixer is at, both channels should read exactly
    // 1234. The 4000 samples are far more than the two 64-frame halves take.
    SoundTest::BufferPtr b = SoundTest::MakeBuffer(SoundTest::Samples16(std::vector<int>(4000, 1234)), 1, 16, 44100);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(SoundBufferPlay(b.get(), 1), 0);

    // Half 1 goes first, because a callback that ignored its index and used half 0 would then fail
    // both comparisons below.
    AsioBufferSwitch(1, 0);
    EXPECT_EQ(driver.ready, 1);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(halves[c][1], std::vector<int16_t>(frames, 1234)) << "channel " << c;
        EXPECT_EQ(halves[c][0], std::vector<int16_t>(frames, 0x5555)) << "channel " << c;
    }
    AsioBufferSwitch(0, 0);
    EXPECT_EQ(driver.ready, 2);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(halves[c][0], std::vector<int16_t>(frames, 1234));

    SoundBufferStop(b.get(), 0);
    // The driver and the halves are locals of this test, so the shared output state must let go of
    // their addresses before they are destroyed.
    o.asioDriver = nullptr;
    o.asioBufferSize = 0;
    for (auto& channel : o.asioBuffers)
        for (auto& half : channel) half = nullptr;
}

// A registry of keys with string values and ordered sub-keys.
struct FakeKey {
    std::map<std::u16string, std::u16string> values;
    // A vector and not a map, because enumeration goes by index and the test relies on insertion
    // order. The children are held by pointer, so the references `Add` returns stay valid when the
    // vector grows.
    std::vector<std::pair<std::u16string, std::unique_ptr<FakeKey>>> keys;
    FakeKey& Add(const std::u16string& name) {
        keys.emplace_back(name, std::make_unique<FakeKey>());
        return *keys.back().second;
    }
};
FakeKey Machine, Classes;
FakeDriver* TheDriver = nullptr;
const Platform::CLSID kDriverClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// Translates a key handle: the two predefined roots lead to the fake trees, and any other value
// must be a pointer that `FakeOpen` handed out.
FakeKey* KeyOf(void* key) {
    if (key == reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000002u))) return &Machine;
    if (key == reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000000u))) return &Classes;
    return static_cast<FakeKey*>(key);
}
// Walks one path level per round. For "SOFTWARE\ASIO" the first part ends at 8 and the next starts
// at 9; that one ends at 13, the path's length, so `start` becomes 14 and the loop ends. A missing
// level makes `k` null, which stops the walk and returns an error without touching `*result`.
Platform::LONG FakeOpen(void* key, const char16_t* sub, Platform::DWORD, Platform::DWORD, void** result) {
    FakeKey* k = KeyOf(key);
    // A path of several levels, separated by backslashes, compared without case.
    std::u16string path = sub;
    size_t start = 0;
    while (k != nullptr && start <= path.size()) {
        const size_t end = std::min(path.find(u'\\', start), path.size());
        const std::u16string part = path.substr(start, end - start);
        FakeKey* next = nullptr;
        for (auto& [name, child] : k->keys) {
            std::u16string a = name, b = part;
            for (auto& c : a) c = static_cast<char16_t>(std::tolower(c));
            for (auto& c : b) c = static_cast<char16_t>(std::tolower(c));
            if (a == b) next = child.get();
        }
        k = next;
        start = end + 1;
    }
    if (k == nullptr) return 2;
    *result = k;
    return 0;
}
// `length` counts characters and must include room for the terminator: "Fake Driver" has 11
// characters and needs 12. An index past the last sub-key gives the code that ends an enumeration.
Platform::LONG FakeEnum(void* key, Platform::DWORD index, char16_t* name, Platform::DWORD length) {
    FakeKey* k = KeyOf(key);
    if (index >= k->keys.size()) return 259;
    const std::u16string& n = k->keys[index].first;
    if (n.size() + 1 > length) return 234;
    std::copy(n.begin(), n.end(), name);
    name[n.size()] = 0;
    return 0;
}
// `*size` is the capacity in bytes on entry and the stored byte count on return, terminator
// included: "Fake ASIO" takes (9 + 1) * 2 = 20 bytes. On failure neither the data nor the size is
// written.
Platform::LONG FakeQuery(void* key, const char16_t* value, Platform::DWORD*, Platform::DWORD* type, Platform::BYTE* data,
                         Platform::DWORD* size) {
    FakeKey* k = KeyOf(key);
    auto it = k->values.find(value);
    if (it == k->values.end()) return 2;
    const size_t bytes = (it->second.size() + 1) * sizeof(char16_t);
    if (bytes > *size) return 234;
    std::memcpy(data, it->second.c_str(), bytes);
    *size = static_cast<Platform::DWORD>(bytes);
    if (type != nullptr) *type = 1;
    return 0;
}
// Handles point into the trees under `Machine` and `Classes`, which own the keys, so closing has
// nothing to free.
Platform::LONG FakeClose(void*) { return 0; }
// Knows a single class text, the one that spells out `kDriverClass`; every other text fails.
Platform::HRESULT FakeClassId(const char16_t* text, Platform::CLSID* id) {
    if (std::u16string(text) != u"{12345678-1111-2222-0102-030405060708}") return static_cast<Platform::HRESULT>(0x800401F3u);
    *id = kDriverClass;
    return 0;
}
// The driver is asked for with its class id in the place of an interface id, which is how ASIO
// drivers are created, hence the comparison with `kDriverClass`. The object stays owned by the
// test, and `TheDriver` must be set before the start.
Platform::HRESULT MakeDriver(const Platform::IID& id, void** result) {
    if (!(id == kDriverClass)) return Platform::E_NOINTERFACE;
    *result = static_cast<IAsioDriver*>(TheDriver);
    return 0;
}

// Widens one char at a time, which is right for ASCII text only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(Asio, TheStartListsTheRegistrysDriversAndStartsTheFirst) {
    // Two drivers: one whose server file is missing, one that exists.
    const std::string present = std::string(VODOV_TEST_BINARY_DIR) + "/fake_asio_driver.dll";
    // The file only has to exist. Its content does not matter, since the driver object comes from
    // the registered test class.
    std::ofstream(present) << "not a library";
    Machine = FakeKey();
    Classes = FakeKey();
    FakeKey& asio = Machine.Add(u"SOFTWARE").Add(u"ASIO");
    // Added first, so it is enumerated as No.0 and the usable driver as No.1, the numbers the log
    // lines below expect.
    FakeKey& gone = asio.Add(u"Gone Driver");
    gone.values[u"clsid"] = u"{99999999-1111-2222-0102-030405060708}";
    FakeKey& fake = asio.Add(u"Fake Driver");
    fake.values[u"clsid"] = u"{12345678-1111-2222-0102-030405060708}";
    fake.values[u"description"] = u"Fake ASIO";
    FakeKey& ids = Classes.Add(u"CLSID");
    ids.Add(u"{99999999-1111-2222-0102-030405060708}").Add(u"InprocServer32").values[u""] = u"/nonexistent/gone.dll";
    ids.Add(u"{12345678-1111-2222-0102-030405060708}").Add(u"InprocServer32").values[u""] = Wide(present);

    FakeDriver driver;
    TheDriver = &driver;
    Platform::RegisterTestClass(kDriverClass, MakeDriver);
    // The table has to be filled before it is saved and patched, so that `saved` holds the real
    // entries to put back at the end.
    EnsureWinAPITable();
    const WinAPITable saved = WinAPI;
    WinAPI.RegOpenKeyExWFunc = FakeOpen;
    WinAPI.RegEnumKeyWFunc = FakeEnum;
    WinAPI.RegQueryValueExWFunc = FakeQuery;
    WinAPI.RegCloseKeyFunc = FakeClose;
    WinAPI.CLSIDFromStringFunc = FakeClassId;

    StopSoundSystem();
    SoundOutput.useAsio = 1;
    // Remembers how long the log is now, so that only text added by this start is searched.
    const std::string before = ReadLog();
    ASSERT_EQ(StartSoundSystem(), 0);
    const std::string added = ReadLog().substr(before.size());
    EXPECT_EQ(GetAsioDriverCount(), 1) << "the driver without its file is skipped";
    const char* lines[] = {"ASIO の初期化を行います", "ASIOドライバの列挙を開始します",
                           "ASIOドライバNo.0 のドライバDllの存在が確認できませんでした",
                           "ASIOドライバNo.1 のドライバをリストに追加しました", "ASIOドライバの列挙が完了しました",
                           "ASIOドライバをロードに成功しました", "使用するバッファサイズ : 512",
                           "フォーマットタイプ : ASIOSTInt32LSB", "サンプルレート : 48000.000",
                           "ASIO の初期化に成功しました"};
    // Each search begins where the previous line was found, so the lines must appear in this
    // order, though other lines may stand between them.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = added.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << added;
        at = found;
    }
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"init", "rate 44100", "buffers 2 512", "start"}));
    EXPECT_EQ(SoundOutput.ownMixing, 1);
    EXPECT_EQ(SoundOutput.outputRate, 48000);
    EXPECT_EQ(SoundOutput.containerBits, 32);
    EXPECT_EQ(SoundOutput.validBits, 32);
    EXPECT_EQ(SoundOutput.asioBufferSize, 512);
    const auto* f = reinterpret_cast<const Platform::WAVEFORMATEXTENSIBLE*>(SoundOutput.outputFormat);
    // Two channels of 32 bits make 2 * 4 = 8 bytes a frame, and the byte rate follows from the
    // driver's 48000, not from the 44100 that was asked for.
    EXPECT_EQ(f->nBlockAlign, 8);
    EXPECT_EQ(f->nAvgBytesPerSec, 48000u * 8);
    EXPECT_EQ(f->dwChannelMask, 3u);
    EXPECT_TRUE(f->SubFormat == Platform::KSDATAFORMAT_SUBTYPE_PCM);

    // The driver's switch callback mixes into its buffers.
    ASSERT_NE(driver.switchCallback, nullptr);
    // Non-zero on purpose: the zeros expected afterwards prove that the callback wrote silence and
    // did not just leave the half alone.
    driver.halves[0][1].assign(512, 7);
    driver.switchCallback(1, 0);
    EXPECT_EQ(driver.ready, 1);
    EXPECT_EQ(driver.halves[0][1], std::vector<int32_t>(512, 0)) << "silence mixed in";

    StopSoundSystem();
    // The order matters: the driver stops before its buffers are disposed of, and is released
    // last.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"init", "rate 44100", "buffers 2 512", "start", "stop", "dispose",
                                                      "release"}));
    EXPECT_EQ(SoundOutput.asioDriver, nullptr);

    // A driver that cannot be made: the setting clears and the selection
    // moves on to the next output.
    SoundOutput.useAsio = 1;
    const std::string before2 = ReadLog();
    // Replaces the working factory with one that fails, while the registry still lists the driver.
    // The failure therefore comes at creation and not in the enumeration.
    Platform::RegisterTestClass(kDriverClass, [](const Platform::IID&, void**) { return Platform::E_FAIL; });
    ASSERT_EQ(StartSoundSystem(), 0);
    EXPECT_NE(ReadLog().substr(before2.size()).find("ASIOドライバのロードに失敗しました"), std::string::npos);
    EXPECT_EQ(SoundOutput.useAsio, 0);
    EXPECT_EQ(SoundOutput.asioDriver, nullptr);
    StopSoundSystem();

    Platform::RegisterTestClass(kDriverClass, nullptr);
    // Puts back the five replaced entries one by one, so later tests get the real registry calls
    // again.
    WinAPI.RegOpenKeyExWFunc = saved.RegOpenKeyExWFunc;
    WinAPI.RegEnumKeyWFunc = saved.RegEnumKeyWFunc;
    WinAPI.RegQueryValueExWFunc = saved.RegQueryValueExWFunc;
    WinAPI.RegCloseKeyFunc = saved.RegCloseKeyFunc;
    WinAPI.CLSIDFromStringFunc = saved.CLSIDFromStringFunc;
    std::remove(present.c_str());
    static const Platform::TestAudioDeviceConfig device;
    Platform::SetTestAudioDevice(&device);
    // Starts once more on an ordinary test device, so the tests that follow do not inherit the
    // state of the ASIO runs.
    ASSERT_EQ(StartSoundSystem(), 0);
    SoundTest::SetDefaultOutput();
}

TEST(Asio, SampleTypesCarryTheirWidthsAndByteOrder) {
    struct Case {
        int type;
        const char* name;
        int container, valid;
        bool isFloat, bigEndian;
    } cases[] = {{0, "ASIOSTInt16MSB", 16, 16, false, true},  {11, "ASIOSTInt32MSB24", 32, 24, false, true},
                 {18, "ASIOSTInt32LSB", 32, 32, false, false}, {19, "ASIOSTFloat32LSB", 32, 32, true, false},
                 {33, "ASIOSTDSDInt8MSB1", 8, 8, false, true}, {40, "ASIOSTDSDInt8NER8", 8, 8, false, false}};
    for (const Case& c : cases) {
        const AsioSampleType* t = FindAsioSampleType(c.type);
        ASSERT_NE(t, nullptr) << c.type;
        EXPECT_STREQ(t->name, c.name);
        EXPECT_EQ(t->containerBits, c.container);
        EXPECT_EQ(t->validBits, c.valid);
        EXPECT_EQ(t->isFloat, c.isFloat);
        EXPECT_EQ(t->bigEndian, c.bigEndian);
    }
    // A number between known types that has no entry gives null, so callers have to check the
    // result.
    EXPECT_EQ(FindAsioSampleType(5), nullptr);
}

}  // namespace
