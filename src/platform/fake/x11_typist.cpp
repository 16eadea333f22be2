/*
 * Opens an X connection of its own and sends synthetic key events or takes a key grab over it,
 * syncing after each so the server has processed the request before the call returns.
 */
#include "platform/fake/x11_typist.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mv::platform::fake {

namespace {
Display* dpy(void* d) {
    return static_cast<Display*>(d);
}
}  // namespace

X11Typist::X11Typist() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Without a display the query is skipped and ok() stays false.
    xtest_ = display_ && XTestQueryExtension(dpy(display_), &event, &error, &major, &minor);
}

X11Typist::~X11Typist() {
    if (display_) XCloseDisplay(dpy(display_));
}

bool X11Typist::ok() const {
    return xtest_;
}

void X11Typist::key(const std::string& key, bool down) {
    Display* d = dpy(display_);
    // XTest takes keycodes, so the name becomes a key symbol and then a keycode of the server's
    // keyboard.
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XStringToKeysym(key.c_str())), down ? True : False, CurrentTime);
    XSync(d, False);
}

void X11Typist::tap(const std::string& key) {
    this->key(key, true);
    this->key(key, false);
}

void X11Typist::grab(const std::string& key) {
    Display* d = dpy(display_);
    XGrabKey(d, XKeysymToKeycode(d, XStringToKeysym(key.c_str())), AnyModifier, DefaultRootWindow(d), False,
             GrabModeAsync, GrabModeAsync);
    XSync(d, False);
}

}  // namespace mv::platform::fake
