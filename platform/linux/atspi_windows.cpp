#include "platform/linux/atspi_windows.h"

#include <atspi/atspi-constants.h>

#include <cmath>

#include "platform/linux/atspi_apps.h"
#include "platform/linux/atspi_element.h"
#include "platform/linux/atspi_read.h"
#include "platform/linux/atspi_roles.h"
#include "platform/linux/x11_activation.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_props.h"
#include "platform/linux/x11_windows.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform::linux_desktop {
namespace {

// How far an accessibility window's frame may lie from its X window's client area.
constexpr double kTolerance = 4.0;

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

std::optional<Frame> accessibleFrame(const AtspiElement& e) {
  AXUIElementRef ref = makeElement(e.bus, e.path);
  std::optional<AXValue> position, size;
  if (copyAttributeValue(ref, kAXPositionAttribute, &position) || !position ||
      copyAttributeValue(ref, kAXSizeAttribute, &size) || !size)
    return std::nullopt;
  return Frame{position->point.x, position->point.y, size->size.width, size->size.height};
}

std::optional<Frame> clientArea(Display* d, Window w) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return Frame{double(x), double(y), double(attributes.width), double(attributes.height)};
}

bool close(const Frame& a, const Frame& b) {
  return std::fabs(a.x - b.x) <= kTolerance && std::fabs(a.y - b.y) <= kTolerance &&
         std::fabs(a.width - b.width) <= kTolerance && std::fabs(a.height - b.height) <= kTolerance;
}

AXError windowRole(const AtspiElement& e) {
  uint32_t role = 0;
  if (AXError error = roleOf(e, &role)) return error;
  return isWindowRole(role) ? kAXErrorSuccess : kAXErrorAttributeUnsupported;
}

// The X window of an accessibility window: among the windows of its process, the one whose
// client area matches its frame, else the one with its title, else the only one.
AXError xWindowOf(const AtspiElement& e, Display** display_, Window* out) {
  if (AXError error = windowRole(e)) return error;
  Display* d = display();
  if (!d) return kAXErrorCannotComplete;
  pid_t32 pid = 0;
  if (AXError error = getPid(makeElement(e.bus, e.path), &pid)) return error;
  std::vector<Window> windows;
  for (Window w : clientWindowsFrontToBack(d))
    if (windowPid(d, w) == pid) windows.push_back(w);
  if (windows.empty()) return kAXErrorCannotComplete;
  *display_ = d;
  if (auto frame = accessibleFrame(e))
    for (Window w : windows)
      if (auto area = clientArea(d, w); area && close(*frame, *area)) {
        *out = w;
        return kAXErrorSuccess;
      }
  g_autoptr(GVariant) name = nullptr;
  if (getProperty(e, kAccessibleInterface, "Name", &name) == kAXErrorSuccess) {
    std::string title = g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)
                            ? g_variant_get_string(name, nullptr)
                            : "";
    for (Window w : windows)
      if (!title.empty() && windowTitle(d, w) == title) {
        *out = w;
        return kAXErrorSuccess;
      }
  }
  if (windows.size() == 1) {
    *out = windows.front();
    return kAXErrorSuccess;
  }
  return kAXErrorCannotComplete;
}

bool isActive(Display* d, Window w) {
  return longProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW") == w;
}

// The application's window that is active: by the X desktop, else by its own state.
AXError activeWindowOf(const AtspiElement& app, std::optional<AXValue>* out) {
  uint32_t role = 0;
  if (AXError error = roleOf(app, &role)) return error;
  if (role != ATSPI_ROLE_APPLICATION) return kAXErrorAttributeUnsupported;
  std::vector<AXUIElementRef> children;
  if (AXError error = childrenOf(app, &children)) return error;
  for (const AXUIElementRef& child : children) {
    const AtspiElement* window = asAtspi(child);
    Display* d = nullptr;
    Window w = 0;
    if (xWindowOf(*window, &d, &w) == kAXErrorSuccess && isActive(d, w)) {
      *out = AXValue::ofElement(child);
      return kAXErrorSuccess;
    }
  }
  for (const AXUIElementRef& child : children) {
    uint64_t states = 0;
    const AtspiElement* window = asAtspi(child);
    uint32_t childRole = 0;
    if (roleOf(*window, &childRole) || !isWindowRole(childRole)) continue;
    if (statesOf(*window, &states) == kAXErrorSuccess && (states & (1ull << ATSPI_STATE_ACTIVE))) {
      *out = AXValue::ofElement(child);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorNoValue;
}

}  // namespace

bool isWindowAttribute(const std::string& a) {
  return a == kAXMainAttribute || a == kAXMinimizedAttribute || a == kAXFullScreenAttribute ||
         a == kAXFocusedWindowAttribute || a == kAXMainWindowAttribute;
}

AXError readWindowAttribute(const AtspiElement& e, const std::string& attribute,
                            std::optional<AXValue>* out) {
  if (attribute == kAXFocusedWindowAttribute || attribute == kAXMainWindowAttribute)
    return activeWindowOf(e, out);
  Display* d = nullptr;
  Window w = 0;
  if (AXError error = xWindowOf(e, &d, &w)) return error;
  if (attribute == kAXMainAttribute)
    *out = AXValue::ofBoolean(isActive(d, w));
  else if (attribute == kAXMinimizedAttribute)
    *out = AXValue::ofBoolean(hasAtom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"));
  else
    *out = AXValue::ofBoolean(hasAtom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"));
  return kAXErrorSuccess;
}

AXError writeWindowAttribute(const AtspiElement& e, const std::string& attribute,
                             const AXValue& value) {
  if (attribute != kAXMainAttribute && attribute != kAXMinimizedAttribute)
    return kAXErrorAttributeUnsupported;
  if (value.kind != AXValue::Kind::Boolean) return kAXErrorIllegalArgument;
  Display* d = nullptr;
  Window w = 0;
  if (AXError error = xWindowOf(e, &d, &w)) return error;
  if (attribute == kAXMinimizedAttribute && value.boolean) {
    XIconifyWindow(d, w, DefaultScreen(d));
    XSync(d, False);
    return kAXErrorSuccess;
  }
  // Making a window main, or taking it out of the dock, activates it.
  if (!value.boolean && attribute == kAXMainAttribute) return kAXErrorSuccess;
  return activateWindow(d, w) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

AXError raiseWindow(const AtspiElement& e) {
  Display* d = nullptr;
  Window w = 0;
  if (AXError error = xWindowOf(e, &d, &w))
    return error == kAXErrorAttributeUnsupported ? kAXErrorActionUnsupported : error;
  XRaiseWindow(d, w);
  return activateWindow(d, w) ? kAXErrorSuccess : kAXErrorCannotComplete;
}

}  // namespace platform::linux_desktop
