#include "platform/wayland/wl_windows.h"

#include "platform/atspi/atspi_file_chooser.h"
#include "platform/linux/processes.h"
#include "platform/linux/wl_outputs.h"
#include "platform/quartz.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_windows.h"

namespace platform::wayland_desktop {

using linux_desktop::globalFromLayout;
using linux_desktop::processName;
using linux_desktop::runningProcess;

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
  return linux_desktop::windowListOf(*windows, options, relativeToWindow, globalFromLayout);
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
