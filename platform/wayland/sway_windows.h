// sway's own window tree (get_tree): every window with its process, app id, title, content
// rectangle, focus, visibility and full-screen state, front to back; and the commands that act
// on a window by its container id.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "platform/linux/compositor_window.h"

namespace platform::wayland_desktop {

using linux_desktop::CompositorWindow;

// The windows of a get_tree answer, front to back: on each output the visible workspace's
// full-screen window, its floating windows top first, its tiled windows in focus order; then the
// windows of hidden workspaces; then the scratchpad's. The container id is the window number.
std::vector<CompositorWindow> windowsOfTree(const json::Value& tree);

// sway's windows now (asked again once a quarter second old); none without sway.
std::optional<std::vector<CompositorWindow>> swayWindows();

// The work area of each output (its visible workspace's rectangle, which leaves out bars and
// panels), in layout coordinates, by output name; empty without sway.
std::map<std::string, CGRect> swayWorkAreas();

// Focuses the window (which raises a floating one and brings it back from the scratchpad);
// moves it to the scratchpad.
bool swayFocus(uint32_t number);
bool swayMinimize(uint32_t number);

}  // namespace platform::wayland_desktop
