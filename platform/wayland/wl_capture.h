// Pixels of the Wayland desktop through zwlr_screencopy_manager_v1: each output's part of the
// requested region is copied into shared memory at the output's own pixel size, and the parts are
// composed into one image.
#pragma once

#include <optional>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::wayland_desktop {

// One image of `target`: the source rectangle (in points relative to the display, y measured
// from its bottom edge) or the whole display, scaled to `width` × `height` when the pixels read
// differ. Parts outside the display are black.
CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept;

// The window-list image: what is on screen inside `rect` (global coordinates; the infinite
// rectangle means all outputs), at the main screen's scale with the best-resolution option.
// Images of single windows are not offered: any `window` but 0 gives none.
CGImageRef windowListImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                           uint32_t imageOptions) noexcept;

}  // namespace platform::wayland_desktop
