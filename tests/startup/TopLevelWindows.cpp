#include "TopLevelWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct TopLevelWindows::Connection {
    Display* display = nullptr;
};

TopLevelWindows::TopLevelWindows(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) return;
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
