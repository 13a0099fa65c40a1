// Where the toolkit's coordinates of an element lie on the screen. Wayland clients know no
// screen: they report extents relative to their own window (GTK puts the window at 0,0), so the
// window's place comes from the window system (atspi_window_system.h), and the window's frame is
// matched to what the compositor shows of it. X11 toolkits report screen coordinates, except
// GTK 4, which reports its window's own even when screen coordinates are asked: a top-level whose
// frame lies at 0,0 and is no larger than its X window's client area is such a window (GTK 3's
// frame at 0,0, of a window in the screen's corner, counts the window manager's frame in and is
// larger), and its elements get the same translation, by the window's client area (less the
// margins of _GTK_FRAME_EXTENTS, the toolkit's frame in the middle of any margin left).
#pragma once

#include <optional>

#include "platform/ax.h"

namespace platform::linux_desktop {

struct AtspiElement;

// What to add to the toolkit's coordinates of `element` for global ones: (0,0) where they are
// screen coordinates already; none when the element lies in no window or the window system does
// not say where its window is.
std::optional<CGPoint> screenOffsetOf(const AtspiElement& element);

// Whether `element` is a child of its application (a top-level).
bool isApplicationChild(const AtspiElement& element);

// The application's child that holds `element` (its top-level window), as an element; null for
// the application itself and for objects outside any window.
AXUIElementRef topLevelOf(const AtspiElement& element);

}  // namespace platform::linux_desktop
