/*
 * Paints through one connection that is stored only after the last step, so a failed open leaves
 * it null, both sizes zero and nothing for the destructor to close.
 */
#include "stream/x11_solid_root.h"

#include <X11/Xlib.h>

namespace mv::test {

SolidRoot::SolidRoot(unsigned long rgb) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, rgb);
    XClearWindow(display, root);
    // Waits until the server has handled the clear, so the colour is requested and processed
    // before the constructor returns.
    XSync(display, False);
    width_ = DisplayWidth(display, DefaultScreen(display));
    height_ = DisplayHeight(display, DefaultScreen(display));
    connection_ = display;
}

SolidRoot::~SolidRoot() {
    if (connection_ != nullptr) XCloseDisplay(static_cast<Display*>(connection_));
}

}  // namespace mv::test
