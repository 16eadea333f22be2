"""The desktop's side of the tray for the shell tests: a tray host on the session bus, registered with the
watcher that runs there, as a desktop panel registers itself; the test itself then plays the panel's part
towards the program's item (clicks and menu events over the bus), since no panel draws on the test display.

Usage: tray_host.py. Prints "ready" once the watcher has it, then runs until it is ended.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name = "org.kde.StatusNotifierHost-%d" % os.getpid()
loop = GLib.MainLoop()


def register(*_):
    bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                  "RegisterStatusNotifierHost", GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                  5000, None)
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, register, lambda *_: sys.exit(1))
loop.run()
