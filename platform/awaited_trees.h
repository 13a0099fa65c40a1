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
// switched accessibility on and the application shows a window but no tree (no window of its
// own on the accessibility bus, or only empty ones), it is waited for: once per application, at
// most 5 seconds in all in one process, and never for a program built on Chromium, whose tree
// cannot come. Such an application that shows a window and still no tree is named once on
// standard error, with what the user can do; so is a program built on Chromium without a tree
// whenever it is first asked about. Nothing else is asked of applications: when accessibility was
// on already, only those built on Chromium are looked at.
AXUIElementRef applicationOnceItsTreeIsThere(pid_t32 pid);

}  // namespace platform
