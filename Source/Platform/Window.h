// Windows and their messages over SDL2: one message queue per process, fed by
// PostMessageW / PostQuitMessage and by SDL's events translated into window
// messages. Messages that Windows sends (activation, size, move, close,
// device and display changes) reach the window procedure directly inside
// PeekMessageW; input messages and paints are queued.
#pragma once

#include <string>

#include "Source/Platform/Base.h"

namespace Platform {

struct HWND__;
using HWND = HWND__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HTOUCHINPUT__;
using HTOUCHINPUT = HTOUCHINPUT__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr WORD LoWord(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline constexpr WORD HiWord(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline constexpr LPARAM MakeLParam(int low, int high) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(high) << 16) | (static_cast<DWORD>(low) & 0xFFFF)));
}

// Messages.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr UINT WM_IME_COMPOSITION = 0x010F;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_TOUCH = 0x0240;
inline constexpr UINT WM_IME_SETCONTEXT = 0x0281;
inline constexpr UINT WM_IME_NOTIFY = 0x0282;
inline constexpr UINT WM_IME_REQUEST = 0x0288;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
// The edge or corner a WM_SIZING message says the user drags.
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;
inline constexpr WPARAM SC_SCREENSAVE = 0xF140;
inline constexpr WPARAM SC_MONITORPOWER = 0xF170;
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;

// Virtual keys that reach the window procedure as WM_KEYDOWN.
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_DELETE = 0x2E;

// Styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000u;
inline constexpr DWORD WS_CAPTION = 0x00C00000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_THICKFRAME = 0x00040000u;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100u;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GCLP_HICON = -14;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT SPI_SETSCREENSAVEACTIVE = 0x0011;
inline constexpr UINT SPIF_SENDCHANGE = 0x0002;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    void* hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    void* hbrBackground;
    const WCHAR* lpszMenuName;
    const WCHAR* lpszClassName;
    HICON hIconSm;
};

// Class registration. Classes live for the process; 0 / FALSE on failure
// (a second registration of a name, an unknown name).
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
BOOL UnregisterClassW(const WCHAR* className, void* instance);

// A window of the class exists, here or in another running program: the
// class name stands for a lock file (in $XDG_RUNTIME_DIR, else in "vodov"
// in the user's cache folder; always a folder of the user's own, opened
// without following links) that every window of the class holds with flock
// while it exists.
// Another program's window is represented by a non-null handle that no
// operation accepts. The window name is ignored.
HWND FindWindowW(const WCHAR* className, const WCHAR* windowName);
// The lock file that stands for the class (for tests and diagnostics), UTF-8.
bool GetInstanceLockPath(const WCHAR* className, char* path, size_t pathBytes);

// Creates a hidden window (shown by WS_VISIBLE or ShowWindow). Size and
// position are the outer window rectangle; the client area follows from the
// style and the frame of the display environment. Null on failure.
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, void* instance, void* parameter);
// Why the last CreateWindowExW of this thread failed, in the window system's
// own words ("No available video device"); empty after a success.
std::u16string LastWindowCreationError();
// Sends WM_DESTROY, then removes the window and its queued messages.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
// The id of the thread that created the window (GetCurrentThreadId's kind),
// 0 for a handle that is not a live window; the process id when asked.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
// Text in UTF-16; shown as UTF-8.
BOOL SetWindowTextW(HWND window, const WCHAR* text);
// The caption the desktop shows for the window, as UTF-16 of at most size - 1
// units and a closing zero; the count of units written, 0 for a handle that is
// not a live window.
int GetWindowTextW(HWND window, WCHAR* text, int size);

BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
// Moves and sizes the outer rectangle; sends WM_MOVE and WM_SIZE for changes.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// GWL_STYLE and GWL_EXSTYLE only; the new style takes effect with
// SetWindowPos(SWP_FRAMECHANGED) as on Windows.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// Grows a client rectangle into the window rectangle of the style.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL IsZoomed(HWND window);

// Messages. PeekMessageW takes from the calling thread's queue: only the
// thread that created the window has one; others always see an empty queue.
// The filters are accepted but everything belongs to the one window.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes SIGTERM and SIGINT for the program from now on: each becomes a close
// request, as the quit a termination signal is to SDL (the first window's
// WM_CLOSE, or one kept while no window exists), taken when the events are
// next looked at. Meant as the program's very first step: until SDL starts,
// such a signal would end the program at once, with nothing written; SDL
// leaves a signal that has a handler alone.
void TakeCloseSignals();
// Whether a quit request came while no window existed (later ones reach the
// first window as WM_CLOSE). Takes the waiting events first.
bool IsCloseRequestedWithoutWindow();
// Whether a close request (a termination signal, or the window's close
// button) waits among the events not handled yet, or came while no window
// existed; nothing is taken from the events. On the thread that owns them the
// system's events are fetched first (at most every 20 ms), so that work which
// holds that thread, such as opening a movie, can end at a close. Any thread
// may ask.
bool IsCloseRequestWaiting();
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// No dialogs exist here: always FALSE.
BOOL IsDialogMessageW(HWND dialog, MSG* message);

// Icons come from the program's resources, which a Linux program has none of:
// null for every id.
HICON LoadIconW(void* instance, const WCHAR* name);
LONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);
inline const WCHAR* MakeIntResourceW(int id) {
    return reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
// IDC_ARROW only.
HCURSOR LoadCursorW(void* instance, const WCHAR* name);
inline const WCHAR* const IDC_ARROW = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(32512));
HCURSOR SetCursor(HCURSOR cursor);
// The cursor display count: shown while it is 0 or more.
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
// Confines the cursor to a screen rectangle inside one of our windows, or
// releases it (null). FALSE when the rectangle lies in none of them.
BOOL ClipCursor(const RECT* rect);

// The screen saver: only this program's inhibition is changed, never the
// desktop's setting. SPI_SETSCREENSAVEACTIVE only.
BOOL SystemParametersInfoW(UINT action, UINT parameter, void* data, UINT winIni);

// Touch input: WM_TOUCH carries the point count (low word of wParam) and a
// handle for GetTouchInputInfo, which the receiver closes.
struct TOUCHINPUT {
    LONG x;  // hundredths of a screen pixel
    LONG y;
    HANDLE hSource;
    DWORD dwID;
    DWORD dwFlags;
    DWORD dwMask;
    DWORD dwTime;  // milliseconds
    uintptr_t dwExtraInfo;
    DWORD cxContact;
    DWORD cyContact;
};
inline constexpr DWORD TOUCHEVENTF_MOVE = 0x1;
inline constexpr DWORD TOUCHEVENTF_DOWN = 0x2;
inline constexpr DWORD TOUCHEVENTF_UP = 0x4;
BOOL RegisterTouchWindow(HWND window, DWORD flags);
BOOL GetTouchInputInfo(HTOUCHINPUT touch, UINT count, TOUCHINPUT* inputs, int size);
BOOL CloseTouchInputHandle(HTOUCHINPUT touch);

// Test seam: synthetic events for the window, queued as SDL events so that they
// take the same translation as real ones.
enum class SyntheticWindowEvent { FocusGained, FocusLost, Minimised, Maximised, Restored, Exposed, Close, Quit,
                                  DeviceAdded };
void PushSyntheticWindowEvent(HWND window, SyntheticWindowEvent event);
void PushSyntheticMoved(HWND window, int x, int y);
void PushSyntheticResized(HWND window, int width, int height);
void PushSyntheticTextInput(HWND window, const char* utf8);
// An editing or control key by name ("Delete", "Left", "Backspace", "Return",
// ...), with Ctrl held when ctrl is set.
void PushSyntheticKeyDown(HWND window, const char* keyName, bool ctrl);
void PushSyntheticMouseWheel(HWND window, int x, int y);
// SDL's button number (1 left ... 5 X2, 6 to 8 the buttons beyond).
void PushSyntheticMouseButton(HWND window, int button, bool down);
// Normalised 0..1 in the window; kind 0 down, 1 motion, 2 up.
void PushSyntheticFinger(HWND window, int kind, int64_t finger, float x, float y);

// Message boxes: shown over SDL while a video driver is up, else the caption
// and text go to stderr.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
// A yes / no question: IDYES or IDNO; a box that cannot be shown answers IDNO.
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
int MessageBoxW(HANDLE owner, const WCHAR* text, const WCHAR* caption, UINT type);
// Test seam: replaces the message box (null restores the default).
using MessageBoxHandler = int (*)(const WCHAR* text, const WCHAR* caption, UINT type);
void SetMessageBoxHandler(MessageBoxHandler handler);


// Window timers: kept in the message queue of the thread that owns the
// windows and due on the monotonic clock (the clock seam of Time.h). A due
// timer comes out of PeekMessageW as WM_TIMER once the queue is otherwise
// empty, at most once per period however late; DispatchMessageW calls its
// routine, or the window procedure when it has none. Setting an existing id
// of the window restarts it with the new period and routine.
inline constexpr UINT WM_TIMER = 0x0113;
using TIMERPROC = void (*)(HWND window, UINT message, uintptr_t id, DWORD time);
uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapse, TIMERPROC routine);
BOOL KillTimer(HWND window, uintptr_t id);

}  // namespace Platform
