// The pixel arithmetic every desktop's capture shares: rectangles of whole pixels, image sizes in
// range, whole pixels of a rectangle given in points, and resizing by nearest pixel.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/quartz.h"

namespace platform::linux_desktop {

// A rectangle of whole pixels (or whole points).
struct PixelRect {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// What two rectangles share; empty (zero-sized) when they do not meet.
PixelRect intersect(const PixelRect& a, const PixelRect& b);

// Images up to 32768 pixels a side and 2^28 pixels (1 GiB of RGBA) in all.
bool sizeInRange(int64_t width, int64_t height);

// Whole pixels covering [start, start + length): edges rounded to the nearest pixel, at least one
// pixel wide. Coordinates far off any screen are held where they cannot overflow. False when not
// finite.
bool pixelSpan(double start, double length, int64_t* origin, int64_t* extent);

// The pixels of a display's `source` rectangle, given in points from the display's bottom edge
// (`displayHeight` points high), on the display whose pixels lie at `shown`; the whole of `shown`
// without a source. Nothing when the rectangle is not finite.
std::optional<PixelRect> sourcePixels(const PixelRect& shown, const std::optional<CGRect>& source,
                                      double displayHeight);

// `image` resized to `width` × `height` by taking the nearest pixel: exact for whole multiples.
CGImageRef fit(CGImageRef image, int64_t width, int64_t height);

}  // namespace platform::linux_desktop
