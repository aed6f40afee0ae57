#!/usr/bin/env python3
"""The real window as a screen reader meets it: over the AT-SPI bus, not inside the
process. Run under tests/e2e/with-xvfb.sh and dbus-run-session:

    with-xvfb.sh dbus-run-session -- python3 atspi_window.py path/to/quillfen

Checks the controls' roles and names, the two links' Press action (a stand-in for
the desktop's opener records the address it is given), the picture's description
as the text changes, and the picture's menu opened from the keyboard."""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

PROGRAM = sys.argv[1]
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def wait_for(find, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for index in range(node.childCount):
        try:
            child = node.getChildAtIndex(index)
        except Exception:  # a node that went away while walking
            continue
        yield from walk(child, depth + 1)


def role(node):
    return node.getRoleName()


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "60", *names], check=True)


def main():
    work = tempfile.mkdtemp()
    opened = os.path.join(work, "opened")
    # The desktop's opener, as Qt finds it on PATH: it only writes down the address.
    opener = os.path.join(work, "xdg-open")
    with open(opener, "w") as script:
        script.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + opened + '"\n')
    os.chmod(opener, 0o755)
    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       PATH=work + os.pathsep + os.environ["PATH"])
    environment.pop("BROWSER", None)
    program = subprocess.Popen([PROGRAM], env=environment)
    try:
        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                if app is not None and app.name == "Quillfen":
                    return app
            return None

        app = wait_for(application)
        check(app is not None, "the program is on the accessibility bus")
        if app is None:
            return
        window = wait_for(lambda: next((n for n in walk(app) if role(n) == "frame"), None))
        check(window is not None and window.name == "Quillfen 1.1    BY：Tamvek",
              "the window by its title")

        def named(wanted_role):
            return sorted(n.name for n in walk(app) if role(n) == wanted_role)

        check(named("radio button") == sorted(["百度", "谷歌", "你要找的是不是XX",
                                                "没有找到你搜索的XX"]),
              "four radio buttons by their captions: %s" % named("radio button"))
        check(named("text") == sorted(["搜索词", "你要找的是不是"]),
              "two edit boxes by their captions: %s" % named("text"))
        check(named("push button") == ["图片另存为"], "the save button")

        links = [n for n in walk(app) if role(n) == "link"]
        check(sorted(n.name for n in links) == ["Tamvek的微博", "Tamvek软件"],
              "two links by their captions: %s" % [n.name for n in links])
        for link in links:
            names = actions(link)
            check("Press" in names, "%s has a Press action: %s" % (link.name, names))
            address = link.description
            action = link.queryAction()
            action.doAction(names.index("Press"))
            ok = wait_for(lambda: os.path.exists(opened)
                          and address in open(opened).read().split("\n"), 10)
            check(bool(ok), "Press on %s opens %s" % (link.name, address))

        picture = next((n for n in walk(app) if role(n) == "image"), None)
        check(picture is not None and picture.name == "图片", "the picture by its name")
        if picture is not None:
            check(picture.description == "百度 — 你要找的是不是：Tamvek（搜索词：tamvek）",
                  "the picture's description: %s" % picture.description)
            # Tab from 百度: 谷歌, then the search box, whose text Tab selects whole.
            key("Tab", "Tab")
            subprocess.run(["xdotool", "type", "--delay", "60", "atspi"], check=True)
            ok = wait_for(lambda: picture.description
                          == "百度 — 你要找的是不是：Tamvek（搜索词：atspi）", 10)
            check(bool(ok), "the description follows the text: %s" % picture.description)

        # Back to the picture: Shift+Tab from the search box to 谷歌, 百度, the software
        # link, the microblog link, the picture; then its menu from the keyboard. A
        # popup is no child of the application: a screen reader learns of it from
        # the focus that its entry takes, and says the entry and the menu's name.
        focused = []

        def on_focus(event):
            if event.detail1 == 1:
                parent = event.source.parent
                focused.append((role(event.source), event.source.name,
                                role(parent) if parent else None, parent.name if parent else None))

        def keys_then_wait():
            key(*["shift+Tab"] * 5)
            key("shift+F10")
            GLib.timeout_add(3000, lambda: pyatspi.Registry.stop() and False)
            return False

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        GLib.timeout_add(100, keys_then_wait)
        pyatspi.Registry.start()
        check(("menu item", "复制图片", "popup menu", "图片") in focused,
              "the keyboard's picture menu opens named, on its first entry: %s" % focused[-2:])
        key("Escape")
        key("Escape")
        program.wait(10)
        check(program.returncode == 0, "Esc ends the program with exit code 0")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


main()
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all passed")
