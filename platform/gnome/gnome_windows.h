// The GNOME desktop's windows in the shape of the window server's list, and the applications
// behind them, from the shell extension's view of mutter's windows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/json_value.h"
#include "platform/gnome/shell_service.h"
#include "platform/workspace.h"

namespace platform::gnome_desktop {

// The window with that number now, if any.
std::optional<ShellWindow> windowNumbered(uint32_t number);

// Window dictionaries front to back: number, owner's pid and name (the shell's name of the
// application), title, bounds (the window as drawn, in global coordinates), level from mutter's
// window type, opacity, on screen. None without the extension.
std::optional<json::Value> windowList(uint32_t options, uint32_t relativeToWindow) noexcept;

// The application of the focused window; none when unknown.
std::optional<NSRunningApplication> frontmostApplication() noexcept;

// The running process `pid`, named by the shell's name of its application, else its process
// name; with the open and save panel's bundle identifier while it shows a file chooser.
std::optional<NSRunningApplication> runningApplicationOrPanel(pid_t32 pid) noexcept;

// Activates the frontmost window of the process; false when it has none.
bool activateApplication(pid_t32 pid, unsigned options) noexcept;

// The pointer's buttons held down (bit 0 left, bit 1 right, bit 2 middle); unknown without the
// extension.
uint32_t pressedMouseButtons() noexcept;

}  // namespace platform::gnome_desktop
