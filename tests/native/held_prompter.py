#!/usr/bin/python3
"""Stands in for the desktop's unlock prompter, which needs a display: takes
the name the keyring daemon asks to show a prompt, prints "prompt" each time
it is asked, and after --hold seconds answers that nobody is at the desktop,
as a person who dismisses the prompt would. Prints "ready" once it owns the
name. Runs on the session bus of its environment."""

import argparse

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.gnome.keyring.SystemPrompter"
INTERFACE = """
<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg type="o" direction="in"/></method>
  </interface>
</node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hold", type=float, default=1.0)
    hold_ms = int(parser.parse_args().hold * 1000)

    def call(_connection, _sender, _path, _interface, method, _params, invocation):
        if method != "BeginPrompting":
            invocation.return_value(None)
            return
        print("prompt", flush=True)

        def dismiss():
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "nobody is at the desktop")
            return False

        GLib.timeout_add(hold_ms, dismiss)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object("/org/gnome/keyring/Prompter", info, call, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, lambda *_: print("ready", flush=True), None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
