// Synthesised mouse events through zwlr_virtual_pointer_v1: absolute motion over the whole output
// layout, and the left and right buttons.
#pragma once

#include "platform/quartz.h"

namespace platform::wayland_desktop {

// Moves the pointer to the event's global location (held at the layout's edge) and presses or
// releases its button; returns once the compositor has handled it.
void postMouseEvent(const CGEvent& event);

}  // namespace platform::wayland_desktop
