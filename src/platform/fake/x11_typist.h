#pragma once
// For tests on a real X server: another client that types with synthetic key events (XTest) and can hold
// a key grab of its own, as a second program would.
#include <string>

namespace mv::platform::fake {

class X11Typist {
  public:
    X11Typist();
    ~X11Typist();
    X11Typist(const X11Typist&) = delete;
    X11Typist& operator=(const X11Typist&) = delete;

    // False when no display could be opened or the server lacks XTest.
    bool ok() const;
    // `key` is an X key-symbol name ("F10", "Alt_L", "Caps_Lock").
    void key(const std::string& key, bool down);
    void tap(const std::string& key);
    // Grabs `key` with any modifiers on the root window for this client.
    void grab(const std::string& key);

  private:
    void* display_ = nullptr;
    bool xtest_ = false;
};

}  // namespace mv::platform::fake
