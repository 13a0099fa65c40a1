// The GNOME desktop's answers to the accessibility code's window questions, from the shell
// extension's view of mutter's windows: which one shows an accessibility window (its process,
// then its title, then its size), its states, activating, minimising and raising it, which window
// a dialog belongs to, and where it lies: Wayland toolkits report their extents relative to their
// window's whole surface (its shadows included), so an element's place is the surface's origin
// plus its extents.
#pragma once

#include "platform/atspi/atspi_window_system.h"

namespace platform::gnome_desktop {

linux_desktop::WindowSystem gnomeWindowSystem();

}  // namespace platform::gnome_desktop
