#include "platform/linux/global_frames.h"

#include <algorithm>

namespace platform::linux_desktop {

CGRect globalFromLayout(const CGRect& layout, const CGPoint& origin) {
  return {{layout.origin.x - origin.x, layout.origin.y - origin.y}, layout.size};
}

CGPoint layoutFromGlobal(const CGPoint& global, const CGPoint& origin) {
  return {global.x + origin.x, global.y + origin.y};
}

CGRect bottomLeftOf(const CGRect& primary, const CGRect& global) {
  return {{global.origin.x, primary.size.height - (global.origin.y + global.size.height)},
          global.size};
}

CGRect intersection(const CGRect& a, const CGRect& b) {
  double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{x0, y0}, {std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)}};
}

}  // namespace platform::linux_desktop
