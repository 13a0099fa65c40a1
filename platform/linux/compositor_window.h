// A window as a Wayland compositor knows it, from whichever source it has (sway's tree, the foreign
// toplevel protocol, GNOME Shell's extension). Every fact the source does not give stays empty:
// nothing is guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/ax.h"

namespace platform::linux_desktop {

struct CompositorWindow {
  uint32_t number = 0;               // stable for the window's life
  std::optional<pid_t32> pid;        // the client's process
  std::optional<std::string> appId;  // xdg app_id, or the X11 class of an XWayland window
  std::optional<std::string> title;
  std::optional<CGRect> content;  // the client's content in layout coordinates
  // The client's whole surface in layout coordinates, shadows it draws around itself included:
  // what toolkits measure their extents from. Only where the compositor says (GNOME).
  std::optional<CGRect> buffer;
  std::optional<bool> onScreen;  // shown now (on a visible workspace, not hidden away)
  std::optional<bool> focused;
  std::optional<bool> minimized;  // sway: in the scratchpad
  std::optional<bool> fullScreen;
  bool tiled = false;     // shown in a tile, cut to it
  bool xwayland = false;  // an X11 client: its toolkit reports screen coordinates
  // The window server's level of the window (menus, tooltips, docks…), and its opacity, where the
  // compositor says; application windows are at level 0.
  std::optional<int64_t> layer;
  std::optional<double> alpha;
};

// The window server's level of desktop windows, which "exclude desktop elements" leaves out.
inline constexpr int64_t kDesktopWindowLevel = -2147483623;

// The windows (front to back) as window-list dictionaries, with the options of the window list
// (platform/quartz.h): on screen only keeps the windows not known to be hidden; excluding desktop
// elements leaves out windows at the desktop's level; including a window keeps only that one.
// Bounds are the content, put in global coordinates by `toGlobal`; facts the compositor does not
// give are left out (the layer is 0 unless it says).
json::Value windowListOf(const std::vector<CompositorWindow>& windows, uint32_t options,
                         uint32_t relativeToWindow,
                         const std::function<CGRect(const CGRect&)>& toGlobal);

}  // namespace platform::linux_desktop
