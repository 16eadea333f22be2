"""A notification server of the desktop session for the shell tests: owns org.freedesktop.Notifications on the
session bus, records every notification it gets, and holds its answers until the test lets them go, as a
server busy drawing answers late.

Usage: notification_server.py MODE [RECORD]. MODE "markup" announces body markup, "plain" announces plain bodies
only, "broken" cannot say what it reads (GetCapabilities fails). With RECORD, the notifications received so far
are also kept in that file as a JSON list of [summary, body], replaced whole after each one. Prints "ready" once
it owns the name, then runs until it is ended.

Beside the server's own interface, org.mirevalta.test.NotificationProbe (same object) tells the test what
arrived: Received() the (summary, body) of every notification, Held() how many answers wait, Release() sends
them.
"""
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node>
 <interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/>
  </method>
 </interface>
 <interface name="org.mirevalta.test.NotificationProbe">
  <method name="Received"><arg type="a(ss)" direction="out"/></method>
  <method name="Held"><arg type="u" direction="out"/></method>
  <method name="Release"/>
 </interface>
</node>"""

mode = sys.argv[1]
record = sys.argv[2] if len(sys.argv) > 2 else None
received = []
held = []


def write_record():
    if record is None:
        return
    partial = record + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        json.dump(received, out, ensure_ascii=False)
    os.replace(partial, record)


def on_call(_bus, _sender, _path, _interface, method, args, invocation):
    if method == "GetCapabilities":
        if mode == "broken":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "no capabilities here")
            return
        caps = ["body", "body-hyperlinks", "body-markup"] if mode == "markup" else ["body"]
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "Notify":
        received.append((args[3], args[4]))
        held.append((invocation, len(received)))
        write_record()
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "mirevalta", "1", "1.2")))
    elif method == "Received":
        invocation.return_value(GLib.Variant("(a(ss))", (received,)))
    elif method == "Held":
        invocation.return_value(GLib.Variant("(u)", (len(held),)))
    elif method == "Release":
        for waiting, number in held:
            waiting.return_value(GLib.Variant("(u)", (number,)))
        held.clear()
        invocation.return_value(None)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)
for interface in node.interfaces:
    bus.register_object("/org/freedesktop/Notifications", interface, on_call, None, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
GLib.MainLoop().run()
