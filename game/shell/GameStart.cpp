#include "game/shell/GameStart.h"

#include <algorithm>

#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Font.h"
#include "Source/Platform/Midi.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/System.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/data/BasicData.h"
#include "game/map/Game_Map.h"
#include "game/map/StepMath.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/DataImage.h"
#include "game/data/DatabaseFile.h"
#include "game/base/GameFiles.h"
#include "game/data/GameDataList.h"
#include "game/data/Tileset.h"
#include "game/interpreter/Download.h"
#include "game/shell/DebugWindow.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/save/SaveManager.h"
#include "game/interpreter/SystemValues.h"
#include "game/interpreter/ZipExtract.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"
#include "game/shell/ArchiveKeySettings.h"
#include "game/base/GameIni.h"
#include "game/shell/GameIniWriter.h"
#include "game/shell/GameScene.h"
#include "game/shell/Input.h"
#include "game/shell/Language.h"
#include "game/shell/LoadingScreen.h"
#include "game/shell/SystemKeys.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

constexpr size_t MaxTokens = 50;
constexpr size_t MaxTokenLength = 255;
constexpr size_t ExaminedTokens = 40;
// Archives at least this large are read on demand, never preloaded.
constexpr int64_t PreloadSizeLimit = 134217728;
constexpr uint64_t PreloadBudgetLimit = 3145728000ull;

// The MIDI library: resolved only through the platform's module registry.
Platform::HMODULE midiLibrary = nullptr;
std::unique_ptr<char> midiPlayer;

// Whether this run has read Game.ini. A run that ended before that (a close
// while it loaded, a missing data folder) knows none of the player's
// settings: its end reads them before it writes the file back, so that it
// does not write its defaults over them. One that ended before it knew its
// folder writes nothing.
bool gameIniRead = false;
bool programFolderKnown = false;
// Whether the message language is the game's own, from its basic data;
// before that it is the system's.
bool gameLanguageKnown = false;

// Game.dat as the start-up decoded it, before the start-up's own changes;
// the first reset pass takes it so that the file is decoded once.
std::optional<BasicData> StartupBasicData;

std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

std::string WideToUtf8(const char16_t* text) {
    std::string out(VoDov::GetWideTextLength(text) * 3 + 1, '\0');
    VoDov::ConvertString(text, -1, VoDov::CharFormatUtf16Le, out.data(), out.size(), 65001);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// True when a file or folder of that name exists.
bool PathExists(const std::string& path) {
    std::u16string wide = Wide(path);
    Platform::WIN32_FIND_DATAW data{};
    Platform::HANDLE search = Platform::FindFirstFileW(wide.c_str(), &data);
    if (search == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::FindClose(search);
    return true;
}

void ShowBox(const std::string& text, const char* caption, Platform::UINT type = Platform::MB_OK,
             bool owned = false) {
    std::u16string wideText = Wide(text), wideCaption = Wide(caption);
    ShowPlayerBox(owned ? VoDov::GetLibraryWindowHandle() : nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

// A message of the table with its "%s" filled in, in the order given.
std::string FillMessage(const char* japanese, const std::string& first, const std::string& second = {}) {
    std::string text = GetMessageText(japanese);
    size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, first);
        at = text.find("%s", at + first.size());
        if (at != std::string::npos) text.replace(at, 2, second);
    }
    return text;
}

bool SetCurrentFolder(const std::string& folder) {
    std::u16string wide = Wide(folder);
    return Platform::SetCurrentDirectoryW(wide.c_str()) != 0;
}

// Names of the files in the current folder that match the pattern.
std::vector<std::string> ListFiles(const char16_t* pattern) {
    std::vector<std::string> names;
    Platform::WIN32_FIND_DATAW data{};
    Platform::HANDLE search = Platform::FindFirstFileW(pattern, &data);
    if (search == Platform::INVALID_HANDLE_VALUE) return names;
    do {
        if ((data.dwFileAttributes & Platform::FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.push_back(WideToUtf8(data.cFileName));
    } while (Platform::FindNextFileW(search, &data));
    Platform::FindClose(search);
    return names;
}

std::string ExeFolderUtf8() {
    char16_t path[4096];
    if (Platform::GetModuleFileNameW(nullptr, path, 4096) == 0) return "./";
    std::string folder = WideToUtf8(path);
    for (size_t i = 4; i < folder.size(); ++i)
        if (folder[i] == '\\') folder[i] = '/';
    size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
    std::u16string wide = Wide(path);
    Platform::HANDLE file = Platform::CreateFileW(wide.c_str(), Platform::GENERIC_READ, Platform::FILE_SHARE_READ,
                                                  Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::CloseHandle(file);
    return true;
}

int8_t BasicByte(size_t index, int8_t fallback) {
    return index < GameBasicData.settingBytes.size() ? GameBasicData.settingBytes[index] : fallback;
}

int16_t BasicShort(size_t index, int16_t fallback) {
    return index < GameBasicData.numberSettings.size() ? GameBasicData.numberSettings[index] : fallback;
}

// The plain-folder scan: every archive in the data folder must share one key
// scheme. The code of the last file looked at (0 without any), or ScanStopped
// when the start-up stops.
constexpr int ScanStopped = -100;
int ScanDataFolder() {
    std::string unused = ArchiveExtension;
    FindGameDataList(0, unused);
    SetCurrentFolder(DataFolderPath);
    std::u16string pattern = Wide("*" + ArchiveExtension);
    int code = 0, rememberedCode = 0;
    std::string rememberedName;
    for (const std::string& name : ListFiles(pattern.c_str())) {
        code = GetArchiveFormatVersion(DataFolderPath + name);
        if (code == 10 || code == 11) {
            if (rememberedCode != 0 && rememberedCode != code) {
                ShowBox(FillMessage("以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければ"
                                    "データを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s",
                                    rememberedName, name),
                        "Error!", Platform::MB_OK, true);
                return ScanStopped;
            }
            rememberedCode = code;
            rememberedName = name;
        } else if (code == -3) {
            ShowBox(FillMessage("以下の暗号化データは、現在の Game.exe では\r\n動作させられない未知のバージョンのため読み込めません。"
                                "\r\n起動を中断します。\r\n\r\n %s",
                                name),
                    "Error!", Platform::MB_OK, true);
            return ScanStopped;
        } else if (code == 9) {
            ShowBox(FillMessage("以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n"
                                "起動を中断します。\r\n\r\n %s",
                                name),
                    "Error!", Platform::MB_OK, true);
            return ScanStopped;
        }
    }
    SetCurrentFolder(GameFolder);
    return code;
}

// The data probe and the archive key. False when the start-up stops.
bool ProbeGameData() {
    std::string keyText = FindGameDataList(-1, ArchiveExtension);
    std::string dataFolderName = DataFolder.substr(0, DataFolder.empty() ? 0 : DataFolder.size() - 1);
    std::string archivePath = GameFolder + dataFolderName + ArchiveExtension;
    int code = GetArchiveFormatVersion(archivePath);
    switch (code) {
    case -1:
        ShowBox(FillMessage("以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", DataFolderPath),
                "Error!");
        return false;
    case -3:
        ShowBox(FillMessage("以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", archivePath), "Error!");
        return false;
    case -2:
    case 9:
        ShowBox(FillMessage("以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。"
                            "起動を中止します。\r\n\r\n %s",
                            archivePath),
                "Error!");
        return false;
    case 0:
        code = ScanDataFolder();
        if (code == ScanStopped) return false;
        break;
    default: break;
    }
    if (code == 10) keyText = ArchiveKeyCurrent;
    if (code == 11) keyText = ArchiveKeySecondScheme;
    VoDov::SetArchiveExtension(ArchiveExtension.empty() ? "" : ArchiveExtension.c_str() + 1);
    VoDov::SetArchiveKeyString(keyText.c_str());
    VoDov::SetArchivePriority(0);
    return true;
}

}  // namespace

void ApplyBasicDataToScreen(int desktopDepth) {
    int depth = desktopDepth == 16 ? 16 : 32;
    int8_t tile = BasicByte(0, 32);
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) GameTileSize = tile;
    int width = BasicShort(16, 640), height = BasicShort(17, 480);
    WindowMagnification = BasicByte(32, 1) < 1 ? 1 : BasicByte(32, 1);
    if (BasicByte(21, 0) == 1 && width == 320 && height == 240) WindowMagnification = 2;
    ScreenWidth = width * WindowMagnification;
    ScreenHeight = height * WindowMagnification;
    VoDov::SetScreenMode(ScreenWidth, ScreenHeight, depth, 60);
    VoDov::SetWindowSizeChangeMode(1, 1);
    VoDov::SetFullScreenScaleFilter(BasicByte(18, 0) == 1 ? 0 : 1, 0);
    // The rate byte is read signed; any rate above 60 still steps by 1.
    int8_t rate = BasicByte(4, 60);
    FrameStep = std::max(1, 60 / std::max<int32_t>(1, rate));
}

void LoadMidiLibrary() {
    if (midiLibrary == nullptr) {
        midiLibrary = Platform::LoadLibraryA("GuruGuruSMF4.dll");
        if (midiLibrary == nullptr) {
            // Here the MIDI library is the program's own synthesizer, which
            // is missing only when its soundfont cannot be read: the box says
            // so after its own text, and how to give one.
            const std::string soundFont = Platform::GetMidiSoundFontPath();
            const std::string howToFix =
                MessageLanguage == 0
                    ? "\r\n\r\nMIDI の音色ファイル（サウンドフォント）「" + soundFont +
                          "」を読めませんでした。\r\nDebian の timgm6mb-soundfont を入れるか、環境変数 VODOV_SOUNDFONT "
                          "に .sf2 ファイルのパスを指定してください。"
                    : "\r\n\r\nThe MIDI soundfont \"" + soundFont +
                          "\" cannot be read.\r\nInstall Debian's timgm6mb-soundfont, or set the environment variable "
                          "VODOV_SOUNDFONT to the path of a .sf2 file.";
            ShowBox(GetMessageText("実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。") +
                        howToFix,
                    GetMessageText("初期化失敗"), Platform::MB_OKCANCEL);
            MidiEnabled = 0;
            return;
        }
        auto find = [](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(Platform::GetProcAddress(midiLibrary, name));
        };
        MidiLibraryCalls& m = MidiLibrary;
        find(m.openDevice, "GGS4OpenDevice");
        find(m.play, "GGS4Play");
        find(m.stop, "GGS4Stop");
        find(m.pause, "GGS4Pause");
        find(m.restart, "GGS4Restart");
        find(m.setMasterTempo, "GGS4SetMasterTempo");
        find(m.setMasterVolume, "GGS4SetMasterVolume");
        find(m.getPlayerStatus, "GGS4GetPlayerStatus");
        find(m.addListFromMemory, "GGS4AddListFromMemory");
        find(m.deleteListItem, "GGS4DeleteListItem");
        find(m.clearList, "GGS4ClearList");
        find(m.getSmfInformation, "GGS4GetSmfInformation");
    }
    EnsureMidiPlayer();
    if (MidiLibrary.openDevice != nullptr) MidiLibrary.openDevice(BasicByte(6, 0) == 0 ? -1 : -1100, 0);
}

void ForgetMidiLibraryForTest() {
    if (midiLibrary != nullptr) Platform::FreeLibrary(midiLibrary);
    midiLibrary = nullptr;
    MidiLibrary = MidiLibraryCalls();
}

namespace {

// The fonts beside the program and in the data folder, for this process only.
// Each is opened by its name in the game folder, so that it is confined there
// like any other game file.
void AddPrivateFonts() {
    PrivateFontList.clear();
    std::u16string dataFolder = Wide(DataFolder);
    for (bool inDataFolder : {false, true}) {
        SetCurrentFolder(inDataFolder ? DataFolderPath : GameFolder);
        std::vector<std::u16string> found;
        for (const char16_t* pattern : {u"*.ttf", u"*.ttc"})
            for (const std::string& name : ListFiles(pattern)) found.push_back(Wide(name));
        SetCurrentFolder(GameFolder);
        for (const std::u16string& file : found) {
            const std::u16string name = inDataFolder ? dataFolder + file : file;
            if (Platform::AddFontResourceExW(name.c_str(), Platform::FR_PRIVATE, nullptr) != 0)
                PrivateFontList.push_back(name);
        }
    }
}

// A close request (a quit signal reaches the game as one) during the loading:
// the loading stops at its next step and the program ends in order. Before the
// window exists the request waits in the platform layer.
bool CloseRequested() {
    return VoDov::ProcessWindowMessages() != 0 || Platform::IsCloseRequestedWithoutWindow();
}

void TestPlayLog(const char* japanese) {
    if (TestPlayFlag) VoDov::WriteLogText(GetMessageText(japanese));
}

// Without a graphics processor OpenGL falls back to a software rasteriser,
// on which the Direct3D stand-ins draw a frame several times slower than the
// library's own software renderer: the player then starts on the latter, as
// it does where no device can be made (the settings stay as they are).
// VODOV_GPU=1, or Direct3D 9 chosen in Game.ini, keeps the device. Returns
// whether the probe still holds the device open, for the library's start to
// take it over; the caller ends the probe after the start.
bool ChooseSoftwareOnSoftwareRasterizer(bool software) {
    if (software || OldDirectXUse == 1 || Platform::GpuSetting() != -1) return false;
    std::string renderer;
    const Platform::GpuDeviceKind kind = Platform::ProbeGpuDevice(&renderer);
    if (kind != Platform::GpuDeviceKind::SoftwareRasterizer) return kind == Platform::GpuDeviceKind::Hardware;
    Platform::EndGpuDeviceProbe();
    VoDov::SetUseHardwareRendering(0);
    const std::string line = "The only OpenGL device is a software rasteriser (" + renderer +
                             "): drawing in software (VODOV_GPU=1 draws through it)\n";
    VoDov::WriteLogText(line.c_str());
    return false;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < commandLine.size() && tokens.size() < MaxTokens) {
        while (i < commandLine.size() && std::strchr(" \t\r\n", commandLine[i]) != nullptr) ++i;
        if (i >= commandLine.size()) break;
        size_t start = i;
        while (i < commandLine.size() && std::strchr(" \t\r\n", commandLine[i]) == nullptr) ++i;
        tokens.push_back(commandLine.substr(start, std::min(i - start, MaxTokenLength)));
    }
    return tokens;
}

CommandLineOptions ParseCommandLine(const std::string& commandLine) {
    CommandLineOptions options;
    std::vector<std::string> tokens = SplitCommandLine(commandLine);
    for (size_t i = 0; i < tokens.size() && i < ExaminedTokens; ++i) {
        if (tokens[i].empty()) break;
        if (tokens[i] == "Test_Of_Main") options.testPlay = true;
        if (tokens[i] == "Use_Debug_Window") options.debugWindow = true;
        if (tokens[i] == "-f") {
            options.dataFolder = (i + 1 < tokens.size() ? tokens[i + 1] : std::string()) + "/";
            ++i;
        }
    }
    return options;
}

void OpenRequestedDebugWindow(const CommandLineOptions& options) {
    // A full screen has no room beside it for a second window.
    if (options.debugWindow && WindowModeFlag != 0) CreateDebugWindow();
}

void ApplyBasicDataToLibrary() {
    VoDov::SetGraphicsFlagA(0);
    // Games of editor version 210 and older were balanced on the flatter
    // volume curve: a partial level is far louder on it.
    VoDov::SetSoundVolumeCurve(static_cast<uint16_t>(BasicShort(15, 10000)) <= 210 ? 1 : 0);
    VoDov::SetRunWhileInactive(1);
}

int GetArchiveFormatVersion(const std::string& path) {
    std::u16string wide = Wide(path);
    Platform::HANDLE file = Platform::CreateFileW(wide.c_str(), Platform::GENERIC_READ, Platform::FILE_SHARE_READ,
                                                  Platform::OPEN_EXISTING, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) {
        size_t dot = path.rfind('.');
        std::string folder = dot == std::string::npos ? path : path.substr(0, dot);
        return PathExists(folder) ? 0 : -1;
    }
    uint8_t header[64];
    Platform::DWORD got = 0;
    if (!Platform::ReadFile(file, header, sizeof header, &got)) got = 0;
    Platform::CloseHandle(file);
    if (got < sizeof header) return -2;
    if ((header[0] | header[1] << 8) != 0x5844) return -2;
    if ((header[2] | header[3] << 8) != 8) return 9;
    int scheme = header[46] | header[47] << 8;
    if (scheme == 0) return 10;
    if (scheme == 300) return 11;
    return -3;
}

void EnsureMidiPlayer() {
    if (!midiPlayer) midiPlayer = std::make_unique<char>(0);
}

bool ArchiveFitsPreload(int64_t size, uint64_t budget) {
    // Read as 32 bits, a 2 to 4 GiB archive would look negative and pass.
    return size > 0 && static_cast<uint64_t>(size) < budget && size < PreloadSizeLimit;
}

void PreloadArchives() {
    PreloadedArchiveList.clear();
    uint64_t budget = 0;
    Platform::MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (Platform::GlobalMemoryStatusEx(&status)) budget = static_cast<uint64_t>(status.ullAvailPhys * 0.6);
    if (budget > PreloadBudgetLimit) budget = PreloadBudgetLimit;

    auto fits = [&](const std::string& path, int64_t& size) {
        size = VoDov::GetFileSizeByName(path.c_str());
        return ArchiveFitsPreload(size, budget);
    };
    std::string single = DataFolder;
    for (size_t at = single.find('/'); at != std::string::npos; at = single.find('/', at + 5))
        single.replace(at, 1, ".yelt");
    std::string singlePath = GameFolder + single;
    int64_t size = 0;
    if (FileExists(singlePath)) {
        if (fits(singlePath, size) && VoDov::PreloadArchive(singlePath.c_str(), 0) >= 0)
            PreloadedArchiveList.push_back(singlePath);
    } else {
        SetCurrentFolder(DataFolderPath);
        for (const std::string& name : ListFiles(u"*.yelt")) {
            std::string path = DataFolderPath + name;
            if (!fits(path, size)) continue;
            budget -= static_cast<uint64_t>(size);
            if (VoDov::PreloadArchive(path.c_str(), 0) >= 0) PreloadedArchiveList.push_back(path);
            if (CloseRequested()) break;
        }
        SetCurrentFolder(GameFolder);
    }
    for (size_t i = 0; i < PreloadedArchiveList.size();) {
        if (VoDov::IsArchiveIdle(PreloadedArchiveList[i].c_str()) == 0) {
            VoDov::ReleaseArchiveByPath(PreloadedArchiveList[i].c_str());
            PreloadedArchiveList.erase(PreloadedArchiveList.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void StoreStartupMonitor(int displayNumber) {
    // The monitor under the mouse cursor, or the one Game.ini names when it
    // exists: a window placed against a monitor never left as zeros would
    // end up off every screen.
    Platform::DisplayInfo info;
    if (displayNumber > 0 && Platform::GetDisplayInfo(displayNumber - 1, &info)) {
        MonitorRect = info.Bounds;
        return;
    }
    Platform::POINT cursor{0, 0};
    Platform::GetCursorPos(&cursor);
    if (Platform::GetDisplayInfo(Platform::GetDisplayIndexOfPoint(cursor.x, cursor.y), &info)) MonitorRect = info.Bounds;
}

void ReportLibraryStartFailure() {
    // Only a second running copy is worth the advice about ending it; the
    // advice would send the player after a copy that does not exist. Without
    // a window nothing else can show the reason, so it gets its own box. Any
    // other cause gets the box's first line with the library's own reason:
    // outside test play the log is off, and the box is the only place it
    // reaches the player.
    const std::string startFailed = GetMessageText(
        "起動に失敗しました。\r\nすでにGame.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを"
        "確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
    int32_t code = 0;
    std::u16string reason = VoDov::GetLastErrorText(&code);
    if (code == kWindowCreationErrorCode) {
        // The table carries no row for it: the box says it in each language.
        const std::u16string why = (MessageLanguage == 0 ? u"ウインドウの作成に失敗しました: " : u"The window cannot be made: ") +
                                   Platform::LastWindowCreationError();
        Platform::MessageBoxW(nullptr, why.c_str(), Wide(GetMessageText("エラー")).c_str(), Platform::MB_OK);
        return;
    }
    if (code == kSecondCopyErrorCode) {
        ShowBox(startFailed, GetMessageText("エラー"));
        return;
    }
    std::string firstLine = startFailed;
    firstLine.resize(std::min(firstLine.size(), firstLine.find("\r\n")));
    // The library's lines end in a line feed of their own.
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
    std::u16string text = Wide(firstLine);
    if (!reason.empty()) text += u"\r\n\r\n" + reason;
    Platform::MessageBoxW(nullptr, text.c_str(), Wide(GetMessageText("エラー")).c_str(), Platform::MB_OK);
}

int StartGame(const std::string& commandLine) {
    CommandLineText = commandLine;
    CommandLineOptions options = ParseCommandLine(commandLine);
    TestPlayFlag = options.testPlay;
    DataFolder = options.dataFolder;

    VoDov::SetLogEnabled(TestPlayFlag ? 1 : 0);
    VoDov::SelectCharCodeFormat(65001);

    MessageLanguage = 1;
    char language[64] = {};
    if (Platform::GetLocaleInfoA(Platform::LOCALE_SYSTEM_DEFAULT, Platform::LOCALE_SENGLANGUAGE, language,
                                 sizeof language) > 0 &&
        std::strcmp(language, "Japanese") == 0)
        MessageLanguage = 0;

    VoDov::EnumerateDisplays();
    const Platform::DisplayInfo* primary = VoDov::GetDisplayRecord(0);
    int desktopDepth = primary != nullptr ? primary->BitsPerPixel : 32;
    // A close asked for while the program loaded and the displays were
    // looked at ends the start here, before anything is read or written.
    if (CloseRequested()) return 0;

    TestPlayLog("Main 初期化開始\n");
    VoDov::SetJoypadOption(1);
    VoDov::SetWindowIconResource(100);
    VoDov::SetUseHardwareRendering(1);

    GameFolder = ExeFolderUtf8();
    ProgramFolder = GameFolder;
    programFolderKnown = true;
    // The data readers name files relative to the game folder, wherever the
    // program was started from.
    SetCurrentFolder(GameFolder);
    // Files named by game data and events stay beneath the game folder.
    SetGameFolderRoot(GameFolder);
    DataFolderPath = GameFolder + DataFolder;
    if (TestPlayFlag && FileExists(GameFolder + "Game_PosErrorStop.txt")) PositionErrorStopOption |= 1;

    VoDov::SetArchiveUse(1);
    // An update a kill left half done is made whole before anything is read;
    // the folders it sets aside are told once this run's error log is begun.
    std::vector<SetAsideUnpack> setAsideUnpacks;
    FinishInterruptedUnpacks(GameFolder, &setAsideUnpacks);
    PrepareNetDownloadFolder();
    if (!ProbeGameData()) return -1;

    // The first reset pass takes this decode in place of reading the file again.
    StartupBasicData.reset();
    // A start that ends before that pass (a failed library start, a close
    // during the loading) leaves no decode for a later one.
    struct DropStartupDecode {
        ~DropStartupDecode() { StartupBasicData.reset(); }
    } dropStartupDecode;
    // A large Game.dat is read in pieces; a quit between them ends the read.
    DataReadStopHook = CloseRequested;
    const bool basicDataRead = LoadBasicData(GameFolder + DataFolder + "BasicData/Game.dat", true);
    DataReadStopHook = nullptr;
    if (basicDataRead) StartupBasicData = GameBasicData;
    gameLanguageKnown = basicDataRead;
    if (CloseRequested()) return 0;
    ApplyBasicDataToLibrary();
    MidiEnabled = 1;
    for (size_t index : {size_t{15}, size_t{16}})
        if (index < GameBasicData.settingBytes.size() && GameBasicData.settingBytes[index] < 4)
            GameBasicData.settingBytes[index] = 4;
    TestPlayLog("ゲーム基本情報ファイル読み込み完了\n");

    ApplyBasicDataToScreen(desktopDepth);

    int start = 0, frameSkip = 0;
    ReadGameIni(&start, &SoftModeFlag, &WindowModeFlag, &SoundPermission, &frameSkip);
    gameIniRead = true;
    // Clamped here too: a close during the loading writes it back before the
    // reset pass would clamp it.
    FrameSkipSetting = std::clamp(frameSkip, 0, 2);
    if (desktopDepth == 24 && WindowModeFlag == 1) {
        WindowModeFlag = 0;
        ShowBox(GetMessageText("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。"),
                GetMessageText("画面モード調整"));
    }

    VoDov::GetDisplayModeCount();
    VoDov::SelectDisplayIndex(DisplayNumber > 0 ? DisplayNumber - 1 : -1);
    StoreStartupMonitor(DisplayNumber);
    VoDov::ChangeWindowMode(WindowModeFlag == 1 ? 1 : 0);
    if (OldDirectXUse == 1) VoDov::SelectGraphicsBackend(1);

    bool software = SoftModeFlag == 1;
    if (start == 1) {
        WindowModeFlag = 1;
        VoDov::ChangeWindowMode(1);
        ShowBox(GetMessageText("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかを"
                               "お試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。"
                               "\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。"),
                GetMessageText("起動中です、初期化処理を行っています"));
        software = true;
    }
    WriteGameIni(1, 0);
    if (software) {
        SoftModeFlag = 1;
        VoDov::SetUseHardwareRendering(0);
        VoDov::AllowDirect3D11(0);
        VoDov::AllowPaletteGraphs(0);
    }
    const bool gpuProbeHeld = ChooseSoftwareOnSoftwareRasterizer(software);

    VoDov::SetWindowStyleKind(7);
    UpdateStartupTitle(-1);
    VoDov::SetWindowScaleRate(1.0, -1.0);

    if (VoDov::StartLibrary() == -1) {
        // A close asked for during the library's start ends it at its next
        // step: no start failed, and the program ends as a close ends it.
        int32_t code = 0;
        VoDov::GetLastErrorText(&code);
        if (code == kStartClosedErrorCode) return 0;
        ReportLibraryStartFailure();
        WriteGameIni(0, 0);
        return -1;
    }

    if (gpuProbeHeld) Platform::EndGpuDeviceProbe();

    UpdateStartupTitle(0);
    DrawLoadingScreen(-1000);
    // Each step draws the whole screen, which takes long on a very large
    // one: a close request is taken between them.
    for (int step = -100; step <= 0; step += 10) {
        if (CloseRequested()) return 0;
        DrawLoadingScreen(step);
        VoDov::WaitMilliseconds(16);
    }

    AddPrivateFonts();
    PreloadArchives();
    if (CloseRequested()) return 0;

    DrawLoadingScreen(7);
    // Notes maximise and restore for the system keys and values; never
    // handles the message itself.
    VoDov::SetUserWindowProcHook([](VoDov::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
        return WindowStateHook(window, message, wParam, lParam);
    });
    // An image without an alpha channel is drawn whole, black included;
    // transparency comes only from an image's own alpha.
    VoDov::SetGraphicsFlagC(0);
    DeleteGameFile("Game_ErrorLog.txt");
    for (const SetAsideUnpack& folder : setAsideUnpacks) NoteSetAsideUnpack(folder);
    VoDov::SetHookMessageHandled(0);
    UpdateStartupTitle(1);
    OpenRequestedDebugWindow(options);

    if (BasicByte(3, 1) == 1) LoadMidiLibrary();
    WriteGameIni(0, 0);
    StartupClipboardText = WideToUtf8(PasteTextFromClipboard());
    ResetSystemStrings();

    DrawLoadingScreen(12);
    if (CloseRequested()) return 0;
    LoadAllDatabases(false);
    if (CloseRequested()) return 0;
    BuildDatabaseNameIndex();
    CreateGameScene();
    VoDov::SetGraphicsRestoreCallback(RestoreGameGraphics);
    DrawLoadingScreen(17);
    TestPlayLog("タイトル処理開始\n");

    RunResetAndSceneLoop(true);
    return 0;
}

void RunResetAndSceneLoop(bool firstPass) {
    bool firstDatabaseLoad = firstPass;
    // Ends the loop when a close request came during the loading.
    auto closed = [] {
        if (!CloseRequested()) return false;
        DrawLoadingScreen(-999);
        DestroyGameScene();
        return true;
    };
    for (;;) {
        DrawLoadingScreen(-999);
        VoDov::DeleteAllGraphs();
        VoDov::DeleteAllSoftImages();
        // A mask the last game left on must not cover the new one.
        ClearMaskScreen();
        DrawLoadingScreen(-1000);
        if (!firstPass) {
            for (int step : {-100, -67, -34, -1}) {
                if (closed()) return;
                DrawLoadingScreen(step);
                VoDov::WaitMilliseconds(16);
            }
        }
        DrawLoadingScreen(20);
        firstPass = false;

        if (StartupBasicData) {
            GameBasicData = std::move(*StartupBasicData);
            StartupBasicData.reset();
        } else if (!LoadBasicData(GameFolder + DataFolder + "BasicData/Game.dat", false)) {
            LoadBasicData(GameFolder + "Game.dat", true);
        }
        if (closed()) return;
        // The loading screen from here on is drawn as the game draws its
        // frames: smoothed when the game scales smoothly.
        VoDov::SetDrawSamplingMode(UsualSamplingMode());
        DrawLoadingScreen(30);
        VoDov::SetRunWhileInactive(BasicByte(19, 0));
        // The pointer shown or hidden again as the game last set it (system
        // value 74): a change of window mode since may have left it out of step.
        VoDov::SetMouseCursorVisible(VoDov::GetMouseCursorVisible());

        ResizeCommonEventList(1);
        DrawLoadingScreen(33);
        // Without its common events no game can run: the box has said why.
        if (!LoadCommonEvents("BasicData/CommonEvent.dat")) ShutDownGame();
        if (closed()) return;
        DrawLoadingScreen(37);
        DrawLoadingScreen(40);
        UpdateStartupTitle(2);
        // The last game's music must not play on over the loading (the
        // screen state still names what plays).
        StopGameSound();
        DrawLoadingScreen(45);
        ReplaceGameSoundManager();
        DrawLoadingScreen(50);

        StartReplayPass();
        // Outside test play the start-up has just read the databases.
        if (!firstDatabaseLoad || TestPlayFlag) LoadAllDatabases(false);
        firstDatabaseLoad = false;
        if (closed()) return;
        DrawLoadingScreen(55);
        SelectFonts();
        DrawLoadingScreen(63);
        LoadIconList();
        DrawLoadingScreen(67);
        GameSystemState = SystemState{};
        SetByNameSlotStarts();
        DrawLoadingScreen(71);
        VariableDatabase.Clear();
        LoadDatabaseFiles(VariableDatabase, "BasicData/CDataBase");
        if (closed()) return;
        GameScreenState = ScreenState();
        GameScreenState.slotFourFace = GameTextResources.defaultFace;
        // A fresh player (its settings come from this pass's basic data)
        // with the graphic the basic data names.
        GamePlayer = Game_Player();
        GamePlayer.SetGraphic(GameBasicData.texts.size() > 7 ? GameBasicData.texts[7] : std::string());
        // A fresh map: no zoom, shake or parallel common event of the last
        // game lives on; the first frame's transfer sets it up.
        CurrentMap = Game_Map();
        GameSystemState.oldDataFlag = static_cast<uint16_t>(BasicShort(15, 0)) <= 202;
        ClearGraphicCache();
        // No picture of the last pass survives, nor its cached images.
        GamePictures.Clear(true);
        GameMessageWindow.Reset();
        GameChoiceWindow.Reset();
        GameMessageWindow.LoadPauseSign();
        GameChoiceWindow.LoadWindowSkin();
        // A new game starts with every input allowed and nothing forced. What
        // the input pass remembers of the last frame stays: a key still held
        // from the last game (F12 among them) is no new press.
        ResetGameGlobals();
        GameSaveManager = SaveManager();
        GameVariables = std::make_unique<Game_Variables>(&GameScreenState);
        GameLoadedFlag = false;
        DrawLoadingScreen(77);
        for (int32_t index = 1; index <= 4; ++index) GameVariables->SetSystemValue(index, -1);
        VoDov::SetDrawTargetScreen(-2);

        FrameSkipSetting = FrameSkipSetting < 0 ? 0 : FrameSkipSetting > 2 ? 2 : FrameSkipSetting;
        FrameSkipDrawFactor = FrameSkipSetting == 0 ? 1.0 : FrameSkipSetting == 1 ? 0.5 : 0.25;
        DrawLoadingScreen(80);

        GameSystemState.sceneState = 1;
        // The first frame transfers to the start position (half tiles); a
        // system database without its start entry (a start-up cut short)
        // keeps the map's origin.
        CurrentMap.mapId = -1;
        const auto& types = SystemDatabase.types;
        if (types.size() > 7 && !types[7].entries.empty() && types[7].itemKinds.size() >= 3) {
            GameSystemState.transferMapId = GetDatabaseNumber(SystemDatabase, 7, 0, 0);
            GameSystemState.transferX = map_math::Narrow(int64_t{2} * GetDatabaseNumber(SystemDatabase, 7, 0, 1));
            GameSystemState.transferY = map_math::Narrow(int64_t{2} * GetDatabaseNumber(SystemDatabase, 7, 0, 2));
        }
        // The fresh system state holds no work images: without them a
        // transition would have no old screen to show.
        GameSystemState.RemakeTransitionScreens();
        LoadTilesets(TilesetList);
        // The map sets itself up from its own copy of the list.
        CurrentMap.tilesets = TilesetList;
        if (closed()) return;
        DrawLoadingScreen(85);
        if (TestPlayFlag) BuildDatabaseNameIndex();
        // The first frame replaces the loading text of the caption: the
        // information line in test play, else the plain title.
        WindowTitleMode = TestPlayFlag ? 1 : -10;
        UpdateStartupTitle(3);
        DrawLoadingScreen(90);
        GameVariables->PrepareCommonEventCache();
        if (closed()) return;
        DrawLoadingScreen(100);
        UpdateStartupTitle(4);
        GameScreenState.systemInterpreter.Clear(true);
        for (int step : {100, 130, 160, 190}) {
            DrawLoadingScreen(step);
            VoDov::WaitMilliseconds(16);
        }
        DrawLoadingScreen(-999);

        GameScene* scene = CurrentGameScene != nullptr ? CurrentGameScene : CreateGameScene();
        for (;;) {
            if (VoDov::ProcessWindowMessages() != 0) {
                DestroyGameScene();
                return;
            }
            int state = GameSystemState.sceneState;
            if (state == 0 || state == 1) scene->sceneTable[state](*scene);
            if (GameSystemState.sceneState == 0) break;
            if (GameSystemState.sceneState == -1) {
                DestroyGameScene();
                return;
            }
        }
    }
}

void ShutDownGame(int exitCode) {
    AbortDownload();
    DestroyDebugWindow();
    for (const std::string& path : PreloadedArchiveList) VoDov::ReleaseArchiveByPath(path.c_str());
    PreloadedArchiveList.clear();
    if (MidiLibrary.stop != nullptr) MidiLibrary.stop(0);
    GameSoundManager.StopSE(0);
    GameSoundManager.FreeIdleSounds(true);
    VoDov::DeleteMaskLayer();
    VoDov::DeleteAllGraphs();
    VoDov::DeleteAllSoftImages();
    VoDov::ShutDownLibrary();
    if (MidiEnabled == 1) {
        EnsureMidiPlayer();
        if (MidiLibrary.clearList != nullptr) MidiLibrary.clearList();
    }
    if (!gameIniRead && programFolderKnown) {
        int start = 0, frameSkip = 0;
        ReadGameIni(&start, &SoftModeFlag, &WindowModeFlag, &SoundPermission, &frameSkip);
        FrameSkipSetting = std::clamp(frameSkip, 0, 2);
        gameIniRead = true;
        // A run that ended before it read the game's data knows only the
        // system's language: the file keeps the language a run of the game
        // last wrote it in.
        if (!gameLanguageKnown) {
            const int language = GameIniCommentLanguage();
            if (language >= 0) MessageLanguage = language;
        }
    }
    if (gameIniRead) WriteGameIni(0, FrameSkipSetting);
    Platform::Sleep(100);
    RemovePrivateFonts();
    std::exit(exitCode);
}

void RemovePrivateFonts() {
    SetCurrentFolder(GameFolder);
    for (const std::u16string& font : PrivateFontList)
        Platform::RemoveFontResourceExW(font.c_str(), Platform::FR_PRIVATE, nullptr);
    PrivateFontList.clear();
}
