#include "platform/wayland/wl_accessible_windows.h"

#include <cmath>
#include <vector>

#include "platform/wayland/wl_keyboard.h"
#include "platform/wayland/wl_outputs.h"
#include "platform/wayland/wl_windows.h"

namespace platform::wayland_desktop {
namespace {

using linux_desktop::AccessibleWindow;
using linux_desktop::NativeWindow;
using linux_desktop::WindowPlacement;

// How far a frame may differ from what the compositor shows and still count as that window.
constexpr double kTolerance = 4.0;

// Whether a frame of that size can be the window the compositor shows: a window that draws its
// own shadows reports a frame larger than its content; a tiled one larger than its tile is cut
// to it, and may be any larger.
bool fits(const CGRect& frame, const CompositorWindow& w) {
  const CGRect& content = *w.content;
  if (frame.size.width + kTolerance < content.size.width ||
      frame.size.height + kTolerance < content.size.height)
    return false;
  return w.tiled || (std::fabs(frame.size.width - content.size.width) <= 2 * 64 + kTolerance &&
                     std::fabs(frame.size.height - content.size.height) <= 2 * 64 + kTolerance);
}

bool sameSize(const CGRect& a, const CGRect& b) {
  return std::fabs(a.size.width - b.size.width) <= kTolerance &&
         std::fabs(a.size.height - b.size.height) <= kTolerance;
}

}  // namespace

std::optional<linux_desktop::WindowMatch> matchCompositorWindow(
    const AccessibleWindow& window, const std::vector<CompositorWindow>& windows) {
  using linux_desktop::WindowMatch;
  std::vector<const CompositorWindow*> candidates;
  for (const CompositorWindow& w : windows)
    if (!w.pid || *w.pid == window.pid) candidates.push_back(&w);
  std::vector<const CompositorWindow*> titled;
  if (!window.title.empty())
    for (const CompositorWindow* w : candidates)
      if (w->title == window.title) titled.push_back(w);
  bool knowsProcesses = !candidates.empty() && candidates.front()->pid.has_value();
  if (!titled.empty())
    candidates = titled;
  else if (!knowsProcesses)
    return std::nullopt;  // without processes, only the title tells windows apart
  if (candidates.empty()) return std::nullopt;
  const bool byTitle = !titled.empty();
  if (candidates.size() == 1) {
    const CompositorWindow& only = *candidates.front();
    const bool bySize = window.frame && only.content &&
                        (sameSize(*window.frame, *only.content) || fits(*window.frame, only));
    return WindowMatch{only.number, byTitle || bySize};
  }
  if (window.frame) {
    for (const CompositorWindow* w : candidates)
      if (w->content && sameSize(*window.frame, *w->content)) return WindowMatch{w->number, true};
    for (const CompositorWindow* w : candidates)
      if (w->content && fits(*window.frame, *w)) return WindowMatch{w->number, true};
  }
  if (byTitle) return WindowMatch{candidates.front()->number, true};
  return std::nullopt;
}

namespace {

std::optional<linux_desktop::WindowMatch> windowOf(const AccessibleWindow& window) noexcept {
  auto windows = compositorWindows();
  if (!windows) return std::nullopt;
  return matchCompositorWindow(window, *windows);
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
