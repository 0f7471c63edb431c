/*
 * Talks to an X server over one Xlib connection to record which top-level windows come and go, to
 * read window state, and to send requests either to windows directly or to the window manager.
 * Events reach the records by one path: Poll, or the waiting loop in SyncWithManager, takes them
 * off Xlib's queue and hands them to Take, which updates the mapped and removed lists, the picture
 * counts and the answer flag. The recorded lists and counts therefore stand still between those
 * calls, while the other queries ask the server afresh. A second, separate connection plays the
 * part of a competing program that can take the keyboard.
 */
#include "TopLevelWindows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// The DAMAGE extension is spoken on the wire here, with Xlib's own request
// macros, so that the tests need no client library of it.
#include <X11/Xlibint.h>
#include <X11/extensions/damageproto.h>
// Xlib's own min and max would hide the standard library's.
#undef min
#undef max

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

// A drawing report as the queue holds it: Xlib's common head, then the
// report's own fields.
struct DrawnEvent {
    // Lines up with the start of XEvent, so Take can test event.type and only then copy the event
    // into this layout.
    XAnyEvent head;  // window: the drawable drawn on
    unsigned long damage;
    bool more;  // more boxes of the same drawing follow
    int boxX, boxY, boxWidth, boxHeight;
    int windowX, windowY, windowWidth, windowHeight;  // on the screen
};
// DrawnFromWire copies this struct over an XEvent in Xlib's queue, so a larger one would write
// past its end.
static_assert(sizeof(DrawnEvent) <= sizeof(XEvent));

// Xlib calls this for each incoming event with the code registered in the constructor, to turn the
// 32-byte wire form into the queued form; returning True puts the event in the queue. The top bit
// of the type byte marks an event sent by a client rather than the server, so it is split off:
// 0x80 plus the code becomes the code and send_event. The top bit of level likewise carries the
// "more" mark. The rest of the XEvent is zeroed because DrawnEvent may be shorter.
Bool DrawnFromWire(Display* display, XEvent* event, xEvent* wire) {
    const auto* report = reinterpret_cast<const xDamageNotifyEvent*>(wire);
    DrawnEvent drawn{};
    drawn.head.type = report->type & 0x7F;
    drawn.head.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
    drawn.head.send_event = (report->type & 0x80) != 0;
    drawn.head.display = display;
    drawn.head.window = report->drawable;
    drawn.damage = report->damage;
    drawn.more = (report->level & 0x80) != 0;
    drawn.boxX = report->area.x;
    drawn.boxY = report->area.y;
    drawn.boxWidth = report->area.width;
    drawn.boxHeight = report->area.height;
    drawn.windowX = report->geometry.x;
    drawn.windowY = report->geometry.y;
    drawn.windowWidth = report->geometry.width;
    drawn.windowHeight = report->geometry.height;
    std::memset(event, 0, sizeof(XEvent));
    std::memcpy(event, &drawn, sizeof(drawn));
    return True;
}

}  // namespace

// Defined here rather than in the header, which keeps Xlib's types and macros out of the files
// that include it.
struct TopLevelWindows::Connection {
    Display* display = nullptr;
    // The DAMAGE extension's request code and first event; 0 without it.
    int damageRequest = 0, damageEvent = 0;
    // An unmapped window of ours whose frame sizes the window manager is
    // asked for, to learn that it has handled what came before.
    Window asker = 0;
    // Set by Take when the asker window gets a new property value, and cleared by SyncWithManager
    // before each question.
    bool answered = false;
};

// Each early return leaves a usable object in a lesser state. Without a display, display stays
// null and the other methods test for that; without DAMAGE, damageRequest and damageEvent stay 0,
// so WatchPictures returns false while the rest works.
TopLevelWindows::TopLevelWindows(const std::string& display) : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(display.c_str());
    if (connection_->display == nullptr) return;
    // A window may go while it is looked at (a window manager's frame, say):
    // a request about it then fails, and is taken as "gone", not as the end
    // of the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The root window's children are the top-level windows.
    XSelectInput(connection_->display, DefaultRootWindow(connection_->display), SubstructureNotifyMask);
    // Makes sure the server has the event selection before the constructor returns, so a window
    // mapped right afterwards is reported. False keeps events that have already arrived in the
    // queue.
    XSync(connection_->display, False);
    Display* dpy = connection_->display;
    int request = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, DAMAGE_NAME, &request, &event, &error)) return;
    // The server takes no other request of the extension before the
    // client has named the version it speaks.
    LockDisplay(dpy);
    // GetReq reserves room in the output buffer and fills in the length, and has to run under the
    // display lock. It puts the request's own number into reqType, but an extension request
    // carries the extension's code there and its own number in damageReqType, so both are set by
    // hand.
    xDamageQueryVersionReq* query = nullptr;
    GetReq(DamageQueryVersion, query);
    query->reqType = static_cast<CARD8>(request);
    query->damageReqType = X_DamageQueryVersion;
    query->majorVersion = DAMAGE_MAJOR;
    query->minorVersion = DAMAGE_MINOR;
    xDamageQueryVersionReply reply;
    // The reply fits the fixed 32 bytes, hence 0 extra words; a result of 0 means the server
    // answered with an error.
    const Status replied = _XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xTrue);
    UnlockDisplay(dpy);
    SyncHandle();
    if (replied == 0 || reply.majorVersion < 1) return;
    // The converter has to be in place before any damage object exists, because Xlib could not
    // turn a report into an event without it. The codes are stored last, so a nonzero
    // damageRequest means that the whole handshake succeeded.
    XESetWireToEvent(dpy, event + XDamageNotify, DrawnFromWire);
    connection_->damageRequest = request;
    connection_->damageEvent = event;
}

// Closing the connection also makes the server drop what it created, namely the asker window and
// the damage objects, so none of them is freed one by one.
TopLevelWindows::~TopLevelWindows() {
    if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

bool TopLevelWindows::Connected() const { return connection_->display != nullptr; }

// XPending sends buffered requests and reads what has arrived without waiting. XNextEvent would
// block on an empty queue, so it is called only after XPending has counted at least one event.
void TopLevelWindows::Poll() {
    Display* display = connection_->display;
    if (display == nullptr) return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        Take(event);
    }
}

// Sorts one event into the records. The tests are independent, not a chain, and an event that
// matches none of them is dropped.
void TopLevelWindows::Take(const XEvent& event) {
    // Pop-ups that bypass the window manager (menus, tooltips) are no
    // window of the player's desktop.
    if (event.type == MapNotify && !event.xmap.override_redirect) mapped_.push_back(event.xmap.window);
    // Removals are not filtered by override_redirect, so removed_ can hold pop-ups that mapped_
    // never had. A window destroyed while mapped is unmapped first and so enters the list for both
    // events.
    if (event.type == UnmapNotify) removed_.push_back(event.xunmap.window);
    if (event.type == DestroyNotify) removed_.push_back(event.xdestroywindow.window);
    // A picture counts only once the window holds still under it.
    if (event.type == ConfigureNotify)
        for (auto& [window, watch] : watches_) watch.pictures = 0;
    // Only a new value counts as an answer: SyncWithManager deletes the property itself, and that
    // deletion is reported here too.
    if (event.type == PropertyNotify && event.xproperty.window == connection_->asker &&
        event.xproperty.state == PropertyNewValue)
        connection_->answered = true;
    // Without the extension there is no base code, and the sum would be no drawing report's code,
    // so the 0 test comes first.
    if (connection_->damageEvent == 0 || event.type != connection_->damageEvent + XDamageNotify) return;
    DrawnEvent drawn;
    std::memcpy(&drawn, &event, sizeof(drawn));
    const auto found = watches_.find(drawn.head.window);
    if (found == watches_.end()) return;
    Watch& watch = found->second;
    // One drawing can arrive as several boxes, each in its own report. Their areas add up here
    // until a report without the "more" mark ends the drawing; the sum is 64-bit so that large
    // boxes cannot overflow an int.
    watch.drawnArea += static_cast<long long>(drawn.boxWidth) * drawn.boxHeight;
    if (drawn.more) return;
    // The drawing is clipped to what the screen shows of the window.
    Display* display = connection_->display;
    // The shown size is the overlap of window and screen, from the geometry in the last report. On
    // a 1024 by 768 screen, a window 800 by 600 at (-100, 300) shows min(700, 1024) - 0 = 700
    // columns and min(900, 768) - 300 = 468 rows. A window wholly off the screen gives a negative
    // overlap, which max turns into 0.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    const long long shownWidth =
        std::max(0, std::min(drawn.windowX + drawn.windowWidth, screenWidth) - std::max(drawn.windowX, 0));
    const long long shownHeight =
        std::max(0, std::min(drawn.windowY + drawn.windowHeight, screenHeight) - std::max(drawn.windowY, 0));
    // With 700 by 468 shown, the drawing needs an area of 327600: boxes of 700 by 200 and 700 by
    // 268 reach it exactly and count as one picture. The first test keeps a window with nothing on
    // screen from counting every drawing, as any area is at least 0. The sum restarts either way,
    // so separate partial drawings never add up to a picture.
    if (shownWidth * shownHeight > 0 && watch.drawnArea >= shownWidth * shownHeight) ++watch.pictures;
    watch.drawnArea = 0;
}

// Selects the window's own structure events, then has the server create a damage object on it
// whose reports Take will count. Nothing is counted until a Poll or SyncWithManager reads those
// reports.
bool TopLevelWindows::WatchPictures(unsigned long window) {
    Display* dpy = connection_->display;
    if (dpy == nullptr || connection_->damageRequest == 0) return false;
    // A second call keeps the running count and creates no second damage object, which would
    // report each drawing twice.
    if (watches_.count(window) != 0) return true;
    // Moves and sizes of the window itself; those of the top-level windows
    // come through the root window.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(dpy, window, &attributes) == 0) return false;
    // XSelectInput replaces this connection's whole mask for the window, so the events already
    // selected are put back in with the new ones.
    XSelectInput(dpy, window, attributes.your_event_mask | StructureNotifyMask);
    LockDisplay(dpy);
    xDamageCreateReq* create = nullptr;
    GetReq(DamageCreate, create);
    create->reqType = static_cast<CARD8>(connection_->damageRequest);
    create->damageReqType = X_DamageCreate;
    // The client picks the new object's id itself, so the request needs no reply.
    const XID damage = XAllocID(dpy);
    create->damage = static_cast<CARD32>(damage);
    create->drawable = static_cast<CARD32>(window);
    // Every drawing reported as it comes, box by box.
    create->level = XDamageReportRawRectangles;
    UnlockDisplay(dpy);
    SyncHandle();
    XSync(dpy, False);
    // Reports that arrive during the XSync above stay queued, so adding the entry only now loses
    // none of them: Take sees them later, when the window can be found.
    watches_[window].damage = damage;
    return true;
}

// Gives 0 for a window that is not watched as well as for one without a whole picture yet.
int TopLevelWindows::PicturesSinceConfigured(unsigned long window) const {
    const auto found = watches_.find(window);
    return found == watches_.end() ? 0 : found->second.pictures;
}

// Sends one question through the root window and takes events until the answer appears as a new
// property on the asker window or the time runs out. Without a manager that answers, the call
// lasts the whole limit and returns false; a limit of 0 returns false at once.
bool TopLevelWindows::SyncWithManager(std::chrono::milliseconds limit) {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    // Created once and reused by later calls. It is never mapped, so it does not show up among the
    // mapped windows, and its event mask is set at creation so that no property change is missed.
    if (connection_->asker == 0) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        connection_->asker = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                                           InputOnly, CopyFromParent, CWEventMask, &attributes);
    }
    XDeleteProperty(display, connection_->asker, extents);
    XSync(display, False);
    // The order matters: an answer to an earlier call that timed out may still be queued. Poll
    // takes it now and the flag is cleared afterwards, so it cannot pass for the answer to the
    // question sent below.
    Poll();
    connection_->answered = false;
    XEvent ask = {};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = connection_->asker;
    ask.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    ask.xclient.format = 32;
    // The event goes to each client that selected either mask on the root window, which is how a
    // window manager gets it. This connection selected SubstructureNotifyMask there as well, so
    // the message also comes back here, and Take drops it.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
    XFlush(display);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!connection_->answered && std::chrono::steady_clock::now() < until) {
        // Calling XNextEvent on an empty queue would block past the limit, so the loop sleeps
        // briefly and looks at the clock again.
        if (XPending(display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        Take(event);
    }
    return connection_->answered;
}

TopLevelWindows::Geometry TopLevelWindows::GeometryOf(unsigned long window) const {
    Geometry geometry;
    Display* display = connection_->display;
    if (display == nullptr) return geometry;
    XSync(display, False);
    XWindowAttributes attributes;
    // Fails once the window is gone; the untouched defaults then go back to the caller.
    if (XGetWindowAttributes(display, window, &attributes) == 0) return geometry;
    Window child = 0;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent, which may be a manager's frame, so
    // the window's own origin is translated to the root instead. Without borders, a client at (4,
    // 24) in a frame at (100, 100) gives (104, 124).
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
    // The server refuses a window that is not viewable, or a rectangle that reaches outside the
    // window or the screen. The error handler set in the constructor lets that come back as a null
    // image, and the result is then empty.
    XImage* image = XGetImage(display, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    // A look reads whole windows many times a second while it waits for a
    // picture: 32-bit pixels in the machine's own byte order are copied a row
    // at a time rather than asked for one by one.
    pixels.resize(static_cast<size_t>(width) * height);
    const int nativeOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == nativeOrder;
    for (int row = 0; row < height; ++row) {
        uint32_t* out = &pixels[static_cast<size_t>(row) * width];
        // Source rows are found through bytes_per_line, since rows in an image may be padded,
        // while the output is packed at exactly width pixels a row.
        if (plain)
            std::memcpy(out, image->data + static_cast<size_t>(row) * image->bytes_per_line,
                        static_cast<size_t>(width) * 4);
        else
            for (int column = 0; column < width; ++column)
                out[column] = static_cast<uint32_t>(XGetPixel(image, column, row));
    }
    // The top byte of a 32-bit pixel is no part of the colour and may hold anything, so it is
    // cleared to let pixels be compared directly: 0xFF102030 becomes 0x102030.
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    // Frees the pixel data along with the image, so nothing may read image->data after this.
    XDestroyImage(image);
    return pixels;
}

// The server gives the keyboard only to a viewable window; for another the request fails and the
// focus stays where it was. If the window later goes out of view, the focus reverts to whichever
// window is under the pointer.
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

// The result can also be 1, X's PointerRoot, when the keyboard follows the pointer, as it does
// after a focused window has gone and the focus reverted.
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
    // Stops at the first hit, so the remaining children are not asked about, yet the child list is
    // still freed below.
    for (unsigned int i = 0; i < childCount && result == 0; ++i)
        result = WithProperty(display, children[i], property, depth - 1);
    if (children != nullptr) XFree(children);
    return result;
}

// Sends a client message of the given type about window to target, with up
// to five words of data; false when nothing was sent.
bool SendClientMessage(Display* display, Window target, Window window, const char* type, long mask,
                       std::initializer_list<long> words) {
    // Zeroed first, so that data words the caller leaves out are sent as 0.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    int i = 0;
    // The message has room for five longs and the loop does not check, so callers must pass no
    // more than that.
    for (long word : words) event.xclient.data.l[i++] = word;
    // A nonzero status says only that the event could be put on the wire, not that any client
    // received or obeyed it.
    const Status sent = XSendEvent(display, target, False, mask, &event);
    XSync(display, False);
    return sent != 0;
}

}  // namespace

// Tests for a well-formed property on the root window; the check window it names is not looked at.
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
    // A missing property still returns Success, with type None and no data, so the type, format
    // and count decide.
    const bool named = data != nullptr && type == XA_WINDOW && format == 32 && count == 1;
    if (data != nullptr) XFree(data);
    return named;
}

// Gives the window itself back both when no WM_STATE is found and when there is no connection, so
// the result is never 0 for a nonzero window.
unsigned long TopLevelWindows::ClientOf(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return window;
    XSync(display, False);
    const Window client = WithProperty(display, window, XInternAtom(display, "WM_STATE", False), 3);
    return client != 0 ? client : window;
}

// Both directions travel in one message, so the manager can change height and width in a single
// step. True means the request was sent; the new size shows only once the manager has acted, which
// SyncWithManager can wait for.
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

// Under a window manager the server redirects this request to it, so the size may change later or
// not at all. A width or height of 0 is refused here because the server takes it as an error.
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
    // Looked up on each call, so a manager that starts or ends between two moves is noticed. The
    // message's first word is 1 + 256 + 512 + 8192 = 8961: gravity 1, the bits for x and y, and
    // source 2. The bits for width and height stay clear, so the two zeros at the end are ignored
    // and the size is kept.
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

// The order is left, right, top, bottom, as FrameExtents reads it back. Any earlier value is
// replaced, whoever set it.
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
    // Asks for four 32-bit items and accepts exactly four cardinals; a missing, shorter or
    // differently typed property leaves all four sizes at 0.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_CARDINAL && format == 32 && count == 4) {
        // Xlib hands out 32-bit items as an array of long, even where a long has 64 bits, so
        // reading them as 32-bit integers would mix up the values.
        const long* values = reinterpret_cast<const long*>(data);
        extents.left = static_cast<int>(values[0]);
        extents.right = static_cast<int>(values[1]);
        extents.top = static_cast<int>(values[2]);
        extents.bottom = static_cast<int>(values[3]);
    }
    // Outside the test above, because a property that fails the checks can still come with a
    // buffer to free.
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
    // The length is counted in 32-bit units, so 256 reads at most 1024 bytes and a longer title is
    // cut there.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) != Success)
        return {};
    // Format 8 makes count a number of bytes; a missing property or one of another type gives an
    // empty name.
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
    // One 32-bit item, stored by Xlib in a long, hence the cast; whatever does not match exactly
    // counts as no process named.
    const long process = data != nullptr && type == XA_CARDINAL && format == 32 && count == 1
                             ? static_cast<long>(*reinterpret_cast<unsigned long*>(data))
                             : 0;
    if (data != nullptr) XFree(data);
    return process;
}

// Sent to the window itself with an empty event mask, which makes the server deliver it to the
// client that created the window, past any manager. The program decides what to do, so true does
// not mean that the window closes.
bool TopLevelWindows::AskToClose(unsigned long window) const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    return SendClientMessage(display, window, window, "WM_PROTOCOLS", NoEventMask,
                             {static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime});
}
// The words are the source, the time of the request, and 0 for no active window of the asker's
// own. As with maximising, the manager acts on it later, if at all.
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

// Opens a connection of its own, so the server and the window manager treat this window as another
// client's, even though it lives in the test process. Without a display the window stays 0 and
// TakeKeyboard returns false.
OtherProgram::OtherProgram(const std::string& display) : connection_(std::make_unique<Connection>()) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    connection_->display = d;
    connection_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 200, 0, 0, 0);
    XMapWindow(d, connection_->window);
    // The server has handled the map request on return, but a window manager may have had it
    // redirected and may show the window only later.
    XSync(d, False);
}

// Closing the connection destroys the window with it.
OtherProgram::~OtherProgram() {
    if (connection_->display != nullptr) XCloseDisplay(connection_->display);
}

// True means the request was made, not that the focus moved: the server refuses it while the
// window is not viewable. Such an error goes to Xlib's error handler, which is shared by all
// connections of the process, and so to the one that a TopLevelWindows sets when it connects.
bool OtherProgram::TakeKeyboard() const {
    Display* display = connection_->display;
    if (display == nullptr) return false;
    XSetInputFocus(display, connection_->window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    return true;
}
