// The window list of the X desktop in the shape of the window server's list: one dictionary per
// window, front to back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/json_value.h"
#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// The managed windows front to back: _NET_CLIENT_LIST_STACKING reversed; without a window
// manager, the root's mapped-or-not input-output children, top first.
std::vector<Window> clientWindowsFrontToBack(Display* d);

// Window dictionaries with the window list's keys; none without a display.
std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept;

}  // namespace platform::linux_desktop
