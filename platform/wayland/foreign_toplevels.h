// The window list of compositors without a window tree of their own to ask:
// zwlr_foreign_toplevel_manager_v1 gives each toplevel's title, app id and states (activated,
// minimised, full screen), and lets a client activate or minimise it. It says nothing of
// processes, positions or sizes, so those stay absent.
//
// The protocol gives toplevels no identity beyond one connection, so a window's number is made
// from what stays the same while it lives: its app id, its title and its rank among the windows
// that share both. A window whose title changes gets a new number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/compositor_window.h"

namespace platform::wayland_desktop {

using linux_desktop::CompositorWindow;

// The number of the `rank`-th (from 0, in the compositor's order) window with that app id and
// title: never 0.
uint32_t toplevelNumber(const std::string& appId, const std::string& title, int rank);

// The toplevels now, in the compositor's order, the focused one first; none when the protocol is
// not offered.
std::optional<std::vector<CompositorWindow>> foreignToplevels();

// Activates (focuses and raises) or minimises the toplevel with that number.
bool activateToplevel(uint32_t number);
bool minimizeToplevel(uint32_t number);

}  // namespace platform::wayland_desktop
