#include "platform/linux/image_region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::linux_desktop {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int64_t x1 = std::min(a.x + a.width, b.x + b.width);
  int64_t y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max<int64_t>(0, x1 - x0), std::max<int64_t>(0, y1 - y0)};
}

bool sizeInRange(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= 32768 && height <= 32768 &&
         width * height <= (int64_t{1} << 28);
}

bool pixelSpan(double start, double length, int64_t* origin, int64_t* extent) {
  if (!std::isfinite(start) || !std::isfinite(length)) return false;
  double lo = std::clamp(start, -1e9, 1e9), hi = std::clamp(start + length, -1e9, 1e9);
  *origin = std::llround(lo);
  *extent = std::max<int64_t>(1, std::llround(hi) - *origin);
  return true;
}

CGImageRef fit(CGImageRef image, int64_t width, int64_t height) {
  if (image->width == width && image->height == height) return image;
  auto out = std::make_shared<CGImage>();
  out->width = width;
  out->height = height;
  out->rgba.resize(static_cast<size_t>(width * height * 4));
  std::vector<int64_t> column(static_cast<size_t>(width));
  for (int64_t x = 0; x < width; ++x) column[static_cast<size_t>(x)] = x * image->width / width;
  const uint8_t* src = image->rgba.data();
  uint8_t* dst = out->rgba.data();
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* srcRow =
        src + static_cast<size_t>(y * image->height / height * image->width * 4);
    for (int64_t x = 0; x < width; ++x, dst += 4)
      std::memcpy(dst, srcRow + column[static_cast<size_t>(x)] * 4, 4);
  }
  return out;
}

std::optional<PixelRect> sourcePixels(const PixelRect& shown, const std::optional<CGRect>& source,
                                      double displayHeight) {
  if (!source) return shown;
  PixelRect want;
  // Back from the bottom-edge measure to rows counted from the display's top.
  const double top = displayHeight - (source->origin.y + source->size.height);
  if (!pixelSpan(static_cast<double>(shown.x) + source->origin.x, source->size.width, &want.x,
                 &want.width) ||
      !pixelSpan(static_cast<double>(shown.y) + top, source->size.height, &want.y, &want.height))
    return std::nullopt;
  return want;
}

}  // namespace platform::linux_desktop
