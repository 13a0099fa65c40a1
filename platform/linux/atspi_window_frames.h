// Top-level windows as the window list sees them. Toolkits differ in what they give as a
// top-level's extents: GTK 3 counts the window manager's frame (title bar and borders) in, others
// give the client area alone. A top-level whose X window is found answers that window's client
// area as its position and size: the rectangle the window list gives as the window's bounds, so
// a window and its entry in the list can be matched.
#pragma once

#include <optional>

#include "platform/linux/atspi_session.h"
#include "platform/linux/x11_types.h"

namespace platform::linux_desktop {

struct AtspiElement;

using ClientArea = ScreenArea;

// The client area of the X window that shows a window-role element: among the windows of its
// process, the one whose client area, or whose frame, lies within 4 points of the toolkit's
// extents, else the one with its title. None for other roles and windows not found.
std::optional<ClientArea> topLevelClientArea(const AtspiElement& element);

// The X window found the same way.
std::optional<Window> topLevelXWindow(const AtspiElement& element);

}  // namespace platform::linux_desktop
