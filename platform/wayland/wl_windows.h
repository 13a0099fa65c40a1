// The Wayland desktop's windows in the shape of the window server's list, and the applications
// behind them: from sway's tree where sway answers, else from the foreign toplevel protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/json_value.h"
#include "platform/linux/compositor_window.h"
#include "platform/workspace.h"

namespace platform::wayland_desktop {

using linux_desktop::CompositorWindow;

// The compositor's windows front to back; none when it offers no way to list them.
std::optional<std::vector<CompositorWindow>> compositorWindows();

// The window with that number now, if any.
std::optional<CompositorWindow> windowNumbered(uint32_t number);

// Focuses (and raises) or minimises a window; true when the compositor took the request.
bool focusWindow(uint32_t number);
bool minimizeWindow(uint32_t number);

// Window dictionaries with the window list's keys; facts the compositor does not give are left
// out. None when the windows cannot be listed.
std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept;

// The application of the focused window; none when unknown.
std::optional<NSRunningApplication> frontmostApplication() noexcept;

// The running process `pid`, named by its windows' app id, else by its process name.
std::optional<NSRunningApplication> runningApplication(pid_t32 pid);

// The same, with the open and save panel's bundle identifier while the process shows a file
// chooser (atspi_file_chooser.h). Window-list entries keep their real owners.
std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept;

// Focuses the frontmost window of the process; false when it has none.
bool activateApplication(pid_t32 pid, unsigned options) noexcept;

}  // namespace platform::wayland_desktop
