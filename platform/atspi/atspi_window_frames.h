// Top-level windows as the window list sees them. Toolkits differ in what they give as a
// top-level's extents: GTK 3 on X11 counts the window manager's frame (title bar and borders) in,
// others give the client area alone, and Wayland clients give their window's size with the
// shadows they draw around it, at (0,0). A top-level whose window the window system finds answers
// that window's content as its position and size (atspi_window_system.h: the X client area, the
// compositor's window without decorations): the rectangle the window list gives as the window's
// bounds, so a window and its entry in the list can be matched.
#pragma once

#include <optional>

#include "platform/atspi/atspi_window_system.h"

namespace platform::linux_desktop {

struct AtspiElement;

// The window system's window that shows a window-role element, found by its extents or its
// title (not by being its process's only window). None for other roles and windows not found.
std::optional<NativeWindow> topLevelWindow(const AtspiElement& element);

// Where that window's content lies in global coordinates.
std::optional<CGRect> topLevelFrame(const AtspiElement& element);

}  // namespace platform::linux_desktop
