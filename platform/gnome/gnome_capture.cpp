#include "platform/gnome/gnome_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gnome/mutter_displays.h"
#include "platform/gnome/screencast_frame.h"
#include "platform/gnome/shell_service.h"
#include "platform/linux/image_region.h"

namespace platform::gnome_desktop {
namespace {

using linux_desktop::fit;
using linux_desktop::intersect;
using linux_desktop::pixelSpan;
using Box = linux_desktop::PixelRect;
using linux_desktop::sizeInRange;

CGRect rectOf(const Box& b) {
  return {{static_cast<double>(b.x), static_cast<double>(b.y)},
          {static_cast<double>(b.width), static_cast<double>(b.height)}};
}

Box boxOf(const CGRect& r) {
  return {std::llround(r.origin.x), std::llround(r.origin.y), std::llround(r.size.width),
          std::llround(r.size.height)};
}

// The pixels of an area in layout coordinates.
CGImageRef grab(const Box& layout, CaptureErrorInfo* error) {
  if (serviceAnswers()) return shellCapture(rectOf(layout), error);
  return screenCastFrame(rectOf(layout), error);
}

// The image of `want` (global points) at `scale` pixels per point, composed of each monitor's
// part; what no monitor shows stays opaque black.
CGImageRef compose(const std::vector<const Monitor*>& list, const Box& want, double scale,
                   CaptureErrorInfo* error) {
  const int64_t width = std::max<int64_t>(1, std::llround(static_cast<double>(want.width) * scale));
  const int64_t height =
      std::max<int64_t>(1, std::llround(static_cast<double>(want.height) * scale));
  if (!sizeInRange(width, height)) {
    *error = {"kestle.gnome", 2, "the requested image size is out of range"};
    return nullptr;
  }
  auto image = std::make_shared<CGImage>();
  image->width = width;
  image->height = height;
  image->rgba.resize(static_cast<size_t>(width * height * 4));
  for (size_t i = 3; i < image->rgba.size(); i += 4) image->rgba[i] = 0xFF;
  const CGPoint origin = layoutOrigin();
  for (const Monitor* m : list) {
    Box shown = boxOf(globalFromLayout(m->layout));
    Box part = intersect(want, shown);
    if (part.empty()) continue;
    int64_t x0 = std::llround(static_cast<double>(part.x - want.x) * scale),
            y0 = std::llround(static_cast<double>(part.y - want.y) * scale);
    int64_t x1 = std::min<int64_t>(
        width, std::llround(static_cast<double>(part.x + part.width - want.x) * scale));
    int64_t y1 = std::min<int64_t>(
        height, std::llround(static_cast<double>(part.y + part.height - want.y) * scale));
    if (x1 <= x0 || y1 <= y0) continue;
    Box layout{part.x + std::llround(origin.x), part.y + std::llround(origin.y), part.width,
               part.height};
    CGImageRef pixels = grab(layout, error);
    if (!pixels) return nullptr;
    CGImageRef placed = fit(pixels, x1 - x0, y1 - y0);
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int64_t y = 0; y < y1 - y0; ++y) {
      uint8_t* row =
          image->rgba.data() + static_cast<size_t>(y0 + y) * stride + static_cast<size_t>(x0) * 4;
      std::memcpy(row, placed->rgba.data() + static_cast<size_t>(y * (x1 - x0) * 4),
                  static_cast<size_t>((x1 - x0) * 4));
      for (int64_t x = 0; x < x1 - x0; ++x) row[x * 4 + 3] = 0xFF;
    }
  }
  return image;
}

}  // namespace

bool canCapture() noexcept { return serviceAnswers() || screenCastOffered(); }

CGImageRef captureDisplay(const SCDisplay& target, const std::optional<CGRect>& source,
                          int64_t width, int64_t height, CaptureErrorInfo* error) noexcept {
  if (!mutterAnswers()) {
    *error = noMutterError();
    return nullptr;
  }
  if (!sizeInRange(width, height)) {
    *error = {"kestle.gnome", 2, "the requested image size is out of range"};
    return nullptr;
  }
  const auto& list = monitors();
  auto m = std::find_if(list.begin(), list.end(),
                        [&](const Monitor& each) { return each.id == target.displayID; });
  if (m == list.end()) {
    *error = {"kestle.gnome", 3, "the display is no longer connected"};
    return nullptr;
  }
  Box shown = boxOf(globalFromLayout(m->layout));
  const std::optional<Box> region = sourcePixels(shown, source, target.frame.size.height);
  if (!region) {
    *error = {"kestle.gnome", 4, "the source rectangle is not finite"};
    return nullptr;
  }
  const Box& want = *region;
  // A region may reach across onto other monitors: each shows its own part, as on screen, at the
  // chosen monitor's scale. The chosen monitor comes last, so its pixels win where monitors
  // overlap (mirrored ones).
  std::vector<const Monitor*> shownBy;
  for (const Monitor& each : list)
    if (&each != &*m) shownBy.push_back(&each);
  shownBy.push_back(&*m);
  CGImageRef image = compose(shownBy, want, pixelScale(*m), error);
  return image ? fit(image, width, height) : nullptr;
}

CGImageRef windowListImage(const CGRect& rect, uint32_t, uint32_t window,
                           uint32_t imageOptions) noexcept {
  if (!mutterAnswers() || window != kCGNullWindowID) return nullptr;
  std::vector<const Monitor*> list;
  for (const Monitor& m : monitors()) list.push_back(&m);
  Box want;
  if (CGRectIsInfinite(rect)) {
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const Monitor* m : list) {
      Box b = boxOf(globalFromLayout(m->layout));
      x0 = std::min(x0, b.x);
      y0 = std::min(y0, b.y);
      x1 = std::max(x1, b.x + b.width);
      y1 = std::max(y1, b.y + b.height);
    }
    want = {x0, y0, x1 - x0, y1 - y0};
  } else if (!pixelSpan(rect.origin.x, rect.size.width, &want.x, &want.width) ||
             !pixelSpan(rect.origin.y, rect.size.height, &want.y, &want.height)) {
    return nullptr;
  }
  double scale = 1;
  if (imageOptions & kCGWindowImageBestResolution)
    scale = static_cast<double>(std::max<int64_t>(1, std::llround(pixelScale(*list.front()))));
  CaptureErrorInfo ignored;
  return compose(list, want, scale, &ignored);
}

}  // namespace platform::gnome_desktop
