// One frame of an area of the screen through mutter's screen cast service and PipeWire: the way
// to the pixels that needs nothing inside the shell. A session records the area, the frame is
// taken from the stream's first buffer and the session ends.
#pragma once

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::gnome_desktop {

// Whether mutter offers the screen cast service.
bool screenCastOffered();

// The pixels of `area` (layout coordinates, whole points) as RGBA, opaque; null with the reason
// in `error` otherwise.
CGImageRef screenCastFrame(const CGRect& area, CaptureErrorInfo* error);

}  // namespace platform::gnome_desktop
