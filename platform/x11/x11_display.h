// The X display of the process, opened on first use and kept; none when it cannot be opened.
#pragma once

#include <X11/Xlib.h>

namespace platform::linux_desktop {

Display* display();

// A broken connection to the display ends the process with status 75. After this call it calls
// `gone` instead, and every later call on the display fails without ending anything.
void whenDisplayGone(void (*gone)());

// Whether the X server offers XInput 2.
bool hasXInput2() noexcept;

// Whether the root window's pixels can be read.
bool canReadPixels() noexcept;

}  // namespace platform::linux_desktop
