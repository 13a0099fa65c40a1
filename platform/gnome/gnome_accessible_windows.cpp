#include "platform/gnome/gnome_accessible_windows.h"

#include <vector>

#include "platform/atspi/compositor_windows.h"
#include "platform/gnome/gnome_windows.h"

namespace platform::gnome_desktop {
namespace {

using linux_desktop::AccessibleWindow;
using linux_desktop::CompositorWindow;
using linux_desktop::NativeWindow;
using linux_desktop::WindowPlacement;

std::optional<linux_desktop::WindowMatch> windowOf(const AccessibleWindow& window) noexcept {
  auto windows = shellWindows();
  if (!windows) return std::nullopt;
  std::vector<CompositorWindow> facts;
  for (const ShellWindow& w : *windows) facts.push_back(w.facts);
  return linux_desktop::matchCompositorWindow(window, facts);
}

std::optional<bool> fact(NativeWindow n, std::optional<bool> CompositorWindow::*member) {
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w) return std::nullopt;
  return w->facts.*member;
}

std::optional<CGRect> frameOf(NativeWindow n) noexcept {
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w || !w->facts.content) return std::nullopt;
  return *w->facts.content;
}

std::optional<NativeWindow> ownerOf(NativeWindow n) noexcept {
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w || !w->owner) return std::nullopt;
  return w->owner;
}

WindowPlacement placementOf(NativeWindow n) noexcept {
  WindowPlacement placement;
  auto w = windowNumbered(static_cast<uint32_t>(n));
  if (!w) return placement;
  // An X11 client under XWayland reports screen coordinates of its own.
  placement.screenCoordinates = w->facts.xwayland;
  placement.content = w->facts.buffer;
  return placement;
}

}  // namespace

linux_desktop::WindowSystem gnomeWindowSystem() {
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
  system.raise = [](NativeWindow n) noexcept { return raiseWindow(static_cast<uint32_t>(n)); };
  system.placementOf = placementOf;
  system.frameOf = frameOf;
  system.ownerOf = ownerOf;
  system.windowList = windowList;
  return system;
}

}  // namespace platform::gnome_desktop
