// The X11 desktop's answers to the accessibility code's window questions: the X window showing an
// accessibility window, its EWMH states, activation, iconifying and raising, and the bus address
// on the root window. X11 toolkits report screen coordinates, so no placement is needed.
#pragma once

#include "platform/atspi/atspi_window_system.h"

namespace platform::linux_desktop {

WindowSystem x11WindowSystem();

}  // namespace platform::linux_desktop
