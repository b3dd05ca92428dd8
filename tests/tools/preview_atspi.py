"""Drives the preview window through the accessibility tree (at-spi).

Usage: preview_atspi.py TRACE_FILE QUICK_EXPORT_PDF [SCREENSHOT_FOLDER]
The window (`pruh preview` of a two-page report with an outline) writes its
trace (KANVO_PREVIEW_TRACE) to TRACE_FILE. Checks, in order: every toolbar
button is there by its name, enabled, and Edit disabled; Quick export writes
the PDF; Tools > Properties tells the page count; a click on the outline's
second item goes to page 2; page setup turned to landscape makes the report
again on landscape paper; the thumbnail strip shows and a click on the first
thumbnail goes to page 1. Prints one line per check; exits 1 at the first
failure.
"""
import os
import subprocess
import sys
import time

import pyatspi

trace_path, quick_pdf = sys.argv[1], sys.argv[2]
shots = sys.argv[3] if len(sys.argv) > 3 else ""


def screenshot(window_name, file_name):
    """A capture of the named window (without a window manager a dialog is
    drawn only in a capture of its own window)."""
    if not shots:
        return
    time.sleep(0.7)
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", window_name],
                         capture_output=True, text=True).stdout.split()
    if wid:
        subprocess.run("xwd -id %s -silent | xwdtopnm 2>/dev/null | pnmtopng > '%s'"
                       % (wid[0], os.path.join(shots, file_name)), shell=True)

BUTTONS = ["Tisk", "Otevřít", "Uložit", "Export", "Rychlý export", "Hledat", "Zmenšit",
           "Zvětšit", "Osnova", "Vzhled stránky", "Upravit", "Nástroje", "První",
           "Předchozí", "Další", "Poslední", "Zavřít"]
DISABLED = {"Upravit"}  # there is no designer


def fail(message):
    print("FAIL:", message)
    try:  # the windows the application has, to see what came instead
        for window in application():
            print("  window: %s '%s'" % (window.getRoleName(), window.name))
    except Exception:
        pass
    sys.exit(1)


def wait(what, test, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = test()
        except Exception:  # the tree changes under us while the window works
            value = None
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def trace_lines():
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def last_page_line():
    pages = [l for l in trace_lines() if l.startswith("preview: page ")]
    return pages[-1] if pages else ""


def find(root, role, name=None):
    """The first showing accessible below root with the role (and name)."""
    def match(a):
        return (a is not None and a.getRole() == role and (name is None or a.name == name)
                and a.getState().contains(pyatspi.STATE_SHOWING))
    return pyatspi.findDescendant(root, match, breadth_first=True)


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate"):
            action.doAction(i)
            return
    action.doAction(0)


def application():
    """The window's application, read afresh: without an event loop here the
    tree's cache does not see windows come and go."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "pruh":
            app.clearCache()
            return app
    return None


wait("the preview in the accessibility tree", application)
frame = wait("the preview window", lambda: find(application(), pyatspi.ROLE_FRAME, "Ukazka"))
wait("the finished pages", lambda: last_page_line().startswith("preview: page 1 of 2,"))

# Every toolbar action by its name, enabled as it should be.
for name in BUTTONS:
    button = wait("button " + name, lambda n=name: find(frame, pyatspi.ROLE_PUSH_BUTTON, n))
    sensitive = button.getState().contains(pyatspi.STATE_SENSITIVE)
    if sensitive == (name in DISABLED):
        fail("button %s is %s" % (name, "enabled" if sensitive else "disabled"))
    if not button.description:
        fail("button %s has no description" % name)
print("toolbar: %d buttons, Edit disabled" % len(BUTTONS))

# Quick export: no questions, the PDF is there.
press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Rychlý export"))
wait("the quick export", lambda: any(l.startswith("preview: exported ") for l in trace_lines()))
wait("the quick export file", lambda: os.path.getsize(quick_pdf) > 0)
print("quick export:", quick_pdf)

# Tools > Properties.
press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Nástroje"))
item = wait("the Properties menu item", lambda: find(application(), pyatspi.ROLE_MENU_ITEM, "Vlastnosti"))
press(item)
line = wait("the properties", lambda: [l for l in trace_lines() if l.startswith("preview: properties")])
if "Počet stran: 2" not in line[-1]:
    fail("properties say " + line[-1])
def alert():
    return (find(application(), pyatspi.ROLE_ALERT) or
            find(application(), pyatspi.ROLE_DIALOG))


dialog = wait("the properties dialog", alert)
press(wait("its OK button", lambda: find(dialog, pyatspi.ROLE_PUSH_BUTTON)))
wait("the properties dialog to close", lambda: not alert())
print("properties: 2 pages")

# The outline: its second item goes to page 2.
cell = wait("the outline item", lambda: find(frame, pyatspi.ROLE_TABLE_CELL, "Druha strana"))
press(cell)
wait("page 2 after the outline click", lambda: last_page_line().startswith("preview: page 2 of 2,"))
print("outline: page 2")

# Page setup: landscape, the report made again on landscape A4.
press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Vzhled stránky"))
setup = wait("the page setup dialog", lambda: find(application(), pyatspi.ROLE_DIALOG, "Vzhled stránky"))
screenshot("^Vzhled stránky$", "preview-page-setup.png")
press(wait("the landscape box", lambda: find(setup, pyatspi.ROLE_CHECK_BOX, "Na šířku")))
press(wait("OK", lambda: find(setup, pyatspi.ROLE_PUSH_BUTTON, "OK")))
wait("landscape pages", lambda: any(l.startswith("preview: paper 297.0 x 210.0 mm landscape, report")
                                    for l in trace_lines())
     and last_page_line().endswith("paper 297 x 210 mm")
     and " of 2," in last_page_line())
print("page setup: landscape A4, report made again:", last_page_line())

# The thumbnail strip: the first page's thumbnail goes to page 1.
press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Miniatury"))
strip = wait("the thumbnail strip", lambda: find(frame, pyatspi.ROLE_DRAWING_AREA, "Miniatury"))
box = wait("the strip's place", lambda: strip.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
           if strip.queryComponent().getExtents(pyatspi.WINDOW_COORDS).width > 0 else None)
wid = subprocess.run(["xdotool", "search", "--name", "^Ukazka$"], capture_output=True,
                     text=True).stdout.split()[0]
screenshot("^Ukazka$", "preview-thumbnails.png")
subprocess.run(["xdotool", "mousemove", "--window", wid, str(box.x + box.width // 2),
                str(box.y + 40), "click", "1"], check=True)
wait("page 1 after the thumbnail click",
     lambda: last_page_line().startswith("preview: page 1 of 2,"))
print("thumbnails: page 1")
