// What the Wayland desktops (wlroots compositors, GNOME) share about the compositor's windows as
// the accessibility code sees them: which compositor window shows an accessibility window, and
// which of the file manager's windows a compositor window is. Wayland gives a client's windows no
// names another client can read (X11's window ids, _GTK_WINDOW_OBJECT_PATH), so both are told
// from what the compositor and the toolkit each say: process, title, size.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/atspi_window_system.h"
#include "platform/linux/compositor_window.h"
#include "platform/linux/folder_script.h"

namespace platform::linux_desktop {

// Which of the compositor's windows (front to back) shows the accessibility window: among those
// of its process (all, where the compositor names no processes), the ones with its title, then
// the one of its size (the client's whole surface where the compositor gives it; else a floating
// window's frame may be larger by its shadows, a tiled one's by any amount: it is cut to its
// tile), else the first with its title. Certain when found by title or size; a process's one
// window taken for want of either is not. Without processes only the title tells windows apart.
std::optional<WindowMatch> matchCompositorWindow(const AccessibleWindow& window,
                                                 const std::vector<CompositorWindow>& windows);

// Which of the file manager's windows the compositor window `number` is: it must belong to the
// file manager's process, and then it is the file manager's one window when it shows one window
// alone (or one titled window beside untitled ones, which show no location), else the one whose
// location's display name (as the file manager's record names it) is the window's title (Nautilus
// titles a window with its folder's name). Windows it cannot tell apart that way (and windows
// showing what is no local folder, whose names are the file manager's own) answer as none of the
// file manager's.
std::optional<std::string> folderWindowOf(unsigned long number, const FileManager& manager,
                                          const std::vector<CompositorWindow>& windows);

}  // namespace platform::linux_desktop
