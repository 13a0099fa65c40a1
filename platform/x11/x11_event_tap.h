// The listen-only event tap of the X11 desktop and the main loop that serves it.
//
// A tap watches every pointer through XInput 2 raw button events selected on the root window:
// nothing is grabbed, so every application still gets its clicks. While no tap is switched on the
// selection is withdrawn, and the server sends nothing.
#pragma once

#include "platform/quartz.h"

namespace platform::linux_desktop {

// A tap for the mouse-button events of `mask` (left and right down and up); none without a display
// that offers XInput 2, or once the display went away. The tap starts switched on.
CFMachPortRef tapCreate(CGEventMask mask, CGEventTapCallBack callback) noexcept;

// Switches a tap on or off; a tap that is off is never called.
void tapEnable(const CFMachPortRef& tap, bool on) noexcept;

// One poll over the wake-up descriptor and, while a tap exists, the X connection. Button events
// go to the taps that are on, each with the pointer's root position and modifiers read when it is
// handled; the work behind `wakeFd` runs when it becomes readable. Events already waiting go
// first. Returns when `wake` returns false, or at once when the display went away.
void runLoop(int wakeFd, bool (*wake)() noexcept) noexcept;

}  // namespace platform::linux_desktop
