// Synthesised keyboard events through XTest.
#pragma once

#include "platform/quartz.h"

namespace platform::linux_desktop {

// Whether keyboard and mouse events can be synthesised (a display with XTest).
bool canSynthesise();

// A key-down carrying text types that text; a key-down without text presses the key of its code
// with the modifier keys of its flags, and the matching key-up releases them.
void postKeyEvent(const CGEvent& event);

}  // namespace platform::linux_desktop
