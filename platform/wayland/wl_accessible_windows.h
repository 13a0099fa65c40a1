// The Wayland desktop's answers to the accessibility code's window questions, from the
// compositor's windows: which one shows an accessibility window (its process, then its title,
// then its size), its states, focusing and minimising it, and where it lies, since Wayland
// toolkits report their extents relative to their own window.
#pragma once

#include <optional>
#include <vector>

#include "platform/atspi/atspi_window_system.h"
#include "platform/wayland/compositor_window.h"

namespace platform::wayland_desktop {

// Which of the compositor's windows (front to back) shows the accessibility window: among those
// of its process (all, where the compositor names no processes), the ones with its title, then
// the one of its size (a floating window's frame may be larger by its shadows, a tiled one's by
// any amount: it is cut to its tile), else the first with its title. Certain when found by title
// or size; a process's one window taken for want of either is not. Without processes only the
// title tells windows apart.
std::optional<linux_desktop::WindowMatch> matchCompositorWindow(
    const linux_desktop::AccessibleWindow& window, const std::vector<CompositorWindow>& windows);

linux_desktop::WindowSystem waylandWindowSystem();

}  // namespace platform::wayland_desktop
