"""A test client with top-level windows of known titles, sizes and kinds.

Usage: window_client.py '[{"title": ..., "x": .., "y": .., "w": .., "h": .., "kind": "normal|utility|iconic"}]'
Prints "ready" once every window is shown, then runs until its input closes.
"""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

specs = json.loads(sys.argv[1])
windows = []
for spec in specs:
    w = Gtk.Window(title=spec["title"])
    w.set_default_size(spec["w"], spec["h"])
    w.move(spec["x"], spec["y"])
    if spec.get("kind") == "utility":
        w.set_type_hint(Gdk.WindowTypeHint.UTILITY)
    w.show_all()
    windows.append((w, spec))

def settle():
    for w, spec in windows:
        if spec.get("kind") == "iconic":
            w.iconify()
        else:
            w.move(spec["x"], spec["y"])  # window managers place new windows on screen; a move may leave it
    GLib.timeout_add(500, announce)
    return False


def announce():
    print("ready", flush=True)
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, quit_on_input)
    return False


def quit_on_input(*_):
    Gtk.main_quit()
    return False


GLib.timeout_add(300, settle)
Gtk.main()
