#include "platform/atspi/atspi_hit_test.h"

#include <atspi/atspi-constants.h>

#include <cmath>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_placement.h"
#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/quartz.h"

namespace platform::linux_desktop {
namespace {

// How far a top-level's frame may lie from its window's bounds in the window list.
constexpr double kTolerance = 4.0;
// Deeper than any interface nests; a tree that answers each element with another ends here.
constexpr int kDeepest = 256;

struct Point {
  int32_t x = 0, y = 0;
};

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  bool contains(Point p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  bool near(const Box& o) const {
    return std::fabs(x - o.x) <= kTolerance && std::fabs(y - o.y) <= kTolerance &&
           std::fabs(width - o.width) <= kTolerance && std::fabs(height - o.height) <= kTolerance;
  }
};

std::optional<Box> boundsOf(const json::Value& entry) {
  const json::Value* b = entry.find(kCGWindowBounds);
  if (!b) return std::nullopt;
  const json::Value *x = b->find("X"), *y = b->find("Y"), *w = b->find("Width"),
                    *h = b->find("Height");
  if (!x || !y || !w || !h) return std::nullopt;
  return Box{x->asDouble(), y->asDouble(), w->asDouble(), h->asDouble()};
}

std::optional<Box> frameOf(const AXUIElementRef& element) {
  std::optional<AXValue> position, size;
  if (copyAttributeValue(element, kAXPositionAttribute, &position) || !position ||
      copyAttributeValue(element, kAXSizeAttribute, &size) || !size)
    return std::nullopt;
  return Box{position->point.x, position->point.y, size->size.width, size->size.height};
}

bool showing(const AXUIElementRef& element) {
  uint64_t states = 0;
  return statesOf(*asAtspi(element), &states, true) == kAXErrorSuccess &&
         (states & (1ull << ATSPI_STATE_SHOWING));
}

// The application's top-level that shows the window at `window` (when known): the one framed
// as that window, else a showing one that holds the point.
AXUIElementRef topLevelAt(const AXUIElementRef& application, const std::optional<Box>& window,
                          Point p) {
  std::vector<AXUIElementRef> tops;
  if (childrenOf(*asAtspi(application), &tops) != kAXErrorSuccess) return nullptr;
  AXUIElementRef holding;
  for (const AXUIElementRef& top : tops) {
    auto frame = frameOf(top);
    if (!frame) continue;
    if (window && frame->near(*window)) return top;
    if (!holding && frame->contains(p) && showing(top)) holding = top;
  }
  return holding;
}

// The only child of an object when another process shows it: the page of a web view, embedded
// in the view's place. Such a child is found by its index alone (the embedding object lists no
// children) and often answers no hit test of its own.
AXUIElementRef embeddedChild(const AtspiElement& e) {
  std::optional<int32_t> count;
  if (getProperty(e, kAccessibleInterface, "ChildCount", &count) != kAXErrorSuccess) return nullptr;
  ObjectReference child;
  if (count != 1 ||
      callFor(e, kAccessibleInterface, "GetChildAtIndex", {0}, &child) != kAXErrorSuccess)
    return nullptr;
  if (child.path.empty() || child.bus == e.bus) return nullptr;
  return makeElement(child.bus, child.path);
}

// The last showing child whose frame holds the point. Where a toolkit names no element at a point
// its children cover (Firefox, for a second or two after its tree appears, before it can hit-test
// its page), their frames show the way down.
AXUIElementRef childHolding(const AtspiElement& e, Point p) {
  std::vector<AXUIElementRef> children;
  if (childrenOf(e, &children) != kAXErrorSuccess) return nullptr;
  prefetchFrames(children);
  AXUIElementRef found;
  for (const AXUIElementRef& child : children) {
    auto frame = frameOf(child);
    if (frame && frame->contains(p) && showing(child)) found = child;
  }
  return found;
}

// The element the object itself names at the point (Component.GetAccessibleAtPoint, in the
// toolkit's coordinates: `local`), else its embedded child when that holds the point `p` on the
// screen, else, when it named none, its child that holds the point; null when there is nothing
// deeper.
AXUIElementRef deeperAt(const AXUIElementRef& current, Point p, Point local) {
  const AtspiElement& e = *asAtspi(current);
  ObjectReference at;
  const bool answered = callFor(e, kComponentInterface, "GetAccessibleAtPoint",
                                {local.x, local.y, 0u}, &at) == kAXErrorSuccess;
  if (answered && !at.path.empty()) {
    AXUIElementRef next = makeElement(at.bus, at.path);
    if (!elementsEqual(next, current)) return next;
  }
  if (AXUIElementRef child = embeddedChild(e)) {
    auto frame = frameOf(child);
    if (frame && frame->contains(p)) return child;
  }
  return answered && at.path.empty() ? childHolding(e, p) : nullptr;
}

// Wayland clients know no screen: they answer in their own window's coordinates, so the point
// is moved by where the window system shows the window (atspi_placement.h; nothing on X11). An
// element whose window's place is unknown is as deep as the search goes.
AXUIElementRef deepestAt(AXUIElementRef current, Point p) {
  auto offset = screenOffsetOf(*asAtspi(current));
  if (!offset) return current;
  const Point local{static_cast<int32_t>(std::floor(p.x - offset->x)),
                    static_cast<int32_t>(std::floor(p.y - offset->y))};
  for (int depth = 0; depth < kDeepest; ++depth) {
    AXUIElementRef next = deeperAt(current, p, local);
    if (!next) break;
    current = std::move(next);
  }
  return current;
}

// The top-level under a screen point: the front window there, its process's application, the
// top-level showing it. Null with the error when there is none.
AXUIElementRef topLevelOnScreen(Point p, AXError* error) {
  *error = kAXErrorNoValue;
  auto windowList = windowSystem().windowList;
  auto list =
      windowList ? windowList(kCGWindowListOptionOnScreenOnly, kCGNullWindowID) : std::nullopt;
  if (!list) {
    *error = kAXErrorCannotComplete;
    return nullptr;
  }
  for (const json::Value& entry : list->items) {
    auto bounds = boundsOf(entry);
    if (!bounds || !bounds->contains(p)) continue;
    // A window that does not say which process shows it cannot be followed to its elements.
    const json::Value* pid = entry.find(kCGWindowOwnerPID);
    if (!pid || !pid->isInt()) continue;
    AXUIElementRef application = createApplication(static_cast<pid_t32>(pid->integer));
    if (asAtspi(application)->kind != AtspiElement::Kind::Object) return nullptr;
    return topLevelAt(application, bounds, p);
  }
  return nullptr;
}

AXError hitTestScreen(Point p, AXUIElementRef* hit) {
  std::optional<HitTestAnswer>& last = session().lastHitTest;
  if (!last || !hitTestFresh(last->at) || last->x != p.x || last->y != p.y) {
    HitTestAnswer answer{session().clock.now(), p.x, p.y, nullptr, kAXErrorNoValue};
    AXUIElementRef top = topLevelOnScreen(p, &answer.error);
    answer.hit = top ? deepestAt(top, p) : nullptr;
    last = answer;
  }
  if (!last->hit) return last->error;
  *hit = last->hit;
  return kAXErrorSuccess;
}

}  // namespace

AXError copyElementAtPosition(const AXUIElementRef& element, float x, float y,
                              AXUIElementRef* hit) noexcept {
  const AtspiElement* e = asAtspi(element);
  if (!e) return kAXErrorIllegalArgument;
  if (e->kind == AtspiElement::Kind::NoApplication) return kAXErrorCannotComplete;
  // Points the protocols cannot carry (32-bit integers) lie on no screen.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= 2147483520.0f ||
      std::fabs(y) >= 2147483520.0f)
    return kAXErrorIllegalArgument;
  const Point p{static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y))};
  if (e->kind == AtspiElement::Kind::SystemWide) return hitTestScreen(p, hit);
  uint32_t role = 0;
  if (AXError error = roleOf(*e, &role)) return error;
  AXUIElementRef start = element;
  if (role == ATSPI_ROLE_APPLICATION) {
    start = topLevelAt(element, std::nullopt, p);
    if (!start) return kAXErrorNoValue;
  }
  *hit = deepestAt(start, p);
  return kAXErrorSuccess;
}

}  // namespace platform::linux_desktop
