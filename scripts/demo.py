"""The demo: a private virtual desktop with real applications, driven by the programs.

usage: demo.py [--wayland | --gnome | --kde]    (X11: Xvfb and openbox; --wayland: headless sway;
                                                --gnome: headless GNOME Shell with kestle's
                                                extension; --kde: headless KWin)
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
import vdesk  # noqa: E402
from vdesk import VirtualDesktop, program  # noqa: E402


def show(title, args, desk):
    status, _, raw = desk.kestle(*args)
    print(f"$ kestle-mac {' '.join(args)}    # {title}")
    print(f"{raw.decode()}    (exit {status})\n")


def screenshots(desk):
    """Saves the whole virtual desktop and the region of one dialog, found by the display
    server's own tools (xwininfo; swaymsg)."""
    out_dir = os.path.normpath(os.path.join(vdesk.BUILD_DIR, "demo", desk.desktop))
    os.makedirs(out_dir, exist_ok=True)
    desk.share(out_dir)
    dialog = desk.start(["zenity", "--info", "--title", "Kestle demo",
                         "--text", "A dialog to capture"])
    window = desk.window_of(dialog.pid)
    region = ",".join(map(str, desk.client_area(window)))
    tool = {"wayland": "swaymsg", "gnome": "the shell's own view",
            "kde": "KWin's own view"}.get(desk.desktop, "xwininfo")
    show("the whole virtual desktop", ["screenshot", "-o", os.path.join(out_dir, "desktop.png")],
         desk)
    show(f"the dialog's region ({region}, found with {tool})",
         ["screenshot", "-o", os.path.join(out_dir, "dialog.png"), "-r", region], desk)
    desk.stop(dialog)

def typing_demo(desk):
    """Types into a real text field, confirms it with Return and lists the windows."""
    entry = desk.start(["zenity", "--entry", "--title", "Kestle typing demo",
                        "--text", "Typed by kestle-mac:"], capture=True)
    window = desk.window_of(entry.pid)
    desk.wait_for(lambda: desk.focused_window() == window, "the text field")
    notes = desk.start(["zenity", "--info", "--title", "Another window", "--text", "behind"])
    desk.window_of(notes.pid)
    show("the windows, front to back", ["windows"], desk)
    show("bring the text field back to the front", ["focus-window", "--pid", str(entry.pid)], desk)
    desk.wait_for(lambda: desk.kestle("active-window")[1].get("windowID") == window,
                  "the text field in front")
    show("the front window", ["active-window"], desk)
    show("the frontmost application", ["active-app"], desk)
    text = "Hello from kestle: \u00e9\u00e8 \u03a9 \U0001F468\u200d\U0001F469\u200d\U0001F467 \u2713"
    show("type into the field", ["type", "--text", text], desk)
    show("confirm with Return", ["keypress", "--combo", "return"], desk)
    out, _ = entry.communicate(timeout=10)
    print(f"zenity printed: {out.decode().rstrip()!r}  (typed {text!r})\n")


def fill_a_dialog(desk):
    """Finds a real zenity entry dialog, fills its field and presses OK."""
    zenity = desk.start(["zenity", "--entry", "--title", "Greeting", "--text", "Your name:",
                         "--entry-text", "Type here"], capture=True)
    desk.window_of(zenity.pid)
    pid = str(zenity.pid)
    desk.wait_for(lambda: desk.kestle("a11y-find", "--pid", pid, "--text", "OK")[1]["count"],
                  "the dialog's accessibility tree")
    field = ["a11y-find", "--pid", pid, "--text", "type here", "--role", "AXTextField"]
    show("the dialog's text field", field, desk)
    ok = ["a11y-find", "--pid", pid, "--text", "OK", "--role", "AXButton"]
    show("its OK button", ok, desk)
    field_path = ",".join(map(str, desk.kestle(*field)[1]["matches"][0]["path"]))
    ok_path = ",".join(map(str, desk.kestle(*ok)[1]["matches"][0]["path"]))
    show("fill the field", ["a11y-set-value", "--pid", pid, "--path", field_path, "--value",
                            "Grüße ✓ café"], desk)
    show("press OK", ["a11y-press", "--pid", pid, "--path", ok_path], desk)
    out, _ = zenity.communicate(timeout=20)
    print(f"zenity printed {out.decode()!r} and exited with status {zenity.returncode}\n")

def placement_demo(desk):
    """What lies where on a real dialog: the window under a point, the controls inside it, the
    element under its Yes button, and pressing that button by its name."""
    dialog = desk.start(["zenity", "--question", "--title", "Placement", "--text",
                         "Shall kestle press Yes?"])
    window = desk.window_of(dialog.pid)
    area = desk.client_area(window)
    cx, cy = str(area[0] + area[2] // 2), str(area[1] + area[3] // 2)
    desk.wait_for(lambda: desk.kestle("window-at", "--x", cx, "--y", cy)[1].get("id")
                  == window, "the dialog in front")
    show("the window under the dialog's centre", ["window-at", "--x", cx, "--y", cy], desk)
    show("the focused window of the frontmost application", ["focused-window"], desk)
    box = desk.kestle("window-info", "--id", str(window))[1]["bounds"]
    area = f"{box['x']},{box['y']},{box['width']},{box['height']}"
    elements = ["elements-in", "--id", str(window), "--box", area]
    yes = desk.wait_for(lambda: next((e for e in desk.kestle(*elements)[1]["elements"]
                                      if e["name"] == "Yes"), None), "the dialog's Yes button")
    show("the controls inside the dialog", elements, desk)
    x = str(int(yes["frame"]["x"] + yes["frame"]["width"] / 2))
    y = str(int(yes["frame"]["y"] + yes["frame"]["height"] / 2))
    show("the element under the Yes button", ["element-at", "--x", x, "--y", y], desk)
    show("press what is named Yes there", ["press-at", "--x", x, "--y", y, "--name", "yes",
                                           "--pid", str(dialog.pid)], desk)
    print(f"zenity answered Yes: exit status {dialog.wait(timeout=20)}\n")
    show("the displays and their work areas", ["screen-info"], desk)
    show("the mouse buttons held down", ["mouse-buttons"], desk)


def helper_lines(desk, title, *lines):
    """Feeds velloc-helper request lines and prints each request with its answer."""
    text = "".join(json.dumps(line) + "\n" for line in lines)
    r = desk.run([program("velloc-helper")], input=text.encode(), timeout=60)
    answers = r.stdout.decode().splitlines()
    print(f"# velloc-helper: {title}")
    for i, line in enumerate(lines):
        answer = answers[i] if i < len(answers) else "(no answer)"
        if len(answer) > 300:
            answer = answer[:300] + f"... ({len(answer)} bytes)"
        print(f"> {json.dumps(line, ensure_ascii=False)}\n< {answer}")
    print()
    return [json.loads(a) for a in answers]


def find_button(node, title):
    if node.get("role") == "AXButton" and node.get("title") == title:
        return node
    for child in node.get("children", []):
        found = find_button(child, title)
        if found:
            return found
    return None


def helper_demo(desk):
    """Drives a real zenity dialog through velloc-helper: its tree, a click on OK, typing into an
    entry, a capture. Steps the Linux backend cannot do yet are reported and skipped."""
    helper_lines(desk, "permissions", {"id": 1, "method": "checkPermissions"})
    r = desk.run([program("access-probe")])
    print(f"$ access-probe\n{r.stdout.decode()}")

    dialog = desk.start(["zenity", "--info", "--text", "Hello from the demo"], capture=True)
    desk.window_of(dialog.pid)
    answers = helper_lines(desk, "the dialog's accessibility tree",
                           {"id": 2, "method": "traverseAccessibilityTree",
                            "params": {"pid": dialog.pid, "maxElements": 200}})
    result = answers[0].get("result", {}) if answers else {}
    ok = find_button(result.get("tree", {}), "OK")
    if ok and "position" in ok and "size" in ok:
        x = ok["position"]["x"] + ok["size"]["width"] / 2
        y = ok["position"]["y"] + ok["size"]["height"] / 2
        helper_lines(desk, "click the OK button", {"id": 3, "method": "click", "params": {"x": x, "y": y}})
        try:
            print(f"zenity exited with status {dialog.wait(timeout=10)}\n")
        except subprocess.TimeoutExpired:
            print("zenity is still open: the click did not reach it (input backend not available)\n")
    else:
        print("no OK button in the tree: the accessibility backend is not available yet\n")
    desk.stop(dialog)

    entry = desk.start(["zenity", "--entry", "--text", "Your name"], capture=True)
    window = desk.window_of(entry.pid)
    desk.activate(window)
    helper_lines(desk, "type into a real entry and press Return",
                 {"id": 4, "method": "type", "params": {"text": "Zoë ✓"}},
                 {"id": 5, "method": "pressKey", "params": {"key": "Return"}})
    try:
        out, _ = entry.communicate(timeout=5)
        print(f"zenity printed {out.decode().strip()!r}\n")
    except subprocess.TimeoutExpired:
        print("zenity is still open: the keys did not reach it (input backend not available)\n")
    desk.stop(entry)

    helper_lines(desk, "capture the screen", {"id": 6, "method": "captureScreen"})
    launched = helper_lines(desk, "launch an application",
                            {"id": 7, "method": "openApp",
                             "params": {"bundleId": "gtk3-widget-factory"}})
    pid = launched[0].get("result", {}).get("pid") if launched else None
    # openApp answers once the process runs; its window maps a moment later.
    request = (json.dumps({"id": 8, "method": "getWindowList"}) + "\n").encode()

    def shown():
        r = desk.run([program("velloc-helper")], input=request, timeout=60)
        windows = json.loads(r.stdout)["result"]["windows"]
        return any(w.get("ownerPid") == pid for w in windows)

    if pid:
        try:
            desk.wait_for(shown, "the application's window", timeout=15, interval=0.2)
        except TimeoutError:
            pass  # the list below shows what there is
    helper_lines(desk, "list the windows, once the application's window is shown",
                 {"id": 8, "method": "getWindowList"})


def tap_demo(desk):
    """Starts the click stream, switches it on, clicks with xdotool (a real dialog's button among
    them) and prints every line the stream writes."""
    import select
    tap = desk.popen([program("kestle-mac-tap")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, start_new_session=True)
    if desk.desktop in ("wayland", "kde"):
        print("# kestle-mac-tap: on Wayland (sway, KWin) no program sees another's clicks")
    elif desk.desktop == "gnome":
        print("# kestle-mac-tap: the user's clicks as JSON lines, seen by kestle's shell extension"
              " (the session's mouse is one of mutter's virtual devices, so each is \"injected\":"
              " true)")
    else:
        print("# kestle-mac-tap: the user's clicks as JSON lines (xdotool clicks through XTest, so"
              " each is \"injected\": true; a real mouse gives false)")

    def lines(wait=1.0):
        deadline = time.monotonic() + wait
        out = b""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([tap.stdout], [], [], deadline - time.monotonic())
            if not ready:
                break
            chunk = os.read(tap.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
        for line in out.decode().splitlines():
            print(f"< {line}")

    def send(command):
        print(f"> {command}")
        tap.stdin.write((command + "\n").encode())
        tap.stdin.flush()

    def xdotool(title, *args):
        print(f"$ xdotool {' '.join(args)}    # {title}")
        desk.run(["xdotool", *args])

    try:
        if desk.desktop == "gnome":
            gnome_tap(desk, lines, send)
            print(f"kestle-mac-tap exited with status {tap.wait(timeout=10)}\n")
            return
        if desk.desktop in ("wayland", "kde"):
            wayland_tap(desk, lines, send)
            print(f"kestle-mac-tap exited with status {tap.wait(timeout=10)}\n")
            return
        lines()
        xdotool("a click before enable: not reported", "mousemove", "40", "40", "click", "1")
        lines(0.5)
        send("enable")
        lines(0.5)
        xdotool("left click", "mousemove", "100", "150", "click", "1")
        lines(0.5)
        xdotool("right click: its press only", "mousemove", "200", "250", "click", "3")
        lines(0.5)
        # A right click on the desktop opens the window manager's menu, which takes every click
        # and key until it closes.
        xdotool("close the window manager's menu", "key", "Escape")
        xdotool("control-click", "mousemove", "300", "350", "keydown", "ctrl", "click", "1",
                "keyup", "ctrl")
        lines(0.5)
        dialog, yes = watched_dialog(desk)
        x, y = yes["x"] + yes["width"] // 2, yes["y"] + yes["height"] // 2
        xdotool("click the dialog's Yes button", "mousemove", str(x), str(y), "click", "1")
        lines(0.5)
        print(f"zenity answered Yes: exit status {dialog.wait(timeout=20)} "
              "(the click reached it)\n")
        send("disable")
        xdotool("a click while switched off: not reported", "mousemove", "50", "60", "click", "1")
        lines(0.5)
        send("quit")
        print(f"kestle-mac-tap exited with status {tap.wait(timeout=10)}\n")
    finally:
        if tap.poll() is None:
            tap.kill()
            tap.wait()
        tap.stdin.close()
        tap.stdout.close()


def watched_dialog(desk):
    """A question dialog to click while the stream runs, and its Yes button's bounds."""
    dialog = desk.start(["zenity", "--question", "--title", "Watched",
                         "--text", "Clicked while the stream runs"])
    desk.window_of(dialog.pid)
    find = ["a11y-find", "--pid", str(dialog.pid), "--text", "Yes", "--role", "AXButton"]
    yes = desk.wait_for(lambda: desk.kestle(*find)[1]["matches"][0]["bounds"],
                        "the dialog's Yes button")
    return dialog, yes


def wayland_tap(desk, lines, send):
    """On Wayland no program sees another's clicks: the stream says so, obeys its commands, and a
    click (velloc-helper's, through the virtual pointer) still reaches the dialog."""
    lines()
    send("enable")
    lines(0.5)
    dialog, yes = watched_dialog(desk)
    helper_lines(desk, "click the dialog's Yes button",
                 {"id": 1, "method": "click", "params": {"x": yes["x"] + yes["width"] / 2,
                                                         "y": yes["y"] + yes["height"] / 2}})
    lines(0.5)
    print(f"zenity answered Yes: exit status {dialog.wait(timeout=20)} "
          "(the click reached it; the stream saw nothing)\n")
    send("disable")
    send("quit")


def gnome_tap(desk, lines, send):
    """On GNOME the session's own mouse clicks (mutter's virtual devices) and the stream shows
    each press and release, the dialog's Yes button among them."""
    def mouse(title, x, y, button=1, ctrl=False):
        print(f"# the session's mouse: {title} at {x},{y}")
        if ctrl:
            desk.session_keyboard("keysym-down ffe3")
        desk.mouse(f"move {x} {y}", f"down {button}", f"up {button}")
        if ctrl:
            desk.session_keyboard("keysym-up ffe3")
    lines()
    mouse("a click before enable: not reported", 40, 300)
    lines(0.5)
    send("enable")
    lines(0.5)
    mouse("left click", 100, 150)
    lines(0.5)
    mouse("right click: its press only", 200, 250, 3)
    lines(0.5)
    mouse("control-click", 300, 350, ctrl=True)
    lines(0.5)
    dialog, yes = watched_dialog(desk)
    mouse("click the dialog's Yes button", yes["x"] + yes["width"] // 2,
          yes["y"] + yes["height"] // 2)
    lines(0.5)
    print(f"zenity answered Yes: exit status {dialog.wait(timeout=20)} (the click reached it)\n")
    send("disable")
    mouse("a click while switched off: not reported", 50, 300)
    lines(0.5)
    send("quit")


def host_demo(desk):
    """Starts VellocHost and drives a real dialog through /rpc with curl."""
    host, port, _ = desk.host()
    print(f"VellocHost serving 127.0.0.1:{port} (token in ~/.velloc/host-token, mode 0600, in a "
          f"directory of mode 0700; curl reads its header from {desk.token_header})\n")
    dialog = desk.start(["zenity", "--question", "--title", "Over HTTP", "--text", "Proceed?"],
                        capture=True)
    desk.window_of(dialog.pid)

    def curl(*args):
        r = desk.run(["curl", "-sS", *args])
        print(f"$ curl {' '.join(args)}\n{r.stdout.decode()[:400]}\n")
        return r.stdout

    curl(f"http://127.0.0.1:{port}/health")

    def yes_button():
        request = json.dumps({"id": 1, "method": "traverseAccessibilityTree",
                              "params": {"pid": dialog.pid}})
        r = desk.run(["curl", "-sS", "-H", f"@{desk.token_header}", "--data-binary", request,
                      f"http://127.0.0.1:{port}/rpc"])
        return find_button(json.loads(r.stdout)["result"]["tree"], "Yes")
    yes = desk.wait_for(yes_button, "the dialog's Yes button")
    x = yes["position"]["x"] + yes["size"]["width"] / 2
    y = yes["position"]["y"] + yes["size"]["height"] / 2
    click = json.dumps({"id": 2, "method": "click", "params": {"x": x, "y": y}})
    curl("-H", f"@{desk.token_header}", "--data-binary", click, f"http://127.0.0.1:{port}/rpc")
    print(f"the dialog answered Yes: exit status {dialog.wait(timeout=20)}\n")
    curl("--data-binary", click, f"http://127.0.0.1:{port}/rpc")
    desk.stop(host)


def main():
    desktop = "x11"
    if "--wayland" in sys.argv[1:]:
        desktop = "wayland"
    if "--gnome" in sys.argv[1:]:
        desktop = "gnome"
    if "--kde" in sys.argv[1:]:
        desktop = "kde"
    with VirtualDesktop(desktop=desktop) as desk:
        if desktop == "gnome":
            print(f"virtual desktop: headless GNOME Shell on WAYLAND_DISPLAY="
                  f"{desk.env['WAYLAND_DISPLAY']}, kestle's shell extension enabled\n")
        elif desktop == "kde":
            print(f"virtual desktop: headless KWin on WAYLAND_DISPLAY={desk.env['WAYLAND_DISPLAY']}"
                  " (the programs authorised with scripts/kde_authorize.sh)\n")
        elif desktop == "wayland":
            print(f"virtual desktop: headless sway on WAYLAND_DISPLAY={desk.env['WAYLAND_DISPLAY']}"
                  f" (SWAYSOCK={desk.env['SWAYSOCK']})\n")
        else:
            print(f"virtual desktop on DISPLAY={desk.env['DISPLAY']}\n")
        show("what the tool can do", ["help"], desk)
        show("Screen Recording on this desktop", ["request-screen-recording"], desk)
        show("Input Monitoring on this desktop", ["request-input-monitoring"], desk)
        show("an unknown subcommand", ["frobnicate"], desk)
        screenshots(desk)
        typing_demo(desk)
        tap_demo(desk)
        fill_a_dialog(desk)
        placement_demo(desk)
        helper_demo(desk)
        host_demo(desk)
    print("virtual desktop closed")


if __name__ == "__main__":
    main()
