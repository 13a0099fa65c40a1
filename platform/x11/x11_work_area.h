// The visible part of each monitor: the monitor less the strips that panels and docks reserve
// along its edges.
//
// Every client window may reserve strips along the edges of the root window
// (_NET_WM_STRUT_PARTIAL, else _NET_WM_STRUT). A strip takes from a monitor it overlaps when it
// ends inside that monitor: a top strip of 30 rows over the whole width takes 30 rows from every
// monitor whose top edge is the root's, and nothing from a monitor below it; a panel on top of
// the lower of two stacked monitors reserves its rows down from the root's top, which ends
// inside the lower one only. With a single monitor, the window manager's own work area
// (_NET_WORKAREA, which may hold margins of its own) bounds the result as well.
#pragma once

#include <vector>

#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// One rectangle per monitor, in root pixels, in the order of `monitors`.
std::vector<Monitor> visibleAreas(Display* d, const std::vector<Monitor>& monitors);

}  // namespace platform::linux_desktop
