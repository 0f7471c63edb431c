#include "TopLevelWindows.h"

#include <X11/Xlib.h>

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
