#pragma once
// Xlib reports protocol errors (a window that vanished between two requests, a key another client holds)
// to one handler for the whole process, whose default ends the process, and GTK keeps its own there for its
// connection. Swapping that handler around a request races every other thread's requests and its own
// swaps. Instead one handler is put in place once and stays: it gives each connection's errors to the trap
// alive on that connection and hands every other error to the handler it found (GTK's, or Xlib's default).
// Each thread uses its own connection, so a trap only ever sees the errors of its own requests.
#include <X11/Xlib.h>

namespace mv::platform {

class X11ErrorTrap {
  public:
    // Errors on `display` go to this trap until it ends; at most one trap per connection at a time.
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Errors of this connection so far, after the server has answered every request sent.
    int errors();
    // The first error's code since the trap began, 0 for none (after the server has answered).
    int first_error();
    // Whether a request since `mark` (an earlier `errors()`) failed.
    bool failed_since(int mark) { return errors() != mark; }

    // Called by the process's handler for an error on this trap's connection.
    void record(const XErrorEvent& event);

  private:
    Display* display_;
    int count_ = 0;
    int first_ = 0;
};

}  // namespace mv::platform
