#include "platform/linux/atspi_placement.h"

#include <chrono>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_snapshot.h"
#include "platform/linux/atspi_window_system.h"
#include "platform/linux/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

// Windows move: a window's offset answers the reads of one search or traversal, then is asked
// again.
constexpr std::chrono::milliseconds kOffsetLifetime{250};
// How far a frame may differ from what the compositor shows and still count as the same size.
constexpr double kTolerance = 4.0;

using ObjectKey = std::pair<std::string, std::string>;  // bus name, object path

// The window of each object asked so far: an object stays in its window.
std::map<ObjectKey, std::string>& windowPaths() {
  static std::map<ObjectKey, std::string> paths;
  return paths;
}

struct Offset {
  std::chrono::steady_clock::time_point at;
  std::optional<CGPoint> offset;
};
std::map<ObjectKey, Offset>& windowOffsets() {
  static std::map<ObjectKey, Offset> offsets;
  return offsets;
}

std::optional<std::string> parentPath(const AtspiElement& e) {
  if (const SnapshotItem* item = snapshotItem(e); item && !item->parent.empty())
    return item->parent;
  GVariant* v = nullptr;
  if (getProperty(e, kAccessibleInterface, "Parent", &v)) return std::nullopt;
  std::optional<std::string> path;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
    const gchar* bus = nullptr;
    const gchar* p = nullptr;
    g_variant_get(v, "(&s&o)", &bus, &p);
    if (p && g_strcmp0(p, kNullPath) != 0) path = p;
  }
  g_variant_unref(v);
  return path;
}

// The path of the application's child that holds `e` (its top-level window); none for the
// application itself and for objects outside any window.
std::optional<std::string> windowPathOf(const AtspiElement& e) {
  std::vector<std::string> chain;
  std::optional<std::string> found;
  std::string path = e.path;
  for (int depth = 0; depth < 256 && path != kRootPath; ++depth) {
    if (auto known = windowPaths().find({e.bus, path}); known != windowPaths().end()) {
      found = known->second;
      break;
    }
    AtspiElement node;
    node.bus = e.bus;
    node.path = path;
    auto parent = parentPath(node);
    if (!parent) break;
    chain.push_back(path);
    if (*parent == kRootPath) {
      found = path;
      break;
    }
    path = *parent;
  }
  if (found)
    for (const std::string& each : chain) windowPaths()[{e.bus, each}] = *found;
  return found;
}

bool sameSize(const CGSize& a, const CGSize& b) {
  return std::fabs(a.width - b.width) <= kTolerance && std::fabs(a.height - b.height) <= kTolerance;
}

// Where the compositor's content of `window` starts in the toolkit's coordinates. A window that
// draws its own shadows reports a frame larger than what the compositor counts as the window: its
// content is then what its children cover, or failing that the middle of the frame.
CGPoint contentStart(const AtspiElement& window, const CGRect& frame, const CGSize& content,
                     bool tiled) {
  if (tiled || sameSize(frame.size, content) ||
      (frame.size.width <= content.width && frame.size.height <= content.height))
    return frame.origin;
  std::vector<AXUIElementRef> children;
  if (childrenOf(window, &children) == kAXErrorSuccess) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const AXUIElementRef& child : children) {
      CGRect r;
      if (toolkitExtentsOf(*asAtspi(child), &r) || r.size.width <= 0 || r.size.height <= 0)
        continue;
      x0 = std::fmin(x0, r.origin.x);
      y0 = std::fmin(y0, r.origin.y);
      x1 = std::fmax(x1, r.origin.x + r.size.width);
      y1 = std::fmax(y1, r.origin.y + r.size.height);
    }
    if (x1 > x0 && sameSize({x1 - x0, y1 - y0}, content)) return {x0, y0};
  }
  return {frame.origin.x + (frame.size.width - content.width) / 2,
          frame.origin.y + (frame.size.height - content.height) / 2};
}

// Only a window found by its frame or title says where its elements are: a process's one window
// taken for want of a better match could be another top-level's (a popup menu's) place.
std::optional<CGPoint> offsetOfWindow(const AtspiElement& window) {
  WindowMatch match;
  if (matchNativeWindow(window, &match) || !match.certain) return std::nullopt;
  WindowPlacement placement = windowSystem().placementOf(match.window);
  if (placement.screenCoordinates) return CGPoint{0, 0};
  if (!placement.content) return std::nullopt;
  CGRect frame;
  if (toolkitExtentsOf(window, &frame)) return std::nullopt;
  const CGRect& content = *placement.content;
  CGPoint start = contentStart(window, frame, content.size, placement.tiled);
  return CGPoint{content.origin.x - start.x, content.origin.y - start.y};
}

}  // namespace

std::optional<CGPoint> screenOffsetOf(const AtspiElement& e) {
  if (!windowSystem().placementOf) return CGPoint{0, 0};
  auto windowPath = windowPathOf(e);
  if (!windowPath) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  Offset& cached = windowOffsets()[{e.bus, *windowPath}];
  if (cached.at.time_since_epoch().count() == 0 || now - cached.at > kOffsetLifetime) {
    AtspiElement window;
    window.bus = e.bus;
    window.path = *windowPath;
    window.timeoutMs = e.timeoutMs;
    cached.offset = offsetOfWindow(window);
    cached.at = now;
  }
  return cached.offset;
}

}  // namespace platform::linux_desktop
