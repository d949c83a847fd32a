"""What a screen reader reads of the running launcher, read the way Orca reads it: as an AT-SPI
client of the accessibility bus, through pyatspi.

Usage: screen_reader_client.py enable
           Turns accessibility on for the session, as a screen reader does when it starts.
       screen_reader_client.py check LAUNCHER_PID ENV_FILE
           Reads the launcher's tree and drives it by keyboard (xdotool) and by the actions a
           screen reader offers; exits non-zero with the reason on the first thing that is wrong.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def say(message):
    print(message, flush=True)


def enable():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for prop in ("IsEnabled", "ScreenReaderEnabled"):
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", prop, GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def env_value(path, key):
    with open(path, encoding="utf-8") as env:
        for line in env:
            name, _, value = line.partition("=")
            if name.strip() == key:
                value = value.strip()
                if value.startswith('"') and value.endswith('"'):
                    value = value[1:-1].replace("\\n", "\n")
                return value
    fail(f"{key} not in {path}")


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def wait_for(what, seconds, probe):
    end = time.time() + seconds
    while time.time() < end:
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.3)
    fail(f"timed out after {seconds}s waiting for {what}")


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def find(root, role=None, name=None):
    for node in walk(root):
        try:
            if (role is None or node.getRole() == role) and (name is None or node.name == name):
                return node
        except Exception:
            continue
    return None


def focused(root):
    for node in walk(root):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


def describe(node):
    return f"{node.getRoleName()} '{node.name}'" if node is not None else "nothing"


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "press", "click", "SetFocus"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    fail(f"{describe(node)} offers no press action: {names}")


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    time.sleep(0.4)


def check(pid, env_file):
    app = wait_for("the launcher on the accessibility bus", 60, lambda: application(pid))
    say(f"application: '{app.name}'")
    window = wait_for("the launcher's window", 30,
                      lambda: app.childCount > 0 and app.getChildAtIndex(0))
    if window.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
        fail(f"the window is read as {describe(window)}, not as a window")
    if window.name != "Zenthra Launcher":
        fail(f"the window is named '{window.name}'")
    say(f"window: {describe(window)}")

    main = wait_for("the main button offering the install", 120,
                    lambda: find(window, pyatspi.ROLE_PUSH_BUTTON, "Zenthra 설치"))
    if not main.description:
        fail("the main button has no description")
    say(f"main button: '{main.name}' — '{main.description}'")
    for name in ("새로 고침", "최소화", "닫기", "오픈소스 라이선스"):
        button = find(window, pyatspi.ROLE_PUSH_BUTTON, name)
        if button is None:
            fail(f"no button '{name}'")
        if not button.description:
            fail(f"'{name}' has no description")
        say(f"button: '{name}' — '{button.description}'")

    # The keyboard: Tab lands on a control a screen reader names.
    key("Tab")
    first = wait_for("a focused control after Tab", 10, lambda: focused(window))
    say(f"Tab: focus on {describe(first)}")
    if first.getRole() != pyatspi.ROLE_PUSH_BUTTON or not first.name:
        fail(f"Tab focused {describe(first)}")

    # The close button, pressed as a screen reader user presses it: the confirmation opens as a
    # dialog with its title as name and its text as description, the focus inside it.
    title = env_value(env_file, "STR_CLOSE_LAUNCHER_CONFIRM_POPUP_TITLE")
    text = env_value(env_file, "STR_CLOSE_LAUNCHER_CONFIRM_POPUP_DESC")
    close = find(window, pyatspi.ROLE_PUSH_BUTTON, "닫기")
    close.queryComponent().grabFocus()
    wait_for("the focus on the close button", 10, lambda: focused(window) and focused(window).name == "닫기")
    key("Return")
    dialog = wait_for("the close confirmation", 10, lambda: find(window, pyatspi.ROLE_DIALOG, title))
    if dialog.description != text:
        fail(f"the dialog's description is '{dialog.description}', not '{text}'")
    say(f"dialog: {describe(dialog)} — '{dialog.description}'")
    inside = wait_for("the focus inside the dialog", 10,
                      lambda: focused(window) if focused(dialog) else None)
    if inside.name != "확인":
        fail(f"the focus in the dialog is on {describe(inside)}, not on its first button")
    say(f"focus in the dialog: {describe(inside)}")

    cancel = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "취소")
    if cancel is None:
        fail("the dialog has no '취소' button")
    press(cancel)
    wait_for("the dialog to close", 10, lambda: find(window, pyatspi.ROLE_DIALOG, title) is None)
    back = wait_for("the focus back on the close button", 10,
                    lambda: focused(window) if focused(window) and focused(window).name == "닫기" else None)
    say(f"dialog closed, focus back on {describe(back)}")
    say("screen reader view: ok")


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "enable":
        enable()
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        check(int(sys.argv[2]), sys.argv[3])
    else:
        fail(__doc__)
