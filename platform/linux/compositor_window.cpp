#include "platform/linux/compositor_window.h"

#include <cmath>

#include "platform/linux/processes.h"
#include "platform/quartz.h"

namespace platform::linux_desktop {
namespace {

// Whole numbers as integers, as the X11 desktop gives them; the rest as they are.
json::Value coordinate(double v) {
  double whole = std::round(v);
  if (whole == v && std::fabs(v) < 1e15) return json::Value(static_cast<int64_t>(whole));
  return json::Value(v);
}

json::Value entryOf(const CompositorWindow& w,
                    const std::function<CGRect(const CGRect&)>& toGlobal) {
  json::Value entry = json::Value::object();
  entry.set(kCGWindowNumber, static_cast<int64_t>(w.number));
  if (w.pid) entry.set(kCGWindowOwnerPID, *w.pid);
  if (w.appId)
    entry.set(kCGWindowOwnerName, *w.appId);
  else if (w.pid)
    if (auto name = processName(*w.pid)) entry.set(kCGWindowOwnerName, *name);
  if (w.title) entry.set(kCGWindowName, *w.title);
  if (w.content) {
    CGRect r = toGlobal(*w.content);
    entry.set(kCGWindowBounds, json::Value::object({{"X", coordinate(r.origin.x)},
                                                    {"Y", coordinate(r.origin.y)},
                                                    {"Width", coordinate(r.size.width)},
                                                    {"Height", coordinate(r.size.height)}}));
  }
  entry.set(kCGWindowLayer, w.layer.value_or(0));
  if (w.alpha) entry.set(kCGWindowAlpha, *w.alpha);
  if (w.onScreen) entry.set(kCGWindowIsOnscreen, *w.onScreen);
  return entry;
}

}  // namespace

json::Value windowListOf(const std::vector<CompositorWindow>& windows, uint32_t options,
                         uint32_t relativeToWindow,
                         const std::function<CGRect(const CGRect&)>& toGlobal) {
  json::Value out = json::Value::array();
  for (const CompositorWindow& w : windows) {
    if ((options & kCGWindowListOptionIncludingWindow) && w.number != relativeToWindow) continue;
    // Only windows known to be hidden leave the on-screen list.
    if ((options & kCGWindowListOptionOnScreenOnly) && w.onScreen == false) continue;
    if ((options & kCGWindowListExcludeDesktopElements) && w.layer == kDesktopWindowLevel) continue;
    out.push(entryOf(w, toGlobal));
  }
  return out;
}

}  // namespace platform::linux_desktop
