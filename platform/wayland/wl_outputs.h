// Screens and displays of the Wayland desktop: the compositor's outputs with their logical
// positions and sizes (xdg-output) and scales. Wayland marks no output primary: the primary one is
// the output at the layout's origin, else the first announced, and global coordinates start at its
// top-left corner.
#pragma once

#include <optional>
#include <vector>

#include "platform/wayland/wl_connection.h"
#include "platform/workspace.h"

namespace platform::wayland_desktop {

// The outputs, primary first, then in the compositor's order; empty without a compositor.
std::vector<const Output*> orderedOutputs();

// The primary output's top-left corner in the compositor's layout, which global coordinates
// count from.
CGPoint layoutOrigin();

// Layout coordinates to global ones and back.
CGRect globalFromLayout(const CGRect& layout);

// Pixels per point of an output: its mode's width over its logical width.
double pixelScale(const Output& output);

// Screens in the bottom-left convention, with the work area the compositor reports (sway's
// workspaces), else the whole screen; no notch.
std::vector<NSScreen> screens() noexcept;
std::optional<NSScreen> mainScreen() noexcept;

// Displays in global coordinates (top-left origin, y down).
bool shareableDisplays(std::vector<SCDisplay>* displays, CaptureErrorInfo* error) noexcept;
uint32_t mainDisplayID() noexcept;

// The error every display service gives without a compositor.
CaptureErrorInfo noCompositorError();

}  // namespace platform::wayland_desktop
