// Pixels of the GNOME desktop: through the shell extension (the stage drawn into a PNG the shell
// writes into a file of ours), else through mutter's screen cast service and PipeWire.
#pragma once

#include <optional>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::gnome_desktop {

// One image of `target`: the source rectangle (in points relative to the display, y measured
// from its bottom edge) or the whole display, scaled to `width` × `height` when the pixels read
// differ. Parts outside the display are black.
CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept;

// What is on screen inside `rect` (global coordinates; the infinite rectangle means all
// monitors), at the main screen's scale with the best-resolution option. Images of single windows
// are not offered: any `window` but 0 gives none.
CGImageRef windowListImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                           uint32_t imageOptions) noexcept;

// Whether the screen can be captured at all (the extension, or mutter's screen cast service).
bool canCapture() noexcept;

}  // namespace platform::gnome_desktop
