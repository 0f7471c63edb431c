// The Direct3D 9 back end's test fixture: a window, the stand-in's library
// shown, the log on, a 320 x 240 screen; every stand-in object released at
// the end of each test.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace d3d9test {

using namespace VoDov;
using namespace Platform;

// Binary mode keeps the length in bytes as it is in the file, since the fixture uses that length
// as an offset. A log that cannot be opened reads as an empty string.
inline std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search resumes one character further on, so overlapping matches count: "aa" is found twice
// in "aaa".
inline int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Each piece found after the one before; the first missing one is returned.
inline std::string MissingInOrder(const std::string& log, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = log.find(p, at);
        if (found == std::string::npos) return p;
        // Moves past the whole match, so two pieces cannot share characters: "ab" then "b" fails
        // on the text "ab". An empty result means that all were found in order.
        at = found + p.size();
    }
    return "";
}

// Runs each test on a fresh window with the library's globals back at known values. SetUp stops
// short of creating the device: a test does that itself, through the back end alone or the whole
// graphics system, and TearDown ends it the matching way before counting the objects left.
class D3D9Back : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded once per process and kept mapped by RTLD_NODELETE. The results are ignored, as
        // the probe below decides whether the tests can run.
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        IDirect3D9* probe = Direct3DCreate9(D3D_SDK_VERSION);
        if (probe == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
        probe->Release();
        ResetD3D9Seams();
        LibraryStarted = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        D3D9 = D3D9BackEndObjects{};
        D3D9Info = D3D9DeviceInfo{};
        StoreWindowModeFlag(1);
        SetLibraryHidden("d3d9.dll", false);
        // A window class belongs to the process and a second registration of the same name fails,
        // so only the first test registers it.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"D3D9BackTestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        // A pop-up has no frame, so its client area is the full 320 x 240 of the screen size set
        // below.
        window = CreateWindowExW(0, u"D3D9BackTestWindow", u"d3d9", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        WinData.MainWindow = window;
        WinData.Active = 1;  // the library window counts as active: no wait for activation
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = 320;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = 240;
        SetLogEnabled(1);
        ASSERT_EQ(SetUseDirect3D9Ex(1), 0);
        // Taken last, so that Log() leaves out whatever earlier tests and this set-up wrote.
        logStart = ReadLog().size();
    }
    void TearDown() override {
        // A skip happens before SetUp changes any global, so there is nothing to undo.
        if (IsSkipped()) return;
        // Tests that called StartGraphicsSystem must end the whole system; those that only set up
        // the back end have just the device to terminate.
        if (GraphicsSystem.started)
            EndGraphicsSystem();
        else
            G_D3D9_TerminateDevice();
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0) << "stand-in objects left alive";
        EXPECT_EQ(D3D9.Device, nullptr);
        EXPECT_EQ(D3D9.Direct3D, nullptr);
        // Cleared before the window is destroyed, so that the library does not keep a dead handle.
        WinData.MainWindow = nullptr;
        WinData.Active = 0;
        if (window != nullptr) DestroyWindow(window);
        // The environment was handed over by address and is a member of this fixture, so it must
        // be detached before the fixture goes.
        SetDisplayEnvironment(nullptr);
        SetD3D9PresentCapture(false);
        ResetD3D9Seams();
        SetLibraryHidden("d3d9.dll", true);
        StoreWindowModeFlag(1);
        Screen = ScreenSettings{};
        GraphicsDrawState.backgroundRed = GraphicsDrawState.backgroundGreen = GraphicsDrawState.backgroundBlue = 0;
        GraphicsDrawState.backgroundAlpha = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        LibraryStarted = 0;
    }
public:
    void UseDisplay(int width, int height, int bits);

protected:
    std::string Log() const {
        const std::string all = ReadLog();
        // If the log is now shorter than it was at SetUp, the stored offset means nothing and the
        // whole text is returned.
        return all.size() >= logStart ? all.substr(logStart) : all;
    }
    // The depth given applies to the current desktop only: the one listed mode is 32-bit at 60 Hz
    // whatever bits is.
    void UseDisplayNow(int width, int height, int bits) {
        DisplayInfo display{};
        display.Bounds = {0, 0, width, height};
        display.WorkArea = display.Bounds;
        display.DpiX = display.DpiY = 96;
        display.BitsPerPixel = bits;
        display.RefreshRate = 60;
        display.Modes = {{width, height, 32, 60}};
        display.Primary = true;
        environment.Displays = {display};
        SetDisplayEnvironment(&environment);
        ClearDisplayList();
    }

    // Stays null when SetUp stops early, which TearDown checks before destroying it.
    HWND window = nullptr;
    size_t logStart = 0;
    DisplayEnvironment environment;
};

inline void D3D9Back::UseDisplay(int width, int height, int bits) { UseDisplayNow(width, height, bits); }

}  // namespace d3d9test
