// Every system value and system string an event writes or reads, through the
// real game: an event writes it, real frames pass, and what the player or
// author sees (the camera, the caption, the pixels, the language, the
// pointer, the drawn frames, the message and choice windows, the sounds)
// follows; an event reads back what the running game holds; and the same
// value written into a save slot with command 222 and read back with command
// 221 reaches only the slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Graphics2Support.h"
#include "ShellTestSupport.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Input.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/save/SaveManager.h"
#include "game/screen/KeySettings.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/shell/FrameUpdate.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"
#include "game/shell/Input.h"
#include "game/shell/MainLoop.h"
#include "game/shell/SystemKeys.h"
#include "game/texts/MessageTable.h"
#include "tools/gamegen/CommandListBuilder.h"
#include "tools/gamegen/GameGen.h"

// Named so that the unity build keeps these apart from the other tests' helpers.
namespace value_table {
namespace fs = std::filesystem;

namespace {

constexpr int32_t kValue = 9000000;   // system value 0
constexpr int32_t kString = 9900000;  // system string 0
constexpr int32_t kRead = 2000090;    // the normal variable an event reads a value into
constexpr int32_t kSlotIn = 2000091, kSlotOut = 2000092;
constexpr int32_t kReadText = 3000010;  // the string variable an event reads a text into
constexpr int32_t kSlotTextIn = 3000011, kSlotTextOut = 3000012;

using Commands = std::vector<std::vector<int32_t>>;

// Event commands as the editor stores them.
std::vector<int32_t> WriteValue(int32_t index, int32_t value) { return {121, kValue + index, value, 0, 0x0C}; }
std::vector<int32_t> WriteText(int32_t index) { return {122, kString + index, 0}; }
std::vector<int32_t> CopyValue(int32_t to, int32_t from) { return {121, to, from, 0, 0x08}; }

// Keys the player presses (keyboard scan codes) and the left mouse button.
constexpr int kKeyReturn = 0x1C, kKeyEscape = 0x01, kKeyDown = 0xD0;
constexpr uint32_t kLeftButton = 1;

// One frame of the main loop without its pacing, drawn: the last frame's
// picture flipped, the input read (with the given keys and mouse buttons
// down as well), the frame, the system keys and the frame-rate count.
void Frame(GameScene& scene, std::initializer_list<int> keys = {}, uint32_t buttons = 0) {
    if (scene.flipPending == 1) {
        VoDov::FlipScreen();
        scene.flipPending = 0;
    }
    if (keys.size() == 0 && buttons == 0) {
        UpdateInput();
    } else {
        RawInputReading reading;
        ReadRawInput(reading);
        for (int key : keys) reading.Keys[key] = 1;
        if (buttons != 0) {
            // A click inside the game screen.
            reading.MouseButtons |= buttons;
            reading.MouseX = reading.MouseY = 8;
        }
        UpdateInputFrom(reading);
    }
    scene.drawMark = 1;
    scene.drawAccumulator = 1.0f;
    UpdateAndDrawFrame(scene);
    if (GameSystemState.sceneState == -1) return;
    HandleSystemKeys();
    CountFramesPerSecond(1);
}

// An event of the given commands, run by the main interpreter in the game's
// frames until it ends, then `frames` more frames. A message, a string
// command with a literal source, a sound command and a picture command take
// `text`.
void RunEvent(GameScene& scene, const Commands& commands, int frames = 0, const std::string& text = {}) {
    CommandListBuilder list;
    for (const std::vector<int32_t>& c : commands)
        list.Add(c, c[0] == 101 || (c[0] == 122 && c[2] == 0) || c[0] == 140 || c[0] == 150
                        ? std::vector<std::string>{text}
                        : std::vector<std::string>{});
    Game_Interpreter& main = GameScreenState.systemInterpreter;
    main.ownCommands = list.Build();
    main.StartOwnList(-1, -1);
    for (int i = 0; i < 10 && main.commands != nullptr; ++i) Frame(scene);
    EXPECT_EQ(main.commands, nullptr) << "the event did not end";
    for (int i = 0; i < frames; ++i) Frame(scene);
}

// The scene of the game being played, for what the observers below play.
GameScene* PlayedScene = nullptr;

// IDs of texts: the system strings and the characters' graphic names.
bool TextId(int32_t id) {
    return (id >= kString && id <= 9999999) || (id >= 9100000 && id <= 9189999 && id % 10 == 9);
}

// What an event reads from a value or string ID, as text.
std::string ReadByEvent(GameScene& scene, int32_t id) {
    if (TextId(id)) {
        RunEvent(scene, {{122, kReadText, 1, id}});
        return GameVariables->GetStringVariable(kReadText);
    }
    RunEvent(scene, {CopyValue(kRead, id)});
    return std::to_string(GameVariables->GetVariable(kRead));
}

uint32_t Pixel(int x, int y) { return Graphics2Test::PixelAt(VoDov::SoftwareScreens.main, x, y); }

std::string Hex(uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFF);
    return text;
}

std::string TitleBar() {
    char16_t text[256] = {};
    Platform::GetWindowTextW(VoDov::WinData.MainWindow, text, 256);
    return WideToUtf8(text);
}

// A map of width x height tiles: the old tiles kept, new ground around them.
void Enlarge(MapData& map, int32_t width, int32_t height) {
    map.header.width = width;
    map.header.height = height;
    for (size_t layer = 0; layer < map.layers.size(); ++layer) {
        const int32_t fill = layer == 0 ? 1 : kEmptyTile;
        for (auto& column : map.layers[layer]) column.resize(static_cast<size_t>(height), fill);
        map.layers[layer].resize(static_cast<size_t>(width), std::vector<int32_t>(static_cast<size_t>(height), fill));
    }
}

// The game played through the reset loop on the software screen, in a game
// window of its own, on maps of 40 x 30 tiles (room for the camera to move),
// with a red picture to show as far view.
class SystemValueTable : public ShellTest::PlayedGame {
protected:
    SystemValueTable() : PlayedGame("value_table_", true) {}

    void SetUp() override {
        PlayedGame::SetUp();
        for (auto& map : game_.maps) Enlarge(map.second, 40, 30);
        std::vector<uint8_t> red;
        for (int i = 0; i < 640 * 480; ++i) red.insert(red.end(), {0xFF, 0x00, 0x00});
        game_.images.push_back({"Picture/Red.png", 640, 480, red});
        game_.images.push_back({"CharaChip/Other.png", 96, 128, std::vector<uint8_t>(red.begin(), red.begin() + 96 * 128 * 3)});
        // The window graphics in plain colours: the choice window's skin
        // blue and its cursor green, so that the cursor's blend over the
        // skin shows in its colour, and the pause sign yellow, its two
        // frames alike, so that it stands still.
        const std::pair<const char*, uint32_t> plain[] = {
            {"SystemFile/Window.png", 0x0000FF}, {"SystemFile/Cursor.png", 0x00FF00},
            {"SystemFile/Pause.png", 0xFFFF00}};
        for (gamegen::GameDescription::Image& image : game_.images)
            for (const auto& [name, colour] : plain)
                if (image.name == name)
                    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
                        for (int c = 0; c < 3; ++c) image.rgb[i + c] = (colour >> (16 - 8 * c)) & 0xFF;
        MessageLanguage = 0;
        WindowTitleMode = -10;  // as the program starts
        Platform::WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = Platform::DefWindowProcW;
        windowClass.lpszClassName = u"SystemValueTableWindow";
        Platform::RegisterClassExW(&windowClass);
        ASSERT_EQ(VoDov::InitializeSoundConverters(), 0);
        Platform::SetTestAudioDevice(&device_);
        ASSERT_EQ(VoDov::StartSoundSystem(), 0);
        window_ = Platform::CreateWindowExW(0, u"SystemValueTableWindow", u"", Platform::WS_POPUP, 0, 0, 640, 480,
                                            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        VoDov::WinData.MainWindow = window_;
        VoDov::WinData.Active = 1;
        // The pointer at the window's top left, wherever a test before this
        // one moved it.
        Platform::SetCursorPos(0, 0);
    }
    void TearDown() override {
        WindowTitleText.clear();
        WindowTitleRefresh = false;
        VoDov::WinData.MainWindow = nullptr;
        VoDov::WinData.Active = 0;
        if (window_ != nullptr) Platform::DestroyWindow(window_);
        MessageLanguage = 0;
        FrameSkipSetting = 0;
        FrameSkipDrawFactor = 1.0;
        VoDov::SetMouseCursorVisible(1);
        VoDov::DeleteAllSoundHandles();
        VoDov::StopSoundSystem();
        Platform::SetTestAudioDevice(nullptr);
        VoDov::TerminateSoundConverters();
        PlayedGame::TearDown();
    }

    // Plays one pass of the reset loop with the routine as its scene.
    void Play(std::function<void(GameScene&)> routine) {
        routine_ = std::move(routine);
        played_ = false;
        PlayPasses([](GameScene& s) {
            if (!played_) {
                PlayedScene = &s;
                routine_(s);
                PlayedScene = nullptr;
            }
            played_ = true;
            GameSystemState.sceneState = -1;
        });
        EXPECT_TRUE(played_);
    }

    static inline const Platform::TestAudioDeviceConfig device_{};
    Platform::HWND window_ = nullptr;
    static inline std::function<void(GameScene&)> routine_;
    static inline bool played_ = false;
};

// What the player or author sees of a row's effect, as text.
using Observe = std::function<std::string()>;
const Observe kCameraX = [] { return std::to_string(CurrentMap.displayX / 4); };
const Observe kCameraY = [] { return std::to_string(CurrentMap.displayY / 4); };
// The texts of the program (a message box's caption here) in the language chosen.
const Observe kLanguage = [] { return std::string(GetMessageText("確認")); };
// The drawn frames of the shell: its skip setting and draw factor.
const Observe kFrameSkip = [] {
    return std::to_string(FrameSkipSetting) + " x" + std::to_string(FrameSkipDrawFactor).substr(0, 4);
};
const Observe kPointerShown = [] { return std::to_string(VoDov::GetMouseCursorVisible()); };
const Observe kCaption = [] { return TitleBar(); };
// The top left of the screen, where the village shows its far view.
const Observe kTopLeftPixel = [] { return Hex(Pixel(16, 16)); };
// Grass of the village, below the sky.
const Observe kMapPixel = [] { return Hex(Pixel(320, 400)); };
// The height of the white text on the screen's band from 150 to 300.
const Observe kTextHeight = [] {
    int top = -1, bottom = -1;
    for (int y = 150; y < 300; ++y)
        for (int x = 0; x < 640; ++x)
            if ((Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return std::to_string(top < 0 ? 0 : bottom - top + 1);
};
// The music now playing, as the library plays it.
const Observe kMusicVolume = [] {
    return std::to_string(VoDov::GetSoundChannelVolume(0, GameSoundManager.currentBgm));
};
const Observe kMusicFrequency = [] { return std::to_string(VoDov::GetSoundFrequency(GameSoundManager.currentBgm)); };
// The sound effects playing, as the library plays them (with their volume
// when asked): the sample's decide, cancel and cursor sounds are told apart
// by their lengths, about 120, 150 and 50 ms. The game's queue of effects
// names their handles.
std::string EffectsPlaying(bool volume) {
    std::string playing;
    for (int32_t handle : GameSoundManager.seHandle) {
        if (handle <= 0 || VoDov::IsSoundPlaying(handle) != 1) continue;
        const int64_t tens = (VoDov::GetSoundLengthMs(handle) + 5) / 10;
        playing += std::string(playing.empty() ? "" : ", ") +
                   (tens == 12 ? "SE/Decide.ogg" : tens == 15 ? "SE/Cancel.ogg" : tens == 5 ? "SE/Cursor.ogg"
                                                                              : std::to_string(tens * 10) + " ms");
        if (volume) playing += " at " + std::to_string(VoDov::GetSoundChannelVolume(0, handle));
    }
    return playing.empty() ? "silence" : playing;
}

// The ambient sound now playing, and the decide sound effect played alone
// by an event.
const Observe kAmbientVolume = [] {
    return std::to_string(VoDov::GetSoundChannelVolume(0, GameSoundManager.currentBgs));
};
const Observe kEffectVolume = [] {
    RunEvent(*PlayedScene, {{140, 0xFFFF20, 0, 0, 0}, {140, 0x20, 0, 0, 0}}, 1);
    return EffectsPlaying(true);
};
// The middle of the hero's picture.
const Observe kHeroPixel = [] { return Hex(Pixel(GamePlayer.ScreenX(true), GamePlayer.ScreenY(true) - 16)); };
// The player's clipboard.
const Observe kClipboard = [] {
    std::u16string text;
    return Platform::ReadClipboardText(text, 1024) ? WideToUtf8(text) : std::string("(none)");
};
// The hero and the sign post as they stand on the map.
const Observe kPlayerTileX = [] { return std::to_string(GamePlayer.x / 2); };
const Observe kPlayerFacing = [] { return std::to_string(GamePlayer.facing); };
// The first follower's height setting, which its drawing takes as the
// number of its shadow.
const Observe kFollowerHeight = [] {
    const auto& followers = GamePlayer.followers;
    return followers.empty() || followers[0].heightByte.empty() ? std::string("(none)")
                                                                : std::to_string(followers[0].heightByte[0]);
};
const Observe kSignFacing = [] {
    const Game_Event* sign = CurrentMap.EventById(1);
    return sign != nullptr ? std::to_string(sign->facing) : std::string("(no sign)");
};

// ---- The message and choice windows as the player sees them.

// Colours named by which of their channels are at half strength or more.
enum Colour { kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kYellow, kWhite };
const char* const kColourNames[8] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"};
Colour ColourOf(uint32_t colour) {
    const int r = ((colour >> 16) & 0xFF) >= 128, g = ((colour >> 8) & 0xFF) >= 128, b = (colour & 0xFF) >= 128;
    return static_cast<Colour>(r << 2 | g << 1 | b);
}

// The smallest rectangle round some pixels of the screen.
struct Area {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x), top = std::min(top, y);
        right = std::max(right, x), bottom = std::max(bottom, y);
    }
    bool Empty() const { return right < 0; }
    std::string At() const { return Empty() ? "nothing" : std::to_string(left) + "," + std::to_string(top); }
    std::string Size() const {
        return Empty() ? "nothing" : std::to_string(right - left + 1) + "x" + std::to_string(bottom - top + 1);
    }
    std::string Span() const {
        return Empty() ? "nothing" : At() + "-" + std::to_string(right) + "," + std::to_string(bottom);
    }
};

// The windows are watched over a red picture that covers the map and is
// drawn under them (the last number below the windows' layer), so that every
// pixel that is not red is theirs.
constexpr int32_t kBackdrop = 99999;

// Runs an event of the given commands between showing and erasing the
// backdrop; WATCH plays its frames while the window is up and closes it.
void WatchEvent(const CommandListBuilder& body, const std::function<void(GameScene&)>& watch) {
    CommandListBuilder list;
    list.Add({150, 0, kBackdrop, 0, 1, 1, 1, 255, 0, 0, 100, 0}, {"Picture/Red.png"});
    for (const EventCommand& command : body.Commands()) list.AddRaw(command.args, command.indent, command.strings);
    list.Add({150, 2, kBackdrop, 0});
    Game_Interpreter& main = GameScreenState.systemInterpreter;
    main.ownCommands = list.Build();
    main.StartOwnList(-1, -1);
    GameScene& scene = *PlayedScene;
    watch(scene);
    for (int i = 0; i < 10 && main.commands != nullptr; ++i) Frame(scene);
    EXPECT_EQ(main.commands, nullptr) << "the window did not close";
}

// Visits every pixel of the screen that is not the backdrop's red.
template <typename Visit>
void ForEachPixel(Visit visit) {
    const VoDov::MEMIMG& screen = VoDov::SoftwareScreens.main;
    const bool wide = screen.Base->Format->BytesPerPixel == 4;
    for (int y = 0; y < 480; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(screen.Pixels + static_cast<size_t>(y) * screen.Base->Pitch);
        for (int x = 0; x < 640; ++x) {
            const uint32_t colour = wide ? row[x] & 0xFFFFFF : Pixel(x, y);
            if (colour != 0xFF0000) visit(x, y, ColourOf(colour));
        }
    }
}

struct MessageSeen {
    Area text;       // the text with its shadow and ruby
    Area pauseSign;  // the yellow pause sign
    int shownFrom = 0, wholeAt = 0;  // frames after the message command starts
    bool clickCloses = false;
};

// A message shown until its pause sign shows (at most 40 frames), then
// clicked and, when the click leaves it open, closed with the decide key.
MessageSeen WatchMessage(const std::string& message) {
    MessageSeen seen;
    WatchEvent(CommandListBuilder().Add({101}, {message}), [&](GameScene& scene) {
        const auto look = [&] {
            Area text, pause;
            int lit = 0;
            ForEachPixel([&](int x, int y, Colour colour) {
                if (colour == kYellow) pause.Add(x, y);
                else if (colour != kRed) text.Add(x, y), ++lit;
            });
            seen.text = text, seen.pauseSign = pause;
            return lit;
        };
        std::vector<int> lit;
        for (int frame = 0; frame < 40 && seen.pauseSign.Empty(); ++frame) {
            Frame(scene);
            lit.push_back(look());
        }
        for (size_t i = lit.size(); i-- > 0;) {
            if (lit[i] != 0) seen.shownFrom = static_cast<int>(i) + 1;
            if (lit[i] == lit.back()) seen.wholeAt = static_cast<int>(i) + 1;
        }
        const Area shown = seen.text;
        Frame(scene, {}, kLeftButton);
        seen.clickCloses = look() == 0;
        seen.text = shown;
        if (!seen.clickCloses) Frame(scene, {kKeyReturn});
    });
    return seen;
}

struct ChoiceSeen {
    Area window;         // all of it: the skin, the cursor and the text
    Area text;           // the white text
    std::string cursor;  // its colour over the skin, and its top
    std::string sound;   // the sound effect that the key played
};

// Choice texts: the second line longer.
const std::vector<std::string> kChoices = {"■■", "■■■■"};

// A choice of two lines (cancel gives the second) shown for 10 frames (its
// skin has faded in by the ninth); then KEY is pressed: the down key (then
// the decide key closes it), the decide key or the cancel key.
ChoiceSeen WatchChoice(int key) {
    ChoiceSeen seen;
    CommandListBuilder body;
    body.Add({140, 0xFFFF20, 0, 0, 0});  // no sound effect plays
    body.Branch({102, 2 | 3 << 4}, kChoices).Case(2).Case(3).EndBranch();
    WatchEvent(body, [&](GameScene& scene) {
        for (int frame = 0; frame < 10; ++frame) Frame(scene);
        // The cursor is the colour most pixels of the window have besides
        // the red backdrop, the blue skin and the white text.
        Area byColour[8];
        int count[8] = {};
        ForEachPixel([&](int x, int y, Colour colour) {
            if (colour == kRed) return;
            seen.window.Add(x, y);
            byColour[colour].Add(x, y);
            ++count[colour];
        });
        seen.text = byColour[kWhite];
        count[kRed] = count[kBlue] = count[kWhite] = 0;
        const int cursor = static_cast<int>(std::max_element(count, count + 8) - count);
        seen.cursor = count[cursor] == 0 ? std::string("nothing")
                                         : std::string(kColourNames[cursor]) + " from " +
                                               std::to_string(byColour[cursor].top);
        // The sound the key plays starts in the frame the key is read in.
        Frame(scene, {key});
        seen.sound = EffectsPlaying(false);
        if (key == kKeyDown) Frame(scene, {kKeyReturn});
    });
    return seen;
}

// Message texts: Latin letters, and a ruby over two squares.
const std::string kLatin = "Wide glyphs";
const std::string kRuby = "\\r[■■,ab]";

// What the player sees of the windows, each by one watch.
Observe MessageAt(const std::string& text = "■■■■") {
    return [text] { return WatchMessage(text).text.At(); };
}
Observe MessageSize(const std::string& text) {
    return [text] { return WatchMessage(text).text.Size(); };
}
// The frame in which the text first shows, and the one in which it is whole.
Observe MessageFrames(const std::string& text = "■■■■") {
    return [text] {
        const MessageSeen seen = WatchMessage(text);
        return std::to_string(seen.shownFrom) + "-" + std::to_string(seen.wholeAt);
    };
}
const Observe kPauseSignAt = [] { return WatchMessage("■").pauseSign.At(); };
const Observe kClick = [] {
    return std::string(WatchMessage("■").clickCloses ? "a click closes it" : "a click leaves it");
};
const Observe kChoiceAt = [] { return WatchChoice(kKeyReturn).text.At(); };
const Observe kChoiceWindow = [] { return WatchChoice(kKeyReturn).window.Span(); };
const Observe kChoiceCursor = [] { return WatchChoice(kKeyReturn).cursor; };
Observe ChoiceSound(int key) {
    return [key] { return WatchChoice(key).sound; };
}

// 221 reads what the running game holds, and a 222 write of it changes
// nothing of the running game: a save keeps no field of its own for the
// value (the program's window, pointer and title-return state, the
// frame-skip setting its reader skips), or the variable store reads it from
// the running game (the party, the view), while a 222 write goes into the
// save's own party or map (PartyGraphicsAndTheViewWrittenIntoASaveShowOnceItIsLoaded).
const std::string kRunningGame = "=";

struct Row {
    const char* name;
    int32_t id;                       // kValue + n or kString + n
    Commands write;                   // the event that writes
    std::string text;                 // the text a string write gives
    int frames;                       // frames after the event
    Observe observe;                  // null: none the table watches (the row's comment says why)
    std::string seen;                 // what the player then sees
    std::string read;                 // what an event then reads
    std::optional<std::string> slot;  // written into slot 1 (222), read back (221)
    // What 221 then reads, when not the value written: a save carries only
    // the fields of its format, and a field it lacks reads as a fresh
    // state's; "*" when a save has no field of its own for it.
    std::string slotReads = {};
    // The boxes the game shows for the row (a part of each one's text); any
    // other box fails the row.
    std::vector<std::string> boxes = {};
    // Seen after the write only, not again after the slot's write and read:
    // the windows and their texts go by the stored value alone, which the
    // event's reads after those steps show the running game kept.
    bool seenOnce = false;
};
constexpr bool kSeenOnce = true;

void CheckRowSteps(GameScene& scene, const Row& row) {
    RunEvent(scene, row.write, row.frames, row.text);
    if (row.observe) {
        EXPECT_EQ(row.observe(), row.seen) << "what the player sees after the write";
    }
    EXPECT_EQ(ReadByEvent(scene, row.id), row.read) << "what an event reads";
    if (!row.slot) return;
    // The same ID written into save slot 1 and read back from it.
    const bool text = TextId(row.id);
    if (text)
        RunEvent(scene, {{122, kSlotTextIn, 0}, {222, kSlotTextIn, 1, row.id}}, 2, *row.slot);
    else
        RunEvent(scene, {{121, kSlotIn, std::stoi(*row.slot), 0, 0x0C}, {222, kSlotIn, 1, row.id}}, 2);
    if (row.observe && !row.seenOnce) {
        EXPECT_EQ(row.observe(), row.seen) << "a write into the slot reached the running game";
    }
    EXPECT_EQ(ReadByEvent(scene, row.id), row.read) << "a write into the slot reached the running game";
    // Read as a load menu reads it, with the save manager empty as after a
    // return to the title.
    ResetSaveManager();
    RunEvent(scene, {{221, text ? kSlotTextOut : kSlotOut, 1, row.id}}, 1);
    const std::string fromSlot =
        text ? GameVariables->GetStringVariable(kSlotTextOut) : std::to_string(GameVariables->GetVariable(kSlotOut));
    if (row.slotReads == kRunningGame) {
        EXPECT_EQ(fromSlot, row.read) << "what 221 reads of a value the slot does not keep";
    } else if (row.slotReads != "*") {
        EXPECT_EQ(fromSlot, row.slotReads.empty() ? *row.slot : row.slotReads) << "what 221 reads from the slot";
    }
    if (row.observe && !row.seenOnce) {
        EXPECT_EQ(row.observe(), row.seen) << "a read of the slot reached the running game";
    }
    EXPECT_EQ(ReadByEvent(scene, row.id), row.read) << "a read of the slot reached the running game";
}

void CheckRow(GameScene& scene, const Row& row) {
    ShellTest::PlayedGame::ExpectBoxes({}, "before the row");
    SCOPED_TRACE(row.name);
    CheckRowSteps(scene, row);
    ShellTest::PlayedGame::ExpectBoxes(row.boxes, "in the row");
}

std::string UtcYear() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return std::to_string(utc.tm_year + 1900);
}

const std::vector<Row>& Rows() {
    // Transfers of the party (whole tiles) to the middle of the village and
    // of the forest (map 1), 40 x 30 tiles each: with no scroll-centre
    // offsets the camera shows the player at (304, 224), so at X 336, Y 256;
    // the offsets (131, 132) move that point by as many pixels.
    const std::vector<int32_t> placeMove = {130, -1, 20, 15, -1, 0};
    const std::vector<int32_t> mapChange = {130, -1, 20, 15, 1, 0};
    static const std::vector<Row> rows = {
        // The far view, drawn behind the village's open sky.
        {"string 30 far view image", kString + 30, {WriteText(30)}, "Picture/Red.png", 3, kTopLeftPixel, "ff0000",
         "Picture/Red.png", "Picture/Sky.png"},
        {"string 31 fog image, 64 and 65 blend and opacity", kString + 31,
         {WriteText(31), WriteValue(64, 0), WriteValue(65, 255)}, "Picture/Red.png", 3, kMapPixel, "ff0000",
         "Picture/Red.png", "Picture/Sky.png"},
        // A map event's field, on the village: the sign post stands still.
        {"9100016 the sign post's facing", 9100016, {{121, 9100016, 6, 0, 0x0C}}, "", 1, kSignFacing, "6", "6", "8",
         kRunningGame},
        {"65 fog opacity 0", kValue + 65, {WriteValue(65, 0)}, "", 2, kMapPixel, "48903c", "0", "255"},
        {"66 far view number -1 hides the far view", kValue + 66, {WriteValue(66, -1)}, "", 2, kTopLeftPixel,
         "000000", "-1", "0"},
        // The village's music: its volume and speed on the library's
        // handle, and the master volumes.
        {"95 volume of channel 1", kValue + 95, {WriteValue(95, 50)}, "", 4, kMusicVolume, "8452", "50", "70", "*"},
        {"96 speed of channel 1", kValue + 96, {WriteValue(96, 120)}, "", 1, kMusicFrequency, "26460", "120",
         "90", "*"},
        {"100 master volume of channel 1", kValue + 100, {WriteValue(100, 40)}, "", 4, kMusicVolume, "6463",
         "40", "80"},
        {"100 at least 0", kValue + 100, {WriteValue(100, -5)}, "", 4, kMusicVolume, "0", "0", {}},
        // The village's wind and the sound effects (the decide sound here).
        {"101 master volume of channel 2", kValue + 101, {WriteValue(101, 40)}, "", 4, kAmbientVolume, "7483", "40",
         "80"},
        {"102 master volume of the sound effects", kValue + 102, {WriteValue(102, 3)}, "", 0, kEffectVolume,
         "SE/Decide.ogg at 2193", "3", "1"},
        // What plays now, as an event names it: a sound file played as music
        // and as ambient sound. A write is ignored, also into the slot, which
        // keeps the village's sounds it was saved with; the write names the
        // other channel's sound, not the file played.
        {"string 33 music now playing", kString + 33,
         {{140, 0x2000000, 0, 0, 0, 100, 100, 0}, {122, kString + 33, 1, kString + 34}}, "SE/Decide.ogg", 1, nullptr,
         "", "SE/Decide.ogg", "BGM/Other.ogg", "BGM/Field.ogg"},
        {"string 34 ambient sound now playing", kString + 34,
         {{140, 0x2000010, 0, 0, 0, 100, 100, 0}, {122, kString + 34, 1, kString + 33}}, "SE/Cancel.ogg", 1, nullptr,
         "", "SE/Cancel.ogg", "BGS/Other.ogg", "BGS/Wind.ogg"},
        // The program's language.
        {"141 English", kValue + 141, {WriteValue(141, 1)}, "", 1, kLanguage, "Confirmation", "1", "0"},
        {"141 two or more counts as 1", kValue + 141, {WriteValue(141, 7)}, "", 1, kLanguage, "Confirmation", "1", {}},
        {"141 -1 the game data's language", kValue + 141, {WriteValue(141, -1)}, "", 1, kLanguage, "確認", "0", "1"},
        // The drawn frames.
        {"33 frame skip, every fourth frame", kValue + 33, {WriteValue(33, 5)}, "", 1, kFrameSkip, "2 x0.25", "2", "1",
         kRunningGame},
        {"33 every frame", kValue + 33, {WriteValue(33, 0)}, "", 1, kFrameSkip, "0 x1.00", "0", "2", kRunningGame},
        // The pointer.
        {"74 pointer hidden", kValue + 74, {WriteValue(74, 0)}, "", 1, kPointerShown, "0", "0", "1"},
        {"74 pointer shown", kValue + 74, {WriteValue(74, 3)}, "", 1, kPointerShown, "1", "1", "0"},
        // The caption.
        {"string 60 window title", kString + 60, {WriteText(60)}, "Chapter 2", 1, kCaption, "Chapter 2", "Chapter 2",
         "Other title", "*"},
        // The result of an event's save and load; the save keeps no value 25
        // of its own, so a slot read gives a fresh state's -1.
        {"25 an event's save", kValue + 25, {{220, 0, 2}}, "", 1, nullptr, "", "1", "0", "-1"},
        {"25 a load that finds no save", kValue + 25, {{220, 1, 9}}, "", 1, nullptr, "", "0", "1", "-1"},
        // How play last went back to the title: the next game reads it.
        {"120 clamped", kValue + 120, {WriteValue(120, 9)}, "", 0, nullptr, "", "2", "0", kRunningGame},
        // The window scale before the library's window is up: still no more
        // than the 1920 x 1080 desktop holds of the 640 x 480 screen.
        {"137 at most what fits the desktop", kValue + 137, {WriteValue(137, 2147483647)}, "", 1, nullptr, "", "225",
         {}},
        {"137 back to 100", kValue + 137, {WriteValue(137, 100)}, "", 1, nullptr, "", "100", {}},
        // Read-only values: a write is ignored.
        {"115 program version", kValue + 115, {WriteValue(115, 5)}, "", 0, nullptr, "", "306", {}},
        {"143 always 1", kValue + 143, {WriteValue(143, 0)}, "", 0, nullptr, "", "1", {}},
        {"142 no entry", kValue + 142, {WriteValue(142, 5)}, "", 0, nullptr, "", "-1", {}},
        {"34 no entry", kValue + 34, {WriteValue(34, 5)}, "", 0, nullptr, "", "-1", {}},
        {"116 screen width", kValue + 116, {WriteValue(116, 5)}, "", 0, nullptr, "", "640", {}},
        {"117 screen height", kValue + 117, {WriteValue(117, 5)}, "", 0, nullptr, "", "480", {}},
        {"119 screen magnification", kValue + 119, {WriteValue(119, 5)}, "", 0, nullptr, "", "1", {}},
        {"84 screen size code", kValue + 84, {WriteValue(84, 5)}, "", 0, nullptr, "", "1", {}},
        {"118 tile size", kValue + 118, {WriteValue(118, 5)}, "", 0, nullptr, "", "32", {}},
        {"112 not in test play", kValue + 112, {WriteValue(112, 5)}, "", 0, nullptr, "", "0", {}},
        {"85 drawn by the processor", kValue + 85, {WriteValue(85, 5)}, "", 0, nullptr, "", "1", {}},
        {"111 the game window is active", kValue + 111, {WriteValue(111, 5)}, "", 0, nullptr, "", "1", {}},
        {"113 always 0", kValue + 113, {WriteValue(113, 5)}, "", 0, nullptr, "", "0", {}},
        {"35 the player stands on the grid", kValue + 35, {WriteValue(35, 5)}, "", 0, nullptr, "", "0", {}},
        {"75 universal time: 77 reads this year", kValue + 77, {WriteValue(75, 1)}, "", 0, nullptr, "", UtcYear(), {}},
        // The message window, watched with a message over a red picture:
        // where its text lies and its size, the frame it first shows in and
        // the one it is whole in, its pause sign, and whether a click closes
        // it. Each row watches with the settings the rows before it left.
        // 0 is written by a message's first line ("@" and a number); nothing
        // but events reads it.
        {"0 a message's first line", kValue + 0, {{101}}, "@12\n■\\^", 0, nullptr, "", "12", "5"},
        {"1 message X", kValue + 1, {WriteValue(1, 100)}, "", 0, MessageAt(), "103,307", "100", {}},
        {"1 message X, -1 the default", kValue + 1, {WriteValue(1, -1)}, "", 0, MessageAt(), "19,307", "16", "40",
         {}, {}, kSeenOnce},
        {"2 message Y", kValue + 2, {WriteValue(2, 200)}, "", 0, MessageAt(), "19,203", "200", {}},
        // The pause sign's offset counts below a message that 2 places.
        {"6 pause sign offset", kValue + 6, {WriteValue(6, 40)}, "", 0, kPauseSignAt, "312,240", "40", {}},
        {"2 message Y, -1 the default", kValue + 2, {WriteValue(2, -1)}, "", 0, MessageAt(), "19,307", "304", {}},
        {"5 pause sign centre X", kValue + 5, {WriteValue(5, 100)}, "", 0, kPauseSignAt, "92,344", "100", {}},
        {"21 shadow offset", kValue + 21, {WriteValue(21, 4)}, "", 0, MessageSize("■■■■"), "86x20", "4", {}},
        {"23 ruby size", kValue + 23, {WriteValue(23, 20)}, "", 0, MessageSize(kRuby), "42x40", "20", {}},
        {"23 at least 0", kValue + 23, {WriteValue(23, -5)}, "", 0, MessageSize(kRuby), "42x20", "0", "4", {}, {},
         kSeenOnce},
        {"73 a click confirms", kValue + 73, {WriteValue(73, 1)}, "", 0, kClick, "a click closes it", "1", {}},
        {"125 font thickness clamped", kValue + 125, {WriteValue(125, 20)}, "", 1, MessageSize(kLatin), "134x25", "10",
         "3", {}, {}, kSeenOnce},
        {"string 26 message prefix", kString + 26, {WriteText(26)}, "<<", 0, MessageSize("■■"), "74x21", "<<", ">>",
         "*", {}, kSeenOnce},
        {"string 27 message suffix", kString + 27, {WriteText(27)}, "!", 0, MessageSize("■■"), "82x21", "!", "?", "*",
         {}, kSeenOnce},
        // The faces of the font slots, in messages that pick the slot: a face
        // the system lacks draws in the default face.
        {"string 62 before a face is set", kString + 62, {}, "", 0, nullptr, "", "<<NotFound>>", {}},
        {"string 62 a face the system has", kString + 62, {WriteText(62)}, "DejaVu Serif", 1, MessageSize(kLatin),
         "173x24", "DejaVu Serif", {}},
        {"string 63 face of font slot 1", kString + 63, {WriteText(63)}, "IPAMincho", 1,
         MessageSize("\\font[1]" + kLatin), "174x24", "IPAMincho", {}},
        {"string 64 face of font slot 2", kString + 64, {WriteText(64)}, "DejaVu Sans Mono", 1,
         MessageSize("\\font[2]" + kLatin), "185x25", "DejaVu Sans Mono", {}},
        {"string 65 face of font slot 3", kString + 65, {WriteText(65)}, "DejaVu Sans", 1,
         MessageSize("\\font[3]" + kLatin), "177x24", "DejaVu Sans", {}},
        // Last, so that later texts draw in the default face again.
        {"string 62 face of font slot 0", kString + 62, {WriteText(62)}, "TestFace", 1, MessageSize(kLatin), "168x25",
         "TestFace", "OtherFace", {}, {}, kSeenOnce},
        // The face of slot 4 is the text entry's (a string command's input),
        // which this table does not open.
        {"string 67 face of the text entry", kString + 67, {WriteText(67)}, "DejaVu Serif", 1, nullptr, "",
         "DejaVu Serif", {}},
        // The pace last, as every later watch waits for it.
        {"9 message speed", kValue + 9, {WriteValue(9, 30)}, "", 0, MessageFrames(), "3-13", "30", {}},
        {"10 open delay", kValue + 10, {WriteValue(10, 6)}, "", 0, MessageFrames(), "8-18", "6", {}},
        {"11 the speed a speed code of 0 names", kValue + 11, {WriteValue(11, 15)}, "", 0,
         MessageFrames("\\sp[0]■■■■"), "8-26", "15", {}},
        // Back as the game starts, so that no later text (string pictures
        // among them) is paced, shadowed or thickened by these rows.
        {"9, 10, 11, 21 and 125 back", kValue + 9,
         {WriteValue(9, 120), WriteValue(10, 1), WriteValue(11, 1000000), WriteValue(21, 0), WriteValue(125, 5)}, "",
         0, MessageFrames(), "3-5", "120", {}},
        // The choice window, watched with a choice of two lines over the red
        // picture, its skin plain blue and its cursor plain green: where its
        // text lies, what the window covers, the cursor's colour (its blend
        // over the skin) and top, and the sound effect a key plays.
        {"3 choice centre X", kValue + 3, {WriteValue(3, 200)}, "", 0, kChoiceAt, "159,187", "200", {}},
        {"3 choice centre X, -1 ten tiles", kValue + 3, {WriteValue(3, -1)}, "", 0, kChoiceAt, "279,187", "320", {}},
        {"4 choice top", kValue + 4, {WriteValue(4, 60)}, "", 0, kChoiceAt, "279,77", "60", {}},
        {"4 choice top, -1 170", kValue + 4, {WriteValue(4, -1)}, "", 0, kChoiceAt, "279,187", "170", {}},
        // The cursor's first line is taken once: the next choice starts on
        // the first line again.
        {"7 first cursor line", kValue + 7, {WriteValue(7, 1)}, "", 0, kChoiceCursor, "green from 209", "0", {}},
        {"14 no window skin", kValue + 14, {WriteValue(14, 0)}, "", 0, kChoiceWindow, "272,181-367,230", "0", {}},
        // 300 is 44, a mode that keeps the last one; 257 is 1, the skin.
        {"14 stored in 8 bits", kValue + 14, {WriteValue(14, 300)}, "", 0, kChoiceWindow, "272,181-367,230", "44",
         "3", {}, {}, kSeenOnce},
        {"14 stored in 8 bits, the skin", kValue + 14, {WriteValue(14, 257)}, "", 0, kChoiceWindow, "262,170-377,247",
         "1", {}},
        {"17 decide sound", kValue + 17, {WriteValue(17, 0)}, "", 0, ChoiceSound(kKeyReturn), "SE/Decide.ogg", "0",
         {}},
        {"18 cursor sound", kValue + 18, {WriteValue(18, 2)}, "", 0, ChoiceSound(kKeyDown), "SE/Cursor.ogg", "2", {}},
        {"19 cancel sound", kValue + 19, {WriteValue(19, 1)}, "", 0, ChoiceSound(kKeyEscape), "SE/Cancel.ogg", "1",
         {}},
        {"22 added cursor", kValue + 22, {WriteValue(22, 1)}, "", 0, kChoiceCursor, "cyan from 181", "1", {}},
        {"22 choice highlight blend clamped", kValue + 22, {WriteValue(22, 9)}, "", 0, kChoiceCursor, "black from 181",
         "3", "1", {}, {}, kSeenOnce},
        // The skin's margins round the text (the sample's data is new enough
        // to have them).
        {"26 skin margin beside the text", kValue + 26, {WriteValue(26, 30)}, "", 0, kChoiceWindow, "246,170-393,247",
         "30", {}},
        {"27 skin margin above and below the text", kValue + 27, {WriteValue(27, 30)}, "", 0, kChoiceWindow,
         "246,170-393,279", "30", {}},
        {"27 the text below the margin", kValue + 27, {WriteValue(27, 2)}, "", 0, kChoiceAt, "279,175", "2", {}},
        // Text drawn with the default font size: a string picture, shown
        // before and after the write.
        {"8 default font size as the game starts", kValue + 8, {{150, 0x20, 3, 0, 1, 1, 0, 255, 0, 160, 100, 0}},
         "■■", 2, kTextHeight, "16", "22", {}},
        {"8 default font size", kValue + 8, {WriteValue(8, 40), {150, 0x20, 3, 0, 1, 1, 0, 255, 0, 160, 100, 0}},
         "■■", 2, kTextHeight, "28", "40", "12"},
        // The player's height byte is the low byte of the setting, and the
        // drawing takes it as the shadow number, entry 112 of the system
        // database's shadows, which the sample lacks: the database says so,
        // and the next command of the event that runs then notes the read.
        // The boxes are what the player sees of it.
        {"36 player height in 16 bits", kValue + 36, {WriteValue(36, 70000)}, "", 0, nullptr, "", "4464", "3", {},
         {"タイプ 9 に存在しないデータ番号 112", "DBの存在しない部分を読みに行こうとしました"}},
        // Back to the shadow the player starts with: no box, also not when
        // a transfer builds the player's picture again.
        {"36 player height 0", kValue + 36, {WriteValue(36, 0)}, "", 1, nullptr, "", "0", "5"},
        // Stored, and kept in saves: no step of the game's frame uses 28,
        // so only events read it back.
        {"28 frame update", kValue + 28, {WriteValue(28, 5)}, "", 0, nullptr, "", "5", "2"},
        // 59 and 15 are read by the key-input command: 59 (when 1) lets a held
        // decide key repeat for an event that waits for keys, 15 is the
        // frames a held key waits before it repeats there. A player meets
        // them only in a menu that events build, which the table does not.
        {"59 key input", kValue + 59, {WriteValue(59, 6)}, "", 0, nullptr, "", "6", "1"},
        {"110 play-time origin", kValue + 110, {WriteValue(110, 12345)}, "", 0, nullptr, "", "12345", "7", "*"},
        // Stored settings with the write's clamp, whose effects the table
        // does not watch: 42 is the font of a string command's text entry,
        // on screen only while an entry is open; 50 lets a move route given
        // to a walking character start at once.
        {"15 at least 1", kValue + 15, {WriteValue(15, 0)}, "", 0, nullptr, "", "1", "6"},
        {"42 tone clamped", kValue + 42, {WriteValue(42, -1)}, "", 0, nullptr, "", "0", "2"},
        {"50 routes while moving", kValue + 50, {WriteValue(50, 1)}, "", 0, nullptr, "", "1", "0"},
        // Stored both ways and read by nothing else (83 has no field in a
        // save).
        {"83 stored", kValue + 83, {WriteValue(83, 12345)}, "", 0, nullptr, "", "12345", "7", "*"},
        // 87-91 are the five followers' height settings, which the player's
        // update gives them every frame (-1 the player's own); the first
        // follower's is watched.
        {"87 first follower's height", kValue + 87, {WriteValue(87, 42)}, "", 1, kFollowerHeight, "42", "42", "9"},
        // Stored as 0 or 1, or clamped, with effects the table's game does
        // not show: 122 is read by the scene drawing (the map drawn smoothly,
        // which differs only at a magnification of 2 or more), 123 by the
        // picture show command (a scaled picture drawn sharp, which differs
        // only in a game that scales smoothly), 127 by the map save (a save
        // without the map's tiles: its file shows it, not the screen), 129
        // by the character animation (the speed of diagonal steps), 134 by
        // the input update (a pad's hat, and no pad is here), 139 by the
        // character drawing (characters at the top of a map that loops
        // vertically). CharacterMoves.DiagonalPercentagesAndTheWrapSwitch
        // drives 129, 130 and 139 through the same write.
        {"122 map smooth drawing", kValue + 122, {WriteValue(122, 4)}, "", 0, nullptr, "", "1", "0"},
        {"123 sharp pictures", kValue + 123, {WriteValue(123, 3)}, "", 0, nullptr, "", "1", "0"},
        {"127 map save", kValue + 127, {WriteValue(127, 2)}, "", 0, nullptr, "", "1", "0"},
        {"129 diagonal speed clamped", kValue + 129, {WriteValue(129, 20000)}, "", 0, nullptr, "", "10000", "100"},
        {"134 stored as 0 or 1", kValue + 134, {WriteValue(134, 5)}, "", 0, nullptr, "", "1", "0"},
        {"139 stored as 0 or 1", kValue + 139, {WriteValue(139, 7)}, "", 0, nullptr, "", "1", "0"},
        // Strings.
        {"string 51 stored text", kString + 51, {WriteText(51)}, "memo", 0, nullptr, "", "memo", "kept", "*"},
        {"string 10 player graphic", kString + 10, {WriteText(10)}, "CharaChip//Other.png", 1, kHeroPixel, "ff0000",
         "CharaChip/Other.png", "CharaChip/Hero.png", kRunningGame},
        {"string 20 download proxy", kString + 20, {WriteText(20)}, "proxy.test", 0, nullptr, "", "proxy.test",
         "other.test", "*"},
        {"string 52 data folder", kString + 52, {WriteText(52)}, "Other/", 0, nullptr, "", "Data/", {}},
        {"string 115 no entry", kString + 115, {WriteText(115)}, "x", 0, nullptr, "", "", {}},
        // The camera.
        {"104 view X", kValue + 104, {WriteValue(104, 200)}, "", 1, kCameraX, "200", "200", "96", kRunningGame},
        {"105 view Y", kValue + 105, {WriteValue(105, 100)}, "", 1, kCameraY, "100", "100", "48", kRunningGame},
        {"104 view X clamped to the map", kValue + 104, {WriteValue(104, 5000)}, "", 1, kCameraX, "640", "640", {}},
        {"131 scroll centre X, place move", kValue + 131, {WriteValue(131, 64), placeMove}, "", 2, kCameraX, "272",
         "64", "5"},
        {"132 scroll centre Y, place move", kValue + 132, {WriteValue(132, 32), placeMove}, "", 2, kCameraY, "224",
         "32", "7"},
        {"131 scroll centre X, map change", kValue + 131, {WriteValue(131, -64), mapChange}, "", 2, kCameraX, "400",
         "-64", {}},
        {"132 scroll centre Y, map change", kValue + 132, {WriteValue(132, -32), mapChange}, "", 2, kCameraY, "288",
         "-32", {}},
        {"131 clamped", kValue + 131, {WriteValue(131, 200000)}, "", 0, nullptr, "", "99999", {}},
        {"132 clamped", kValue + 132, {WriteValue(132, -200000)}, "", 0, nullptr, "", "-99999", {}},
        // The game's clipboard text goes onto the player's clipboard (the
        // game's Game.ini allows it); a read then asks the player first, and
        // the test's answer is no. A write into a save leaves the clipboard.
        {"string 57 clipboard", kString + 57, {WriteText(57)}, "合言葉 1234", 0, kClipboard, "合言葉 1234",
         "<<AccessDenied>>", "into a save", "*", {"クリップボード情報を要求しています"}},
        // Characters and a database cell: a write into a save changes the
        // running game's in no way, and a read of a save gives the running
        // game's, as for every value a save takes from the running game.
        {"9180006 the hero's facing", 9180006, {{121, 9180006, 4, 0, 0x0C}}, "", 1, kPlayerFacing, "4", "4", "8",
         kRunningGame},
        {"9180000 the hero's tile X", 9180000, {{121, 9180000, 3, 0, 0x0C}}, "", 1, kPlayerTileX, "3", "3", "9",
         kRunningGame},
        {"1000000001 a user database cell", 1000000001, {{121, 1000000001, 77, 0, 0x0C}}, "", 0, nullptr, "", "77",
         "55", kRunningGame},
    };
    return rows;
}

TEST_F(SystemValueTable, EveryRowThroughTheGame) {
    Play([](GameScene& scene) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        ASSERT_EQ(CurrentMap.mapId, 0);
        // Slot 1 starts as a save of the running game.
        RunEvent(scene, {{220, 0, 1}}, 1);
        for (const Row& row : Rows()) CheckRow(scene, row);
    });
}


// A far view written into a save by its text shows once that save is
// loaded, as the same write shows in the running game; here the save was
// made with the far view hidden, which alone would load as no far view.
TEST_F(SystemValueTable, AFarViewWrittenIntoASaveShowsOnceItIsLoaded) {
    std::string saved, written, loaded;
    Play([&](GameScene& scene) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        RunEvent(scene, {WriteValue(66, -1)}, 2);
        saved = kTopLeftPixel();
        RunEvent(scene, {{220, 0, 1}}, 1);
        RunEvent(scene, {{122, kSlotTextIn, 0}, {222, kSlotTextIn, 1, kString + 30}}, 2, "Picture/Red.png");
        written = kTopLeftPixel();
        RunEvent(scene, {{220, 1, 1}}, 40);
        loaded = kTopLeftPixel();
    });
    EXPECT_EQ(saved, "000000");
    EXPECT_EQ(written, "000000") << "a write into the save reached the running game";
    EXPECT_EQ(loaded, "ff0000");
}

// The party's graphics and the view written into a save with command 222:
// the running game keeps its own, and a load of the save shows what was
// written (the view of a save made at this screen size is the save's own).
TEST_F(SystemValueTable, PartyGraphicsAndTheViewWrittenIntoASaveShowOnceItIsLoaded) {
    const Observe hero = [] { return GamePlayer.graphicName; };
    const Observe lastFollower = [] {
        return GamePlayer.followers.size() >= 5 ? GamePlayer.followers[4].graphicName : std::string("(none)");
    };
    struct Case {
        const char* what;
        int32_t id;
        std::string text;  // a text written, or
        int32_t value;     // a number written
        Observe observe;
        std::string loaded;  // what the player sees after the load
        // The map's row is gone from the system database when the slot is
        // written (an update that dropped the map, reloaded in test play),
        // and back for the load.
        bool mapRowGone = false;
    };
    const Case cases[] = {
        {"string 10 the hero's graphic", kString + 10, "CharaChip//Villager.png", 0, hero, "CharaChip/Villager.png"},
        {"string 15 the last follower's graphic", kString + 15, "CharaChip/Villager.png", 0, lastFollower,
         "CharaChip/Villager.png"},
        {"104 view X", kValue + 104, "", 96, kCameraX, "96"},
        {"105 view Y", kValue + 105, "", 48, kCameraY, "48"},
        {"104 view X held to the map", kValue + 104, "", 5000, kCameraX, "640"},
        {"104 view X into a save of a map without a row", kValue + 104, "", 96, kCameraX, "96", true},
    };
    std::vector<std::string> saved, written, loaded;
    Play([&](GameScene& scene) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        for (const Case& c : cases) {
            RunEvent(scene, {{220, 0, 1}}, 1);
            saved.push_back(c.observe());
            if (TextId(c.id))
                RunEvent(scene, {{122, kSlotTextIn, 0}, {222, kSlotTextIn, 1, c.id}}, 2, c.text);
            else if (!c.mapRowGone)
                RunEvent(scene, {{121, kSlotIn, c.value, 0, 0x0C}, {222, kSlotIn, 1, c.id}}, 2);
            else {
                std::vector<DatabaseData> rows;
                std::swap(rows, SystemDatabase.types[0].entries);
                RunEvent(scene, {{121, kSlotIn, c.value, 0, 0x0C}, {222, kSlotIn, 1, c.id}}, 2);
                std::swap(rows, SystemDatabase.types[0].entries);
            }
            written.push_back(c.observe());
            RunEvent(scene, {{220, 1, 1}}, 40);
            loaded.push_back(c.observe());
        }
    });
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_NE(saved[i], cases[i].loaded) << "the save already showed it";
        EXPECT_EQ(written[i], saved[i]) << "a write into the save reached the running game";
        EXPECT_EQ(loaded[i], cases[i].loaded);
    }
}

// The message and choice windows as a parallel event reads them each frame:
// 12 is 1 while a message shows, 20 the choice cursor (0 the first choice)
// once the choice window takes input, and where the down key moves it.
TEST_F(SystemValueTable, AParallelEventReadsTheOpenWindows) {
    constexpr int32_t kShowing = 2000080, kCursor = 2000081;
    CommonEvent& watch = game_.AddCommonEvent(
        "Watch", {gamegen::Command(CopyValue(kShowing, kValue + 12)), gamegen::Command(CopyValue(kCursor, kValue + 20))});
    watch.startByte = 0x23;  // parallel, always
    const auto open = [](GameScene& scene, const std::vector<EventCommand>& commands, std::vector<int32_t>& seen) {
        for (int i = 0; i < 3; ++i) Frame(scene);
        seen.push_back(GameVariables->GetVariable(kShowing));
        Game_Interpreter& main = GameScreenState.systemInterpreter;
        main.ownCommands = commands;
        main.StartOwnList(-1, -1);
        for (int i = 0; i < 30; ++i) Frame(scene);
        seen.push_back(GameVariables->GetVariable(kShowing));
        seen.push_back(GameVariables->GetVariable(kCursor));
        Frame(scene, {kKeyDown});
        Frame(scene);
        seen.push_back(GameVariables->GetVariable(kCursor));
    };
    std::vector<int32_t> message, choice;
    Play([&](GameScene& scene) { open(scene, CommandListBuilder().Add({101}, {"Hello"}).Build(), message); });
    Play([&](GameScene& scene) {
        open(scene, CommandListBuilder().Branch({102, 2 | 1 << 4}, {"A", "B"}).Case(2).Case(3).EndBranch().Build(),
             choice);
    });
    ASSERT_EQ(message.size(), 4u);
    EXPECT_EQ(message[0], 0) << "no message yet";
    EXPECT_EQ(message[1], 1) << "the message shows";
    // A choice alone is no message; its cursor stands on the first choice,
    // then on the second.
    EXPECT_EQ(choice, (std::vector<int32_t>{0, 0, 0, 1}));
}

// The drawn rate and the internal rate of the shell's frame-rate counter
// (values 31 and 32, read-only): after a second of frames both count them.
TEST_F(SystemValueTable, TheFrameRateCounterIsReadAfterASecondOfFrames) {
    std::string drawn, internal;
    Play([&](GameScene& scene) {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) Frame(scene);
        RunEvent(scene, {WriteValue(31, 0), WriteValue(32, 0)});
        drawn = ReadByEvent(scene, kValue + 31);
        internal = ReadByEvent(scene, kValue + 32);
    });
    EXPECT_GT(std::stoi(drawn), 0);
    EXPECT_GT(std::stoi(internal), 0);
}

// Key settings 52-54: the decide key set to the cancel setting's key swaps
// the two, as the key names (system strings 1 and 2) show; the same write
// into a slot leaves the running game's keys alone.
TEST_F(SystemValueTable, KeySettingsSwapAndTheSlotKeepsItsOwn) {
    Play([](GameScene& scene) {
        Frame(scene);
        RunEvent(scene, {{220, 0, 1}}, 1);
        const std::string decide = ReadByEvent(scene, kValue + 52), cancel = ReadByEvent(scene, kValue + 53);
        const std::string decideName = ReadByEvent(scene, kString + 1), cancelName = ReadByEvent(scene, kString + 2);
        ASSERT_NE(decide, cancel);
        ASSERT_NE(decideName, cancelName);
        RunEvent(scene, {CopyValue(kValue + 52, kValue + 53)}, 1);
        EXPECT_EQ(ReadByEvent(scene, kValue + 52), cancel);
        EXPECT_EQ(ReadByEvent(scene, kValue + 53), decide);
        EXPECT_EQ(ReadByEvent(scene, kString + 1), cancelName);
        EXPECT_EQ(ReadByEvent(scene, kString + 2), decideName);
        // Out of range: nothing changes.
        RunEvent(scene, {WriteValue(52, 99)}, 1);
        EXPECT_EQ(ReadByEvent(scene, kValue + 52), cancel);
        // Into slot 1: the decide key of the slot only.
        RunEvent(scene, {CopyValue(kSlotIn, kValue + 53), {222, kSlotIn, 1, kValue + 52}}, 1);
        EXPECT_EQ(ReadByEvent(scene, kValue + 52), cancel);
        ResetSaveManager();
        RunEvent(scene, {{221, kSlotOut, 1, kValue + 52}}, 1);
        EXPECT_EQ(std::to_string(GameVariables->GetVariable(kSlotOut)), decide);
        EXPECT_EQ(ReadByEvent(scene, kString + 1), cancelName);
    });
}

// The game in a real window of the library on a 1281 x 1081 desktop, for the
// window's scale and mode and the pointer's place.
class SystemValueWindow : public SystemValueTable {
protected:
    static const std::u16string& ClassName() {
        static const std::u16string name = ShellTest::WindowClassName("ValueTableTest");
        return name;
    }
    void SetUp() override {
        SystemValueTable::SetUp();
        if (HasFatalFailure()) return;
        VoDov::WinData.MainWindow = nullptr;
        Platform::DestroyWindow(window_);
        window_ = nullptr;
        VoDov::EndGraphicsSystem();
        UseDisplays({Graphics2Test::MakeDisplay(1281, 1081, 32, 60, {{640, 480, 32, 60}, {1281, 1081, 32, 60}})});
        ASSERT_EQ(ShellTest::StartTestWindowSystem(ClassName()), 0);
        Start(640, 480, 32);
    }
    void TearDown() override {
        ShellTest::StopTestWindowSystem(ClassName());
        WindowMaximisedFlag = 0;
        SystemValueTable::TearDown();
    }
};

const Observe kClientSize = [] {
    VoDov::ProcessWindowMessages();
    Platform::RECT client{};
    Platform::GetClientRect(VoDov::GetOutputWindowHandle(), &client);
    return std::to_string(client.right - client.left) + "x" + std::to_string(client.bottom - client.top);
};
const Observe kWindowed = [] { return VoDov::IsWindowedMode() != 0 ? std::string("window") : "full screen"; };
const Observe kPointerAt = [] {
    int32_t x = -1, y = -1;
    VoDov::GetMousePosition(&x, &y);
    return std::to_string(x) + "," + std::to_string(y);
};

TEST_F(SystemValueWindow, EveryWindowRowThroughTheGame) {
    static const std::vector<Row> rows = {
        {"137 window scale", kValue + 137, {WriteValue(137, 150)}, "", 1, kClientSize, "960x720", "150", "100",
         kRunningGame},
        {"137 at most what fits the desktop", kValue + 137, {WriteValue(137, 2147483647)}, "", 1, kClientSize,
         "1280x960", "200", {}},
        {"137 at least 25", kValue + 137, {WriteValue(137, -2147483647 - 1)}, "", 1, kClientSize, "160x120", "25",
         {}},
        {"137 back to 100", kValue + 137, {WriteValue(137, 100)}, "", 1, kClientSize, "640x480", "100", "200",
         kRunningGame},
        {"138 full screen", kValue + 138, {WriteValue(138, 2)}, "", 1, kWindowed, "full screen", "2", "0",
         kRunningGame},
        {"138 normal window", kValue + 138, {WriteValue(138, 0)}, "", 1, kWindowed, "window", "0", "2", kRunningGame},
        {"71 pointer X", kValue + 71, {WriteValue(71, 100)}, "", 1, nullptr, "", "100", "7", kRunningGame},
        {"72 pointer Y", kValue + 72, {WriteValue(72, 50)}, "", 1, kPointerAt, "100,50", "50", "9", kRunningGame},
        {"69 confinement allowed", kValue + 69, {WriteValue(69, 1)}, "", 1, nullptr, "", "1", "0", kRunningGame},
    };
    Play([](GameScene& scene) {
        VoDov::WinData.Active = 1;  // the game window in front
        Frame(scene);
        RunEvent(scene, {{220, 0, 1}}, 1);
        for (const Row& row : rows) CheckRow(scene, row);
    });
}

// The pointer the game moves is read back at the same point in a normal
// window, in a window twice the size, in a window after full screen and in
// full screen, where the display (1281 x 1081) shows the game at a scale that
// is not whole.
TEST_F(SystemValueWindow, APointerTheGameMovesIsReadBackInEveryMode) {
    struct Mode {
        const char* name;
        Commands set;
    };
    static const std::vector<Mode> modes = {
        {"window", {WriteValue(138, 0), WriteValue(137, 100)}},
        {"window at 200 %", {WriteValue(137, 200)}},
        {"window after full screen", {WriteValue(138, 2), WriteValue(138, 0)}},
        {"full screen", {WriteValue(138, 2)}},
    };
    Play([](GameScene& scene) {
        VoDov::WinData.Active = 1;
        Frame(scene);
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            RunEvent(scene, mode.set, 1);
            for (const auto& [x, y] : {std::pair{100, 50}, std::pair{639, 479}, std::pair{0, 0}}) {
                RunEvent(scene, {WriteValue(71, x), WriteValue(72, y)}, 1);
                EXPECT_EQ(kPointerAt(), std::to_string(x) + "," + std::to_string(y)) << "the library's pointer";
                EXPECT_EQ(ReadByEvent(scene, kValue + 71), std::to_string(x));
                EXPECT_EQ(ReadByEvent(scene, kValue + 72), std::to_string(y));
            }
        }
    });
}

// A pointer an event moves far past the screen, in a window at 200 %, stops
// at the edge it lies beyond: 2^30 scaled by two leaves the int range.
TEST_F(SystemValueWindow, AFarPointerTheGameMovesStopsAtTheEdge) {
    Play([](GameScene& scene) {
        VoDov::WinData.Active = 1;
        Frame(scene);
        RunEvent(scene, {WriteValue(138, 0), WriteValue(137, 200)}, 1);
        RunEvent(scene, {WriteValue(71, 1 << 30), WriteValue(72, 1 << 30)}, 1);
        EXPECT_EQ(kPointerAt(), "640,480");
        EXPECT_EQ(ReadByEvent(scene, kValue + 71), "640");
        EXPECT_EQ(ReadByEvent(scene, kValue + 72), "480");
    });
}

}  // namespace
}  // namespace value_table
