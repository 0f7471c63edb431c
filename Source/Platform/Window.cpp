#include "Source/Platform/Window.h"
#include "Source/Platform/Utf.h"

#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/GdiObjects.h"
#include "Source/Platform/Ime.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Platform::HWND__ {
    SDL_Window* Sdl = nullptr;
    Uint32 SdlId = 0;
    WNDPROC Proc = nullptr;
    std::u16string ClassName;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int LockFd = -1;
    DWORD ThreadId = 0;  // the thread that created the window
    RECT Outer = {0, 0, 0, 0};
    RECT Client = {0, 0, 0, 0};  // on screen
    // The client area the window last had at its normal size: a restore
    // from a maximise gives it back.
    RECT NormalClient = {0, 0, 0, 0};
    // A window manager frames the window (it told the sizes of its frame):
    // it then maximises and restores the window itself.
    bool Framed = false;
    // The frame the window manager named for this window at its normal size,
    // and whether the window had the sizing frame then. Windows differ: one
    // the user may resize has a handle along its edges that another has not.
    WindowFrameMetrics Frame = {0, 0, 0, 0};
    bool FrameWithHandle = false;
    bool Visible = false;
    bool EverShown = false;
    bool Maximised = false;
    bool Minimised = false;
    // Set while a maximise or restore tells the window procedure about itself,
    // so that the default handling of that system command does not repeat it.
    bool InSizeCommand = false;
    // The keyboard focus, as the window system gave it when last asked.
    bool Active = false;
    // What the window procedure was last told: an active window (focused,
    // not minimised), or not. The program's own idea of the window.
    bool ToldActive = false;
    // When the X server was last asked for the focus (SDL ticks), and
    // whether it gave it to the window.
    uint64_t FocusAskedAt = 0;
    bool ServerFocus = false;
    // Since when the window system has given the focus elsewhere while the
    // window still counts as active (SDL ticks; 0: it has not).
    uint64_t FocusAwaySince = 0;
    bool Touch = false;
};

struct Platform::HICON__ {
    int Kind;
};

namespace Platform {

uint32_t ExtraMouseButtons = 0;

namespace {

struct ClassRecord {
    WNDPROC Proc;
    HICON Icon;
};

struct Finger {
    int64_t Id;
    float X;
    float Y;
};

// All state below is guarded by stateMutex, which is never held while a
// window procedure runs.
std::recursive_mutex stateMutex;
std::map<std::u16string, ClassRecord> classes;
std::vector<HWND> windows;
std::thread::id queueThread;
std::deque<MSG> queue;
bool quitPending = false;
int quitCode = 0;
// A quit request (a termination signal) that came while no window existed:
// kept for the program to ask for, so that it is never lost.
bool closeWithoutWindow = false;
bool paintQueued = false;
int cursorCount = 0;
bool cursorSet = true;
POINT lastMouse = {0, 0};
std::vector<Finger> fingers;
std::map<uintptr_t, std::vector<TOUCHINPUT>> touchSets;
uintptr_t nextTouchHandle = 1;

HWND__ foreignWindow;  // a window of another running program
HICON__ arrowCursor = {1};

std::string ToUtf8(const WCHAR* text) { return Utf16ToUtf8(text); }

std::u16string ToUtf16(const char* text) { return Utf8ToUtf16(text); }

bool EnsureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool IsLive(HWND window) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return window != nullptr && std::find(windows.begin(), windows.end(), window) != windows.end();
}

HWND FindBySdlId(Uint32 id) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    for (HWND w : windows)
        if (w->SdlId == id) return w;
    return nullptr;
}

HWND FirstWindow() {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return windows.empty() ? nullptr : windows.front();
}

bool Decorated(DWORD style) { return (style & (WS_CAPTION | WS_THICKFRAME)) != 0; }

bool HasHandle(DWORD style) { return (style & WS_THICKFRAME) != 0; }

// The frame around a window: its own, once the window manager named it for
// the window as it is styled now, else that of a window of its style.
WindowFrameMetrics FrameOf(const HWND__* w) {
    if (!Decorated(w->Style)) return WindowFrameMetrics{0, 0, 0, 0};
    if (w->Framed && w->FrameWithHandle == HasHandle(w->Style)) return w->Frame;
    return GetWindowFrameMetrics(w->Style);
}

// An edge moved by a frame side, held within what a rectangle's edge can
// hold: places and sizes come from the desktop, and a frame from a property
// any client may set.
LONG Shifted(LONG edge, int64_t by) {
    const int64_t moved = int64_t{edge} + by;
    return static_cast<LONG>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

// A rectangle of `width` x `height` at (x, y) whose edges are all ints: a
// place so near the range's end that a far edge would pass it moves back
// just enough, and the size is kept.
RECT PlacedRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    auto place = [](int64_t at, int64_t size) {
        return std::clamp<int64_t>(at, int64_t{INT32_MIN} - std::min<int64_t>(size, 0),
                                   int64_t{INT32_MAX} - std::max<int64_t>(size, 0));
    };
    const int64_t left = place(x, width), top = place(y, height);
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                static_cast<LONG>(top + height)};
}

RECT ClientFromOuter(const RECT& outer, const WindowFrameMetrics& f) {
    RECT c = {Shifted(outer.left, f.Left), Shifted(outer.top, f.Top), Shifted(outer.right, -int64_t{f.Right}),
              Shifted(outer.bottom, -int64_t{f.Bottom})};
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

RECT OuterFromClient(const RECT& client, const WindowFrameMetrics& f) {
    return RECT{Shifted(client.left, -int64_t{f.Left}), Shifted(client.top, -int64_t{f.Top}),
                Shifted(client.right, f.Right), Shifted(client.bottom, f.Bottom)};
}

// Asks the desktop for the client area's new place and size, only for what
// changed: a place asked for again would move a window the window manager
// is moving meanwhile.
void ApplyGeometryToSdl(HWND w, bool moved, bool sized) {
    if (w->Sdl == nullptr) return;
    if (moved) {
        // SDL places a framed window from the frame sizes it read last. A
        // window manager changes them with the window's state (a maximised
        // window has no side borders), and SDL reads the new ones only with
        // later events: a move asked for meanwhile would land off by the
        // difference, once more on every restore. The frame a window at its
        // normal size has is the one the window manager named first.
        const WindowFrameMetrics frame = FrameOf(w);
        const bool known = w->Framed && Decorated(w->Style) && !w->Maximised;
        MoveSdlWindow(w->Sdl, w->Client.left, w->Client.top, known ? &frame : nullptr);
    }
    if (sized)
        SDL_SetWindowSize(w->Sdl, std::max<LONG>(1, w->Client.right - w->Client.left),
                          std::max<LONG>(1, w->Client.bottom - w->Client.top));
}

// Whether the window is at its normal size: neither maximised nor
// minimised, as far as the program or the desktop knows. A window manager
// may move a window to its maximised place before it says that it
// maximised it; SDL has read the new state by then when it came with the
// same events.
bool AtNormalSize(HWND w) {
    if (w->Maximised || w->Minimised) return false;
    return w->Sdl == nullptr || (SDL_GetWindowFlags(w->Sdl) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) == 0;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) return 0;
        proc = window->Proc;
    }
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    queue.push_back(MSG{window, message, wParam, lParam, SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO) ? SDL_GetTicks() : 0,
                        lastMouse});
}

WPARAM SizeType(HWND w) { return w->Minimised ? SIZE_MINIMIZED : w->Maximised ? SIZE_MAXIMIZED : SIZE_RESTORED; }

// A window manager names the sizes of its frame once it has framed the
// window: at its first show, or with the events that follow. They are the
// frame of that window at its normal size, and of the windows styled as it
// is that have not been told their own: a window the user may resize has a
// handle along its edges that another window's frame has not, so a frame
// named for one window is never taken for a window of the other kind.
// Sizes that no window manager's frame has (negative, or past any title bar)
// come from another client's property, or a broken manager: they are not
// taken, and the window keeps the frame it had.
// `again`: a frame already taken is replaced by the one the manager names
// now. A manager may frame a window in two steps (a window that left full
// screen first gets its title bar, then, with its next size, the handle
// along its bottom edge); the program must place the window with the frame
// it has, or the manager moves it again to keep that frame on the display.
// This is asked only once SDL has read every event waiting, so that a
// maximise it is reading is not taken for a normal frame.
void LearnFrame(HWND w, bool again = false) {
    if ((w->Framed && !again) || w->Sdl == nullptr || !Decorated(w->Style) || !AtNormalSize(w)) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w->Sdl, &top, &left, &bottom, &right) != 0 || (top | left | bottom | right) == 0 ||
        !IsSaneFrame(left, top, right, bottom))
        return;
    const WindowFrameMetrics frame{left, top, right, bottom};
    const WindowFrameMetrics& known = w->Frame;
    const bool handle = HasHandle(w->Style);
    if (w->Framed && w->FrameWithHandle == handle && frame.Left == known.Left && frame.Top == known.Top &&
        frame.Right == known.Right && frame.Bottom == known.Bottom)
        return;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    w->Frame = frame;
    w->FrameWithHandle = handle;
    w->Framed = true;
    NoteWindowFrameMetrics(w->Style, frame);
    // The rectangles with the frame follow it; the client areas stay.
    for (HWND other : windows) other->Outer = OuterFromClient(other->Client, FrameOf(other));
}

// Moves the client area to a new place and size; sends WM_MOVE / WM_SIZE for
// what changed, as the system does after a window was moved or sized.
void SetClient(HWND w, const RECT& client, bool toSdl) {
    RECT old;
    bool moved, sized;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        old = w->Client;
        w->Client = client;
        w->Outer = OuterFromClient(client, FrameOf(w));
        if (AtNormalSize(w)) w->NormalClient = client;
        moved = old.left != client.left || old.top != client.top;
        sized = old.right - old.left != client.right - client.left || old.bottom - old.top != client.bottom - client.top;
        if (toSdl) ApplyGeometryToSdl(w, moved, sized);
    }
    if (moved) Send(w, WM_MOVE, 0, MakeLParam(client.left, client.top));
    if (sized)
        Send(w, WM_SIZE, SizeType(w), MakeLParam(client.right - client.left, client.bottom - client.top));
}

// Tells the window procedure whether the window is active, with its
// minimised state in the high word, as the system does.
void TellActivation(HWND w) {
    w->ToldActive = w->Active && !w->Minimised;
    Send(w, WM_ACTIVATE, (w->Active ? WA_ACTIVE : WA_INACTIVE) | (w->Minimised ? 0x10000 : 0), 0);
}

// The window procedure hears of any difference between what it was told
// and what holds now: a window given back its size while it kept the
// focus is active again, as one restored by the system is.
void KeepActivationTold(HWND w) {
    if (w->ToldActive != (w->Active && !w->Minimised)) TellActivation(w);
}

void Activate(HWND w, bool active) {
    if (w->Active == active) {
        KeepActivationTold(w);
        return;
    }
    w->Active = active;
    NoteWindowFocus(w, active);
    if (active) {
        Send(w, WM_ACTIVATEAPP, 1, 0);
        TellActivation(w);
    } else {
        TellActivation(w);
        Send(w, WM_ACTIVATEAPP, 0, 0);
    }
}

// Xlib's focus query on SDL's own connection to the X server, looked up in
// the library SDL has loaded already: the program speaks to X through SDL,
// and links no X library of its own.
using XGetInputFocusCall = int (*)(::Display*, ::Window*, int*);
XGetInputFocusCall XFocusQuery() {
    static const XGetInputFocusCall call = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        return x11 != nullptr ? reinterpret_cast<XGetInputFocusCall>(dlsym(x11, "XGetInputFocus")) : nullptr;
    }();
    return call;
}

// Whether the X server gives the keyboard to the window now.
bool XServerFocusIs(HWND w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const XGetInputFocusCall query = XFocusQuery();
    if (query == nullptr || SDL_GetWindowWMInfo(w->Sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return false;
    ::Window focus = 0;
    int revert = 0;
    query(info.info.x11.display, &focus, &revert);
    return focus != 0 && focus == info.info.x11.window;
}

// The keyboard focus as the window system holds it now: 1 when it is the
// window's, 0 when not, -1 where there is no desktop to ask (a driver
// without one: the window's focus events are all there is). The focus
// events report a change, in the order they were queued; the window
// system's answer is the state after all of them, whatever that order was.
// SDL keeps the focus it last read from the X server; the server itself is
// asked too (at most every 100 ms unless `askServer`), for a change SDL did
// not take for one.
int FocusNow(HWND w, bool askServer) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (w->Sdl == nullptr || driver == nullptr) return -1;
    const bool x11 = std::strcmp(driver, "x11") == 0;
    if (!x11 && std::strcmp(driver, "wayland") != 0) return -1;
    if ((SDL_GetWindowFlags(w->Sdl) & SDL_WINDOW_INPUT_FOCUS) != 0) return 1;
    if (!x11) return 0;
    const uint64_t now = SDL_GetTicks64();
    if (askServer || w->FocusAskedAt == 0 || now - w->FocusAskedAt >= 100) {
        w->FocusAskedAt = now;
        w->ServerFocus = XServerFocusIs(w);
    }
    return w->ServerFocus ? 1 : 0;
}

// The window's active state follows the window system's focus; `told` is
// what a focus event says, taken where the window system cannot be asked.
// A window manager that hands the keyboard back (after the desktop took it)
// may hold it in a window of its own for a moment first: the window counts
// as inactive once the focus has stayed away for a quarter of a second.
// Until then a full-screen window would be minimised for a focus that
// comes straight back.
void FollowFocus(HWND w, bool told, bool askServer) {
    const int now = FocusNow(w, askServer);
    if (now < 0 || now == 1 || !w->Active) {
        w->FocusAwaySince = 0;
        Activate(w, now < 0 ? told : now == 1);
        return;
    }
    const uint64_t ticks = SDL_GetTicks64() + 1;
    if (w->FocusAwaySince == 0) w->FocusAwaySince = ticks;
    if (ticks - w->FocusAwaySince < 250) return;
    w->FocusAwaySince = 0;
    Activate(w, false);
}

void Minimise(HWND w) {
    if (w->Minimised) return;
    w->Minimised = true;
    Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
    // The focus stays what the window system says, where it can be asked (a
    // window manager takes it away as it minimises the window); elsewhere a
    // minimised window has let it go.
    if (w->Active && FocusNow(w, false) < 0) w->Active = false;
    KeepActivationTold(w);
}

void Maximise(HWND w) {
    if (w->Maximised && !w->Minimised) return;
    // Whether a window manager frames the window decides who moves it below.
    // The frame's sizes may have come after the last window event (a window
    // that left full screen, or took a title bar, is told them by a property
    // alone): they are read now, while the window still has its normal size.
    // Taken for a bare display, the window would be moved to the work area
    // here, and the manager would give that place back on the restore
    // instead of the player's.
    LearnFrame(w);
    w->InSizeCommand = true;
    Send(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    w->InSizeCommand = false;
    w->Minimised = false;
    w->Maximised = true;
    // The window fills the work area of the display it is on: the one that
    // shows the largest part of it.
    DisplayInfo display;
    RECT client = w->Client;
    if (GetDisplayInfo(GetDisplayIndexOfRect(w->Outer), &display))
        client = ClientFromOuter(display.WorkArea, FrameOf(w));
    if (w->Sdl != nullptr && (SDL_GetWindowFlags(w->Sdl) & SDL_WINDOW_MAXIMIZED) == 0) {
        // Without a window manager the maximised state alone moves and sizes
        // nothing: the window first takes the work area itself. A window
        // manager does it, and keeps the window's place and size for the
        // restore: a move here would become the place it restores to.
        if (!w->Framed) {
            MoveSdlWindow(w->Sdl, client.left, client.top, nullptr);
            SDL_SetWindowSize(w->Sdl, std::max<LONG>(1, client.right - client.left),
                              std::max<LONG>(1, client.bottom - client.top));
        }
        SDL_MaximizeWindow(w->Sdl);
    }
    RECT old = w->Client;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        w->Client = client;
        w->Outer = OuterFromClient(client, FrameOf(w));
    }
    if (old.left != client.left || old.top != client.top) Send(w, WM_MOVE, 0, MakeLParam(client.left, client.top));
    Send(w, WM_SIZE, SIZE_MAXIMIZED, MakeLParam(client.right - client.left, client.bottom - client.top));
    KeepActivationTold(w);
}

void Restore(HWND w) {
    if (w->Minimised) {
        w->Minimised = false;
        Send(w, WM_SIZE, SizeType(w), MakeLParam(w->Client.right - w->Client.left, w->Client.bottom - w->Client.top));
        KeepActivationTold(w);
        return;
    }
    if (!w->Maximised) return;
    w->InSizeCommand = true;
    Send(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    w->InSizeCommand = false;
    w->Maximised = false;
    // The window has its place and size from before the maximise back when
    // it is told, as the window procedure expects. A window manager gives
    // them back itself, in its own time (a move asked for as well would
    // meet its own); without one they are asked for here.
    RECT old, normal;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        old = w->Client;
        normal = w->NormalClient;
        w->Client = normal;
        w->Outer = OuterFromClient(normal, FrameOf(w));
        if (!w->Framed) ApplyGeometryToSdl(w, true, true);
    }
    if (old.left != normal.left || old.top != normal.top) Send(w, WM_MOVE, 0, MakeLParam(normal.left, normal.top));
    Send(w, WM_SIZE, SIZE_RESTORED, MakeLParam(normal.right - normal.left, normal.bottom - normal.top));
}

WPARAM EditingKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    default: return 0;
    }
}

// The character a key gives without text input: the control codes.
WPARAM ControlCharacter(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    default: break;
    }
    if ((key.mod & KMOD_CTRL) != 0 && (key.mod & KMOD_ALT) == 0 && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return static_cast<WPARAM>(key.sym - SDLK_a + 1);
    return 0;
}

void PostTouch(HWND w, const SDL_TouchFingerEvent& e, int kind) {
    if (!w->Touch) return;
    auto found = std::find_if(fingers.begin(), fingers.end(), [&](const Finger& f) { return f.Id == e.fingerId; });
    if (kind == 2) {
        if (found != fingers.end()) fingers.erase(found);
    } else if (found == fingers.end()) {
        fingers.push_back(Finger{e.fingerId, e.x, e.y});
    } else {
        found->X = e.x;
        found->Y = e.y;
    }
    LONG width = w->Client.right - w->Client.left;
    LONG height = w->Client.bottom - w->Client.top;
    auto toInput = [&](int64_t id, float x, float y, DWORD flags) {
        TOUCHINPUT input = {};
        input.x = static_cast<LONG>((w->Client.left + x * width) * 100.0f);
        input.y = static_cast<LONG>((w->Client.top + y * height) * 100.0f);
        input.hSource = reinterpret_cast<HANDLE>(static_cast<intptr_t>(e.touchId));
        input.dwID = static_cast<DWORD>(id);
        input.dwFlags = flags;
        input.dwTime = e.timestamp;
        return input;
    };
    std::vector<TOUCHINPUT> set;
    for (const Finger& f : fingers)
        set.push_back(toInput(f.Id, f.X, f.Y, f.Id == e.fingerId && kind == 0 ? TOUCHEVENTF_DOWN : TOUCHEVENTF_MOVE));
    if (kind == 2) set.push_back(toInput(e.fingerId, e.x, e.y, TOUCHEVENTF_UP));
    uintptr_t handle = nextTouchHandle++;
    WPARAM count = set.size();
    touchSets[handle] = std::move(set);
    Post(w, WM_TOUCH, count, static_cast<LPARAM>(handle));
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        HWND w = FindBySdlId(e.window.windowID);
        if (w == nullptr) return;
        LearnFrame(w);
        switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            if (!paintQueued) {
                paintQueued = true;
                Post(w, WM_PAINT, 0, 0);
            }
            break;
        case SDL_WINDOWEVENT_MOVED: {
            RECT c = w->Client;
            LONG width = c.right - c.left, height = c.bottom - c.top;
            SetClient(w, PlacedRect(e.window.data1, e.window.data2, width, height), false);
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
            RECT c = w->Client;
            SetClient(w, PlacedRect(c.left, c.top, e.window.data1, e.window.data2), false);
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED: Minimise(w); break;
        case SDL_WINDOWEVENT_MAXIMIZED: Maximise(w); break;
        case SDL_WINDOWEVENT_RESTORED: Restore(w); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: FollowFocus(w, true, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: FollowFocus(w, false, true); break;
        case SDL_WINDOWEVENT_CLOSE: Send(w, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            DisplayInfo info;
            if (GetDisplayInfo(e.window.data1, &info))
                Send(w, WM_DISPLAYCHANGE, static_cast<WPARAM>(info.BitsPerPixel),
                     MakeLParam(info.Bounds.right - info.Bounds.left, info.Bounds.bottom - info.Bounds.top));
            break;
        }
        default: break;
        }
        break;
    }
    case SDL_QUIT:
        if (HWND w = FirstWindow()) {
            Send(w, WM_CLOSE, 0, 0);
        } else {
            std::lock_guard<std::recursive_mutex> guard(stateMutex);
            closeWithoutWindow = true;
        }
        break;
    case SDL_DISPLAYEVENT:
        if (HWND w = FirstWindow()) {
            DisplayInfo info;
            if (GetDisplayInfo(0, &info))
                Send(w, WM_DISPLAYCHANGE, static_cast<WPARAM>(info.BitsPerPixel),
                     MakeLParam(info.Bounds.right - info.Bounds.left, info.Bounds.bottom - info.Bounds.top));
        }
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture == 0) NotifyAudioDeviceRemoved(e.adevice.which);
        break;
    case SDL_AUDIODEVICEADDED:
        if (e.adevice.iscapture == 0) NotifyAudioDeviceAdded();
        break;
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        if (HWND w = FirstWindow()) Send(w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        break;
    case SDL_TEXTINPUT: {
        HWND w = FindBySdlId(e.text.windowID);
        if (w == nullptr) w = FirstWindow();
        if (w == nullptr) return;
        // Committed text ends a composition still shown; it arrives only as characters.
        EndTextComposition(w);
        for (char16_t unit : ToUtf16(e.text.text)) Post(w, WM_CHAR, unit, 1);
        break;
    }
    case SDL_TEXTEDITING:
        TranslateTextEditing(FindBySdlId(e.edit.windowID), e.edit.text, e.edit.start, e.edit.length);
        break;
    case SDL_TEXTEDITING_EXT:
        TranslateTextEditing(FindBySdlId(e.editExt.windowID), e.editExt.text, e.editExt.start, e.editExt.length);
        SDL_free(e.editExt.text);
        break;
    case SDL_KEYDOWN: {
        HWND w = FindBySdlId(e.key.windowID);
        if (w == nullptr) w = FirstWindow();
        if (w == nullptr) return;
        LPARAM lParam = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16) | (e.key.repeat ? 1L << 30 : 0);
        if (WPARAM vk = EditingKey(e.key.keysym.sym)) Post(w, WM_KEYDOWN, vk, lParam);
        if (WPARAM ch = ControlCharacter(e.key.keysym)) Post(w, WM_CHAR, ch, lParam);
        break;
    }
    case SDL_MOUSEMOTION: {
        HWND w = FindBySdlId(e.motion.windowID);
        if (w == nullptr) return;
        lastMouse = POINT{w->Client.left + e.motion.x, w->Client.top + e.motion.y};
        Post(w, WM_MOUSEMOVE, 0, MakeLParam(e.motion.x, e.motion.y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        HWND w = FindBySdlId(e.button.windowID);
        if (w == nullptr) return;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Buttons six to eight have no window message; the mouse reading
        // takes them from here (SDL numbers them on from X2).
        if (e.button.button > SDL_BUTTON_X2 && e.button.button <= SDL_BUTTON_X2 + 3) {
            const uint32_t bit = 32u << (e.button.button - SDL_BUTTON_X2 - 1);
            ExtraMouseButtons = down ? (ExtraMouseButtons | bit) : (ExtraMouseButtons & ~bit);
            return;
        }
        UINT message = 0;
        if (e.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        if (e.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (message == 0) return;
        lastMouse = POINT{w->Client.left + e.button.x, w->Client.top + e.button.y};
        Post(w, message, 0, MakeLParam(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL: {
        HWND w = FindBySdlId(e.wheel.windowID);
        if (w == nullptr) return;
        int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        LPARAM at = MakeLParam(lastMouse.x, lastMouse.y);
        if (e.wheel.y != 0)
            Post(w, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(e.wheel.y * sign * 120)) << 16, at);
        // Windows counts a tilt to the right as positive, as SDL does.
        if (e.wheel.x != 0)
            Post(w, WM_MOUSEHWHEEL, static_cast<WPARAM>(static_cast<WORD>(e.wheel.x * sign * 120)) << 16, at);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        HWND w = FindBySdlId(e.tfinger.windowID);
        if (w == nullptr) w = FirstWindow();
        if (w == nullptr) return;
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        PostTouch(w, e.tfinger, e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2);
        break;
    }
    default: break;
    }
}

// Set by the program's own handler of the close signals; lock-free, so that
// the handler may set it at any moment.
std::atomic<bool> closeSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void NoteCloseSignal(int) { closeSignalled.store(true, std::memory_order_relaxed); }

// A close signal the program's handler noted becomes the quit SDL would
// have queued for it, or a close kept for the program while SDL's events do
// not run yet.
void TakeCloseSignal() {
    if (!closeSignalled.exchange(false, std::memory_order_relaxed)) return;
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_Event event = {};
        event.type = SDL_QUIT;
        if (SDL_PushEvent(&event) == 1) return;
    }
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    closeWithoutWindow = true;
}

void PumpSdlEvents() {
    TakeCloseSignal();
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) Translate(event);
    // The window system may have moved the focus with no event the program
    // took for a change, or with two that came in another order: each
    // window's active state is set again from what the window system holds.
    std::vector<HWND> live;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        live = windows;
    }
    for (HWND w : live)
        if (IsLive(w)) FollowFocus(w, w->Active, false);
    // A window manager may name a window's frame, or a new one, after the
    // window's last event: a window that leaves full screen, or takes a
    // title bar, is told its frame by a property alone, which SDL reads
    // without a window event. The frame is taken as soon as SDL has it, so
    // that the next place the program works out for the window counts it in.
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    for (HWND w : windows) LearnFrame(w, true);
}

bool IsQueueThread() {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return windows.empty() || queueThread == std::this_thread::get_id();
}

void PushEvent(SDL_Event& event) {
    if (!EnsureVideo()) return;
    SDL_PushEvent(&event);
}

Uint32 IdOf(HWND window) { return IsLive(window) ? window->SdlId : 0; }

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    std::u16string name(windowClass->lpszClassName);
    if (name.empty() || classes.count(name) != 0) return 0;
    classes[name] = ClassRecord{windowClass->lpfnWndProc, windowClass->hIcon};
    return static_cast<ATOM>(0xC000 + classes.size());
}

BOOL UnregisterClassW(const WCHAR* className, void*) {
    if (className == nullptr) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    std::u16string name(className);
    for (HWND w : windows)
        if (w->ClassName == name) return FALSE;
    return classes.erase(name) != 0 ? TRUE : FALSE;
}

namespace {

// A folder of this user's own: it exists as a folder (not a link), belongs to
// the user and no one else may write to it.
bool IsOwnFolder(const std::string& folder) {
    struct stat info;
    return !folder.empty() && folder[0] == '/' && lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder for this user's lock files: the runtime folder, else a folder
// of the program's own in the user's cache folder (created private). A lock
// in a folder that other users share would let them keep the game from
// starting.
std::string InstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsOwnFolder(runtime)) return runtime;
    std::string cache;
    if (const char* value = std::getenv("XDG_CACHE_HOME"); value != nullptr && value[0] == '/') {
        cache = value;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* entry = getpwuid(geteuid());
            home = entry != nullptr ? entry->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/') return {};
        cache = std::string(home) + "/.cache";
        mkdir(cache.c_str(), 0700);
    }
    const std::string folder = cache + "/vodov";
    mkdir(folder.c_str(), 0700);
    return IsOwnFolder(folder) ? folder : std::string();
}

}  // namespace

bool GetInstanceLockPath(const WCHAR* className, char* path, size_t pathBytes) {
    if (className == nullptr || path == nullptr) return false;
    const std::string folder = InstanceLockFolder();
    if (folder.empty()) return false;
    // The class name may come from a caption: anything but plain characters
    // is written in hex so the name cannot leave the folder.
    std::string name = "vodov-instance-";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : ToUtf8(className)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    if (name.size() > 200) name.resize(200);
    std::string full = folder + "/" + name + ".lock";
    if (full.size() + 1 > pathBytes) return false;
    std::memcpy(path, full.c_str(), full.size() + 1);
    return true;
}

namespace {

// Opens and locks the class's lock file: the descriptor, or -1 when another
// holder has it (or it cannot be opened).
int TakeInstanceLock(const WCHAR* className, bool* heldElsewhere) {
    *heldElsewhere = false;
    char path[4096];
    if (!GetInstanceLockPath(className, path, sizeof path)) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *heldElsewhere = errno == EWOULDBLOCK;
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

HWND FindWindowW(const WCHAR* className, const WCHAR*) {
    if (className == nullptr) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        std::u16string name(className);
        for (HWND w : windows)
            if (w->ClassName == name) return w;
    }
    bool heldElsewhere = false;
    int fd = TakeInstanceLock(className, &heldElsewhere);
    if (fd >= 0) close(fd);
    return heldElsewhere ? &foreignWindow : nullptr;
}

namespace {
thread_local std::string windowCreationError;
}  // namespace

std::u16string LastWindowCreationError() { return ToUtf16(windowCreationError.c_str()); }

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                     int width, int height, HWND, void*, void*, void*) {
    windowCreationError = "no such window class";
    if (className == nullptr) return nullptr;
    ClassRecord record;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        auto found = classes.find(className);
        if (found == classes.end()) return nullptr;
        record = found->second;
        if (!windows.empty() && queueThread != std::this_thread::get_id()) return nullptr;
    }
    if (!EnsureVideo()) {
        windowCreationError = SDL_GetError();
        return nullptr;
    }
    // A window's close reaches the program as WM_CLOSE. The quit SDL adds
    // when the last window closes would come once the window is gone and read
    // as a second close request, which would send every later box to stderr.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A window in full screen that loses the keyboard is minimised by the
    // program, once it takes the window for inactive: not for a focus the
    // window system hands back at once. SDL would minimise it on the first
    // focus event, before anyone could tell.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Where no display answers, SDL falls back to a driver without a screen,
    // and a window made there is seen by no one: such a driver serves only
    // when asked for by name (SDL_VIDEODRIVER, as the tests and scripts do).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || asked[0] == '\0')) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((display == nullptr || display[0] == '\0') && (wayland == nullptr || wayland[0] == '\0'))
            windowCreationError = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        else
            windowCreationError = std::string("no display answers (DISPLAY=") + (display ? display : "") +
                                  ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
        return nullptr;
    }
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = 640, height = 480;
    auto* w = new HWND__;
    w->Proc = record.Proc;
    w->ClassName = className;
    w->Style = style & ~WS_VISIBLE;
    w->ExStyle = exStyle;
    w->ThreadId = GetCurrentThreadId();
    w->Outer = RECT{x, y, x + width, y + height};
    w->Client = ClientFromOuter(w->Outer, FrameOf(w));
    w->NormalClient = w->Client;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!Decorated(style)) flags |= SDL_WINDOW_BORDERLESS;
    if ((style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
    if ((exStyle & WS_EX_TOPMOST) != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const int clientWidth = std::max<LONG>(1, w->Client.right - w->Client.left);
    const int clientHeight = std::max<LONG>(1, w->Client.bottom - w->Client.top);
    // A window can take a GL context when the driver has GL (never under the
    // dummy driver); where GL cannot be had it is made without.
    if (VideoDriverHasGl()) {
        SetGpuGlWindowAttributes();
        w->Sdl = SDL_CreateWindow(ToUtf8(windowName).c_str(), w->Client.left, w->Client.top, clientWidth,
                                  clientHeight, flags | SDL_WINDOW_OPENGL);
    }
    if (w->Sdl == nullptr)
        w->Sdl = SDL_CreateWindow(ToUtf8(windowName).c_str(), w->Client.left, w->Client.top, clientWidth,
                                  clientHeight, flags);
    if (w->Sdl == nullptr) {
        windowCreationError = SDL_GetError();
        delete w;
        return nullptr;
    }
    windowCreationError.clear();
    w->SdlId = SDL_GetWindowID(w->Sdl);
    bool heldElsewhere = false;
    w->LockFd = TakeInstanceLock(className, &heldElsewhere);
    SDL_StartTextInput();
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        if (windows.empty()) queueThread = std::this_thread::get_id();
        windows.push_back(w);
    }
    if ((style & WS_VISIBLE) != 0) ShowWindow(w, SW_SHOW);
    return w;
}

BOOL IsWindow(HWND window) { return IsLive(window) ? TRUE : FALSE; }

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    if (!IsLive(window)) return 0;
    if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
    return window->ThreadId;
}

BOOL DestroyWindow(HWND window) {
    if (!IsLive(window)) return FALSE;
    Send(window, WM_DESTROY, 0, 0);
    NoteWindowFocus(window, true);  // a window gone is away no more
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    auto found = std::find(windows.begin(), windows.end(), window);
    if (found == windows.end()) return TRUE;  // destroyed from inside WM_DESTROY
    windows.erase(found);
    for (const MSG& m : queue)
        if (m.hwnd == window && m.message == WM_TOUCH) touchSets.erase(static_cast<uintptr_t>(m.lParam));
    queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
                queue.end());
    if (windows.empty()) {
        paintQueued = false;
        fingers.clear();
    }
    ReleaseWindowPresenter(window->Sdl);
    SDL_DestroyWindow(window->Sdl);
    if (window->LockFd >= 0) close(window->LockFd);
    delete window;
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    if (!IsLive(window)) return FALSE;
    BOOL wasVisible = window->Visible ? TRUE : FALSE;
    if (command == SW_HIDE) {
        window->Visible = false;
        SDL_HideWindow(window->Sdl);
        return wasVisible;
    }
    window->Visible = true;
    SDL_ShowWindow(window->Sdl);
    if (!window->EverShown) {
        window->EverShown = true;
        LearnFrame(window);
        const RECT& c = window->Client;
        Send(window, WM_SIZE, SIZE_RESTORED, MakeLParam(c.right - c.left, c.bottom - c.top));
        Send(window, WM_MOVE, 0, MakeLParam(c.left, c.top));
    }
    switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        SDL_MinimizeWindow(window->Sdl);
        Minimise(window);
        return wasVisible;
    case SW_SHOWMAXIMIZED:
        Maximise(window);
        break;
    case SW_RESTORE:
        if (window->Sdl != nullptr) SDL_RestoreWindow(window->Sdl);
        Restore(window);
        break;
    default: break;
    }
    // Shown, the window takes the focus where nothing else gives it one.
    FollowFocus(window, true, true);
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    if (!IsLive(window)) return FALSE;
    Send(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    if (!IsLive(window)) return FALSE;
    SDL_RaiseWindow(window->Sdl);
    return TRUE;
}

BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    if (!IsLive(window)) return FALSE;
    SDL_SetWindowTitle(window->Sdl, ToUtf8(text).c_str());
    return TRUE;
}

int GetWindowTextW(HWND window, WCHAR* text, int size) {
    if (text == nullptr || size <= 0) return 0;
    text[0] = 0;
    if (!IsLive(window)) return 0;
    const char* title = SDL_GetWindowTitle(window->Sdl);
    std::u16string wide;
    Utf8ToUtf16(title, std::strlen(title), wide, static_cast<size_t>(size - 1));
    std::copy(wide.begin(), wide.end(), text);
    text[wide.size()] = 0;
    return static_cast<int>(wide.size());
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!IsLive(window) || rect == nullptr) return FALSE;
    *rect = window->Outer;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!IsLive(window) || rect == nullptr) return FALSE;
    *rect = RECT{0, 0, window->Client.right - window->Client.left, window->Client.bottom - window->Client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!IsLive(window) || point == nullptr) return FALSE;
    point->x += window->Client.left;
    point->y += window->Client.top;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!IsLive(window)) return FALSE;
    SetClient(window, ClientFromOuter(PlacedRect(x, y, width, height), FrameOf(window)), true);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsLive(window)) return FALSE;
    if ((flags & SWP_FRAMECHANGED) != 0) {
        SDL_SetWindowBordered(window->Sdl, Decorated(window->Style) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window->Sdl, (window->Style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
    }
    if ((flags & SWP_NOZORDER) == 0 && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST))
        SDL_SetWindowAlwaysOnTop(window->Sdl, insertAfter == HWND_TOPMOST ? SDL_TRUE : SDL_FALSE);
    RECT outer = window->Outer;
    int64_t outerWidth = int64_t{outer.right} - outer.left, outerHeight = int64_t{outer.bottom} - outer.top;
    if ((flags & SWP_NOSIZE) == 0) outerWidth = width, outerHeight = height;
    if ((flags & SWP_NOMOVE) == 0) outer.left = x, outer.top = y;
    outer = PlacedRect(outer.left, outer.top, outerWidth, outerHeight);
    SetClient(window, ClientFromOuter(outer, FrameOf(window)), true);
    if ((flags & SWP_SHOWWINDOW) != 0 && !window->Visible) ShowWindow(window, SW_SHOW);
    return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    if (!IsLive(window)) return 0;
    if (index == GWL_STYLE) return static_cast<LONG_PTR>(window->Style | (window->Visible ? WS_VISIBLE : 0));
    if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(window->ExStyle);
    return 0;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    if (!IsLive(window)) return 0;
    LONG_PTR old = GetWindowLongPtrW(window, index);
    if (index == GWL_STYLE) {
        window->Style = static_cast<DWORD>(value) & ~WS_VISIBLE;
        if ((static_cast<DWORD>(value) & WS_VISIBLE) != 0 && !window->Visible) {
            window->Visible = true;
            SDL_ShowWindow(window->Sdl);
        }
    } else if (index == GWL_EXSTYLE) {
        window->ExStyle = static_cast<DWORD>(value);
    }
    return old;
}

// The frame of a window of the style asked about, whichever windows are open.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD) {
    if (rect == nullptr) return FALSE;
    *rect = OuterFromClient(*rect, GetWindowFrameMetrics(style));
    return TRUE;
}

BOOL IsZoomed(HWND window) { return IsLive(window) && window->Maximised ? TRUE : FALSE; }

bool TakeDueTimer(MSG* message, UINT remove);

BOOL PeekMessageW(MSG* message, HWND, UINT, UINT, UINT remove) {
    if (message == nullptr || !IsQueueThread()) return FALSE;
    PumpSdlEvents();
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (!queue.empty()) {
        *message = queue.front();
        if ((remove & PM_REMOVE) != 0) {
            queue.pop_front();
            if (message->message == WM_PAINT) paintQueued = false;
        }
        return TRUE;
    }
    if (quitPending) {
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, 0, lastMouse};
        if ((remove & PM_REMOVE) != 0) quitPending = false;
        return TRUE;
    }
    return TakeDueTimer(message, remove) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
    if (message != nullptr && message->message == WM_TIMER && message->lParam != 0) {
        reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam,
                                                     static_cast<DWORD>(message->time));
        return 0;
    }
    if (message == nullptr || message->hwnd == nullptr) return 0;
    return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window != nullptr && !IsLive(window)) return FALSE;
    Post(window, message, wParam, lParam);
    return TRUE;
}

void TakeCloseSignals() {
    struct sigaction action = {};
    action.sa_handler = NoteCloseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool IsCloseRequestedWithoutWindow() {
    TakeCloseSignal();
    // Before any window the events subsystem may be all that runs; its
    // signal handler turns a termination signal into a quit event.
    // Only the quit events are taken: the others wait for the first window.
    if (FirstWindow() == nullptr && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) == 1) Translate(event);
    }
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return closeWithoutWindow;
}

bool IsCloseRequestWaiting() {
    TakeCloseSignal();
    if (SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        bool owner;
        {
            std::lock_guard<std::recursive_mutex> guard(stateMutex);
            if (closeWithoutWindow) return true;
            owner = windows.empty() || queueThread == std::this_thread::get_id();
        }
        // Milliseconds of the last fetch, plus one (0: never).
        static std::atomic<uint64_t> lastPump{0};
        const uint64_t now = SDL_GetTicks64() + 1;
        const uint64_t last = lastPump.load(std::memory_order_relaxed);
        if (owner && (last == 0 || now - last >= 20)) {
            lastPump.store(now, std::memory_order_relaxed);
            SDL_PumpEvents();
        }
        SDL_Event events[16];
        if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
        const int count = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int i = 0; i < count; ++i)
            if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    }
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return closeWithoutWindow;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    quitPending = true;
    quitCode = exitCode;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) Send(window, WM_CLOSE, 0, 0);
        if ((wParam & 0xFFF0) == SC_MINIMIZE && IsLive(window)) ShowWindow(window, SW_MINIMIZE);
        // Maximise and restore asked for by the program go through SDL; the
        // window procedure has already seen the command, as it sees those
        // made with the window manager's buttons.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE && IsLive(window) && !window->InSizeCommand)
            ShowWindow(window, SW_SHOWMAXIMIZED);
        if ((wParam & 0xFFF0) == SC_RESTORE && IsLive(window) && !window->InSizeCommand)
            ShowWindow(window, SW_RESTORE);
        return 0;
    case WM_NCHITTEST: return 1;
    default: return 0;
    }
}

BOOL IsDialogMessageW(HWND, MSG*) { return FALSE; }

HICON LoadIconW(void*, const WCHAR*) { return nullptr; }

LONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
    if (!IsLive(window) || index != GCLP_HICON) return 0;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    ClassRecord& record = classes[window->ClassName];
    LONG_PTR old = reinterpret_cast<LONG_PTR>(record.Icon);
    record.Icon = reinterpret_cast<HICON>(value);
    return old;
}

HCURSOR LoadCursorW(void*, const WCHAR* name) { return name == IDC_ARROW ? &arrowCursor : nullptr; }

namespace {
void ApplyCursor() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(cursorCount >= 0 && cursorSet ? SDL_ENABLE : SDL_DISABLE);
}
}  // namespace

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    HCURSOR old = cursorSet ? &arrowCursor : nullptr;
    cursorSet = cursor != nullptr;
    ApplyCursor();
    return old;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    cursorCount += show ? 1 : -1;
    ApplyCursor();
    return cursorCount;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    *point = lastMouse;
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (rect == nullptr) {
        for (HWND w : windows)
            if (w->Sdl != nullptr) SDL_SetWindowMouseRect(w->Sdl, nullptr);
        return TRUE;
    }
    LONG x = (rect->left + rect->right) / 2, y = (rect->top + rect->bottom) / 2;
    for (HWND w : windows) {
        const RECT& c = w->Client;
        if (w->Sdl == nullptr || x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
        SDL_Rect area = {static_cast<int>(rect->left - c.left), static_cast<int>(rect->top - c.top),
                         static_cast<int>(rect->right - rect->left), static_cast<int>(rect->bottom - rect->top)};
        return SDL_SetWindowMouseRect(w->Sdl, &area) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL SystemParametersInfoW(UINT action, UINT parameter, void*, UINT) {
    if (action != SPI_SETSCREENSAVEACTIVE || !EnsureVideo()) return FALSE;
    if (parameter != 0)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
    return TRUE;
}

BOOL RegisterTouchWindow(HWND window, DWORD) {
    if (!IsLive(window)) return FALSE;
    window->Touch = true;
    return TRUE;
}

BOOL GetTouchInputInfo(HTOUCHINPUT touch, UINT count, TOUCHINPUT* inputs, int size) {
    if (inputs == nullptr || size != static_cast<int>(sizeof(TOUCHINPUT))) return FALSE;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    auto found = touchSets.find(reinterpret_cast<uintptr_t>(touch));
    if (found == touchSets.end()) return FALSE;
    size_t n = std::min<size_t>(count, found->second.size());
    std::copy_n(found->second.begin(), n, inputs);
    return TRUE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT touch) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return touchSets.erase(reinterpret_cast<uintptr_t>(touch)) != 0 ? TRUE : FALSE;
}

void PushSyntheticWindowEvent(HWND window, SyntheticWindowEvent kind) {
    SDL_Event event = {};
    if (kind == SyntheticWindowEvent::Quit) {
        event.type = SDL_QUIT;
    } else if (kind == SyntheticWindowEvent::DeviceAdded) {
        event.type = SDL_JOYDEVICEADDED;
    } else {
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = IdOf(window);
        switch (kind) {
        case SyntheticWindowEvent::FocusGained: event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED; break;
        case SyntheticWindowEvent::FocusLost: event.window.event = SDL_WINDOWEVENT_FOCUS_LOST; break;
        case SyntheticWindowEvent::Minimised: event.window.event = SDL_WINDOWEVENT_MINIMIZED; break;
        case SyntheticWindowEvent::Maximised: event.window.event = SDL_WINDOWEVENT_MAXIMIZED; break;
        case SyntheticWindowEvent::Restored: event.window.event = SDL_WINDOWEVENT_RESTORED; break;
        case SyntheticWindowEvent::Exposed: event.window.event = SDL_WINDOWEVENT_EXPOSED; break;
        default: event.window.event = SDL_WINDOWEVENT_CLOSE; break;
        }
    }
    PushEvent(event);
}

void PushSyntheticMoved(HWND window, int x, int y) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(window);
    event.window.event = SDL_WINDOWEVENT_MOVED;
    event.window.data1 = x;
    event.window.data2 = y;
    PushEvent(event);
}

void PushSyntheticResized(HWND window, int width, int height) {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = IdOf(window);
    event.window.event = SDL_WINDOWEVENT_RESIZED;
    event.window.data1 = width;
    event.window.data2 = height;
    PushEvent(event);
}

void PushSyntheticTextInput(HWND window, const char* utf8) {
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = IdOf(window);
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    PushEvent(event);
}

void PushSyntheticKeyDown(HWND window, const char* keyName, bool ctrl) {
    if (!EnsureVideo()) return;
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.windowID = IdOf(window);
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDL_GetKeyFromName(keyName);
    event.key.keysym.scancode = SDL_GetScancodeFromKey(event.key.keysym.sym);
    event.key.keysym.mod = ctrl ? KMOD_LCTRL : KMOD_NONE;
    PushEvent(event);
}

void PushSyntheticMouseButton(HWND window, int button, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = IdOf(window);
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    PushEvent(event);
}

void PushSyntheticMouseWheel(HWND window, int x, int y) {
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = IdOf(window);
    event.wheel.x = x;
    event.wheel.y = y;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    PushEvent(event);
}

void PushSyntheticFinger(HWND window, int kind, int64_t finger, float x, float y) {
    SDL_Event event = {};
    event.type = kind == 0 ? SDL_FINGERDOWN : kind == 1 ? SDL_FINGERMOTION : SDL_FINGERUP;
    event.tfinger.windowID = IdOf(window);
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = finger;
    event.tfinger.x = x;
    event.tfinger.y = y;
    PushEvent(event);
}

namespace {
MessageBoxHandler messageBoxHandler = nullptr;

// A box waits for its answer: a termination signal meanwhile would only be
// noted for the event queue while the box stays open (SDL's box even runs in
// a child process). While a box is open SIGTERM and SIGINT close it as its
// close button would: the box goes (SDL's box process is ended), the caller
// gets the box's close answer, and the signal is raised again for the
// handler it was meant for, whose quit then ends the program as a window
// close does.
std::mutex boxMutex;
int boxSignalPipe[2] = {-1, -1};
std::atomic<int> boxCloseSignal{0};  // lock-free: set from the signal handler

void NoteBoxCloseSignal(int signal) {
    const int saved = errno;
    boxCloseSignal = signal;
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = write(boxSignalPipe[1], &wake, 1);
    errno = saved;
}

// The processes the thread has started, from the kernel's own list.
std::vector<pid_t> ChildrenOfThread(pid_t thread) {
    std::vector<pid_t> children;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(thread));
    if (FILE* file = std::fopen(path, "r")) {
        for (long pid; std::fscanf(file, "%ld", &pid) == 1;) children.push_back(static_cast<pid_t>(pid));
        std::fclose(file);
    }
    return children;
}

// The box this program draws itself: a window of its own, so that the
// desktop knows whose it is (SDL names the process on its windows), with the
// text in the platform's own fonts. It runs in this process on the thread of
// the event queue, its events taken from the queue it shares with the
// program's windows; those of the other windows are put back, in order, when
// the box closes.
constexpr int kBoxNotMade = -2;

// A colour as 0xRRGGBB.
constexpr uint32_t kBoxTextArea = 0xFFFFFF, kBoxButtonBand = 0xF0F0F0, kBoxText = 0x000000,
                   kBoxButtonFace = 0xE1E1E1, kBoxButtonPressed = 0xCCE4F7, kBoxButtonEdge = 0xADADAD,
                   kBoxFocusEdge = 0x0078D7;
constexpr int kBoxFontPixels = 15, kBoxMargin = 20, kBoxButtonGap = 8, kBoxBandPadding = 12;
constexpr size_t kBoxMostCharacters = 16384;

struct BoxLine {
    std::u32string text;
    int width = 0;
};

// The characters of UTF-8 text as code points (broken sequences as U+FFFD).
std::u32string CodePoints(const char* text) {
    const std::u16string wide = ToUtf16(text);
    std::u32string out;
    for (size_t i = 0; i < wide.size();) out.push_back(NextUtf16Code(wide.c_str(), i));
    return out;
}

class OwnBox {
public:
    explicit OwnBox(const SDL_MessageBoxData& data) : data_(data) {}
    ~OwnBox() {
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        if (picture_ != nullptr) SDL_FreeSurface(picture_);
        if (context_ != nullptr) DeleteDC(context_);
        if (font_ != nullptr) DeleteObject(font_);
    }

    // 0 with the answer's button id, -1 when a termination signal closed it,
    // kBoxNotMade when no window of its own can be shown here.
    int Run(int* pressed) {
        if (!Make()) return kBoxNotMade;
        Draw();
        // In front, and the keyboard's where a window manager gives it (on
        // a bare X server it follows the pointer, as for any window).
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        Present();
        std::vector<SDL_Event> others;
        int answer = -1;
        while (answer < 0 && boxCloseSignal == 0) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 50) == 0) continue;
            if (WindowOf(event) != SDL_GetWindowID(window_)) others.push_back(event);
            else answer = Handle(event);
        }
        // Whatever came meanwhile for the other windows goes back in its
        // order, after what the box left in the queue.
        SDL_PumpEvents();
        for (SDL_Event event; SDL_PollEvent(&event) == 1;)
            if (WindowOf(event) != SDL_GetWindowID(window_)) others.push_back(event);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        if (!others.empty()) SDL_PeepEvents(others.data(), static_cast<int>(others.size()), SDL_ADDEVENT, 0, 0);
        if (answer < 0) return -1;
        *pressed = answer;
        return 0;
    }

private:
    struct Button {
        int id = 0;
        std::u32string label;
        SDL_Rect rect = {0, 0, 0, 0};
    };

    static Uint32 WindowOf(const SDL_Event& event) {
        switch (event.type) {
            case SDL_WINDOWEVENT: return event.window.windowID;
            case SDL_KEYDOWN:
            case SDL_KEYUP: return event.key.windowID;
            case SDL_TEXTEDITING: return event.edit.windowID;
            case SDL_TEXTINPUT: return event.text.windowID;
            case SDL_MOUSEMOTION: return event.motion.windowID;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: return event.button.windowID;
            case SDL_MOUSEWHEEL: return event.wheel.windowID;
            default: return 0;
        }
    }

    bool Make() {
        // Everything the box shows, so that the face chosen has it all.
        std::u16string all = ToUtf16(data_.title) + ToUtf16(data_.message);
        for (int i = 0; i < data_.numbuttons; ++i) all += ToUtf16(data_.buttons[i].text);
        font_ = CreateProportionalFontFor(all.c_str(), kBoxFontPixels);
        context_ = font_ != nullptr ? CreateCompatibleDC(nullptr) : nullptr;
        if (context_ == nullptr) return false;
        SelectObject(context_, font_);
        TEXTMETRICW metrics{};
        if (!GetTextMetricsW(context_, &metrics)) return false;
        ascent_ = metrics.tmAscent;
        lineHeight_ = std::max<int>(1, metrics.tmHeight + std::max<LONG>(2, metrics.tmExternalLeading));

        SDL_Rect usable = {0, 0, 640, 480};
        SDL_GetDisplayUsableBounds(0, &usable);
        usable.w = std::max(usable.w, 240);
        usable.h = std::max(usable.h, 120);
        // Lines longer than this are wrapped; lines that would not fit the
        // display are left out.
        const int wrapAt = std::clamp(usable.w * 5 / 8, 160, 720);
        buttonHeight_ = std::max(24, lineHeight_ + 8);
        const int bandHeight = buttonHeight_ + 2 * kBoxBandPadding;
        const int room = std::max(1, (usable.h - bandHeight - 2 * kBoxMargin) / lineHeight_);
        // Far more than a display holds; characters without width (such as
        // a run of combining marks) would otherwise fill one line for ever.
        std::u32string message = CodePoints(data_.message);
        if (message.size() > kBoxMostCharacters) message.resize(kBoxMostCharacters);
        Layout(message, wrapAt, static_cast<size_t>(room));

        int buttonsWidth = 0;
        for (int i = 0; i < data_.numbuttons; ++i) {
            Button button;
            button.id = data_.buttons[i].buttonid;
            button.label = CodePoints(data_.buttons[i].text);
            button.rect.w = std::max(80, Width(button.label) + 24);
            button.rect.h = buttonHeight_;
            buttonsWidth += button.rect.w + (i > 0 ? kBoxButtonGap : 0);
            if (data_.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) focus_ = i;
            if (data_.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) escape_ = data_.buttons[i].buttonid;
            buttons_.push_back(std::move(button));
        }
        if (buttons_.empty()) return false;
        int textWidth = 0;
        for (const BoxLine& line : lines_) textWidth = std::max(textWidth, line.width);
        const int width = std::min(usable.w, std::max({200, textWidth + 2 * kBoxMargin, buttonsWidth + 2 * kBoxBandPadding}));
        const int textHeight = static_cast<int>(lines_.size()) * lineHeight_ + 2 * kBoxMargin;
        const int height = std::min(usable.h, textHeight + bandHeight);
        bandTop_ = height - bandHeight;
        int x = width - kBoxBandPadding - buttonsWidth;
        for (Button& button : buttons_) {
            button.rect.x = x;
            button.rect.y = bandTop_ + kBoxBandPadding;
            x += button.rect.w + kBoxButtonGap;
        }
        window_ = SDL_CreateWindow(data_.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_HIDDEN);
        // A display whose pixels SDL cannot write (one of 256 colours) has
        // no surface for the window: SDL's own box stands in there.
        if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) return false;
        picture_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
        return picture_ != nullptr;
    }

    // A character's advance; its picture (levels 0 to 64) when asked.
    int Glyph(char32_t c, GLYPHMETRICS* metrics, std::vector<uint8_t>* picture) {
        static const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        if (c == U'\t') c = U' ';
        *metrics = GLYPHMETRICS{};
        if (picture == nullptr) {
            return GetGlyphOutlineW(context_, static_cast<UINT>(c), GGO_METRICS, metrics, 0, nullptr, &identity) ==
                           GDI_ERROR
                       ? 0
                       : metrics->gmCellIncX;
        }
        const DWORD size = GetGlyphOutlineW(context_, static_cast<UINT>(c), GGO_GRAY8_BITMAP, metrics, 0, nullptr,
                                            &identity);
        picture->clear();
        if (size == GDI_ERROR) return 0;
        picture->resize(size);
        if (size > 0 && GetGlyphOutlineW(context_, static_cast<UINT>(c), GGO_GRAY8_BITMAP, metrics, size,
                                         picture->data(), &identity) == GDI_ERROR)
            picture->clear();
        return metrics->gmCellIncX;
    }

    int Width(const std::u32string& text) {
        int width = 0;
        GLYPHMETRICS metrics;
        for (char32_t c : text) width += Glyph(c, &metrics, nullptr);
        return width;
    }

    // The message's lines, each wrapped at `wrapAt` pixels: after its last
    // space that leaves something on the line, else before the character
    // that would pass the edge. At most `room` lines.
    void Layout(const std::u32string& text, int wrapAt, size_t room) {
        BoxLine line;
        size_t breakAt = std::u32string::npos;  // just after the line's last space
        int widthAtBreak = 0;
        GLYPHMETRICS metrics;
        for (size_t i = 0; i < text.size() && lines_.size() < room; ++i) {
            const char32_t c = text[i];
            if (c == U'\r' || c == U'\n') {
                if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
                lines_.push_back(std::move(line));
                line = BoxLine{};
                breakAt = std::u32string::npos;
                continue;
            }
            const int advance = Glyph(c, &metrics, nullptr);
            if (line.width + advance > wrapAt && !line.text.empty() && c != U' ') {
                BoxLine rest;
                if (breakAt != std::u32string::npos && breakAt < line.text.size()) {
                    rest.text = line.text.substr(breakAt);
                    rest.width = line.width - widthAtBreak;
                    line.text.resize(breakAt);
                    line.width = widthAtBreak;
                }
                lines_.push_back(std::move(line));
                line = std::move(rest);
                breakAt = std::u32string::npos;
                if (lines_.size() >= room) break;
            }
            line.text.push_back(c);
            line.width += advance;
            if (c == U' ') {
                breakAt = line.text.size();
                widthAtBreak = line.width;
            }
        }
        if (lines_.size() < room && (!line.text.empty() || lines_.empty())) lines_.push_back(std::move(line));
    }

    void Fill(const SDL_Rect& rect, uint32_t colour) { SDL_FillRect(picture_, &rect, colour); }

    void Frame(const SDL_Rect& rect, int thickness, uint32_t colour) {
        Fill({rect.x, rect.y, rect.w, thickness}, colour);
        Fill({rect.x, rect.y + rect.h - thickness, rect.w, thickness}, colour);
        Fill({rect.x, rect.y, thickness, rect.h}, colour);
        Fill({rect.x + rect.w - thickness, rect.y, thickness, rect.h}, colour);
    }

    // Writes text with its baseline at y, blending the glyphs' coverage.
    void Write(const std::u32string& text, int x, int y, uint32_t colour) {
        std::vector<uint8_t> picture;
        GLYPHMETRICS metrics;
        auto* pixels = static_cast<uint8_t*>(picture_->pixels);
        for (char32_t c : text) {
            const int advance = Glyph(c, &metrics, &picture);
            const int w = static_cast<int>(metrics.gmBlackBoxX), h = static_cast<int>(metrics.gmBlackBoxY);
            const size_t pitch = (static_cast<size_t>(w) + 3) / 4 * 4;
            if (!picture.empty() && picture.size() >= pitch * static_cast<size_t>(h)) {
                const int left = x + metrics.gmptGlyphOrigin.x, top = y - metrics.gmptGlyphOrigin.y;
                for (int row = 0; row < h; ++row) {
                    const int py = top + row;
                    if (py < 0 || py >= picture_->h) continue;
                    auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(py) * picture_->pitch);
                    for (int col = 0; col < w; ++col) {
                        const int px = left + col;
                        const int level = picture[static_cast<size_t>(row) * pitch + static_cast<size_t>(col)];
                        if (px < 0 || px >= picture_->w || level == 0) continue;
                        const uint32_t under = line[px];
                        uint32_t mixed = 0;
                        for (int shift : {0, 8, 16}) {
                            const int a = static_cast<int>((colour >> shift) & 0xFF);
                            const int b = static_cast<int>((under >> shift) & 0xFF);
                            mixed |= static_cast<uint32_t>((a * level + b * (64 - level) + 32) / 64) << shift;
                        }
                        line[px] = mixed;
                    }
                }
            }
            x += advance;
        }
    }

    void Draw() {
        Fill({0, 0, picture_->w, bandTop_}, kBoxTextArea);
        Fill({0, bandTop_, picture_->w, picture_->h - bandTop_}, kBoxButtonBand);
        int y = kBoxMargin + ascent_;
        for (const BoxLine& line : lines_) {
            Write(line.text, kBoxMargin, y, kBoxText);
            y += lineHeight_;
        }
        for (size_t i = 0; i < buttons_.size(); ++i) {
            const Button& button = buttons_[i];
            const bool focused = static_cast<int>(i) == focus_;
            Fill(button.rect, static_cast<int>(i) == held_ ? kBoxButtonPressed : kBoxButtonFace);
            Frame(button.rect, focused ? 2 : 1, focused ? kBoxFocusEdge : kBoxButtonEdge);
            const int labelX = button.rect.x + (button.rect.w - Width(button.label)) / 2;
            const int labelY = button.rect.y + (button.rect.h - lineHeight_) / 2 + ascent_;
            Write(button.label, labelX, labelY, kBoxText);
        }
    }

    void Present() {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr) return;
        SDL_BlitSurface(picture_, nullptr, surface, nullptr);
        SDL_UpdateWindowSurface(window_);
    }

    int ButtonAt(int x, int y) const {
        const SDL_Point point = {x, y};
        for (size_t i = 0; i < buttons_.size(); ++i)
            if (SDL_PointInRect(&point, &buttons_[i].rect)) return static_cast<int>(i);
        return -1;
    }

    // The answer (a button's id) once the event gives one, else -1.
    int Handle(const SDL_Event& event) {
        const int count = static_cast<int>(buttons_.size());
        switch (event.type) {
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return escape_;
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
                    Present();
                return -1;
            case SDL_KEYDOWN:
                // A key held since before the box opened repeats into it:
                // only a new press answers.
                if (event.key.repeat != 0) return -1;
                switch (event.key.keysym.sym) {
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER:
                    case SDLK_SPACE: return buttons_[static_cast<size_t>(focus_)].id;
                    case SDLK_ESCAPE: return escape_;
                    case SDLK_TAB:
                        focus_ = (focus_ + ((event.key.keysym.mod & KMOD_SHIFT) != 0 ? count - 1 : 1)) % count;
                        break;
                    case SDLK_RIGHT:
                    case SDLK_DOWN: focus_ = (focus_ + 1) % count; break;
                    case SDLK_LEFT:
                    case SDLK_UP: focus_ = (focus_ + count - 1) % count; break;
                    default: return -1;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (event.button.button != SDL_BUTTON_LEFT) return -1;
                held_ = ButtonAt(event.button.x, event.button.y);
                if (held_ < 0) return -1;
                focus_ = held_;
                break;
            case SDL_MOUSEBUTTONUP: {
                if (event.button.button != SDL_BUTTON_LEFT || held_ < 0) return -1;
                const int held = held_;
                held_ = -1;
                if (ButtonAt(event.button.x, event.button.y) == held) return buttons_[static_cast<size_t>(held)].id;
                break;
            }
            default: return -1;
        }
        Draw();
        Present();
        return -1;
    }

    const SDL_MessageBoxData& data_;
    GdiObject* font_ = nullptr;
    HDC context_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Surface* picture_ = nullptr;  // the box as drawn, copied to the window
    std::vector<BoxLine> lines_;
    std::vector<Button> buttons_;
    int ascent_ = 0, lineHeight_ = 1, buttonHeight_ = 24, bandTop_ = 0;
    int focus_ = 0;   // the button Enter presses
    int held_ = -1;   // the button the mouse holds down
    int escape_ = 0;  // the answer of Escape and of the window's close
};

// Whether this thread may show a window of its own: SDL's X11 driver (the
// others draw no box of their own, or none a player would see) on the thread
// that owns the event queue, which is the program's first thread while no
// window exists.
bool OwnBoxPossible() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0 || !IsQueueThread()) return false;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return !windows.empty() || gettid() == getpid();
}

// Shows the box: this program's own where it can be made, else SDL's.
// SIGTERM and SIGINT close either as its close button would (see above).
// 0 when a button was pressed, -1 when the box failed or a signal closed it
// (*closed). Once a signal has closed a box, or while a close waits in the
// queue, the program is ending: later boxes are not shown, as nobody would
// answer them.
bool boxesEnded = false;

int ShowClosableBox(const SDL_MessageBoxData& data, int* pressed, bool* closed) {
    std::lock_guard<std::mutex> guard(boxMutex);
    *closed = boxesEnded;
    if (boxesEnded) return -1;
    if (pipe2(boxSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return SDL_ShowMessageBox(&data, pressed);
    boxCloseSignal = 0;
    const pid_t thread = gettid();
    const std::vector<pid_t> before = ChildrenOfThread(thread);
    struct sigaction action = {};
    action.sa_handler = NoteBoxCloseSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldTerm = {}, oldInt = {};
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);
    // A signal that came before this handler is a quit in SDL's queue (the
    // pump, or the program's own handler, turns it into one); it is left
    // there for the loop. So is a close that came before any window.
    TakeCloseSignal();
    {
        std::lock_guard<std::recursive_mutex> state(stateMutex);
        if (closeWithoutWindow) boxesEnded = true;
    }
    if (IsQueueThread() && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
        SDL_PumpEvents();
        SDL_Event event;
        if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) == 1) boxesEnded = true;
    }
    if (boxesEnded) {
        sigaction(SIGTERM, &oldTerm, nullptr);
        sigaction(SIGINT, &oldInt, nullptr);
        close(boxSignalPipe[0]);
        close(boxSignalPipe[1]);
        boxSignalPipe[0] = boxSignalPipe[1] = -1;
        if (const int signal = boxCloseSignal.exchange(0); signal != 0) raise(signal);
        *closed = true;
        return -1;
    }
    int result = kBoxNotMade;
    if (OwnBoxPossible()) {
        // Closing the box is no request to end the program, though SDL
        // takes the close of a program's last window for one. A click that
        // gives the box the keyboard presses the button under it, as on a
        // dialog of the desktop's own: SDL drops a click that comes with a
        // focus change (a click-to-focus window manager's, or one handled in
        // the same pass of events).
        const struct {
            const char* name;
            const char* value;
        } hints[] = {{SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"}, {SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1"}};
        std::string kept[2];
        bool set[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            const char* old = SDL_GetHint(hints[i].name);
            set[i] = old != nullptr;
            if (set[i]) kept[i] = old;
            SDL_SetHint(hints[i].name, hints[i].value);
        }
        result = OwnBox(data).Run(pressed);
        for (size_t i = 0; i < 2; ++i) {
            if (set[i]) SDL_SetHint(hints[i].name, kept[i].c_str());
            else SDL_ResetHint(hints[i].name);
        }
    }
    if (result == kBoxNotMade && boxCloseSignal == 0) {
        // SDL's box runs in a process of its own: it is ended once a signal
        // came; until then the watch sleeps on the pipe. A signal just
        // before the box's process starts is caught too: the watch goes on
        // until the box returns.
        std::thread watcher([&] {
            for (;;) {
                pollfd wait = {boxSignalPipe[0], POLLIN, 0};
                poll(&wait, 1, boxCloseSignal != 0 ? 20 : -1);
                bool stop = false;
                for (char byte = 0; read(boxSignalPipe[0], &byte, 1) == 1;) stop = stop || byte == 0;
                if (stop) return;
                if (boxCloseSignal == 0) continue;
                for (pid_t child : ChildrenOfThread(thread))
                    if (std::find(before.begin(), before.end(), child) == before.end()) kill(child, SIGKILL);
            }
        });
        result = SDL_ShowMessageBox(&data, pressed);
        const char stop = 0;
        while (write(boxSignalPipe[1], &stop, 1) != 1 && errno == EINTR) {
        }
        watcher.join();
    }
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    close(boxSignalPipe[0]);
    close(boxSignalPipe[1]);
    boxSignalPipe[0] = boxSignalPipe[1] = -1;
    const int signal = boxCloseSignal;
    boxCloseSignal = 0;
    if (signal == 0) return result;
    *closed = boxesEnded = true;
    raise(signal);
    return -1;
}
}  // namespace

// A question nobody can see is never taken as consent: without a video
// driver, or when the box fails, the answer is no.
static int ShowYesNoBox(const std::string& title, const std::string& body) {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
        };
        SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(), body.c_str(), 2, buttons,
                                   nullptr};
        int pressed = 0;
        bool closed = false;
        if (ShowClosableBox(data, &pressed, &closed) == 0) return pressed == IDYES ? IDYES : IDNO;
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDNO;
}

void SetMessageBoxHandler(MessageBoxHandler handler) { messageBoxHandler = handler; }

int MessageBoxW(HANDLE, const WCHAR* text, const WCHAR* caption, UINT type) {
    if (messageBoxHandler != nullptr) return messageBoxHandler(text, caption, type);
    std::string title = ToUtf8(caption);
    std::string body = ToUtf8(text);
    if ((type & 0xF) == MB_YESNO) return ShowYesNoBox(title, body);
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        bool okCancel = (type & 0xF) == MB_OKCANCEL;
        SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
        };
        if (!okCancel) buttons[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        SDL_MessageBoxData data = {SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(), body.c_str(),
                                   okCancel ? 2 : 1, buttons, nullptr};
        int pressed = 0;
        bool closed = false;
        if (ShowClosableBox(data, &pressed, &closed) == 0) return pressed == IDCANCEL ? IDCANCEL : IDOK;
        if (closed) {
            std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
            return okCancel ? IDCANCEL : IDOK;
        }
    }
    std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDOK;
}

}  // namespace Platform

// ---- The SDL window behind a handle, for the drawing and display areas.
namespace Platform {

SDL_Window* SdlWindowOf(HWND window) { return IsLive(window) ? window->Sdl : nullptr; }

bool IsSaneFrame(LONG left, LONG top, LONG right, LONG bottom) {
    // Title bars and borders are tens of pixels, a few times that on a
    // scaled desktop.
    constexpr LONG MaximumFrameSide = 256;
    for (LONG side : {left, top, right, bottom})
        if (side < 0 || side > MaximumFrameSide) return false;
    return true;
}

void MoveSdlWindow(SDL_Window* window, int x, int y, const WindowFrameMetrics* frame) {
    if (window == nullptr) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
        (frame != nullptr || !IsSaneFrame(left, top, right, bottom))) {
        // SDL takes its sizes off in int arithmetic, which wraps on every
        // machine this runs on; they are added here the same way (unsigned,
        // so without overflow), and the two cancel out whatever they are.
        const auto addBack = [](int place, int sdlSide, LONG knownSide) {
            return static_cast<int>(static_cast<uint32_t>(place) + static_cast<uint32_t>(sdlSide) -
                                    static_cast<uint32_t>(knownSide));
        };
        x = addBack(x, left, frame != nullptr ? frame->Left : 0);
        y = addBack(y, top, frame != nullptr ? frame->Top : 0);
    }
    SDL_SetWindowPosition(window, x, y);
}

void PlaceWindowAfterFullscreen(HWND window) {
    if (!IsLive(window) || !AtNormalSize(window)) return;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    ApplyGeometryToSdl(window, true, true);
}

HWND FirstLiveWindow() {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    return windows.empty() ? nullptr : windows.front();
}

bool WarpCursorToScreenPoint(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    // SDL moves the pointer relative to a window: the one whose client area
    // holds the point, else the first. A driver that cannot move a pointer
    // of its own reports the move as motion, so the pointer is where it was
    // put either way.
    HWND target = nullptr;
    for (HWND w : windows) {
        if (w->Sdl == nullptr) continue;
        if (target == nullptr) target = w;
        if (x >= w->Client.left && x < w->Client.right && y >= w->Client.top && y < w->Client.bottom) {
            target = w;
            break;
        }
    }
    if (target == nullptr) {
        if (SDL_WarpMouseGlobal(x, y) != 0) return false;
    } else {
        SDL_WarpMouseInWindow(target->Sdl, x - target->Client.left, y - target->Client.top);
    }
    lastMouse = POINT{x, y};
    return true;
}

}  // namespace Platform

// ---- Window timers: due on the clock seam, delivered through the queue.
namespace Platform {

namespace {

struct WindowTimer {
    HWND window;
    uintptr_t id;
    DWORD period;
    DWORD due;
    TIMERPROC routine;
};

// Guarded by stateMutex like the queue.
std::vector<WindowTimer> timers;

}  // namespace

uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC routine) {
    if (window != nullptr && !IsLive(window)) return 0;
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    const DWORD period = std::max<UINT>(elapse, 10);
    const DWORD due = timeGetTime() + period;
    for (WindowTimer& timer : timers) {
        if (timer.window == window && timer.id == id) {
            timer = WindowTimer{window, id, period, due, routine};
            return id != 0 ? id : 1;
        }
    }
    timers.push_back(WindowTimer{window, id, period, due, routine});
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, uintptr_t id) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    auto found = std::find_if(timers.begin(), timers.end(),
                              [&](const WindowTimer& t) { return t.window == window && t.id == id; });
    if (found == timers.end()) return FALSE;
    timers.erase(found);
    return TRUE;
}

// The earliest due timer of a live window (or of no window) as WM_TIMER; a
// removed message moves that timer one period on from now, so a late
// timer fires once rather than catching up.
bool TakeDueTimer(MSG* message, UINT remove) {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [](const WindowTimer& t) {
                                    return t.window != nullptr &&
                                           std::find(windows.begin(), windows.end(), t.window) == windows.end();
                                }),
                 timers.end());
    const DWORD now = timeGetTime();
    WindowTimer* chosen = nullptr;
    for (WindowTimer& timer : timers) {
        if (static_cast<int32_t>(now - timer.due) < 0) continue;
        if (chosen == nullptr || static_cast<int32_t>(timer.due - chosen->due) < 0) chosen = &timer;
    }
    if (chosen == nullptr) return false;
    *message = MSG{chosen->window, WM_TIMER, static_cast<WPARAM>(chosen->id),
                   reinterpret_cast<LPARAM>(chosen->routine), now, lastMouse};
    if ((remove & PM_REMOVE) != 0) chosen->due = now + chosen->period;
    return true;
}

}  // namespace Platform
