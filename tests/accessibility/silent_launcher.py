#!/usr/bin/python3
"""An accessibility bus launcher that never answers: it owns org.a11y.Bus
on the session bus, notes each call it is sent in FILE, and replies to
none. Runs until killed; prints "ready" once it owns the name.

  silent_launcher.py FILE
"""
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

log = open(sys.argv[1], 'a', buffering=1)


def swallow(connection, message, incoming):
    if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL and \
            message.get_destination() == 'org.a11y.Bus':
        log.write(f'{message.get_interface()}.{message.get_member()} {message.get_body()}\n')
        return None  # dropped: no reply, no error, ever
    return message


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.add_filter(swallow)
Gio.bus_own_name_on_connection(bus, 'org.a11y.Bus', Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print('ready', flush=True), None)
GLib.MainLoop().run()
