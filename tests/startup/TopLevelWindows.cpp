#include "TopLevelWindows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <initializer_list>

struct TopLevelWindows::Connection {
    Display* display = nullptr;
};

TopLevelWindows::TopLevelWindows(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) return;
    // A window may go while it is looked at (a window manager's frame, say):
    // a request about it then fails, and is taken as "gone", not as the end
    // of the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The root window's children are the top-level windows.
    XSelectInput(connection_->display, DefaultRootWindow(connection_->display), SubstructureNotifyMask);
    XSync(connection_->display, False);
}

TopLevelWindows::~TopLevelWindows() {
    if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

bool TopLevelWindows::Connected() const { return connection_->display != nullptr; }

void TopLevelWindows::Poll() {
    Display* display = connection_->display;
    if (display == nullptr) return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Pop-ups that bypass the window manager (menus, tooltips) are no
        // window of the player's desktop.
        if (event.type == MapNotify && !event.xmap.override_redirect) mapped_.push_back(event.xmap.window);
        if (event.type == UnmapNotify) removed_.push_back(event.xunmap.window);
        if (event.type == DestroyNotify) removed_.push_back(event.xdestroywindow.window);
    }
}

TopLevelWindows::Geometry TopLevelWindows::GeometryOf(unsigned long window) const {
    Geometry geometry;
    Display* display = connection_->display;
    if (display == nullptr) return geometry;
    XSync(display, False);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return geometry;
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    geometry.x = x;
    geometry.y = y;
    geometry.width = attributes.width;
    geometry.height = attributes.height;
    geometry.viewable = attributes.map_state == IsViewable;
    return geometry;
}

std::vector<uint32_t> TopLevelWindows::Pixels(unsigned long window, int x, int y, int width, int height) const {
    std::vector<uint32_t> pixels;
    Display* display = connection_->display;
    if (display == nullptr || width <= 0 || height <= 0) return pixels;
    XSync(display, False);
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

void TopLevelWindows::Focus(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return;
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

void TopLevelWindows::FocusDesktop() const {
    Display* display = connection_->display;
    if (display == nullptr) return;
    XSetInputFocus(display, DefaultRootWindow(display), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

unsigned long TopLevelWindows::Focused() const {
    Display* display = connection_->display;
    if (display == nullptr) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

namespace {

// The first window (by depth, up to three levels under the given one) that
// carries the property: the window manager sets WM_STATE on each client it
// manages.
Window WithProperty(Display* display, Window window, Atom property, int depth) {
    int count = 0;
    if (Atom* properties = XListProperties(display, window, &count)) {
        bool found = false;
        for (int i = 0; i < count; ++i) found = found || properties[i] == property;
        XFree(properties);
        if (found) return window;
    }
    if (depth == 0) return 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &childCount) == 0) return 0;
    Window result = 0;
    for (unsigned int i = 0; i < childCount && result == 0; ++i)
        result = WithProperty(display, children[i], property, depth - 1);
    if (children != nullptr) XFree(children);
    return result;
}

// Sends a client message of the given type about window to target, with up
// to five words of data; false when nothing was sent.
bool SendClientMessage(Display* display, Window target, Window window, const char* type, long mask,
                       std::initializer_list<long> words) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    int i = 0;
    for (long word : words) event.xclient.data.l[i++] = word;
    const Status sent = XSendEvent(display, target, False, mask, &event);
    XSync(display, False);
    return sent != 0;
}

}  // namespace

bool TopLevelWindows::ManagerRunning() const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) != Success)
        return false;
    const bool named = data != nullptr && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr) XFree(data);
    return named;
}

unsigned long TopLevelWindows::ClientOf(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return window;
    XSync(display, False);
    const Window client = WithProperty(display, window, XInternAtom(display, "WM_STATE", False), 3);
    return client != 0 ? client : window;
}

bool TopLevelWindows::AskManagerToMaximise(unsigned long window, bool maximise) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    return SendClientMessage(display, DefaultRootWindow(display), window, "_NET_WM_STATE",
                             SubstructureRedirectMask | SubstructureNotifyMask,
                             {maximise ? 1 : 0,  // add or remove
                              static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                              static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
                              2});  // asked for by the player (through a pager)
}

bool TopLevelWindows::Resize(unsigned long window, int width, int height) const {
    Display* display = connection_->display;
    if (display == nullptr || width <= 0 || height <= 0) return false;
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
    return true;
}

bool TopLevelWindows::Move(unsigned long window, int x, int y) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    if (!ManagerRunning()) {
        XMoveWindow(display, window, x, y);
        XSync(display, False);
        return true;
    }
    // North-west gravity, x and y given, asked for by a pager.
    return SendClientMessage(display, DefaultRootWindow(display), window, "_NET_MOVERESIZE_WINDOW",
                             SubstructureRedirectMask | SubstructureNotifyMask,
                             {1 | 1 << 8 | 1 << 9 | 2 << 12, x, y, 0, 0});
}

bool TopLevelWindows::NameFrame(unsigned long window, unsigned long left, unsigned long right, unsigned long top,
                                unsigned long bottom) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    // Xlib takes 32-bit items as longs.
    const long values[4] = {static_cast<long>(left), static_cast<long>(right), static_cast<long>(top),
                            static_cast<long>(bottom)};
    XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values), 4);
    XSync(display, False);
    return true;
}

TopLevelWindows::Extents TopLevelWindows::FrameExtents(unsigned long window) const {
    Extents extents;
    Display* display = connection_->display;
    if (display == nullptr) return extents;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32 && count == 4) {
        const long* values = reinterpret_cast<const long*>(data);
        extents.left = static_cast<int>(values[0]);
        extents.right = static_cast<int>(values[1]);
        extents.top = static_cast<int>(values[2]);
        extents.bottom = static_cast<int>(values[3]);
    }
    if (data != nullptr) XFree(data);
    return extents;
}

std::string TopLevelWindows::NameOf(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) != Success)
        return {};
    const std::string name = data != nullptr && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data != nullptr) XFree(data);
    return name;
}

long TopLevelWindows::ProcessOf(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) != Success)
        return 0;
    const long process = data != nullptr && type == XA_CARDINAL && format == 32 && count == 1
                             ? static_cast<long>(*reinterpret_cast<unsigned long*>(data))
                             : 0;
    if (data != nullptr) XFree(data);
    return process;
}

bool TopLevelWindows::AskToClose(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    return SendClientMessage(display, window, window, "WM_PROTOCOLS", NoEventMask,
                             {static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime});
}
bool TopLevelWindows::AskManagerToActivate(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    return SendClientMessage(display, DefaultRootWindow(display), window, "_NET_ACTIVE_WINDOW",
                             SubstructureRedirectMask | SubstructureNotifyMask,
                             {2, CurrentTime, 0});  // asked for by the player (through a pager)
}

struct OtherProgram::Connection {
    Display* display = nullptr;
    Window window = 0;
};

OtherProgram::OtherProgram(const std::string& display) : connection_(std::make_unique<Connection>()) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    connection_->display = d;
    connection_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 200, 0, 0, 0);
    XMapWindow(d, connection_->window);
    XSync(d, False);
}

OtherProgram::~OtherProgram() {
    if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

bool OtherProgram::TakeKeyboard() const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    XSetInputFocus(display, connection_->window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    return true;
}
