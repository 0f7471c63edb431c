// The system keys acted on after every frame (window size and full screen,
// frame skipping, the title-bar information, mouse lock, return to the title,
// screenshots, and in test play the debug window, listings and data reload)
// and the window title kept every frame.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// 0 plain title, 1 information title, -10 refresh the plain title once; other
// values leave the caption alone.
extern int32_t WindowTitleMode;
// Drawn frames in the last whole second (copied into the screen state too).
extern int32_t DrawnFramesPerSecond;
// The frame update's last draw time in microseconds, shown by the
// information title in test play.
extern int64_t FrameDrawMicroseconds;

// The calls the system keys make into the window, the clock and the desktop.
// Each member defaults to the real service; tests replace them to record.
struct SystemKeyCalls {
    // The usable screen area for a window: the desktop's work area less the
    // window frame.
    void (*usableArea)(int32_t* width, int32_t* height);
    double (*windowScaleRate)();
    // SC_RESTORE or SC_MAXIMIZE as a system command to the window.
    void (*sysCommand)(uintptr_t command);
    void (*windowStyle)(int32_t kind);
    void (*setScaleRate)(double rate);
    void (*windowIcon)(int32_t id);
    void (*windowPosition)(int32_t* x, int32_t* y);
    void (*moveWindow)(int32_t x, int32_t y);
    void (*cursorVisible)(int32_t flag);
    int (*changeWindowMode)(int32_t flag);
    void (*caption)(const char* text);
    bool (*windowActive)();
    // Reloads every graph after a screen-mode change.
    void (*reloadGraphics)();
    // Local date and time: year, month 1-12, day, hour, minute, second.
    void (*localTime)(int32_t out[6]);
    // Waits for all keys up and then for a key (the screenshot notice).
    void (*waitForKey)();
    // Shows the drawn screen.
    void (*present)();
    // Locks the mouse to the window (1), releases it (0) or applies the
    // current state again (-1); and whether it is locked.
    void (*clipMouse)(int32_t value);
    int32_t (*mouseLocked)();
    // Draws text with the default font; the colour is 0xRRGGBB.
    void (*drawText)(int32_t x, int32_t y, const char* text, uint32_t rgb);
};
// Null members keep the real calls; a null argument restores all of them.
void SetSystemKeyCalls(const SystemKeyCalls* calls);

// Acts on the system keys of this frame's input record.
void HandleSystemKeys();
// Counts the drawn frame and sets the caption by the title mode.
void UpdateWindowTitle();

// What the test-play debug overlay (F8 held) shows. The pictures, the graphic
// cache and the sounds keep no lists yet, so their figures stay empty.
struct DebugOverlayContent {
    int32_t pictureCount = 0;
    int32_t cachedImageCount = 0;
    int32_t graphCount = 0;
    int32_t soundCount = 0;
    // Running parallel common events: number and line.
    std::vector<std::pair<int32_t, int32_t>> parallelCommonEvents;
    // The main interpreter's call chain, up to four levels ("<Ev3 40行> -> ...").
    std::string callChain;
    std::vector<std::string> pictureFiles, soundFiles, spriteFiles;
    std::vector<int32_t> pictureNumbers;
};
DebugOverlayContent GatherDebugOverlayContent();

// The screenshot file name of a moment ("ScreenShot_2024_0305_07_08_09.png"),
// with "_n" before ".png" for n above 1.
std::string ScreenShotName(const int32_t time[6], int32_t suffix);
// Saves the screen as a new screenshot in the current folder and returns its
// name; a second shot within one second gets "_2", "_3" ... instead of
// replacing the first. Empty when nothing could be written.
std::string TakeScreenShot();
