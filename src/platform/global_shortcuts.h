#pragma once
// System-wide keyboard shortcuts: a key combination that reaches the program while another program (a
// game) has the focus, with its press and its release.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace mv::platform {

enum KeyModifier : std::uint8_t {
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModSuper = 8,
};

// One key with the modifiers that must be held; `key` is a key name of the keyboard layer ("F10", "A",
// "space", "Return"...), as X names its key symbols.
struct KeyChord {
    std::uint8_t modifiers = 0;
    std::string key;

    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

enum class KeyState { Pressed, Released };

class KeyGrabber {
  public:
    using Handler = std::function<void(KeyState)>;
    virtual ~KeyGrabber() = default;
    // Takes the chord for this program; `on_key` runs on the main thread for its press and its release
    // (a held key's repeats are not presses). Fails in the system's words when the key is unknown to the
    // keyboard or another program holds the chord.
    virtual Status grab(const KeyChord& chord, Handler on_key) = 0;
    // Gives a chord back; nothing happens for one this program does not hold.
    virtual void release(const KeyChord& chord) = 0;
};

// The grabber of the desktop session's X display; an error when no display can be opened.
Result<std::unique_ptr<KeyGrabber>> make_key_grabber();

}  // namespace mv::platform
