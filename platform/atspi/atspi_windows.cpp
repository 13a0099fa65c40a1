#include "platform/atspi/atspi_windows.h"

#include <atspi/atspi-constants.h>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_placement.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/atspi_session.h"

namespace platform::linux_desktop {
namespace {

AXError windowRole(const AtspiElement& e) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  return actsAsWindow(e, role) ? kAXErrorSuccess : kAXErrorAttributeUnsupported;
}

bool isActive(NativeWindow w) {
  auto ask = windowSystem().isActive;
  return ask && ask(w).value_or(false);
}

// The application's window that is active: by the window system, else by its own state.
AXError activeWindowOf(const AtspiElement& app, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(app, &role)) return error;
  if (role != ATSPI_ROLE_APPLICATION) return kAXErrorAttributeUnsupported;
  std::vector<AXUIElementRef> children;
  if (AXError error = childrenOf(app, &children)) return error;
  for (const AXUIElementRef& child : children) {
    NativeWindow w = 0;
    if (nativeWindowOf(*asAtspi(child), &w) == kAXErrorSuccess && isActive(w)) {
      *out = AXValue::ofElement(child);
      return kAXErrorSuccess;
    }
  }
  for (const AXUIElementRef& child : children) {
    uint64_t states = 0;
    const AtspiElement* window = asAtspi(child);
    uint32_t childRole = 0;
    if (roleOf(*window, &childRole) || !isTopLevelRole(childRole)) continue;
    if (statesOf(*window, &states) == kAXErrorSuccess && (states & (1ull << ATSPI_STATE_ACTIVE))) {
      *out = AXValue::ofElement(child);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorNoValue;
}

}  // namespace

AXError matchNativeWindow(const AtspiElement& e, WindowMatch* match) {
  const ObjectKey key{e.bus, e.path};
  if (auto known = session().windowMatches.find(key);
      known != session().windowMatches.end() && topLevelFresh(known->second.at)) {
    *match = known->second.match;
    return kAXErrorSuccess;
  }
  if (AXError error = windowRole(e)) return error;
  auto find = windowSystem().windowOf;
  if (!find) return kAXErrorCannotComplete;
  AccessibleWindow window;
  if (AXError error = getPid(makeElement(e.bus, e.path), &window.pid)) return error;
  CGRect frame;
  if (toolkitExtentsOf(e, &frame) == kAXErrorSuccess) window.frame = frame;
  std::optional<AXValue> title;
  if (copyAttributeValue(makeElement(e.bus, e.path), kAXTitleAttribute, &title) ==
          kAXErrorSuccess &&
      title)
    window.title = title->text;
  auto found = find(window);
  if (!found) return kAXErrorCannotComplete;
  *match = *found;
  session().windowMatches[key] = {session().clock.now(), *found};
  return kAXErrorSuccess;
}

bool isTopLevelRole(uint32_t role) {
  return isWindowRole(role) || role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_PANEL;
}

bool actsAsWindow(const AtspiElement& e, uint32_t role) {
  if (isWindowRole(role)) return true;
  return isTopLevelRole(role) && isApplicationChild(e);
}

AXError nativeWindowOf(const AtspiElement& e, NativeWindow* out) {
  WindowMatch match;
  if (AXError error = matchNativeWindow(e, &match)) return error;
  *out = match.window;
  return kAXErrorSuccess;
}

bool isWindowAttribute(const std::string& a) {
  return a == kAXMainAttribute || a == kAXMinimizedAttribute || a == kAXFullScreenAttribute ||
         a == kAXFocusedWindowAttribute || a == kAXMainWindowAttribute;
}

AXError readWindowAttribute(const AtspiElement& e, const std::string& attribute,
                            std::optional<AXValue>* out) {
  if (attribute == kAXFocusedWindowAttribute || attribute == kAXMainWindowAttribute)
    return activeWindowOf(e, out);
  NativeWindow w = 0;
  if (AXError error = nativeWindowOf(e, &w)) return error;
  const WindowSystem& system = windowSystem();
  auto ask = attribute == kAXMainAttribute        ? system.isActive
             : attribute == kAXMinimizedAttribute ? system.isMinimized
                                                  : system.isFullScreen;
  std::optional<bool> state = ask ? ask(w) : std::nullopt;
  if (!state) return kAXErrorNoValue;
  *out = AXValue::ofBoolean(*state);
  return kAXErrorSuccess;
}

AXError writeWindowAttribute(const AtspiElement& e, const std::string& attribute,
                             const AXValue& value) {
  if (attribute != kAXMainAttribute && attribute != kAXMinimizedAttribute)
    return kAXErrorAttributeUnsupported;
  if (value.kind != AXValue::Kind::Boolean) return kAXErrorIllegalArgument;
  NativeWindow w = 0;
  if (AXError error = nativeWindowOf(e, &w)) return error;
  const WindowSystem& system = windowSystem();
  if (attribute == kAXMinimizedAttribute && value.boolean)
    return system.minimize && system.minimize(w) ? kAXErrorSuccess : kAXErrorCannotComplete;
  // Making a window main, or taking it out of the dock, activates it.
  if (!value.boolean && attribute == kAXMainAttribute) return kAXErrorSuccess;
  return system.activate && system.activate(w) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError raiseWindow(const AtspiElement& e) {
  NativeWindow w = 0;
  if (AXError error = nativeWindowOf(e, &w))
    return error == kAXErrorAttributeUnsupported ? kAXErrorActionUnsupported : error;
  const WindowSystem& system = windowSystem();
  return system.raise && system.raise(w) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

}  // namespace platform::linux_desktop
