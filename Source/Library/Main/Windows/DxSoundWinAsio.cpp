/*
 * Brings up a low-latency sound output: it collects installed drivers from the registry, loads the
 * first one, and writes that driver's sample type and rate into the shared SoundOutput state. The
 * mixer's format, the work buffer and the channel pointers are all in place before the driver
 * starts, because from then on the driver calls back for each half-buffer and the callback mixes
 * straight into its memory. A second callback keeps the recorded rate in step with the device. A
 * failed step releases the driver and returns -1. Shutdown stops the driver before the pointers
 * are cleared.
 */
#include "Source/Library/Main/Windows/DxSoundWinAsio.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/File.h"

namespace VoDov {

// Zero at program start, so without settings StartAsio uses the driver's preferred buffer size and
// 44100 Hz.
AsioRequest AsioRequested;

namespace {

// Types 0 to 11 and 33 are big-endian; the mixer writes little-endian
// samples of 16, 24 or 32 valid bits only.
const AsioSampleType kTypes[] = {
    {0, "ASIOSTInt16MSB", 16, 16, false, true},     {1, "ASIOSTInt24MSB", 24, 24, false, true},
    {2, "ASIOSTInt32MSB", 32, 32, false, true},     {3, "ASIOSTFloat32MSB", 32, 32, true, true},
    {4, "ASIOSTFloat64MSB", 64, 64, true, true},    {8, "ASIOSTInt32MSB16", 32, 16, false, true},
    {9, "ASIOSTInt32MSB18", 32, 18, false, true},   {10, "ASIOSTInt32MSB20", 32, 20, false, true},
    {11, "ASIOSTInt32MSB24", 32, 24, false, true},  {16, "ASIOSTInt16LSB", 16, 16, false, false},
    {17, "ASIOSTInt24LSB", 24, 24, false, false},   {18, "ASIOSTInt32LSB", 32, 32, false, false},
    {19, "ASIOSTFloat32LSB", 32, 32, true, false},  {20, "ASIOSTFloat64LSB", 64, 64, true, false},
    {24, "ASIOSTInt32LSB16", 32, 16, false, false}, {25, "ASIOSTInt32LSB18", 32, 18, false, false},
    {26, "ASIOSTInt32LSB20", 32, 20, false, false}, {27, "ASIOSTInt32LSB24", 32, 24, false, false},
    {32, "ASIOSTDSDInt8LSB1", 8, 8, false, false},  {33, "ASIOSTDSDInt8MSB1", 8, 8, false, true},
    {40, "ASIOSTDSDInt8NER8", 8, 8, false, false},
};

}  // namespace

// Searches the table rather than indexing it, because the type numbers have gaps (4 is followed by
// 8). An unlisted number gives null, which StartAsio treats as a failed start.
const AsioSampleType* FindAsioSampleType(int type) {
    for (const AsioSampleType& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

namespace {

void* const HKEY_LOCAL_MACHINE = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000002u));
void* const HKEY_CLASSES_ROOT = reinterpret_cast<void*>(static_cast<uintptr_t>(0x80000000u));
constexpr Platform::DWORD KEY_READ = 0x20019;
constexpr int kMaxDrivers = 32;

struct AsioDriverEntry {
    Platform::CLSID classId;
    char16_t name[256];
};

// Kept for the life of the program: the listing fills the drivers, and StartAsio fills the sizes
// and the channel buffers. Only the first count entries of drivers are valid.
struct AsioState {
    AsioDriverEntry drivers[kMaxDrivers];
    int count;
    int selected;
    long minimumSize, maximumSize, preferredSize, granularity;
    AsioBufferInfo buffers[2];
    int32_t bigEndian;
};
AsioState Asio;

// Answers 0 to every driver query, which in ASIO means "not supported". That is also the answer
// about time info, so the null fourth callback below is not asked for.
long AnswerNothing(long, long, void*, double*) { return 0; }
// Static because the driver receives a pointer to this table and calls through it while it runs,
// long after StartAsio has returned.
AsioCallbacks Callbacks = {AsioBufferSwitch, AsioSampleRateChanged, AnswerNothing, nullptr};

// A string value of an open key (empty when missing).
std::u16string ReadString(void* key, const char16_t* name) {
    char16_t text[512] = {};
    // One character is held back for the terminator: 1024 bytes of text give a limit of 1022. A
    // longer value makes the query fail and so reads as empty.
    Platform::DWORD type = 0, size = sizeof text - sizeof(char16_t);
    if (WinAPI.RegQueryValueExWFunc(key, name, nullptr, &type, reinterpret_cast<Platform::BYTE*>(text), &size) != 0)
        return std::u16string();
    // Registry strings need not be stored with a terminator, so one is set after the bytes
    // returned: 10 bytes put it at index 5.
    text[std::min<size_t>(size / sizeof(char16_t), 511)] = 0;
    return std::u16string(text);
}

bool IsPlainFile(const std::u16string& path) {
    Platform::WIN32_FIND_DATAW found{};
    Platform::HANDLE search = Platform::FindFirstFileW(path.c_str(), &found);
    if (search == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::FindClose(search);
    // 0x10 is the directory attribute; a directory of that name does not count as a server file.
    return (found.dwFileAttributes & 0x10) == 0;
}

// Folds only A to Z, which is enough for class ids, whose letters are hexadecimal digits.
bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The drivers listed under "software\\asio", each with a class id whose
// in-process server file exists.
void ListDrivers() {
    // Starts the list afresh, so a repeated start does not add the same drivers twice.
    Asio.count = 0;
    LogWideText(u"ASIOドライバの列挙を開始します");
    void* root = nullptr;
    if (WinAPI.RegOpenKeyExWFunc(HKEY_LOCAL_MACHINE, u"software\\asio", 0, KEY_READ, &root) != 0) return;
    LogWideText(u"ASIOドライバのレジストリ階層を取得しました");
    // The limit counts accepted drivers, not registry keys, so a rejected key uses up no slot. The
    // loop also ends when the enumeration has no more keys.
    for (Platform::DWORD index = 0; Asio.count < kMaxDrivers; ++index) {
        char16_t keyName[256] = {};
        if (WinAPI.RegEnumKeyWFunc(root, index, keyName, 256) != 0) break;
        const int n = static_cast<int>(index);
        LogFormatWide(u"ASIOドライバNo.%d のドライバキー名は %s です", n, keyName);
        void* driverKey = nullptr;
        if (WinAPI.RegOpenKeyExWFunc(root, keyName, 0, KEY_READ, &driverKey) != 0) break;
        LogFormatWide(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", n);
        const std::u16string classText = ReadString(driverKey, u"clsid");
        LogFormatWide(u"ASIOドライバNo.%d のCLSIDは %s です", n, classText.c_str());
        void* classes = nullptr;
        bool ended = WinAPI.RegOpenKeyExWFunc(HKEY_CLASSES_ROOT, u"clsid", 0, KEY_READ, &classes) != 0;
        void* classKey = nullptr;
        // Looks for the class id by walking the keys, since the driver's text may differ from the
        // key name in case. classKey stays null when nothing matches, and the test below relies on
        // that.
        for (Platform::DWORD j = 0; !ended; ++j) {
            char16_t name[256] = {};
            if (WinAPI.RegEnumKeyWFunc(classes, j, name, 256) != 0) break;
            if (!SameTextIgnoringCase(name, classText)) continue;
            LogFormatWide(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", n);
            if (WinAPI.RegOpenKeyExWFunc(classes, name, 0, KEY_READ, &classKey) != 0) break;
            LogFormatWide(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", n);
            break;
        }
        void* server = nullptr;
        if (classKey != nullptr && WinAPI.RegOpenKeyExWFunc(classKey, u"InprocServer32", 0, KEY_READ, &server) == 0) {
            LogFormatWide(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", n);
            const std::u16string path = ReadString(server, u"");
            LogFormatWide(u"ASIOドライバNo.%d のドライバのパスは %s です", n, path.c_str());
            if (!IsPlainFile(path)) {
                LogFormatWide(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", n);
            } else {
                LogFormatWide(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", n);
                // The entry is filled in place but belongs to the list only once count is raised.
                // If the class id text can't be converted, the next driver reuses the slot.
                AsioDriverEntry& e = Asio.drivers[Asio.count];
                if (WinAPI.CLSIDFromStringFunc(classText.c_str(), &e.classId) == Platform::S_OK) {
                    std::u16string description = ReadString(driverKey, u"description");
                    if (description.empty()) description = keyName;
                    // At most 255 characters are copied, leaving the last of the 256 for the
                    // terminator.
                    const size_t length = std::min<size_t>(description.size(), 255);
                    std::memcpy(e.name, description.data(), length * sizeof(char16_t));
                    e.name[length] = 0;
                    ++Asio.count;
                    LogFormatWide(u"ASIOドライバNo.%d のドライバをリストに追加しました", n);
                }
            }
            WinAPI.RegCloseKeyFunc(server);
        } else {
            ended = true;
        }
        // The keys are closed before ended is tested, so leaving the loop early leaves none of
        // them open.
        if (classKey != nullptr) WinAPI.RegCloseKeyFunc(classKey);
        if (classes != nullptr) WinAPI.RegCloseKeyFunc(classes);
        WinAPI.RegCloseKeyFunc(driverKey);
        if (ended) break;
    }
    WinAPI.RegCloseKeyFunc(root);
    LogWideText(u"ASIOドライバの列挙が完了しました");
}

std::u16string Widen(const char* text) {
    std::u16string out;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (; *text != 0; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    return out;
}

}  // namespace

int GetAsioDriverCount() { return Asio.count; }

// Each step needs the one before it: the driver must be initialised before it is queried, its type
// and rate known before the format is written, and its buffers made before it starts.
int StartAsio() {
    SoundOutputState& o = SoundOutput;
    LogWideText(u"ASIO の初期化を行います\n");
    o.ownMixing = 1;
    IAsioDriver* driver = nullptr;
    bool buffersMade = false;
    // Captures by reference, so it sees how far the start has come when it is called: no driver
    // means nothing to release, and buffers are disposed of only if they were made. It also takes
    // back ownMixing and useAsio, and its -1 becomes the result of StartAsio.
    auto fail = [&](const char16_t* text) {
        if (driver != nullptr) {
            if (buffersMade) driver->disposeBuffers();
            driver->Release();
        }
        o.asioDriver = nullptr;
        LogWideText(text);
        o.useAsio = 0;
        o.ownMixing = 0;
        return -1;
    };
    // The functions are reached through pointers that may be null, so all six are tested before
    // the first is called.
    EnsureWinAPITable();
    if (WinAPI.RegOpenKeyExWFunc == nullptr || WinAPI.RegEnumKeyWFunc == nullptr ||
        WinAPI.RegQueryValueExWFunc == nullptr || WinAPI.RegCloseKeyFunc == nullptr ||
        WinAPI.CLSIDFromStringFunc == nullptr || WinAPI.CoCreateInstanceFunc == nullptr)
        return fail(u"ASIO の使用に必要な API が使用できませんでした\n");
    IncreaseLogIndent();
    ListDrivers();
    DecreaseLogIndent();
    if (Asio.count == 0) return fail(u"ASIOドライバがみつかりませんでした\n");

    Asio.selected = 0;
    LogWideText(u"ASIOドライバをロードします");
    // The class id is the interface id as well. Only classes the platform
    // knows can be made: nothing is loaded from the path the registry names.
    void* made = nullptr;
    const Platform::CLSID& id = Asio.drivers[0].classId;
    if (WinAPI.CoCreateInstanceFunc(id, nullptr, 1, id, &made) != Platform::S_OK || made == nullptr)
        return fail(u"ASIOドライバのロードに失敗しました\n");
    driver = static_cast<IAsioDriver*>(made);
    LogWideText(u"ASIOドライバをロードに成功しました");
    LogWideText(u"ASIOを初期化します");
    if (driver->init(WinData.MainWindow) == 0) return fail(u"ASIOの初期化に失敗しました\n");
    LogWideText(u"ASIOを初期化に成功しました");

    LogWideText(u"ASIOのバッファサイズを取得します");
    if (driver->getBufferSize(&Asio.minimumSize, &Asio.maximumSize, &Asio.preferredSize, &Asio.granularity) != 0)
        return fail(u"ASIOの作成可能なバッファサイズの取得に失敗しました\n");
    // A negative requested size keeps the preferred one; others are held to the driver's range.
    // With a range of 64 to 2048, a request of 4096 gives 2048 and 0 gives 64.
    long used = Asio.preferredSize;
    if (AsioRequested.settingsGiven && AsioRequested.bufferSize >= 0)
        used = std::clamp<long>(AsioRequested.bufferSize, Asio.minimumSize, Asio.maximumSize);
    LogWideText(u"ASIOのバッファサイズの取得に成功しました");
    LogFormatWide(u"\t最小バッファサイズ   : %d", static_cast<int>(Asio.minimumSize));
    LogFormatWide(u"\t最大バッファサイズ   : %d", static_cast<int>(Asio.maximumSize));
    LogFormatWide(u"\t優先バッファサイズ   : %d", static_cast<int>(Asio.preferredSize));
    LogFormatWide(u"\tバッファサイズの粒度 : %d", static_cast<int>(Asio.granularity));
    LogFormatWide(u"\t使用するバッファサイズ : %d", static_cast<int>(used));

    // Asks for output channels 0 and 1, left and right; createBuffers fills in the two half-buffer
    // pointers of each.
    for (int c = 0; c < 2; ++c) Asio.buffers[c] = AsioBufferInfo{0, c, {nullptr, nullptr}};
    LogWideText(u"ASIOのチャンネル情報を取得します");
    AsioChannelInfo channel{};
    // Only output channel 0 is asked, and its sample type is used for both channels.
    channel.channel = 0;
    channel.isInput = 0;
    if (driver->getChannelInfo(&channel) != 0) return fail(u"ASIOのチャンネル情報の取得に失敗しました\n");
    LogWideText(u"ASIOのチャンネル情報の取得に成功しました");
    const AsioSampleType* type = FindAsioSampleType(static_cast<int>(channel.type));
    if (type == nullptr) return fail(u"ASIOのチャンネル情報の取得に失敗しました\n");
    LogFormatWide(u"\tフォーマットタイプ : %s", Widen(type->name).c_str());

    const int rate = AsioRequested.settingsGiven ? AsioRequested.rate : 44100;
    LogFormatWide(u"ASIOのサンプルレートを %dHz に設定します", rate);
    // A refused rate is only logged, since the rate read back next is the one the output uses.
    LogWideText(driver->setSampleRate(rate) == 0 ? u"ASIOのサンプルレートの設定に成功しました"
                                                 : u"ASIOのサンプルレートの設定に失敗しました");
    LogWideText(u"ASIOのサンプルレートを取得します");
    double actualRate = 0;
    if (driver->getSampleRate(&actualRate) != 0) return fail(u"ASIOのサンプルレートの取得に失敗しました\n");
    LogWideText(u"ASIOのサンプルレートの取得に成功しました");
    LogFormatWide(u"\tサンプルレート : %.3f", actualRate);

    auto* f = reinterpret_cast<Platform::WAVEFORMATEXTENSIBLE*>(o.outputFormat);
    std::memset(f, 0, sizeof *f);
    f->wFormatTag = Platform::WAVE_FORMAT_EXTENSIBLE;
    f->nChannels = 2;
    f->nSamplesPerSec = static_cast<Platform::DWORD>(actualRate);
    f->wBitsPerSample = static_cast<Platform::WORD>(type->containerBits);
    // Two channels of containerBits / 8 bytes each, hence the division by 4: 16 bits give 4 bytes
    // a frame, 24 give 6 and 32 give 8.
    f->nBlockAlign = static_cast<Platform::WORD>(type->containerBits / 4);
    f->nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
    // The bytes that follow the 18-byte basic header in the 40-byte extensible record.
    f->cbSize = 22;
    f->wValidBitsPerSample = static_cast<Platform::WORD>(type->validBits);
    // Front left (1) plus front right (2).
    f->dwChannelMask = 3;
    f->SubFormat = type->isFloat ? Platform::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : Platform::KSDATAFORMAT_SUBTYPE_PCM;
    o.outputRate = static_cast<int32_t>(f->nSamplesPerSec);
    o.containerBits = type->containerBits;
    o.validBits = type->validBits;
    o.outputFloat = type->isFloat ? 1 : 0;
    Asio.bigEndian = type->bigEndian ? 1 : 0;

    LogWideText(u"ASIOのバッファを作成します");
    if (driver->createBuffers(Asio.buffers, 2, used, &Callbacks) != 0) return fail(u"ASIOのバッファー作成に失敗しました\n");
    // Set only after createBuffers succeeds, so that from here on fail disposes of the buffers
    // too.
    buffersMade = true;
    LogWideText(u"ASIOのバッファの作成に成功しました");
    o.asioDriver = driver;
    o.asioBufferSize = static_cast<int32_t>(used);
    // Copied before the start because AsioBufferSwitch reads these pointers, first by channel and
    // then by half.
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 2; ++h) o.asioBuffers[c][h] = Asio.buffers[c].buffers[h];
    // Sized for one whole half-buffer and made before the start, as the driver may ask for a mix
    // as soon as it runs.
    if (SetupMixWorkBuffer(o.outputFloat, static_cast<int32_t>(used)) != 0)
        return fail(u"自前ミキシング作業用バッファの確保に失敗しました\n");

    o.outputInterface = reinterpret_cast<void*>(1);
    LogWideText(u"ASIOのサウンドの再生を開始します");
    if (driver->start() != 0) {
        o.outputInterface = nullptr;
        return fail(u"ASIOのサウンドの再生の開始に失敗しました\n");
    }
    LogWideText(u"ASIO の初期化に成功しました\n");
    return 0;
}

// The driver is stopped first, so that no callback mixes into buffers being disposed of, and
// released last. Without a driver only the fields are cleared, so a second call does no harm.
int TerminateAsio() {
    SoundOutputState& o = SoundOutput;
    if (auto* driver = static_cast<IAsioDriver*>(o.asioDriver)) {
        driver->stop();
        driver->disposeBuffers();
        driver->Release();
    }
    o.asioDriver = nullptr;
    o.asioBufferSize = 0;
    for (auto& channel : o.asioBuffers)
        for (auto& half : channel) half = nullptr;
    return 0;
}

void AsioBufferSwitch(long index, long) {
    SoundOutputState& o = SoundOutput;
    // The index picks one of two halves; any other value would read past asioBuffers.
    if (index < 0 || index > 1) return;
    void* left = o.asioBuffers[0][index];
    void* right = o.asioBuffers[1][index];
    // Each channel has its own buffer, so the third argument is the size of one sample, not of a
    // stereo frame: 32 container bits give 4 bytes.
    if (left != nullptr && right != nullptr && o.asioBufferSize > 0)
        MixPlayingSounds(left, right, o.containerBits / 8, o.asioBufferSize);
    // Reported even when nothing was mixed. StartAsio stores the driver before starting it, so the
    // first callbacks find it here.
    if (auto* driver = static_cast<IAsioDriver*>(o.asioDriver)) driver->outputReady();
}

void AsioSampleRateChanged(double rate) {
    auto* f = reinterpret_cast<Platform::WAVEFORMATEXTENSIBLE*>(SoundOutput.outputFormat);
    // The rate truncated, held in 0..the int range: a driver's rate that is
    // no number, below 0 or past every rate must not wrap the format's.
    f->nSamplesPerSec = static_cast<Platform::DWORD>(std::max(HeldTrunc(rate), 0));
    // Depends on the rate just stored; the frame size doesn't change. At 48000 Hz with 8-byte
    // frames this is 384000.
    f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
    SoundOutput.outputRate = static_cast<int32_t>(f->nSamplesPerSec);
}

}  // namespace VoDov
