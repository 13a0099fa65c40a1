#include "platform/gnome/gnome_windows.h"

#include "platform/atspi/accessibility_loader.h"
#include "platform/linux/processes.h"
#include "platform/quartz.h"

namespace platform::gnome_desktop {
namespace {

using linux_desktop::CompositorWindow;

// The open and save panel's bundle identifier (atspi_file_chooser.h).
constexpr const char* kPanelServiceBundleIdentifier =
    "com.apple.appkit.xpc.openAndSavePanelService";

// Docks and the desktop are never what an application is brought forward by.
bool isApplicationWindow(const ShellWindow& w) {
  return w.facts.layer.value_or(0) == 0 || w.facts.layer == 3;
}

std::optional<NSRunningApplication> runningApplication(pid_t32 pid,
                                                       const std::vector<ShellWindow>* windows) {
  auto app = linux_desktop::runningProcess(pid);
  if (!app) return std::nullopt;
  if (windows)
    for (const ShellWindow& w : *windows)
      if (w.facts.pid == pid && !w.appName.empty()) {
        app->localizedName = w.appName;
        break;
      }
  if (!app->localizedName) app->localizedName = linux_desktop::processName(pid);
  return app;
}

}  // namespace

std::optional<ShellWindow> windowNumbered(uint32_t number) {
  auto windows = shellWindows();
  if (!windows) return std::nullopt;
  for (ShellWindow& w : *windows)
    if (w.facts.number == number) return std::move(w);
  return std::nullopt;
}

std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept {
  auto windows = shellWindows();
  if (!windows) {
    sayServiceMissing("the window list");
    return std::nullopt;
  }
  std::vector<CompositorWindow> facts;
  for (const ShellWindow& w : *windows) {
    facts.push_back(w.facts);
    // The owner's name is the shell's name of the application.
    if (!w.appName.empty()) facts.back().appId = w.appName;
  }
  return linux_desktop::windowListOf(facts, options, relativeToWindow,
                                     [](const CGRect& r) { return r; });
}

std::optional<NSRunningApplication> frontmostApplication() noexcept {
  auto windows = shellWindows();
  if (!windows) {
    sayServiceMissing("the frontmost application");
    return std::nullopt;
  }
  for (const ShellWindow& w : *windows)
    if (w.facts.focused == true && w.facts.pid) return runningApplication(*w.facts.pid, &*windows);
  return std::nullopt;
}

std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept {
  auto windows = shellWindows();
  auto app = runningApplication(pid, windows ? &*windows : nullptr);
  if (app && linux_desktop::on_demand::showsFileChooser(pid))
    app->bundleIdentifier = kPanelServiceBundleIdentifier;
  return app;
}

bool activateApplication(pid_t32 pid, unsigned) noexcept {
  auto windows = shellWindows();
  if (!windows) {
    sayServiceMissing("activating an application");
    return false;
  }
  for (const ShellWindow& w : *windows)
    if (w.facts.pid == pid && isApplicationWindow(w)) return activateWindow(w.facts.number);
  return false;
}

uint32_t pressedMouseButtons() noexcept {
  auto pointer = shellPointer();
  if (!pointer) {
    sayServiceMissing("the mouse buttons held down");
    return kPressedButtonsUnknown;
  }
  return ((pointer->state & kLeftButtonMask) ? 1u : 0u) |
         ((pointer->state & kRightButtonMask) ? 2u : 0u) |
         ((pointer->state & kMiddleButtonMask) ? 4u : 0u);
}

}  // namespace platform::gnome_desktop
