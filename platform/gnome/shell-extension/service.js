// The desktop service the shell extension exports on the session bus: what only code inside the
// shell can see or do on GNOME (windows with their processes and frames, activation, the pointer,
// every click before it is delivered, text through the input method, the clipboard given back,
// screen images). Shared by the extension's two entry points (GNOME 43–44 and 45 and later),
// which bring Clutter, Gio, GLib, Meta, Shell and Main into scope; it uses nothing else.
//
// Only the session's own user may call it: every call's sender is checked against the uid the
// shell runs as. Root passes too: it can reach into the shell's process anyway.

const KESTLE_INTERFACE = `
<node>
  <interface name="dev.kestle.Shell1">
    <property name="Version" type="u" access="read"/>
    <!-- Front to back; frames and surfaces in global coordinates (from the primary monitor's
         top-left corner). -->
    <method name="Windows">
      <arg type="a(utsss(iiii)(iiii)ubbbbbbud)" direction="out" name="windows"/>
    </method>
    <method name="Activate">
      <arg type="u" direction="in" name="window"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Raise">
      <arg type="u" direction="in" name="window"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Minimize">
      <arg type="u" direction="in" name="window"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Pointer">
      <arg type="d" direction="out" name="x"/>
      <arg type="d" direction="out" name="y"/>
      <arg type="u" direction="out" name="state"/>
    </method>
    <method name="WorkAreas">
      <arg type="a(iiii)" direction="out" name="areas"/>
    </method>
    <method name="WatchClicks">
      <arg type="b" direction="in" name="on"/>
    </method>
    <signal name="Click">
      <arg type="u" name="button"/>
      <arg type="b" name="pressed"/>
      <arg type="d" name="x"/>
      <arg type="d" name="y"/>
      <arg type="u" name="state"/>
      <arg type="b" name="synthesized"/>
    </signal>
    <method name="Settle"/>
    <method name="CommitText">
      <arg type="s" direction="in" name="text"/>
      <arg type="b" direction="in" name="afterKeys"/>
      <arg type="b" direction="out" name="committed"/>
    </method>
    <method name="BorrowClipboard">
      <arg type="s" direction="out" name="kept"/>
    </method>
    <method name="GiveBackClipboard">
      <arg type="b" direction="out" name="given"/>
    </method>
    <method name="Capture">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="h" direction="in" name="png"/>
    </method>
  </interface>
</node>`;

const KESTLE_OBJECT_PATH = '/dev/kestle/Shell';
const KESTLE_INTERFACE_NAME = 'dev.kestle.Shell1';
const KESTLE_SERVICE_VERSION = 1;

// How long text waits for the key events sent before it to be delivered first.
const FENCE_TIMEOUT_MS = 1000;
// How long text after keys waits for the focused window to show it handled them.
const KEYS_HANDLED_TIMEOUT_MS = 250;
// The clipboard types that carry text, best first; the one given back is the first the user's
// clipboard offers, else its first type.
const TEXT_TYPES = ['text/plain;charset=utf-8', 'UTF8_STRING', 'text/plain', 'STRING', 'TEXT'];

// A window's number: the low 32 bits of mutter's id, which is a random base plus a counter, so
// numbers are distinct within a session and never reused while it lasts.
function numberOf(window) {
    const number = window.get_id() % 4294967296;
    return number === 0 ? 4294967295 : number;
}

function rectangle(r) {
    return [r.x, r.y, r.width, r.height];
}

// Global coordinates, as the programs count them: from the primary monitor's top-left corner
// (mutter counts from the corner of the box around all monitors).
function globalRectangle(r) {
    const primary = global.display.get_monitor_geometry(global.display.get_primary_monitor());
    return [r.x - primary.x, r.y - primary.y, r.width, r.height];
}

class KestleService {
    constructor() {
        this._uid = new Gio.Credentials().get_unix_user();
        this._callerUids = new Map();      // unique bus name -> uid
        this._watchers = new Map();        // unique bus name -> name watch id
        this._clickWatchers = new Set();   // unique bus names that asked for clicks
        this._borrowed = new Map();        // unique bus name -> {mimetype, bytes} or null
        this._fences = new Map();          // event time (µs) -> function to call once it passed
        this._activeWatch = 0;
        this._fencePointer = null;
        this._commits = Promise.resolve();  // text committed so far, one piece after another
        this._dbus = Gio.DBusExportedObject.wrapJSObject(KESTLE_INTERFACE, this);
        this._dbus.export(Gio.DBus.session, KESTLE_OBJECT_PATH);
    }

    destroy() {
        this._dbus.unexport();
        for (const sender of [...this._borrowed.keys()])
            this._giveBack(sender);
        for (const id of this._watchers.values())
            Gio.bus_unwatch_name(id);
        this._watchers.clear();
        this._clickWatchers.clear();
        for (const done of this._fences.values())
            done();
        this._fences.clear();
        this._disarm();
        this._fencePointer = null;
    }

    get Version() {
        return KESTLE_SERVICE_VERSION;
    }

    // ---- callers --------------------------------------------------------------------------

    // Runs `answer` (which returns the reply's values, or a promise of them) for a caller of
    // the session's own user; refuses anyone else.
    _serve(invocation, signature, answer) {
        const sender = invocation.get_sender();
        this._uidOf(sender).then(uid => {
            if (uid !== this._uid && uid !== 0) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                    'only the user the shell runs as may use this service');
                return undefined;
            }
            return Promise.resolve(answer(sender, invocation)).then(values => {
                invocation.return_value(signature === null ? null
                    : new GLib.Variant(signature, values));
            });
        }).catch(e => {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', `${e.message ?? e}`);
        });
    }

    _uidOf(sender) {
        if (this._callerUids.has(sender))
            return Promise.resolve(this._callerUids.get(sender));
        return new Promise((resolve, reject) => {
            Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
                'org.freedesktop.DBus', 'GetConnectionUnixUser', new GLib.Variant('(s)', [sender]),
                new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                    try {
                        const [uid] = connection.call_finish(result).deepUnpack();
                        this._callerUids.set(sender, uid);
                        this._watch(sender);
                        resolve(uid);
                    } catch (e) {
                        reject(e);
                    }
                });
        });
    }

    // Forgets a caller once it leaves the bus, and gives back a clipboard it borrowed.
    _watch(sender) {
        if (this._watchers.has(sender))
            return;
        const id = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._forget(sender));
        this._watchers.set(sender, id);
    }

    _forget(sender) {
        const id = this._watchers.get(sender);
        if (id)
            Gio.bus_unwatch_name(id);
        this._watchers.delete(sender);
        this._callerUids.delete(sender);
        if (this._clickWatchers.delete(sender))
            this._updateArming();
        this._giveBack(sender);
    }

    // ---- windows --------------------------------------------------------------------------

    // Windows not yet given a size (mapped, their first frame still to come) are not shown yet.
    _windowsFrontToBack() {
        const windows = global.get_window_actors().map(actor => actor.meta_window)
            .filter(w => w && w.get_frame_rect().width > 0 && w.get_frame_rect().height > 0);
        return global.display.sort_windows_by_stacking(windows).reverse();
    }

    _window(number) {
        return global.get_window_actors().map(actor => actor.meta_window)
            .find(w => w && numberOf(w) === number) ?? null;
    }

    WindowsAsync(params, invocation) {
        this._serve(invocation, '(a(utsss(iiii)(iiii)ubbbbbbud))', () => {
            const tracker = Shell.WindowTracker.get_default();
            const workspace = global.workspace_manager.get_active_workspace();
            const focus = global.display.focus_window;
            const list = this._windowsFrontToBack().map(w => {
                const app = tracker.get_window_app(w);
                const onWorkspace = w.is_on_all_workspaces() || w.get_workspace() === workspace;
                const owner = w.get_transient_for();
                return [
                    numberOf(w),
                    Math.max(w.get_pid(), 0),
                    app ? app.get_name() ?? '' : '',
                    app && !app.is_window_backed() ? app.get_id() ?? '' : w.get_wm_class() ?? '',
                    w.get_title() ?? '',
                    globalRectangle(w.get_frame_rect()),
                    globalRectangle(w.get_buffer_rect()),
                    w.get_window_type(),
                    w.is_above(),
                    w.minimized,
                    onWorkspace && w.showing_on_its_workspace(),
                    w.is_fullscreen(),
                    w === focus,
                    w.get_client_type() === Meta.WindowClientType.X11,
                    owner ? numberOf(owner) : 0,
                    (w.get_compositor_private()?.opacity ?? 255) / 255,
                ];
            });
            return [list];
        });
    }

    // Activation as the user's own would do it: the window's workspace shown, the window
    // un-minimised, raised and focused, the overview left.
    ActivateAsync([number], invocation) {
        this._serve(invocation, '(b)', () => {
            const w = this._window(number);
            if (w)
                Main.activateWindow(w, global.get_current_time());
            return [w !== null];
        });
    }

    RaiseAsync([number], invocation) {
        this._serve(invocation, '(b)', () => {
            const w = this._window(number);
            if (w)
                w.raise();
            return [w !== null];
        });
    }

    MinimizeAsync([number], invocation) {
        this._serve(invocation, '(b)', () => {
            const w = this._window(number);
            if (w)
                w.minimize();
            return [w !== null];
        });
    }

    PointerAsync(params, invocation) {
        this._serve(invocation, '(ddu)', () => {
            const [x, y, state] = global.get_pointer();
            return [x, y, state];
        });
    }

    WorkAreasAsync(params, invocation) {
        this._serve(invocation, '(a(iiii))', () => {
            const workspace = global.workspace_manager.get_active_workspace();
            const areas = [];
            for (let i = 0; i < global.display.get_n_monitors(); i++)
                areas.push(rectangle(workspace.get_work_area_for_monitor(i)));
            return [areas];
        });
    }

    // ---- every event, before it is delivered ----------------------------------------------

    // Mutter's own event filter hands events for clients' windows straight to them, so no
    // filter or signal of the stage sees those. What it does first for every event of a device
    // is tell the idle monitor that the user is active, synchronously, while the event is the
    // current one: a one-shot "user active" watch, armed again each time it fires, sees every
    // event before delivery and costs nothing while no event comes.
    _updateArming() {
        const wanted = this._clickWatchers.size > 0 || this._fences.size > 0;
        if (wanted && !this._activeWatch)
            this._arm();
        else if (!wanted)
            this._disarm();
    }

    _arm() {
        const monitor = global.backend.get_core_idle_monitor();
        this._activeWatch = monitor.add_user_active_watch(() => {
            this._activeWatch = 0;
            this._onEvent(Clutter.get_current_event());
            this._updateArming();
        });
    }

    _disarm() {
        if (!this._activeWatch)
            return;
        global.backend.get_core_idle_monitor().remove_watch(this._activeWatch);
        this._activeWatch = 0;
    }

    _onEvent(event) {
        if (!event)
            return;
        const type = event.type();
        if (type === Clutter.EventType.MOTION && this._fences.size > 0) {
            const done = this._fences.get(event.get_time_us());
            if (done) {
                this._fences.delete(event.get_time_us());
                // The events before the fence have been handed on; the fence's own motion is
                // being handled now.
                GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                    done();
                    return GLib.SOURCE_REMOVE;
                });
            }
            return;
        }
        if (type !== Clutter.EventType.BUTTON_PRESS && type !== Clutter.EventType.BUTTON_RELEASE)
            return;
        if (this._clickWatchers.size === 0)
            return;
        const [x, y] = event.get_coords();
        const device = event.get_source_device();
        const name = device ? device.get_device_name() ?? '' : '';
        // Mutter names the devices it makes for programs (remote desktop sessions, the
        // on-screen keyboard) "Virtual … device for seat".
        const synthesized = name.startsWith('Virtual ');
        const values = new GLib.Variant('(ubddub)', [event.get_button(),
            type === Clutter.EventType.BUTTON_PRESS, x, y, event.get_state(), synthesized]);
        for (const sender of this._clickWatchers) {
            Gio.DBus.session.emit_signal(sender, KESTLE_OBJECT_PATH, KESTLE_INTERFACE_NAME,
                'Click', values);
        }
    }

    WatchClicksAsync([on], invocation) {
        this._serve(invocation, null, sender => {
            if (on)
                this._clickWatchers.add(sender);
            else
                this._clickWatchers.delete(sender);
            this._updateArming();
        });
    }

    // Resolves once every input event a program sent before this call has been handed to its
    // receiver. Remote desktop events reach mutter's input thread before this call reached the
    // shell; a motion of nothing sent now through the same thread comes out behind them.
    _afterPendingInput() {
        return new Promise(resolve => {
            if (!this._fencePointer) {
                const seat = Clutter.get_default_backend().get_default_seat();
                this._fencePointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
            }
            // Its time, the present to the microsecond and no other fence's, marks the fence's
            // motion among all others.
            let time = GLib.get_monotonic_time();
            while (this._fences.has(time))
                time++;
            let timeout = 0;
            const done = () => {
                if (timeout)
                    GLib.source_remove(timeout);
                timeout = 0;
                this._fences.delete(time);
                this._updateArming();
                resolve();
            };
            this._fences.set(time, done);
            timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, FENCE_TIMEOUT_MS, () => {
                timeout = 0;
                done();
                return GLib.SOURCE_REMOVE;
            });
            this._updateArming();
            this._fencePointer.notify_relative_motion(time, 0, 0);
        });
    }

    // Answers once every input event sent before the call has been handed to its receiver.
    SettleAsync(params, invocation) {
        this._serve(invocation, null, () => this._afterPendingInput());
    }

    // ---- text -----------------------------------------------------------------------------

    // Resolves once the focused window drew itself again (a client draws after it handled a
    // key that changed it), or after a while.
    _afterFocusDrawn() {
        return new Promise(resolve => {
            const actor = global.display.focus_window?.get_compositor_private();
            if (!actor) {
                resolve();
                return;
            }
            let timeout = 0;
            const id = actor.connect('damaged', () => done());
            const done = () => {
                actor.disconnect(id);
                if (timeout)
                    GLib.source_remove(timeout);
                timeout = 0;
                resolve();
            };
            timeout = GLib.timeout_add(GLib.PRIORITY_DEFAULT, KEYS_HANDLED_TIMEOUT_MS, () => {
                timeout = 0;
                done();
                return GLib.SOURCE_REMOVE;
            });
        });
    }

    // Commits the text to the focused client through the input method, the way the on-screen
    // keyboard sends what its keys lack; false, with nothing sent, when the focused client has
    // no text input switched on (X11 clients, toolkits without the text input protocol).
    // Text reaches the client at once, while keys wait in its event queue until it gets to
    // them: text that follows keys (`afterKeys`) waits until they were delivered and the window
    // drew what they did.
    //
    // Mutter tells the client a piece of text is complete in an idle after the commit; a client
    // told of two pieces at once keeps only the last. So pieces go one at a time, each once the
    // one before was told complete, whoever sends them.
    CommitTextAsync([text, afterKeys], invocation) {
        this._serve(invocation, '(b)', () => {
            const commit = async () => {
                if (!Main.inputMethod.currentFocus)
                    return [false];
                await this._afterPendingInput();
                if (afterKeys)
                    await this._afterFocusDrawn();
                if (!Main.inputMethod.currentFocus)
                    return [false];
                Main.inputMethod.commit(text);
                await new Promise(resolve => GLib.idle_add(GLib.PRIORITY_LOW, () => {
                    resolve();
                    return GLib.SOURCE_REMOVE;
                }));
                return [true];
            };
            const done = this._commits.then(commit);
            this._commits = done.catch(() => {});
            return done;
        });
    }

    // Keeps what the clipboard holds, so that it can be given back after a program pasted
    // through it: the text when it holds text, else its first type. Answers the type kept, or
    // "" when the clipboard was empty.
    BorrowClipboardAsync(params, invocation) {
        this._serve(invocation, '(s)', async sender => {
            const selection = global.display.get_selection();
            const types = selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD);
            const mimetype = TEXT_TYPES.find(t => types.includes(t)) ?? types[0];
            if (!mimetype) {
                this._borrowed.set(sender, null);
                return [''];
            }
            const stream = Gio.MemoryOutputStream.new_resizable();
            await new Promise((resolve, reject) => {
                selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, mimetype, -1,
                    stream, null, (s, result) => {
                        try {
                            s.transfer_finish(result);
                            resolve();
                        } catch (e) {
                            reject(e);
                        }
                    });
            });
            stream.close(null);
            this._borrowed.set(sender, {mimetype, bytes: stream.steal_as_bytes()});
            return [mimetype];
        });
    }

    GiveBackClipboardAsync(params, invocation) {
        this._serve(invocation, '(b)', sender => [this._giveBack(sender)]);
    }

    _giveBack(sender) {
        if (!this._borrowed.has(sender))
            return false;
        const kept = this._borrowed.get(sender);
        this._borrowed.delete(sender);
        if (kept) {
            const source = Meta.SelectionSourceMemory.new(kept.mimetype, kept.bytes);
            global.display.get_selection().set_owner(Meta.SelectionType.SELECTION_CLIPBOARD, source);
        }
        return true;
    }

    // ---- pixels ---------------------------------------------------------------------------

    // Writes a PNG of the stage's area (all of it when the size is not positive), without the
    // pointer, into the file descriptor.
    CaptureAsync([x, y, width, height, index], invocation) {
        this._serve(invocation, null, async () => {
            const fds = invocation.get_message().get_unix_fd_list();
            if (!fds)
                throw new Error('no file descriptor came with the call');
            const stream = new Gio.UnixOutputStream({fd: fds.get(index), close_fd: true});
            const screenshot = new Shell.Screenshot();
            try {
                if (width > 0 && height > 0) {
                    await new Promise((resolve, reject) => {
                        screenshot.screenshot_area(x, y, width, height, stream, (s, result) => {
                            try {
                                s.screenshot_area_finish(result);
                                resolve();
                            } catch (e) {
                                reject(e);
                            }
                        });
                    });
                } else {
                    await new Promise((resolve, reject) => {
                        screenshot.screenshot(false, stream, (s, result) => {
                            try {
                                s.screenshot_finish(result);
                                resolve();
                            } catch (e) {
                                reject(e);
                            }
                        });
                    });
                }
            } finally {
                stream.close(null);
            }
        });
    }
}
