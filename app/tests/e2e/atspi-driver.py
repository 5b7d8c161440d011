#!/usr/bin/python3
"""Drives the Linux program's real windows from outside, as assistive technology does: through
the accessibility bus (AT-SPI), finding controls by their template id (the GTK back end gives each
control its id as accessible id) and windows by their caption.

Runs with the system's Python, which has Debian's pyatspi; the session needs its D-Bus and the
accessibility bus (the desktop flow starts both). Every wait has a deadline; a failure exits 1
with a message on standard error that names the window, the control and what was expected.

Usage: atspi-driver.py COMMAND ARGS...
  wait-window CAPTION SECONDS         a window of ours with the caption appears
  gone CAPTION SECONDS                no window with the caption is left
  text CAPTION ID                     prints the control's text (a label's, an entry's)
  box-text CAPTION SECONDS            prints a message box's texts, one per line
  buttons CAPTION                     prints the window's push buttons, one per line
  set CAPTION ID TEXT                 replaces an entry's text, as pasting over it does
  set-env CAPTION ID VARIABLE         the same with the variable's value (secrets stay off command lines)
  click CAPTION ID                    clicks a button or check box
  press CAPTION NAME SECONDS          clicks the push button with that name (a message box's "Yes")
  close CAPTION                       the window's close button
  watch CAPTION ID SECONDS TEXT...    prints every text the control shows until it has shown the
                                      texts in that order
  screenshot CAPTION PATH             the window as a PNG
"""
import os
import sys
import time

import pyatspi

POLL = 0.05


class Failure(Exception):
    pass


def children(accessible):
    for i in range(accessible.childCount):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            yield child


def walk(accessible):
    for child in children(accessible):
        yield child
        yield from walk(child)


def program_pid():
    value = os.environ.get("QUORVEX_DRIVER_PID")
    return int(value) if value else None


def windows():
    """The top-level windows of the program (of the process QUORVEX_DRIVER_PID when set, else of
    any application named quorvex)."""
    pid = program_pid()
    found = []
    for app in children(pyatspi.Registry.getDesktop(0)):
        try:
            ours = app.get_process_id() == pid if pid else app.name == "quorvex"
        except Exception:
            continue
        if ours:
            found.extend(w for w in children(app) if w.getState().contains(pyatspi.STATE_SHOWING))
    return found


def find_window(caption):
    for window in windows():
        if window.name == caption:
            return window
    return None


def wait_window(caption, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        window = find_window(caption)
        if window is not None:
            return window
        time.sleep(POLL)
    shown = [w.name for w in windows()]
    raise Failure(f'no window "{caption}" within {seconds} s; the program shows {shown}')


def control(window, control_id):
    for accessible in walk(window):
        try:
            if accessible.accessibleId == str(control_id):
                return accessible
        except Exception:
            continue
    raise Failure(f'window "{window.name}" has no control {control_id}')


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return accessible.name


def do_action(accessible, what):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate", "toggle"):
            action.doAction(i)
            return
    raise Failure(f"{what} offers no click")


def push_buttons(window):
    return [a for a in walk(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]


def main(argv):
    if len(argv) < 2:
        raise Failure(__doc__)
    command, args = argv[1], argv[2:]
    if command == "wait-window":
        wait_window(args[0], float(args[1]))
    elif command == "gone":
        deadline = time.monotonic() + float(args[1])
        while find_window(args[0]) is not None:
            if time.monotonic() >= deadline:
                raise Failure(f'window "{args[0]}" still shown after {args[1]} s')
            time.sleep(POLL)
    elif command == "text":
        print(text_of(control(wait_window(args[0], 10), args[1])))
    elif command == "box-text":
        window = wait_window(args[0], float(args[1]))
        for accessible in walk(window):
            if accessible.getRole() == pyatspi.ROLE_LABEL and accessible.name:
                print(accessible.name)
    elif command == "buttons":
        for button in push_buttons(wait_window(args[0], 10)):
            print(button.name)
    elif command in ("set", "set-env"):
        value = args[2] if command == "set" else os.environ.get(args[2])
        if value is None:
            raise Failure(f"{args[2]} is not set")
        entry = control(wait_window(args[0], 10), args[1])
        if not entry.queryEditableText().setTextContents(value):
            raise Failure(f"control {args[1]} refused the text")
    elif command == "click":
        do_action(control(wait_window(args[0], 10), args[1]), f"control {args[1]}")
    elif command == "press":
        window = wait_window(args[0], float(args[2]))
        for button in push_buttons(window):
            if button.name == args[1]:
                do_action(button, f'button "{args[1]}"')
                return
        raise Failure(f'window "{args[0]}" has no button "{args[1]}": {[b.name for b in push_buttons(window)]}')
    elif command == "close":
        window = wait_window(args[0], 10)
        for button in push_buttons(window):
            if button.name == "Close":
                do_action(button, "the close button")
                return
        raise Failure(f'window "{args[0]}" has no close button')
    elif command == "watch":
        window = wait_window(args[0], 10)
        wanted = args[3:]
        deadline = time.monotonic() + float(args[2])
        last = None
        while wanted:
            if time.monotonic() >= deadline:
                raise Failure(f'control {args[1]} of "{args[0]}" did not show "{wanted[0]}" in time')
            try:
                shown = text_of(control(window, args[1]))
            except Exception:
                window = wait_window(args[0], max(deadline - time.monotonic(), 0.1))
                continue
            if shown != last:
                print(shown, flush=True)
                last = shown
                if shown == wanted[0]:
                    wanted = wanted[1:]
            time.sleep(POLL)
    elif command == "screenshot":
        import gi
        gi.require_version("Gdk", "3.0")
        from gi.repository import Gdk
        window = wait_window(args[0], 10)
        x, y, width, height = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        image = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, width, height)
        if image is None:
            raise Failure(f'no image of "{args[0]}"')
        image.savev(args[1], "png", [], [])
    else:
        raise Failure(f"unknown command {command}")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except Failure as e:
        print(f"atspi-driver: {e}", file=sys.stderr)
        sys.exit(1)
