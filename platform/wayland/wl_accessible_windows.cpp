#include "platform/wayland/wl_accessible_windows.h"

#include <vector>

#include "platform/atspi/compositor_windows.h"
#include "platform/linux/wl_outputs.h"
#include "platform/wayland/wl_keyboard.h"
#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {
namespace {

using linux_desktop::AccessibleWindow;
using linux_desktop::globalFromLayout;
using linux_desktop::NativeWindow;
using linux_desktop::WindowPlacement;

std::optional<linux_desktop::WindowMatch> windowOf(const AccessibleWindow& window) noexcept {
  auto windows = compositorWindows();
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
  return globalFromLayout(*w->content);
}

WindowPlacement placementOf(NativeWindow n) noexcept {
  WindowPlacement placement;
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w) return placement;
  // An X11 client under XWayland reports screen coordinates of its own.
  placement.screenCoordinates = w->xwayland;
  if (w->content) placement.content = globalFromLayout(*w->content);
  placement.tiled = w->tiled;
  return placement;
}

}  // namespace

linux_desktop::WindowSystem waylandWindowSystem() {
  linux_desktop::WindowSystem system;
  system.windowOf = windowOf;
  system.isActive = [](NativeWindow n) noexcept { return fact(n, &CompositorWindow::focused); };
  system.isMinimized = [](NativeWindow n) noexcept {
    return fact(n, &CompositorWindow::minimized);
  };
  system.isFullScreen = [](NativeWindow n) noexcept {
    return fact(n, &CompositorWindow::fullScreen);
  };
  system.activate = [](NativeWindow n) noexcept { return focusWindow(static_cast<uint32_t>(n)); };
  system.minimize = [](NativeWindow n) noexcept {
    return minimizeWindow(static_cast<uint32_t>(n));
  };
  // Focusing a window raises it too.
  system.raise = [](NativeWindow n) noexcept { return focusWindow(static_cast<uint32_t>(n)); };
  system.placementOf = placementOf;
  system.frameOf = frameOf;
  system.windowList = windowList;
  system.postKeyEvent = [](const CGEvent& event) noexcept { return postKeyEvent(event); };
  system.settleKeyEvents = settleKeyEvents;
  // No Wayland protocol sway offers says which window a dialog belongs to: no sheets.
  return system;
}

}  // namespace platform::wayland_desktop
