#include "platform/x11/x11_work_area.h"

#include <algorithm>
#include <optional>

#include "platform/x11/x11_window_facts.h"
#include "platform/x11/x11_window_props.h"
#include "platform/x11/x11_windows.h"

// Xlib last: its macros (Bool, None) would garble the headers above.
#include <X11/Xlib.h>

namespace platform::linux_desktop {
namespace {

struct Strip {
  enum class Edge { Left, Right, Top, Bottom } edge;
  long x0, y0, x1, y1;  // the reserved rectangle in root pixels, x1 and y1 exclusive
};

// The strips one window reserves.
std::vector<Strip> stripsOf(const Struts& struts, long rootWidth, long rootHeight) {
  std::vector<unsigned long> v = struts.partial;
  if (v.size() < 12) {
    // The older form reserves along the whole edge.
    const std::vector<unsigned long>& whole = struts.whole;
    if (whole.size() < 4) return {};
    v = {whole[0], whole[1],
         whole[2], whole[3],
         0,        static_cast<unsigned long>(rootHeight - 1),
         0,        static_cast<unsigned long>(rootHeight - 1),
         0,        static_cast<unsigned long>(rootWidth - 1),
         0,        static_cast<unsigned long>(rootWidth - 1)};
  }
  auto n = [&](size_t i) { return static_cast<long>(v[i]); };
  std::vector<Strip> out;
  if (n(0) > 0) out.push_back({Strip::Edge::Left, 0, n(4), n(0), n(5) + 1});
  if (n(1) > 0) out.push_back({Strip::Edge::Right, rootWidth - n(1), n(6), rootWidth, n(7) + 1});
  if (n(2) > 0) out.push_back({Strip::Edge::Top, n(8), 0, n(9) + 1, n(2)});
  if (n(3) > 0)
    out.push_back({Strip::Edge::Bottom, n(10), rootHeight - n(3), n(11) + 1, rootHeight});
  return out;
}

// The monitor less what the strip takes from it.
void take(const Strip& s, Monitor* area) {
  const long left = area->x, top = area->y, right = area->x + area->width,
             bottom = area->y + area->height;
  // Only a strip that overlaps the monitor along its edge counts.
  const bool acrossX = s.x0 < right && s.x1 > left;
  const bool acrossY = s.y0 < bottom && s.y1 > top;
  long l = left, t = top, r = right, b = bottom;
  switch (s.edge) {
    case Strip::Edge::Top:
      if (acrossX && s.y1 > top && s.y1 < bottom) t = s.y1;
      break;
    case Strip::Edge::Bottom:
      if (acrossX && s.y0 > top && s.y0 < bottom) b = s.y0;
      break;
    case Strip::Edge::Left:
      if (acrossY && s.x1 > left && s.x1 < right) l = s.x1;
      break;
    case Strip::Edge::Right:
      if (acrossY && s.x0 > left && s.x0 < right) r = s.x0;
      break;
  }
  *area = Monitor{area->id, static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                  static_cast<int>(b - t)};
}

// The work area of the current desktop, when the window manager publishes one.
std::optional<Monitor> managerWorkArea(Display* d) {
  Window root = DefaultRootWindow(d);
  auto current = longProperty(d, root, "_NET_CURRENT_DESKTOP");
  const unsigned long desktop = current.value_or(0);
  if (desktop > 1024) return std::nullopt;
  std::vector<unsigned long> areas = longsProperty(d, root, "_NET_WORKAREA");
  if (areas.size() < 4 * (desktop + 1)) return std::nullopt;
  const unsigned long* a = &areas[4 * desktop];
  if (a[2] == 0 || a[3] == 0) return std::nullopt;
  return Monitor{0, static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                 static_cast<int>(a[3])};
}

}  // namespace

std::vector<Monitor> visibleAreas(Display* d, const std::vector<Monitor>& monitors) {
  // Every name this reads, in one round trip rather than one each.
  internAtoms(d,
              {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST",
               "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_CURRENT_DESKTOP", "_NET_WORKAREA"});
  std::vector<Monitor> out = monitors;
  const long rootWidth = DisplayWidth(d, DefaultScreen(d));
  const long rootHeight = DisplayHeight(d, DefaultScreen(d));
  for (const Struts& struts : strutsOf(d, clientWindowsFrontToBack(d)))
    for (const Strip& strip : stripsOf(struts, rootWidth, rootHeight))
      for (Monitor& area : out) take(strip, &area);
  if (out.size() == 1)
    if (auto work = managerWorkArea(d)) {
      Monitor& m = out.front();
      const int x0 = std::max(m.x, work->x), y0 = std::max(m.y, work->y);
      const int x1 = std::min(m.x + m.width, work->x + work->width);
      const int y1 = std::min(m.y + m.height, work->y + work->height);
      if (x1 > x0 && y1 > y0) m = Monitor{m.id, x0, y0, x1 - x0, y1 - y0};
    }
  return out;
}

}  // namespace platform::linux_desktop
