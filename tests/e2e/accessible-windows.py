#!/usr/bin/python3
# Prints as JSON the windows of the process PID as a screen reader finds them
# over AT-SPI (the accessibility bus of the session in DBUS_SESSION_BUS_ADDRESS):
# for each its role, name, whether it is showing, and the names of everything
# inside it in order (the texts of its labels and buttons).
#
#   accessible-windows.py PID
import json
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def children(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child


def names_within(node):
    found = []
    for child in children(node):
        name = child.get_name()
        if name:
            found.append(name)
        found.extend(names_within(child))
    return found


def window_of(node):
    return {
        'role': node.get_role_name(),
        'name': node.get_name(),
        'showing': node.get_state_set().contains(Atspi.StateType.SHOWING),
        'texts': names_within(node),
    }


def windows_of(pid):
    desktop = Atspi.get_desktop(0)
    for application in children(desktop):
        try:
            if application.get_process_id() != pid:
                continue
            yield from (window_of(window) for window in children(application))
        except gi.repository.GLib.Error:
            continue  # an application that went away meanwhile


print(json.dumps(list(windows_of(int(sys.argv[1])))))
