// Giving borrowed keycodes back when the process is ended by a signal or exits on the way.
//
// While a typer holds spare keycodes, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (those not
// ignored) first give them back and then end the process as they would have. A signal handler
// may not call Xlib, so the requests are prepared in advance as bytes of the X protocol and
// written on a connection of their own, opened beforehand and used for nothing else: every spare
// keycode gets an empty row again and the record of borrowed keycodes goes; the handler waits
// for the server's answer to a request sent behind them, so they have taken effect before the
// process (and with it the typing lock) goes. An exit while armed does the same.
#pragma once

#include <signal.h>

#include <vector>

#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// Prepares the rescue for `spares` (rows of `width` keysyms; all empty as the typer found them)
// and the record property `record` on `root`, and installs the handlers. False when the second
// connection cannot be opened.
bool armKeymapRescue(const std::vector<KeyCode>& spares, int width, Window root, Atom record);

// Takes the handlers away again, restoring the dispositions found.
void disarmKeymapRescue();

// Held around a change of borrowed keycodes on the main connection, from its requests up to the
// server's answer (an XSync within). The rescue must not run in between: the server could carry
// out its requests before ours, and ours would then be undone. So on this thread the signals wait
// until the change is done, and a handler running on another thread waits for it; once a
// handler has begun, no further change starts.
class KeymapChange {
 public:
  KeymapChange();
  ~KeymapChange();
  KeymapChange(const KeymapChange&) = delete;
  KeymapChange& operator=(const KeymapChange&) = delete;

 private:
  sigset_t previous_;
};

// The prepared requests: per keycode a ChangeKeyboardMapping to an empty row, then DeleteProperty
// of the record, then GetInputFocus (whose reply says all of it was done). In the byte order of
// this machine, as X connections opened here use.
std::vector<unsigned char> rescueRequests(const std::vector<KeyCode>& spares, int width,
                                          Window root, Atom record);

}  // namespace platform::linux_desktop
