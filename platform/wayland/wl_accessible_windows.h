// The Wayland desktop's answers to the accessibility code's window questions, from the
// compositor's windows: which one shows an accessibility window (its process, then its title,
// then its size), its states, focusing and minimising it, and where it lies, since Wayland
// toolkits report their extents relative to their own window.
#pragma once

#include "platform/atspi/atspi_window_system.h"

namespace platform::wayland_desktop {

linux_desktop::WindowSystem waylandWindowSystem();

}  // namespace platform::wayland_desktop
