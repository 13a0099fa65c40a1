// Synthesised keyboard events through XTest.
#pragma once

#include "platform/quartz.h"

namespace platform::linux_desktop {

// Whether keyboard and mouse events can be synthesised (a display with XTest).
bool canSynthesise();

// A key-down carrying text types that text; a key-down without text presses the key of its code
// with the modifier keys of its flags, and the matching key-up releases them. A failure says why
// the text (or the key) may not have arrived.
PostFailure postKeyEvent(const CGEvent& event);

// Confirms the text typed since the last time, gives back the keycodes borrowed for it and lets
// go of the typing lock.
PostFailure settleKeyEvents() noexcept;

}  // namespace platform::linux_desktop
