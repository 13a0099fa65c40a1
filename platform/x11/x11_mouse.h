// Synthesised mouse events through XTest, at global root coordinates.
#pragma once

#include "platform/quartz.h"

namespace platform::linux_desktop {

// Moves the pointer to the event's location, then presses or releases its button as the event
// type says (left or right down and up, moved, left dragged).
void postMouseEvent(const CGEvent& event);

}  // namespace platform::linux_desktop
