// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/linux/x11_client_window.h"

#include <X11/Xlib.h>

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

}  // namespace
}  // namespace mv::platform
