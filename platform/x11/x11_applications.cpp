#include "platform/x11/x11_applications.h"

#include <string>

#include "platform/linux/processes.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_window_props.h"

namespace platform::linux_desktop {

namespace {

// The class name (second part of WM_CLASS) of the first managed window of `pid`.
std::optional<std::string> windowClassOf(pid_t32 pid) {
  Display* d = display();
  if (!d) return std::nullopt;
  for (unsigned long w : longsProperty(d, DefaultRootWindow(d), "_NET_CLIENT_LIST")) {
    if (windowPid(d, w) != pid) continue;
    if (auto name = windowClass(d, w)) return name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<NSRunningApplication> runningApplication(pid_t32 pid) {
  auto app = runningProcess(pid);
  if (!app) return std::nullopt;
  app->localizedName = windowClassOf(pid);
  if (!app->localizedName) app->localizedName = processName(pid);
  return app;
}

std::optional<NSRunningApplication> frontmostApplication() noexcept {
  Display* d = display();
  if (!d) return std::nullopt;
  auto active = longProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW");
  if (!active || *active == None) return std::nullopt;
  auto pid = windowPid(d, *active);
  if (!pid) return std::nullopt;
  return runningApplication(*pid);
}

}  // namespace platform::linux_desktop
