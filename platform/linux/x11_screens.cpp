#include "platform/linux/x11_screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/x11_display.h"

namespace platform::linux_desktop {
namespace {

std::vector<Monitor> randrMonitors(Display* d) {
  std::vector<Monitor> out;
  int event, error, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event, &error) || !XRRQueryVersion(d, &major, &minor)) return out;
  if (major < 1 || (major == 1 && minor < 5)) return out;
  int count = 0;
  XRRMonitorInfo* list = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  if (!list) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = list[i];
    if (m.width <= 0 || m.height <= 0) continue;
    Monitor monitor{static_cast<uint32_t>(m.name), m.x, m.y, m.width, m.height};
    // The primary goes first; the others keep RandR's order.
    if (m.primary)
      out.insert(out.begin(), monitor);
    else
      out.push_back(monitor);
  }
  XRRFreeMonitors(list);
  return out;
}

// The work area of the current desktop in root pixels, when the window manager publishes one.
std::optional<Monitor> workArea(Display* d) {
  Window root = DefaultRootWindow(d);
  auto cardinals = [&](const char* name, long length) {
    std::vector<long> values;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, XInternAtom(d, name, False), 0, length, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
  };
  std::vector<long> current = cardinals("_NET_CURRENT_DESKTOP", 1);
  long desktop = current.empty() ? 0 : current[0];
  if (desktop < 0 || desktop > 1024) return std::nullopt;
  std::vector<long> areas = cardinals("_NET_WORKAREA", 4 * (desktop + 1));
  if (areas.size() < static_cast<size_t>(4 * (desktop + 1))) return std::nullopt;
  const long* a = &areas[static_cast<size_t>(4 * desktop)];
  if (a[2] <= 0 || a[3] <= 0) return std::nullopt;
  return Monitor{0, static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                 static_cast<int>(a[3])};
}

// From root pixels to the bottom-left convention of `primary`.
CGRect bottomLeft(const Monitor& primary, int x, int y, int width, int height) {
  return {{static_cast<double>(x - primary.x),
           static_cast<double>((primary.y + primary.height) - (y + height))},
          {static_cast<double>(width), static_cast<double>(height)}};
}

}  // namespace

std::vector<Monitor> monitors() {
  Display* d = display();
  if (!d) return {};
  std::vector<Monitor> out = randrMonitors(d);
  if (out.empty())
    out.push_back(
        Monitor{1, 0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
  return out;
}

double backingScale() {
  Display* d = display();
  const char* resources = d ? XResourceManagerString(d) : nullptr;
  if (!resources) return 1;
  // One resource per line, "name:\tvalue".
  for (const char* line = resources; *line;) {
    const char* end = std::strchr(line, '\n');
    std::string entry(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
    if (entry.rfind("Xft.dpi:", 0) == 0) {
      double dpi = std::strtod(entry.c_str() + 8, nullptr);
      if (dpi > 0 && dpi < 9600) return dpi / 96;
    }
    if (!end) break;
    line = end + 1;
  }
  return 1;
}

std::vector<NSScreen> screens() {
  std::vector<Monitor> list = monitors();
  if (list.empty()) return {};
  Display* d = display();
  const Monitor& primary = list.front();
  std::optional<Monitor> work = workArea(d);
  double scale = backingScale();
  std::vector<NSScreen> out;
  for (const Monitor& m : list) {
    NSScreen screen;
    screen.screenNumber = m.id;
    screen.frame = bottomLeft(primary, m.x, m.y, m.width, m.height);
    screen.visibleFrame = screen.frame;
    if (work) {
      int x0 = std::max(m.x, work->x), y0 = std::max(m.y, work->y);
      int x1 = std::min(m.x + m.width, work->x + work->width);
      int y1 = std::min(m.y + m.height, work->y + work->height);
      if (x1 > x0 && y1 > y0) screen.visibleFrame = bottomLeft(primary, x0, y0, x1 - x0, y1 - y0);
    }
    screen.backingScaleFactor = scale;
    out.push_back(screen);
  }
  return out;
}

std::optional<NSScreen> mainScreen() {
  std::vector<NSScreen> list = screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

CaptureErrorInfo noDisplayError() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {"kestle.x11", 1, "no X display: DISPLAY is not set"};
  return {"kestle.x11", 1, std::string("cannot open the X display \"") + name + "\""};
}

bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) {
  displays->clear();
  if (!display()) {
    *error = noDisplayError();
    return false;
  }
  std::vector<Monitor> list = monitors();
  const Monitor& primary = list.front();
  for (const Monitor& m : list)
    displays->push_back(
        SCDisplay{m.id,
                  {{static_cast<double>(m.x - primary.x), static_cast<double>(m.y - primary.y)},
                   {static_cast<double>(m.width), static_cast<double>(m.height)}},
                  m.width,
                  m.height});
  return true;
}

uint32_t mainDisplayID() {
  std::vector<Monitor> list = monitors();
  return list.empty() ? 0 : list.front().id;
}

}  // namespace platform::linux_desktop
