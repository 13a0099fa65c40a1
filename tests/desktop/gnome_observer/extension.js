// Tests only, installed by the virtual-desktop harness beside the extension under test: the
// tests' independent view of the shell (what mutter itself says about windows, focus and the
// pointer), through an Eval of their own that needs no unsafe mode, and the session's start
// without the overview, as a user's would be once they leave it.
'use strict';

const {Gio, GLib, Meta, Shell, St} = imports.gi;
const Main = imports.ui.main;

const OBSERVER_INTERFACE = `
<node>
  <interface name="dev.kestle.TestObserver1">
    <method name="Eval">
      <arg type="s" direction="in" name="code"/>
      <arg type="s" direction="out" name="json"/>
    </method>
  </interface>
</node>`;

// The harness's helpers for the code it sends.
function windows() {
    const tracker = Shell.WindowTracker.get_default();
    return global.display.sort_windows_by_stacking(
        global.get_window_actors().map(a => a.meta_window).filter(w => w)).reverse().map(w => {
        const f = w.get_frame_rect();
        const b = w.get_buffer_rect();
        return {
            id: w.get_id(), pid: w.get_pid(), title: w.get_title(), wmClass: w.get_wm_class(),
            app: tracker.get_window_app(w)?.get_name() ?? null,
            frame: [f.x, f.y, f.width, f.height], buffer: [b.x, b.y, b.width, b.height],
            focused: w.has_focus(), minimized: w.minimized, fullscreen: w.is_fullscreen(),
            type: w.get_window_type(),
        };
    });
}

function windowById(id) {
    return global.get_window_actors().map(a => a.meta_window).find(w => w && w.get_id() === id);
}

class Observer {
    enable() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(OBSERVER_INTERFACE, this);
        this._dbus.export(Gio.DBus.session, '/dev/kestle/TestObserver');
        if (Main.layoutManager._startingUp)
            this._started = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
        else
            Main.overview.hide();
    }

    disable() {
        this._dbus.unexport();
        if (this._started)
            Main.layoutManager.disconnect(this._started);
    }

    Eval(code) {
        try {
            // eslint-disable-next-line no-eval
            const value = eval(code);
            return JSON.stringify({value: value === undefined ? null : value});
        } catch (e) {
            return JSON.stringify({error: `${e}\n${e.stack}`});
        }
    }
}

/* exported init */
function init() {
    return new Observer();
}
