#include "platform/wayland/wl_windows.h"

#include <cmath>

#include "platform/atspi/atspi_file_chooser.h"
#include "platform/linux/processes.h"
#include "platform/quartz.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_windows.h"
#include "platform/wayland/wl_outputs.h"

namespace platform::wayland_desktop {
namespace {

using linux_desktop::processName;
using linux_desktop::runningProcess;

// Whole numbers as integers, as the X11 desktop gives them; the rest as they are.
json::Value coordinate(double v) {
  double whole = std::round(v);
  if (whole == v && std::fabs(v) < 1e15) return json::Value(static_cast<int64_t>(whole));
  return json::Value(v);
}

json::Value entryOf(const CompositorWindow& w) {
  json::Value entry = json::Value::object();
  entry.set(kCGWindowNumber, static_cast<int64_t>(w.number));
  if (w.pid) entry.set(kCGWindowOwnerPID, *w.pid);
  if (w.appId)
    entry.set(kCGWindowOwnerName, *w.appId);
  else if (w.pid)
    if (auto name = processName(*w.pid)) entry.set(kCGWindowOwnerName, *name);
  if (w.title) entry.set(kCGWindowName, *w.title);
  if (w.content) {
    CGRect r = globalFromLayout(*w.content);
    entry.set(kCGWindowBounds, json::Value::object({{"X", coordinate(r.origin.x)},
                                                    {"Y", coordinate(r.origin.y)},
                                                    {"Width", coordinate(r.size.width)},
                                                    {"Height", coordinate(r.size.height)}}));
  }
  // Every window a compositor lists is an application's own window.
  entry.set(kCGWindowLayer, 0);
  if (w.onScreen) entry.set(kCGWindowIsOnscreen, *w.onScreen);
  return entry;
}

}  // namespace

std::optional<std::vector<CompositorWindow>> compositorWindows() {
  if (swayAnswers())
    if (auto windows = swayWindows()) return windows;
  return foreignToplevels();
}

std::optional<CompositorWindow> windowNumbered(uint32_t number) {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  for (const CompositorWindow& w : *windows)
    if (w.number == number) return w;
  return std::nullopt;
}

bool focusWindow(uint32_t number) {
  if (swayAnswers()) return swayFocus(number);
  return activateToplevel(number);
}

bool minimizeWindow(uint32_t number) {
  if (swayAnswers()) return swayMinimize(number);
  return minimizeToplevel(number);
}

std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  json::Value out = json::Value::array();
  for (const CompositorWindow& w : *windows) {
    if ((options & kCGWindowListOptionIncludingWindow) && w.number != relativeToWindow) continue;
    // Only windows known to be hidden leave the on-screen list.
    if ((options & kCGWindowListOptionOnScreenOnly) && w.onScreen == false) continue;
    out.push(entryOf(w));
  }
  return out;
}

std::optional<NSRunningApplication> runningApplication(pid_t32 pid) {
  auto app = runningProcess(pid);
  if (!app) return std::nullopt;
  if (auto windows = compositorWindows())
    for (const CompositorWindow& w : *windows)
      if (w.pid == pid && w.appId) {
        app->localizedName = w.appId;
        break;
      }
  if (!app->localizedName) app->localizedName = processName(pid);
  return app;
}

std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept {
  auto app = runningApplication(pid);
  if (app && linux_desktop::showsAccessibleFileChooser(pid))
    app->bundleIdentifier = linux_desktop::kPanelServiceBundleIdentifier;
  return app;
}

std::optional<NSRunningApplication> frontmostApplication() noexcept {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  for (const CompositorWindow& w : *windows)
    if (w.focused == true && w.pid) return runningApplication(*w.pid);
  return std::nullopt;
}

bool activateApplication(pid_t32 pid, unsigned) noexcept {
  auto windows = compositorWindows();
  if (!windows) return false;
  for (const CompositorWindow& w : *windows)
    if (w.pid == pid) return focusWindow(w.number);
  return false;
}

}  // namespace platform::wayland_desktop
