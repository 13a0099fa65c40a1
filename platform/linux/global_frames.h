// Global coordinates on a Wayland desktop: they start at the primary screen's top-left corner,
// y down, while a compositor places its outputs and windows in a layout of its own, whose origin
// may lie elsewhere (mutter's at the corner of the box around all monitors, KWin's and sway's
// wherever the user put the outputs). Every Wayland desktop turns layout rectangles into global
// ones here, and screens into the bottom-left convention of the primary one.
#pragma once

#include "platform/ax.h"

namespace platform::linux_desktop {

// A rectangle of the compositor's layout in global coordinates, `origin` being the layout point
// that is global (0, 0); and a global point in the layout.
CGRect globalFromLayout(const CGRect& layout, const CGPoint& origin);
CGPoint layoutFromGlobal(const CGPoint& global, const CGPoint& origin);

// A global rectangle in the bottom-left convention of screens, measured from the primary
// screen's global frame.
CGRect bottomLeftOf(const CGRect& primary, const CGRect& global);

// Where two rectangles overlap; empty (zero size) where they do not.
CGRect intersection(const CGRect& a, const CGRect& b);

}  // namespace platform::linux_desktop
