// A window as the compositor knows it, from whichever source it has (sway's tree, or the foreign
// toplevel protocol). Every fact the source does not give stays empty: nothing is guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ax.h"

namespace platform::wayland_desktop {

struct CompositorWindow {
  uint32_t number = 0;               // stable for the window's life
  std::optional<pid_t32> pid;        // the client's process
  std::optional<std::string> appId;  // xdg app_id, or the X11 class of an XWayland window
  std::optional<std::string> title;
  std::optional<CGRect> content;  // the client's content in layout coordinates
  std::optional<bool> onScreen;   // shown now (on a visible workspace, not hidden away)
  std::optional<bool> focused;
  std::optional<bool> minimized;  // sway: in the scratchpad
  std::optional<bool> fullScreen;
  bool tiled = false;     // shown in a tile, cut to it
  bool xwayland = false;  // an X11 client: its toolkit reports screen coordinates
};

}  // namespace platform::wayland_desktop
