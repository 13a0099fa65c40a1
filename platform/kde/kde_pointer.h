// Synthesised mouse events on KDE through KWin's fake input: absolute motion in global
// coordinates over KWin's layout, and the left and right buttons.
#pragma once

#include "platform/quartz.h"

namespace platform::kde_desktop {

// Moves the pointer to the event's global location and presses or releases its button; returns
// once KWin has handled it. A failure says why it may not have happened.
PostFailure postMouseEvent(const CGEvent& event);

}  // namespace platform::kde_desktop
