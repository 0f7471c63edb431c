// The frame a window manager puts around each window, as the window area
// reports it.
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "tests/startup/Desktop.h"
#include "tests/startup/TopLevelWindows.h"
#include "tests/startup/VideoOnX11.h"
#include "tests/startup/VirtualDisplay.h"

// SDL's start on an X server leaves one block of the system's D-Bus library
// behind: that block alone is kept from the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace Platform;

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

constexpr DWORD kPlainStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kSizingStyle = kPlainStyle | WS_THICKFRAME;

struct OpenWindow {
    const char* title;
    DWORD style;
    int x;
    HWND handle = nullptr;
};

// Left, top, right and bottom of a rectangle.
using Edges = std::array<LONG, 4>;

Edges EdgesOf(const RECT& r) { return Edges{r.left, r.top, r.right, r.bottom}; }

// A client rectangle grown by a frame's sides.
Edges Grown(int x, int y, int width, int height, const TopLevelWindows::Extents& e) {
    return Edges{x - e.left, y - e.top, x + width + e.right, y + height + e.bottom};
}

// A window as the window manager shows it, and the rectangle the program
// reads for it.
struct Seen {
    TopLevelWindows::Geometry client;
    TopLevelWindows::Extents frame;
    RECT rect = {0, 0, 0, 0};
    Edges Framed() const { return Grown(client.x, client.y, client.width, client.height, frame); }
};

// Under a window manager a window the user may resize is framed with a handle
// along its bottom edge that a window without the sizing frame has not. With
// both open, in either order, each window's rectangle is its client area
// grown by the frame the manager put around that window, and
// AdjustWindowRectEx answers each style with the frame of its own window: the
// second window framed takes nothing from the first.
TEST(WindowFrame, TwoWindowsOfTwoStylesEachHaveTheirOwnFrame) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    if (!startuptest::WindowManager::Installed()) GTEST_SKIP() << "no openbox (scripts/deps.sh installs it)";
    startuptest::VirtualDisplay display("1280x1024x24");
    ASSERT_FALSE(display.Name().empty());
    TopLevelWindows windows(display.Name());
    ASSERT_TRUE(windows.Connected());
    startuptest::WindowManager manager(display.Name(), windows);
    ASSERT_TRUE(manager.Running()) << "openbox did not take the display";
    VideoOnX11 video(display.Name(), [&] { return display.Alive(); });
    ASSERT_TRUE(video.Ready());
    // A class name of this process only: its windows' lock file is its own.
    const std::string narrowName = "WindowFrameTest" + std::to_string(getpid());
    const std::u16string className(narrowName.begin(), narrowName.end());
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassExW(&windowClass), 0);

    const struct {
        const char* name;
        bool sizingFirst;
    } orders[] = {{"the sizing one first", true}, {"the plain one first", false}};
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        OpenWindow sizing{"sizing", kSizingStyle, 100}, plain{"plain", kPlainStyle, 900};
        OpenWindow* opened[2] = {order.sizingFirst ? &sizing : &plain, order.sizingFirst ? &plain : &sizing};
        for (OpenWindow* w : opened) {
            const std::u16string title(w->title, w->title + std::strlen(w->title));
            w->handle = CreateWindowExW(0, className.c_str(), title.c_str(), w->style, w->x, 100, 320, 240, nullptr,
                                        nullptr, nullptr, nullptr);
            ASSERT_NE(w->handle, nullptr);
            ShowWindow(w->handle, SW_SHOW);
        }
        const auto look = [&](const OpenWindow& w) {
            Seen seen;
            windows.Poll();
            for (unsigned long topLevel : windows.Mapped()) {
                const unsigned long client = windows.ClientOf(topLevel);
                if (windows.NameOf(client) != w.title) continue;
                seen.client = windows.GeometryOf(client);
                seen.frame = windows.FrameExtents(client);
            }
            GetWindowRect(w.handle, &seen.rect);
            return seen;
        };
        const auto settled = [](const Seen& seen) {
            return seen.client.viewable && seen.frame.top > 0 && EdgesOf(seen.rect) == seen.Framed();
        };
        // The program's pump runs until the manager has framed both windows
        // and the program has read each frame, or for a while.
        Seen seenSizing, seenPlain;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            seenSizing = look(sizing);
            seenPlain = look(plain);
            if (settled(seenSizing) && settled(seenPlain)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < until);
        RECT adjusted[2] = {{0, 0, 640, 480}, {0, 0, 640, 480}};
        AdjustWindowRectEx(&adjusted[0], kSizingStyle, FALSE, 0);
        AdjustWindowRectEx(&adjusted[1], kPlainStyle, FALSE, 0);
        DestroyWindow(sizing.handle);
        DestroyWindow(plain.handle);
        // The two frames differ (else nothing here tells them apart).
        ASSERT_NE(seenSizing.frame.bottom, seenPlain.frame.bottom);
        EXPECT_EQ(EdgesOf(seenSizing.rect), seenSizing.Framed());
        EXPECT_EQ(EdgesOf(seenPlain.rect), seenPlain.Framed());
        EXPECT_EQ(EdgesOf(adjusted[0]), Grown(0, 0, 640, 480, seenSizing.frame));
        EXPECT_EQ(EdgesOf(adjusted[1]), Grown(0, 0, 640, 480, seenPlain.frame));
    }
    UnregisterClassW(className.c_str(), nullptr);
    char lockPath[4096];
    if (GetInstanceLockPath(className.c_str(), lockPath, sizeof lockPath)) unlink(lockPath);
}

}  // namespace
