#!/usr/bin/python3
"""A notification server that takes the desktop's notification name and holds
every Notify call without answering, until it receives SIGUSR1: then it
answers the held calls and every later one at once. Prints "ready" once it
owns the name. Runs on the session bus of its environment.

--answer answers from the start; --caps names the capabilities it advertises
(comma-separated, "body" when not given); --record FILE appends each
notification's id, summary, body and actions to FILE as one JSON line.
--control takes lines on standard input, as a person at the desktop would act:
"invoke ID ACTION [TOKEN]" chooses an action (after the activation token, when
given), "close ID" closes a notification. --close-early closes every
notification before answering its Notify call, and answers 300 ms later: the
client hears of the close before it knows the id."""

import argparse
import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

parser = argparse.ArgumentParser()
parser.add_argument("--answer", action="store_true")
parser.add_argument("--caps", default="body")
parser.add_argument("--record")
parser.add_argument("--control", action="store_true")
parser.add_argument("--close-early", action="store_true")
options = parser.parse_args()

held = []
answering = options.answer
next_id = 0


def answer_notify(call):
    invocation, number = call
    invocation.return_value(GLib.Variant("(u)", (number,)))


def close_then_answer(bus, call):
    emit(bus, "NotificationClosed", "(uu)", (call[1], 1))
    bus.flush_sync(None)
    GLib.timeout_add(300, lambda: answer_notify(call) or GLib.SOURCE_REMOVE)


def on_call(connection, _sender, _path, _interface, method, params, invocation):
    global next_id
    if method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", ([cap for cap in options.caps.split(",") if cap],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("held", "vantrel-tests", "1", "1.2")))
    elif method == "Notify":
        next_id += 1
        if options.record:
            with open(options.record, "a", encoding="utf-8") as record:
                shown = {"id": next_id, "summary": params[3], "body": params[4], "actions": list(params[5])}
                record.write(json.dumps(shown) + "\n")
        if answering and options.close_early:
            close_then_answer(connection, (invocation, next_id))
        elif answering:
            answer_notify((invocation, next_id))
        else:
            held.append((invocation, next_id))
    else:
        invocation.return_value(None)


def start_answering():
    global answering
    answering = True
    while held:
        answer_notify(held.pop(0))
    return GLib.SOURCE_CONTINUE


def emit(bus, member, signature, values):
    bus.emit_signal(None, "/org/freedesktop/Notifications", NAME, member, GLib.Variant(signature, values))


def on_control(bus, channel, condition):
    line = channel.readline() if condition & GLib.IOCondition.IN else ""
    if not line:
        return GLib.SOURCE_REMOVE
    words = line.split()
    if words[0] == "invoke":
        if len(words) > 3:
            emit(bus, "ActivationToken", "(us)", (int(words[1]), words[3]))
        emit(bus, "ActionInvoked", "(us)", (int(words[1]), words[2]))
    elif words[0] == "close":
        emit(bus, "NotificationClosed", "(uu)", (int(words[1]), 2))
    bus.flush_sync(None)
    return GLib.SOURCE_CONTINUE


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object("/org/freedesktop/Notifications", info, on_call, None, None)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("could not take " + NAME, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, start_answering)
    if options.control:
        channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          lambda source, condition: on_control(bus, source, condition))
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or GLib.SOURCE_REMOVE)
    loop.run()


main()
