// Pixels of the X display: a display or a rectangle of the root window, read through shared
// memory (XShm) or, where that cannot be used, through a plain image request.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::linux_desktop {

// One image of `target`: the source rectangle (in points relative to the display, y measured
// from its bottom edge) or the whole display, scaled to `width` × `height` when the pixels read
// differ. Parts outside the display are black.
CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept;

// The window-list image: what is on screen inside `rect` (global coordinates; the infinite
// rectangle means all displays), at the backing scale with the best-resolution option. Images of
// single windows are not offered: any `window` but 0 gives none.
CGImageRef windowListImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                           uint32_t imageOptions) noexcept;

}  // namespace platform::linux_desktop
