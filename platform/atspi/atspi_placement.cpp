#include "platform/atspi/atspi_placement.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_session.h"
#include "platform/atspi/atspi_snapshot.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/atspi/atspi_windows.h"

namespace platform::linux_desktop {
namespace {

// How far a frame may differ from what the compositor shows and still count as the same size.
constexpr double kTolerance = 4.0;

// The object's parent: in the snapshot of its application, else as it answers. A page a web
// view shows from a process of its own answers the embedding object of the view's process.
std::optional<ObjectKey> parentOf(const AtspiElement& e) {
  if (const SnapshotItem* item = snapshotItem(e); item && !item->parent.empty())
    return ObjectKey{e.bus, item->parent};
  std::optional<ObjectReference> parent;
  if (getProperty(e, kAccessibleInterface, "Parent", &parent) || !parent || parent->path.empty())
    return std::nullopt;
  return ObjectKey{parent->bus, parent->path};
}

// The application's child that holds `e` (its top-level window); none for the application itself
// and for objects outside any window.
std::optional<ObjectKey> windowOf(const AtspiElement& e) {
  std::vector<ObjectKey> chain;
  std::optional<ObjectKey> found;
  ObjectKey key{e.bus, e.path};
  bool askedApplication = false;
  for (int depth = 0; depth < 256 && key.second != kRootPath; ++depth) {
    if (auto known = session().windowOfObject.find(key); known != session().windowOfObject.end()) {
      found = known->second;
      break;
    }
    AtspiElement node;
    node.bus = key.first;
    node.path = key.second;
    node.timeoutMs = e.timeoutMs;
    auto parent = parentOf(node);
    if (!parent) {
      // A page embedded from another process (WebKit's) names its embedder by the embedder's
      // path and its own bus name: the embedder is in the process of the page's application.
      if (!askedApplication) {
        askedApplication = true;
        if (auto owner = applicationBusOf(e); owner && *owner != key.first) {
          key.first = *owner;
          continue;
        }
      }
      break;
    }
    chain.push_back(key);
    if (parent->second == kRootPath) {
      found = key;
      break;
    }
    key = *parent;
  }
  if (found)
    for (const ObjectKey& each : chain) session().windowOfObject[each] = *found;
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
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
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
  auto windowKey = windowOf(e);
  if (!windowKey) return std::nullopt;
  OffsetAnswer& answer = session().windowOffsets[*windowKey];
  if (answer.at == SessionTime() || !placementFresh(answer.at)) {
    AtspiElement window;
    window.bus = windowKey->first;
    window.path = windowKey->second;
    window.timeoutMs = e.timeoutMs;
    answer = {session().clock.now(), offsetOfWindow(window)};
  }
  return answer.offset;
}

}  // namespace platform::linux_desktop
