// Bringing an application, or one of its windows, to the front.
#pragma once

#include "platform/workspace.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// Asks the window manager to activate `w` (the _NET_ACTIVE_WINDOW client message, as a pager
// does, so focus-stealing prevention lets it through); without a window manager raises it and
// gives it the input focus. True when the request went out.
bool activateWindow(Display* d, Window w);

// Activates the frontmost window of the process; false when it has no window or there is no
// display.
bool activateApplication(pid_t32 pid, unsigned options) noexcept;

}  // namespace platform::linux_desktop
