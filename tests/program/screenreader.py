#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# What a screen reader finds of quilmet through AT-SPI, the accessibility bus of Linux desktops: every
# control of every window named, the dialogs as dialogs, the character buttons counting by their
# actions increase and decrease, and a failure box read as its plain text. Takes the folder that
# the program runs in; the program is started already, on the session bus this runs on.
import sys
import time

import dbus

ACCESSIBLE = 'org.a11y.atspi.Accessible'
ACTION = 'org.a11y.atspi.Action'
EDITABLE = 'org.a11y.atspi.EditableText'
PROPERTIES = 'org.freedesktop.DBus.Properties'
ZERO_WIDTH_SPACE = '\u200b'
# The roles of what holds controls rather than being one.
CONTAINERS = {'filler', 'panel', 'scroll pane', 'viewport'}

folder = sys.argv[1]
failures = []


def fail(what):
    failures.append(what)
    print('FAIL: ' + what)


session = dbus.SessionBus()
address = session.get_object('org.a11y.Bus', '/org/a11y/bus').GetAddress(dbus_interface='org.a11y.Bus')
bus = dbus.bus.BusConnection(address)


class Node:
    def __init__(self, name, path):
        self.object = bus.get_object(name, path)

    def prop(self, name, interface=ACCESSIBLE):
        return str(self.object.Get(interface, name, dbus_interface=PROPERTIES))

    @property
    def name(self):
        return self.prop('Name')

    @property
    def description(self):
        return self.prop('Description')

    @property
    def role(self):
        return str(self.object.GetRoleName(dbus_interface=ACCESSIBLE))

    def children(self):
        return [Node(*child) for child in self.object.GetChildren(dbus_interface=ACCESSIBLE)]

    def tree(self):
        yield self
        for child in self.children():
            yield from child.tree()

    def act(self, action):
        names = [str(n) for n, _, _ in self.object.GetActions(dbus_interface=ACTION)]
        if action not in names:
            raise AssertionError(f'{self.role} "{self.name}" offers no action {action}: {names}')
        self.object.DoAction(names.index(action), dbus_interface=ACTION)

    def find(self, role, name):
        for node in self.tree():
            if node.role == role and node.name == name:
                return node
        return None


def wait_for(what, find, seconds=20):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = find()
        except dbus.DBusException:
            found = None  # a window that is being made or closed
        if found:
            return found
        if time.monotonic() > deadline:
            raise AssertionError(what + ' never came')
        time.sleep(0.1)


def program():
    root = Node('org.a11y.atspi.Registry', '/org/a11y/atspi/accessible/root')
    return next((app for app in root.children() if app.name == 'quilmet'), None)


def window(role, name):
    return wait_for(f'the {role} "{name}"',
                    lambda: next((w for w in program().children() if w.role == role and w.name == name), None))


def expect_named(window, expected):
    """Fails for each control of a window that has no name, or a name or description with a zero-width
    space, and for each (role, name) expected that the window lacks."""
    shown = set()
    for node in window.tree():
        role, name = node.role, node.name
        shown.add((role, name))
        if ZERO_WIDTH_SPACE in name + node.description:
            fail(f'{window.name}: the {role} "{name}" is read with zero-width spaces')
        if role not in CONTAINERS and not name.strip():
            fail(f'{window.name}: a {role} has no name')
    for role, name in expected:
        if (role, name) not in shown:
            fail(f'{window.name}: no {role} named "{name}"')


def expect_equal(what, got, wanted):
    if got != wanted:
        fail(f'{what}: "{got}", not "{wanted}"')


def settled(read, wanted, seconds=5):
    """Returns what read() gives once it gives wanted, or what it gives at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        got = read()
        if got == wanted or time.monotonic() > deadline:
            return got
        time.sleep(0.05)


wait_for('the program on the accessibility bus', program)
main = window('frame', 'Quilmet（Quilmet）ver3.00')
characters = ['1（あ）', '2（志）', '3（葵）', '4（マ）', '5（レ）', '6（琴）', '7（芹）', '8（綾）', '9（智）']
expect_named(main, [('push button', c) for c in characters] +
             [('label', c + 'の枚数') for c in characters] +
             [('label', 'ファイルの場所'), ('label', 'カテゴリー'), ('graphic', 'Quilmet ver3.00'),
              ('push button', 'memoir'), ('push button', '保存'), ('menu item', 'Quilmet')])

# Counting by the actions, as a left and a right press count: category memoir, three of character 3,
# one fewer of character 1.
main.find('push button', 'memoir').act('Press')
wait_for('the category label', lambda: main.find('label', 'カテゴリー：memoir'))
three = main.find('push button', '3（葵）')
one = main.find('push button', '1（あ）')
for _ in range(3):
    three.act('Increase')
one.act('Decrease')
expect_equal('character 3 after three increases',
             settled(lambda: three.description, 'memoir: 3'), 'memoir: 3')
expect_equal('character 1 after a decrease', settled(lambda: one.description, 'memoir: -1'), 'memoir: -1')
wait_for('the count label of character 3 reading 3', lambda: main.find('label', '3（葵）の枚数：3'), 5)
three.act('Decrease')
expect_equal('character 3 after a decrease', settled(lambda: three.description, 'memoir: 2'), 'memoir: 2')

# The About window.
main.find('menu item', 'バージョン').act('Press')
about = window('frame', 'バージョン情報')
expect_named(about, [('label', 'Quilmet ver3.00'), ('label', 'GNU GPL v3 以降で配布します。無保証です。')])

# The save dialog, a dialog, with its controls named; a name too long for the system gives a box
# whose long path a reader reads without the breaks the box allows.
main.find('push button', '保存').act('Press')
dialog = window('dialog', 'file save')
expect_named(dialog, [('label', 'file save'), ('combo box', 'ドライブ'), ('tree', 'フォルダ'), ('list', 'ファイル'),
                      ('text', 'ファイル名'), ('push button', 'save'), ('push button', 'exit')])
for node in dialog.tree():
    if node.name == '1':
        fail(f'file save: a {node.role} is named "1"')
long_name = 'collection-' + 'x' * 300 + '.txt'
name_box = wait_for('the name box', lambda: dialog.find('text', 'ファイル名'))
name_box.object.SetTextContents(long_name, dbus_interface=EDITABLE)
wait_for('the save button taking input', lambda: dialog.find('push button', 'save')).act('Press')
box = wait_for('the failure box',
               lambda: next((w for w in program().tree() if w.role == 'alert message'), None))
path = folder + '/' + long_name
expect_named(box, [('label', f'ファイルに保存できなかったよ。\n{path}\n名前が長すぎます'), ('graphic', '警告'),
                   ('push button', 'OK')])
box.find('push button', 'OK').act('Press')

sys.exit(1 if failures else 0)
