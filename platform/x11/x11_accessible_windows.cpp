#include "platform/x11/x11_accessible_windows.h"

#include <cmath>
#include <vector>

#include "platform/x11/x11_activation.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_window_props.h"
#include "platform/x11/x11_windows.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/x11/x11_display.h"

namespace platform::linux_desktop {
namespace {

// How far an accessibility window's frame may lie from its X window's client area.
constexpr double kTolerance = 4.0;

std::optional<std::string> addressFromRootWindow() noexcept {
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

bool near(const CGRect& a, const CGRect& b) {
  return std::fabs(a.origin.x - b.origin.x) <= kTolerance &&
         std::fabs(a.origin.y - b.origin.y) <= kTolerance &&
         std::fabs(a.size.width - b.size.width) <= kTolerance &&
         std::fabs(a.size.height - b.size.height) <= kTolerance;
}

// The client area grown by the window manager's frame around it (_NET_FRAME_EXTENTS: left,
// right, top, bottom): GTK 3 counts the frame into a top-level's extents, others do not.
CGRect framed(Display* d, Window w, const CGRect& client) {
  auto extents = longsProperty(d, w, "_NET_FRAME_EXTENTS");
  if (extents.size() < 4) return client;
  const double left = double(extents[0]), right = double(extents[1]), top = double(extents[2]),
               bottom = double(extents[3]);
  return {{client.origin.x - left, client.origin.y - top},
          {client.size.width + left + right, client.size.height + top + bottom}};
}

struct Candidate {
  Window window = 0;
  CGRect area;
  std::optional<std::string> title;
};

// The client windows of the process with their client areas, asked of all windows at once.
std::vector<Candidate> windowsOfProcess(Display* d, pid_t32 pid) {
  const std::vector<Window> clients = clientWindowsFrontToBack(d);
  const auto facts = factsOf(d, DefaultRootWindow(d), clients);
  const auto geometry = geometryOf(d, clients);
  std::vector<Candidate> out;
  for (size_t i = 0; i < clients.size(); ++i)
    if (facts[i].pid == pid && geometry[i])
      out.push_back({clients[i],
                     {{double(facts[i].rootX), double(facts[i].rootY)},
                      {double(geometry[i]->width), double(geometry[i]->height)}},
                     facts[i].title});
  return out;
}

// Among the windows of its process, the one whose client area, or whose frame, lies within 4
// points of its extents, else the one with its title, else the only one.
std::optional<WindowMatch> windowOf(const AccessibleWindow& window) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  const std::vector<Candidate> candidates = windowsOfProcess(d, window.pid);
  if (candidates.empty()) return std::nullopt;
  if (window.frame)
    for (const Candidate& c : candidates)
      if (near(c.area, *window.frame) || near(framed(d, c.window, c.area), *window.frame))
        return WindowMatch{c.window, true};
  if (!window.title.empty())
    for (const Candidate& c : candidates)
      if (c.title == window.title) return WindowMatch{c.window, true};
  if (candidates.size() == 1) return WindowMatch{candidates.front().window, false};
  return std::nullopt;
}

std::optional<CGRect> clientArea(NativeWindow w) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) return std::nullopt;
  return CGRect{{double(x), double(y)}, {double(attributes.width), double(attributes.height)}};
}

// Where a window's toolkit draws it: the client area, less the margins a toolkit that draws its
// own shadows keeps around it (_GTK_FRAME_EXTENTS: left, right, top, bottom). X11 toolkits report
// screen coordinates, except GTK 4, which reports its window's own (the toolkit's frame of the
// window says which).
WindowPlacement placementOf(NativeWindow w) noexcept {
  WindowPlacement placement;
  auto area = clientArea(w);
  Display* d = display();
  if (!area || !d) return placement;
  auto margins = longsProperty(d, w, "_GTK_FRAME_EXTENTS");
  if (margins.size() >= 4) {
    const double left = double(margins[0]), right = double(margins[1]), top = double(margins[2]),
                 bottom = double(margins[3]);
    area->origin.x += left;
    area->origin.y += top;
    area->size.width -= left + right;
    area->size.height -= top + bottom;
  }
  placement.content = area;
  return placement;
}

// The window a dialog is transient for; none for one transient for no window or for the whole
// group (the root window).
std::optional<NativeWindow> transientOwner(NativeWindow w) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  Window owner = None;
  if (!XGetTransientForHint(d, w, &owner) || owner == None || owner == DefaultRootWindow(d) ||
      owner == w)
    return std::nullopt;
  return owner;
}

std::optional<bool> isActive(NativeWindow w) noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  return longProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW") == w;
}

std::optional<bool> hasState(NativeWindow w, const char* state) {
  Display* d = display();
  if (!d) return std::nullopt;
  return hasAtom(d, w, "_NET_WM_STATE", state);
}

bool activate(NativeWindow w) noexcept {
  Display* d = display();
  return d && activateWindow(d, w);
}

bool minimize(NativeWindow w) noexcept {
  Display* d = display();
  if (!d) return false;
  XIconifyWindow(d, w, DefaultScreen(d));
  XSync(d, False);
  return true;
}

bool raise(NativeWindow w) noexcept {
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
  system.frameOf = clientArea;
  system.ownerOf = transientOwner;
  system.windowList = windowList;
  system.isActive = isActive;
  system.isMinimized = [](NativeWindow w) noexcept { return hasState(w, "_NET_WM_STATE_HIDDEN"); };
  system.isFullScreen = [](NativeWindow w) noexcept {
    return hasState(w, "_NET_WM_STATE_FULLSCREEN");
  };
  system.activate = activate;
  system.minimize = minimize;
  system.raise = raise;
  system.placementOf = placementOf;
  system.screenCoordinatesByDefault = true;
  system.postKeyEvent = [](const CGEvent& event) noexcept { return postKeyEvent(event); };
  system.settleKeyEvents = settleKeyEvents;
  return system;
}

}  // namespace platform::linux_desktop
