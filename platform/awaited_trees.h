// Applications that show their accessibility tree only once accessibility is on for the session.
//
// Browsers, Electron applications and Qt keep their tree off until an assistive technology is
// announced; the Linux desktop announces one (org.a11y.Status, see docs/linux-accessibility.md)
// when a program first uses the accessibility service, and leaves it so. Firefox then builds its
// tree within a few seconds; Chromium-based programs only when they were started with the flag
// for it while accessibility was on, and Qt 5 reads the setting only at its start when it finds
// the accessibility bus no other way.
#pragma once

#include "platform/ax.h"

namespace platform {

// The application element of `pid` (the backend's), once its tree is there. When this process
// switched accessibility on and the application shows a window, its tree is waited for until it
// shows and has stopped growing (two looks a quarter of a second apart count as many elements):
// once per application, at most 5 seconds in all in one process. A program built on Chromium is
// never waited for (its tree cannot come), but whenever it shows a window and no tree it is named
// on standard error, with what the user can do; so is an application whose tree did not come in
// the wait. Nothing is asked of other applications while accessibility was on already.
AXUIElementRef applicationOnceItsTreeIsThere(pid_t32 pid);

}  // namespace platform
