// Pixels of the KDE desktop through KWin's screenshot service (org.kde.KWin.ScreenShot2): an area
// of KWin's layout, composed as on screen, handed over raw through a pipe. KWin serves only
// programs a desktop entry authorises (scripts/kde_authorize.sh).
#pragma once

#include <optional>

#include "platform/quartz.h"
#include "platform/workspace.h"

namespace platform::kde_desktop {

// Screen Recording: whether KWin lets this program take screenshots (asked without taking one).
bool canCapture() noexcept;

// One image of `target`: the source rectangle (in points relative to the display, y measured
// from its bottom edge) or the whole display, scaled to `width` × `height` when the pixels read
// differ.
CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept;

// The window-list image: what is on screen inside `rect` (global coordinates; the infinite
// rectangle means all outputs), at the main screen's scale with the best-resolution option.
// Images of single windows are not offered: any `window` but 0 gives none.
CGImageRef windowListImage(const CGRect& rect, uint32_t listOptions, uint32_t window,
                           uint32_t imageOptions) noexcept;

}  // namespace platform::kde_desktop
