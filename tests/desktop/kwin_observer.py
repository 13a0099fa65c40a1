"""KWin's own view of its windows, for the tests and the demo: a resident observer, run with the
system's python3 and PyGObject, that evaluates JavaScript inside KWin through KWin's scripting
service and hands back its value. It only observes or sets the scene; it is never part of the
programs under test.

usage: kwin_observer.py SCRIPT_DIR     (the session bus from DBUS_SESSION_BUS_ADDRESS)
Reads one JavaScript expression per line on standard input and answers each with one JSON line:
{"value": ...} or {"error": "..."}. First it prints "ready". The script files go into SCRIPT_DIR,
which KWin's user must be able to read.

The expression may use `windows()`: KWin's managed windows front to back, each {"number" (the
window number the programs give it: the first 32 bits of KWin's id of the window, 4294967295 for
0), "uuid", "pid", "caption", "resourceClass", "frame" and "buffer" ([x, y, width, height]),
"active", "minimized", "fullScreen", "onScreen", "normal"}, and `byNumber(n)`: the window object
numbered n (null when there is none).
"""

import json
import os
import sys

from gi.repository import Gio, GLib

PATH = "/dev/kestle/KWinObserver"
INTERFACE = "dev.kestle.KWinObserver1"
NODE = Gio.DBusNodeInfo.new_for_xml(f"""
<node><interface name="{INTERFACE}"><method name="Answer"><arg type="s" direction="in"/></method>
</interface></node>""")

PRELUDE = r"""
function numberOf(w) {
  const hex = String(w.internalId).replace(/[{}-]/g, "").slice(0, 8);
  return parseInt(hex, 16) || 4294967295;
}
function rect(r) { return [r.x, r.y, r.width, r.height]; }
function onScreen(w) {
  return !w.minimized && !w.hidden &&
      (w.onAllDesktops || w.desktop === workspace.currentDesktop);
}
function windows() {
  return workspace.clientList().filter(w => w.managed !== false)
      .sort((a, b) => b.stackingOrder - a.stackingOrder)
      .map(w => ({number: numberOf(w), uuid: String(w.internalId), pid: w.pid,
                  caption: w.caption, resourceClass: String(w.resourceClass),
                  frame: rect(w.frameGeometry), buffer: rect(w.bufferGeometry),
                  active: w.active, minimized: w.minimized, fullScreen: w.fullScreen,
                  onScreen: onScreen(w), normal: w.normalWindow}));
}
function byNumber(n) {
  return workspace.clientList().find(w => numberOf(w) === n) || null;
}
"""


def main():
    script_dir = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    answers = []

    def on_call(connection, sender, path, interface, method, params, invocation):
        answers.append(params.unpack()[0])
        invocation.return_value(None)

    bus.register_object(PATH, NODE.interfaces[0], on_call, None, None)
    me = bus.get_unique_name()
    context = GLib.MainContext.default()

    def kwin(path, interface, method, signature, *args):
        return bus.call_sync("org.kde.KWin", path, interface, method,
                             GLib.Variant(signature, args) if signature else None, None,
                             Gio.DBusCallFlags.NONE, 10000, None).unpack()

    print("ready", flush=True)
    for n, line in enumerate(sys.stdin):
        code = line.strip()
        if not code:
            continue
        name = f"kestle-observer-{os.getpid()}-{n}"
        script = os.path.join(script_dir, name + ".js")
        with open(script, "w") as f:
            f.write(PRELUDE + f"""
let answer;
try {{ answer = JSON.stringify({{value: ({code})}}); }}
catch (e) {{ answer = JSON.stringify({{error: String(e)}}); }}
callDBus({json.dumps(me)}, "{PATH}", "{INTERFACE}", "Answer", answer);
""")
        os.chmod(script, 0o644)
        del answers[:]
        try:
            number = kwin("/Scripting", "org.kde.kwin.Scripting", "loadScript", "(ss)", script,
                          name)[0]
            kwin(f"/{number}", "org.kde.kwin.Script", "run", None)
            late = []
            timer = GLib.timeout_add(10000, lambda: late.append(True) and False)
            while not answers and not late:
                context.iteration(True)
            if not late:
                GLib.source_remove(timer)
            reply = answers[0] if answers else json.dumps({"error": "KWin did not answer"})
        except GLib.Error as e:
            reply = json.dumps({"error": e.message})
        finally:
            try:
                kwin("/Scripting", "org.kde.kwin.Scripting", "unloadScript", "(s)", name)
            except GLib.Error:
                pass
            os.unlink(script)
        print(reply, flush=True)


if __name__ == "__main__":
    main()
