// Element placement: the element under a point ("element-at"), the elements of a window that
// meet a rectangle ("elements-in"), and pressing the named control under a point ("press-at").
#include <cmath>
#include <deque>
#include <limits>

#include "common/text.h"
#include "kestle-mac/JSON.h"
#include "kestle-mac/Place.h"
#include "platform/quartz.h"
#include "platform/workspace.h"

namespace kestle {
namespace {

using platform::AXUIElementRef;

constexpr size_t kValueCharacters = 2000;
constexpr int kAncestorSteps = 40;
constexpr size_t kListedAncestors = 10;
constexpr int64_t kVisitLimit = 4000;
constexpr int kPressCandidates = 7;

const std::string kNothingNamed = "nothing named that here";

// The first `limit` user-perceived characters of `text`.
std::string firstCharacters(const std::string& text, size_t limit) {
  // No text of `limit` bytes or fewer has more characters than that.
  if (text.size() <= limit) return text;
  std::vector<std::string> clusters = text::graphemeClusters(text);
  if (clusters.size() <= limit) return text;
  std::string out;
  for (size_t i = 0; i < limit; ++i) out += clusters[i];
  return out;
}

std::optional<std::string> roleOf(const AXUIElementRef& element) {
  return axText(element, platform::kAXRoleAttribute);
}

// A coordinate as the hit test takes it: a 32-bit float, infinite beyond a float's range.
float asFloat(double v) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    return v > 0 ? kInfinity : -kInfinity;
  return static_cast<float>(v);
}

// The hit test on the system-wide element: the deepest element at the point, or null.
AXUIElementRef elementAt(double x, double y) {
  AXUIElementRef hit;
  if (platform::AXUIElementCopyElementAtPosition(platform::AXUIElementCreateSystemWide(),
                                                 asFloat(x), asFloat(y),
                                                 &hit) != platform::kAXErrorSuccess)
    return nullptr;
  return hit;
}

struct Ancestry {
  std::optional<std::string> url;
  json::Value parents = json::Value::array();
};

// Climbs from the element towards its application: the address of the nearest web area on the
// way and the descriptions of the nearest ancestors, the application itself never among them.
Ancestry ancestorsOf(const AXUIElementRef& element, std::optional<std::string> role) {
  Ancestry out;
  AXUIElementRef current = element;
  for (int step = 0; step < kAncestorSteps; ++step) {
    if (!out.url && role == std::optional<std::string>(platform::kAXWebAreaRole))
      out.url = axText(current, platform::kAXURLAttribute);
    AXUIElementRef parent = axElement(current, platform::kAXParentAttribute);
    if (!parent) break;
    role = roleOf(parent);
    if (role == std::optional<std::string>(platform::kAXApplicationRole)) break;
    if (out.parents.items.size() < kListedAncestors) out.parents.push(elementJSON(parent));
    current = parent;
  }
  return out;
}

void requirePoint(std::optional<double>* x, std::optional<double>* y) {
  *x = argDouble("--x");
  *y = argDouble("--y");
  if (!*x || !*y) emitError("--x and --y are required", 2);
}

}  // namespace

void runElementAt() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  std::optional<double> x, y;
  requirePoint(&x, &y);
  AXUIElementRef element = elementAt(*x, *y);
  if (!element) emit(json::Value::object({{"element", nullptr}}), 0);
  platform::pid_t32 pid = 0;
  if (platform::AXUIElementGetPid(element, &pid) != platform::kAXErrorSuccess) pid = 0;
  setAccessibilitySwitches(platform::AXUIElementCreateApplication(pid));
  // An application that built more of its tree once asked may have a deeper element there now.
  if (AXUIElementRef again = elementAt(*x, *y)) element = again;

  json::Value out = elementJSON(element);
  const std::string role = out.find("role")->text;
  if (auto value = axText(element, platform::kAXValueAttribute);
      value && role != platform::kAXStaticTextRole)
    out.set("value", firstCharacters(*value, kValueCharacters));
  out.set("pid", pid);
  out.set("bundle", bundleOf(pid));
  Ancestry ancestry = ancestorsOf(element, role.empty() ? std::nullopt : std::optional(role));
  if (ancestry.url) out.set("url", *ancestry.url);
  out.set("parents", std::move(ancestry.parents));

  for (const json::Value& entry : windowEntries(kOnScreenOnly)) {
    if (ownerPid(entry) != pid || !onNormalLayer(entry)) continue;
    auto bounds = cgBounds(entry);
    if (!bounds || !rectContainsPoint(*bounds, *x, *y)) continue;
    const json::Value* number = entry.find(platform::kCGWindowNumber);
    const json::Value* title = entry.find(platform::kCGWindowName);
    out.set("window", json::Value::object(
                          {{"id", number && number->isInt() ? number->integer : 0},
                           {"title", title && title->isString() ? title->text : std::string()},
                           {"bounds", rectJSON(*bounds)}}));
    break;
  }
  emit(out, 0);
}

void runElementsIn() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  const uint32_t number = needID();
  auto box = parseDoubles(argValue("--box"));
  if (!box || box->size() != 4) emitError("--box x,y,w,h is required", 2);
  const platform::CGRect area{{(*box)[0], (*box)[1]}, {(*box)[2], (*box)[3]}};
  auto entry = cgWindow(number);
  if (!entry) emitError("window " + std::to_string(number) + " is gone", 3);
  auto pair = axWindow(*entry);
  if (!pair) emitError("window " + std::to_string(number) + " has no accessibility window", 3);
  setAccessibilitySwitches(pair->app);
  // Positions and sizes are read of nearly every element visited, and the labels of those that
  // name themselves nothing: asked for ahead, together.
  platform::AXUIElementPrefetchTree(pair->window,
                                    {platform::kAXPositionAttribute, platform::kAXSizeAttribute,
                                     platform::kAXTitleUIElementAttribute},
                                    kVisitLimit, kVisitLimit);

  json::Value elements = json::Value::array();
  std::deque<AXUIElementRef> queue{pair->window};
  int64_t visits = 0;
  while (!queue.empty() && visits < kVisitLimit) {
    AXUIElementRef element = std::move(queue.front());
    queue.pop_front();
    ++visits;
    const bool isWindow = platform::AXUIElementEqual(element, pair->window);
    auto frame = axFrame(element);
    if (frame && !isWindow && !rectsIntersect(*frame, area)) continue;
    if (frame && !isWindow && frame->size.width > 0 && frame->size.height > 0) {
      const std::string role = axText(element, platform::kAXRoleAttribute).value_or("");
      elements.push(json::Value::object({{"role", role},
                                         {"uia", uiaName(role)},
                                         {"name", axName(element)},
                                         {"frame", rectJSON(*frame)}}));
    }
    for (AXUIElementRef& child : axList(element, platform::kAXChildrenAttribute))
      queue.push_back(std::move(child));
  }
  emit(json::Value::object({{"elements", std::move(elements)}, {"truncated", !queue.empty()}}), 0);
}

void runPressAt() {
  if (!platform::AXIsProcessTrusted()) emitPlaceAccessibilityDenied();
  std::optional<double> x, y;
  requirePoint(&x, &y);
  auto name = argValue("--name");
  if (!name || name->empty()) emitError("--name is required", 2);
  auto pidText = argValue("--pid");
  auto pid = pidText ? parseInt32(*pidText) : std::nullopt;
  if (!pid) emitError("--pid is required", 2);

  setAccessibilitySwitches(platform::AXUIElementCreateApplication(*pid));
  AXUIElementRef hit = elementAt(*x, *y);
  if (!hit) emitError(kNothingNamed, 3);
  platform::pid_t32 found = 0;
  if (platform::AXUIElementGetPid(hit, &found) != platform::kAXErrorSuccess) found = 0;
  if (found != *pid) emitError("not that app", 3, json::Value::object({{"pid", found}}));

  // Up from the hit element: a pressable element carrying the name, or a pressable element
  // without any name above an element that carries it (a label inside an untitled button).
  AXUIElementRef target;
  bool passedName = false;
  AXUIElementRef current = hit;
  for (int examined = 0; current && examined < kPressCandidates; ++examined) {
    const bool pressable = axPressable(current);
    const bool carries = named(current, *name);
    if (pressable && (carries || (passedName && nameless(current)))) {
      target = current;
      break;
    }
    passedName = passedName || carries;
    current = axElement(current, platform::kAXParentAttribute);
  }
  if (!target) emitError(kNothingNamed, 3);

  // Described before the press: a press often closes the window that holds the control.
  json::Value out =
      json::Value::object({{"ok", true},
                           {"role", axText(target, platform::kAXRoleAttribute).value_or("")},
                           {"name", axName(target)}});
  if (auto frame = axFrame(target)) out.set("frame", rectJSON(*frame));
  const platform::AXError error =
      platform::AXUIElementPerformAction(target, platform::kAXPressAction);
  if (error != platform::kAXErrorSuccess)
    emitError("press failed (AX error " + std::to_string(static_cast<int32_t>(error)) + ")", 3);
  emit(out, 0);
}

}  // namespace kestle
