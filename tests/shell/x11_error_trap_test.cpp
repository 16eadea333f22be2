// gtest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/linux/x11_error_trap.h"

namespace mv::platform {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr open_display() {
    return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// A window id that names nothing: made and destroyed on the connection.
Window vanished_window(Display* d) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(d, w);
    XSync(d, False);
    return w;
}

std::atomic<int> g_passed_on{0};
int count_passed_on(Display*, XErrorEvent*) {
    g_passed_on.fetch_add(1);
    return 0;
}

// Two threads query X at once, each on its own connection: one whose every request fails, one whose every
// request succeeds, while a third connection without a trap fails too. Each trap sees only its own
// connection's errors, and the untrapped one reaches the handler that was there before.
TEST(X11ErrorTrap, ConcurrentTrapsSeeOnlyTheirOwnConnectionsErrors) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    auto failing = open_display();
    auto healthy = open_display();
    auto untrapped = open_display();
    ASSERT_TRUE(failing && healthy && untrapped);
    const XErrorHandler before = XSetErrorHandler(count_passed_on);
    constexpr int kRounds = 300;
    std::atomic<int> failing_wrong{0}, healthy_wrong{0};

    std::thread a([&] {
        Display* d = failing.get();
        const Window gone = vanished_window(d);
        for (int i = 0; i < kRounds; ++i) {
            X11ErrorTrap trap(d);
            XWindowAttributes attributes;
            XGetWindowAttributes(d, gone, &attributes);
            if (trap.errors() != 1 || trap.first_error() != BadWindow) failing_wrong.fetch_add(1);
        }
    });
    std::thread b([&] {
        Display* d = healthy.get();
        for (int i = 0; i < kRounds; ++i) {
            X11ErrorTrap trap(d);
            const int mark = trap.errors();
            XWindowAttributes attributes;
            XGetWindowAttributes(d, DefaultRootWindow(d), &attributes);
            if (trap.failed_since(mark) || trap.first_error() != 0) healthy_wrong.fetch_add(1);
        }
    });
    Display* c = untrapped.get();
    const Window gone = vanished_window(c);
    for (int i = 0; i < 50; ++i) {
        XWindowAttributes attributes;
        XGetWindowAttributes(c, gone, &attributes);
    }
    a.join();
    b.join();
    XSync(c, False);

    EXPECT_EQ(failing_wrong.load(), 0) << "a trap missed its own error or saw another's";
    EXPECT_EQ(healthy_wrong.load(), 0) << "a trap saw another connection's error";
    EXPECT_EQ(g_passed_on.load(), 50) << "errors of an untrapped connection go to the handler found";
    XSetErrorHandler(before);
}

}  // namespace
}  // namespace mv::platform
