// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "platform/linux/x11_client_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace mv::platform {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

bool within(std::chrono::milliseconds limit, const std::function<bool()>& done, bool run_main_loop) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (run_main_loop)
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        if (done()) return true;
        g_usleep(20 * 1000);
    }
    return done();
}

bool has_wm_state(Display* d, Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    const bool found = XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &actual, &format, &count,
                                          &after, &data) == Success &&
                       count > 0;
    if (data != nullptr) XFree(data);
    return found;
}

// The window manager clears the state of a window it lets go, and the program writes the hidden state
// back, so a browser reading it keeps the page hidden. The clearing may have been read into the program's
// queue by a round trip of its own before the main loop looks at the connection again, which then has
// nothing more to read: it is handled all the same.
TEST(X11ClientWindow, AWithdrawnWindowStaysHiddenWhenItsClearedStateWasReadDuringARoundTrip) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    DisplayPtr owner(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(owner);
    Display* d = owner.get();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(d, w);
    XSync(d, False);
    const bool managed = within(
        std::chrono::seconds(5), [&] { return has_wm_state(d, w); }, false);

    auto session = X11Session::open();
    ASSERT_TRUE(session);
    session->watch(w);
    session->withdraw(w);
    session->flush();
    // The manager, if any, lets the window go and is done with it.
    EXPECT_TRUE(within(
        std::chrono::seconds(5),
        [&] { return !has_wm_state(d, w) && session->has_state(w, "_NET_WM_STATE_HIDDEN"); }, true));
    EXPECT_FALSE(session->is_mapped(w));
    within(
        std::chrono::milliseconds(managed ? 300 : 0), [] { return false; }, true);

    // Cleared as a manager clears it; the program's next request reads the news in with its reply.
    XDeleteProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False));
    XSync(d, False);
    EXPECT_FALSE(session->has_state(w, "_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(within(
        std::chrono::seconds(5), [&] { return session->has_state(w, "_NET_WM_STATE_HIDDEN"); }, true))
        << "the hidden state was not written back";

    session->map(w);
    session->flush();
    EXPECT_TRUE(within(
        std::chrono::seconds(5), [&] { return session->is_mapped(w); }, true));
    EXPECT_FALSE(session->has_state(w, "_NET_WM_STATE_HIDDEN"));
    XDestroyWindow(d, w);
    XSync(d, False);
}

// The screen's pixel at (x, y), as 0xRRGGBB (the session's screen is 24-bit true colour).
unsigned long screen_pixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Where the window's top-left corner is on the screen.
std::pair<int, int> screen_corner(Display* d, Window w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
}

// Another client's window held before its first map: nothing of it reaches the screen while its owner
// draws, the program reads what it drew (one flat colour is no content, a drawing on it is) and hears that
// it drew, and let go, the screen shows it as it stands without its owner drawing it again.
TEST(X11ClientWindow, AHeldWindowShowsNothingUntilLetGoAndThenShowsWhatWasDrawn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    DisplayPtr owner(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(owner);
    Display* d = owner.get();
    constexpr unsigned long kBackground = 0x3c3c3c, kDrawn = 0xd02060;
    XSetWindowAttributes look{};
    look.background_pixel = kBackground;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 300, 200, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWBackPixel, &look);
    XSync(d, False);

    auto session = X11Session::open();
    ASSERT_TRUE(session);
    int drawn = 0;
    session->set_drawn_handler([&](XWindowId which) { drawn += which == w; });
    ASSERT_TRUE(session->hold(w)) << "the server cannot hold a window (no Composite or Damage extension)";
    session->flush();
    XMapWindow(d, w);
    XSync(d, False);
    ASSERT_TRUE(within(
        std::chrono::seconds(5), [&] { return session->shows_content(w).has_value(); }, true))
        << "the window did not map";
    EXPECT_EQ(session->shows_content(w), false) << "its background alone is one flat colour";

    drawn = 0;
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, kDrawn);
    XFillRectangle(d, w, gc, 0, 0, 150, 200);
    XFreeGC(d, gc);
    XSync(d, False);
    EXPECT_TRUE(within(
        std::chrono::seconds(5), [&] { return drawn > 0; }, true))
        << "the drawing was not heard";
    EXPECT_EQ(session->shows_content(w), true);
    const auto [x, y] = screen_corner(d, w);
    EXPECT_NE(screen_pixel(d, x + 10, y + 10), kDrawn) << "the held window's drawing is on the screen";
    EXPECT_NE(screen_pixel(d, x + 250, y + 10), kBackground)
        << "the held window's background is on the screen";

    session->release(w);
    session->flush();
    EXPECT_TRUE(within(
        std::chrono::seconds(5), [&, x = x, y = y] { return screen_pixel(d, x + 10, y + 10) == kDrawn; },
        true))
        << "let go, the window does not show what was drawn";
    EXPECT_EQ(screen_pixel(d, x + 250, y + 10), kBackground);
    EXPECT_FALSE(session->is_held(w));

    // A window on the screen with no window manager's frame around it is not held: the desktop behind it
    // would show in its place.
    XSetWindowAttributes bare{};
    bare.override_redirect = True;
    const Window unframed = XCreateWindow(d, DefaultRootWindow(d), 500, 100, 100, 100, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect, &bare);
    XMapWindow(d, unframed);
    XSync(d, False);
    EXPECT_FALSE(session->hold(unframed));
    XDestroyWindow(d, unframed);
    XDestroyWindow(d, w);
    XSync(d, False);
}

}  // namespace
}  // namespace mv::platform
