// The top-level windows of an X display as a player's desktop sees them:
// which were mapped (put on the screen) and which went away again. Kept apart
// from the tests' sources, so that the X headers' macros reach no other file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TopLevelWindows {
public:
    // Connects to the display and watches its root window from now on.
    explicit TopLevelWindows(const std::string& display);
    ~TopLevelWindows();
    bool Connected() const;
    // Reads every event the server has sent so far.
    void Poll();
    // Windows mapped, in the order they were; a window mapped again counts again.
    const std::vector<unsigned long>& Mapped() const { return mapped_; }
    // Windows unmapped or destroyed, in the order they were.
    const std::vector<unsigned long>& Removed() const { return removed_; }

    // Where a window is on the screen and how large, as the player sees it;
    // all 0 when the window is gone.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
    };
    Geometry GeometryOf(unsigned long window) const;
    // The screen's colours (0xRRGGBB) of a rectangle in a window, row by row;
    // empty when it cannot be read.
    std::vector<uint32_t> Pixels(unsigned long window, int x, int y, int width, int height) const;
    // Gives the keyboard to the window, as a click on it would.
    void Focus(unsigned long window) const;
    // Gives the keyboard to the desktop (the root window), as a click on it
    // would; a window manager may hand it on to a window of its choice.
    void FocusDesktop() const;
    // The window that has the keyboard (the root window, or 0 for none).
    unsigned long Focused() const;
    // Whether a window manager has taken the screen (it names its check
    // window on the root window).
    bool ManagerRunning() const;
    // The program's own window inside a top-level window: a window manager
    // maps a frame of its own (title bar, borders) around it. The window
    // itself when no manager framed it.
    unsigned long ClientOf(unsigned long window) const;
    // Asks the window manager to maximise a client window or to give it its
    // normal size back, as its title-bar button or a pager does: a
    // _NET_WM_STATE message to the root window. False when nothing was sent.
    bool AskManagerToMaximise(unsigned long window, bool maximise) const;
    // Asks the window manager to give a client window the keyboard, shown
    // and at the size it had, as a click on its task-bar entry does: a
    // _NET_ACTIVE_WINDOW message to the root window. False when nothing was
    // sent.
    bool AskManagerToActivate(unsigned long window) const;
    // Asks for a new size of a client window, as a drag of its corner or a
    // tool does; the window manager decides. False when nothing was sent.
    bool Resize(unsigned long window, int width, int height) const;
    // Moves a client window, as the player drags its title bar: under a
    // window manager its frame's top-left goes to the point (a pager's
    // request), on a bare server the window's own. False when nothing was
    // sent.
    bool Move(unsigned long window, int x, int y) const;
    // Names frame sizes for a client window (_NET_FRAME_EXTENTS, 32-bit
    // cardinals), as a window manager does, or any other client may.
    bool NameFrame(unsigned long window, unsigned long left, unsigned long right, unsigned long top,
                   unsigned long bottom) const;
    // The sizes of the frame a window manager put around a client window
    // (_NET_FRAME_EXTENTS): all 0 when it named none.
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    Extents FrameExtents(unsigned long window) const;
    // The title a window names for itself (_NET_WM_NAME, UTF-8); empty when
    // it names none.
    std::string NameOf(unsigned long window) const;
    // The process a window names as its own (_NET_WM_PID), by which a desktop
    // groups a program's windows and ends a program that hangs; 0 when it
    // names none.
    long ProcessOf(unsigned long window) const;
    // Asks a client window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW). False when nothing was sent.
    bool AskToClose(unsigned long window) const;

    // Counts, from now on, the pictures a program puts on a window: each
    // drawing (the server's DAMAGE reports) that covers all of the window the
    // screen shows. False when the server reports no drawing.
    bool WatchPictures(unsigned long window);
    // The whole pictures put on a watched window since it, or any top-level
    // window, was last moved, sized or restacked, as read by the last Poll.
    int PicturesSinceConfigured(unsigned long window) const;
    // Waits until the window manager has handled every request that reached
    // the server before this call (a program's own, redirected to it): the
    // manager answers a request of ours for frame sizes in its turn, after
    // them. Reads the events meanwhile, as Poll does. False when no answer
    // came within the limit.
    bool SyncWithManager(std::chrono::milliseconds limit);

private:
    void Take(const union _XEvent& event);
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<unsigned long> mapped_, removed_;
    struct Watch {
        unsigned long damage = 0;
        int pictures = 0;
        long long drawnArea = 0;  // of the drawing being reported, box by box
    };
    std::map<unsigned long, Watch> watches_;
};

// Another program on the display, with a small window of its own mapped as
// it starts, which may take the keyboard for good.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& display);
    ~OtherProgram();
    // Gives its window the keyboard; false without a connection.
    bool TakeKeyboard() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};
