#include "platform/x11/x11_screens.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_work_area.h"

namespace platform::linux_desktop {
namespace {

// Whether the server lists monitors (RandR 1.5), asked once: the answer holds for the connection.
bool listsMonitors(Display* d) {
  static const bool lists = [d] {
    int event, error, major = 0, minor = 0;
    return XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 5));
  }();
  return lists;
}

std::vector<Monitor> randrMonitors(Display* d) {
  std::vector<Monitor> out;
  if (!listsMonitors(d)) return out;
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

std::vector<NSScreen> screens() noexcept {
  std::vector<Monitor> list = monitors();
  if (list.empty()) return {};
  Display* d = display();
  const Monitor& primary = list.front();
  const std::vector<Monitor> visible = visibleAreas(d, list);
  double scale = backingScale();
  std::vector<NSScreen> out;
  for (size_t i = 0; i < list.size(); ++i) {
    const Monitor& m = list[i];
    const Monitor& v = visible[i];
    NSScreen screen;
    screen.screenNumber = m.id;
    screen.frame = bottomLeft(primary, m.x, m.y, m.width, m.height);
    screen.visibleFrame = bottomLeft(primary, v.x, v.y, v.width, v.height);
    screen.backingScaleFactor = scale;
    out.push_back(screen);
  }
  return out;
}

std::optional<NSScreen> mainScreen() noexcept {
  std::vector<NSScreen> list = screens();
  if (list.empty()) return std::nullopt;
  return list.front();
}

CaptureErrorInfo noDisplayError() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {"kestle.x11", 1, "no X display: DISPLAY is not set"};
  return {"kestle.x11", 1, std::string("cannot open the X display \"") + name + "\""};
}

bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept {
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

uint32_t mainDisplayID() noexcept {
  std::vector<Monitor> list = monitors();
  return list.empty() ? 0 : list.front().id;
}

}  // namespace platform::linux_desktop
