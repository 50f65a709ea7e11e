#!/usr/bin/python3
"""Reads an application's accessibility tree as a screen reader gets it.

  reader.py tree APP   prints the tree of the application named APP as JSON
  reader.py focus      prints a line "ready", then each object that takes
                       the focus as a JSON line; ends when its standard
                       input closes

An object is {role, name, states, tag, text, children}: `tag` is the page's
element, `text` what a leaf reads (a text leaf has no name of its own). A
focus line is {role, name, states, path} with `path` the roles and names of
the object's ancestors below its application.
"""
import json
import sys

import pyatspi
from gi.repository import GLib


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    raise SystemExit(f'no application named {name!r} on the accessibility bus, only '
                     + ', '.join(repr(app.name) for app in desktop if app is not None))


def summary(accessible):
    return {
        'role': accessible.getRoleName(),
        'name': accessible.name or '',
        'states': sorted(pyatspi.stateToString(state) for state in accessible.getState().getStates()),
    }


def leaf_text(accessible):
    try:
        return accessible.queryText().getText(0, -1)
    except NotImplementedError:
        return ''


def tree(accessible):
    node = summary(accessible)
    attributes = dict(pair.split(':', 1) for pair in accessible.getAttributes() if ':' in pair)
    node['tag'] = attributes.get('tag', '')
    children = [child for child in accessible if child is not None]
    node['text'] = '' if children else leaf_text(accessible)
    node['children'] = [tree(child) for child in children]
    return node


def ancestors(accessible):
    """The ancestors below the application, from the top. WebKit has been seen
    to give an object a parent that no longer exists: the path then starts
    with a "defunct" one."""
    path = []
    try:
        parent = accessible.parent
        while parent is not None and parent.getRole() != pyatspi.ROLE_APPLICATION:
            path.append({'role': parent.getRoleName(), 'name': parent.name or ''})
            parent = parent.parent
    except GLib.Error:
        path.append({'role': 'defunct', 'name': ''})
    return list(reversed(path))


def watch_focus():
    # The accessibility bus is the test's own: every object on it is the app's.
    def focused(event):
        if not event.detail1:
            return
        try:
            line = summary(event.source)
        except GLib.Error:
            return  # gone before it could be read
        line['path'] = ancestors(event.source)
        print(json.dumps(line), flush=True)

    pyatspi.Registry.registerEventListener(focused, 'object:state-changed:focused')
    loop = GLib.MainLoop()
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit())
    print('ready', flush=True)
    loop.run()


def main():
    command = sys.argv[1]
    if command == 'tree':
        json.dump(tree(application(sys.argv[2])), sys.stdout)
    elif command == 'focus':
        watch_focus()
    else:
        raise SystemExit(f'unknown command {command!r}')


if __name__ == '__main__':
    main()
