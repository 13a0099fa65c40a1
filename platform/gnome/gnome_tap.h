// The listen-only event tap of the GNOME desktop and the main loop that serves it: the shell
// extension sees every button press and release before mutter delivers it (service.js) and sends
// them to this process while some tap is on; nothing is grabbed or changed, and while every tap
// is off the extension watches nothing.
#pragma once

#include "platform/quartz.h"

namespace platform::gnome_desktop {

// Whether clicks can be watched: the extension answers.
bool canListen() noexcept;

// A tap for the mouse-button events of `mask`; none without the extension. It starts switched on.
CFMachPortRef tapCreate(CGEventMask mask, CGEventTapCallBack callback) noexcept;

// Switches a tap on or off; a tap that is off is never called.
void tapEnable(const CFMachPortRef& tap, bool on) noexcept;

// One poll over the wake-up descriptor and the session bus. Clicks go to the taps that are on;
// the work behind `wakeFd` runs when it becomes readable, after the clicks that came before it.
// Returns when `wake` returns false, or when the shell or the session bus went away.
void runLoop(int wakeFd, bool (*wake)() noexcept) noexcept;

}  // namespace platform::gnome_desktop
