#include "platform/linux/x11_accessible_windows.h"

#include <X11/Xatom.h>

#include <cmath>
#include <vector>

#include "platform/linux/x11_activation.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_props.h"
#include "platform/linux/x11_windows.h"

namespace platform::linux_desktop {
namespace {

// How far an accessibility window's frame may lie from its X window's client area.
constexpr double kTolerance = 4.0;

std::optional<std::string> addressFromRootWindow() {
  Display* d = display();
  if (!d) return std::nullopt;
  Atom property = XInternAtom(d, "AT_SPI_BUS", True);
  if (property == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1024, False, XA_STRING, &type,
                         &format, &count, &after, &data) != Success ||
      !data)
    return std::nullopt;
  std::string address(reinterpret_cast<char*>(data), count);
  XFree(data);
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<CGRect> clientArea(Display* d, Window w) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return CGRect{{double(x), double(y)}, {double(attributes.width), double(attributes.height)}};
}

bool close(const CGRect& a, const CGRect& b) {
  return std::fabs(a.origin.x - b.origin.x) <= kTolerance &&
         std::fabs(a.origin.y - b.origin.y) <= kTolerance &&
         std::fabs(a.size.width - b.size.width) <= kTolerance &&
         std::fabs(a.size.height - b.size.height) <= kTolerance;
}

// Among the windows of its process, the one whose client area matches its frame, else the one
// with its title, else the only one.
std::optional<NativeWindow> windowOf(const AccessibleWindow& window) {
  Display* d = display();
  if (!d) return std::nullopt;
  std::vector<Window> windows;
  for (Window w : clientWindowsFrontToBack(d))
    if (windowPid(d, w) == window.pid) windows.push_back(w);
  if (windows.empty()) return std::nullopt;
  if (window.frame)
    for (Window w : windows)
      if (auto area = clientArea(d, w); area && close(*window.frame, *area)) return w;
  if (!window.title.empty())
    for (Window w : windows)
      if (windowTitle(d, w) == window.title) return w;
  if (windows.size() == 1) return windows.front();
  return std::nullopt;
}

std::optional<bool> isActive(NativeWindow w) {
  Display* d = display();
  if (!d) return std::nullopt;
  return longProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW") == w;
}

std::optional<bool> hasState(NativeWindow w, const char* state) {
  Display* d = display();
  if (!d) return std::nullopt;
  return hasAtom(d, w, "_NET_WM_STATE", state);
}

bool activate(NativeWindow w) {
  Display* d = display();
  return d && activateWindow(d, w);
}

bool minimize(NativeWindow w) {
  Display* d = display();
  if (!d) return false;
  XIconifyWindow(d, w, DefaultScreen(d));
  XSync(d, False);
  return true;
}

bool raise(NativeWindow w) {
  Display* d = display();
  if (!d) return false;
  XRaiseWindow(d, w);
  return activateWindow(d, w);
}

}  // namespace

WindowSystem x11WindowSystem() {
  WindowSystem system;
  system.publishedBusAddress = addressFromRootWindow;
  system.windowOf = windowOf;
  system.isActive = isActive;
  system.isMinimized = [](NativeWindow w) { return hasState(w, "_NET_WM_STATE_HIDDEN"); };
  system.isFullScreen = [](NativeWindow w) { return hasState(w, "_NET_WM_STATE_FULLSCREEN"); };
  system.activate = activate;
  system.minimize = minimize;
  system.raise = raise;
  return system;
}

}  // namespace platform::linux_desktop
