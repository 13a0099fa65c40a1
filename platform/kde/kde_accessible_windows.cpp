#include "platform/kde/kde_accessible_windows.h"

#include "platform/atspi/compositor_windows.h"
#include "platform/kde/kde_windows.h"

namespace platform::kde_desktop {
namespace {

using linux_desktop::AccessibleWindow;
using linux_desktop::NativeWindow;
using linux_desktop::WindowPlacement;

std::optional<linux_desktop::WindowMatch> windowOf(const AccessibleWindow& window) noexcept {
  auto windows = kwinWindows();
  if (!windows) return std::nullopt;
  return linux_desktop::matchCompositorWindow(window, *windows);
}

std::optional<bool> fact(NativeWindow n, std::optional<bool> CompositorWindow::*member) {
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w) return std::nullopt;
  return (*w).*member;
}

std::optional<CGRect> frameOf(NativeWindow n) noexcept {
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w || !w->content) return std::nullopt;
  return globalFromKWin(*w->content);
}

std::optional<NativeWindow> ownerOf(NativeWindow n) noexcept {
  auto owner = ownerOfWindow(static_cast<uint32_t>(n));
  if (!owner) return std::nullopt;
  return *owner;
}

WindowPlacement placementOf(NativeWindow n) noexcept {
  WindowPlacement placement;
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w) return placement;
  // An X11 client under XWayland reports screen coordinates of its own.
  placement.screenCoordinates = w->xwayland;
  // The toolkit's own coordinates start at its buffer's corner, shadows and all.
  if (w->buffer) placement.content = globalFromKWin(*w->buffer);
  return placement;
}

}  // namespace

linux_desktop::WindowSystem kdeWindowSystem() {
  linux_desktop::WindowSystem system;
  system.windowOf = windowOf;
  system.isActive = [](NativeWindow n) noexcept { return fact(n, &CompositorWindow::focused); };
  system.isMinimized = [](NativeWindow n) noexcept {
    return fact(n, &CompositorWindow::minimized);
  };
  system.isFullScreen = [](NativeWindow n) noexcept {
    return fact(n, &CompositorWindow::fullScreen);
  };
  system.activate = [](NativeWindow n) noexcept {
    return activateWindow(static_cast<uint32_t>(n));
  };
  system.minimize = [](NativeWindow n) noexcept {
    return minimizeWindow(static_cast<uint32_t>(n));
  };
  // Activating a window raises it too.
  system.raise = [](NativeWindow n) noexcept { return activateWindow(static_cast<uint32_t>(n)); };
  system.placementOf = placementOf;
  system.frameOf = frameOf;
  system.ownerOf = ownerOf;
  system.windowList = windowList;
  return system;
}

std::optional<std::string> kdeFolderWindow(unsigned long number,
                                           const linux_desktop::FileManager& manager) noexcept {
  auto windows = kwinWindows();
  if (!windows) return std::nullopt;
  return linux_desktop::folderWindowOf(number, manager, *windows);
}

}  // namespace platform::kde_desktop
